/*
 * Drives the application state through its phases, lock screen, lifecycle changes, heartbeats and
 * start-up, with fake services and a clock that moves only when told. The state is a process-wide
 * singleton, so every test begins with a reset and a navigator of its own. Results are read in
 * four places: the route names on the navigator, the calls recorded by the services, the log, and
 * the count of change notifications. Many steps run as coroutines, so a test either waits for a
 * condition or advances the clock to let them continue.
 */
#include "state/application_state.h"
#include "functions/async.h"
#include "platform/app_lifecycle.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"
#include "support/fake_state_services.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "ui/widgets/navigator.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace mervo::application_state_test {
namespace {

using namespace std::chrono_literals;

class ApplicationStateTest : public ::testing::Test {
 protected:
  // The reset must precede the subscription at the end, which has to attach to the new state and
  // not to the one being replaced.
  void SetUp() override {
    ApplicationState::resetForTests();
    for (const char* name : {"/", "/configuration", "/introduction"}) {
      navigator.addRoute(QString::fromLatin1(name), nullptr);
    }
    navigator.addRoute("/lockscreen", nullptr, RouteOptions{RouteKind::page, true});
    runDetached(navigator.pushNamed("/"), "home");
    Navigator::setRoot(&navigator);
    RootNavigation::setInstance(&navigator);
    listening.listen(&state(), [this] { ++notifications; });
  }
  void TearDown() override {
    Navigator::setRoot(nullptr);
    RootNavigation::setInstance(nullptr);
  }
  ApplicationState& state() { return ApplicationState::instance(); }
  // Reads the reasons back from the log, which shows what a notification was for; the counter only
  // shows that there was one.
  QStringList reasons() const {
    return capture.messagesAfter(LogLevel::Fine, QStringLiteral("_notifyListeners: "));
  }

