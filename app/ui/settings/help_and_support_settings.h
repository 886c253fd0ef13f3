// The help page: the log export for the customer service, the support and manual pages, and
// the legends of the contacts' trust badges and the messages' status icons.
#pragma once

#include "ui/settings/settings_page.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

class HelpAndSupportSettingsWidget : public SettingsPage {
  Q_OBJECT

 public:
  explicit HelpAndSupportSettingsWidget(QWidget* parent = nullptr);

  // The support card's footer: only with the product's configurator.
  static std::optional<QString> supportFooter();
  static QString supportUrl();

  QCoro::Task<> exportLog();
  void _stateChanged();

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* list) override;

 private:
  QWidget* _supportInfo();
  QWidget* _trust();
  QWidget* _messageStatus();
};

}  // namespace mervo
