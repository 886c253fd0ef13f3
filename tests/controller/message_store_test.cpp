// The message store operations: saving with the chat's summary, recipients, read and delete with
// their outgoing records, the rename to the server's GUID, edits, reactions, self-destruction,
// scheduled deletion and the coupling import; a new outgoing message is on disk at once.
#include "controller/message_manager.h"

#include "controller/outgoing_controller.h"
#include "database/providers/chats_db_provider.h"
#include "database/providers/outgoing_db_provider.h"
#include "database/sqlite.h"
#include "database/store_write_faults.h"
#include "engine_fakes.h"
#include "engine_fixture.h"
#include "model/attachment.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "support/commit_counter.h"

namespace mervo::message_store_test {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::runVoidTask;

const QString kA = QStringLiteral("0:{aaaaaaaa-2222-4222-8222-222222222222}");
const QString kB = QStringLiteral("0:{bbbbbbbb-2222-4222-8222-222222222222}");
const QString kC = QStringLiteral("0:{cccccccc-2222-4222-8222-222222222222}");

class MessageStoreTest : public test::FakedEngineTest {
 protected:
  void SetUp() override {
    FakedEngineTest::SetUp();
    // The outgoing runner is suspended: these tests look at the records it would send.
    ApplicationState::instance().setApplicationState(AppState::couplingDevice);
    privateChat = std::make_shared<PrivateChat>(kPartner, true);
    chats.add(privateChat);
    group = std::make_shared<Group>(kGroup, GroupType::regular, QStringLiteral("G"), kA,
                                    QStringList{kA, kB, kC}, QStringList{kA}, QStringList{},
                                    QByteArray(32, 'k'), QByteArray(16, 'i'));
    chats.add(group);
  }
  static MessageManager& manager() { return MessageManager::instance(); }

  std::shared_ptr<ChatMessage> text(const QString& guid, const QString& chatGuid,
                                    const QString& sender, const char* content = "hi") {
    auto message = std::make_shared<ChatMessage>(chatGuid, guid, ChatMessageType::regularMessage);
    message->senderGuid = sender;
    message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
    message->chatMessageData->content = QByteArray(content);
    message->sendDate = DateTime::nowUtc();
    return message;
  }
  std::shared_ptr<ChatMessage> received(const QString& guid, const char* content = "hi") {
    return text(guid, kPartner, kPartner, content);
  }
  std::vector<std::shared_ptr<OutgoingMessage>> queued() {
    return *runTask(OutgoingDbProvider::instance().loadOutgoingMessages());
  }
  QStringList queuedKinds() {
    QStringList kinds;
    for (const auto& record : queued()) {
      kinds << enumName(record->type) + QLatin1Char(' ') +
                   record->messageGuid.value_or(record->guid());
    }
    return kinds;
  }
  std::shared_ptr<ChatMessage> stored(const QString& guid) {
    return *runTask(MessagesDbProvider::instance().loadMessage(guid));
  }
  // The message rows as another connection sees the file.
  QStringList rowsOnDisk(const char* table = "messages") {
    auto connection = SqliteDatabase::open(*database->path());
    QStringList guids;
    for (const SqlRow& row :
         connection->query(QStringLiteral("SELECT guid FROM ") + QLatin1String(table))) {
      guids << row.text(u"guid").value_or(QString());
    }
    return guids;
  }

