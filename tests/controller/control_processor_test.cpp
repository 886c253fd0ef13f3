/*
 * Feeds hand-built control messages to ControlMessageProcessor and checks what each one changes,
 * stores, defers or refuses. control and groupEvent build an event, process runs it to its end,
 * and stored and row then look up a chat message or a queued record by GUID. The result true means
 * that the event is finished, even if it was refused; false comes back when it is kept for a later
 * attempt or carries no control data. The fakes list the calls they receive as strings, and the
 * group made in SetUp is the local copy against which senders are judged.
 */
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
#include "model/private_chat.h"
#include "model/status_message_data.h"
#include "processor_fakes.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace mervo::control_processor_test {
namespace {

// The number before the colon tells the kinds apart in these tests: 0 for users, 1 for groups, 3
// for devices, 100 for chat messages and 200 for control events.
const QString kMe = QStringLiteral("0:{11111111-1111-4111-8111-111111111111}");
const QString kPartner = QStringLiteral("0:{22222222-2222-4222-8222-222222222222}");
const QString kGroup = QStringLiteral("1:{44444444-4444-4444-8444-444444444444}");
const QString kMember = QStringLiteral("0:{66666666-6666-4666-8666-666666666666}");
const QString kStranger = QStringLiteral("0:{33333333-3333-4333-8333-333333333333}");
// The sender that the table rows below call the backend.
const QString kSystem = QStringLiteral("0:{00000000-0000-0000-0000-000000000000}");

class ControlProcessorTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    EnginePorts ports;
    ports.contacts = engineContacts;
    setEnginePorts(ports);
    fakes.install();
    // kPartner and kMe are both members and administrators, and kPartner is the owner in the rows
    // below. The key of 32 times 'g' lets a test see whether an event has replaced it.
    group = std::make_shared<Group>(kGroup, GroupType::regular, QStringLiteral("G"), kPartner,
                                    QStringList{kPartner, kMe}, QStringList{kPartner, kMe},
                                    QStringList{}, QByteArray(32, 'g'), QByteArray(16, 'i'));
    group->confirmed = true;
    // The fake hands out this same object, so the tests can read an event's effects straight from
    // group.
    chats.add(group);
  }
  void TearDown() override {
    // The ports are set for the whole process while the fakes belong to one test, so they are
    // taken out before the fixture ends.
    setProcessorPorts({});
    EngineTest::TearDown();
  }

  // By default the event comes from kPartner, in the chat with kPartner, and is aimed at kMe.
  // Tests that need another sender or no target change the returned object before they process it.
  std::shared_ptr<ChatMessage> control(const QString& guid, ControlMessageType type) {
    auto m = std::make_shared<ChatMessage>(kPartner, guid, ChatMessageType::controlMessage);
    m->senderGuid = kPartner;
    m->targetGuid = kMe;
    m->sendDate = DateTime::nowUtc();
    m->controlMessageData = std::make_shared<ControlMessageData>(type);
    return m;
  }
  // The message itself stays in the chat with kPartner; the group is named in the action alone,
  // which is why a test can point an event at another group by changing one field.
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
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(*test::runTask(MessageManager::instance().saveMessageForChat(m, group)));
  }
  std::shared_ptr<ChatMessage> stored(const QString& guid) {
    return *test::runTask(MessagesDbProvider::instance().loadMessage(guid));
  }
  // Finds the record of a deferred event, or null if nothing was queued under that GUID.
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
  // The missing message stands in the middle, so the test also proves that the loop goes on past
  // it and still reaches 100:{3}.
  receipt->controlMessageData->messageGuids = QStringList{"100:{1}", "100:{2}", "100:{3}"};
  EXPECT_FALSE(process(receipt));
  for (const char* guid : {"100:{1}", "100:{3}"}) {
    auto m = stored(QString::fromLatin1(guid));
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->readDate);
    ASSERT_TRUE(m->messageRecipients);
    // The reader is entered as the last recipient of the message, next to the read date.
    EXPECT_EQ(m->messageRecipients->back()->guid(), kPartner);
  }
  auto deferred = row(QStringLiteral("200:{r}"));
  ASSERT_TRUE(deferred);
  // Being deferred for the first time is not yet a retry, so the count starts at 0.
  EXPECT_EQ(deferred->processingRetries, 0);
  // The two receipts already applied are taken out of the queued copy, so a later attempt deals
  // with 100:{2} alone.
  EXPECT_EQ(deferred->chatMessage->controlMessageData->messageGuids, QStringList{"100:{2}"});

  // Without targetGuid the loop stops: nothing set, nothing deferred, true.
  auto noTarget = control(QStringLiteral("200:{n}"), ControlMessageType::messageRead);
  noTarget->targetGuid.reset();
  // This message is in the store, so the missing target is the reason that no read date appears.
  noTarget->controlMessageData->messageGuids = QStringList{"100:{9}"};
  storeText(QStringLiteral("100:{9}"));
  EXPECT_TRUE(process(noTarget));
  EXPECT_FALSE(stored(QStringLiteral("100:{9}"))->readDate);
  EXPECT_FALSE(row(QStringLiteral("200:{n}")));
}

