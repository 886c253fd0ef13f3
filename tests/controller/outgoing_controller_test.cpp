// The outgoing runner with scripted answers of the message service and the other services: the
// status table, retries with their back-off, read-mark batches, the dispatch of the record types,
// the immediate call sends, and the runs that a halt, a frozen application or an account switch
// meet.
#include "controller/outgoing_controller.h"

#include "controller/message_manager.h"
#include "database/providers/outgoing_db_provider.h"
#include "database/sqlite.h"
#include "engine_fakes.h"
#include "engine_fixture.h"
#include "model/group.h"
#include "model/outgoing_message.h"
#include "model/private_chat.h"
#include "support/commit_counter.h"

namespace mervo::outgoing_controller_test {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::runVoidTask;
using S = SendMessageStatus;

class OutgoingControllerTest : public test::FakedEngineTest {
 protected:
  void SetUp() override {
    FakedEngineTest::SetUp();
    privateChat = std::make_shared<PrivateChat>(kPartner, true);
    chats.add(privateChat);
    group = std::make_shared<Group>(kGroup, GroupType::regular, QStringLiteral("G"),
                                    QString::fromLatin1(kMe), QStringList{kPartner},
                                    QStringList{QString::fromLatin1(kMe)}, QStringList{},
                                    QByteArray(32, 'k'), QByteArray(16, 'i'));
    chats.add(group);
    outgoing();  // initialised with the account
  }
  static OutgoingController& outgoing() { return OutgoingController::instance(); }

  // A stored text of mine, queued for sending (the queueing starts a run).
  std::shared_ptr<ChatMessage> queueText(const QString& guid) {
    auto message = std::make_shared<ChatMessage>(kPartner, guid, ChatMessageType::regularMessage);
    message->senderGuid = QString::fromLatin1(kMe);
    message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
    message->chatMessageData->content = QByteArray("hello");
    EXPECT_TRUE(*runTask(MessageManager::instance().addNewOutgoingMessage(message)));
    return message;
  }
  std::shared_ptr<OutgoingMessage> record(const QString& guid) {
    const auto records = *runTask(OutgoingDbProvider::instance().loadOutgoingMessages());
    for (const auto& r : records) {
      if (r->guid() == guid) return r;
    }
    return nullptr;
  }
  std::size_t queuedCount() {
    return runTask(OutgoingDbProvider::instance().loadOutgoingMessages())->size();
  }
  std::shared_ptr<ChatMessage> stored(const QString& guid) {
    return *runTask(MessagesDbProvider::instance().loadMessage(guid));
  }
  void waitIdle() {
    EXPECT_TRUE(test::waitUntil([] { return !outgoing().active(); }));
  }
  std::vector<qint64> sendOffsets(qint64 start) {
    std::vector<qint64> offsets;
    for (qint64 t : transport->sendTimes) offsets.push_back(t - start);
    return offsets;
  }

