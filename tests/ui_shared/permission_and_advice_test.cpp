/*
 * Drives the permission helpers against scripted permission and location services, with a
 * preferences file in a temporary directory, so no system prompt is involved. The scripted status
 * decides whether a request completes at once or waits on an advice dialog; a test then presses a
 * button or taps the barrier, pumps events, and reads the result. Besides that result the tests
 * look at two traces: the value stored under "PermStatus." plus the permission name, and the list
 * of calls that reached the service. The fakes sit in process-wide singletons, so the fixture
 * installs them before a test and takes them out after it. A test that expects a dialog has to
 * create a Window first.
 */
#include "config/mdm_controller.h"
#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "middleware/preferences/preferences_manager.h"
#include "model/company_info.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/shared/permission_and_advice_functions.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/navigator.h"

#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::permission_and_advice_test {
namespace {

namespace paf = permission_and_advice_functions;

// Each call is recorded before it can fail, so the list also holds attempts that threw.
class ScriptedPermissions : public PermissionService {
 public:
  // A permission without an entry counts as granted, which is why several tests set nothing here.
  QMap<QString, PermissionStatus> statuses;
  PermissionStatus requestAnswer = PermissionStatus::granted;
  bool settingsOpen = true;
  // Makes status and request throw; openAppSettings still answers.
  bool fail = false;
  QStringList calls;

  QCoro::Task<PermissionStatus> status(QString permission) override {
    calls << "status " + permission;
    // Thrown inside a coroutine, so the exception is kept in the task and surfaces where that task
    // is awaited, not at the call.
    if (fail) throw PermissionError("plug-in gone");
    co_return statuses.value(permission, PermissionStatus::granted);
  }
  QCoro::Task<PermissionStatus> request(QString permission) override {
    calls << "request " + permission;
    if (fail) throw PermissionError("plug-in gone");
    co_return requestAnswer;
  }
  QCoro::Task<bool> openAppSettings(QString permission) override {
    calls << "settings " + permission;
    co_return settingsOpen;
  }
};

class ScriptedLocation : public LocationService {
 public:
  bool enabled = false;
  bool fail = false;
  // Counts the calls, so a test can tell one switch to high accuracy from none or several.
  int highAccuracy = 0;
  QCoro::Task<bool> serviceEnabled() override {
    if (fail) throw PermissionError("no location plug-in");
    co_return enabled;
  }
  QCoro::Task<> setHighAccuracy() override {
    ++highAccuracy;
    co_return;
  }
};

// Runs a task to its end or its failure, so a test can act while it waits on a dialog.
template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::optional<T>* out, QString* error) {
  // On failure the output stays empty and the message goes to error, while this task itself ends
  // normally. Both pointers are written after the wait, so the variables behind them must live
  // until the task is done.
  try {
    *out = co_await std::move(task);
  } catch (const std::exception& failure) {
    *error = QString::fromUtf8(failure.what());
  }
}

// The window with its first page, as the running application has it: dialogs open over it.
struct Window {
  // The push is started detached instead of awaited, so the constructor can return while the page
  // stays open.
  Window() {
    runDetached(
        ui.navigator.push(
            QStringLiteral("/"), [](const QVariant&) { return new QWidget; }, RouteOptions{}),
        QStringLiteral("home"));
    // Lets the page open before the test asks for a dialog over it.
    test::UiFixture::processEvents();
  }
  test::UiFixture ui;
};

class PermissionAdviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The store has to point at the temporary file before initialize() runs; otherwise the test
    // would work on another preferences file.
    PreferencesManager::instance().resetForTests(dir.filePath("preferences.json"));
    ASSERT_TRUE(test::runVoidTask(PreferencesManager::instance().initialize()));
    PermissionService::setInstanceForTests(&permissions);
    // Records what would be opened as two entries, resource then title. The lambda holds this
    // fixture, so TearDown has to clear it.
    paf::setHelpOpenerForTests(
        [this](QWidget*, QString resource, QString title) { helpOpened << resource << title; });
  }
  void TearDown() override {
    // The service is a member of the fixture; the singleton must let go of it before the fixture
    // is destroyed.
    PermissionService::setInstanceForTests(nullptr);
    paf::setHelpOpenerForTests(nullptr);
    // Drops the company configuration a test may have set, so that its rules do not reach the next
    // test.
    MdmController::resetForTests();
  }
  // Keeps "no value" apart from a stored false: EXPECT_FALSE(stored(key)) passes when nothing is
  // stored, while a comparison with false needs a value that was written.
  std::optional<bool> stored(const QString& key) const {
    return PreferencesManager::instance().getBool(key);
  }
  static std::optional<AlertRequest> alert() { return AlertDialogService::instance().topAlert(); }

  QTemporaryDir dir;
  ScriptedPermissions permissions;
  QStringList helpOpened;
};