// Each failed attempt raises the count by exactly one.
TEST_F(ControlProcessorTest, FailedProfileUpdateIsDeferredWithARisingCount) {
  models.addContact(kPartner, QStringLiteral("Partner"));  // only a contact tells of itself
  auto event = control(QStringLiteral("200:{p}"), ControlMessageType::profileUpdated);
  event->controlMessageData->accountGuid = kPartner;
  // The fake server has no contact for kPartner yet, so the profile can't be fetched and the event
  // is queued.
  EXPECT_FALSE(process(event));
  EXPECT_EQ(row(QStringLiteral("200:{p}"))->processingRetries, 0);
  EXPECT_FALSE(process(event));
  // The same event failed again, so its queued record goes from 0 to 1 instead of a second record
  // being made.
  EXPECT_EQ(row(QStringLiteral("200:{p}"))->processingRetries, 1);
  fakes.contacts->server[kPartner] = std::make_shared<Contact>(kPartner);
  EXPECT_TRUE(process(event));
  // Success leaves the record and its count as they were: processing the event does not remove it
  // from the queue.
  EXPECT_EQ(row(QStringLiteral("200:{p}"))->processingRetries, 1);

  // Has no controlMessageData at all. The result is false as for a deferred event, but nothing is
  // queued.
  auto empty = std::make_shared<ChatMessage>(kPartner, QStringLiteral("200:{x}"),
                                             ChatMessageType::controlMessage);
  EXPECT_FALSE(process(empty));
  EXPECT_FALSE(row(QStringLiteral("200:{x}")));
}

TEST_F(ControlProcessorTest, RepeatedInvitationKeepsTheJoinedGroup) {
  // Together with the key and the confirmed flag this shows whether the group was rebuilt: the
  // invitation brings a key of 'x' and knows no pin position.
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
  // Compares pointers, so even an equal copy put in the group's place would fail.
  EXPECT_EQ(kept, group);
  EXPECT_TRUE(kept->confirmed);
  EXPECT_EQ(kept->pinPosition, 3);
  EXPECT_EQ(kept->key, QByteArray(32, 'g'));
  EXPECT_EQ(fakes.chats->calls, QStringList{"refresh " + kGroup});
  EXPECT_EQ(fakes.notifications->calls.size(), 1);

  // Refused by the policy: declined on the server.
  fakes.settings->inviters = AllowedChatPartners::onlyVerifiedContacts;
  // A GUID that is not among the chats, so the policy is asked about a new invitation and not
  // about the group already joined.
  invitation.groupGuid = QStringLiteral("1:{55555555-5555-4555-8555-555555555555}");
  // The event holds its own copy of the invitation, so the changed GUID must be assigned again.
  invite->controlMessageData->invitation = invitation;
  // A declined invitation is finished too: the result is true and no later attempt follows.
  EXPECT_TRUE(process(invite));
  EXPECT_EQ(fakes.services->calls, QStringList{"decline " + invitation.groupGuid});
}