  std::shared_ptr<PrivateChat> privateChat;
  std::shared_ptr<Group> group;
};

// One send per status: what becomes of the record and of the stored message.
TEST_F(OutgoingControllerTest, StatusTable) {
  struct Case {
    std::optional<S> answer;  // none: no answer
    bool queued;
    qint64 tries;
    std::optional<S> recordStatus;
    std::optional<S> messageStatus;
  };
  const Case cases[] = {
      {std::nullopt, true, 0, S::none, std::nullopt},
      {S::completed, false, 0, std::nullopt, std::nullopt},
      {S::forbidden, false, 0, std::nullopt, S::forbidden},
      {S::unauthorized, false, 0, std::nullopt, S::unauthorized},
      {S::badRequest, false, 0, std::nullopt, S::badRequest},
      {S::notAllowed, false, 0, std::nullopt, S::notAllowed},
      {S::gone, false, 0, std::nullopt, S::gone},
      {S::none, true, 1, S::none, S::none},
      {S::error, true, 1, S::error, S::error},
      {S::attachmentError, true, 1, S::attachmentError, S::attachmentError},
      {S::sentPartially, true, 1, S::sentPartially, S::sentPartially},
      {S::notFound, true, 1, S::notFound, S::notFound},
      {S::tooLarge, true, 1, S::tooLarge, S::tooLarge},
      {S::teaPot, true, 1, S::teaPot, S::teaPot},
      {S::noComprende, true, 1, S::noComprende, S::noComprende},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? enumName(*c.answer).toStdString() : std::string("no answer"));
    const QString guid = QStringLiteral("100:{s%1}").arg(++i);
    transport->sendAnswers.clear();
    if (c.answer) {
      transport->sendAnswers.push_back(SendMessageInfo{*c.answer, std::nullopt});
    } else {
      transport->sendAnswers.push_back(std::nullopt);
    }
    const auto sends = transport->sendTimes.size();
    queueText(guid);
    waitIdle();
    EXPECT_EQ(transport->sendTimes.size(), sends + 1);
    const auto r = record(guid);
    ASSERT_EQ(r != nullptr, c.queued);
    if (r) {
      EXPECT_EQ(r->sendTries, c.tries);
      EXPECT_EQ(r->sendStatus, c.recordStatus);
      runTask(OutgoingDbProvider::instance().deleteOutgoingMessage(guid));
    }
    const auto message = stored(guid);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->sendStatus, c.messageStatus);
    EXPECT_EQ(message->sendDate.has_value(), c.answer == S::completed);
  }
}

// Offline: every attempt gets no answer, the try count stays 0 and the retry alarm tries again
// every 5 s.
TEST_F(OutgoingControllerTest, OfflineRetriesEveryFiveSecondsWithoutCounting) {
  for (int i = 0; i < 3; ++i) transport->sendAnswers.push_back(std::nullopt);
  const qint64 start = clock.nowMsSinceEpoch();
  queueText(QStringLiteral("100:{off}"));
  waitIdle();
  EXPECT_EQ(outgoing().retryAlarmInMs(), 5000);
  clock.advance(5s);
  waitIdle();
  clock.advance(5s);
  waitIdle();
  EXPECT_EQ(sendOffsets(start), (std::vector<qint64>{0, 5000, 10000}));
  EXPECT_EQ(record(QStringLiteral("100:{off}"))->sendTries, 0);
  clock.advance(5s);  // the next answer completes it
  waitIdle();
  EXPECT_EQ(queuedCount(), 0u);
}

// Texts queued while a send is under way go out in the same run, right after it and in queue
// order, with no time passing on the clock; a counted failure among them does not hold up the
// ones behind it and is tried again after its back-off.
TEST_F(OutgoingControllerTest, TextsQueuedDuringASendGoOutInTheSameRunWithoutWaiting) {
  transport->hold.insert(QStringLiteral("100:{r1}"));
  const qint64 start = clock.nowMsSinceEpoch();
  queueText(QStringLiteral("100:{r1}"));
  ASSERT_TRUE(outgoing().active());
  for (int i = 2; i <= 5; ++i) queueText(QStringLiteral("100:{r%1}").arg(i));
  for (int i = 1; i <= 5; ++i) {
    transport->sendAnswers.push_back(
        SendMessageInfo{i == 3 ? S::error : S::completed, std::nullopt});
  }
  transport->calls.clear();
  transport->release();
  waitIdle();
  EXPECT_EQ(transport->calls,
            (QStringList{"send 100:{r2}", "send 100:{r3}", "send 100:{r4}", "send 100:{r5}"}));
  EXPECT_EQ(sendOffsets(start), (std::vector<qint64>{0, 0, 0, 0, 0}));
  EXPECT_EQ(queuedCount(), 1u);
  clock.advance(5s);
  waitIdle();
  EXPECT_EQ(transport->calls.last(), QStringLiteral("send 100:{r3}"));
  EXPECT_EQ(sendOffsets(start).back(), 5000);
  EXPECT_EQ(queuedCount(), 0u);
}

struct CountingSounds : EngineSounds {
  QCoro::Task<> playMessageSentTone() override {
    ++tones;
    co_return;
  }
  int tones = 0;
};

