// The PIN pad and the lock screen over a scripted passcode check and biometric prompt.
#include "ui/home/lock_screen.h"
#include "functions/async.h"
#include "state/application_state.h"
#include "support/coroutine_gate.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/home/pin_widget.h"
#include "ui/widgets/alert_dialog.h"

#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>

namespace mervo::lock_screen_test {
namespace {

using namespace std::chrono_literals;
using Status = PinPadPresenter::DisplayStatus;
using DeleteKey = PinPadPresenter::DeleteKey;

// Answers each entry when the test releases it, in the order of the entries.
struct ScriptedCheck {
  // Each entry is noted before the gate, so a test can see what was submitted while the answer is
  // still held back.
  QList<QList<int>> entries;
  // Read after the gate, so a test may set the answers once the digits are typed, as long as it
  // does so before opening the gate.
  std::deque<bool> answers;
  test::CoroutineGate gate;
  int accepted = 0;
  int biometricTaps = 0;

  // The callback keeps a pointer to this object, so the script has to outlive the pad and a check
  // that is still waiting.
  PinPadPresenter::EntryCheck check() {
    return [this](QList<int> digits) { return answer(std::move(digits)); };
  }
  QCoro::Task<bool> answer(QList<int> digits) {
    entries << digits;
    co_await gate.wait();
    // With no answer left the entry counts as wrong.
    const bool value = answers.empty() ? false : answers.front();
    if (!answers.empty()) answers.pop_front();
    co_return value;
  }
};

// Calls the handler of the digit keys directly, so a presenter can be tested without a widget.
void type(PinPadPresenter& pad, const QList<int>& digits) {
  for (const int digit : digits) pad._onCodeClick(digit);
}

TEST(PinPadTest, EntriesRejectionAndTheCornerKeys) {
  test::UiFixture ui;
  ScriptedCheck script;
  script.gate.close();
  // Six digits and no biometric key; the last two callbacks count biometric taps and accepted
  // entries.
  PinPadPresenter pad(
      6, false, script.check(), [&] { ++script.biometricTaps; }, [&] { ++script.accepted; });
  EXPECT_EQ(pad.deleteKey(), DeleteKey::blank);
  pad.biometricKeyTapped();
  EXPECT_EQ(script.biometricTaps, 0);  // no key, no tap
  type(pad, {1});
  EXPECT_EQ(pad.deleteKey(), DeleteKey::active);
  pad._deleteCode();
  EXPECT_EQ(pad.deleteKey(), DeleteKey::blank);

  // A seventh digit while the sixth is checked changes nothing.
  type(pad, {1, 2, 3, 4, 5, 6, 7});
  // The sixth digit submits the entry by itself. The seventh is dropped, so the check below sees
  // one entry and not two.
  EXPECT_EQ(pad.digits(), (QList<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(script.entries.size(), 1);
  script.answers = {false};
  script.gate.open();
  // Read without processing events: opening the gate has already carried the answer through to the
  // pad.
  EXPECT_EQ(pad.status(), Status::rejected);
  EXPECT_EQ(pad.count(), 6);
  // A delete in the red second restores the colour; the reset still empties the entry.
  pad._deleteCode();
  EXPECT_EQ(pad.status(), Status::normal);
  EXPECT_EQ(pad.count(), 5);
  // The reset is timed from the rejection and the delete does not restart it: at 999 ms the five
  // digits are still there, at 1000 ms they are gone.
  ui.advance(999ms);
  EXPECT_EQ(pad.count(), 5);
  ui.advance(1ms);
  EXPECT_EQ(pad.count(), 0);
  EXPECT_EQ(pad.status(), Status::normal);

  script.answers = {true};
  // The gate is still open, so the check answers at once and no waiting is needed.
  type(pad, {0, 0, 0, 0, 0, 0});
  EXPECT_EQ(script.accepted, 1);
  EXPECT_EQ(pad.count(), 6);  // the owner replaces the pad

  PinPadPresenter withKey(
      6, true, script.check(), [&] { ++script.biometricTaps; }, [] {});
  // With a biometric key the pad shows the delete key greyed while the entry is empty; without one
  // the same place is blank.
  EXPECT_EQ(withKey.deleteKey(), DeleteKey::greyed);
  // Deleting from an empty entry leaves the count at 0 and does not go below it.
  withKey._deleteCode();
  EXPECT_EQ(withKey.count(), 0);
  withKey.biometricKeyTapped();
  EXPECT_EQ(script.biometricTaps, 1);
}

TEST(PinPadTest, TheWidgetDrawsDotsAndKeysAndALatePadIsNotTouched) {
  test::UiFixture ui(600, 700);
  ScriptedCheck script;
  script.gate.close();
  auto* pin = new PinWidget(
      "Pass code", 6, false, script.check(), [] {}, [] {}, ui.pages);
  ui.pages->addWidget(pin);
  ui.pages->setCurrentWidget(pin);
  test::UiFixture::processEvents();
  // With no biometric key and no digit yet, both corner keys are hidden; the first digit brings
  // out the delete key.
  EXPECT_FALSE(pin->biometricKey()->isVisible());
  EXPECT_FALSE(pin->deleteKey()->isVisible());
  pin->digitKey(1)->click();
  test::UiFixture::processEvents();
  EXPECT_TRUE(pin->deleteKey()->isVisible());
  EXPECT_EQ(pin->codePanel()->currentLength(), 1);
  // Together with the 1 typed before, these five make six digits, which starts the check that the
  // closed gate holds.
  for (int i = 0; i < 5; ++i) pin->digitKey(2)->click();
  // The pad goes while its entry is checked; the late answer finds nothing to touch.
  delete pin;
  script.answers = {false};
  script.gate.open();
  // Longer than the second a rejected entry stays red, so a reset left over from the deleted pad
  // would have run by now.
  ui.advance(2s);
  EXPECT_EQ(script.entries.size(), 1);
}

// Replaces the services of the lock screen with callbacks on the fixture's own fields. They hold a
// pointer to the fixture, which outlives the presenters because those are local to the test
// bodies.
class LockScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ApplicationState::resetForTests();
    services.verifyPasscode = [this](QString passcode) { return verify(std::move(passcode)); };
    // With five tries the warning is due at the fourth wrong entry.
    services.maxPinTries = [] { return 5; };
    services.pinTries = [this] { return tries; };
    services.increasePinTries = [this] { return count(1); };
    // Takes away as many as were counted: with tries at 5 the step is -5, which leaves 0.
    services.resetPinTries = [this] { return count(-tries); };
    services.canCheckBiometrics = [this] { return canCheck; };
    services.biometricsEnabled = [this] { return enabled; };
    services.performBiometricAuthentication = [this](QObject*) { return prompt(); };
  }
  void TearDown() override { ApplicationState::resetForTests(); }

  QCoro::Task<bool> verify(QString passcode) {
    // Noted before the gate, so a test can see overlapping checks while both still wait.
    checked << passcode;
    co_await gate.wait();
    co_return passcode == QLatin1String("123456");
  }
  QCoro::Task<> count(int step) {
    tries += step;
    co_return;
  }
  QCoro::Task<bool> prompt() {
    ++prompts;
    co_return promptPasses;
  }
  int alerts() const { return int(AlertDialogService::instance().openAlerts().size()); }

  LockScreenServices services;
  test::CoroutineGate gate;
  QStringList checked;
  int tries = 0;
  bool canCheck = true;
  bool enabled = true;
  int prompts = 0;
  bool promptPasses = false;
};

TEST_F(LockScreenTest, TheWarningComesBeforeTheLastTryAndACorrectEntryResetsTheCount) {
  test::UiFixture ui;
  // Switched off so that the rebuild opens no prompt and this test deals with the passcode alone.
  enabled = false;
  LockScreenPresenter lock(false, services);
  lock.rebuild();
  EXPECT_FALSE(lock.showBiometricKey());
  EXPECT_EQ(prompts, 0);
  // Goes straight to the owner's check without a pad, so no red second has to pass between the
  // entries.
  const auto wrong = [&](int n) {
    for (int i = 0; i < n; ++i) test::runTask(lock.checkEntry({9, 9, 9, 9, 9, 9}));
  };
  test::LogCapture capture;
  wrong(3);
  EXPECT_EQ(alerts(), 0);
  // The fourth wrong entry brings tries to 4, one short of the limit of 5, and the warning opens.
  wrong(1);
  ASSERT_EQ(alerts(), 1);
  EXPECT_EQ(AlertDialogService::instance().topAlert()->title, "Warning");
  // Closes the alert, so that the zero after the next entry means that no new one was opened.
  AlertDialogService::instance().press(AlertDialogButton::defaultButton);
  wrong(1);
  EXPECT_EQ(alerts(), 0);
  EXPECT_EQ(tries, 5);
  EXPECT_TRUE(capture.contains("build: Passcode wrong"));
  EXPECT_FALSE(capture.contains("999999"));  // the digits never reach the log

  // A task that gave no result counts as false here and fails the check.
  EXPECT_TRUE(test::runTask(lock.checkEntry({1, 2, 3, 4, 5, 6})).value_or(false));
  EXPECT_EQ(tries, 0);
  // Counting starts again from 0: three wrong entries stay quiet and the fourth warns, as in the
  // first round.
  wrong(3);
  EXPECT_EQ(alerts(), 0);
  wrong(1);
  EXPECT_EQ(alerts(), 1);
  // The alert service is shared, so no alert is left open for the next test.
  AlertDialogService::instance().press(AlertDialogButton::defaultButton);
}

TEST_F(LockScreenTest, TwoOverlappingChecksApplyEachAnswerAsItArrives) {
  test::UiFixture ui;
  enabled = false;
  gate.close();
  // Declared after the fixture, so it is destroyed first and leaves its parent before the parent
  // goes.
  LockScreen screen(false, ui.pages, services);
  PinPadPresenter& pad = *screen.pinWidget()->presenter();
  type(pad, {1, 2, 3, 4, 5, 0});
  // Delete and retype while the first entry is checked: a second entry goes to the owner.
  pad._deleteCode();
  type(pad, {6});
  EXPECT_EQ(checked, (QStringList{"123450", "123456"}));
  // Set by hand, so that the unlocking shows as a change of the flag.
  ApplicationState::instance().setShowingLockScreen(true);
  gate.open();
  // The first answer (wrong) turns the pad red; the second (right) unlocks.
  EXPECT_FALSE(ApplicationState::instance().showingLockScreen());
  // The wrong answer raised the count to 1 and the right one put it back to 0. In the opposite
  // order 1 would remain.
  EXPECT_EQ(tries, 0);
}

TEST_F(LockScreenTest, TheBiometricPromptOpensOnceWhenActive) {
  test::UiFixture ui;
  ApplicationState& state = ApplicationState::instance();
  ui.navigator.addRoute("/lockscreen", [](const QVariant&) { return new QWidget(); });
  {
    // While the application is passive the key is offered but no prompt opens; that waits for the
    // notification that it is active again.
    state.setAppIsPassive(true);
    LockScreenPresenter lock(false, services);
    lock.rebuild();
    EXPECT_TRUE(lock.showBiometricKey());
    EXPECT_EQ(prompts, 0);
    state.setAppIsPassive(false);
    state.notifyListeners("didChangeAppLifecycleState");
    test::UiFixture::processEvents();
    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(lock.showBiometricKey());
    // A further build must not ask again: the prompt that opens by itself comes once for each
    // presenter.
    lock.rebuild();
    EXPECT_EQ(prompts, 1);
  }
  // A refused check leaves the pad; a passed one in lock mode clears the flag and pops.
  ui.navigator.addRoute("/", [](const QVariant&) { return new QWidget(); });
  runDetached(ui.navigator.pushNamed("/"), "home");
  runDetached(ui.navigator.pushNamed("/lockscreen"), "lock");
  state.setShowingLockScreen(true);
  {
    LockScreenPresenter lock(false, services);
    // Tapping the key runs the prompt, which is refused here, so the flag and the route stay as
    // they were.
    lock.biometricKey();
    EXPECT_TRUE(state.showingLockScreen());
    EXPECT_EQ(ui.navigator.currentRouteName(), "/lockscreen");
    promptPasses = true;
    // The tap did not use up the automatic prompt: this build opens it, it passes, and the lock
    // route is popped.
    lock.rebuild();
    EXPECT_FALSE(state.showingLockScreen());
    EXPECT_EQ(ui.navigator.routeNames(), QStringList{"/"});
  }
  // Authentication mode moves the state to ready.
  LockScreenPresenter auth(true, services);
  auth.pinAccepted();
  test::UiFixture::processEvents();
  EXPECT_EQ(state.applicationState(), AppState::ready);
  // The user's setting is still on, so this shows that the key also needs a device that can check.
  canCheck = false;
  LockScreenPresenter noBiometrics(false, services);
  noBiometrics.rebuild();
  EXPECT_FALSE(noBiometrics.showBiometricKey());
}

}  // namespace
}  // namespace mervo::lock_screen_test
