/*
 * Wraps a clock timer in a QObject child of the owner, so that both go when the owner does. The
 * two factories configure a new object and pass through start(), whose callback checks that the
 * wrapper still lives before calling out.
 */
#include "ui/kernel/guarded_timer.h"

#include <QPointer>

namespace mervo {

GuardedTimer::GuardedTimer(QObject* owner) : QObject(owner) {}

GuardedTimer::~GuardedTimer() = default;

GuardedTimer* GuardedTimer::singleShot(QObject* owner, std::chrono::milliseconds delay,
                                       std::function<void()> callback) {
  auto* timer = new GuardedTimer(owner);
  // Set only here: an object started directly with repeating false stays alive and can be started
  // again.
  timer->_deleteWhenFired = true;
  timer->start(delay, std::move(callback), false);
  return timer;
}

GuardedTimer* GuardedTimer::periodic(QObject* owner, std::chrono::milliseconds interval,
                                     std::function<void()> callback) {
  auto* timer = new GuardedTimer(owner);
  timer->start(interval, std::move(callback), true);
  return timer;
}

void GuardedTimer::start(std::chrono::milliseconds interval, std::function<void()> callback,
                         bool repeating) {
  // Created on the first start and reused by later ones.
  if (!_timer) _timer = Clock::instance().createTimer();
  QPointer<GuardedTimer> self(this);
  _timer->start(
      interval,
      [self, callback = std::move(callback)] {
        if (!self) return;
        // The callback may destroy the owner, and with it this timer and this lambda: work on
        // copies.
        QPointer<GuardedTimer> guard = self;
        // Read before the call, since the wrapper may be gone afterwards. Deletion is deferred
        // because this code still runs inside the clock timer's callback.
        const bool once = guard->_deleteWhenFired;
        auto fn = callback;
        fn();
        if (once && guard) guard->deleteLater();
      },
      repeating);
}

void GuardedTimer::stop() {
  if (_timer) _timer->stop();
}

bool GuardedTimer::isActive() const {
  return _timer && _timer->isActive();
}

}  // namespace mervo
