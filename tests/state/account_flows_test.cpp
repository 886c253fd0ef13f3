// The GONE handling with its wipe, the account deletion, invitation links and opening a chat.
#include "functions/async.h"
#include "state/application_state.h"
#include "support/fake_clock.h"
#include "support/fake_state_services.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/navigator.h"

#include <gtest/gtest.h>

namespace mervo::account_flows_test {
namespace {

// Runs the account flows against fake services that record their calls by name, so a test can
// check both what was done and in which order.
class AccountFlowsTest : public ::testing::Test {
 protected:
  // The reset comes first, so that each test starts with a fresh application state. The routes
  // have no page builders, since these tests look at calls, alerts and log messages, not at
  // widgets.
  void SetUp() override {
    ApplicationState::resetForTests();
    for (const char* name : {"/", "/configuration", "/introduction"}) {
      navigator.addRoute(QString::fromLatin1(name), nullptr);
    }
    runDetached(navigator.pushNamed("/"), "home");
    Navigator::setRoot(&navigator);
    RootNavigation::setInstance(&navigator);
  }
  // The navigator is a member and dies with the fixture, so both global pointers to it are cleared
  // beforehand.
  void TearDown() override {
    Navigator::setRoot(nullptr);
    RootNavigation::setInstance(nullptr);
  }
  ApplicationState& state() { return ApplicationState::instance(); }
  QStringList reasons() const {
    return capture.messagesAfter(LogLevel::Fine, QStringLiteral("_notifyListeners: "));
  }
  // Starts the GONE handling; it runs on while its alert is open.
  bool* gone(const QString& caller) {
    // The fixture owns the flag, while the running coroutine keeps a bare pointer to it. A second
    // call frees the earlier flag, so it may only follow once the earlier handling has finished.
    auto* done = new bool(false);
    finished.reset(done);
    runDetached(run(caller, done), "gone");
    return done;
  }
  // The caller text is taken by value because the coroutine outlives the call that started it. A
  // reference could be left dangling while the alert waits for an answer.
  static QCoro::Task<> run(QString caller, bool* done) {
    co_await ApplicationState::instance().deviceOrAccountWasDeleted(caller);
    *done = true;
  }

  test::FakeClock clock;
  test::FakeStateServices services;
  test::LogCapture capture;
  Navigator navigator;
  std::unique_ptr<bool> finished;
};

// The order counts, because the list is compared as a whole.
const QStringList kWipe{"destroyDatabase", "deleteAttachments", "removeFromRegistry 0:acc",
                        "removeLastUsed",  "clearCurrent",      "loadAccountInfos"};

TEST_F(AccountFlowsTest, FatalGoneShowsTheDeviceAlertAndOkWipesInOrder) {
  for (const QString caller : {"deleteAccount", "deleteCurrentAccount", "_processDeviceDeleted",
                               "updateCompanyInfo", "_longPollMessages"}) {
    SCOPED_TRACE(caller.toStdString());
    // The round before has wiped the account, so each caller starts with an account and an empty
    // record again.
    services.calls.clear();
    services.account = true;
    services.accounts = true;
    bool* done = gone(caller);
    // No waiting is needed: the handling runs straight on until it has opened the alert and only
    // stops there.
    const auto alert = AlertDialogService::instance().topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->buttons.size(), 1);
    EXPECT_FALSE(*done);
    // Nothing is deleted before the user has seen the message.
    EXPECT_EQ(services.calls,
              (QStringList{"suspendInterceptor", "haltJobs", "alert " + alert->title}));
    EXPECT_TRUE(capture.messages(LogLevel::Severe)
                    .contains("Fatal: Device desk (2:dev) or account 0:acc received GONE status "
                              "(from " +
                              caller + ")!"));

    ASSERT_TRUE(AlertDialogService::instance().press(kAlertDefaultButton));
    ASSERT_TRUE(test::waitUntil([&] { return *done; }));
    // Skips the three calls already checked before the button was pressed. The badge reset is then
    // taken off the front, and what remains must be exactly the wipe.
    QStringList after = services.calls.mid(3);
    EXPECT_EQ(after.takeFirst(), "badge 0");
    EXPECT_EQ(after, kWipe);
    // Without accounts left the introduction follows.
    EXPECT_EQ(state().applicationState(), AppState::accountRequired);
    EXPECT_EQ(reasons().last(), "deviceOrAccountWasDeleted");
  }
}

TEST_F(AccountFlowsTest, WipeKeepsLastUsedAccountOfAnotherAccount) {
  // The last-used entry names a different account, so the wipe has to leave it. The registry entry
  // and the current account still go.
  services.lastUsedGuid = "0:other";
  bool* done = gone("_longPollMessages");
  ASSERT_TRUE(AlertDialogService::instance().press(kAlertDefaultButton));
  ASSERT_TRUE(test::waitUntil([&] { return *done; }));
  EXPECT_TRUE(services.calls.contains("removeFromRegistry 0:acc"));
  EXPECT_FALSE(services.calls.contains("removeLastUsed"));
  EXPECT_TRUE(services.calls.contains("clearCurrent"));
}

TEST_F(AccountFlowsTest, GenericGoneShowsOnlyTheErrorAlertAndDeletesNothing) {
  // This caller is not among the fatal ones, so confirming the alert must not add a single call
  // after it. Interceptor and jobs are stopped all the same.
  bool* done = gone("getBlockedUsers");
  const auto alert = AlertDialogService::instance().topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, "ERROR");
  EXPECT_EQ(alert->message, "Something went seriously wrong while talking to the server!");
  EXPECT_TRUE(capture.messages(LogLevel::Severe)
                  .contains("Device desk (2:dev) or account 0:acc received GONE status (from "
                            "getBlockedUsers)!"));
  ASSERT_TRUE(AlertDialogService::instance().press(kAlertDefaultButton));
  ASSERT_TRUE(test::waitUntil([&] { return *done; }));
  EXPECT_EQ(services.calls, (QStringList{"suspendInterceptor", "haltJobs", "alert ERROR"}));
  EXPECT_EQ(reasons().last(), "deviceOrAccountWasDeleted");

