/*
 * Turns a profile name into a value and switches the wait times of four areas together, so that no
 * area is left on the other profile.
 */
#include "application/timing_profile.h"

#include "api/message_service.h"
#include "controller/engine_timing.h"
#include "middleware/contact_manager.h"
#include "state/application_state.h"

namespace mervo {

// The match is exact and case-sensitive: "test" gives the test profile, "Test" gives none.
std::optional<TimingProfile> timingProfileFromName(const QString& name) {
  if (name == QLatin1String("standard")) return TimingProfile::standard;
  if (name == QLatin1String("test")) return TimingProfile::test;
  return std::nullopt;
}

void applyTimingProfile(TimingProfile profile) {
  if (profile == TimingProfile::standard) {
    // Empty values take back what an earlier test profile set, so switching from test to standard
    // works.
    EngineTiming::setTimes(std::nullopt);
    ApplicationState::setTimes(std::nullopt);
    MessageService::setPollTimes(std::nullopt);
    ContactManager::setIndexUploadWindow(std::nullopt);
    return;
  }
  EngineTiming::setTimes(EngineTimes::testProfile());
  ApplicationState::setTimes(StateTimes::testProfile());
  MessageService::setPollTimes(PollTimes::testProfile());
  ContactManager::setIndexUploadWindow(std::chrono::milliseconds(200));
}

}  // namespace mervo
