#include "controller/engine_timing.h"

#include <algorithm>

namespace mervo {

EngineTimes EngineTimes::testProfile() {
  EngineTimes times;
  const auto scaled = [](std::chrono::milliseconds value) {
    return std::max(std::chrono::milliseconds(1), value / 1000);
  };
  times.jobInactivityLimit = scaled(times.jobInactivityLimit);
  times.outgoingRetry = scaled(times.outgoingRetry);
  for (auto& step : times.outgoingBackoff) step = scaled(step);
  times.groupRefreshAge = scaled(times.groupRefreshAge);
  // The watchdogs keep their times: they free the lock of a pass that hangs, and at a
  // thousandth they fired during ordinary passes, after which records queued meanwhile waited
  // for the next trigger.
  return times;
}

EngineTiming& EngineTiming::instance() {
  static EngineTiming timing;
  return timing;
}

void EngineTiming::setTimes(std::optional<EngineTimes> times) {
  instance()._times = times ? std::move(*times) : EngineTimes();
}

std::chrono::milliseconds EngineTiming::backoffAfter(qint64 failures) const {
  // After the last listed wait the next pick-up gives the record up at once.
  if (failures <= 0 || std::size_t(failures) > _times.outgoingBackoff.size()) {
    return std::chrono::milliseconds(0);
  }
  return _times.outgoingBackoff[std::size_t(failures - 1)];
}

}  // namespace mervo