  std::shared_ptr<PrivateChat> privateChat;
  std::shared_ptr<Group> group;
};

// The chat's summary follows the messages: the newest becomes the last message, the unread
// count is recounted from the table (and a mark of the chat as unread goes with 0), deleting
// lowers the star and pin counts, a count of 1 becoming unset.
TEST_F(MessageStoreTest, ChatSummaryFollowsSavesReadsAndDeletes) {
  auto first = received(QStringLiteral("100:{1}"));
  auto second = received(QStringLiteral("100:{2}"));
  second->sendDate = first->sendDate->addSeconds(1);
  second->starred = true;
  second->pinned = true;
  privateChat->addStarred();
  privateChat->addPinned();
  privateChat->markedAsUnread = true;
  ASSERT_TRUE(*runTask(manager().saveMessageForChat(first, nullptr, true)));
  ASSERT_TRUE(*runTask(manager().saveMessageForChat(second, nullptr, true)));
  EXPECT_EQ(privateChat->lastMessage, second);
  EXPECT_EQ(privateChat->unread, 2);

  // An older message does not replace the last one.
  auto old = received(QStringLiteral("100:{0}"));
  old->sendDate = first->sendDate->addSeconds(-60);
  runTask(manager().saveMessageForChat(old));
  EXPECT_EQ(privateChat->lastMessage, second);

  runVoidTask(manager().markMessageAsRead(first));
  runVoidTask(manager().markMessageAsRead(second));
  runVoidTask(manager().markMessageAsRead(old));
  EXPECT_EQ(privateChat->unread, 0);
  EXPECT_EQ(privateChat->markedAsUnread, false);

  runVoidTask(manager().deleteMessage(QStringLiteral("100:{2}")));
  EXPECT_EQ(privateChat->lastMessage, nullptr);
  EXPECT_EQ(privateChat->chatListRep, nullptr);
  EXPECT_EQ(privateChat->starredMessageCount, std::nullopt);
  EXPECT_EQ(privateChat->pinnedMessageCount, std::nullopt);
  EXPECT_EQ(stored(QStringLiteral("100:{2}")), nullptr);
  ASSERT_EQ(models.attachments->deletedFor.size(), 1u);
}

// Deleting an unread message lowers the chat's count at once.
TEST_F(MessageStoreTest, DeletingAnUnreadMessageLowersTheChatsCount) {
  for (const char* guid : {"100:{u1}", "100:{u2}"}) {
    ASSERT_TRUE(
        *runTask(manager().saveMessageForChat(received(QLatin1String(guid)), nullptr, true)));
  }
  EXPECT_EQ(privateChat->unread, 2);
  runVoidTask(manager().deleteMessage(QStringLiteral("100:{u1}")));
  EXPECT_EQ(privateChat->unread, 1);
  EXPECT_TRUE(privateChat->isUnread());
}

// The receipt of a read mark follows the chat's setting; an own message (read on another
// device) and a message already read send nothing.
TEST_F(MessageStoreTest, ReadMarksFollowTheChatsReceiptSetting) {
  auto other = std::make_shared<PrivateChat>(kC, true);
  chats.add(other);
  settings->receiptsOffFor.insert(kC);
  auto plain = received(QStringLiteral("100:{r1}"));
  auto silent = text(QStringLiteral("100:{r2}"), kC, kC);
  auto mine = text(QStringLiteral("100:{r3}"), kPartner, QString::fromLatin1(kMe));
  auto read = received(QStringLiteral("100:{r4}"));
  read->readDate = DateTime::nowUtc();
  for (const auto& message : {plain, silent, mine, read}) {
    runVoidTask(manager().markMessageAsRead(message));
  }
  EXPECT_EQ(queuedKinds(), (QStringList{"messageReadMessage 100:{r1}",
                                        "messageReadWithoutReadReceiptMessage 100:{r2}"}));
  EXPECT_TRUE(mine->readDate);
  EXPECT_TRUE(stored(QStringLiteral("100:{r3}")));
  EXPECT_EQ(stored(QStringLiteral("100:{r4}")), nullptr);  // not even saved
}

// What a deletion reports: nothing with "kDeleteOnAllDevices" off, a deletion record with it on,
// and, with receipts off for the chat, a read mark without receipt instead; self-destruction
// reports whatever the setting; a queued send of the message is dropped.
TEST_F(MessageStoreTest, DeletionRecordsFollowTheSettings) {
  struct Case {
    const char* name;
    bool deleteOnAllDevices;
    bool receipts;
    bool destroy;
    QStringList expected;
  };
  const Case cases[] = {
      {"local only", false, true, false, {}},
      {"on all devices", true, true, false, {"messageDeletedMessage 100:{d}"}},
      {"receipts off", true, false, false, {"messageReadWithoutReadReceiptMessage 100:{d}"}},
      {"self-destruct", false, true, true, {"messageDeletedMessage 100:{d}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    database->database()->execute(QStringLiteral("DELETE FROM outgoing"));
    settings->deleteOnAllDevices = c.deleteOnAllDevices;
    settings->readReceipts = c.receipts;
    auto message = received(QStringLiteral("100:{d}"));
    runTask(manager().saveMessageForChat(message));
    runTask(OutgoingController::instance().addOutgoingMessage(message));
    if (c.destroy) {
      runVoidTask(manager().destroySelfDestructingMessage(message));
    } else {
      runVoidTask(manager().deleteMessage(message->guid()));
    }
    EXPECT_EQ(queuedKinds(), c.expected);
  }
}

TEST_F(MessageStoreTest, RecipientsOfGeneratedMessages) {
  auto status = std::make_shared<ChatMessage>(kGroup, QStringLiteral("101:{s}"),
                                              ChatMessageType::regularMessage);
  status->senderGuid = kA;
  status->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
  ASSERT_TRUE(*runTask(manager().addGeneratedChatMessage(status)));
  QStringList guids;
  for (const auto& recipient : *status->messageRecipients) guids << recipient->guid();
  EXPECT_EQ(guids, (QStringList{kA, kB, kC}));

  auto mine = text(QStringLiteral("101:{m}"), kGroup, QString::fromLatin1(kMe));
  ASSERT_TRUE(*runTask(manager().addGeneratedChatMessage(mine)));
  EXPECT_TRUE(!mine->messageRecipients || mine->messageRecipients->empty());

  auto verified = verifyGroupRecipients(mine, group);
  guids.clear();
  for (const auto& recipient : *verified->messageRecipients) guids << recipient->guid();
  EXPECT_EQ(guids, (QStringList{kA, kB, kC}));

  auto toPartner = text(QStringLiteral("100:{p}"), kPartner, QString::fromLatin1(kMe));
  ASSERT_TRUE(*runTask(manager().addGeneratedChatMessage(toPartner)));
  ASSERT_EQ(toPartner->messageRecipients->size(), 1u);
  EXPECT_EQ(toPartner->messageRecipients->front()->guid(), kPartner);

  auto edit = text(QStringLiteral("100:{e}"), kPartner, QString::fromLatin1(kMe));
  edit->chatMessageData->contentType = MessageContentType::editMessage;
  EXPECT_TRUE(*runTask(manager().addGeneratedChatMessage(edit)));
  EXPECT_EQ(stored(QStringLiteral("100:{e}")), nullptr);

  auto nowhere = text(QStringLiteral("100:{n}"), QStringLiteral("0:{unknown}"), kPartner);
  EXPECT_FALSE(*runTask(manager().addGeneratedChatMessage(nowhere)));
}

// The rename to the server's GUID moves the message and its file record; a rename to the GUID
// the message has keeps it.
TEST_F(MessageStoreTest, GuidRenameMovesTheMessageAndKeepsItOnTheSameGuid) {
  auto message = text(QStringLiteral("100:{local}"), kPartner, QString::fromLatin1(kMe));
  message->setAttachment(std::make_shared<Attachment>(QStringLiteral("6:{file}")));
  runTask(manager().saveMessageForChat(message));
  runTask(MessagesDbProvider::instance().cache().syncCache());

  auto renamed = *runTask(manager().messageGuidChanged(message, QStringLiteral("100:{server}")));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->guid(), QStringLiteral("100:{server}"));
  EXPECT_EQ(stored(QStringLiteral("100:{local}")), nullptr);
  EXPECT_TRUE(stored(QStringLiteral("100:{server}")));
  EXPECT_EQ(privateChat->lastMessage->guid(), QStringLiteral("100:{server}"));
  EXPECT_EQ(attachments->calls, QStringList{QStringLiteral("owner 6:{file} 100:{server}")});
  EXPECT_EQ(rowsOnDisk(), QStringList{QStringLiteral("100:{server}")});

  auto same = *runTask(manager().messageGuidChanged(renamed, QStringLiteral("100:{server}")));
  EXPECT_EQ(same, renamed);
  EXPECT_EQ(attachments->calls.size(), 1);
  EXPECT_TRUE(stored(QStringLiteral("100:{server}")));
  // The store itself refuses to re-key a message onto its own GUID.
  EXPECT_EQ(*runTask(MessagesDbProvider::instance().changeMessageGuid(
                renamed, QStringLiteral("100:{server}"))),
            renamed);
  runTask(MessagesDbProvider::instance().cache().syncCache());
  EXPECT_EQ(rowsOnDisk(), QStringList{QStringLiteral("100:{server}")});
}

// A new outgoing message is in the table, seen from another connection, as soon as the call
// returns, before the write-back of the cache; and its record is queued.
TEST_F(MessageStoreTest, NewOutgoingMessageIsOnDiskAtOnce) {
  auto message = text(QStringLiteral("100:{out}"), kPartner, QString::fromLatin1(kMe));
  ASSERT_TRUE(*runTask(manager().addNewOutgoingMessage(message)));
  EXPECT_EQ(rowsOnDisk(), QStringList{QStringLiteral("100:{out}")});
  EXPECT_EQ(rowsOnDisk("chats"), QStringList{kPartner});
  EXPECT_EQ(rowsOnDisk("outgoing"), QStringList{QStringLiteral("100:{out}")});
}

// Tells what the screens would show of a store that cannot be written.
class RecordingFaultReporter : public StoreWriteFaultReporter {
 public:
  void storeWriteFailed(bool diskFull) override { told.push_back(diskFull); }
  std::vector<bool> told;
};

// A full disk, for the connection that writes the account's file: a write that needs another
// page fails with "database or disk is full". The large content needs pages of its own.
void fillDisk(SqliteDatabase& db, bool full) {
  const qint64 pages =
      db.query(QStringLiteral("PRAGMA page_count")).front().integer(u"page_count").value_or(0);
  db.execute(QStringLiteral("PRAGMA max_page_count = %1").arg(full ? pages : 1073741823));
}

// With the disk full a new outgoing message is not queued and the call fails; the user is
// told once, the message shows as failed, and it is stored and queued once the disk takes it again,
// exactly once.
TEST_F(MessageStoreTest, AnOutgoingMessageTheDiskCannotTakeIsQueuedOnceItCan) {
  auto reporter = std::make_shared<RecordingFaultReporter>();
  StoreWriteFaults::setReporter(reporter);
  SqliteDatabase& db = *database->database();
  fillDisk(db, true);
  const std::string big(20000, 'x');
  auto message =
      text(QStringLiteral("100:{full}"), kPartner, QString::fromLatin1(kMe), big.c_str());
  EXPECT_FALSE(*runTask(manager().addNewOutgoingMessage(message)));
  EXPECT_EQ(message->sendStatus, SendMessageStatus::error);
  EXPECT_EQ(reporter->told, std::vector<bool>{true});
  EXPECT_EQ(manager().pendingStoreRetries(), 1u);
  for (int i = 0; i < 5; ++i) {
    clock.advance(std::chrono::seconds(31));
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(reporter->told, std::vector<bool>{true});  // told once, not at each retry
  EXPECT_TRUE(rowsOnDisk("outgoing").isEmpty());

  fillDisk(db, false);
  clock.advance(std::chrono::seconds(31));
  QCoreApplication::processEvents();
  EXPECT_EQ(manager().pendingStoreRetries(), 0u);
  EXPECT_EQ(rowsOnDisk(), QStringList{QStringLiteral("100:{full}")});
  EXPECT_EQ(rowsOnDisk("outgoing"), QStringList{QStringLiteral("100:{full}")});
  EXPECT_NE(message->sendStatus, SendMessageStatus::error);
  clock.advance(std::chrono::seconds(31));
  QCoreApplication::processEvents();
  EXPECT_EQ(rowsOnDisk("outgoing"), QStringList{QStringLiteral("100:{full}")});
}

// A commit that fails after every statement of the work succeeded: nothing of it is on disk,
// the call fails, and the cache holds the message and its chat dirty again, so that the
// write-back writes them later instead of counting them as written.
TEST_F(MessageStoreTest, AFailedCommitLeavesTheMessageDirtyAndTheCallFailed) {
  SqliteDatabase& db = *database->database();
  test::failCommitsAfter(db, "AFTER INSERT ON outgoing");
  auto message = text(QStringLiteral("100:{commit}"), kPartner, QString::fromLatin1(kMe));
  EXPECT_FALSE(*runTask(manager().addNewOutgoingMessage(message)));
  EXPECT_FALSE(db.inTransaction());
  EXPECT_TRUE(rowsOnDisk().isEmpty());
  EXPECT_TRUE(rowsOnDisk("outgoing").isEmpty());
  const auto item = MessagesDbProvider::instance().cache().item(QStringLiteral("100:{commit}"));
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->isDirty());
  EXPECT_TRUE(ChatsDbProvider::instance().cache().item(kPartner)->isDirty());
  // Not a fault of the disk: nothing waits for another try.
  EXPECT_EQ(manager().pendingStoreRetries(), 0u);

  db.execute(QStringLiteral("DROP TRIGGER failing"));
  EXPECT_TRUE(*runTask(DatabaseManager::instance().writeAllDirtyObjects()));
  EXPECT_EQ(rowsOnDisk(), QStringList{QStringLiteral("100:{commit}")});
}

// A read mark is on disk before its receipt is queued, in one commit; when the store cannot be
// written neither is, and both follow once it can.
TEST_F(MessageStoreTest, AReadMarkIsStoredBeforeItsReceiptIsQueued) {
  auto message = received(QStringLiteral("100:{read}"));
  ASSERT_TRUE(*runTask(manager().saveMessageForChat(message, nullptr, true)));
  ASSERT_TRUE(*runTask(DatabaseManager::instance().writeAllDirtyObjects()));
  const QString readSql = QStringLiteral("SELECT readDate FROM messages WHERE guid = '100:{read}'");
  const auto readOnDisk = [&] {
    auto connection = SqliteDatabase::open(*database->path());
    return connection->query(readSql).front().integer(u"readDate").value_or(0) > 0;
  };
  SqliteDatabase& db = *database->database();
  db.execute(QStringLiteral("PRAGMA query_only = ON"));  // as a read-only data folder
  runVoidTask(manager().markMessageAsRead(message));
  EXPECT_FALSE(readOnDisk());
  EXPECT_TRUE(rowsOnDisk("outgoing").isEmpty());
  EXPECT_EQ(manager().pendingStoreRetries(), 1u);

  db.execute(QStringLiteral("PRAGMA query_only = OFF"));
  clock.advance(std::chrono::seconds(31));
  QCoreApplication::processEvents();
  EXPECT_TRUE(readOnDisk());
  EXPECT_EQ(queuedKinds(), QStringList{QStringLiteral("messageReadMessage 100:{read}")});

  auto second = received(QStringLiteral("100:{read2}"));
  ASSERT_TRUE(*runTask(manager().saveMessageForChat(second, nullptr, true)));
  runVoidTask(manager().markMessageAsRead(second));
  auto connection = SqliteDatabase::open(*database->path());
  EXPECT_GT(
      connection->query(QStringLiteral("SELECT readDate FROM messages WHERE guid = '100:{read2}'"))
          .front()
          .integer(u"readDate")
          .value_or(0),
      0);
}

// Edits count only from the target's sender as the wire names it, and the content must name
// the same sender.
TEST_F(MessageStoreTest, EditsFromOthersAreIgnored) {
  auto target = received(QStringLiteral("100:{t}"), "original");
  runTask(manager().saveMessageForChat(target));
  struct Case {
    const char* name;
    QString wireSender;
    QString claimedSender;
    bool applied;
  };
  const Case cases[] = {
      {"someone else", kC, kC, false},
      {"someone else claiming to be the sender", kC, kPartner, false},
      {"the sender claiming someone else", kPartner, kC, false},
      {"the sender", kPartner, kPartner, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto command = text(QStringLiteral("100:{cmd}"), kPartner, c.wireSender);
    command->chatMessageData->contentType = MessageContentType::editMessage;
    EditOrDeleteMessage edit;
    edit.senderGuid = c.claimedSender;
    edit.targetGuid = QStringLiteral("100:{t}");
    edit.action = EditOrDeleteMessageAction::edit;
    edit.editText = QStringLiteral("changed");
    edit.editDate = DateTime::nowUtc();
    command->chatMessageData->editOrDeleteMessage = edit;
    runVoidTask(manager().addEditHistory(command));
    EXPECT_EQ(target->hasEditHistory(), c.applied);
  }

  auto reaction = text(QStringLiteral("100:{tap}"), kPartner, kC);
  reaction->chatMessageData->contentType = MessageContentType::tapBack;
  reaction->chatMessageData->tapBackMessage =
      TapBackMessage{kC, QStringLiteral("100:{t}"), QStringLiteral("+1")};
  int redraws = 0;
  const ChangeSubscription listening(target.get(), [&] { ++redraws; });
  runVoidTask(manager().addTapBack(reaction));
  EXPECT_EQ(redraws, 1);
}

// A reaction is the wire sender's, whatever its content claims, and counts only in the chat of
// its target; a second one of a sender replaces the first.
TEST_F(MessageStoreTest, ReactionsCountOncePerWireSenderInTheTargetsChat) {
  auto target = text(QStringLiteral("100:{t}"), kGroup, kA);
  runTask(manager().saveMessageForChat(target));
  auto react = [&](const char* guid, const QString& chat, const QString& wire,
                   const QString& claimed, const char* tapback) {
    auto reaction = text(QString::fromLatin1(guid), chat, wire);
    reaction->chatMessageData->contentType = MessageContentType::tapBack;
    reaction->chatMessageData->tapBackMessage =
        TapBackMessage{claimed, QStringLiteral("100:{t}"), QString::fromLatin1(tapback)};
    runVoidTask(manager().addTapBack(reaction));
    QStringList kept;
    const auto stored = *runTask(MessagesDbProvider::instance().loadMessage("100:{t}"));
    for (const auto& tap :
         stored->chatMessageData->tapBacks.value_or(std::vector<TapBackMessage>{})) {
      kept << tap.senderGuid + QLatin1Char(' ') + tap.tapback;
    }
    return kept;
  };
  EXPECT_EQ(react("100:{r1}", kGroup, kC, kB, "LIKE"), QStringList{kC + " LIKE"});
  // From the private chat with the partner onto a group's message: not that chat's message.
  EXPECT_EQ(react("100:{r2}", kPartner, kPartner, kB, "LIKE"), QStringList{kC + " LIKE"});
  EXPECT_EQ(react("100:{r3}", kGroup, kC, kC, "HEART"), QStringList{kC + " HEART"});
  EXPECT_EQ(react("100:{r4}", kGroup, kB, kB, "LIKE"), (QStringList{kC + " HEART", kB + " LIKE"}));
}

// A 10-s countdown: looked at again 5 s after it was opened the message is only saved with its
// view start; 11 s after, it is deleted and its deletion queued.
TEST_F(MessageStoreTest, SelfDestructingMessageCountsFromItsViewStart) {
  settings->deleteOnAllDevices = false;
  auto message = received(QStringLiteral("100:{sd}"));
  DestructionInfo info;
  info.ttl = 10;
  message->chatMessageData->destructionInfo = info;
  runTask(manager().saveMessageForChat(message));
  runVoidTask(manager().selfDestructingMessageViewStarted(message, privateChat));
  const auto started = message->selfDestructViewStart;
  ASSERT_TRUE(started);
  clock.advance(5s);
  runVoidTask(manager().selfDestructingMessageViewStarted(message, privateChat));
  EXPECT_EQ(message->selfDestructViewStart, started);
  EXPECT_TRUE(stored(QStringLiteral("100:{sd}")));
  EXPECT_TRUE(queued().empty());
  clock.advance(6s);
  runVoidTask(manager().selfDestructingMessageViewStarted(message, privateChat));
  EXPECT_EQ(stored(QStringLiteral("100:{sd}")), nullptr);
  EXPECT_EQ(queuedKinds(), QStringList{QStringLiteral("messageDeletedMessage 100:{sd}")});
}

TEST_F(MessageStoreTest, ScheduledMessageIsDeletedOnlyAfterTheServerRemovedIt) {
  auto message = text(QStringLiteral("100:{sch}"), kPartner, QString::fromLatin1(kMe));
  runTask(manager().saveMessageForChat(message));
  transport->scheduledAnswer = false;
  runVoidTask(manager().deleteScheduledMessage(message));
  EXPECT_TRUE(stored(QStringLiteral("100:{sch}")));
  transport->scheduledAnswer = true;
  runVoidTask(manager().deleteScheduledMessage(message));
  EXPECT_EQ(stored(QStringLiteral("100:{sch}")), nullptr);
  EXPECT_EQ(transport->calls.size(), 2);
}

TEST_F(MessageStoreTest, EmptyChatDeletesItsMessagesHereOnly) {
  runTask(manager().saveMessageForChat(received(QStringLiteral("100:{x1}"))));
  runTask(manager().saveMessageForChat(received(QStringLiteral("100:{x2}"))));
  runVoidTask(manager().emptyChat(privateChat));
  EXPECT_EQ(attachments->calls, QStringList{QStringLiteral("deleteList 2")});
  EXPECT_EQ(privateChat->lastMessage, nullptr);
  EXPECT_EQ(stored(QStringLiteral("100:{x1}")), nullptr);
  EXPECT_TRUE(queued().empty());
}

// A coupling import in which one message does not decode and none is processed still reports
// true; without an answer from the server it is false.
TEST_F(MessageStoreTest, CouplingImport) {
  EXPECT_FALSE(*runTask(manager().retrieveMessagesFromDeviceCoupling({})));
  net::mervo::pb::ChatMessage undecodable;
  undecodable.set_guid("100:{broken}");
  transport->retrieved = std::vector<net::mervo::pb::ChatMessage>{undecodable};
  DeviceCouplingMessage record;
  record.guid = QStringLiteral("100:{broken}");
  EXPECT_TRUE(*runTask(manager().retrieveMessagesFromDeviceCoupling({record, record})));
  EXPECT_EQ(transport->calls.last(), QStringLiteral("retrieve 100:{broken}"));
  EXPECT_TRUE(processors->regular.isEmpty());
  EXPECT_EQ(contacts->calls, QStringList{QStringLiteral("collected")});
}

}  // namespace
}  // namespace mervo::message_store_test