// Covers the cases that end without a dialog: the four statuses stored as true, and the two
// refusals when only the status is wanted. The returned status stays exact, while the stored value
// is reduced to a bool: restricted comes back as restricted but is stored as true.
TEST_F(PermissionAdviceTest, AnswersThatNeedNoAdviceAreStoredAndReturned) {
  Window window;
  const QString key = QStringLiteral("PermStatus.Permission.camera");
  struct Row {
    PermissionStatus status;
    bool statusOnly;
    bool storedAs;
  };
  // The last row follows two that stored false, so it also shows that a later grant replaces a
  // stored refusal.
  for (const Row& row :
       {Row{PermissionStatus::granted, false, true}, Row{PermissionStatus::limited, false, true},
        Row{PermissionStatus::restricted, false, true},
        Row{PermissionStatus::provisional, false, true}, Row{PermissionStatus::denied, true, false},
        Row{PermissionStatus::permanentlyDenied, true, false},
        Row{PermissionStatus::granted, true, true}}) {
    SCOPED_TRACE(permissionStatusText(row.status).toStdString() +
                 (row.statusOnly ? " status only" : ""));
    permissions.statuses["Permission.camera"] = row.status;
    const auto result = test::runTask(paf::_getPermission("Permission.camera", row.statusOnly));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, row.status);
    EXPECT_EQ(stored(key), row.storedAs);
    EXPECT_FALSE(alert());  // a status-only refusal shows no advice
  }
  // The calls are joined into one string, so a request for whatever permission would be found.
  EXPECT_FALSE(permissions.calls.join(',').contains("request"));
}

TEST_F(PermissionAdviceTest, ADenialShowsTheAdviceAndGoingOnAsksTheSystem) {
  Window window;
  permissions.statuses["Permission.microphone"] = PermissionStatus::denied;
  permissions.requestAnswer = PermissionStatus::granted;
  std::optional<PermissionStatus> result;
  QString error;
  // The task runs up to the open advice and waits there, which lets the test go on and inspect the
  // dialog.
  auto running = collect(paf::_getPermission("Permission.microphone", false), &result, &error);
  test::UiFixture::processEvents();
  ASSERT_TRUE(alert());
  const l10n::S& s = *l10n::S::current();
  EXPECT_EQ(alert()->title, s.adviceMicrophonePermissionTitle());
  EXPECT_EQ(alert()->message, s.adviceMicrophonePermissionMessage());
  // Has to stop the test on a mismatch, since the next lines index both buttons.
  ASSERT_EQ(alert()->buttons.size(), 2);
  EXPECT_EQ(alert()->buttons[0].title, s.privacyPolicy());
  EXPECT_EQ(alert()->buttons[1].title, s.continueButtonTitle());
  EXPECT_TRUE(alert()->barrierDismissible);
  // Stored while the advice is still open.
  EXPECT_EQ(stored("PermStatus.Permission.microphone"), false);
  // Empty means the request is still waiting for the user, even though the refusal is already
  // stored.
  EXPECT_FALSE(result);
  // The default button is the one to continue with; pressing it leads to the system request, whose
  // answer replaces the denied status.
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  test::UiFixture::processEvents();
  EXPECT_EQ(result, PermissionStatus::granted);
  EXPECT_TRUE(permissions.calls.contains("request Permission.microphone"));
}

// After a permanent denial the advice leads to the system settings, and whether they opened
// decides what follows. With opens true the service is then asked again and its limited is
// returned; with opens false no request is made and permanentlyDenied stays the result.
TEST_F(PermissionAdviceTest, APermanentDenialGoesThroughTheSystemSettings) {
  Window window;
  test::LogCapture log;
  permissions.statuses["Permission.camera"] = PermissionStatus::permanentlyDenied;
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens);
    permissions.settingsOpen = opens;
    // Differs from the default granted, so the result shows that it came from this request.
    permissions.requestAnswer = PermissionStatus::limited;
    // Without this the request recorded in the first pass would still be found in the second,
    // where none may happen.
    permissions.calls.clear();
    std::optional<PermissionStatus> result;
    QString error;
    auto running = collect(paf::_getPermission("Permission.camera", false), &result, &error);
    test::UiFixture::processEvents();
    ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
    test::UiFixture::processEvents();
    EXPECT_EQ(result, opens ? PermissionStatus::limited : PermissionStatus::permanentlyDenied);
    EXPECT_EQ(permissions.calls.contains("request Permission.camera"), opens);
    EXPECT_TRUE(permissions.calls.contains("settings Permission.camera"));
  }
  EXPECT_TRUE(
      log.messages(LogLevel::Warning).contains("_getPermission: Permission.camera Stays denied!"));
}