  test::FakeClock clock;
  test::FakeStateServices services;
  test::LogCapture capture;
  Navigator navigator;
  int notifications = 0;
  // Declared last, so it is destroyed first and the callback cannot run on a counter that is
  // already gone.
  ChangeSubscription listening;
};

TEST_F(ApplicationStateTest, PhasesShowTheirScreens) {
  // A phase screen takes the place of the one before it: the introduction replaces the
  // configuration page above home. The next phase needs the same introduction, so the stack stays
  // as it is.
  state().setApplicationState(AppState::configurationRequired);
  EXPECT_EQ(navigator.routeNames(), (QStringList{"/", "/configuration"}));
  state().setApplicationState(AppState::noDatabase);
  EXPECT_EQ(navigator.routeNames(), (QStringList{"/", "/introduction"}));
  state().setApplicationState(AppState::accountRequired);
  EXPECT_EQ(navigator.routeNames(), (QStringList{"/", "/introduction"}));

  // No passcode: authRequired is stored as ready, and no lock screen shows.
  state().setApplicationState(AppState::authRequired);
  EXPECT_EQ(state().applicationState(), AppState::ready);
  EXPECT_TRUE(capture.messages(LogLevel::Info)
                  .contains("applicationState: Change state AppState.accountRequired => "
                            "AppState.ready"));
  // The same phase again: nothing, not even a refresh.
  const int before = notifications;
  state().setApplicationState(AppState::ready);
  EXPECT_EQ(notifications, before);

  ASSERT_TRUE(test::runVoidTask(state().refreshScreen(true)));
  EXPECT_EQ(navigator.routeNames(), QStringList{"/"});

  // With a passcode, authRequired stays until authenticated.
  services.settings["kHasPasscode"] = true;
  state().setApplicationState(AppState::authRequired);
  EXPECT_EQ(state().applicationState(), AppState::authRequired);
  ASSERT_TRUE(test::runVoidTask(state().authenticated()));
  EXPECT_EQ(state().applicationState(), AppState::ready);
}

TEST_F(ApplicationStateTest, AWizardUnderWayKeepsItsPagesWhenAnAccountIsAskedForAgain) {
  state().setApplicationState(AppState::noDatabase);
  // Puts a further page on top of the introduction. Without it the test could not tell keeping the
  // stack from rebuilding it, since both phases lead to the introduction.
  runDetached(navigator.push("DoRestoreWidget", [](const QVariant&) { return nullptr; }, {}),
              QStringLiteral("push"));
  ASSERT_EQ(navigator.routeNames(), (QStringList{"/", "/introduction", "DoRestoreWidget"}));
  const int before = notifications;
  // A restore that undid its account: the home page asks for an account again.
  state().setApplicationState(AppState::accountRequired);
  EXPECT_EQ(navigator.routeNames(), (QStringList{"/", "/introduction", "DoRestoreWidget"}));
  EXPECT_GT(notifications, before);
}

TEST_F(ApplicationStateTest, WithoutNavigatorFlagsAndNotificationsStillChange) {
  Navigator::setRoot(nullptr);
  RootNavigation::setInstance(nullptr);
  // Missing screens must not hold up the state: each of the three calls still sends its
  // notification, in this order, while the detached navigator keeps its single page.
  state().setApplicationState(AppState::configurationRequired);
  state().lockScreen();
  EXPECT_TRUE(state().showingLockScreen());
  state().unlockScreen();
  EXPECT_FALSE(state().showingLockScreen());
  EXPECT_EQ(navigator.routeNames(), QStringList{"/"});
  EXPECT_EQ(reasons(), (QStringList{"refreshScreen", "lockScreen", "unlockScreen"}));
}

TEST_F(ApplicationStateTest, LockScreenPushesOnceAndUnlockPopsPastTheRefusingScope) {
  // The second call must not stack another lock screen. An ordinary pop is refused by the page and
  // gives false, so unlockScreen has to remove it by a way that does not ask.
  state().lockScreen();
  state().lockScreen();
  EXPECT_EQ(navigator.routeNames(), (QStringList{"/", "/lockscreen"}));
  EXPECT_FALSE(navigator.maybePop());
  state().unlockScreen();
  EXPECT_EQ(navigator.routeNames(), QStringList{"/"});
}

QCoro::Task<> heldSectionThatFails(bool* suppressedInside) {
  // Lives in the coroutine frame, so it holds across the wait below and is released when the
  // exception unwinds the frame. No explicit release is needed on the failing path.
  const LockScreenHold hold;
  co_await ApplicationState::instance().refreshScreen();
  *suppressedInside = ApplicationState::instance().lockScreenSuppressed();
  throw std::runtime_error("share failed");
}

TEST_F(ApplicationStateTest, AFailingHeldSectionLeavesTheLockScreenOn) {
  bool suppressedInside = false;
  EXPECT_THROW(test::runVoidTask(heldSectionThatFails(&suppressedInside)), std::runtime_error);
  EXPECT_TRUE(suppressedInside);
  EXPECT_FALSE(state().lockScreenSuppressed());
  state().lockScreen();
  EXPECT_EQ(navigator.routeNames(), (QStringList{"/", "/lockscreen"}));
}

TEST_F(ApplicationStateTest, LockScreenHoldsNestAndMove) {
  // Counting the live holds: outer makes one, inner two. Moving inner keeps it at two, assigned
  // makes three, and the move assignment gives up that hold for the one it takes over, so two
  // remain. The block's end leaves outer alone.
  std::optional<LockScreenHold> outer(std::in_place);
  {
    LockScreenHold inner;
    LockScreenHold moved(std::move(inner));
    LockScreenHold assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(state().lockScreenSuppressed());
  }
  // The inner holds are gone; the outer one still keeps the lock screen off.
  EXPECT_TRUE(state().lockScreenSuppressed());
  state().lockScreen();
  EXPECT_EQ(navigator.routeNames(), QStringList{"/"});
  outer.reset();
  EXPECT_FALSE(state().lockScreenSuppressed());
  state().lockScreen();
  EXPECT_EQ(navigator.routeNames(), (QStringList{"/", "/lockscreen"}));

  // A hold that outlives its state leaves the next one alone.
  std::optional<LockScreenHold> stale(std::in_place);
  // From here the hold belongs to a state that no longer exists. If its release counted against
  // the new state, the fresh hold below would be cancelled out.
  ApplicationState::resetForTests();
  stale.reset();
  {
    const LockScreenHold fresh;
    EXPECT_TRUE(state().lockScreenSuppressed());
  }
  EXPECT_FALSE(state().lockScreenSuppressed());
}

// One way of losing the window focus. The lock screen is expected only with a passcode set and no
// hold in place.
struct BlurCase {
  const char* name;
  bool passcode;
  bool suppress;
  bool lockPushed;
};

TEST_F(ApplicationStateTest, BlurLocksAndReportsOffline) {
  const BlurCase cases[] = {
      {"passcode", true, false, true},
      {"no passcode", false, false, false},
      {"suppressed", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The state is renewed per case, but the navigator is the fixture's and may still show the
    // lock screen from the case before, so it is popped back separately.
    ApplicationState::resetForTests();
    navigator.popUntil("/");
    services.calls.clear();
    services.settings["kHasPasscode"] = c.passcode;
    services.settings["kShouldShowOnlineStatus"] = true;
    // Has to be created after the reset, because a hold counts only for the state it was taken
    // from.
    std::optional<LockScreenHold> hold;
    if (c.suppress) hold.emplace();
    AppLifecycleSource lifecycle;
    test::FakeSleepEventSource sleep;
    state().attach(&lifecycle, &sleep);
    Q_EMIT lifecycle.windowBlurred();
    ASSERT_TRUE(test::waitUntil([&] { return !state().appIsActive(); }));
    EXPECT_TRUE(services.calls.contains("offline"));
    EXPECT_EQ(navigator.currentRouteName() == "/lockscreen", c.lockPushed);
    EXPECT_EQ(state().showingLockScreen(), c.lockPushed);
    EXPECT_FALSE(state().appIsInForeground());
  }
  // Suppressed: the lock step still notified.
  EXPECT_TRUE(reasons().contains("lockScreen"));
}

TEST_F(ApplicationStateTest, InactiveThenBlurRunsTheHeartbeatUntilResumed) {
  state().setHasLoadedMainWindowForTests(true);
  const qint64 created = state().lastHeartbeat();
  AppLifecycleSource lifecycle;
  state().attach(&lifecycle, nullptr);
  // Moves the time away from the moment of creation; otherwise a wrongly stamped first heartbeat
  // would show the same value.
  clock.advance(1000ms);
  lifecycle.handleApplicationState(Qt::ApplicationInactive);
  ASSERT_TRUE(test::waitUntil([&] { return !state().appIsActive(); }));
  EXPECT_TRUE(state().appIsPassive());
  EXPECT_TRUE(state().heartbeatArmed());
  // The first check comes at once with the arming, and each interval adds one more: one, two,
  // three.
  EXPECT_EQ(services.connectivityChecks, 1);
  EXPECT_TRUE(services.calls.contains("check main.example kill=1 auto=0"));
  EXPECT_EQ(state().lastHeartbeat(), created);  // the first one does not stamp
  EXPECT_TRUE(state().haveBackendAccess());

  clock.advance(ApplicationState::times().heartbeatInterval);
  EXPECT_EQ(services.connectivityChecks, 2);
  EXPECT_EQ(state().lastHeartbeat(), clock.nowMicrosSinceEpoch() / 1000);
  clock.advance(ApplicationState::times().heartbeatInterval);
  EXPECT_EQ(services.connectivityChecks, 3);

  // A second inactive step does not re-arm; a heartbeat while armed does nothing.
  ASSERT_TRUE(test::runVoidTask(state().heartbeat()));
  EXPECT_EQ(services.connectivityChecks, 3);

  lifecycle.handleApplicationState(Qt::ApplicationActive);
  ASSERT_TRUE(test::waitUntil([&] { return state().appIsActive(); }));
  EXPECT_FALSE(state().heartbeatArmed());
  // Taken after the resume, so checks made by the resume itself do not count. Two further
  // intervals must then add none.
  const int checks = services.connectivityChecks;
  clock.advance(ApplicationState::times().heartbeatInterval * 2);
  EXPECT_EQ(services.connectivityChecks, checks);
  EXPECT_TRUE(services.calls.contains("restartJobs"));
  EXPECT_TRUE(services.calls.contains("online"));
}

// In the foreground the heartbeat only restarts a poll that has ended, once the backend answers;
// in the background it leaves the start to the passive heartbeat.
TEST_F(ApplicationStateTest, ForegroundHeartbeatRestartsAnEndedPollOnceTheBackendAnswers) {
  const auto period = ApplicationState::times().heartbeatInterval;
  const auto starts = [&] { return services.calls.count("startBackendServices"); };
  state().armForegroundHeartbeat();
  state().armForegroundHeartbeat();  // armed once
  clock.advance(period);
  EXPECT_EQ(services.connectivityChecks, 0);  // the poll runs: nothing to look at

  // The poll has ended but the backend is down. The heartbeat checks at the end of the period and
  // again after the first and second wait, three checks in all, and gives up after the third wait
  // without starting anything.
  services.pollIdle = true;
  services.online = false;
  clock.advance(period);
  clock.advance(ApplicationState::times().backendRetryWait * 3);
  EXPECT_EQ(services.connectivityChecks, 3);
  EXPECT_EQ(starts(), 0);

  services.online = true;
  // The three waits already used up part of this period, so only the rest is added to reach the
  // next heartbeat.
  clock.advance(period - ApplicationState::times().backendRetryWait * 3);
  EXPECT_EQ(starts(), 1);
  EXPECT_TRUE(capture.contains("heartbeat: long poll idle - restarting the backend services"));

  // First passive, then not passive but in the background: either one alone must keep the
  // heartbeat from starting services. It stays armed throughout, ready for the return to the
  // foreground.
  state().setAppIsPassive(true);
  clock.advance(period);
  state().setAppIsPassive(false);
  state().setAppIsInForeground(false);
  clock.advance(period);
  EXPECT_EQ(starts(), 1);
  EXPECT_TRUE(state().foregroundHeartbeatArmed());
}

TEST_F(ApplicationStateTest, ResumeBeforeFinishInitOrWithoutAccountOnlyLogs) {
  // Two guards in a row: the main window is checked first, then the account. Each has its own
  // warning, and neither lets the resume go online or restart jobs.
  ASSERT_TRUE(test::runVoidTask(state().didChangeAppLifecycleState(AppLifecycleState::resumed)));
  EXPECT_TRUE(capture.messages(LogLevel::Warning)
                  .contains("didChangeAppLifecycleState: hasLoadedMainWindow = false"));
  state().setHasLoadedMainWindowForTests(true);
  services.account = false;
  ASSERT_TRUE(test::runVoidTask(state().didChangeAppLifecycleState(AppLifecycleState::resumed)));
  EXPECT_TRUE(capture.messages(LogLevel::Warning)
                  .contains("didChangeAppLifecycleState: accountReady = false"));
  EXPECT_FALSE(services.calls.contains("online"));
  EXPECT_FALSE(services.calls.contains("restartJobs"));
}

TEST_F(ApplicationStateTest, SleepStatuses) {
  test::FakeSleepEventSource sleep;
  state().attach(nullptr, &sleep);
  sleep.inject("terminate_app");
  sleep.inject("strange");
  // The injected statuses are handled later, so the test waits for the warning first. Checked at
  // once, the app would count as active whatever the handling does.
  ASSERT_TRUE(test::waitUntil([&] {
    return capture.messages(LogLevel::Warning)
        .contains("ApplicationState: status = unknown/not handled!");
  }));
  EXPECT_TRUE(state().appIsActive());
  sleep.inject("sleep");
  ASSERT_TRUE(test::waitUntil([&] { return !state().appIsActive(); }));
}

// Lets a test start the request and then move the clock while it waits. Both pointers must stay
// valid until done is set.
QCoro::Task<> recordAccess(BackendAccess* out, bool* done) {
  *out = co_await ApplicationState::instance().backendAccess();
  *done = true;
}

TEST_F(ApplicationStateTest, BackendAccessTriesThreeTimesWithAWaitAfterEach) {
  services.online = false;
  state().setHaveBackendAccessForTests(true);
  // Starts with both values true, so a false afterwards can only come from the answer.
  BackendAccess access{true, true};
  bool done = false;
  recordAccess(&access, &done);
  EXPECT_EQ(services.connectivityChecks, 1);
  clock.advance(2000ms);
  EXPECT_EQ(services.connectivityChecks, 2);
  clock.advance(2000ms);
  EXPECT_EQ(services.connectivityChecks, 3);
  EXPECT_FALSE(done);  // the wait after the third try
  clock.advance(2000ms);
  ASSERT_TRUE(done);
  EXPECT_FALSE(access.reachable);
  EXPECT_FALSE(state().haveBackendAccess());
  // Three failed tries, but access changes from true to false only once, and only that change is
  // notified.
  EXPECT_EQ(reasons().filter("=> false").size(), 1);
  EXPECT_EQ(capture.messages(LogLevel::Info)
                .filter("backendAccess: Waiting for the backend to become available ...")
                .size(),
            3);

  // An incomplete configuration answers at once.
  services.complete = false;
  auto answer = test::runTask(state().backendAccess());
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->hasInterceptor);
  EXPECT_FALSE(answer->reachable);
  EXPECT_EQ(services.connectivityChecks, 3);
}

TEST_F(ApplicationStateTest, AuthValidReinitialisesOnlyWhileRefreshHasNotFailed) {
  services.validToken = false;
  // While a refresh has failed, an invalid token leads to a restart call and not to a new
  // interceptor. With that flag cleared, the same token makes it initialise the interceptor again,
  // and the failure is logged as severe.
  services.failedRefresh = true;
  bool done = false;
  BackendAccess access;
  recordAccess(&access, &done);
  clock.advance(6000ms);
  ASSERT_TRUE(done);
  EXPECT_TRUE(services.calls.contains("restart _authValid"));
  EXPECT_FALSE(services.calls.contains("initInterceptor"));
  services.failedRefresh = false;
  services.calls.clear();
  done = false;
  recordAccess(&access, &done);
  EXPECT_TRUE(services.calls.contains("initInterceptor"));
  EXPECT_TRUE(capture.messages(LogLevel::Severe).contains("_authValid: Finally failed!"));
  // Three waits of 2000 ms end the second request too, before the local variables it writes to go
  // out of scope.
  clock.advance(6000ms);
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace mervo::application_state_test

namespace mervo::application_state_test {
namespace {

// Adds nothing to the fixture; it only gives the start-up tests a suite name of their own.
class StartupStepsTest : public ApplicationStateTest {};

TEST_F(StartupStepsTest, StartShowsTheScreenOfTheStoredState) {
  services.configLoads = false;
  services.complete = false;
  ASSERT_TRUE(test::runVoidTask(state().initApp()));
  EXPECT_EQ(state().applicationState(), AppState::configurationRequired);
  EXPECT_EQ(navigator.currentRouteName(), QStringLiteral("/configuration"));

  services.accounts = false;
  services.account = false;
  ASSERT_TRUE(test::runVoidTask(state().initAccount()));
  EXPECT_EQ(navigator.routeNames(), (QStringList{"/", "/introduction"}));
  // Once until the home page clears the flag.
  ASSERT_TRUE(test::runVoidTask(state().initAccount()));
  EXPECT_EQ(capture.messages(LogLevel::Info).filter("initAccount: Done").size(), 1);
}

TEST_F(StartupStepsTest, PasscodeKeepsAuthRequiredAndLocksAfterFinishInit) {
  services.settings["kHasPasscode"] = true;
  ASSERT_TRUE(test::runVoidTask(state().initApp()));
  ASSERT_TRUE(test::runVoidTask(state().initAccount()));
  EXPECT_EQ(state().applicationState(), AppState::authRequired);
  // Checked before the order below, because indexOf gives -1 for a missing entry, and -1 would
  // pass as earlier than "mdm".
  EXPECT_TRUE(services.calls.contains("switch 0:acc"));
  EXPECT_LT(services.calls.indexOf("switch 0:acc"), services.calls.indexOf("mdm"));
  ASSERT_TRUE(test::runVoidTask(state().finishInit()));
  EXPECT_TRUE(state().hasLoadedMainWindow());
  EXPECT_EQ(navigator.currentRouteName(), QStringLiteral("/lockscreen"));
  ASSERT_TRUE(test::runVoidTask(state().authenticated()));
  EXPECT_EQ(state().applicationState(), AppState::ready);
}

// Start-up starts the backend services once, from finishInit; each later switch starts them for
// the account it switched to, without waiting for the heartbeat.
TEST_F(StartupStepsTest, AnAccountSwitchAfterStartUpStartsTheBackendServicesOnce) {
  ASSERT_TRUE(test::runVoidTask(state().initApp()));
  ASSERT_TRUE(test::runVoidTask(state().initAccount()));
  // The switch made by initAccount must not start the services yet; otherwise finishInit would
  // start them a second time.
  EXPECT_EQ(services.calls.count("startBackendServices"), 0);
  ASSERT_TRUE(test::runVoidTask(state().finishInit()));
  EXPECT_EQ(services.calls.count("startBackendServices"), 1);
  services.calls.clear();
  for (const char* guid : {"0:other", "0:acc"}) {
    SCOPED_TRACE(guid);
    // The first switch leads away from the start-up account and the second back to it, so a return
    // to a known account is covered as well.
    ASSERT_EQ(test::runTask(state().switchToAccountWithGuid(QString::fromLatin1(guid))), true);
    EXPECT_EQ(services.calls.count("startBackendServices"), 1);
    EXPECT_GT(services.calls.indexOf("startBackendServices"),
              services.calls.indexOf(QStringLiteral("switch ") + QString::fromLatin1(guid)));
    services.calls.clear();
  }
}

}  // namespace
}  // namespace mervo::application_state_test
