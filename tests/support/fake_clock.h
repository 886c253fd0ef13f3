// A clock whose time moves only when the test says so.
#pragma once

#include "functions/clock.h"

#include <map>
#include <set>

namespace mervo::test {

class FakeClock : public Clock {
 public:
  // Installs itself as the process clock; the real one comes back on destruction.
  explicit FakeClock(qint64 startMicrosSinceEpoch = 1'700'000'000'000'000LL);
  ~FakeClock() override;

  qint64 nowMicrosSinceEpoch() const override { return _nowMicros; }
  qint64 monotonicMs() const override { return _monotonicMs; }
  std::unique_ptr<ClockTimer> createTimer() override;

  // Moves time forward, firing every timer that falls due on the way, in due order.
  void advance(std::chrono::milliseconds step);
  void setNowMicros(qint64 micros) { _nowMicros = micros; }
  std::size_t activeTimerCount() const { return _timers.size(); }

 private:
  class Timer;
  friend class Timer;

  qint64 _nowMicros;
  qint64 _monotonicMs = 0;
  quint64 _sequence = 0;
  // (due ms, creation order) -> timer
  std::map<std::pair<qint64, quint64>, Timer*> _timers;
  // Every timer made and not destroyed, armed or not: told when the clock goes.
  std::set<Timer*> _made;
};

}  // namespace mervo::test
