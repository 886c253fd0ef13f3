/*
 * Wraps one child and turns mouse events into callbacks. A left press only notes the time, and the
 * release decides between tap and long press; secondary and double taps fire at once.
 */
#include "ui/messages/tap_area.h"

#include "functions/clock.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace mervo {
namespace {
// A hold of exactly 500 ms is already a long press, one of 499 ms still a tap.
constexpr qint64 kLongPressMilliseconds = 500;
}  // namespace

TapArea::TapArea(QWidget* child, TapCallbacks callbacks, QWidget* parent)
    : QWidget(parent), _callbacks(std::move(callbacks)) {
  setObjectName(QStringLiteral("tapArea"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
  setCursor(_callbacks.onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TapArea::tap(QPointF local) {
  if (_callbacks.onTap) _callbacks.onTap(local, mapToGlobal(local));
}

void TapArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton && _callbacks.onSecondaryTap) {
    _callbacks.onSecondaryTap();
    event->accept();
    return;
  }
  if (event->button() == Qt::LeftButton && (_callbacks.onTap || _callbacks.onLongPress)) {
    _pressedAtMs = Clock::instance().monotonicMs();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void TapArea::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !_pressedAtMs) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  const qint64 pressedAt = *_pressedAtMs;
  // Cleared before the callbacks run, so one press is used up by one release.
  _pressedAtMs.reset();
  const bool longPress = Clock::instance().monotonicMs() - pressedAt >= kLongPressMilliseconds;
  event->accept();
  // Without onLongPress, a long hold still counts as a tap.
  if (longPress && _callbacks.onLongPress) {
    _callbacks.onLongPress();
  } else if (_callbacks.onTap) {
    _callbacks.onTap(event->position(), event->globalPosition());
  }
}

void TapArea::mouseDoubleClickEvent(QMouseEvent* event) {
  if (_callbacks.onDoubleTap) {
    _callbacks.onDoubleTap();
    event->accept();
    return;
  }
  // The base class passes the event on to mousePressEvent(), so the second click of a quick pair
  // counts as another press.
  QWidget::mouseDoubleClickEvent(event);
}

}  // namespace mervo