// A burst of sends from the queue gets one tone per 200 ms, not one cutting off the next every
// few milliseconds; sends further apart each get theirs, and silent ones none.
TEST_F(OutgoingControllerTest, ABurstOfSendsPlaysTheSentToneOncePerGap) {
  auto sounds = std::make_shared<CountingSounds>();
  EnginePorts ports = enginePorts();
  ports.sounds = sounds;
  setEnginePorts(ports);
  transport->hold.insert(QStringLiteral("100:{t1}"));
  queueText(QStringLiteral("100:{t1}"));
  for (int i = 2; i <= 4; ++i) queueText(QStringLiteral("100:{t%1}").arg(i));
  transport->release();
  waitIdle();
  ASSERT_EQ(queuedCount(), 0u);
  EXPECT_EQ(sounds->tones, 1);

  struct Step {
    std::chrono::milliseconds after;
    int tones;
  };
  for (const Step& step : {Step{199ms, 1}, Step{1ms, 2}, Step{200ms, 3}, Step{5s, 4}}) {
    clock.advance(step.after);
    queueText(QStringLiteral("100:{a%1}").arg(step.after.count()));
    waitIdle();
    EXPECT_EQ(sounds->tones, step.tones) << step.after.count();
  }
  ApplicationState::instance().setAppIsInForeground(false);
  clock.advance(1s);
  queueText(QStringLiteral("100:{bg}"));
  waitIdle();
  ApplicationState::instance().setAppIsInForeground(true);
  EXPECT_EQ(sounds->tones, 4);
}

// A queued text's row, its chat's and its record reach the disk in one commit, before the runner
// sends it; the completed send's new GUID, the old row's removal and the record's removal in one
// more.
TEST_F(OutgoingControllerTest, AQueuedTextAndItsCompletedSendAreOneCommitEach) {
  const QString guid = QStringLiteral("100:{one}");
  transport->hold.insert(guid);
  transport->sendAnswers.push_back(SendMessageInfo{S::completed, QStringLiteral("100:{server}")});
  test::CommitCounter counter(*database->database());
  int& commits = counter.commits;
  queueText(guid);
  EXPECT_EQ(commits, 1);
  ASSERT_EQ(transport->sendTimes.size(), 1u);
  auto connection = SqliteDatabase::open(*database->path());
  const auto onDisk = [&connection](const char* sql) {
    QStringList guids;
    for (const SqlRow& row : connection->query(QString::fromLatin1(sql)))
      guids << row.text(u"guid").value_or(QString());
    return guids;
  };
  EXPECT_EQ(onDisk("SELECT guid FROM outgoing"), QStringList{guid});
  EXPECT_EQ(onDisk("SELECT guid FROM messages"), QStringList{guid});
  EXPECT_EQ(onDisk("SELECT guid FROM chats"), QStringList{kPartner});

  commits = 0;
  transport->release();
  waitIdle();
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(onDisk("SELECT guid FROM outgoing"), QStringList());
  EXPECT_EQ(onDisk("SELECT guid FROM messages"), QStringList{QStringLiteral("100:{server}")});
}

// A completed send whose rename cannot be committed is not a success: the record and the old row
// stay on disk, the send is tried again after the usual wait (not at once, not counted), and once
// the store takes it the message is there once, under the server's GUID.
TEST_F(OutgoingControllerTest, ASentMessageWhoseRenameFailsToCommitIsSentAgain) {
  const QString guid = QStringLiteral("100:{lost}");
  const QString server = QStringLiteral("100:{server}");
  transport->hold.insert(guid);
  transport->sendAnswers.push_back(SendMessageInfo{S::completed, server});
  transport->sendAnswers.push_back(SendMessageInfo{S::completed, server});
  const qint64 start = clock.nowMsSinceEpoch();
  queueText(guid);
  SqliteDatabase& db = *database->database();
  test::failCommitsAfter(db, "AFTER DELETE ON outgoing");
  auto connection = SqliteDatabase::open(*database->path());
  const auto onDisk = [&connection](const char* table) {
    QStringList guids;
    for (const SqlRow& row :
         connection->query(QStringLiteral("SELECT guid FROM ") + QString::fromLatin1(table)))
      guids << row.text(u"guid").value_or(QString());
    return guids;
  };
  transport->release();
  waitIdle();
  EXPECT_EQ(onDisk("outgoing"), QStringList{guid});
  EXPECT_EQ(onDisk("messages"), QStringList{guid});
  EXPECT_EQ(record(guid)->sendTries, 0);
  EXPECT_EQ(outgoing().retryAlarmInMs(), 5000);

  db.execute(QStringLiteral("DROP TRIGGER failing"));
  clock.advance(5s);
  waitIdle();
  EXPECT_EQ(sendOffsets(start), (std::vector<qint64>{0, 5000}));
  EXPECT_TRUE(onDisk("outgoing").isEmpty());
  ASSERT_TRUE(*runTask(DatabaseManager::instance().writeAllDirtyObjects()));
  EXPECT_EQ(onDisk("messages"), QStringList{server});
  EXPECT_EQ(stored(guid), nullptr);
  EXPECT_TRUE(stored(server)->sendDate);
}

