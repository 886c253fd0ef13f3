/*
 * Drives a value linearly by elapsed clock time, not by counting ticks, so late ticks shorten no
 * distance and the end time holds. start() reports the first value and sets up a periodic timer,
 * tick() reports the values between, and jumpTo() drops the timer and reports the last. fadeIn
 * feeds those values into an opacity effect.
 */
#include "ui/kernel/clock_animation.h"

#include "functions/clock.h"
#include "ui/kernel/guarded_timer.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace mervo {

ClockAnimation::ClockAnimation(QObject* owner, std::chrono::milliseconds duration,
                               std::function<void(double)> onValue)
    : QObject(owner), _duration(duration), _onValue(std::move(onValue)) {}

void ClockAnimation::start(double from, double to) {
  if (_timer) _timer->deleteLater();
  _timer = nullptr;
  _from = from;
  _to = to;
  _startMs = Clock::instance().monotonicMs();
  // Also keeps tick() from dividing by a zero duration.
  if (_duration.count() <= 0) {
    jumpTo(to);
    return;
  }
  _value = from;
  if (_onValue) _onValue(_value);
  _timer = GuardedTimer::periodic(this, kFrame, [this] { tick(); });
}

void ClockAnimation::jumpTo(double value) {
  // tick() gets here from inside the timer's own callback, so the timer is deleted later, not at
  // once.
  if (_timer) _timer->deleteLater();
  _timer = nullptr;
  _value = value;
  if (_onValue) _onValue(_value);
}

void ClockAnimation::tick() {
  const double elapsed = double(Clock::instance().monotonicMs() - _startMs);
  const double t = std::clamp(elapsed / double(_duration.count()), 0.0, 1.0);
  if (t >= 1.0) {
    // Lands on exactly _to, without rounding error; fadeIn relies on receiving 1.0 to remove its
    // effect.
    jumpTo(_to);
    return;
  }
  _value = _from + (_to - _from) * t;
  if (_onValue) _onValue(_value);
}

}  // namespace mervo

namespace mervo {

QWidget* fadeIn(QWidget* widget, std::chrono::milliseconds duration) {
  if (!widget) return widget;
  auto* effect = new QGraphicsOpacityEffect(widget);
  effect->setOpacity(0.0);
  widget->setGraphicsEffect(effect);
  QPointer<QWidget> guard(widget);
  auto* animation = new ClockAnimation(widget, duration, [guard](double value) {
    if (!guard) return;
    if (value >= 1.0) {
      // Fully shown: drop the effect, which would otherwise render every frame offscreen.
      guard->setGraphicsEffect(nullptr);
      return;
    }
    // Looks the effect up each time, because replacing a widget's effect deletes the old one.
    if (auto* current = qobject_cast<QGraphicsOpacityEffect*>(guard->graphicsEffect()))
      current->setOpacity(value);
  });
  animation->start(0.0, 1.0);
  return widget;
}

}  // namespace mervo
