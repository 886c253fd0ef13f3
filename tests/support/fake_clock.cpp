/*
 * Runs timers on simulated time. An armed timer sits in the clock's ordered map under its due
 * time, and advance() steps from one due time to the next, firing as it goes. Clock and timers
 * point at each other, so whichever is destroyed first detaches itself from the other.
 */
#include "support/fake_clock.h"

namespace mervo::test {

class FakeClock::Timer final : public ClockTimer {
 public:
  explicit Timer(FakeClock* clock) : _clock(clock) { _clock->_made.insert(this); }
  ~Timer() override {
    stop();
    if (_clock) _clock->_made.erase(this);
  }

  void start(std::chrono::milliseconds interval, std::function<void()> callback,
             bool repeating) override {
    stop();
    if (!_clock) return;  // its clock is gone: time never comes for it
    _interval = interval.count();
    _callback = std::move(callback);
    _repeating = repeating;
    schedule(_clock->_monotonicMs + _interval);
  }
  void stop() override {
    if (_active && _clock) _clock->_timers.erase(_key);
    _active = false;
  }
  // The clock goes first (a singleton of a later case still holds this timer).
  void orphan() {
    _clock = nullptr;
    _active = false;
  }
  bool isActive() const override { return _active; }

  void fire() {
    // Disarmed and rearmed before the callback runs, so the callback can stop or restart this
    // timer and have the last word.
    _active = false;
    _clock->_timers.erase(_key);
    // At least 1 ms ahead, or a repeating timer of interval 0 would stay due and advance() would
    // never end.
    if (_repeating) schedule(_clock->_monotonicMs + std::max<qint64>(_interval, 1));
    auto callback = _callback;  // the callback may destroy this timer
    if (callback) callback();
  }

 private:
  void schedule(qint64 due) {
    // The sequence number keeps keys unique and fires timers due at the same millisecond in the
    // order they were armed.
    _key = {due, _clock->_sequence++};
    _clock->_timers.emplace(_key, this);
    _active = true;
  }

  FakeClock* _clock;
  std::function<void()> _callback;
  qint64 _interval = 0;
  bool _repeating = false;
  bool _active = false;
  std::pair<qint64, quint64> _key{};
};

FakeClock::FakeClock(qint64 startMicrosSinceEpoch) : _nowMicros(startMicrosSinceEpoch) {
  Clock::setInstanceForTests(this);
}

FakeClock::~FakeClock() {
  for (Timer* timer : _made) timer->orphan();
  Clock::setInstanceForTests(nullptr);
}

std::unique_ptr<ClockTimer> FakeClock::createTimer() {
  return std::make_unique<Timer>(this);
}

void FakeClock::advance(std::chrono::milliseconds step) {
  const qint64 target = _monotonicMs + step.count();
  // The map is read afresh each round because callbacks may add or remove timers. From 0,
  // advancing 50 with a repeating 20 ms timer and a single 30 ms one fires at 20, 30 and 40, then
  // time rests at 50.
  while (!_timers.empty() && _timers.begin()->first.first <= target) {
    const qint64 due = _timers.begin()->first.first;
    _nowMicros += (due - _monotonicMs) * 1000;
    _monotonicMs = due;
    _timers.begin()->second->fire();
  }
  _nowMicros += (target - _monotonicMs) * 1000;
  _monotonicMs = target;
}

}  // namespace mervo::test
