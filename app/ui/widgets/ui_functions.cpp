/*
 * Builds the app's dialogs, buttons and switch as plain widgets and shows dialogs as routes on a
 * Navigator. A dialog builder's widget is wrapped in a DialogBarrier, which dims the page and may
 * pop the route on an outside tap; the awaiting coroutine then receives the route's result. The
 * builders return widgets without a parent, which the caller has to place or delete. Click
 * handlers mostly run a local copy of their callback, because the callback can close the dialog
 * that owns the button.
 */
#include "ui/widgets/ui_functions.h"

#include "state/device_state.h"
#include "ui/kernel/shared_colors.h"
#include "ui/kernel/snack_bar.h"
#include "ui/kernel/ui_texts.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/navigator.h"

#include <QCheckBox>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace mervo {

DialogBarrier::DialogBarrier(QWidget* content, bool dismissible, Navigator* navigator,
                             QWidget* parent, bool fill)
    : QWidget(parent), _content(content), _dismissible(dismissible), _navigator(navigator) {
  auto* outer = new QVBoxLayout(this);
  // A filling content gets the whole area and handles its own placement; otherwise the stretches
  // on all four sides centre it at its own size.
  if (fill) {
    outer->setContentsMargins(0, 0, 0, 0);
    if (_content) outer->addWidget(_content);
    return;
  }
  auto* row = new QHBoxLayout();
  row->addStretch();
  if (_content) row->addWidget(_content);
  row->addStretch();
  outer->addStretch();
  outer->addLayout(row);
  outer->addStretch();
}

bool DialogBarrier::tapBarrier() {
  if (!_dismissible || !_navigator) return false;
  // Only the topmost route may be closed this way. Without this test, a tap that reaches a covered
  // barrier would pop whatever lies above it.
  if (_navigator->currentWidget() != this) return false;
  return _navigator->pop();
}

void DialogBarrier::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A colour set on the barrier wins over the theme's.
  painter.fillRect(rect(),
                   _color.value_or(dialogBarrierColor(PlatformTheme::instance().isDarkMode(this))));
}

void DialogBarrier::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // Presses that the content leaves unhandled propagate up to here, so the position decides
  // whether the tap was outside. A hit test, when set, replaces the rectangle check, and true
  // means the content was hit.
  if (_hitTest ? _hitTest(at) : (_content && _content->geometry().contains(at))) return;
  tapBarrier();
}

