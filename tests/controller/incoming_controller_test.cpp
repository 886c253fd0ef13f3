// The incoming runner over the table incoming, with a scripted decoder and fake processors:
// decode failures and their limit, processing failures, deferred controls, redelivered
// messages, the watchdog, an account switch, notifications, and the row that goes only once
// its message is on disk.
#include "controller/incoming_controller.h"

#include "database/providers/incoming_db_provider.h"
#include "database/sqlite.h"
#include "engine_fakes.h"
#include "model/private_chat.h"
#include "net/mervo/pb/chat_message.pb.h"

#include <sqlite3.h>

namespace mervo::incoming_controller_test {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::runVoidTask;

class IncomingControllerTest : public test::FakedEngineTest {
 protected:
  void SetUp() override {
    FakedEngineTest::SetUp();
    chats.add(std::make_shared<PrivateChat>(kPartner, true));
    processors->storeRegular = true;
    IncomingController::setDecoderForTests(
        [this](net::mervo::pb::ChatMessage wire) { return decode(std::move(wire)); });
    incoming();
  }
  void TearDown() override {
    IncomingController::resetForTests();
    IncomingController::setDecoderForTests(nullptr);
    FakedEngineTest::TearDown();
  }

  static IncomingController& incoming() { return IncomingController::instance(); }

  QCoro::Task<std::shared_ptr<ChatMessage>> decode(net::mervo::pb::ChatMessage wire) {
    const QString guid = QString::fromStdString(wire.guid());
    decoded << guid;
    if (holdDecodeOf == guid) {
      Hold hold{this};
      co_await hold;
    }
    if (undecodable.contains(guid)) co_return std::shared_ptr<ChatMessage>();
    const bool control = guid.startsWith(QStringLiteral("103:"));
    auto message = std::make_shared<ChatMessage>(
        kPartner, guid,
        control ? ChatMessageType::controlMessage : ChatMessageType::regularMessage);
    message->senderGuid = kPartner;
    if (!control) {
      message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
      message->chatMessageData->content = QByteArray("hi");
    }
    co_return message;
  }

  // A raw row as the message service stores it on receipt.
  void receive(const QString& guid, std::optional<qint64> retries = std::nullopt) {
    net::mervo::pb::ChatMessage wire;
    wire.set_guid(guid.toStdString());
    wire.set_target_guid(QString::fromLatin1(kMe).toStdString());
    ASSERT_TRUE(*runTask(IncomingDbProvider::instance().savePbMessage(guid, wire, retries)));
  }
  // A pass that runs on while the test acts (a decode held, a call made meanwhile).
  static test::PendingTask<bool> startPass() {
    return test::PendingTask<bool>([](IncomingController* c) -> QCoro::Task<bool> {
      co_await c->processIncomingMessages();
      co_return true;
    }(&incoming()));
  }
  void pass(bool silent = false) {
    EXPECT_TRUE(runVoidTask(incoming().processIncomingMessages(false, silent)));
  }
  QStringList rows(std::shared_ptr<AccountDatabaseInstance> db = nullptr) {
    QStringList out;
    for (const SqlRow& row :
         (db ? db : database)
             ->database()
             ->query(QStringLiteral("SELECT guid, messageType, processingRetries FROM incoming"))) {
      out << row.text(u"guid").value_or(QString()) + QLatin1Char(' ') +
                 row.text(u"messageType").value_or(QString()) +
                 QStringLiteral(" %1").arg(row.integer(u"processingRetries").value_or(-99));
    }
    return out;
  }

  // The commits of the runner's connection while `work` runs.
  int commitsDuring(const std::function<void()>& work) {
    int commits = 0;
    sqlite3_commit_hook(
        database->database()->handle(),
        [](void* count) {
          ++*static_cast<int*>(count);
          return 0;
        },
        &commits);
    work();
    sqlite3_commit_hook(database->database()->handle(), nullptr, nullptr);
    return commits;
  }

