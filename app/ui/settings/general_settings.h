// The general settings page: what the installation is, the application language, the legal
// texts, the server's message retention (or the company's card) and the two account resets.
#pragma once

#include "functions/change_notifier.h"
#include "ui/settings/settings_page.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

// The language picker, which stores the choice and switches the locale itself.
class LanguagePickers {
 public:
  virtual ~LanguagePickers() = default;
  virtual QCoro::Task<> showLanguagePicker(QWidget* context) = 0;

  // None until the pickers install theirs; the row then does nothing.
  static LanguagePickers* current();
  static void install(LanguagePickers* pickers);
};

class GeneralSettings : public SettingsPage {
  Q_OBJECT

 public:
  static constexpr int kCardSpacing = 18;
  static constexpr int kTopSpacing = 12;

  explicit GeneralSettings(QWidget* parent = nullptr);
  ~GeneralSettings() override;

  void _resetToGlobal();
  void _resetToDefaults();

  // "version (build)", with "1.0.0" and "1" for missing values.
  static QString versionText(const std::optional<QString>& version,
                             const std::optional<QString>& build);

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* list) override;

 private:
  QWidget* _softwareUpdate();
  QWidget* _about();
  QWidget* _languageSelection();
  QWidget* _legal();
  QWidget* _companyInfo();
  QWidget* _messageRetention();
  QWidget* _dangerZone();
  void _stateChanged();
  void _refresh();

  ChangeSubscription _listener;
};

}  // namespace mervo