TEST_F(PermissionAdviceTest, AdviceClosedWithoutGoingOnIsARefusal) {
  Window window;
  permissions.statuses["Permission.bluetooth"] = PermissionStatus::denied;
  permissions.statuses["Permission.unheardOf"] = PermissionStatus::denied;
  {
    // The privacy policy from the advice.
    std::optional<PermissionStatus> result;
    QString error;
    auto running = collect(paf::_getPermission("Permission.bluetooth", false), &result, &error);
    test::UiFixture::processEvents();
    // The alternate button opens the privacy policy and also ends the request: the status stays
    // denied and the system is not asked.
    ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
    test::UiFixture::processEvents();
    EXPECT_EQ(result, PermissionStatus::denied);
    EXPECT_EQ(helpOpened, (QStringList{"pp.md", l10n::S::current()->privacyPolicy()}));
  }
  {
    // A permission without advice texts: empty title and message, both buttons; the barrier.
    std::optional<PermissionStatus> result;
    QString error;
    auto running = collect(paf::_getPermission("Permission.unheardOf", false), &result, &error);
    test::UiFixture::processEvents();
    // Missing texts do not suppress the dialog, so the user still gets both buttons.
    ASSERT_TRUE(alert());
    EXPECT_TRUE(alert()->title.isEmpty());
    EXPECT_TRUE(alert()->message.isEmpty());
    EXPECT_EQ(alert()->buttons.size(), 2);
    // A tap beside the dialog closes it without choosing a button and counts as a refusal too.
    ASSERT_TRUE(AlertDialogService::instance().tapBarrier());
    test::UiFixture::processEvents();
    EXPECT_EQ(result, PermissionStatus::denied);
  }
  EXPECT_FALSE(permissions.calls.join(',').contains("request"));
}

// No Window is created here, so there is no page to show advice over. The request must then return
// the denied status itself, because a wait for a button press could not end.
TEST_F(PermissionAdviceTest, WithoutAWindowADenialCompletesAtOnce) {
  permissions.statuses["Permission.camera"] = PermissionStatus::denied;
  EXPECT_EQ(test::runTask(paf::_getPermission("Permission.camera", false)),
            PermissionStatus::denied);
}

TEST_F(PermissionAdviceTest, APlatformFailureFailsTheRequestAndForgetsTheAnswer) {
  test::LogCapture log;
  // Stores true first, so that the later check shows a value being removed and not one that was
  // never there.
  ASSERT_TRUE(test::runTask(paf::_getPermission("Permission.camera", false)));
  ASSERT_EQ(stored("PermStatus.Permission.camera"), true);
  permissions.fail = true;
  std::optional<PermissionStatus> result;
  QString error;
  // collect() turns the exception into text, so the run counts as completed although the request
  // failed.
  ASSERT_TRUE(
      test::runVoidTask(collect(paf::_getPermission("Permission.camera", false), &result, &error)));
  EXPECT_FALSE(result);
  EXPECT_EQ(error, "plug-in gone");
  // The key is gone, not set to false: after a failure the earlier answer is no longer known.
  EXPECT_FALSE(stored("PermStatus.Permission.camera"));
  EXPECT_TRUE(log.messages(LogLevel::Warning).contains("_getPermission: Error plug-in gone"));
  // Its callers take the failure as a refusal.
  EXPECT_EQ(test::runTask(paf::haveLocationPermission()), false);
  // Here a false is written, unlike the missing value that the failed _getPermission leaves
  // behind.
  EXPECT_EQ(stored("PermStatus.Permission.location"), false);
}

// A company rule against the microphone decides before the permission service is reached. A
// status-only question gets a quiet false; a full request explains the rule in a dialog first and
// returns false once that is closed.
TEST_F(PermissionAdviceTest, AForbiddenMicrophoneShowsTheRuleUnlessOnlyTheStatusIsAsked) {
  Window window;
  MdmConfig config;
  config.disableMicrophone = true;
  // Set in a process-wide controller; TearDown resets it.
  MdmController::instance().setCompanyConfig(std::nullopt, std::nullopt, config);
  EXPECT_EQ(test::runTask(paf::haveMicrophonePermission(true)), false);
  EXPECT_FALSE(alert());

  std::optional<bool> result;
  QString error;
  auto running = collect(paf::haveMicrophonePermission(false), &result, &error);
  test::UiFixture::processEvents();
  ASSERT_TRUE(alert());
  const l10n::S& s = *l10n::S::current();
  EXPECT_EQ(alert()->title, s.restrictedByRuleTitle());
  EXPECT_EQ(alert()->message, s.restrictedByRuleMessage());
  // One button, unlike the advice with its two: continuing here closes the notice and cannot
  // change the answer.
  ASSERT_EQ(alert()->buttons.size(), 1);
  EXPECT_EQ(alert()->buttons[0].title, s.continueButtonTitle());
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  test::UiFixture::processEvents();
  EXPECT_EQ(result, false);
  EXPECT_EQ(stored("PermStatus.Permission.microphone"), false);
  EXPECT_TRUE(permissions.calls.isEmpty());  // the system is not asked
}