namespace ui_functions {

namespace {

// The dialog surface in the theme in force.
QString dialogBoxStyle(const QString& objectName) {
  const MervoTheme theme = PlatformTheme::instance().themeOf();
  const QColor text = theme.isLight() ? QColor(Qt::black) : QColor(Qt::white);
  // The outline stands in for the dialog's elevation.
  QColor edge = theme.shadowColor;
  // The alpha becomes 51 of 255, so HexArgb writes it as a leading 33. The default name format
  // would drop it and draw a solid line.
  edge.setAlphaF(0.2);
  // The selectors use the object name, so the caller must give its box the same name. That also
  // keeps the background and border off the widgets nested inside.
  return QStringLiteral(
             "#%1 { background: %2; border: 1px solid %3; border-radius: 12px; } "
             "#%1 QLabel { color: %4; }")
      .arg(objectName, theme.dialogSurface.name(), edge.name(QColor::HexArgb), text.name());
}

QCoro::Task<QVariant> pushDialog(QPointer<Navigator> navigator, bool dismissible,
                                 DialogBuilder builder, QString routeName) {
  // The navigator must not be null here; both callers return early in that case. The arguments are
  // taken by value, so they live in the coroutine's frame while it waits.
  Navigator* raw = navigator.data();
  RouteBuilder route = [raw, dismissible, builder, routeName](const QVariant&) -> QWidget* {
    // Without a builder the barrier has no content, and each tap then counts as outside.
    auto* barrier = new DialogBarrier(builder ? builder(raw) : nullptr, dismissible, raw);
    barrier->setObjectName(routeName);
    return barrier;
  };
  // The user's back action closes only what the barrier may close.
  auto task = navigator->push(routeName, route, RouteOptions{RouteKind::dialog, !dismissible});
  QVariant result = co_await std::move(task);
  co_return result;
}

}  // namespace

QCoro::Task<QVariant> showPlatformAlertDialog(bool barrierDismissible, DialogBuilder builder,
                                              Navigator* fallback, QString routeName) {
  // The root navigator goes first and the fallback serves only when there is none. With neither,
  // the caller gets an empty QVariant at once, the dialog never having been shown.
  QPointer<Navigator> navigator = Navigator::root() ? Navigator::root() : fallback;
  if (!navigator) co_return QVariant();
  auto task = pushDialog(navigator, barrierDismissible, std::move(builder), std::move(routeName));
  QVariant result = co_await std::move(task);
  co_return result;
}

QWidget* alertDialog(const QList<QWidget*>& actions, QWidget* content, QWidget* title) {
  auto* box = new QFrame();
  box->setObjectName(QStringLiteral("alertBox"));
  box->setAutoFillBackground(true);
  box->setMinimumWidth(280);
  box->setMaximumWidth(560);
  box->setStyleSheet(dialogBoxStyle(QStringLiteral("alertBox")));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(24, 24, 24, 16);
  layout->setSpacing(16);
  if (title) layout->addWidget(title);
  if (content) layout->addWidget(content);
  auto* row = new QHBoxLayout();
  row->setObjectName(QStringLiteral("alertActions"));
  // Pushes the actions to the trailing end of the row.
  row->addStretch();
  for (QWidget* action : actions) {
    // Null entries are skipped, so the result of _buttonWithTitle can be passed on unchecked when
    // it has no label.
    if (action) row->addWidget(action);
  }
  layout->addLayout(row);
  return box;
}

QPushButton* _buttonWithTitle(Navigator* navigator, const std::optional<QString>& label,
                              AlertDialogButton button,
                              std::function<void(AlertDialogButton)> callback, bool destructive) {
  if (!label) return nullptr;
  // The navigator may be destroyed while the dialog's button still exists.
  QPointer<Navigator> guard(navigator);
  auto* push = dialogAction(*label, destructive, [guard, button, callback] {
    auto fn = callback;  // the pop deletes the button and with it this action
    // The pop comes before the callback. In the other order, a callback that opens a route would
    // have that new route popped instead of this dialog.
    if (guard) guard->pop();
    if (fn) fn(button);
  });
  push->setObjectName(QStringLiteral("alertButton_") + alertButtonKey(button));
  return push;
}

QPushButton* dialogAction(const QString& label, bool destructive, std::function<void()> action) {
  auto* push = new QPushButton(label);
  push->setFlat(destructive);
  push->setProperty("buttonType", destructive ? QStringLiteral("destructiveButton")
                                              : QStringLiteral("defaultButton"));
  QObject::connect(push, &QPushButton::clicked, push, [action] {
    // The copy keeps the action and what it captured alive until the call returns, even if the
    // action deletes the button and this lambda with it.
    auto fn = action;
    if (fn) fn();
  });
  return push;
}

QCoro::Task<QVariant> showPlatformDialog(DialogBuilder builder) {
  QPointer<Navigator> navigator = Navigator::root();
  if (!navigator) co_return QVariant();
  // This variant can be dismissed by a tap outside, with no choice for the caller.
  auto task = pushDialog(navigator, true, std::move(builder), kPlatformDialogRouteName);
  QVariant result = co_await std::move(task);
  co_return result;
}

QWidget* simpleDialog(const QList<QWidget*>& options, const std::optional<QString>& title) {
  auto* box = new QFrame();
  box->setObjectName(QStringLiteral("simpleDialog"));
  box->setStyleSheet(dialogBoxStyle(QStringLiteral("simpleDialog")));
  box->setMinimumWidth(280);
  auto* layout = new QVBoxLayout(box);
  // No side margins: the title and the rows of dialogOption bring their own 24, so those rows stay
  // tappable up to the box's edges.
  layout->setContentsMargins(0, 12, 0, 16);
  if (title) {
    auto* label = new QLabel(*title);
    label->setObjectName(QStringLiteral("simpleDialogTitle"));
    label->setContentsMargins(24, 12, 24, 12);
    layout->addWidget(label);
  }
  for (QWidget* option : options) layout->addWidget(option);
  return box;
}

namespace {
// A row that runs its action when clicked.
class TappableRow : public QWidget {
 public:
  explicit TappableRow(std::function<void()> action) : _action(std::move(action)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Runs on release and only inside the row, so a press can be cancelled by moving away before
    // letting go.
    if (rect().contains(event->position().toPoint())) {
      // A copy, since the action may close the dialog and delete this row.
      auto fn = _action;
      if (fn) fn();
    }
  }

