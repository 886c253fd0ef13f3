// The extended settings page: the background service, which this system does not offer, and
// the partner module's stored server address, normalised when the page closes.
#pragma once

#include "functions/change_notifier.h"
#include "ui/settings/settings_page.h"

#include <optional>

namespace mervo {

class ExtendedSettings : public SettingsPage {
  Q_OBJECT

 public:
  static constexpr char kTrellanBaseUrlKey[] = "kTrellanBaseUrl";

  explicit ExtendedSettings(QWidget* parent = nullptr);
  ~ExtendedSettings() override;

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* list) override;

 private:
  QWidget* _noExtendedSetting();
  bool _useBackgroundService() const;
  void _refreshAllData();
  void _refresh();
  void saveAddress();

  // What the page's address holds; no field shows or edits it.
  std::optional<QString> _address;
  QString _storedAddress;
  ChangeSubscription _listener;
};

}  // namespace mervo
