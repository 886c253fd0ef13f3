/*
 * Runs one timed animation at a time. A periodic timer calls step(), which works out the progress
 * from the monotonic clock and not by counting frames, so late frames do not lengthen the
 * animation. A new start() drops the running animation without calling its done callback.
 */
#include "ui/trellan/animation_driver.h"

#include "functions/clock.h"
#include "ui/kernel/guarded_timer.h"

#include <algorithm>

namespace mervo::trellan {

namespace {
constexpr std::chrono::milliseconds kFrame(16);
}

AnimationDriver::AnimationDriver(QObject* owner) : QObject(owner) {}

double AnimationDriver::easeOutCubic(double t) {
  const double u = 1 - std::clamp(t, 0.0, 1.0);
  return 1 - u * u * u;
}

double AnimationDriver::easeInCubic(double t) {
  const double c = std::clamp(t, 0.0, 1.0);
  return c * c * c;
}

void AnimationDriver::start(std::chrono::milliseconds duration, std::function<void(double)> tick,
                            std::function<void()> done) {
  stop();
  _tick = std::move(tick);
  _done = std::move(done);
  _startMs = Clock::instance().monotonicMs();
  // At least 1 ms, since step() divides by it.
  _durationMs = std::max<qint64>(1, duration.count());
  _timer = GuardedTimer::periodic(this, kFrame, [this] { step(); });
  if (_tick) _tick(0);
}

bool AnimationDriver::running() const {
  return _timer != nullptr;
}

void AnimationDriver::stop() {
  // Also called from the timer's own callback: it goes after that returns.
  if (_timer) {
    _timer->stop();
    _timer->deleteLater();
  }
  _timer = nullptr;
}

void AnimationDriver::step() {
  const double progress = std::clamp(
      double(Clock::instance().monotonicMs() - _startMs) / double(_durationMs), 0.0, 1.0);
  if (_tick) _tick(progress);
  if (progress < 1) return;
  // Stopped before done runs, so that running() is already false there and an animation started by
  // it is not stopped again.
  stop();
  // The callback may start the next animation.
  const std::function<void()> done = _done;
  if (done) done();
}

}  // namespace mervo::trellan
