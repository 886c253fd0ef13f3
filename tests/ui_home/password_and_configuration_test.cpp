// The application-password check and the configuration screen over scripted answers.
#include "config/globals.h"
#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "middleware/preferences/preferences_manager.h"
#include "state/application_state.h"
#include "support/coroutine_gate.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/home/check_application_password_widget.h"
#include "ui/home/configuration_widget.h"
#include "ui/widgets/alert_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace mervo::password_and_configuration_test {
namespace {

using namespace std::chrono_literals;

// Drives the password check and the configuration screen through scripted answers, with no real
// verifier or server behind them. Both fixtures build a presenter whose callbacks write to fixture
// members, so a test acts on the presenter or its widget and then reads what was recorded.
// Lock-outs run on the time that the UI fixture advances, and a gate holds a configuration answer
// back until the test opens it. markDone wraps a task so that a test can start it detached and
// still see it end; its flag must outlive the task.
QCoro::Task<> markDone(QCoro::Task<> task, bool* done) {
  co_await task;
  *done = true;
}

// Holds the record that the scripted callbacks write to. They capture the fixture itself, so a
// presenter must not outlive it; the tests keep theirs in locals or in the widget tree of a local
// UI fixture.
class PasswordCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ApplicationState::resetForTests();
    // Checked before the path is used, because the preferences file lives in this directory and
    // each test is meant to start from an empty one.
    ASSERT_TRUE(dir.isValid());
    PreferencesManager::instance().resetForTests(dir.filePath("preferences.json"));
    ASSERT_TRUE(test::runVoidTask(PreferencesManager::instance().initialize()));
  }
  void TearDown() override {
    // The variable goes first and the presets are read again after it. In the other order Globals
    // would pick the password up once more and a later test would submit it.
    qunsetenv("mervoPw");
    test::runVoidTask(Globals::userPresets());
    ApplicationState::resetForTests();
  }

  // A presenter whose verifier accepts only "right", recording what it was given.
  CheckApplicationPasswordPresenter* presenter(QObject* parent) {
    auto* p = new CheckApplicationPasswordPresenter(parent);
    p->setVerifier([this](QString password) { return verify(std::move(password)); });
    p->setCloser([this] { ++closed; });
    // Three steps are coroutines and the last is a plain call, and all append to the same list, so
    // the list shows both which steps ran and in what order.
    p->setResetSteps({[this] { return step("deletePassword"); },
                      [this] { return step("deleteAccountList"); },
                      [this] { return step("emptyData"); }, [this] { steps << "stateNone"; }});
    return p;
  }
  QCoro::Task<bool> verify(QString password) {
    verified << password;
    co_return password == QLatin1String("right");
  }
  QCoro::Task<> step(QString name) {
    steps << name;
    co_return;
  }

  QTemporaryDir dir;
  QStringList verified;
  QStringList steps;
  int closed = 0;
};

// Each lock is as long as the two before it together: 3, 5, 8, 13, then 21. After four wrong
// passwords the next lock is therefore 21 seconds, which the test reads without starting it.
TEST_F(PasswordCheckTest, WrongPasswordsLockTheButtonsForGrowingTimes) {
  test::UiFixture ui;
  auto* widget = new CheckApplicationPasswordWidget(ui.pages, presenter(nullptr));
  CheckApplicationPasswordPresenter& p = *widget->presenter();
  ui.pages->addWidget(widget);
  ui.pages->setCurrentWidget(widget);
  test::UiFixture::processEvents();
  EXPECT_TRUE(p.showsField());
  EXPECT_FALSE(widget->loginButton()->isEnabled());  // empty field
  for (const int seconds : {3, 5, 8, 13}) {
    SCOPED_TRACE(seconds);
    // A wrong password empties the field, so it has to be filled again in every round before the
    // login button is enabled.
    p.setPassword("wrong");
    test::UiFixture::processEvents();
    EXPECT_TRUE(widget->loginButton()->isEnabled());
    p.login();
    test::UiFixture::processEvents();
    EXPECT_TRUE(p.wrongPassword());
    EXPECT_TRUE(p.password().isEmpty());
    EXPECT_FALSE(widget->loginButton()->isVisible());
    EXPECT_TRUE(widget->findChild<QLabel*>("wrongPasswordText")->isVisible());
    // Stopping one millisecond short and then adding it pins the end of the lock exactly: for 3
    // seconds it still holds at 2999 ms and is gone at 3000 ms.
    ui.advance(std::chrono::seconds(seconds) - 1ms);
    EXPECT_TRUE(p.wrongPassword());
    ui.advance(1ms);
    EXPECT_FALSE(p.wrongPassword());
    EXPECT_TRUE(widget->resetButton()->isVisible());
  }
  EXPECT_EQ(p.lockSeconds(), 21);

  ApplicationState& state = ApplicationState::instance();
  // Set by hand so that the right password has something to clear; otherwise the next check could
  // pass without the presenter doing anything.
  state.setShowingPasswordScreen(true, QStringLiteral("test"));
  p.submit("right");
  EXPECT_FALSE(state.showingPasswordScreen());
  EXPECT_EQ(closed, 1);
  // Four wrong passwords and the right one: each submission reached the verifier once.
  EXPECT_EQ(verified.size(), 5);
}