  QStringList decoded;
  QSet<QString> undecodable;
  QString holdDecodeOf;
  std::coroutine_handle<> held;
  struct Hold {
    IncomingControllerTest* owner;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { owner->held = handle; }
    void await_resume() const noexcept {}
  };
  void release() {
    holdDecodeOf.clear();
    if (auto handle = std::exchange(held, nullptr)) handle.resume();
  }
};

// An empty table: no processor runs, and listeners hear of the start and the end only.
TEST_F(IncomingControllerTest, EmptyTableNotifiesStartAndEnd) {
  int notified = 0;
  const ChangeSubscription listening(&incoming(), [&] { ++notified; });
  test::LogCapture logs;
  pass();
  EXPECT_EQ(notified, 2);
  EXPECT_TRUE(logs.contains(QStringLiteral("_loadQueuedPbMessages: No queued pbRaw messages")));
  EXPECT_TRUE(logs.contains(QStringLiteral("processIncomingMessages: #imCount = 0, #pbCount = 0")));
  EXPECT_TRUE(processors->regular.isEmpty());
  EXPECT_FALSE(incoming().active());
  EXPECT_FALSE(incoming().watchdogArmed());
}

// A raw message that never decodes is kept 16 times with tries left 15 down to 0 and dropped at
// its 17th failure, with the count 16.
TEST_F(IncomingControllerTest, RowIsDroppedAtItsSeventeenthDecodeFailure) {
  undecodable.insert(QStringLiteral("100:{bad}"));
  receive(QStringLiteral("100:{bad}"));
  test::LogCapture logs;
  for (int attempt = 1; attempt <= 16; ++attempt) {
    pass();
    ASSERT_EQ(rows(), QStringList{QStringLiteral("100:{bad} rawPb %1").arg(attempt - 1)});
  }
  EXPECT_TRUE(logs.contains(QStringLiteral("_loadQueuedPbMessages: Deferred - 15 tries left")));
  EXPECT_TRUE(logs.contains(QStringLiteral("_loadQueuedPbMessages: Deferred - 0 tries left")));
  pass();
  EXPECT_TRUE(rows().isEmpty());
  EXPECT_TRUE(logs.contains(
      QStringLiteral("_loadQueuedPbMessages: 100:{bad} dropped after 16 failed retries!")));
}

// A regular message whose processing fails keeps its count and is retried in every pass; one
// whose row had a count above 10 from decode failures is dropped after its first failed
// processing.
TEST_F(IncomingControllerTest, FailedProcessingOfRegularMessages) {
  processors->answers[QStringLiteral("100:{later}")] = false;
  processors->answers[QStringLiteral("100:{worn}")] = false;
  receive(QStringLiteral("100:{later}"));
  receive(QStringLiteral("100:{worn}"), 11);
  pass();
  EXPECT_EQ(rows(), QStringList{QStringLiteral("100:{later} rawPb -1")});
  pass();
  pass();
  EXPECT_EQ(rows(), QStringList{QStringLiteral("100:{later} rawPb -1")});
  EXPECT_EQ(processors->regular.count(QStringLiteral("100:{later}")), 3);
}

// Deferred controls are retried only in a pass that handled none of its raw messages (the pass
// that deferred one retries it at once); a control message is applied at most twelve times.
TEST_F(IncomingControllerTest, DeferredControlsWaitForAPassWithoutHandledMessages) {
  processors->answers[QStringLiteral("103:{ctl}")] = false;
  receive(QStringLiteral("103:{ctl}"));
  pass();  // the raw row fails, is deferred with count 0, and is retried in the same pass
  EXPECT_EQ(rows(), QStringList{QStringLiteral("103:{ctl} controlMessage 1")});
  EXPECT_EQ(processors->control.size(), 2);

  receive(QStringLiteral("100:{msg}"));
  pass();  // one raw message handled: the deferred control waits
  EXPECT_EQ(processors->control.size(), 2);

  for (int applied = 3; applied <= 12; ++applied) {
    pass();  // nothing handled: the deferred control is retried
    EXPECT_EQ(processors->control.size(), applied);
  }
  EXPECT_TRUE(rows().isEmpty());  // dropped with the count 11
  pass();
  EXPECT_EQ(processors->control.size(), 12);
}

// A message delivered again after a failed confirmation is already stored: its row goes without
// a second processing, which would overwrite its read date and notify again.
TEST_F(IncomingControllerTest, RedeliveredStoredMessageIsRemovedWithoutProcessing) {
  receive(QStringLiteral("100:{once}"));
  pass();
  auto stored = *runTask(MessagesDbProvider::instance().loadMessage(QStringLiteral("100:{once}")));
  ASSERT_TRUE(stored);
  stored->readDate = DateTime::nowUtc();
  receive(QStringLiteral("100:{once}"));
  pass();
  EXPECT_EQ(processors->regular, QStringList{QStringLiteral("100:{once}")});
  EXPECT_EQ(decoded, QStringList{QStringLiteral("100:{once}")});
  EXPECT_TRUE(rows().isEmpty());
  EXPECT_TRUE((*runTask(MessagesDbProvider::instance().loadMessage(QStringLiteral("100:{once}"))))
                  ->readDate);
}

// Right after the runner removed a row, its message is in the table as another connection
// reads it, ahead of the write-back.
TEST_F(IncomingControllerTest, MessageIsOnDiskWhenItsRowGoes) {
  receive(QStringLiteral("100:{disk}"));
  pass();
  EXPECT_TRUE(rows().isEmpty());
  auto connection = SqliteDatabase::open(*database->path());
  const auto stored = connection->query(QStringLiteral("SELECT guid FROM messages"));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].text(u"guid"), QStringLiteral("100:{disk}"));
}

