/*
 * Feeds incoming messages to RegularMessageProcessor against fake ports, then checks what was
 * stored, logged or passed on. A test builds a message with the fixture's message(), hands it to
 * process(), and reads the database back with stored() or compares the call lists kept by the
 * fakes. The acceptance table calls shouldAcceptMessage directly instead, so its rows test the
 * decision alone. The result of process() tells whether the message is finished with: true covers
 * stored and dropped alike, false asks for another try.
 */
#include "controller/regular_message_processor.h"

#include "controller/message_bounds.h"

#include "controller/message_processors.h"
#include "database/providers/messages_db_provider.h"
#include "engine_fakes.h"
#include "engine_fixture.h"
#include "model/account.h"
#include "model/chat_message_data.h"
#include "model/company_info.h"
#include "model/edit_or_delete_message.h"
#include "model/group.h"
#include "model/identity_services.h"
#include "model/private_chat.h"
#include "processor_fakes.h"

#include "support/qt_printers.h"

#include "model/attachment.h"
#include "model/tap_back_message.h"

#include <gtest/gtest.h>

namespace mervo::regular_processor_test {
namespace {

// The prefix separates the kinds of GUID: 0: is used here for users and 1: for groups, while
// message GUIDs below begin with 100: or 102:. A private chat carries its partner's GUID, which is
// why kPartner serves both as a sender and as a chat.
const QString kMe = QStringLiteral("0:{11111111-1111-4111-8111-111111111111}");
const QString kPartner = QStringLiteral("0:{22222222-2222-4222-8222-222222222222}");
const QString kStranger = QStringLiteral("0:{33333333-3333-4333-8333-333333333333}");
const QString kGroup = QStringLiteral("1:{44444444-4444-4444-8444-444444444444}");
// The fixture adds no chat with this GUID, so a message sent to it takes the path for a group that
// cannot be found.
const QString kUnknownGroup = QStringLiteral("1:{55555555-5555-4555-8555-555555555555}");
const QString kSystem = QStringLiteral("0:{00000000-0000-0000-0000-000000000000}");
const QString kCompany = QStringLiteral("0:{cccccccc-0000-4000-8000-000000000000}");
// Absent from the fixture's group lists, unlike kStranger, who is a group member but has no
// private chat at the start.
const QString kOutsider = QStringLiteral("0:{77777777-7777-4777-8777-777777777777}");

// Gives the tests two known chats, a confirmed private one with kPartner and a confirmed group,
// and replaces the ports of the engine and the processor with fakes. The base set-up runs first
// and the base tear-down last, so the ports and chats set here live inside the engine's own
// lifetime.
class RegularProcessorTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    EnginePorts ports;
    ports.contacts = engineContacts;
    setEnginePorts(ports);
    fakes.install();
    privateChat = std::make_shared<PrivateChat>(kPartner, true);
    chats.add(privateChat);
    // kPartner stands in both the member list and the administrator list, so the recipient test
    // can show that somebody with two roles is counted once. The key is 32 bytes of 'g', which
    // lets a test tell the group key from a contact's secret at a glance.
    group = std::make_shared<Group>(kGroup, GroupType::regular, QStringLiteral("G"), kPartner,
                                    QStringList{kPartner, kStranger, kMe}, QStringList{kPartner},
                                    QStringList{}, QByteArray(32, 'g'), QByteArray(16, 'i'));
    group->confirmed = true;
    chats.add(group);
  }
  void TearDown() override {
    // The processor's ports are emptied before the base fixture is taken down, so this test's
    // fakes do not stay installed for the next one.
    setProcessorPorts({});
    EngineTest::TearDown();
  }

