// Every wait of the messaging engine in one place: the job alarm and inactivity limit, the
// outgoing retry alarm, back-off and watchdog, the incoming watchdog and the age after which a
// group is refreshed from the server. Timers and "now" come from the process Clock, so tests
// step a FakeClock; the local-backend runs may install shorter times.
#pragma once

#include "functions/clock.h"

#include <QtGlobal>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

struct EngineTimes {
  // How long a job run may stay active before a new call takes over; also the pause after a
  // failed job and the alarm armed by a call during a run.
  std::chrono::milliseconds jobInactivityLimit{120'000};
  std::chrono::milliseconds outgoingRetry{5'000};
  std::chrono::milliseconds outgoingWatchdog{120'000};
  // The waits before a record's second, third, ... attempt after a counted failure.
  std::vector<std::chrono::milliseconds> outgoingBackoff{
      std::chrono::milliseconds(5'000), std::chrono::milliseconds(10'000),
      std::chrono::milliseconds(20'000), std::chrono::milliseconds(40'000)};
  std::chrono::milliseconds incomingWatchdog{60'000};
  std::chrono::milliseconds groupRefreshAge{300'000};

  // A thousandth of every time but the watchdogs': for runs against the local backend in real
  // time.
  static EngineTimes testProfile();
};

class EngineTiming {
 public:
  static EngineTiming& instance();
  // Replaces the times (nothing restores the standard ones).
  static void setTimes(std::optional<EngineTimes> times);

  const EngineTimes& times() const { return _times; }
  qint64 nowMs() const { return Clock::instance().nowMsSinceEpoch(); }
  std::unique_ptr<ClockTimer> createTimer() const { return Clock::instance().createTimer(); }
  // The wait before the attempt after `failures` counted failures; 0 for none.
  std::chrono::milliseconds backoffAfter(qint64 failures) const;

 private:
  EngineTimes _times;
};

}  // namespace mervo