// The retry alarm of a record that got no answer fires while a later record of the same pass is
// still being sent: the pass that ends arms it again, or the record would wait for the next send.
TEST_F(OutgoingControllerTest, ARetryAlarmThatFiresDuringThePassIsArmedAgainAtItsEnd) {
  ApplicationState::instance().setApplicationState(AppState::couplingDevice);
  queueText(QStringLiteral("100:{n1}"));
  queueText(QStringLiteral("100:{n2}"));
  ApplicationState::instance().setApplicationState(AppState::ready);
  transport->sendAnswers.push_back(std::nullopt);  // n1: no answer
  transport->hold.insert(QStringLiteral("100:{n2}"));
  const qint64 start = clock.nowMsSinceEpoch();
  test::PendingTask<bool> run([](OutgoingController* c) -> QCoro::Task<bool> {
    co_await c->processOutgoingMessages(QStringLiteral("Test"));
    co_return true;
  }(&outgoing()));
  ASSERT_TRUE(test::waitUntil([this] { return transport->sendTimes.size() == 2; }));
  clock.advance(5s);  // the alarm finds the queue active
  EXPECT_FALSE(outgoing().retryAlarmPending());
  transport->release();
  ASSERT_TRUE(run.wait());
  EXPECT_EQ(outgoing().retryAlarmInMs(), 5000);
  clock.advance(5s);
  waitIdle();
  EXPECT_EQ(sendOffsets(start), (std::vector<qint64>{0, 0, 10000}));
  EXPECT_EQ(queuedCount(), 0u);
}

// Five counted failures wait 5, 10, 20 and 40 s between them; the pass after the fifth gives
// the record up with "Too many tries", and the message shows the error.
TEST_F(OutgoingControllerTest, FiveErrorsAreSpacedByTheBackOffThenGivenUp) {
  for (int i = 0; i < 5; ++i) transport->sendAnswers.push_back(SendMessageInfo{S::error, {}});
  const qint64 start = clock.nowMsSinceEpoch();
  test::LogCapture logs;
  queueText(QStringLiteral("100:{err}"));
  for (int i = 0; i < 80; ++i) {
    waitIdle();
    clock.advance(1s);
  }
  EXPECT_EQ(sendOffsets(start), (std::vector<qint64>{0, 5000, 15000, 35000, 75000}));
  EXPECT_TRUE(
      logs.contains(QStringLiteral("processOutgoingMessages: Too many tries 100:{err} ,6")));
  EXPECT_EQ(queuedCount(), 0u);
  EXPECT_EQ(stored(QStringLiteral("100:{err}"))->sendStatus, S::error);
}

// A success after a failure clears the failure from the message, so that it shows no error.
TEST_F(OutgoingControllerTest, RetriedSuccessLeavesNoSendStatus) {
  transport->sendAnswers.push_back(SendMessageInfo{S::error, {}});
  transport->sendAnswers.push_back(SendMessageInfo{S::completed, QStringLiteral("100:{server}")});
  queueText(QStringLiteral("100:{retry}"));
  waitIdle();
  EXPECT_EQ(stored(QStringLiteral("100:{retry}"))->sendStatus, S::error);
  clock.advance(5s);
  waitIdle();
  EXPECT_EQ(queuedCount(), 0u);
  EXPECT_EQ(stored(QStringLiteral("100:{retry}")), nullptr);
  const auto sent = stored(QStringLiteral("100:{server}"));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->sendStatus, std::nullopt);
  EXPECT_TRUE(sent->sendDate);
  EXPECT_EQ(privateChat->lastMessage->guid(), QStringLiteral("100:{server}"));
}

