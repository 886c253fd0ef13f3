// The one source of "now" and of timers, so that tests can step time instead of sleeping.
#pragma once

#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace mervo {

// A timer owned by the object it calls back into; destroying it cancels it. The callback may
// destroy the timer.
class ClockTimer {
 public:
  virtual ~ClockTimer() = default;
  virtual void start(std::chrono::milliseconds interval, std::function<void()> callback,
                     bool repeating = false) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;

  static Clock& instance();
  // Replaces the process clock (nullptr restores the real one); for tests.
  static void setInstanceForTests(Clock* clock);

  // Wall-clock time: microseconds since the Unix epoch (UTC).
  virtual qint64 nowMicrosSinceEpoch() const;
  // Monotonic milliseconds, for measuring intervals.
  virtual qint64 monotonicMs() const;
  virtual std::unique_ptr<ClockTimer> createTimer();

  qint64 nowMsSinceEpoch() const { return nowMicrosSinceEpoch() / 1000; }

  // Resumes after the given time on this clock; after endSleeps() at the next event-loop pass.
  QCoro::Task<> sleep(std::chrono::milliseconds delay);

  // For the quit: every sleep waiting now, and every later one, ends at the next pass of the
  // event loop, so that the coroutines behind them run to their end. Lasts for the process.
  static void endSleeps();
  // Whether endSleeps() was called: a loop that sleeps between its steps ends instead of spinning.
  static bool sleepsEnded();
  // Sleeps started and not yet resumed, on any clock.
  static std::size_t pendingSleeps();
  // Later sleeps wait their time again; for tests that share a process.
  static void resetSleepsForTests();
};

}  // namespace mervo