// An action (an edit, a deletion, a reaction, a receipt) changes another message through the
// cache. By the time the action's row goes, that change is in the table too, as another
// connection reads it: a kill right afterwards loses nothing that the server will not deliver
// again. So for a regular action, a control message and a deferred control.
TEST_F(IncomingControllerTest, WhatAnActionChangedIsOnDiskWhenItsRowGoes) {
  const QString target = QStringLiteral("100:{target}");
  receive(target);
  pass();
  const auto changeTarget = [target](const char* text) {
    return [target, text](const std::shared_ptr<ChatMessage>&) {
      const auto message = MessagesDbProvider::instance().loadMessageNow(target);
      ASSERT_TRUE(message);
      message->chatMessageData->content = QByteArray(text);
      MessagesDbProvider::instance().saveChatMessage(message);
    };
  };
  auto connection = SqliteDatabase::open(*database->path());
  const auto contentOnDisk = [&]() -> QByteArray {
    const auto stored = connection->query(
        QStringLiteral("SELECT data FROM messages WHERE guid = ?"), {sqlText(target)});
    if (stored.empty()) return "no row";
    const auto json = database->decryptedDataMap(stored.front());
    if (!json) return "unreadable";
    return ChatMessage::fromJson(*json)->chatMessageData->content.value_or("none");
  };

  processors->onRegular = changeTarget("deleted for everyone");
  receive(QStringLiteral("100:{delete}"));
  pass();
  EXPECT_TRUE(rows().isEmpty());
  EXPECT_EQ(contentOnDisk(), "deleted for everyone");
  processors->onRegular = nullptr;

  processors->onControl = changeTarget("read");
  receive(QStringLiteral("103:{receipt}"));
  pass();
  EXPECT_TRUE(rows().isEmpty());
  EXPECT_EQ(contentOnDisk(), "read");

  processors->answers[QStringLiteral("103:{later}")] = false;
  receive(QStringLiteral("103:{later}"));
  pass();  // deferred
  ASSERT_EQ(rows().size(), 1);
  processors->onControl = changeTarget("applied later");
  processors->answers.remove(QStringLiteral("103:{later}"));
  pass();
  EXPECT_TRUE(rows().isEmpty());
  EXPECT_EQ(contentOnDisk(), "applied later");
}

// The messages of one answer, stored with the same time, are handled in the order they arrived,
// and what the pass stored for them goes to disk with their rows' removal in one commit.
TEST_F(IncomingControllerTest, OneAnswerIsHandledInArrivalOrderAndStoredWithOneCommit) {
  const QStringList arrival{QStringLiteral("100:{z}"), QStringLiteral("100:{a}"),
                            QStringLiteral("100:{m}")};
  std::vector<net::mervo::pb::ChatMessage> answer;
  for (const QString& guid : arrival) {
    answer.emplace_back().set_guid(guid.toStdString());
    answer.back().set_target_guid(QString::fromLatin1(kMe).toStdString());
  }
  ASSERT_TRUE(*runTask(IncomingDbProvider::instance().savePbMessages(answer)));
  const int commits = commitsDuring([this] { pass(); });
  EXPECT_EQ(processors->regular, arrival);
  EXPECT_EQ(commits, 1);
  EXPECT_TRUE(rows().isEmpty());
  auto connection = SqliteDatabase::open(*database->path());
  EXPECT_EQ(connection->query(QStringLiteral("SELECT guid FROM messages")).size(), 3u);
}