  // The job queue stays halted until the next resume (or heartbeat) restarts it.
  state().setHasLoadedMainWindowForTests(true);
  services.calls.clear();
  // Resuming restarts the jobs only when the main window has been loaded, hence the flag set just
  // before.
  ASSERT_TRUE(test::runVoidTask(state().didChangeAppLifecycleState(AppLifecycleState::resumed)));
  EXPECT_TRUE(services.calls.contains("restartJobs"));
}

TEST_F(AccountFlowsTest, AttachmentDownloadGoneOnlyLogs) {
  bool* done = gone("downloadAttachmentFile");
  ASSERT_TRUE(test::waitUntil([&] { return *done; }));
  EXPECT_FALSE(AlertDialogService::instance().topAlert());
  EXPECT_TRUE(services.calls.isEmpty());
  EXPECT_TRUE(capture.messages(LogLevel::Warning)
                  .contains("Device desk (2:dev)or account 0:acc received GONE status for "
                            "downloadAttachmentFile!"));
}

// The wipe depends on the alert being confirmed. With nowhere to show it, the handling has to end
// without deleting, and it must not wait for an answer that cannot come.
TEST_F(AccountFlowsTest, GoneWithoutNavigatorShowsNothingAndWipesNothing) {
  Navigator::setRoot(nullptr);
  RootNavigation::setInstance(nullptr);
  ASSERT_TRUE(test::runVoidTask(state().deviceOrAccountWasDeleted("_longPollMessages")));
  EXPECT_EQ(services.calls.filter("destroyDatabase").size(), 0);
  EXPECT_TRUE(capture.messages(LogLevel::Severe).contains("showAlertDialog: no context"));
}