// Marking a chat with 30 unread messages read sets their read dates in the table and queues 30
// read marks, which go out as one call; a failed call keeps the 30 rows, and they go out 5 s
// later.
TEST_F(OutgoingControllerTest, ReadMarksGoOutAsOneCallAndSurviveAFailedOne) {
  QStringList guids;
  for (int i = 0; i < 30; ++i) {
    auto message = std::make_shared<ChatMessage>(kPartner, QStringLiteral("100:{u%1}").arg(i),
                                                 ChatMessageType::regularMessage);
    message->senderGuid = kPartner;
    message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
    message->sendDate = DateTime::nowUtc().addSeconds(i);
    runTask(MessageManager::instance().saveMessageForChat(message));
    guids.prepend(message->guid());  // newest first
  }
  // Queued while the runner is suspended, as during a long pass.
  ApplicationState::instance().setApplicationState(AppState::couplingDevice);
  runVoidTask(outgoing().markChatAsRead(privateChat));
  EXPECT_TRUE(test::waitUntil([&] { return queuedCount() == 30; }));
  for (const QString& guid : guids) EXPECT_TRUE(stored(guid)->readDate) << guid.toStdString();
  EXPECT_EQ(*runTask(MessagesDbProvider::instance().numMessagesOfType(kPartner, std::nullopt,
                                                                      std::nullopt, true)),
            0);

  ApplicationState::instance().setApplicationState(AppState::ready);
  transport->markAnswer = false;
  runVoidTask(outgoing().processOutgoingMessages(QStringLiteral("Test")));
  ASSERT_EQ(transport->markedRead.size(), 1u);
  EXPECT_EQ(transport->markedRead[0], guids);
  EXPECT_EQ(queuedCount(), 30u);
  EXPECT_EQ(outgoing().retryAlarmInMs(), 5000);

  transport->markAnswer = true;
  clock.advance(5s);
  waitIdle();
  ASSERT_EQ(transport->markedRead.size(), 2u);
  EXPECT_EQ(transport->markedRead[1], guids);
  EXPECT_EQ(queuedCount(), 0u);
  EXPECT_TRUE(transport->markedReadWithoutReceipt.empty());
}

// A deletion is reported as a read mark of its own; with receipts off for the chat it goes out
// without a receipt.
TEST_F(OutgoingControllerTest, DeletionWithReceiptsOffGoesOutWithoutReceipt) {
  auto message = std::make_shared<ChatMessage>(kPartner, QStringLiteral("100:{del}"),
                                               ChatMessageType::regularMessage);
  message->senderGuid = kPartner;
  message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
  runTask(MessageManager::instance().saveMessageForChat(message));
  settings->receiptsOffFor.insert(kPartner);
  runVoidTask(MessageManager::instance().deleteMessage(QStringLiteral("100:{del}")));
  waitIdle();
  EXPECT_TRUE(transport->markedRead.empty());
  ASSERT_EQ(transport->markedReadWithoutReceipt.size(), 1u);
  EXPECT_EQ(transport->markedReadWithoutReceipt[0], QStringList{QStringLiteral("100:{del}")});

  settings->receiptsOffFor.clear();
  runTask(MessageManager::instance().saveMessageForChat(message));
  runVoidTask(MessageManager::instance().deleteMessage(QStringLiteral("100:{del}")));
  waitIdle();
  ASSERT_EQ(transport->markedRead.size(), 1u);
  EXPECT_EQ(queuedCount(), 0u);
}