  // The chat and the sender are separate arguments because they differ in a group, and in a
  // private chat when the message comes from another device of mine. The send date is the current
  // time, so a call message counts as young unless the test moves the date back.
  std::shared_ptr<ChatMessage> message(const QString& guid, const QString& chatGuid,
                                       const QString& sender,
                                       MessageContentType type = MessageContentType::plainText,
                                       const char* content = "hi") {
    auto result = std::make_shared<ChatMessage>(chatGuid, guid, ChatMessageType::regularMessage);
    result->senderGuid = sender;
    result->chatMessageData = std::make_shared<ChatMessageData>(type);
    result->chatMessageData->content = QByteArray(content);
    result->sendDate = DateTime::nowUtc();
    return result;
  }
  // Runs the coroutine to its end and returns its answer. A dropped message also gives true, so a
  // test that expects a refusal has to look at stored(), the log or the fakes as well.
  bool process(std::shared_ptr<ChatMessage> m, bool notify = true,
               std::optional<DeviceCouplingMessage> coupling = std::nullopt) {
    return *test::runTask(RegularMessageProcessor::processNewRegularMessage(std::move(m), notify,
                                                                            std::move(coupling)));
  }
  // Loads from the database provider rather than from the object the test still holds, so it
  // proves what was really written. The result is null when no such message exists.
  std::shared_ptr<ChatMessage> stored(const QString& guid) {
    return *test::runTask(MessagesDbProvider::instance().loadMessage(guid));
  }

  test::FakeChats chats;
  test::ProcessorFakes fakes;
  // Held by the test as well as by the engine ports, so both work on the same object.
  std::shared_ptr<test::FakeEngineContacts> engineContacts =
      std::make_shared<test::FakeEngineContacts>();
  std::shared_ptr<PrivateChat> privateChat;
  std::shared_ptr<Group> group;
};

// The kinds stranger, contact, blocked, verified and tableOnly all send as kStranger. They differ
// in the contact record the test prepares for that GUID: none at all, one with messages exchanged,
// a blocked one, one with the default trust, or one missing from memory.
enum class Sender { none, me, stranger, contact, blocked, verified, tableOnly, backend };

// One row of the decision table: the sender and chat situation, the settings in force, and the
// expected answer. The name also becomes part of the test's name.
struct AcceptCase {
  const char* name;
  Sender sender;
  bool existingChat;  // kPartner's private chat, or kGroup with group = true
  bool inGroup;
  MessageContentType type;
  bool withInvitation;
  // Applied to the setting for inviters when withInvitation is true, otherwise to the one for chat
  // partners. The two settings are independent.
  AllowedChatPartners policy;
  bool groupCalls;
  bool privateCalls;
  bool expected;
};

// Combines the fixture with a row parameter, so the chats, contacts and settings are built afresh
// for every row.
class AcceptanceTable : public RegularProcessorTest,
                        public ::testing::WithParamInterface<AcceptCase> {};

// Turns the row into contacts, a message and settings, then asks shouldAcceptMessage once. Nothing
// is processed or stored, so a wrong answer points at the decision itself.
TEST_P(AcceptanceTable, DecidesByTheFirstMatchingRow) {
  const AcceptCase& c = GetParam();
  QString sender = kStranger;
  if (c.sender == Sender::me) sender = kMe;
  if (c.sender == Sender::backend) sender = kSystem;
  if (c.sender == Sender::contact)
    models.addContact(kStranger, QStringLiteral("S"), TrustStatus::messageExchanged);
  if (c.sender == Sender::verified) models.addContact(kStranger, QStringLiteral("S"));
  if (c.sender == Sender::blocked) {
    models.addContact(kStranger, QStringLiteral("S"))->setBlocked(true);
  }
  // Adding the contact and then clearing the memory leaves a contact that a lookup in memory
  // cannot find. The onlyContactsTableOnly row expects a refusal, so such a contact counts as
  // unknown.
  if (c.sender == Sender::tableOnly) {
    models.addContact(kStranger, QStringLiteral("S"));
    models.contacts->memory.clear();
  }
  // Picks one of four chats. For example, inGroup with existingChat gives kGroup, inGroup alone
  // gives kUnknownGroup, existingChat alone gives kPartner, and neither gives kStranger, whose
  // private chat does not exist yet.
  const QString chatGuid = c.inGroup ? (c.existingChat ? kGroup : kUnknownGroup)
                                     : (c.existingChat ? kPartner : kStranger);
  auto m = message(QStringLiteral("100:{1}"), chatGuid, sender, c.type);
  // message() always fills in a sender, so the row without one has to remove it afterwards.
  if (c.sender == Sender::none) m->senderGuid.reset();
  std::optional<GroupInvitation> invitation;
  // The invitation is left with its default contents: in these rows its presence is what matters,
  // because it selects the policy for inviters.
  if (c.withInvitation) invitation.emplace();
  if (c.withInvitation) {
    fakes.settings->inviters = c.policy;
  } else {
    fakes.settings->partners = c.policy;
  }
  fakes.settings->groupCalls = c.groupCalls;
  fakes.settings->privateCalls = c.privateCalls;
  EXPECT_EQ(shouldAcceptMessage(*m, invitation), c.expected) << c.name;
}

