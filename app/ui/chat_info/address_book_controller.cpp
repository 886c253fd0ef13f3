/*
 * Hands out one controller built on first use, whose constructor only logs and sets the
 * initialized flag. Its menu action ignores the widget it is given, opens a dialog with an empty
 * option list and waits for that dialog's task.
 */
#include "ui/chat_info/address_book_controller.h"

#include "functions/logger.h"
#include "ui/widgets/ui_functions.h"

namespace mervo {
namespace {
const Logger addressBookLogger(QStringLiteral("AddressBookController"));
}  // namespace

AddressBookController& AddressBookController::instance() {
  static AddressBookController controller;
  return controller;
}

AddressBookController::AddressBookController() {
  _initialize();
}

void AddressBookController::_initialize() {
  addressBookLogger.fine(QStringLiteral("initialize() called."));
  _initialized = true;
}

QCoro::Task<> AddressBookController::addressBookMenuButtonPressed(QPointer<QWidget>) {
  auto showing = ui_functions::showPlatformDialog(
      [](Navigator*) -> QWidget* { return ui_functions::simpleDialog({}); });
  co_await std::move(showing);
}

}  // namespace mervo
