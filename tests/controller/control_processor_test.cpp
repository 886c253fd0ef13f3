#include "controller/control_message_processor.h"

#include "controller/message_manager.h"
#include "database/providers/incoming_db_provider.h"
#include "database/providers/messages_db_provider.h"
#include "engine_fakes.h"
#include "engine_fixture.h"
#include "model/chat_message_data.h"
#include "model/cmd_auxiliary.h"
#include "model/control_message_data.h"
#include "model/group.h"
#include "model/incoming_message.h"
#include "model/status_message_data.h"
#include "processor_fakes.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace mervo::control_processor_test {
namespace {

const QString kMe = QStringLiteral("0:{11111111-1111-4111-8111-111111111111}");
const QString kPartner = QStringLiteral("0:{22222222-2222-4222-8222-222222222222}");
const QString kGroup = QStringLiteral("1:{44444444-4444-4444-8444-444444444444}");

class ControlProcessorTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    EnginePorts ports;
    ports.contacts = engineContacts;
    setEnginePorts(ports);
    fakes.install();
    group = std::make_shared<Group>(kGroup, GroupType::regular, QStringLiteral("G"), kPartner,
                                    QStringList{kPartner, kMe}, QStringList{kPartner, kMe},
                                    QStringList{}, QByteArray(32, 'g'), QByteArray(16, 'i'));
    group->confirmed = true;
    chats.add(group);
  }
  void TearDown() override {
    setProcessorPorts({});
    EngineTest::TearDown();
  }

  std::shared_ptr<ChatMessage> control(const QString& guid, ControlMessageType type) {
    auto m = std::make_shared<ChatMessage>(kPartner, guid, ChatMessageType::controlMessage);
    m->senderGuid = kPartner;
    m->targetGuid = kMe;
    m->sendDate = DateTime::nowUtc();
    m->controlMessageData = std::make_shared<ControlMessageData>(type);
    return m;
  }
  std::shared_ptr<ChatMessage> groupEvent(const QString& guid, ControlMessageType type,
                                          QStringList members) {
    auto m = control(guid, type);
    GroupAction action;
    action.groupGuid = kGroup;
    action.members = std::move(members);
    m->controlMessageData->groupAction = action;
    return m;
  }
  bool process(std::shared_ptr<ChatMessage> m) {
    return *test::runTask(ControlMessageProcessor::processNewControlMessage(std::move(m)));
  }
  void storeText(const QString& guid) {
    auto m = std::make_shared<ChatMessage>(kGroup, guid, ChatMessageType::regularMessage);
    m->senderGuid = kMe;
    m->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
    m->sendDate = DateTime::nowUtc();
    ASSERT_TRUE(*test::runTask(MessageManager::instance().saveMessageForChat(m, group)));
  }
  std::shared_ptr<ChatMessage> stored(const QString& guid) {
    return *test::runTask(MessagesDbProvider::instance().loadMessage(guid));
  }
  std::shared_ptr<IncomingMessage> row(const QString& guid) {
    return *test::runTask(IncomingDbProvider::instance().loadQueuedIncomingMessage(guid));
  }

  test::FakeChats chats;
  test::ProcessorFakes fakes;
  std::shared_ptr<test::FakeEngineContacts> engineContacts =
      std::make_shared<test::FakeEngineContacts>();
  std::shared_ptr<Group> group;
};

// Two receipts applied at once, the third kept for later in a batch of exactly that GUID.
TEST_F(ControlProcessorTest, ReadReceiptDefersOnlyTheMissingMessage) {
  storeText(QStringLiteral("100:{1}"));
  storeText(QStringLiteral("100:{3}"));
  auto receipt = control(QStringLiteral("200:{r}"), ControlMessageType::messageRead);
  receipt->controlMessageData->messageGuids =
      QStringList{"100:{1}", "100:{2}", "100:{3}"};
  EXPECT_FALSE(process(receipt));
  for (const char* guid : {"100:{1}", "100:{3}"}) {
    auto m = stored(QString::fromLatin1(guid));
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->readDate);
    ASSERT_TRUE(m->messageRecipients);
    EXPECT_EQ(m->messageRecipients->back()->guid(), kPartner);
  }
  auto deferred = row(QStringLiteral("200:{r}"));
  ASSERT_TRUE(deferred);
  EXPECT_EQ(deferred->processingRetries, 0);
  EXPECT_EQ(deferred->chatMessage->controlMessageData->messageGuids, QStringList{"100:{2}"});

  // Without targetGuid the loop stops: nothing set, nothing deferred, true.
  auto noTarget = control(QStringLiteral("200:{n}"), ControlMessageType::messageRead);
  noTarget->targetGuid.reset();
  noTarget->controlMessageData->messageGuids = QStringList{"100:{9}"};
  storeText(QStringLiteral("100:{9}"));
  EXPECT_TRUE(process(noTarget));
  EXPECT_FALSE(stored(QStringLiteral("100:{9}"))->readDate);
  EXPECT_FALSE(row(QStringLiteral("200:{n}")));
}

