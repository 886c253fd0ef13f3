/*
 * Takes a code typed into painted cells, hands it to a callback for checking and lets the user ask
 * for a new one. The hidden edit holds the text; SegmentedCodeField paints it and relays edits and
 * Enter to TanWidget, which keeps a copy in _tan and enables the verify button by its length. A
 * rejected code comes back as setError(), which colours the cells red and shakes them. Resending
 * runs apart from this: _onResendTan locks the button, and one-second single shots of
 * _alarmTriggered count down until it is free again.
 */
#include "ui/shared/tan_widget.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "state/device_state.h"
#include "ui/kernel/guarded_timer.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_theme.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

namespace mervo {

using namespace std::chrono_literals;

namespace {

const Logger tanWidgetLogger(QStringLiteral("TanWidget"));

constexpr int kCellWidth = 48;
constexpr int kCellHeight = 56;
constexpr int kCellGap = 8;
constexpr int kPadding = 20;

}  // namespace

SegmentedCodeField::SegmentedCodeField(int length, TanType type, QWidget* parent)
    : QWidget(parent), _length(length) {
  setObjectName(QStringLiteral("tanField"));
  setFocusPolicy(Qt::StrongFocus);
  _edit = new FormattedLineEdit(this);
  _edit->setObjectName(QStringLiteral("tanFieldEdit"));
  _edit->setMaxLength(length);
  _edit->setEchoMode(QLineEdit::Normal);  // shown in clear
  if (type == TanType::numeric) {
    _edit->setFormatters({std::make_shared<NumberEntryFormatter>()});
    _edit->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoAutoUppercase);
  } else {
    _edit->setFormatters({std::make_shared<TanFormatter>()});
    _edit->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  }
  // Kept out of sight: the cells draw its text.
  _edit->setGeometry(0, 0, 1, 1);
  _edit->setStyleSheet(
      QStringLiteral("background: transparent; color: transparent; border: none;"));
  // The edit is one pixel large rather than hidden, because Qt gives no focus to a hidden widget.
  // As the focus proxy it receives the focus that is set on the field.
  setFocusProxy(_edit);
  connect(_edit, &FormattedLineEdit::edited, this, [this](const QString& text) {
    // The error look goes before the signal, so a listener that calls setError() in response is
    // not overruled.
    _error = false;
    update();
    Q_EMIT edited(text);
  });
  connect(_edit, &QLineEdit::cursorPositionChanged, this, [this] { update(); });
  connect(_edit, &QLineEdit::returnPressed, this, &SegmentedCodeField::submitted);
  _edit->installEventFilter(this);
}

bool SegmentedCodeField::eventFilter(QObject* watched, QEvent* event) {
  // A full field takes no more characters, so no edit would end the error look: the next key
  // that types or deletes does.
  if (watched == _edit && event->type() == QEvent::KeyPress && _error) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter && (!key->text().isEmpty() || key->key() == Qt::Key_Backspace ||
                   key->key() == Qt::Key_Delete)) {
      _error = false;
      update();
    }
  }
  // The key is only watched here: the base class returns false, so the edit still handles it.
  return QWidget::eventFilter(watched, event);
}

QString SegmentedCodeField::text() const {
  return _edit->text();
}

QSize SegmentedCodeField::sizeHint() const {
  // Six cells give 2 * 20 + 6 * 48 + 5 * 8 = 368 wide and 2 * 20 + 56 = 96 high.
  return {2 * kPadding + _length * kCellWidth + (_length - 1) * kCellGap,
          2 * kPadding + kCellHeight};
}

void SegmentedCodeField::setError() {
  _error = true;
  // A call during a shake starts the count afresh on the timer that is already running, so two
  // timers never move the cells at once.
  _shakeSteps = 10;  // 10 steps of 50 ms
  if (!_shakeTimer) _shakeTimer = GuardedTimer::periodic(this, 50ms, [this] { shakeStep(); });
  update();
}

