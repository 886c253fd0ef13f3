// The dialogs and buttons every screen shares. App-wide dialogs open on the root navigator; a
// navigator passed by the caller is only the fallback.
#pragma once

#include "ui/widgets/alert_dialog.h"

#include <QList>
#include <QPushButton>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QAbstractButton;
class QToolButton;
class QCheckBox;

namespace mervo {

class Navigator;

enum class ButtonType { defaultButton, alertButton, destructiveButton };

// Builds a dialog's content for the navigator that shows it.
using DialogBuilder = std::function<QWidget*(Navigator*)>;

inline const QString kAlertRouteName = QStringLiteral("alertDialog");
inline const QString kPlatformDialogRouteName = QStringLiteral("platformDialog");

// The full-window route widget of a dialog: the barrier colour with the content centred. A tap
// outside the content closes the route without a value when the barrier is dismissible.
class DialogBarrier : public QWidget {
  Q_OBJECT

 public:
  // `fill`: the content takes the whole barrier (a sheet), else it is centred.
  DialogBarrier(QWidget* content, bool dismissible, Navigator* navigator, QWidget* parent = nullptr,
                bool fill = false);
  // Which points belong to the content (taps there do not reach the barrier).
  void setContentHitTest(std::function<bool(QPoint)> test) { _hitTest = std::move(test); }
  // Replaces the barrier colour of the theme (a sheet's own, or transparent).
  void setBarrierColor(QColor color) { _color = color; }
  QWidget* content() const { return _content; }
  bool dismissible() const { return _dismissible; }
  // What a tap on the barrier does; true when it closed the route.
  bool tapBarrier();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QWidget* _content;
  std::function<bool(QPoint)> _hitTest;
  std::optional<QColor> _color;
  bool _dismissible;
  QPointer<Navigator> _navigator;
};

namespace ui_functions {

// Shows the builder's dialog, modal, on the root navigator (else `fallback`) with the barrier
// colour; completes with the value it was closed with (none when nothing could be shown).
QCoro::Task<QVariant> showPlatformAlertDialog(bool barrierDismissible, DialogBuilder builder,
                                              Navigator* fallback,
                                              QString routeName = kAlertRouteName);
// The alert box: title above, content below, the actions in a row at the bottom.
QWidget* alertDialog(const QList<QWidget*>& actions, QWidget* content, QWidget* title);
// One alert button, or nothing without a label. Pressing it closes the top route of the
// navigator without a value, then calls the callback with the button.
QPushButton* _buttonWithTitle(Navigator* navigator, const std::optional<QString>& label,
                              AlertDialogButton button,
                              std::function<void(AlertDialogButton)> callback, bool destructive);
// Flat when destructive, else raised.
QPushButton* dialogAction(const QString& label, bool destructive, std::function<void()> action);

// A dialog on the root navigator only; a tap on the barrier closes it without a value. Without
// a root navigator nothing is shown and it completes with no value.
QCoro::Task<QVariant> showPlatformDialog(DialogBuilder builder);
QWidget* simpleDialog(const QList<QWidget*>& options, const std::optional<QString>& title = {});
QWidget* dialogOption(QWidget* child, std::function<void()> action);
QWidget* optimizedDialogOption(std::function<void()> action, const QString& text,
                               const std::optional<QString>& icon = std::nullopt);

// Raised (default), outlined (alert) or flat (destructive); disabled without an action.
QPushButton* elevatedButton(const QString& text, std::function<void()> action,
                            ButtonType buttonType = ButtonType::defaultButton);
// The leading button of an app bar for the screen `context`: with `closing` a close button;
// else none (an empty placeholder) when the layout is two-column and the screen's route is not
// "DetailColumn", otherwise a back arrow. Without onPressed it closes the current route.
// An icon button without the toolkit's frame: flat, with a round tint of the theme's text colour
// while hovered or pressed.
void makeFlatRoundButton(QToolButton* button, QWidget* context);
QWidget* backButton(QWidget* context, bool closing, std::function<void()> onPressed = nullptr);
// An on/off switch, drawn alike on every platform; without onChanged it is disabled.
QCheckBox* platformSwitch(bool value, std::function<void(bool)> onChanged);

QCoro::Task<> showCouldNotLoadFromServerDialog(Navigator* ctx);
// While the context widget lives: "Copied to clipboard" for 2 seconds.
void showToast(QWidget* context);

}  // namespace ui_functions

}  // namespace mervo
