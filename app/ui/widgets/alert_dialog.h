// Modal alerts with up to three buttons, as dialog routes on the root navigator. They refuse the
// user's back action; the barrier closes one only when it is dismissible. Tests read the open
// alerts and press their buttons through the service.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mervo {

class Navigator;

// Names the pressed button and the one drawn as destructive.
enum class AlertDialogButton { defaultButton, alternateButton, otherButton };

inline constexpr AlertDialogButton kAlertDefaultButton = AlertDialogButton::defaultButton;
QString alertButtonKey(AlertDialogButton button);  // "default", "alternate", "other"

struct AlertButton {
  AlertDialogButton button = AlertDialogButton::defaultButton;
  QString title;
  bool destructive = false;
};

struct AlertRequest {
  int id = 0;
  QString title;
  QString message;
  // In the order shown: alternate, other, default (always last).
  QList<AlertButton> buttons;
  bool barrierDismissible = false;
};

struct AlertOptions {
  std::optional<QString> alternateButtonTitle;
  std::optional<QString> otherButtonTitle;
  std::optional<AlertDialogButton> destructiveButton;
  bool barrierDismissible = false;
  // Only a fallback: the root navigator is taken first.
  Navigator* ctx = nullptr;
};

class AlertDialogService {
 public:
  static AlertDialogService& instance();

  // Completes once the dialog is closed (at once when none could be shown). A press closes the
  // route, then calls onButton, then the task completes.
  QCoro::Task<> show(QString defaultButtonTitle, QString message,
                     std::function<void(AlertDialogButton)> onButton, QString title,
                     AlertOptions options);

  // The alerts open now, the oldest first.
  QList<AlertRequest> openAlerts() const { return _open; }
  std::optional<AlertRequest> topAlert() const;
  // Presses a button of the top alert as the user would; false when no alert is on top of its
  // navigator or it has no such button.
  bool press(AlertDialogButton button);
  // A tap outside the top alert; false when nothing closed.
  bool tapBarrier();

 private:
  QList<AlertRequest> _open;
  QList<QPointer<Navigator>> _navigators;
  int _nextId = 1;
};

// `defaultButtonTitle` is required: there is no alert without a default button.
QCoro::Task<> showAlertDialog(QString defaultButtonTitle, QString message,
                              std::function<void(AlertDialogButton)> onButton, QString title,
                              AlertOptions options = {});

}  // namespace mervo