void SegmentedCodeField::shakeStep() {
  // The count goes 9, 8, ... 1, 0: odd steps shift the cells 6 pixels right, even ones 6 left, and
  // the tenth puts them back in the middle.
  if (--_shakeSteps <= 0) {
    _shakeOffset = 0;
    // This runs inside the timer's own callback, so the timer must not be deleted on the spot.
    // Clearing the pointer lets the next setError() make a new one.
    if (_shakeTimer) _shakeTimer->deleteLater();
    _shakeTimer = nullptr;
  } else {
    _shakeOffset = (_shakeSteps % 2 ? 6 : -6);
  }
  update();
}

void SegmentedCodeField::mousePressEvent(QMouseEvent*) {
  _edit->setFocus();
}

void SegmentedCodeField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& colors = PlatformTheme::instance().themeColorsOf(this);
  const QString text = _edit->text();
  const int total = _length * kCellWidth + (_length - 1) * kCellGap;
  const int left = (width() - total) / 2 + _shakeOffset;
  const int top = (height() - kCellHeight) / 2;
  // The marked cell is the next one to fill: with two of six characters it is index 2. A full
  // field would give 6, past the end, so the last cell, index 5, stays marked; -1 matches no cell.
  const int focused = _edit->hasFocus() ? std::min(text.size(), qsizetype(_length - 1)) : -1;
  QFont font = p.font();
  setLogicalPixelSize(font, 20);
  p.setFont(font);
  for (int i = 0; i < _length; ++i) {
    const QRectF cell(left + i * (kCellWidth + kCellGap), top, kCellWidth, kCellHeight);
    QColor border = colors.isDark() ? colors.gray5() : colors.gray6();
    double width = 1.5;
    if (_error) border = colors.red();
    if (i == focused) {
      width = 2;
      if (!_error) border = CustomColors::instance().accentColor();
    }
    p.setPen(QPen(border, width));
    p.setBrush(Qt::NoBrush);
    // A pen draws half its width to either side of the line; the inset by that half keeps the
    // border within the cell.
    p.drawRoundedRect(cell.adjusted(width / 2, width / 2, -width / 2, -width / 2), 4, 4);
    if (i < text.size()) {
      p.setPen(colors.isDark() ? colors.white() : colors.black());
      p.drawText(cell, Qt::AlignCenter, text.mid(i, 1));
    }
  }
}

TanWidget::TanWidget(TanWidgetOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
  setObjectName(QStringLiteral("tanWidget"));
  const auto s = l10n::S::current();
  auto* column = new QVBoxLayout(this);
  _field = new SegmentedCodeField(_options.tanLength, _options.tanType);
  column->addWidget(_field, 0, Qt::AlignHCenter);
  connect(_field, &SegmentedCodeField::edited, this, [this](const QString& text) {
    _tan = text;
    redraw();
  });

  connect(_field, &SegmentedCodeField::submitted, this, [this] {
    // Enter obeys the same condition as the button, so an incomplete code is ignored here and does
    // not shake.
    if (_verify->isEnabled()) verify();
  });

  _verify = new QPushButton(s->verify());
  _verify->setObjectName(QStringLiteral("tanVerify"));
  _verify->setMinimumWidth(125);
  connect(_verify, &QPushButton::clicked, this, &TanWidget::verify);
  _resend = new QPushButton(s->resendCode());
  _resend->setObjectName(QStringLiteral("tanResend"));
  _resend->setFlat(true);
  // Wider than the theme's flat buttons, whose rule it has to outweigh.
  _resend->setStyleSheet(
      QStringLiteral("QPushButton[flat=\"true\"] { padding-left: 24px; padding-right: 24px; }"));
  connect(_resend, &QPushButton::clicked, this, &TanWidget::_onResendTan);
  _countdown = new QPushButton;
  _countdown->setObjectName(QStringLiteral("tanCountdown"));
  _countdown->setFlat(true);
  _countdown->setEnabled(false);

  _buttons = new QBoxLayout(QBoxLayout::LeftToRight);
  column->addLayout(_buttons);
  column->addStretch();
  // Placing comes before redraw(): adding the buttons to the layout gives them their parent, and
  // setVisible(true) on a button without one would open it as a window of its own.
  placeButtons();
  redraw();
  _field->setFocus();
}

void TanWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeButtons();
}

void TanWidget::placeButtons() {
  const bool wide = DeviceState::isTabletOrDesktop();
  // _wide starts empty, so the first call does lay out the buttons; later resizes return here
  // unless the device class has changed. Emptying the layout deletes only its items, never the
  // buttons, which are then added again in the other order.
  if (_wide == wide) return;
  _wide = wide;
  while (_buttons->count() > 0) delete _buttons->takeAt(0);
  if (wide) {
    _buttons->setDirection(QBoxLayout::LeftToRight);
    _buttons->setContentsMargins(8, 12, 8, 0);
    _buttons->addWidget(_resend);
    _buttons->addWidget(_countdown);
    _buttons->addStretch();
    _buttons->addWidget(_verify);
  } else {
    _buttons->setDirection(QBoxLayout::TopToBottom);
    _buttons->setContentsMargins(0, 12, 0, 0);
    _buttons->addWidget(_verify, 0, Qt::AlignHCenter);
    _buttons->addSpacing(6);
    _buttons->addWidget(_resend, 0, Qt::AlignHCenter);
    _buttons->addWidget(_countdown, 0, Qt::AlignHCenter);
  }
}

void TanWidget::redraw() {
  _verify->setEnabled(_tan.size() == _options.tanLength);
  // The resend button and the countdown take turns: exactly one of them is shown, depending on the
  // lock.
  _resend->setVisible(!_resendLock);
  _countdown->setVisible(_resendLock);
  _countdown->setText(QString::number(_counter));
  update();
}

void TanWidget::verify() {
  // verify() can also be called directly, so the length is tested again; with no callback to ask,
  // a complete code counts as wrong too.
  if (_tan.size() != _options.tanLength || !_options.onTanEntered) {
    _field->setError();
    redraw();
    return;
  }
  runDetached(checkCode(QPointer<TanWidget>(this), _tan), QStringLiteral("TanWidget.verify"));
}

// Static, with a guarded pointer and its own copy of the code, because the widget may be destroyed
// while the check is awaited.
QCoro::Task<> TanWidget::checkCode(QPointer<TanWidget> self, QString code) {
  // The copy keeps the callable, and whatever it captured, alive until its task has finished, even
  // if the widget and its options go first.
  auto check = self->_options.onTanEntered;
  auto task = check(code);
  const bool accepted = co_await std::move(task);
  if (!self || accepted) co_return;
  self->_field->setError();
  self->redraw();
}

void TanWidget::_onResendTan() {
  // The lock is set before the callback starts, so a second call during the countdown sends
  // nothing.
  if (_resendLock) return;
  _resendLock = true;
  _counter = _resendDelay;
  if (!_timer) _timer = GuardedTimer::singleShot(this, 1s, [this] { _alarmTriggered(); });
  redraw();
  if (_options.onResendTan) runDetached(_options.onResendTan(), QStringLiteral("onResendTan"));
}

void TanWidget::_alarmTriggered() {
  tanWidgetLogger.fine(QStringLiteral("_alarmTriggered: Counter is ") + QString::number(_counter));
  // Cleared first: _onResendTan starts a timer only when none is set, so a leftover pointer could
  // stop the next countdown.
  _timer = nullptr;
  if (!_resendLock) return;
  // With a delay of 15 the display runs from 15 to 0, and the tick after 0 unlocks. The delay
  // doubles at that point, so the next countdowns start from 30, then 60.
  if (_counter <= 0) {
    _resendDelay *= 2;
    _resendLock = false;
    redraw();
    return;
  }
  --_counter;
  redraw();
  _timer = GuardedTimer::singleShot(this, 1s, [this] { _alarmTriggered(); });
}

}  // namespace mervo