TEST_F(ControlProcessorTest, GroupEventsLeaveStatusMessages) {
  // kPartner may do this as the owner; the table below has the same removal refused when it comes
  // from a plain member.
  auto removed =
      groupEvent(QStringLiteral("200:{m}"), ControlMessageType::groupMembersRemoved, {kMe});
  EXPECT_TRUE(process(removed));
  EXPECT_TRUE(group->isLeft);
  EXPECT_FALSE(group->administrators.contains(kMe));
  auto status = stored(QStringLiteral("200:{m}"));
  ASSERT_TRUE(status && status->statusMessageData);
  EXPECT_EQ(status->statusMessageData->action, ChatStatusAction::membersRemoved);
  EXPECT_EQ(status->statusMessageData->actorGuid, kPartner);
  // The status line counts as read from the moment the event was sent, so it does not show up as
  // unread.
  EXPECT_EQ(status->readDate, removed->sendDate);

  // Joining is my own act: my other device tells of it, nobody else.
  group->isLeft = false;
  // Undoes the removal above and makes the group look like one that was invited but not yet
  // joined, so that the join has something to confirm.
  group->confirmed = false;
  auto joined =
      groupEvent(QStringLiteral("200:{j}"), ControlMessageType::groupMembersJoined, {kMe});
  // control sets kPartner as the sender, and a join of mine told by kPartner is refused.
  joined->senderGuid = kMe;
  EXPECT_TRUE(process(joined));
  EXPECT_TRUE(group->confirmed);
  // The user who joined is the one named in the event, so the line has no separate actor.
  EXPECT_FALSE(stored(QStringLiteral("200:{j}"))->statusMessageData->actorGuid);

  // groupNewWriters is handled like groupUpdated; the refreshed name makes it a rename.
  fakes.chats->groupInfo = [](std::shared_ptr<Group> g) {
    // Plays the server's answer by changing the group it was given. The name was "G" before, and
    // this difference is what turns the update into a rename.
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

// Who may make an event act: the wire sender against the local copy of chat and group. A refused
// event is handled for good (true) and changes nothing.
struct SenderCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  ControlMessageType type;
  QString sender;
  QStringList members;  // of the group action, for group events
  bool acts;
  // Stands last and has a default, so the rows that don't need it can leave it out.
  QString about = {};  // the profile event's account, when not the sender's
};

// Runs the same test body once for each row and adds what the rows need to tell a refusal from a
// plain failure: a plain member, a private chat, a contact and two accounts known to the server.
class SenderTable : public ControlProcessorTest, public ::testing::WithParamInterface<SenderCase> {
 protected:
  void SetUp() override {
    ControlProcessorTest::SetUp();
    // Without a member who is no administrator, the rows could not tell belonging to the group
    // from having a say in it.
    group->members << kMember;  // a member who is no administrator
    chats.add(std::make_shared<PrivateChat>(kPartner, true));
    // Differs from the 3:{other} that the events carry, so deviceCreated speaks of another device.
    fakes.services->ownDevice = QStringLiteral("3:{dddddddd-dddd-4ddd-8ddd-dddddddddddd}");
    fakes.contacts->server[kPartner] = std::make_shared<Contact>(kPartner);
    // The server knows the stranger as well, so a refused profile event can't be explained by a
    // fetch that failed.
    fakes.contacts->server[kStranger] = std::make_shared<Contact>(kStranger);
    // kStranger is left out on purpose of the contacts: the row profileOfAStranger is refused
    // although the stranger speaks of itself.
    models.addContact(kPartner, QStringLiteral("Partner"));
  }
};

TEST_P(SenderTable, OnlyTheRightfulSenderMakesAnEventAct) {
  const SenderCase& c = GetParam();
  using T = ControlMessageType;
  // The server's record has every member the event names.
  fakes.chats->groupInfo = [c](std::shared_ptr<Group> g) {
    // Limited to joins, so that in the other rows a change in the member list must come from the
    // event itself.
    if (c.type == T::groupMembersJoined) g->addMembers(c.members);
    return g;
  };
  auto event = groupEvent(QStringLiteral("200:{e}"), c.type, c.members);
  event->senderGuid = c.sender;
  // Fills in the fields of every event type at once, so one body serves the whole table and the
  // rows need to give no more than type, sender and names.
  ControlMessageData& data = *event->controlMessageData;
  data.chatGuid = kPartner;
  data.accountGuid = c.about.isEmpty() ? c.sender : c.about;
  data.deviceGuid = QStringLiteral("3:{other}");
  ConfigDetails config;
  config.command = QStringLiteral("setBlocked");
  data.configDetails = config;
  // Copies taken before the event runs, because the group object is changed in place.
  const QStringList membersBefore = group->members;
  const QStringList adminsBefore = group->administrators;
  // Holds for refused rows as well: a refused event must not come back from the queue.
  EXPECT_TRUE(process(event));

  bool acted = false;
  switch (c.type) {
    case T::chatDeleted:
      acted = fakes.chats->calls.contains("delete " + kPartner + " 1");
      break;
    case T::deviceCreated:
      acted = fakes.services->calls.contains("loadDevices");
      break;
    case T::profileUpdated:
      acted = !fakes.contacts->calls.isEmpty();
      break;
    case T::configDetails:
      acted = engineContacts->calls.contains("blocked");
      break;
    case T::groupDeleted:
      acted = group->isDeleted;
      break;
    default:  // the other group events leave a status line
      acted = stored(QStringLiteral("200:{e}")) != nullptr;
      // An update may leave a status line without touching the members, so it is left out. For the
      // other group events the line and the change must come together: in adminByOwner the line is
      // stored and kMember joins the administrators.
      if (c.type != T::groupUpdated) {
        EXPECT_EQ(acted, group->members != membersBefore || group->administrators != adminsBefore ||
                             group->isLeft);
      }
  }
  EXPECT_EQ(acted, c.acts);
  if (!c.acts) {
    EXPECT_FALSE(stored(QStringLiteral("200:{e}")));
  }
}

using T = ControlMessageType;
// The rows come in groups that vary the sender of one event. For groupMembersRemoved, kMember may
// not remove kMe but may take itself out, a stranger may do neither, and the owner kPartner may
// remove kMe. For joins even the owner can't speak for somebody else.
INSTANTIATE_TEST_SUITE_P(
    Rows, SenderTable,
    ::testing::Values(
        SenderCase{"chatDeletedByStranger", T::chatDeleted, kStranger, {}, false},
        SenderCase{"chatDeletedByPartner", T::chatDeleted, kPartner, {}, false},
        SenderCase{"chatDeletedByMyDevice", T::chatDeleted, kMe, {}, true},
        SenderCase{"chatDeletedByBackend", T::chatDeleted, kSystem, {}, true},
        SenderCase{"deviceByStranger", T::deviceCreated, kStranger, {}, false},
        SenderCase{"deviceByMyDevice", T::deviceCreated, kMe, {}, true},
        SenderCase{"configByStranger", T::configDetails, kStranger, {}, false},
        SenderCase{"configByMyDevice", T::configDetails, kMe, {}, true},
        SenderCase{"profileOfItself", T::profileUpdated, kPartner, {}, true},
        SenderCase{"profileOfAnother", T::profileUpdated, kPartner, {}, false, kStranger},
        SenderCase{"profileOfAStranger", T::profileUpdated, kStranger, {}, false},
        SenderCase{"removedMeByStranger", T::groupMembersRemoved, kStranger, {kMe}, false},
        SenderCase{"removedMeByMember", T::groupMembersRemoved, kMember, {kMe}, false},
        SenderCase{"memberLeaves", T::groupMembersRemoved, kMember, {kMember}, true},
        SenderCase{"strangerLeaves", T::groupMembersRemoved, kStranger, {kStranger}, false},
        SenderCase{"removedMeByOwner", T::groupMembersRemoved, kPartner, {kMe}, true},
        SenderCase{"adminByMember", T::groupAdminsAdded, kMember, {kMember}, false},
        SenderCase{"adminByOwner", T::groupAdminsAdded, kPartner, {kMember}, true},
        SenderCase{"updatedByStranger", T::groupUpdated, kStranger, {}, false},
        SenderCase{"updatedByBackend", T::groupUpdated, kSystem, {}, true},
        SenderCase{"deletedByMember", T::groupDeleted, kMember, {}, false},
        SenderCase{"deletedByOwner", T::groupDeleted, kPartner, {}, true},
        SenderCase{"joinedMeByOwner", T::groupMembersJoined, kPartner, {kMe}, false},
        SenderCase{"joinedItself", T::groupMembersJoined, kStranger, {kStranger}, true},
        SenderCase{"joinedOtherByStranger", T::groupMembersJoined, kStranger, {kMember}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A user's own word that it joined counts once the server's record has it as a member; the
// server out of reach keeps the event for later.
TEST_F(ControlProcessorTest, TheServerVouchesForASelfJoin) {
  // Sender and named member are the same stranger. Each attempt takes a new GUID, so what is found
  // under one can't stem from an earlier attempt.
  auto joined = [&](const QString& guid) {
    auto event = groupEvent(guid, ControlMessageType::groupMembersJoined, {kStranger});
    event->senderGuid = kStranger;
    return event;
  };
  EXPECT_FALSE(process(joined(QStringLiteral("200:{j1}"))));  // no answer: deferred
  EXPECT_FALSE(stored(QStringLiteral("200:{j1}")));
  // Now the server answers, but its record lacks the stranger. That settles the matter: the result
  // is true, while the first attempt without an answer gave false.
  fakes.chats->groupInfo = [](std::shared_ptr<Group> g) { return g; };
  EXPECT_TRUE(process(joined(QStringLiteral("200:{j2}"))));
  EXPECT_FALSE(stored(QStringLiteral("200:{j2}")));
  EXPECT_FALSE(group->members.contains(kStranger));
  // A refused claim must not even cause the stranger's account to be looked up.
  EXPECT_FALSE(engineContacts->calls.join(' ').contains(kStranger))
      << engineContacts->calls.join(' ').toStdString();
  fakes.chats->groupInfo = [](std::shared_ptr<Group> g) {
    // The server's record now has the stranger as a member, and the same kind of event is
    // accepted.
    g->members << kStranger;
    return g;
  };
  EXPECT_TRUE(process(joined(QStringLiteral("200:{j3}"))));
  EXPECT_TRUE(stored(QStringLiteral("200:{j3}")));
  EXPECT_TRUE(group->members.contains(kStranger));
}

// Events for a group the account is not in act on nothing and fetch none of the users they
// name; one that names a flood of members is refused whole.
TEST_F(ControlProcessorTest, UnknownGroupsAndMemberFloodsPlantNoContacts) {
  // Not among the fake chats, so for the account this group does not exist.
  const QString elsewhere = QStringLiteral("1:{55555555-5555-4555-8555-555555555555}");
  for (const ControlMessageType type :
       {ControlMessageType::groupMembersInvited, ControlMessageType::groupMembersRemoved,
        ControlMessageType::groupAdminsRemoved, ControlMessageType::groupMembersJoined}) {
    SCOPED_TRACE(enumName(type).toStdString());
    auto event = groupEvent(QStringLiteral("200:{u}"), type, {kStranger});
    event->senderGuid = kStranger;
    event->controlMessageData->groupAction->groupGuid = elsewhere;
    EXPECT_TRUE(process(event));
  }
  QStringList flood;
  // Runs from 0 to 10,000 and so names 10,001 different members.
  for (int i = 0; i < 10'001; ++i) flood << QStringLiteral("0:{%1}").arg(i);
  // Comes from the owner and concerns a known group, so the number of names is the one thing left
  // to refuse it for.
  EXPECT_TRUE(
      process(groupEvent(QStringLiteral("200:{f}"), ControlMessageType::groupAdminsAdded, flood)));
  EXPECT_FALSE(stored(QStringLiteral("200:{f}")));
  // Looks at the calls of the whole test, the four events above included: no missing contact was
  // asked for.
  EXPECT_TRUE(engineContacts->calls.filter(QStringLiteral("loadMissing")).isEmpty())
      << engineContacts->calls.join(' ').toStdString();
}

// A receipt's unknown GUIDs are kept for later only from a sender who may have received a
// message of mine, and then at most 1,000 of them.
TEST_F(ControlProcessorTest, AReceiptFloodIsKeptOnlyFromAKnownSenderAndBounded) {
  // Every GUID is built from the receipt's own GUID and a counter, such as 100:{200:{s}-0}, so
  // none of them matches a stored message.
  auto flood = [&](const QString& guid, const QString& sender, int count) {
    auto receipt = control(guid, ControlMessageType::messageDownloaded);
    receipt->senderGuid = sender;
    QStringList guids;
    for (int i = 0; i < count; ++i) guids << QStringLiteral("100:{%1-%2}").arg(guid).arg(i);
    receipt->controlMessageData->messageGuids = guids;
    return receipt;
  };
  // The stranger's receipt is dropped as finished, and no part of its 3,000 GUIDs reaches the
  // queue.
  EXPECT_TRUE(process(flood(QStringLiteral("200:{s}"), kStranger, 3000)));
  EXPECT_FALSE(row(QStringLiteral("200:{s}")));
  chats.add(std::make_shared<PrivateChat>(kPartner, true));
  // The partner may have received my messages, so an unknown GUID may belong to one that is still
  // to be stored. Of the 3,000 GUIDs, 1,000 are queued and the rest are given up.
  EXPECT_FALSE(process(flood(QStringLiteral("200:{p}"), kPartner, 3000)));
  const auto kept = row(QStringLiteral("200:{p}"));
  ASSERT_TRUE(kept && kept->chatMessage);
  EXPECT_EQ(kept->chatMessage->controlMessageData->messageGuids->size(), 1000);
  // Ten GUIDs are far below the bound, so this one is refused for its sender and not for its size.
  auto sent = flood(QStringLiteral("200:{x}"), kStranger, 10);
  sent->controlMessageData->type = ControlMessageType::messageSent;
  EXPECT_TRUE(process(sent));
  EXPECT_FALSE(row(QStringLiteral("200:{x}")));
}

// A group the account has left takes no orders, not even from its owner.
TEST_F(ControlProcessorTest, ALeftGroupTakesNoOrders) {
  group->isLeft = true;
  // The same order from the same owner deletes the group in the row deletedByOwner, where the
  // account is still in it.
  EXPECT_TRUE(process(groupEvent(QStringLiteral("200:{d}"), ControlMessageType::groupDeleted, {})));
  EXPECT_FALSE(group->isDeleted);
}

// Receipts only from a recipient of a message of mine (or my own devices); "sent" only from my
// account for my message. A refused GUID is neither applied nor kept for later.
TEST_F(ControlProcessorTest, ReceiptsCountOnlyFromRecipientsOfMyMessages) {
  storeText(QStringLiteral("100:{mine}"));
  auto theirs = std::make_shared<ChatMessage>(kGroup, QStringLiteral("100:{theirs}"),
                                              ChatMessageType::regularMessage);
  theirs->senderGuid = kPartner;
  theirs->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
  // Ten minutes ahead, so a "sent" receipt wrongly applied to this message would show as a changed
  // shipping date.
  theirs->shippingDate = DateTime::nowUtc().addSeconds(600);
  ASSERT_TRUE(*test::runTask(MessageManager::instance().saveMessageForChat(theirs, group)));
  struct Case {
    const char* name;
    ControlMessageType type;
    QString sender;
    QString target;
    bool applied;
  };
  // Every target is in the store, so an unchanged message means a refusal and not a missing row.
  // For a message of kPartner, my own device may report it read, but my account can't report it
  // sent.
  const Case cases[] = {
      {"readByStranger", ControlMessageType::messageRead, kStranger, "100:{mine}", false},
      {"readByMember", ControlMessageType::messageRead, kPartner, "100:{mine}", true},
      {"downloadedByStranger", ControlMessageType::messageDownloaded, kStranger, "100:{mine}",
       false},
      {"readOfTheirsByStranger", ControlMessageType::messageRead, kStranger, "100:{theirs}", false},
      {"readOfTheirsByMyDevice", ControlMessageType::messageRead, kMe, "100:{theirs}", true},
      {"sentByPartner", ControlMessageType::messageSent, kPartner, "100:{mine}", false},
      {"sentOfTheirsByMe", ControlMessageType::messageSent, kMe, "100:{theirs}", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = stored(c.target);
    ASSERT_TRUE(before);
    // The dates are copied before the event runs, so the comparison still works if before and
    // after turn out to be the same object.
    const std::optional<DateTime> read = before->readDate;
    const std::optional<DateTime> downloaded = before->downloadDate;
    const std::optional<DateTime> shipping = before->shippingDate;
    const std::optional<DateTime> sendDate = before->sendDate;
    auto receipt = control(QStringLiteral("200:{r%1}").arg(++n), c.type);
    receipt->senderGuid = c.sender;
    receipt->controlMessageData->messageGuids = QStringList{c.target};
    EXPECT_TRUE(process(receipt));
    auto after = stored(c.target);
    const bool changed = after->readDate != read || after->downloadDate != downloaded ||
                         after->shippingDate != shipping || after->sendDate != sendDate;
    EXPECT_EQ(changed, c.applied);
    // Checked for applied and refused rows alike: neither kind leaves anything for a later
    // attempt.
    EXPECT_FALSE(row(receipt->guid()));
    // Undo, so that every row starts from the same message.
    after->readDate.reset();
    // An applied read receipt also enters the reader as a recipient, so clearing the date alone
    // would not be enough.
    after->messageRecipients.reset();
  }
  auto sent = control(QStringLiteral("200:{s}"), ControlMessageType::messageSent);
  sent->senderGuid = kMe;
  sent->controlMessageData->messageGuids = QStringList{"100:{mine}"};
  // The counterpart to the refused rows: my account reports my own message as sent, and the
  // shipping date set here must be gone afterwards.
  stored(QStringLiteral("100:{mine}"))->shippingDate = DateTime::nowUtc().addSeconds(600);
  EXPECT_TRUE(process(sent));
  EXPECT_FALSE(stored(QStringLiteral("100:{mine}"))->shippingDate);
}

// The group type in an ordinary invitation is the inviter's claim: only a company invitation,
// opened with the company key, joins without the user.
TEST_F(ControlProcessorTest, OnlyACompanyInvitationJoinsWithoutTheUser) {
  // The two rounds differ in the group's GUID and the verified flag; sender, type and key stay the
  // same, so the flag must be what decides.
  for (const bool verified : {false, true}) {
    SCOPED_TRACE(verified);
    // Forgets the calls of the round before, so a "confirm" found below belongs to this one.
    fakes.chats->calls.clear();
    const QString guid = verified ? QStringLiteral("1:{77777777-7777-4777-8777-777777777777}")
                                  : QStringLiteral("1:{88888888-8888-4888-8888-888888888888}");
    auto invite = control(QStringLiteral("200:{i}") + guid, ControlMessageType::groupInvited);
    invite->senderGuid = kStranger;
    GroupInvitation invitation;
    invitation.senderGuid = kStranger;
    invitation.groupGuid = guid;
    invitation.groupName = QStringLiteral("R");
    // Claimed in both rounds. Without companyVerified the claim must not lead to a join.
    invitation.groupType = GroupType::restricted;
    invitation.key = QByteArray(32, 'r');
    invitation.companyVerified = verified;
    invite->controlMessageData->invitation = invitation;
    EXPECT_TRUE(process(invite));
    EXPECT_EQ(fakes.chats->calls.contains("confirm " + guid), verified);
  }
  // Both rounds notify the user, whether or not the group was joined at once; the notifications
  // are not cleared between them.
  EXPECT_EQ(fakes.notifications->calls.size(), 2);
}

}  // namespace
}  // namespace mervo::control_processor_test
