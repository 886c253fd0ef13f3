// The timing profiles: "test" shortens the waits of every area that the end-to-end runs hit,
// "standard" brings back the designed ones, and other names are refused.
#include "application/timing_profile.h"
#include "api/message_service.h"
#include "controller/engine_timing.h"
#include "state/application_state.h"

#include <gtest/gtest.h>

namespace mervo::timing_profile_test {
namespace {

using namespace std::chrono_literals;

TEST(TimingProfileTest, TheTestProfileShortensEveryAreaAndStandardRestoresThem) {
  EXPECT_EQ(timingProfileFromName(QStringLiteral("fast")), std::nullopt);
  ASSERT_EQ(timingProfileFromName(QStringLiteral("test")), TimingProfile::test);
  applyTimingProfile(TimingProfile::test);
  EXPECT_EQ(EngineTiming::instance().times().outgoingRetry, 5ms);
  // Only a hung pass is worth a watchdog: an ordinary one outlasts a thousandth of it.
  EXPECT_EQ(EngineTiming::instance().times().outgoingWatchdog, 120s);
  EXPECT_EQ(EngineTiming::instance().times().incomingWatchdog, 60s);
  EXPECT_EQ(ApplicationState::times().heartbeatInterval, 3300ms);
  EXPECT_EQ(ApplicationState::times().backendRetryWait, 20ms);
  EXPECT_EQ(ApplicationState::times().backendTries, 3);
  EXPECT_EQ(MessageService::pollTimes().reInitDelay, 10ms);
  EXPECT_EQ(MessageService::pollTimes().startRetry, 20ms);

  applyTimingProfile(*timingProfileFromName(QStringLiteral("standard")));
  EXPECT_EQ(EngineTiming::instance().times().outgoingRetry, 5s);
  EXPECT_EQ(ApplicationState::times().heartbeatInterval, 330s);
  EXPECT_EQ(ApplicationState::times().backendRetryWait, 2s);
  EXPECT_EQ(MessageService::pollTimes().reInitDelay, 1s);
  EXPECT_EQ(MessageService::pollTimes().reInitSpread, 1s);
  EXPECT_EQ(MessageService::pollTimes().startRetry, 2s);
}

}  // namespace
}  // namespace mervo::timing_profile_test
