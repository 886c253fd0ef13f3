// The new device's take-over run over scripted managers: the device job's failures, the account
// job's order and its profile image, the chat counters, the notes, and entries of the wrong type.
#include "scripted_coupling_operations.h"

#include "config/app_test_env.h"
#include "functions/async.h"
#include "functions/file_functions.h"
#include "generated/l10n/l10n.h"
#include "model/account.h"
#include "model/chat.h"
#include "model/contact.h"
#include "model/device.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/coupling/coupling_runner.h"
#include "ui/coupling/new_device_pages.h"

#include <QLabel>

namespace mervo::coupling_runner_test {
namespace {

using test::json;
using test::ScriptedOperations;
using test::syncData;

// One group entry with a single message. arg replaces both markers with the same number, so
// group(3) gives the chat 7:{g3} and the message 1:{gm3}.
QString group(int i) {
  return QStringLiteral(
             R"({"guid":"7:{g%1}","aesKey":"Z2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2c=",
      "iv":"ivDummy","messages":[{"GM":{"guid":"1:{gm%1}"}}]})")
      .arg(i);
}

class CouplingRunnerTest : public test::AppTestEnv {
 protected:
  // Turns the statuses into numbers so that a failed comparison prints the whole list. The
  // expected lists depend on the order of the JobRunStatus values.
  QStringList rowStatuses(const CouplingRunner& runner) const {
    QStringList statuses;
    for (int i = 0; i < runner.model().jobCount(); ++i) {
      statuses << QString::number(static_cast<int>(runner.model().status(i)));
    }
    return statuses;
  }
  // The runner shares this object, so its recorded calls can be read during and after a run. Calls
  // add up, so a test with several runs needs a new object for each.
  std::shared_ptr<ScriptedOperations> ops = std::make_shared<ScriptedOperations>();
};

TEST_F(CouplingRunnerTest, ADeviceJobWithoutAGuidFailsAndLeavesTheOthersWaiting) {
  // An absent guid and an empty one must fail alike.
  for (const std::optional<QString>& answer :
       {std::optional<QString>(), std::optional<QString>("")}) {
    SCOPED_TRACE(answer ? "empty" : "absent");
    ops = std::make_shared<ScriptedOperations>();
    ops->deviceGuid = answer;
    CouplingRunner runner(syncData(), ops);
    test::runVoidTask(runner._startWork());
    EXPECT_EQ(runner.workStatus(), JobRunStatus::failed);
    // The device job is the first of six rows. The rest stay at 0 because the run stops at the
    // failure instead of going on to them.
    EXPECT_EQ(rowStatuses(runner), (QStringList{"3", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(ops->calls, QStringList{"addCoupledDevice 0:{acc} sig tx"});
    // The wake lock is taken once and released once on the failure path too; a missing release
    // would leave the device awake.
    EXPECT_EQ(ops->wakeOn, 1);
    EXPECT_EQ(ops->wakeOff, 1);
    EXPECT_FALSE(runner.holdsWakeLock());
    EXPECT_FALSE(runner.accountCurrent());
  }
  // A sync data without a transaction id never asks the backend.
  ops = std::make_shared<ScriptedOperations>();
  SyncData partial = syncData();
  partial.transactionId.reset();
  CouplingRunner runner(partial, ops);
  test::runVoidTask(runner._startWork());
  EXPECT_EQ(runner.workStatus(), JobRunStatus::failed);
  // Unlike the runs above, which recorded addCoupledDevice before failing, this one stops before
  // any operation.
  EXPECT_TRUE(ops->calls.isEmpty());
}

TEST_F(CouplingRunnerTest, TheAccountJobRunsInOrderAndTakesTheProfileImageOnlyForTheAccount) {
  // The guid equals the account guid in the expected addCoupledDevice call; that match is what
  // lets the image be taken.
  auto own = std::make_shared<Contact>(QStringLiteral("0:{acc}"));
  own->setProfileImageEncrypted(QByteArray("IMG"));
  auto other = std::make_shared<Contact>(QStringLiteral("0:{other}"));
  other->setProfileImageEncrypted(QByteArray("NO"));
  ops->profile.responseStatus = 1;
  ops->profile.contacts = QList<std::shared_ptr<Contact>>{own, other};
  CouplingRunner runner(syncData(), ops);
  test::runVoidTask(runner._startWork());
  ASSERT_EQ(runner.workStatus(), JobRunStatus::done);
  // The order carries the dependencies: the account is added to the database before the switch to
  // it, and the authentication interceptor is set up before the contact look-up. The image is set
  // before the last save in this list.
  EXPECT_EQ(ops->calls.mid(0, 11),
            (QStringList{"addCoupledDevice 0:{acc} sig tx", "couplingProcessStarted",
                         "addNewAccountToDb", "couplingDevice", "couldSwitchToAccountWithGuid",
                         "switchToAccountWithGuid", "initAuthenticationInterceptor",
                         "refreshAndUpdateCurrentDevice", "findContactOnServer 0:{acc}",
                         "setEncryptedProfileImage IMG", "saveCurrentAccountToDb"}));
  // Counted from the end, so the calls of the jobs in between are left open here. The account is
  // saved once more before the process is reported as finished, and the deduplication comes last.
  EXPECT_EQ(ops->calls.mid(ops->calls.size() - 3),
            (QStringList{"saveCurrentAccountToDb", "couplingProcessFinished", "deduplicateCies"}));
  EXPECT_EQ(ops->wakeOff, 1);

  // The first contact another account's, or a failed look-up: no image, no failure.
  for (int status : {1, 0}) {
    auto skipping = std::make_shared<ScriptedOperations>();
    skipping->profile.responseStatus = status;
    skipping->profile.contacts = QList<std::shared_ptr<Contact>>{other, own};
    CouplingRunner next(syncData(), skipping);
    test::runVoidTask(next._startWork());
    EXPECT_EQ(next.workStatus(), JobRunStatus::done);
    // Joining the calls lets the check match the name whatever argument follows it.
    EXPECT_FALSE(skipping->calls.join(',').contains("setEncryptedProfileImage"));
  }
}

TEST_F(CouplingRunnerTest, TheGroupRowCountsWhileEachGroupIsProcessed) {
  SyncData data = syncData();
  std::vector<Json> groups;
  // Twelve groups, from 7:{g1} to 7:{g12}, each with one message.
  for (int i = 1; i <= 12; ++i) groups.push_back(Json::parse(group(i).toStdString()));
  data.groupChatEntries = groups;
  CouplingRunner runner(data, ops);
  // The rows follow the order of the CouplingJob values, so the value serves as the row index.
  const int row = static_cast<int>(CouplingJob::groupChats);
  std::vector<std::pair<QString, double>> seen;
  // The counter is gone once the run has ended, so it has to be sampled from inside, while a group
  // is being refreshed.
  ops->onRefreshGroup = [&] {
    // "none" marks a missing counter. The cast prevents an integer division, which would turn 1/12
    // into 0.
    seen.emplace_back(runner.model().counter(row).value_or("none"),
                      double(runner.model().progress()) / runner.model().progressTotal());
  };
  test::runVoidTask(runner._startWork());
  ASSERT_EQ(seen.size(), 12u);
  // The first sample already reads 1, so the counter moves when a group begins and not when it is
  // finished.
  EXPECT_EQ(seen[0].first, "1/12");
  EXPECT_DOUBLE_EQ(seen[0].second, 1.0 / 12);
  EXPECT_EQ(seen[11].first, "12/12");
  // A group is saved before its messages are fetched.
  const qsizetype saved = ops->calls.indexOf("saveChat 7:{g1}");
  EXPECT_GE(saved, 0);
  EXPECT_EQ(ops->calls.at(saved + 1), "refreshGroupInfo 7:{g1}");
  // The number is the count of messages in the group, here the single one that group() writes.
  EXPECT_EQ(ops->calls.at(saved + 2), "retrieveMessages 1");
  // The counter is cleared at the end, and no note appears because all groups were taken.
  EXPECT_FALSE(runner.model().counter(row));
  EXPECT_FALSE(runner.groupChatErrors());
}

TEST_F(CouplingRunnerTest, ChatsWithoutMessagesAndEntriesOfTheWrongType) {
  SyncData data = syncData();
  // This chat already exists locally, archived and pinned at 4, so the run has to change both
  // values and cannot pass by leaving defaults alone.
  auto chat = std::make_shared<Chat>(QStringLiteral("0:{p2}"), true, ChatType::private_);
  chat->isArchived = true;
  chat->pinPosition = 4;
  ops->chats[chat->guid()] = chat;
  // The first chat has an empty message list. The second has one unreadable message and one
  // readable, so a single message remains to be fetched.
  data.privateChatEntries = std::vector<Json>{
      json(R"({"guid":"0:{p1}","messages":[]})"),
      json(R"({"guid":"0:{p2}","isArchived":"yes","pinPosition":{"x":1},
               "messages":[{"PM":{"guid":5}},{"PM":{"guid":"1:{pm1}"}}]})"),
  };
  // The first group has a key but no messages; the second has only its guid.
  data.groupChatEntries = std::vector<Json>{
      json(
          R"({"guid":"7:{g}","aesKey":"Z2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2c=","iv":"ivDummy"})"),
      json(R"({"guid":"7:{bad}"})"),
  };
  CouplingRunner runner(data, ops);
  test::runVoidTask(runner._startWork());
  // Entries that cannot be taken lead to notes, not to a failed run.
  EXPECT_EQ(runner.workStatus(), JobRunStatus::done);
  // The first private chat has no message: the note; the second is taken with one message.
  EXPECT_TRUE(runner.privateChatErrors());
  EXPECT_TRUE(ops->calls.contains("retrieveMessages 1"));
  // The flag and the position in the entry have the wrong type and read as absent. Absent means
  // not archived and not pinned, so the local values are overwritten rather than kept.
  EXPECT_FALSE(chat->isArchived);
  EXPECT_FALSE(chat->pinPosition);
  EXPECT_TRUE(ops->calls.contains("saveChat 0:{p2}"));
  // The group without messages is taken; the one without a key is not.
  EXPECT_TRUE(ops->calls.contains("saveChat 7:{g}"));
  EXPECT_TRUE(runner.groupChatErrors());
}

TEST_F(CouplingRunnerTest, AnEmptyPrivateChatListShowsNoCounterAndContactsAreFetchedTwice) {
  SyncData data = syncData();
  data.privateChatEntries = std::vector<Json>{};
  // The second contact's trustStatus is a number, which makes its whole record unreadable.
  data.contactEntries = std::vector<Json>{
      json(R"({"guid":"0:{c1}","trustStatus":"verified","isFavorite":true,"nickname":"Nick"})"),
      json(R"({"guid":"0:{c2}","trustStatus":7,"isFavorite":true})"),
  };
  data.settingsMap = json(R"({"a":1})");
  // The first guid is also in the sync data and the second is known only locally, so the two
  // sources overlap in one contact.
  ops->localGuids = {QStringLiteral("0:{c1}"), QStringLiteral("0:{local}")};
  CouplingRunner runner(data, ops);
  const int row = static_cast<int>(CouplingJob::privateChats);
  // While the contacts are fetched the private-chat row still waits.
  std::vector<JobRunStatus> seen;
  ops->onFetch = [&] { seen.push_back(runner.model().status(row)); };
  test::runVoidTask(runner._startWork());
  EXPECT_EQ(runner.workStatus(), JobRunStatus::done);
  // The first fetch is the one that matters: it must happen before the private-chat job begins.
  EXPECT_EQ(seen.front(), JobRunStatus::none);
  EXPECT_EQ(runner.model().status(row), JobRunStatus::done);
  // An empty list must not show something like 0/0, and it is no error either: the row simply ends
  // as done.
  EXPECT_FALSE(runner.model().counter(row));
  EXPECT_FALSE(runner.privateChatErrors());
  // The contact found in both sources accounts for two of the three fetches, which leaves room for
  // just one other.
  EXPECT_EQ(ops->calls.filter("fetchContact").size(), 3);
  EXPECT_EQ(ops->calls.filter("fetchContact 0:{c1}").size(), 2);
  // Only the contact with a readable record is stored, with the record's nickname.
  EXPECT_EQ(ops->calls.filter("storeContact"),
            (QStringList{"storeContact 0:{c1} Nick", "storeContact 0:{c1} Nick"}));
  EXPECT_TRUE(ops->calls.contains("restoreSettings"));
}

}  // namespace
}  // namespace mervo::coupling_runner_test

namespace mervo::coupling_runner_test {
namespace {

// The transfer page: the failure under the image with the back arrow, and the finished run.
TEST_F(CouplingRunnerTest, TheTransferPageShowsTheFailureAndTheFinishedRun) {
  ASSERT_EQ(test::runTask(ovInitFileFunctions()), true);
  {
    test::UiFixture ui(Brightness::light, 1000, 1000);
    // The home route lies under the transfer page, so the pop further down has a page to return
    // to.
    ui.navigator.addRoute(test::kHomeRoute, [](const QVariant&) { return new QWidget; });
    ui.navigator.showRoute(test::kHomeRoute);

    auto failing = std::make_shared<ScriptedOperations>();
    // Without a device guid the first job fails, which is the shortest way to a failed run.
    failing->deviceGuid.reset();
    // The push is not awaited, because the test has to go on while the page is open. The builder
    // captures the operations by value and so holds its own reference.
    runDetached(ui.navigator.push("FinishCouplingWidget",
                                  [failing](const QVariant&) {
                                    return new FinishCouplingWidget(syncData(), failing);
                                  },
                                  {}),
                "push");
    test::UiFixture::processEvents();
    auto* failed = qobject_cast<FinishCouplingWidget*>(ui.navigator.currentWidget());
    ASSERT_TRUE(failed);
    // The page starts the run itself, so the test can only wait for its status.
    ASSERT_TRUE(
        test::waitUntil([&] { return failed->runner()->workStatus() == JobRunStatus::failed; }));
    // The status can change before the page has redrawn, so events run once more before the labels
    // are read.
    test::UiFixture::processEvents();
    auto* head = failed->findChild<QLabel*>("couplingHeadMessage");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->text(), l10n::S::current()->couplingSyncFailedMessage());
    EXPECT_TRUE(failed->findChild<QWidget*>("backArrow"));
    // Leaves the failed page, so the second run starts from the home route again.
    ui.navigator.pop();
    test::UiFixture::processEvents();

    auto finishing = std::make_shared<ScriptedOperations>();
    SyncData data = syncData();
    // A chat without messages produces the note while the run still ends as done, so both can be
    // checked on one page.
    data.privateChatEntries = std::vector<Json>{json(R"({"guid":"0:{p1}","messages":[]})")};
    runDetached(ui.navigator.push("FinishCouplingWidget",
                                  [finishing, data](const QVariant&) {
                                    return new FinishCouplingWidget(data, finishing);
                                  },
                                  {}),
                "push");
    test::UiFixture::processEvents();
    auto* done = qobject_cast<FinishCouplingWidget*>(ui.navigator.currentWidget());
    ASSERT_TRUE(done);
    ASSERT_TRUE(
        test::waitUntil([&] { return done->runner()->workStatus() == JobRunStatus::done; }));
    test::UiFixture::processEvents();
    // After success there is no way back: the page offers the note and the entry into the app,
    // which must take taps by now.
    EXPECT_FALSE(done->findChild<QWidget*>("backArrow"));
    EXPECT_TRUE(done->findChild<QLabel*>("privateChatErrors"));
    auto* enter = done->findChild<CouplingActionRow*>("letsEnjoyEntry");
    ASSERT_TRUE(enter);
    EXPECT_TRUE(enter->takesTaps());
  }
}

}  // namespace
}  // namespace mervo::coupling_runner_test