// The check is synchronous and answers from the stored value, so it says false while nothing is
// stored. The status request finishes later, and from then on the stored answer is returned.
TEST_F(PermissionAdviceTest, NotificationsCountAsOffUntilTheRequestStoredThem) {
  EXPECT_FALSE(paf::notificationsEnabled());
  EXPECT_FALSE(paf::notificationsEnabled(false));  // the value read before the request
  // Lets the pending request finish; the service has no entry for notifications and so answers
  // granted.
  test::UiFixture::processEvents();
  EXPECT_TRUE(paf::notificationsEnabled());
  EXPECT_EQ(stored("PermStatus.Permission.notifications"), true);
}

// PermRequests marks the first-start requests as done. A failure is logged, does not reach the
// caller and leaves the mark unset, so the next start tries again.
TEST_F(PermissionAdviceTest, TheFirstStartRequestsHappenOnceAndAgainAfterAFailure) {
  test::LogCapture log;
  permissions.fail = true;
  ASSERT_TRUE(test::runVoidTask(paf::checkWindowsPermissions()));
  EXPECT_FALSE(stored("PermRequests"));
  EXPECT_TRUE(
      log.messages(LogLevel::Warning).contains("checkWindowsPermissions: error = plug-in gone"));
  permissions.fail = false;
  // The failed attempt was recorded as well and would spoil the exact comparison below.
  permissions.calls.clear();
  ASSERT_TRUE(test::runVoidTask(paf::checkWindowsPermissions()));
  EXPECT_EQ(permissions.calls,
            (QStringList{"request Permission.microphone", "request Permission.camera"}));
  EXPECT_EQ(stored("PermRequests"), true);
  ASSERT_TRUE(test::runVoidTask(paf::checkWindowsPermissions()));
  // Still the two calls of the second run: with the mark set, the third run asks nothing.
  EXPECT_EQ(permissions.calls.size(), 2);
}

// The last column counts how often the permission status is read. With the service on and the
// permission granted that is once, with the service off twice, and when the location service
// itself fails not at all. Restricted and provisional are refused here, although _getPermission
// stores both as true.
TEST_F(PermissionAdviceTest, TheLocationServiceNeedsThePermission) {
  struct Row {
    bool serviceOn;
    PermissionStatus status;
    bool failing;
    bool result;
    int statusAsks;
  };
  for (const Row& row : {Row{true, PermissionStatus::granted, false, true, 1},
                         Row{false, PermissionStatus::granted, false, true, 2},
                         Row{false, PermissionStatus::restricted, false, false, 1},
                         Row{true, PermissionStatus::provisional, false, false, 1},
                         Row{true, PermissionStatus::granted, true, false, 0}}) {
    SCOPED_TRACE(testing::Message()
                 << row.serviceOn << " " << permissionStatusText(row.status).toStdString());
    // New for each row, so the high accuracy counter starts at zero.
    ScriptedLocation location;
    location.enabled = row.serviceOn;
    location.fail = row.failing;
    permissions.statuses["Permission.locationWhenInUse"] = row.status;
    // Makes the count below belong to this row alone.
    permissions.calls.clear();
    EXPECT_EQ(test::runTask(paf::checkLocationService(location)), row.result);
    EXPECT_EQ(permissions.calls.count("status Permission.locationWhenInUse"), row.statusAsks);
    EXPECT_EQ(location.highAccuracy, row.result ? 1 : 0);
  }
}

// Two consent values, the user's and the machine's, are combined: a Deny in either one refuses,
// and two empty values count as granted. The lower-case "deny" row shows that case does not
// matter. A refusal is permanentlyDenied, the status that leads to the system settings and not to
// a plain request.
TEST(PermissionServiceTest, WindowsConsentValues) {
  struct Row {
    const char* user;
    const char* machine;
    PermissionStatus status;
  };
  for (const Row& row :
       {Row{"Allow", "Allow", PermissionStatus::granted}, Row{"", "", PermissionStatus::granted},
        Row{"Deny", "Allow", PermissionStatus::permanentlyDenied},
        Row{"Allow", "Deny", PermissionStatus::permanentlyDenied},
        Row{"deny", "", PermissionStatus::permanentlyDenied}}) {
    EXPECT_EQ(permissionStatusFromConsent(row.user, row.machine), row.status)
        << row.user << "/" << row.machine;
  }
}

}  // namespace
}  // namespace mervo::permission_and_advice_test