// Messages that arrived one by one and wait together are handled in their order and stored
// with one commit, which listeners hear of once it is on disk; one that does not decode and one
// the processor refuses keep their rows and cost the others nothing, and the later pass that
// handles them repeats none of the others.
TEST_F(IncomingControllerTest, WaitingMessagesShareOneCommitAndAFailingOneCostsNoOther) {
  const QStringList arrival{QStringLiteral("100:{w1}"),  QStringLiteral("100:{w2}"),
                            QStringLiteral("100:{bad}"), QStringLiteral("100:{w3}"),
                            QStringLiteral("100:{no}"),  QStringLiteral("100:{w4}")};
  for (const QString& guid : arrival) receive(guid);
  undecodable.insert(QStringLiteral("100:{bad}"));
  processors->answers[QStringLiteral("100:{no}")] = false;
  auto connection = SqliteDatabase::open(*database->path());
  const auto onDisk = [&connection] {
    return connection->query(QStringLiteral("SELECT guid FROM messages")).size();
  };
  std::vector<std::size_t> onDiskWhenNotified;
  const ChangeSubscription listening(&incoming(), [&] { onDiskWhenNotified.push_back(onDisk()); });
  const int commits = commitsDuring([this] { pass(); });
  EXPECT_EQ(processors->regular,
            (QStringList{QStringLiteral("100:{w1}"), QStringLiteral("100:{w2}"),
                         QStringLiteral("100:{w3}"), QStringLiteral("100:{no}"),
                         QStringLiteral("100:{w4}")}));
  EXPECT_EQ(commits, 2);  // the undecodable row's count, then the four handled ones
  EXPECT_EQ(onDiskWhenNotified, (std::vector<std::size_t>{0, 4, 4}));
  QStringList left = rows();
  left.sort();
  EXPECT_EQ(left, (QStringList{QStringLiteral("100:{bad} rawPb 0"),
                               QStringLiteral("100:{no} rawPb -1")}));

  undecodable.clear();
  processors->answers.clear();
  pass();
  EXPECT_TRUE(rows().isEmpty());
  EXPECT_EQ(onDisk(), 6u);
  for (const QString& guid : arrival) {
    EXPECT_EQ(processors->regular.count(guid), guid == QLatin1String("100:{no}") ? 2 : 1)
        << guid.toStdString();
  }
}

// A write of someone else's made while a pass is under way is on disk at once, and stays there
// when the pass's commit is rolled back; the pass's rows stay too, for a later pass.
TEST_F(IncomingControllerTest, AWriteDuringAPassIsNeitherJoinedNorUndoneByIt) {
  receive(QStringLiteral("100:{b1}"));
  receive(QStringLiteral("100:{b2}"));
  holdDecodeOf = QStringLiteral("100:{b2}");
  test::PendingTask<bool> running = startPass();
  ASSERT_TRUE(incoming().active());
  auto connection = SqliteDatabase::open(*database->path());
  const QString unrelated = QStringLiteral("unrelated");
  ASSERT_TRUE(*runTask(database->setPreferencesEntry(unrelated, QStringLiteral("{}"))));
  EXPECT_FALSE(database->database()->inTransaction());
  const QString readBack = QStringLiteral("SELECT guid FROM preferences WHERE guid = ?");
  EXPECT_EQ(connection->query(readBack, {sqlText(unrelated)}).size(), 1u);
  // The pass's commit fails at its last statement.
  database->database()->execute(QStringLiteral(
      "CREATE TRIGGER keepRows BEFORE DELETE ON incoming BEGIN SELECT RAISE(ABORT, 'kept'); END"));
  test::LogCapture logs;
  release();
  ASSERT_TRUE(running.wait());
  EXPECT_TRUE(logs.contains(QStringLiteral("writeAllDirtyObjectsWith: rolled back")));
  EXPECT_EQ(connection->query(readBack, {sqlText(unrelated)}).size(), 1u);
  EXPECT_EQ(rows().size(), 2);

  database->database()->execute(QStringLiteral("DROP TRIGGER keepRows"));
  pass();
  EXPECT_TRUE(rows().isEmpty());
  EXPECT_EQ(connection->query(QStringLiteral("SELECT guid FROM messages")).size(), 2u);
  EXPECT_EQ(processors->regular.size(), 2);  // the stored ones are not processed again
}

// A pass that hangs past its watchdog is displaced by the next one, which leaves the message
// the first is working on; the first, once it resumes, stops before handling anything more, and
// its message is handled once, by a later pass.
TEST_F(IncomingControllerTest, DisplacedPassDoesNotHandleItsMessageASecondTime) {
  receive(QStringLiteral("100:{slow}"));
  receive(QStringLiteral("100:{next}"));
  holdDecodeOf = QStringLiteral("100:{slow}");
  test::PendingTask<bool> first([](IncomingController* c) -> QCoro::Task<bool> {
    co_await c->processIncomingMessages();
    co_return true;
  }(&incoming()));
  ASSERT_TRUE(incoming().active());
  test::LogCapture logs;
  pass();  // refused while active
  EXPECT_TRUE(
      logs.contains(QStringLiteral("processIncomingMessages: (JobController) Already active.")));
  clock.advance(60s);
  EXPECT_TRUE(logs.contains(QStringLiteral("_loopWatchdog: Forced to remove the lock!")));
  pass();  // the second pass takes over
  EXPECT_EQ(processors->regular, QStringList{QStringLiteral("100:{next}")});
  release();
  ASSERT_TRUE(first.wait());
  EXPECT_EQ(processors->regular, QStringList{QStringLiteral("100:{next}")});
  EXPECT_EQ(rows(), QStringList{QStringLiteral("100:{slow} rawPb -1")});
  pass();
  pass();
  EXPECT_EQ(processors->regular,
            (QStringList{QStringLiteral("100:{next}"), QStringLiteral("100:{slow}")}));
  EXPECT_TRUE(rows().isEmpty());
}