using MCT = MessageContentType;
using ACP = AllowedChatPartners;
// The rows pin down which rule wins. A group call passes if either call switch is on. An existing
// chat lets even a blocked sender through under onlyVerifiedContacts, because the contact policy
// applies to new chats. Without a chat, a call or legacy control message is refused even under
// everybody. Having exchanged messages is not enough for onlyVerifiedContacts. GoogleTest requires
// the row names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, AcceptanceTable,
    ::testing::Values(
        AcceptCase{"noSender", Sender::none, true, false, MCT::plainText, false, ACP::everybody,
                   true, true, false},
        AcceptCase{"fromMe", Sender::me, false, false, MCT::legacyAvCallInvite, false,
                   ACP::onlyVerifiedContacts, true, true, true},
        AcceptCase{"companyFromBackend", Sender::backend, false, false, MCT::companyEncryptionInfo,
                   false, ACP::onlyVerifiedContacts, true, true, true},
        AcceptCase{"companyFromStranger", Sender::stranger, false, false,
                   MCT::companyEncryptionInfo, false, ACP::onlyVerifiedContacts, true, true, false},
        AcceptCase{"groupCallGroupCallsOn", Sender::stranger, true, true, MCT::legacyAvCallInvite,
                   false, ACP::everybody, true, false, true},
        AcceptCase{"groupCallGroupOffPrivateOn", Sender::stranger, true, true,
                   MCT::legacyAvCallInvite, false, ACP::everybody, false, true, true},
        AcceptCase{"groupCallBothOff", Sender::stranger, true, true, MCT::legacyAvCallInvite, false,
                   ACP::everybody, false, false, false},
        AcceptCase{"privateCallOff", Sender::stranger, true, false, MCT::legacyAvCallInvite, false,
                   ACP::everybody, true, false, false},
        AcceptCase{"existingChatBlockedSender", Sender::blocked, true, false, MCT::plainText, false,
                   ACP::onlyVerifiedContacts, true, true, true},
        AcceptCase{"noChatCall", Sender::stranger, false, false, MCT::legacyAvCallInvite, false,
                   ACP::everybody, true, true, false},
        AcceptCase{"noChatLegacyControl", Sender::stranger, false, false, MCT::legacyControlMessage,
                   false, ACP::everybody, true, true, false},
        AcceptCase{"everybody", Sender::stranger, false, false, MCT::plainText, false,
                   ACP::everybody, true, true, true},
        AcceptCase{"onlyContactsKnown", Sender::contact, false, false, MCT::plainText, false,
                   ACP::onlyContacts, true, true, true},
        AcceptCase{"onlyContactsStranger", Sender::stranger, false, false, MCT::plainText, false,
                   ACP::onlyContacts, true, true, false},
        AcceptCase{"onlyContactsBlocked", Sender::blocked, false, false, MCT::plainText, false,
                   ACP::onlyContacts, true, true, false},
        AcceptCase{"onlyContactsTableOnly", Sender::tableOnly, false, false, MCT::plainText, false,
                   ACP::onlyContacts, true, true, false},
        AcceptCase{"exchangedNewPrivateChat", Sender::stranger, false, false, MCT::plainText, false,
                   ACP::onlyContactsWithMessagesExchanged, true, true, true},
        AcceptCase{"exchangedInvitationStranger", Sender::stranger, false, true, MCT::plainText,
                   true, ACP::onlyContactsWithMessagesExchanged, true, true, false},
        AcceptCase{"exchangedInvitationKnown", Sender::contact, false, true, MCT::plainText, true,
                   ACP::onlyContactsWithMessagesExchanged, true, true, false},
        AcceptCase{"verifiedStranger", Sender::stranger, false, false, MCT::plainText, false,
                   ACP::onlyVerifiedContacts, true, true, false},
        AcceptCase{"verifiedVerified", Sender::verified, false, false, MCT::plainText, false,
                   ACP::onlyVerifiedContacts, true, true, true},
        AcceptCase{"verifiedExchanged", Sender::contact, false, false, MCT::plainText, false,
                   ACP::onlyVerifiedContacts, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares whole log lines, so rewording a message in the processor breaks this test. kStranger
// has no chat here, which is what lets the policy be reached at all.
TEST_F(RegularProcessorTest, PolicyLinesNameTheReason) {
  test::LogCapture log;
  fakes.settings->partners = AllowedChatPartners::onlyContacts;
  // True although the message is refused: a refusal by policy is final, and the message must not
  // come back for another try.
  EXPECT_TRUE(process(message(QStringLiteral("100:{1}"), kStranger, kStranger)));
  EXPECT_FALSE(stored(QStringLiteral("100:{1}")));
  EXPECT_TRUE(log.messages().contains(
      "shouldAcceptMessage: Message is NOT allowed, as acp = onlyContacts, contact == null"));
  EXPECT_TRUE(log.messages().contains(
      "processNewRegularMessage: shouldAcceptMessage = false, dropping: 100:{1}"));

  // A known contact under onlyContactsWithMessagesExchanged: refused for an invitation.
  log.clear();
  models.addContact(kStranger, QStringLiteral("S"), TrustStatus::messageExchanged);
  fakes.settings->inviters = AllowedChatPartners::onlyContactsWithMessagesExchanged;
  // Addressed to a group without a chat, since an existing chat would be accepted before the
  // policy for inviters was looked at.
  auto m = message(QStringLiteral("100:{2}"), kUnknownGroup, kStranger);
  EXPECT_FALSE(shouldAcceptMessage(*m, GroupInvitation{}));
  EXPECT_TRUE(
      log.messages().contains("shouldAcceptMessage: Message is NOT allowed, as acp = "
                              "onlyContactsWithMessagesExchanged, trust status = "
                              "messageExchanged"));
}

// The message key becomes the sender's shared secret only in a private chat: in a group it is
// the group key.
TEST_F(RegularProcessorTest, GroupMessageLeavesTheSendersSharedSecret) {
  auto contact = models.addContact(kStranger, QStringLiteral("S"), TrustStatus::untrusted);
  // A secret of 's' bytes differs from the group key of 'g' bytes, so an overwrite would show up
  // in the comparison below.
  contact->setSharedSecret(QByteArray(32, 's'));
  auto inGroup = message(QStringLiteral("100:{1}"), kGroup, kStranger);
  inGroup->key = QByteArray(32, 'g');
  inGroup->senderNickname = QStringLiteral("Nick");
  ASSERT_TRUE(process(inGroup));
  EXPECT_EQ(contact->sharedSecret(), QByteArray(32, 's'));
  // The nickname and the trust are still taken from a group message: untrusted rises to
  // messageExchanged. The secret alone is held back.
  EXPECT_EQ(contact->nickname(), QStringLiteral("Nick"));
  EXPECT_EQ(contact->trustStatus(), TrustStatus::messageExchanged);
  EXPECT_EQ(inGroup->key, QByteArray(32, 'g'));  // the stored message keeps its key
  ASSERT_TRUE(stored(QStringLiteral("100:{1}")));
  EXPECT_EQ(group->key, QByteArray(32, 'g'));

  // The private half is the counterpart: the same processing now copies the message key of 'p'
  // bytes both to the contact's secret and to the chat.
  auto partner = models.addContact(kPartner, QStringLiteral("P"));
  auto inPrivate = message(QStringLiteral("100:{2}"), kPartner, kPartner);
  inPrivate->key = QByteArray(32, 'p');
  ASSERT_TRUE(process(inPrivate));
  EXPECT_EQ(partner->sharedSecret(), QByteArray(32, 'p'));
  EXPECT_EQ(privateChat->key, QByteArray(32, 'p'));
  // Checks the order as well as the contents: one notification for each message, naming the chat
  // rather than the sender.
  EXPECT_EQ(fakes.notifications->calls,
            (QStringList{"notify 100:{1} " + kGroup, "notify 100:{2} " + kPartner}));
}

// An edit applies only when the wire sender is the target's sender and the content names the
// same sender.
TEST_F(RegularProcessorTest, EditNeedsTheWireSenderAsAuthor) {
  ASSERT_TRUE(
      process(message(QStringLiteral("100:{t}"), kGroup, kPartner, MCT::plainText, "original")));
  // Sends one edit command against the shared target and returns the target's text afterwards. The
  // command is finished with and never stored, whether or not it was applied, so the returned text
  // is the sign of success.
  auto edit = [&](const char* guid, const QString& wire, const QString& claimed) {
    auto command = message(QString::fromLatin1(guid), kGroup, wire, MCT::editMessage, "");
    EditOrDeleteMessage content;
    content.senderGuid = claimed;
    content.targetGuid = QStringLiteral("100:{t}");
    content.action = EditOrDeleteMessageAction::edit;
    content.editText = QStringLiteral("changed");
    content.editDate = DateTime::nowUtc();
    command->chatMessageData->editOrDeleteMessage = content;
    EXPECT_TRUE(process(command));
    EXPECT_FALSE(stored(QString::fromLatin1(guid)));
    // Reads the target from the database again, so a change made to an object in memory alone
    // would not pass.
    return QString::fromUtf8(stored(QStringLiteral("100:{t}"))->chatMessageData->content.value());
  };
  // The three refused pairs come first because all four share one target: a stranger under its own
  // name, a stranger claiming to be the author, and the author naming somebody else. The accepted
  // edit has to be last, since it changes the text the others are compared with.
  EXPECT_EQ(edit("100:{e1}", kStranger, kStranger), QStringLiteral("original"));
  EXPECT_EQ(edit("100:{e2}", kStranger, kPartner), QStringLiteral("original"));
  EXPECT_EQ(edit("100:{e3}", kPartner, kStranger), QStringLiteral("original"));
  EXPECT_EQ(edit("100:{e4}", kPartner, kPartner), QStringLiteral("changed"));
}

// Covers what happens when the chat of a message does not exist yet. The result of process()
// separates a failure worth another try from one that is final, and the fake's nextPrivateChat
// sets the answer to the next creation.
TEST_F(RegularProcessorTest, ChatCreationOutcomes) {
  test::LogCapture log;
  // An unknown group: tried again.
  EXPECT_FALSE(process(message(QStringLiteral("100:{1}"), kUnknownGroup, kStranger)));
  // A user the server does not know: dropped.
  fakes.chats->nextPrivateChat.responseStatus = 404;
  // A 404 is final, so the message is given up. With a status of 500 the same kind of message is
  // kept for another try, as the server may answer later.
  EXPECT_TRUE(process(message(QStringLiteral("100:{2}"), kStranger, kStranger)));
  EXPECT_TRUE(log.messages().contains("processNewRegularMessage: Contact " + kStranger +
                                      " not found on server"));
  // Any other failure: tried again.
  fakes.chats->nextPrivateChat.responseStatus = 500;
  EXPECT_FALSE(process(message(QStringLiteral("100:{3}"), kStranger, kStranger)));
  // A new, unconfirmed chat: stored and saved, but no notification.
  fakes.chats->nextPrivateChat = {1, std::make_shared<PrivateChat>(kStranger, false)};
  EXPECT_TRUE(process(message(QStringLiteral("100:{4}"), kStranger, kStranger)));
  EXPECT_TRUE(stored(QStringLiteral("100:{4}")));
  // The new chat must also be registered, not just used for this one message, or the next message
  // would have to create it again.
  EXPECT_TRUE(chats.chatWithGuid(kStranger));
  EXPECT_TRUE(fakes.notifications->calls.isEmpty());
  // The list holds a single entry, which also proves that the three earlier messages asked for no
  // download.
  EXPECT_EQ(fakes.attachments->calls, QStringList{"download 100:{4}"});
}

// From another device of mine: no policy, recipients all members and administrators but me,
// confirmed, no notification.
TEST_F(RegularProcessorTest, MessageFromMeAndCouplingImport) {
  // The group starts out unconfirmed and archived, so that both changes made by a message of mine
  // become visible.
  group->confirmed = false;
  group->isArchived = true;
  auto mine = message(QStringLiteral("100:{1}"), kGroup, kMe);
  // The strictest policy in the table, set to show that it does not hold back a message from my
  // own account.
  fakes.settings->partners = AllowedChatPartners::onlyVerifiedContacts;
  ASSERT_TRUE(process(mine));
  EXPECT_TRUE(group->confirmed);
  EXPECT_FALSE(group->isArchived);
  ASSERT_TRUE(mine->messageRecipients);
  QStringList recipients;
  for (const auto& r : *mine->messageRecipients) recipients << r->guid();
  // From the members kPartner, kStranger and kMe and the administrator kPartner, the result is two
  // recipients: kMe is removed and kPartner appears once.
  EXPECT_EQ(recipients, (QStringList{kPartner, kStranger}));
  EXPECT_TRUE(fakes.notifications->calls.isEmpty());

  // A coupling import takes the record's dates and confirms the chat.
  privateChat->confirmed = false;
  // The record's dates lie far from the current time that message() sets, so the comparison shows
  // which source won: the send date becomes 2 January 2023 and the read date takes the download
  // date, 3 January.
  DeviceCouplingMessage record;
  record.guid = QStringLiteral("100:{2}");
  record.sendDate = DateTime::utc(2023, 1, 2);
  record.downloadDate = DateTime::utc(2023, 1, 3);
  auto imported = message(QStringLiteral("100:{2}"), kPartner, kPartner);
  ASSERT_TRUE(process(imported, false, record));
  EXPECT_EQ(imported->sendDate, record.sendDate);
  EXPECT_EQ(imported->readDate, record.downloadDate);
  EXPECT_TRUE(privateChat->confirmed);
  // An import asks for its attachment through a separate call, couplingDownload, instead of the
  // plain download used for a new message.
  EXPECT_TRUE(fakes.attachments->calls.contains("couplingDownload 100:{2}"));
  EXPECT_TRUE(fakes.notifications->calls.isEmpty());
}

// An invitation sent 31 seconds ago is still stored, so it stays visible in the chat, but it is
// not passed to the call port. Neither invitation causes an ordinary notification.
TEST_F(RegularProcessorTest, CallInvitationsRingOnlyWhenYoung) {
  auto young = message(QStringLiteral("100:{1}"), kPartner, kPartner, MCT::legacyAvCallInvite);
  ASSERT_TRUE(process(young));
  auto old = message(QStringLiteral("100:{2}"), kPartner, kPartner, MCT::legacyAvCallInvite);
  old->sendDate = DateTime::nowUtc().addSeconds(-31);
  ASSERT_TRUE(process(old));
  EXPECT_TRUE(stored(QStringLiteral("100:{2}")));
  EXPECT_EQ(fakes.calls->calls, QStringList{"received 100:{1}"});
  EXPECT_TRUE(fakes.notifications->calls.isEmpty());
}

// Control messages and private internal messages act on the call or company port and leave nothing
// in the database. The test goes through an outdated one, a valid one, an unreadable one and an
// internal one.
TEST_F(RegularProcessorTest, LegacyCallControlAndPrivateInternalMessages) {
  test::LogCapture log;
  const char* reject = R"({"message":"avCallRejected","orig-message-identifier":"pw@r@h"})";
  auto expired =
      message(QStringLiteral("100:{1}"), kPartner, kPartner, MCT::legacyControlMessage, reject);
  // One second past the half minute: the rejection is dropped for good, which process() reports as
  // true, and the call port hears nothing.
  expired->sendDate = DateTime::nowUtc().addSeconds(-31);
  EXPECT_TRUE(process(expired));
  EXPECT_TRUE(log.messages().contains("processLegacyControlMessage: Expired!"));
  EXPECT_TRUE(fakes.calls->calls.isEmpty());

  // The fake has to report a current call in the partner's chat, because an answer from anywhere
  // else is ignored.
  fakes.calls->ringing = true;
  fakes.calls->callChat = kPartner;
  EXPECT_TRUE(process(
      message(QStringLiteral("100:{2}"), kPartner, kPartner, MCT::legacyControlMessage, reject)));
  // The argument of stop tells the two answers apart: 1 for this rejection, 0 for an acceptance,
  // as the cases of the next test show.
  EXPECT_EQ(fakes.calls->calls, (QStringList{"stop 1", "accepted 100:{2}"}));
  EXPECT_FALSE(stored(QStringLiteral("100:{2}")));

  // A broken body logs the kind of error only: the body holds the password.
  log.clear();
  // The body is no valid JSON. It still counts as finished, since trying again could not make it
  // readable.
  EXPECT_TRUE(process(message(QStringLiteral("100:{3}"), kPartner, kPartner,
                              MCT::legacyControlMessage, "{pw@secret")));
  for (const QString& line : log.messages())
    EXPECT_FALSE(line.contains("secret")) << line.toStdString();

  // The 102: prefix marks the message as internal. Though its content is plain text, it triggers a
  // refresh of the company data and is not stored as chat text.
  auto internal = message(QStringLiteral("102:{4}"), kSystem, kSystem, MCT::plainText);
  EXPECT_TRUE(process(internal));
  EXPECT_FALSE(stored(QStringLiteral("102:{4}")));
  EXPECT_EQ(fakes.company->calls, QStringList{"refresh 1"});
}

// A call is answered or hung up only in the chat of the current call, by its partner (a member,
// for a group) or by another device of mine.
TEST_F(RegularProcessorTest, CallAnswersCountOnlyFromTheCurrentCallsPartner) {
  const char* reject = R"({"message":"avCallRejected","orig-message-identifier":"pw@r@h"})";
  const char* accept = R"({"message":"avCallAccepted","orig-message-identifier":"pw@r@h"})";
  fakes.calls->ringing = true;
  fakes.calls->callingOut = true;
  struct Case {
    const char* name;
    std::optional<QString> callChat;
    QString chat;
    QString sender;
    const char* body;
    QStringList expected;
  };
  // An empty list means the call goes on untouched. kStranger and kOutsider both write into the
  // group, but only kStranger is a member, so one answer counts and the other does not. In the
  // partner's chat, kMe counts as well, because another device of mine may take the call.
  const Case cases[] = {
      {"no current call", std::nullopt, kPartner, kPartner, reject, {}},
      {"a stranger in its own chat", kPartner, kStranger, kStranger, reject, {}},
      {"the partner", kPartner, kPartner, kPartner, reject, {"stop 1", "accepted 100:{c}"}},
      {"my other device", kPartner, kPartner, kMe, accept, {"stop 0", "accepted 100:{c}"}},
      {"a group member", kGroup, kGroup, kStranger, accept, {"stop 0", "accepted 100:{c}"}},
      {"an outsider in the group", kGroup, kGroup, kOutsider, accept, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake lives through the whole loop, so its list is emptied before each case; otherwise an
    // earlier answer would be compared again.
    fakes.calls->calls.clear();
    fakes.calls->callChat = c.callChat;
    EXPECT_TRUE(process(
        message(QStringLiteral("100:{c}"), c.chat, c.sender, MCT::legacyControlMessage, c.body)));
    EXPECT_EQ(fakes.calls->calls, c.expected);
  }
}

// A private internal message makes company key material or a directory refresh only when it
// comes from the company or the backend: anyone can choose that GUID kind.
TEST_F(RegularProcessorTest, CompanyMessagesCountOnlyFromTheCompany) {
  // Tells the account which GUID is its company. Without this, kCompany would be a sender like any
  // other.
  currentAccount()->setCompanyInfo(std::make_shared<CompanyInfo>(kCompany));
  struct Case {
    const char* name;
    QString sender;
    MessageContentType type;
    QStringList expected;
  };
  // The first and third cases differ in the sender alone, so the different outcome can come from
  // nothing else.
  const Case cases[] = {
      {"key material from a partner", kPartner, MCT::companyEncryptionInfo, {}},
      {"refresh from a partner", kPartner, MCT::companyRequestConfirmEmail, {}},
      {"key material from the company", kCompany, MCT::companyEncryptionInfo, {"encryptionInfo"}},
      {"key material from the backend", kSystem, MCT::companyEncryptionInfo, {"encryptionInfo"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes.company->calls.clear();
    auto m = message(QStringLiteral("102:{%1}").arg(++n), c.sender, c.sender, c.type);
    // Filled in for every case, so a partner's message is refused because of its sender and not
    // because the key material is absent.
    m->chatMessageData->companyEncryptionInfo = CompanyEncryptionInfo{};
    EXPECT_TRUE(process(m));
    EXPECT_FALSE(stored(m->guid()));
    EXPECT_EQ(fakes.company->calls, c.expected);
  }
}

// What no sender's message may carry, and kinds no chat holds, are dropped for good: in an
// existing chat, from a partner, nothing is stored.
TEST_F(RegularProcessorTest, BoundsFeedsAndCompanyNoticesFromAPartnerStoreNothing) {
  // shape alters an otherwise acceptable partner message, so each refusal comes from that one
  // alteration.
  struct Case {
    const char* name;
    std::function<void(ChatMessage&)> shape;
    bool stored;
  };
  const QByteArray bigText(kMaxTextBytes + 1, 'x');
  // The text bound is inclusive: kMaxTextBytes bytes are stored, one more is dropped. Attachment
  // sizes are checked at both ends, with a negative value and with one of nearly 100 billion.
  const Case cases[] = {
      {"text at the bound",
       [](ChatMessage& m) { m.chatMessageData->content = QByteArray(kMaxTextBytes, 'x'); }, true},
      {"text beyond the bound", [&](ChatMessage& m) { m.chatMessageData->content = bigText; },
       false},
      {"feed item", [](ChatMessage& m) { m.chatMessageData->contentType = MCT::rss; }, false},
      {"company mail request",
       [](ChatMessage& m) { m.chatMessageData->contentType = MCT::companyRequestConfirmEmail; },
       false},
      {"negative attachment size",
       [](ChatMessage& m) {
         m.chatMessageData->contentType = MCT::attachment;
         auto attachment = std::make_shared<Attachment>(QStringLiteral("6:{a}"));
         attachment->size = -5;
         m.chatMessageData->setAttachment(attachment);
       },
       false},
      {"absurd attachment size",
       [](ChatMessage& m) {
         m.chatMessageData->contentType = MCT::attachment;
         auto attachment = std::make_shared<Attachment>(QStringLiteral("6:{b}"));
         attachment->size = 99'999'999'999;
         m.chatMessageData->setAttachment(attachment);
       },
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = message(QStringLiteral("100:{bound%1}").arg(++n), kPartner, kPartner);
    c.shape(*m);
    // True for stored and refused messages alike: content out of bounds will not improve, so
    // another try would be pointless.
    EXPECT_TRUE(process(m));
    EXPECT_EQ(stored(m->guid()) != nullptr, c.stored);
  }
  // A reaction beyond its bound leaves its target as it was.
  auto target = message(QStringLiteral("100:{target}"), kPartner, kPartner);
  ASSERT_TRUE(process(target));
  auto reaction = message(QStringLiteral("100:{tap}"), kPartner, kPartner, MCT::tapBack);
  // The target is named twice, on the message and inside the reaction, and both agree here. That
  // leaves the length, one character over the bound, as the reason for the refusal.
  reaction->targetGuid = target->guid();
  reaction->chatMessageData->tapBackMessage =
      TapBackMessage{kPartner, target->guid(), QString(kMaxReactionLength + 1, QLatin1Char('r'))};
  EXPECT_TRUE(process(reaction));
  const auto after = stored(target->guid());
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->chatMessageData->tapBacks);
}

}  // namespace
}  // namespace mervo::regular_processor_test