// The records other than chat messages go to their service; without a value to send they are
// done at once, and a type that is never sent gets no answer.
TEST_F(OutgoingControllerTest, DispatchOfTheRecordTypes) {
  contacts->privateGuids = {kPartner};
  OutgoingController& c = outgoing();
  struct Case {
    const char* name;
    std::function<QCoro::Task<bool>()> enqueue;
    QString call;
  };
  const Case cases[] = {
      {"create group", [&] { return c.addOutgoingCreateGroupMessage(group, QStringLiteral("hi")); },
       "createGroup " + kGroup + " hi"},
      {"modify group",
       [&] {
         return c.addOutgoingModifyGroupMessage(group, {.addedMembers = QStringList{kPartner}});
       },
       "modifyGroup " + kPartner},
      {"group info", [&] { return c.addOutgoingUpdateGroupInfoMessage(kGroup); },
       "setGroupInfo " + kGroup},
      {"group info of no group", [&] { return c.addOutgoingUpdateGroupInfoMessage(kPartner); }, {}},
      {"join", [&] { return c.addOutgoingJoinGroupMessage(kGroup); }, "accept " + kGroup},
      {"leave", [&] { return c.addOutgoingLeaveGroupMessage(kGroup); }, "leave " + kGroup},
      {"delete group", [&] { return c.addOutgoingDeleteGroupMessage(kGroup); },
       "deleteGroup " + kGroup},
      {"profile", [&] { return c.addOutgoingUpdateProfileMessage(true); },
       "updateAccount 1 " + kPartner},
      {"profile image", [&] { return c.addOutgoingDeleteProfileImageMessage(); },
       "deleteProfileImage " + kPartner},
      {"mute user", [&] { return c.addOutgoingMuteUserMessage(kPartner, std::nullopt, true); },
       "muteUser " + kPartner + " 1"},
      {"unmute user", [&] { return c.addOutgoingUnmuteUserMessage(kPartner); },
       "unmuteUser " + kPartner},
      {"mute group",
       [&] { return c.addOutgoingMuteGroupMessage(kGroup, DateTime::nowUtc(), false); },
       "muteGroup " + kGroup + " 0"},
      {"unmute group", [&] { return c.addOutgoingUnmuteGroupMessage(kGroup); },
       "unmuteGroup " + kGroup},
      {"block", [&] { return c.addOutgoingBlockUserMessage(kPartner); }, "block " + kPartner},
      {"unblock", [&] { return c.addOutgoingUnblockUserMessage(kPartner); }, "unblock " + kPartner},
      {"chat deleted", [&] { return c.addOutgoingChatDeletedMessage(kPartner); },
       "chatDeleted " + kPartner},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    remote->calls.clear();
    ASSERT_TRUE(*runTask(one.enqueue()));
    waitIdle();
    EXPECT_EQ(remote->calls, one.call.isEmpty() ? QStringList() : QStringList{one.call});
    EXPECT_EQ(queuedCount(), 0u);
  }

  // A refused group change is a counted failure; a record type that is never sent stays unsent.
  remote->answer = false;
  ASSERT_TRUE(*runTask(c.addOutgoingLeaveGroupMessage(kGroup)));
  waitIdle();
  ASSERT_EQ(queuedCount(), 1u);
  EXPECT_EQ(runTask(OutgoingDbProvider::instance().loadOutgoingMessages())->front()->sendTries, 1);
}

// A queued message that was deleted here before it went out is dropped without a send.
TEST_F(OutgoingControllerTest, MessageDeletedBeforeSendingIsDropped) {
  ApplicationState::instance().setApplicationState(AppState::couplingDevice);
  auto message = queueText(QStringLiteral("100:{gone}"));
  MessagesDbProvider::instance().cache().removeItem(message->guid(), true);
  ApplicationState::instance().setApplicationState(AppState::ready);
  runVoidTask(outgoing().processOutgoingMessages(QStringLiteral("Test")));
  EXPECT_TRUE(transport->calls.isEmpty());
  EXPECT_EQ(queuedCount(), 0u);
}