// A call while a pass runs is refused, and the pass runs once more: a message stored meanwhile
// does not wait for the next trigger.
TEST_F(IncomingControllerTest, ARefusedCallMakesThePassRunOnceMore) {
  receive(QStringLiteral("100:{first}"));
  holdDecodeOf = QStringLiteral("100:{first}");
  test::PendingTask<bool> run = startPass();
  receive(QStringLiteral("100:{meanwhile}"));
  test::LogCapture logs;
  pass();
  EXPECT_TRUE(
      logs.contains(QStringLiteral("processIncomingMessages: (JobController) Already active.")));
  release();
  ASSERT_TRUE(run.wait());
  EXPECT_EQ(processors->regular,
            (QStringList{QStringLiteral("100:{first}"), QStringLiteral("100:{meanwhile}")}));
  EXPECT_TRUE(rows().isEmpty());
  EXPECT_FALSE(incoming().active());
}

// halt during a pass in the same account: listeners are notified, and the pass runs to its end.
TEST_F(IncomingControllerTest, HaltLetsThePassRunToItsEnd) {
  receive(QStringLiteral("100:{h1}"));
  receive(QStringLiteral("100:{h2}"));
  holdDecodeOf = QStringLiteral("100:{h1}");
  test::PendingTask<bool> run([](IncomingController* c) -> QCoro::Task<bool> {
    co_await c->processIncomingMessages();
    co_return true;
  }(&incoming()));
  int notified = 0;
  const ChangeSubscription listening(&incoming(), [&] { ++notified; });
  incoming().halt();
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(incoming().active());
  release();
  ASSERT_TRUE(run.wait());
  EXPECT_EQ(processors->regular,
            (QStringList{QStringLiteral("100:{h1}"), QStringLiteral("100:{h2}")}));
  EXPECT_TRUE(rows().isEmpty());
}

// An account switch during a pass stops it before its next message; the old account's rows
// stay in its database, and nothing is written into the new one.
TEST_F(IncomingControllerTest, AccountSwitchStopsThePassBeforeItsNextMessage) {
  receive(QStringLiteral("100:{s1}"));
  receive(QStringLiteral("100:{s2}"));
  holdDecodeOf = QStringLiteral("100:{s1}");
  test::PendingTask<bool> run([](IncomingController* c) -> QCoro::Task<bool> {
    co_await c->processIncomingMessages();
    co_return true;
  }(&incoming()));
  incoming().halt();
  auto old = database;
  auto other = switchAccount(QString::fromLatin1(kOtherAccount));
  release();
  ASSERT_TRUE(run.wait());
  EXPECT_TRUE(processors->regular.isEmpty());
  EXPECT_EQ(rows(old).size(), 2u);
  EXPECT_TRUE(rows(other).isEmpty());
  EXPECT_TRUE(other->database()->query(QStringLiteral("SELECT guid FROM messages")).empty());
  EXPECT_FALSE(incoming().active());
}

// A silent push stores without notifications; while the application is pausing no listener
// hears of the pass at all.
TEST_F(IncomingControllerTest, SilentPassesAndPausing) {
  receive(QStringLiteral("100:{quiet}"));
  pass(true);
  EXPECT_EQ(processors->regular, QStringList{QStringLiteral("100:{quiet} silent")});
  int notified = 0;
  const ChangeSubscription listening(&incoming(), [&] { ++notified; });
  ApplicationState::instance().setAppIsPausing(true);
  receive(QStringLiteral("100:{paused}"));
  pass();
  EXPECT_EQ(notified, 0);
  ApplicationState::instance().setAppIsPausing(false);
  receive(QStringLiteral("100:{loud}"));
  pass();
  EXPECT_EQ(notified, 3);  // start, handled, end
}

}  // namespace
}  // namespace mervo::incoming_controller_test