// A timer interval held in an int ends at 2147483647 ms, a little under 25 days. The test raises
// the lock beyond that and checks that it neither ends early nor stays for good.
TEST_F(PasswordCheckTest, ALockOutLongerThanATimerHoldsWaitsInSteps) {
  test::UiFixture ui;
  std::unique_ptr<CheckApplicationPasswordPresenter> p(presenter(nullptr));
  // 3, 5, 8, ... reach more than 2^31 ms after 35 lock-outs.
  qint64 total = 0;
  // Stops at the first lock whose length in milliseconds no longer fits an int. The product is
  // compared before the submit, so that lock has not been started yet.
  while (p->lockSeconds() * 1000 < std::numeric_limits<int>::max()) {
    total += p->lockSeconds();
    p->submit("wrong");
    ui.advance(std::chrono::seconds(p->lockSeconds()));
    ASSERT_FALSE(p->wrongPassword());
  }
  // Read before the submit, since this is the length of the lock which that submit starts. The two
  // advances below add up to exactly this value.
  const qint64 long_ = p->lockSeconds();
  p->submit("wrong");
  ui.advance(std::chrono::seconds(long_) - 1s);
  EXPECT_TRUE(p->wrongPassword());
  ui.advance(1s);
  EXPECT_FALSE(p->wrongPassword());
  EXPECT_GT(total, 0);
}

TEST_F(PasswordCheckTest, TheEnvironmentPasswordIsSubmittedOnceAndOnlyWithEnvControl) {
  test::UiFixture ui;
  qputenv("mervoPw", "right");
  ASSERT_TRUE(test::runVoidTask(Globals::userPresets()));
  {
    std::unique_ptr<CheckApplicationPasswordPresenter> p(presenter(nullptr));
    p->rebuild();
    // The second rebuild must not submit again: the verifier has seen one password, and the stored
    // one is empty by now.
    p->rebuild();
    EXPECT_EQ(verified, QStringList{"right"});
    EXPECT_TRUE(Globals::envPw().isEmpty());
    EXPECT_EQ(closed, 1);
  }
  // Loaded afresh because the first part used the password up. With kEnvControl off the field is
  // shown instead, and the count of verified passwords stays at 1.
  qputenv("mervoPw", "right");
  ASSERT_TRUE(test::runVoidTask(Globals::userPresets()));
  ASSERT_TRUE(test::runTask(PreferencesManager::instance().setBool("kEnvControl", false)));
  std::unique_ptr<CheckApplicationPasswordPresenter> p(presenter(nullptr));
  p->rebuild();
  EXPECT_TRUE(p->showsField());
  EXPECT_EQ(verified.size(), 1);
}

TEST_F(PasswordCheckTest, CancelInTheResetAlertDeletesNothingTheAlternateRunsTheSteps) {
  test::UiFixture ui;
  std::unique_ptr<CheckApplicationPasswordPresenter> p(presenter(nullptr));
  AlertDialogService& alerts = AlertDialogService::instance();
  for (const AlertDialogButton button :
       {AlertDialogButton::defaultButton, AlertDialogButton::alternateButton}) {
    bool done = false;
    // Runs detached because the reset waits for an answer to its alert, which the test itself
    // gives a few lines below.
    runDetached(markDone(p->_deleteDatabase(), &done), "reset");
    ASSERT_TRUE(alerts.topAlert());
    EXPECT_EQ(alerts.topAlert()->title, "Reset application");
    ASSERT_TRUE(alerts.press(button));
    ASSERT_TRUE(test::waitUntil([&done] { return done; }));
  }
  // Compared after both rounds. One set of four names means that the default button ran none of
  // the steps and the alternate button ran each once, in the order given.
  EXPECT_EQ(steps, (QStringList{"deletePassword", "deleteAccountList", "emptyData", "stateNone"}));
}