// A message that cannot be stored is not queued: after a restart its record would find no
// message and be dropped as one deleted here. The caller hears it; the message shows the error.
TEST_F(OutgoingControllerTest, AMessageThatCannotBeStoredIsNotQueued) {
  ApplicationState::instance().setApplicationState(AppState::couplingDevice);
  database->database()->execute(
      QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON messages "
                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
  auto message = std::make_shared<ChatMessage>(kPartner, QStringLiteral("100:{unstored}"),
                                               ChatMessageType::regularMessage);
  message->senderGuid = QString::fromLatin1(kMe);
  message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
  EXPECT_FALSE(*runTask(MessageManager::instance().addNewOutgoingMessage(message)));
  EXPECT_EQ(queuedCount(), 0u);
  EXPECT_EQ(message->sendStatus, S::error);
  database->database()->execute(QStringLiteral("DROP TRIGGER full"));
}

// A queued message that does not load is dropped only when its row is gone: one that cannot be
// read now stays queued, one whose row no longer decodes is stored again from the record's copy
// and sent.
TEST_F(OutgoingControllerTest, AQueuedMessageThatDoesNotReadIsKeptOrRestored) {
  ApplicationState::instance().setApplicationState(AppState::couplingDevice);
  auto message = queueText(QStringLiteral("100:{unread}"));
  SqliteDatabase& sql = *database->database();
  MessagesDbProvider::instance().cache().removeItem(message->guid(), false);
  sql.execute(QStringLiteral("ALTER TABLE messages RENAME TO messages_away"));
  ApplicationState::instance().setApplicationState(AppState::ready);
  runVoidTask(outgoing().processOutgoingMessages(QStringLiteral("Test")));
  EXPECT_TRUE(transport->calls.isEmpty());
  EXPECT_EQ(queuedCount(), 1u);
  EXPECT_EQ(record(message->guid())->sendTries, 0);

  sql.execute(QStringLiteral("ALTER TABLE messages_away RENAME TO messages"));
  sql.execute(QStringLiteral("UPDATE messages SET data = x'00' WHERE guid = ?"),
              {sqlText(message->guid())});
  MessagesDbProvider::instance().cache().removeItem(message->guid(), false);
  runVoidTask(outgoing().processOutgoingMessages(QStringLiteral("Test")));
  EXPECT_EQ(transport->calls, QStringList{"send " + message->guid()});
  EXPECT_EQ(queuedCount(), 0u);
  ASSERT_TRUE(*runTask(MessagesDbProvider::instance().syncCache()));
  MessagesDbProvider::instance().cache().removeItem(message->guid(), false);
  const auto restored = stored(message->guid());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->chatMessageData->content, QByteArray("hello"));
  EXPECT_TRUE(restored->sendDate);
}

// A call acceptance that gets no answer lands in the queue without starting a run; the stored
// message goes whatever the result; the next trigger sends the record.
TEST_F(OutgoingControllerTest, ImmediateAcceptanceFallsBackToTheQueue) {
  auto accept = std::make_shared<ChatMessage>(kPartner, QStringLiteral("100:{acc}"),
                                              ChatMessageType::regularMessage);
  accept->senderGuid = QString::fromLatin1(kMe);
  accept->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
  runTask(MessageManager::instance().saveMessageForChat(accept));
  settings->deleteOnAllDevices = false;  // no deletion record to start a run
  transport->sendAnswers.push_back(std::nullopt);
  EXPECT_EQ(*runTask(outgoing().addOutgoingAcceptVoipCallMessage(accept)), std::nullopt);
  EXPECT_FALSE(outgoing().active());
  EXPECT_EQ(transport->calls.size(), 1);
  EXPECT_EQ(stored(QStringLiteral("100:{acc}")), nullptr);
  const auto queued = record(QStringLiteral("100:{acc}"));
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->type, OutgoingMessageType::acceptVoipCallMessage);
  runVoidTask(outgoing().processOutgoingMessages(QStringLiteral("Test")));
  EXPECT_EQ(transport->calls.size(), 2);
  EXPECT_EQ(queuedCount(), 0u);
  EXPECT_EQ(stored(QStringLiteral("100:{acc}")), nullptr);  // not brought back by the send
}