TEST_F(AccountFlowsTest, DeleteCurrentAccountGoesThroughTheFatalGone) {
  // Three stages follow. Without an account no service is called; when the server refuses, only
  // the request to it is recorded; when the server agrees, the local data goes the same way as
  // after a fatal GONE.
  services.account = false;
  EXPECT_EQ(test::runTask(state().deleteCurrentAccount()), false);
  EXPECT_TRUE(services.calls.isEmpty());

  services.account = true;
  services.serverDeletes = false;
  EXPECT_EQ(test::runTask(state().deleteCurrentAccount()), false);
  EXPECT_EQ(services.calls, QStringList{"deleteOnServer"});

  services.serverDeletes = true;
  services.calls.clear();
  bool result = false;
  // Started without waiting, because the deletion stops at the alert and the button is pressed
  // further down. The lambda takes a pointer instead of capturing: captures live in the lambda
  // object, not in the coroutine.
  auto deleting = [](bool* result) -> QCoro::Task<> {
    *result = co_await ApplicationState::instance().deleteCurrentAccount();
  };
  deleting(&result);
  ASSERT_TRUE(AlertDialogService::instance().topAlert());
  ASSERT_TRUE(AlertDialogService::instance().press(kAlertDefaultButton));
  ASSERT_TRUE(test::waitUntil([&] { return result; }));
  EXPECT_TRUE(capture.contains("(from deleteCurrentAccount)!"));
  EXPECT_TRUE(services.calls.contains("destroyDatabase"));
}

TEST_F(AccountFlowsTest, OnlyInvitationPathsAfterTheLinkBaseAreProcessed) {
  struct Case {
    QString link;
    bool processed;
    bool logged;
  };
  // The link base is checked before the log entry and the path after it. A foreign host or plain
  // http therefore leaves no trace, while a wrong path or a missing question mark is logged but
  // not processed.
  const QList<Case> cases{
      {"https://inv.example/invite?p=abc", true, true},
      {"https://inv.example/mervo2ps?x", true, true},
      {"https://inv.example/business2s?x", true, true},
      {"https://inv.example/mervo2?x", true, true},
      {"https://inv.example/business2?x", true, true},
      {"https://inv.example/invite", false, true},  // no query mark
      {"https://inv.example/other?x", false, true},
      {"https://inv.example", false, true},
      {"https://evil.example/invite?p=abc", false, false},
      {"http://inv.example/invite?p=abc", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link.toStdString());
    services.calls.clear();
    capture.clear();
    ASSERT_TRUE(test::runVoidTask(state().processIncomingAppLink(c.link)));
    EXPECT_EQ(services.calls, c.processed ? QStringList{"invitation " + c.link} : QStringList{});
    EXPECT_EQ(capture.contains("processIncomingAppLink: Called for"), c.logged);
  }
}

TEST_F(AccountFlowsTest, GotoChatCreatesPrivateChatsOnlyForAccountGuids) {
  services.chats = {"1:group"};
  ASSERT_TRUE(test::runVoidTask(state().gotoChatWithContactGuid("0:friend")));
  EXPECT_EQ(services.calls, (QStringList{"addChat 0:friend", "chatsTab"}));
  EXPECT_EQ(state().currentChatGuid().value_or(QString()), "0:friend");
  EXPECT_TRUE(state().chatSelectionPending());

  // Neither group leads to addChat, not even the one missing from the known chats; the guid is
  // selected and the chats tab opened in both cases.
  for (const QString guid : {"1:group", "1:unknownGroup"}) {
    services.calls.clear();
    ASSERT_TRUE(test::runVoidTask(state().gotoChatWithContactGuid(guid)));
    EXPECT_EQ(services.calls, QStringList{"chatsTab"});
    EXPECT_EQ(state().currentChatGuid().value_or(QString()), guid);
    EXPECT_EQ(reasons().last(), "gotoChatWithContactGuid");
  }
}

// Presence (resume) and the published own status (the account ready) are two different calls;
// only the published one follows the setting in both directions.
TEST_F(AccountFlowsTest, InitStatePublishesTheOwnStatusAsTheSettingSays) {
  for (const bool show : {true, false}) {
    SCOPED_TRACE(show);
    services.calls.clear();
    services.settings["kShouldShowOnlineStatus"] = show;
    ASSERT_TRUE(test::runVoidTask(state().initState()));
    // The own status is published exactly once, as shown or as hidden. The presence call "online"
    // comes only when the setting allows it, and "offline" is not sent in either case.
    EXPECT_EQ(services.calls.count(show ? "showOnline" : "hideOnline"), 1);
    EXPECT_FALSE(services.calls.contains(show ? "hideOnline" : "showOnline"));
    EXPECT_EQ(services.calls.contains("online"), show);
    EXPECT_FALSE(services.calls.contains("offline"));
  }
}

}  // namespace
}  // namespace mervo::account_flows_test
