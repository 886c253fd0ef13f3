/*
 * Shows an alert as a dialog route and suspends the coroutine until that route closes; the pressed
 * button travels back as the route's integer result. While an alert is open, its request and its
 * navigator sit at the same index of two lists, which show fills before it waits and trims before
 * it reports the button. press and tapBarrier act on the newest recorded alert, and only while an
 * alert route is current on its navigator. They close the route just as the user would, so the
 * waiting show does the cleanup and the callback.
 */
#include "ui/widgets/alert_dialog.h"

#include "functions/logger.h"
#include "ui/theme/mervo_theme.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QLabel>

namespace mervo {

namespace {
const Logger alertDialogLogger("UiFunctions");

// An alert's button closes the route with itself as the result, so that the alert calls onButton
// after the route has closed and before its caller resumes.
QPushButton* alertButton(Navigator* navigator, const AlertButton& button) {
  // The click handler may run when the navigator is already gone; the guarded pointer then turns
  // the click into nothing.
  QPointer<Navigator> guard(navigator);
  const AlertDialogButton which = button.button;
  auto* push = ui_functions::dialogAction(button.title, button.destructive, [guard, which] {
    if (guard) guard->pop(static_cast<int>(which));
  });
  push->setObjectName(QStringLiteral("alertButton_") + alertButtonKey(which));
  return push;
}
}  // namespace

QString alertButtonKey(AlertDialogButton button) {
  switch (button) {
    case AlertDialogButton::alternateButton:
      return QStringLiteral("alternate");
    case AlertDialogButton::otherButton:
      return QStringLiteral("other");
    case AlertDialogButton::defaultButton:
      break;
  }
  return QStringLiteral("default");
}

AlertDialogService& AlertDialogService::instance() {
  static AlertDialogService service;
  return service;
}

QCoro::Task<> AlertDialogService::show(QString defaultButtonTitle, QString message,
                                       std::function<void(AlertDialogButton)> onButton,
                                       QString title, AlertOptions options) {
  // The chosen navigator is held weakly from here on, since it is kept in the list for as long as
  // the alert is open.
  QPointer<Navigator> navigator = Navigator::root() ? Navigator::root() : options.ctx;
  if (!navigator) {
    // With no navigator the task completes at once, nothing is recorded and onButton is not
    // called.
    alertDialogLogger.severe(QStringLiteral("showAlertDialog: no context"));
    co_return;
  }
  AlertRequest request;
  request.id = _nextId++;
  request.title = title;
  request.message = message;
  request.barrierDismissible = options.barrierDismissible;
  auto add = [&](const std::optional<QString>& label, AlertDialogButton button) {
    if (!label) return;
    // An empty destructiveButton equals no button, so none is drawn as destructive unless the
    // caller names one.
    request.buttons << AlertButton{button, *label, options.destructiveButton == button};
  };
  add(options.alternateButtonTitle, AlertDialogButton::alternateButton);
  add(options.otherButtonTitle, AlertDialogButton::otherButton);
  // A plain QString becomes a filled optional, so this button is added even when its title is
  // empty, whereas the two above can be left out.
  add(defaultButtonTitle, AlertDialogButton::defaultButton);
  _open << request;
  _navigators << navigator;
  DialogBuilder builder = [request](Navigator* nav) -> QWidget* {
    QList<QWidget*> actions;
    for (const auto& button : request.buttons) {
      actions << alertButton(nav, button);
    }
    QLabel* titleView = nullptr;
    // An empty title leaves titleView null instead of adding an empty label.
    if (!request.title.isEmpty()) {
      titleView = new QLabel(request.title);
      titleView->setObjectName(QStringLiteral("alertTitle"));
      QFont font = titleView->font();
      setLogicalPixelSize(font, logicalPixelSize(font) + 4);
      titleView->setFont(font);
    }
    auto* messageView = new QLabel(request.message);
    messageView->setObjectName(QStringLiteral("alertMessage"));
    messageView->setWordWrap(true);
    return ui_functions::alertDialog(actions, messageView, titleView);
  };
  auto task =
      ui_functions::showPlatformAlertDialog(options.barrierDismissible, builder, navigator.data());
  const QVariant result = co_await std::move(task);

  // The entry is looked up by id because other alerts may have opened or closed during the wait,
  // so its index may have moved. Both lists lose the same index, which keeps them aligned, and
  // this happens before onButton so that the callback no longer sees this alert as open.
  for (int i = 0; i < _open.size(); ++i) {
    if (_open[i].id == request.id) {
      _open.removeAt(i);
      _navigators.removeAt(i);
      break;
    }
  }
  // A press closed the route with its button; onButton runs before the caller resumes.
  if (result.isValid() && onButton) onButton(static_cast<AlertDialogButton>(result.toInt()));
}

std::optional<AlertRequest> AlertDialogService::topAlert() const {
  if (_open.isEmpty()) return std::nullopt;
  return _open.last();
}

bool AlertDialogService::press(AlertDialogButton button) {
  if (_open.isEmpty()) return false;
  Navigator* navigator = _navigators.last().data();
  // A different route lying over the alert makes the press fail, as the user could not reach the
  // button either.
  if (!navigator || navigator->currentRouteName() != kAlertRouteName) return false;
  QWidget* top = navigator->currentWidget();
  if (!top) {
    // Without a window there is no widget to click: close and record as a press would.
    bool known = false;
    // Popping directly bypasses the buttons, so the request is checked first for one that was
    // really offered.
    for (const auto& b : _open.last().buttons) known = known || b.button == button;
    if (!known) return false;
    return navigator->pop(static_cast<int>(button));
  }
  auto* target =
      top->findChild<QPushButton*>(QStringLiteral("alertButton_") + alertButtonKey(button));
  if (!target) return false;
  target->click();
  return true;
}

bool AlertDialogService::tapBarrier() {
  if (_open.isEmpty()) return false;
  Navigator* navigator = _navigators.last().data();
  if (!navigator || navigator->currentRouteName() != kAlertRouteName) return false;
  // The cast gives null for a missing widget or one of another type, and the tap then reports
  // false.
  auto* barrier = qobject_cast<DialogBarrier*>(navigator->currentWidget());
  return barrier && barrier->tapBarrier();
}

QCoro::Task<> showAlertDialog(QString defaultButtonTitle, QString message,
                              std::function<void(AlertDialogButton)> onButton, QString title,
                              AlertOptions options) {
  auto task = AlertDialogService::instance().show(std::move(defaultButtonTitle), std::move(message),
                                                  std::move(onButton), std::move(title), options);
  co_await std::move(task);
}

}  // namespace mervo