// halt during a pass in the same account: the pass handles all its records and sends its
// batches; no further pass follows.
TEST_F(OutgoingControllerTest, HaltLetsThePassFinish) {
  ApplicationState::instance().setApplicationState(AppState::couplingDevice);
  queueText(QStringLiteral("100:{h1}"));
  queueText(QStringLiteral("100:{h2}"));
  runTask(outgoing().addOutgoingMessageReadMessage(QStringLiteral("100:{r}")));
  ApplicationState::instance().setApplicationState(AppState::ready);
  transport->hold.insert(QStringLiteral("100:{h1}"));
  test::PendingTask<bool> run([](OutgoingController* c) -> QCoro::Task<bool> {
    co_await c->processOutgoingMessages(QStringLiteral("Test"));
    co_return true;
  }(&outgoing()));
  outgoing().halt();
  // Saved without notification: only a further pass would find it.
  auto late = std::make_shared<OutgoingMessage>(QStringLiteral("late"),
                                                OutgoingMessageType::messageReadMessage);
  late->messageGuid = QStringLiteral("100:{late}");
  runTask(OutgoingDbProvider::instance().saveOutgoingMessage(late, false));
  transport->release();
  ASSERT_TRUE(run.wait());
  EXPECT_EQ(transport->calls, (QStringList{"send 100:{h1}", "send 100:{h2}", "markRead 100:{r}"}));
  EXPECT_EQ(queuedCount(), 1u);
}

// A frozen application lets a new call start a run beside the one that may hang; the new run
// leaves the record the old one is still sending, and the old run, once answered, records its
// outcome and stops before its next record: nothing is sent twice.
TEST_F(OutgoingControllerTest, FrozenApplicationStartsASecondRunWithoutDoubleSends) {
  ApplicationState::instance().setApplicationState(AppState::couplingDevice);
  queueText(QStringLiteral("100:{f1}"));
  queueText(QStringLiteral("100:{f2}"));
  ApplicationState::instance().setApplicationState(AppState::ready);
  transport->hold.insert(QStringLiteral("100:{f1}"));
  test::PendingTask<bool> first([](OutgoingController* c) -> QCoro::Task<bool> {
    co_await c->processOutgoingMessages(QStringLiteral("First"));
    co_return true;
  }(&outgoing()));
  ASSERT_TRUE(outgoing().active());
  ApplicationState::instance().setWasFrozen(true);
  EXPECT_TRUE(outgoing().frozen());
  runVoidTask(outgoing().processOutgoingMessages(QStringLiteral("Second")));
  EXPECT_EQ(transport->calls, (QStringList{"send 100:{f1}", "send 100:{f2}"}));
  transport->release();
  ASSERT_TRUE(first.wait());
  EXPECT_EQ(transport->calls, (QStringList{"send 100:{f1}", "send 100:{f2}"}));
  EXPECT_EQ(queuedCount(), 0u);
}

// An account switch during a pass stops it before its next record; the old account's rows stay
// in its database, and the answer that came after the switch is not written anywhere.
TEST_F(OutgoingControllerTest, AccountSwitchStopsThePassBeforeItsNextRecord) {
  ApplicationState::instance().setApplicationState(AppState::couplingDevice);
  queueText(QStringLiteral("100:{a1}"));
  queueText(QStringLiteral("100:{a2}"));
  ApplicationState::instance().setApplicationState(AppState::ready);
  transport->hold.insert(QStringLiteral("100:{a1}"));
  test::PendingTask<bool> run([](OutgoingController* c) -> QCoro::Task<bool> {
    co_await c->processOutgoingMessages(QStringLiteral("Test"));
    co_return true;
  }(&outgoing()));
  outgoing().halt();
  auto old = database;
  auto other = switchAccount(QString::fromLatin1(kOtherAccount));
  transport->release();
  ASSERT_TRUE(run.wait());
  EXPECT_EQ(transport->calls, QStringList{QStringLiteral("send 100:{a1}")});
  EXPECT_EQ(old->database()->query(QStringLiteral("SELECT guid FROM outgoing")).size(), 2u);
  EXPECT_TRUE(other->database()->query(QStringLiteral("SELECT guid FROM outgoing")).empty());
  EXPECT_TRUE(other->database()->query(QStringLiteral("SELECT guid FROM messages")).empty());
  EXPECT_FALSE(outgoing().active());
}

}  // namespace
}  // namespace mervo::outgoing_controller_test