 private:
  std::function<void()> _action;
};
}  // namespace

QWidget* dialogOption(QWidget* child, std::function<void()> action) {
  auto* row = new TappableRow(std::move(action));
  row->setObjectName(QStringLiteral("dialogOption"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(24, 8, 24, 8);
  if (child) layout->addWidget(child);
  return row;
}

QWidget* optimizedDialogOption(std::function<void()> action, const QString& text,
                               const std::optional<QString>& icon) {
  auto* content = new QWidget();
  auto* layout = new QHBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  if (icon) layout->addWidget(PlatformIcons::icon(*icon));
  auto* label = new QLabel(text);
  // The stretch gives the text all the width the icon leaves.
  layout->addWidget(label, 1);
  QWidget* option = dialogOption(content, std::move(action));
  // The row is a plain widget with no text of its own, so assistive tools get the label's text as
  // its name.
  option->setAccessibleName(text);
  return option;
}

QPushButton* elevatedButton(const QString& text, std::function<void()> action,
                            ButtonType buttonType) {
  auto* push = new QPushButton(text);
  push->setObjectName(QStringLiteral("elevatedButton"));
  switch (buttonType) {
    case ButtonType::defaultButton:
      push->setProperty("buttonType", QStringLiteral("defaultButton"));
      break;
    case ButtonType::alertButton:
      push->setProperty("buttonType", QStringLiteral("alertButton"));
      break;
    case ButtonType::destructiveButton:
      push->setProperty("buttonType", QStringLiteral("destructiveButton"));
      push->setFlat(true);
      break;
  }
  // An empty action makes the button visible but disabled; no click handler is connected then, so
  // the handler need not test for one.
  push->setEnabled(static_cast<bool>(action));
  if (action) {
    QObject::connect(push, &QPushButton::clicked, push, [action] {
      auto fn = action;
      fn();
    });
  }
  return push;
}

void makeFlatRoundButton(QToolButton* button, QWidget* context) {
  button->setAutoRaise(true);
  // The colour is fixed into the style sheet here. After a theme change, this has to be called
  // again for the hover to match.
  QColor hover = PlatformTheme::instance().themeOf(context).schemeOnSurface;
  hover.setAlphaF(0.08);
  // The radius fits a 24 pixel icon: with 6 of padding on each side the button is 36 wide, and 18
  // makes it a circle.
  button->setStyleSheet(
      QStringLiteral("QToolButton { border: none; background: transparent; border-radius: 18px; "
                     "padding: 6px; } QToolButton:hover, QToolButton:pressed { background: %1; }")
          .arg(hover.name(QColor::HexArgb)));
}

QWidget* backButton(QWidget* context, bool closing, std::function<void()> onPressed) {
  QString iconName;
  QString tooltip;
  if (closing) {
    iconName = QStringLiteral("close");
    tooltip = uiText(u"tooltipClose");
  } else {
    Navigator* navigator = Navigator::root();
    const QString routeName = navigator ? navigator->routeNameOf(context) : QString();
    const bool twoColumns = DeviceState::isTabletOrDesktop();
    // With two columns, only the detail column gets a back button. Other routes, and a context
    // without a navigator or route name, get an empty widget of the default icon size, so the
    // header keeps its spacing.
    if (twoColumns && routeName != QStringLiteral("DetailColumn")) {
      auto* placeholder = new QWidget();
      placeholder->setObjectName(QStringLiteral("backButtonPlaceholder"));
      placeholder->setFixedSize(static_cast<int>(PlatformIcons::kDefaultSize),
                                static_cast<int>(PlatformIcons::kDefaultSize));
      return placeholder;
    }
    iconName = QStringLiteral("navigate_back");
    tooltip = uiText(u"tooltipBack");
  }
  auto* button = new QToolButton();
  button->setObjectName(closing ? QStringLiteral("closeButton") : QStringLiteral("backButton"));
  button->setToolTip(tooltip);
  makeFlatRoundButton(button, context);
  button->setIcon(PlatformIcons::qicon(iconName, button->palette().color(QPalette::ButtonText)));
  button->setIconSize(QSize(24, 24));
  QObject::connect(button, &QToolButton::clicked, button, [onPressed] {
    // A given handler replaces the pop altogether, so it has to leave the page itself if that is
    // wanted.
    if (onPressed) {
      auto fn = onPressed;
      fn();
      return;
    }
    // Looked up at the click, not captured, so no stale navigator is used.
    if (Navigator* navigator = Navigator::root()) navigator->pop();
  });
  return button;
}

namespace {

// A track with a round thumb that slides to the end when on. A check box underneath, so that
// callers keep its signals and its checked state.
class SwitchControl : public QCheckBox {
 public:
  SwitchControl() {
    setObjectName(QStringLiteral("platformSwitch"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _slide.setDuration(150);
    _slide.setEasingCurve(QEasingCurve::OutCubic);
    // The animation only asks for repaints; paintEvent reads the value from it.
    QObject::connect(&_slide, &QVariantAnimation::valueChanged, this, [this] { update(); });
    QObject::connect(this, &QCheckBox::toggled, this, [this](bool on) {
      _slide.stop();
      // Starts from the last painted position, so a switch toggled back halfway turns round there
      // instead of jumping to an end.
      _slide.setStartValue(_position);
      _slide.setEndValue(on ? 1.0 : 0.0);
      _slide.start();
    });
  }

  QSize sizeHint() const override { return {kWidth, kHeight}; }
  QSize minimumSizeHint() const override { return sizeHint(); }
  void setInitial(bool on) {
    // A change here emits toggled and so starts the slide. It is stopped and the position set
    // directly, so a new switch appears at rest.
    setChecked(on);
    _slide.stop();
    _position = on ? 1.0 : 0.0;
  }

 protected:
  // The whole widget reacts. The base class would test against the area of a standard check box,
  // which is not what is drawn here.
  bool hitButton(const QPoint& at) const override { return rect().contains(at); }

  void paintEvent(QPaintEvent*) override {
    // Read only while running, since a stopped animation could still hold a value that setInitial
    // has overruled.
    if (_slide.state() == QAbstractAnimation::Running) _position = _slide.currentValue().toDouble();
    const MervoTheme theme = PlatformTheme::instance().themeOf(this);
    const bool light = theme.isLight();
    const bool on = isChecked();
    QColor track;
    QColor thumb;
    // Tested first, so a disabled switch looks the same in colour whether on or off, and only the
    // thumb's place tells the state.
    if (!isEnabled()) {
      track = light ? QColor(0, 0, 0, 31) : QColor(255, 255, 255, 31);
      thumb = light ? QColor::fromRgb(0xBDBDBD) : QColor::fromRgb(0x424242);
    } else if (on) {
      track = theme.schemePrimary;
      track.setAlphaF(0.5);
      thumb = theme.schemePrimary;
    } else {
      track = light ? QColor(0, 0, 0, 97) : QColor(255, 255, 255, 77);
      thumb = light ? QColor::fromRgb(0xFAFAFA) : QColor::fromRgb(0xBDBDBD);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF trackRect((kWidth - kTrackWidth) / 2.0, (kHeight - kTrackHeight) / 2.0,
                           kTrackWidth, kTrackHeight);
    painter.setBrush(track);
    painter.drawRoundedRect(trackRect, kTrackHeight / 2.0, kTrackHeight / 2.0);
    // The travel is 44 - 20 - 4 = 20, so the thumb's centre runs from 12 to 32 and its edge stays
    // 2 pixels inside the widget. Right to left mirrors the progress, so that on is at the left.
    const double travel = kWidth - 2 * kThumbRadius - 4;
    const double progress = layoutDirection() == Qt::RightToLeft ? 1.0 - _position : _position;
    const QPointF centre(2 + kThumbRadius + travel * progress, kHeight / 2.0);
    // A translucent disc one pixel lower, painted before the thumb, serves as its shadow.
    painter.setBrush(QColor(0, 0, 0, light ? 60 : 90));
    painter.drawEllipse(centre + QPointF(0, 1), kThumbRadius, kThumbRadius);
    painter.setBrush(thumb);
    painter.drawEllipse(centre, kThumbRadius, kThumbRadius);
  }

 private:
  static constexpr int kWidth = 44;
  static constexpr int kHeight = 24;
  static constexpr int kTrackWidth = 34;
  static constexpr int kTrackHeight = 14;
  static constexpr double kThumbRadius = 10;
  QVariantAnimation _slide;
  double _position = 0;
};

}  // namespace

QCheckBox* platformSwitch(bool value, std::function<void(bool)> onChanged) {
  auto* toggle = new SwitchControl();
  // Must come before the connection below, or a switch that starts on would report its initial
  // value as a change.
  toggle->setInitial(value);
  // Without a callback the switch only displays its value.
  toggle->setEnabled(static_cast<bool>(onChanged));
  QObject::connect(toggle, &QCheckBox::toggled, toggle, [onChanged](bool checked) {
    if (onChanged) onChanged(checked);
  });
  return toggle;
}

QCoro::Task<> showCouldNotLoadFromServerDialog(Navigator* ctx) {
  AlertOptions options;
  options.ctx = ctx;
  auto task = showAlertDialog(uiText(u"ok"), uiText(u"loadFromServerErrorMessage"), nullptr,
                              uiText(u"loadFromServerErrorTitle"), options);
  // Finishes only when the alert's own task does, so a caller can await the user's answer.
  co_await std::move(task);
}

void showToast(QWidget* context) {
  // Without a widget to attach to, the message is silently left out.
  if (!context) return;
  // The text is fixed, so this suits only the moment after a copy to the clipboard.
  SnackBar::show(context, QStringLiteral("Copied to clipboard"), std::chrono::seconds(2));
}

}  // namespace ui_functions

}  // namespace mervo