// Each failed attempt raises the count by exactly one.
TEST_F(ControlProcessorTest, FailedProfileUpdateIsDeferredWithARisingCount) {
  auto event = control(QStringLiteral("200:{p}"), ControlMessageType::profileUpdated);
  event->controlMessageData->accountGuid = kPartner;
  EXPECT_FALSE(process(event));
  EXPECT_EQ(row(QStringLiteral("200:{p}"))->processingRetries, 0);
  EXPECT_FALSE(process(event));
  EXPECT_EQ(row(QStringLiteral("200:{p}"))->processingRetries, 1);
  fakes.contacts->server[kPartner] = std::make_shared<Contact>(kPartner);
  EXPECT_TRUE(process(event));
  EXPECT_EQ(row(QStringLiteral("200:{p}"))->processingRetries, 1);

  auto empty = std::make_shared<ChatMessage>(kPartner, QStringLiteral("200:{x}"),
                                             ChatMessageType::controlMessage);
  EXPECT_FALSE(process(empty));
  EXPECT_FALSE(row(QStringLiteral("200:{x}")));
}

TEST_F(ControlProcessorTest, RepeatedInvitationKeepsTheJoinedGroup) {
  group->pinPosition = 3;
  auto invite = control(QStringLiteral("200:{i}"), ControlMessageType::groupInvited);
  GroupInvitation invitation;
  invitation.senderGuid = kPartner;
  invitation.groupGuid = kGroup;
  invitation.groupName = QStringLiteral("G");
  invitation.key = QByteArray(32, 'x');
  invite->controlMessageData->invitation = invitation;
  EXPECT_TRUE(process(invite));
  auto kept = std::dynamic_pointer_cast<Group>(chats.chatWithGuid(kGroup));
  EXPECT_EQ(kept, group);
  EXPECT_TRUE(kept->confirmed);
  EXPECT_EQ(kept->pinPosition, 3);
  EXPECT_EQ(kept->key, QByteArray(32, 'g'));
  EXPECT_EQ(fakes.chats->calls, QStringList{"refresh " + kGroup});
  EXPECT_EQ(fakes.notifications->calls.size(), 1);

  // Refused by the policy: declined on the server.
  fakes.settings->inviters = AllowedChatPartners::onlyVerifiedContacts;
  invitation.groupGuid = QStringLiteral("1:{55555555-5555-4555-8555-555555555555}");
  invite->controlMessageData->invitation = invitation;
  EXPECT_TRUE(process(invite));
  EXPECT_EQ(fakes.services->calls, QStringList{"decline " + invitation.groupGuid});
}

TEST_F(ControlProcessorTest, GroupEventsLeaveStatusMessages) {
  auto removed =
      groupEvent(QStringLiteral("200:{m}"), ControlMessageType::groupMembersRemoved, {kMe});
  EXPECT_TRUE(process(removed));
  EXPECT_TRUE(group->isLeft);
  EXPECT_FALSE(group->administrators.contains(kMe));
  auto status = stored(QStringLiteral("200:{m}"));
  ASSERT_TRUE(status && status->statusMessageData);
  EXPECT_EQ(status->statusMessageData->action, ChatStatusAction::membersRemoved);
  EXPECT_EQ(status->statusMessageData->actorGuid, kPartner);
  EXPECT_EQ(status->readDate, removed->sendDate);

  group->confirmed = false;
  EXPECT_TRUE(process(groupEvent(QStringLiteral("200:{j}"), ControlMessageType::groupMembersJoined,
                                 {kMe})));
  EXPECT_TRUE(group->confirmed);
  EXPECT_FALSE(stored(QStringLiteral("200:{j}"))->statusMessageData->actorGuid);

  // groupNewWriters is handled like groupUpdated; the refreshed name makes it a rename.
  fakes.chats->groupInfo = [](std::shared_ptr<Group> g) {
    g->name = QStringLiteral("New");
    return g;
  };
  EXPECT_TRUE(
      process(groupEvent(QStringLiteral("200:{w}"), ControlMessageType::groupNewWriters, {})));
  auto renamed = stored(QStringLiteral("200:{w}"));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->statusMessageData->action, ChatStatusAction::groupNameChanged);
  EXPECT_EQ(renamed->statusMessageData->additionalInfo, QStringLiteral("New"));

  // An unknown group: nothing stored, true.
  auto unknown = groupEvent(QStringLiteral("200:{u}"), ControlMessageType::groupAdminsAdded, {});
  unknown->controlMessageData->groupAction->groupGuid =
      QStringLiteral("1:{55555555-5555-4555-8555-555555555555}");
  EXPECT_TRUE(process(unknown));
  EXPECT_FALSE(stored(QStringLiteral("200:{u}")));
}

}  // namespace
}  // namespace mervo::control_processor_test