class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override { ApplicationState::resetForTests(); }
  // The alert service is shared by all tests, so alerts that a test leaves open are pressed away
  // here before the next one looks at the top alert.
  void TearDown() override {
    while (AlertDialogService::instance().topAlert()) {
      AlertDialogService::instance().press(AlertDialogButton::defaultButton);
    }
    ApplicationState::resetForTests();
  }

  ConfigurationPresenter* presenter() {
    auto* p = new ConfigurationPresenter();
    p->setUpdater([this](bool) { return answer(); });
    p->setConfigurationChanged([this] { return changed(); });
    return p;
  }
  // Counts the attempt before waiting, so a test can see that one has started while its answer is
  // held back. The result is read after the wait, so it can still be changed until the gate opens.
  QCoro::Task<RetrieveConfigurationResult> answer() {
    ++calls;
    co_await gate.wait();
    co_return result;
  }
  QCoro::Task<> changed() {
    ++changes;
    co_return;
  }

  test::CoroutineGate gate;
  RetrieveConfigurationResult result = RetrieveConfigurationResult::grpcError;
  int calls = 0;
  int changes = 0;
};

// Follows one screen through three attempts: the first and the retry end in a gRPC error, the
// third in an illegal server. The call count after each redraw tells whether that redraw started
// an attempt.
TEST_F(ConfigurationTest, AGrpcErrorOffersOneRetryAndRedrawsStartNoSecondAttempt) {
  test::UiFixture ui;
  gate.close();
  auto* widget = new ConfigurationWidget(ui.pages, presenter());
  ui.pages->addWidget(widget);
  ui.pages->setCurrentWidget(widget);
  ConfigurationPresenter& p = *widget->presenter();
  EXPECT_EQ(calls, 1);
  // A resize during the check starts none.
  ui.setWidth(900);
  test::UiFixture::processEvents();
  p.stateChanged();
  EXPECT_EQ(calls, 1);
  gate.open();
  ASSERT_TRUE(AlertDialogService::instance().topAlert());
  EXPECT_EQ(AlertDialogService::instance().topAlert()->title, "Configuration error");
  EXPECT_EQ(p.view(), ConfigurationPresenter::View::checking);  // until the next build
  p.stateChanged();
  EXPECT_EQ(p.view(), ConfigurationPresenter::View::retry);
  EXPECT_TRUE(widget->retryButton()->isVisible());
  EXPECT_EQ(calls, 1);
  widget->retryButton()->click();
  // The gate is open by now and the result is still the gRPC error, so this attempt fails like the
  // first. The result set below applies to the attempt after it.
  EXPECT_EQ(calls, 2);
  // That attempt failed alike: the button again; a redraw while it shows makes one attempt.
  result = RetrieveConfigurationResult::illegalServer;
  p.stateChanged();
  EXPECT_EQ(p.view(), ConfigurationPresenter::View::retry);
  EXPECT_EQ(calls, 2);
  p.stateChanged();
  EXPECT_EQ(calls, 3);

  // After an illegal server: the error icon and text, no retry.
  p.stateChanged();
  EXPECT_EQ(p.view(), ConfigurationPresenter::View::error);
  EXPECT_TRUE(widget->errorIcon()->isVisible());
  EXPECT_FALSE(widget->retryButton()->isVisible());
  EXPECT_EQ(widget->firstLine()->text(), l10n::S::current()->configurationErrorIllegalServer());
  // An illegal server is final: further redraws leave the count at 3.
  p.stateChanged();
  EXPECT_EQ(calls, 3);
}

// The gate is never closed here, so every attempt is over when rebuild returns. An unspecified
// answer leaves the view at checking and the next rebuild asks again, while a success calls the
// change handler once.
TEST_F(ConfigurationTest, SuccessHandsOverAndUnspecifiedTriesAgainAtTheNextBuild) {
  std::unique_ptr<ConfigurationPresenter> p(presenter());
  result = RetrieveConfigurationResult::unspecified;
  p->rebuild();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(p->view(), ConfigurationPresenter::View::checking);
  result = RetrieveConfigurationResult::success;
  p->rebuild();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(changes, 1);
  result = RetrieveConfigurationResult::unauthorized;
  p->rebuild();
  // Two rebuilds add one call, from 2 to 3: once the answer is unauthorized, the screen shows the
  // error and asks no more.
  p->rebuild();
  EXPECT_TRUE(p->notAuthorized());
  EXPECT_EQ(p->view(), ConfigurationPresenter::View::error);
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace mervo::password_and_configuration_test
