// The backend's chat-message service: sending with server GUIDs and fan-out, the held poll,
// redelivery until confirmed, receipts, read marks and scheduled messages.
#include "backend/backend_client_fixture.h"

#include <google/protobuf/util/message_differencer.h>

namespace mervo::message_relay_test {
namespace {

using namespace std::chrono_literals;
using test::BackendClientTest;
using test::ClientDevice;
using test::runTask;

using SendTest = BackendClientTest;

// Returns the part before the first colon, so "103:x" gives "103". Without a colon, find returns
// npos and the whole string comes back.
std::string kindOf(const std::string& guid) {
  return guid.substr(0, guid.find(':'));
}

TEST_F(SendTest, TheServerGuidKeepsTheKindAndDiffersAndTheDateIsSet) {
  const ClientDevice a = registerAccount();
  const ClientDevice b = registerAccount();
  for (const char* kind : {"100", "102"}) {
    SCOPED_TRACE(kind);
    const pb::ChatMessage sent = message(a, b.account, kind);
    const auto answer = send(a, sent);
    ASSERT_EQ(answer.response.response_status(), pb::RESPONSE_STATUS_OK);
    EXPECT_EQ(kindOf(answer.response.guid()), kind);
    EXPECT_NE(answer.response.guid(), sent.guid());
    EXPECT_GT(answer.response.date_sent().seconds(), 0);
  }
}

// All four messages are sent by a, whatever sender they name. The first one is built as b's, so it
// shows that the named sender is compared with the calling account.
TEST_F(SendTest, ARequestThatNamesAnotherSenderOrNoKnownTargetIsRefused) {
  const ClientDevice a = registerAccount();
  const ClientDevice b = registerAccount();
  struct Case {
    const char* name;
    pb::ChatMessage message;
    pb::ResponseStatus status;
  };
  pb::ChatMessage noKind = message(a, b.account);
  // Without a colon there is no kind that the server GUID could carry over.
  noKind.set_guid("no kind");
  // Control messages come from the backend only: one from a client would be obeyed as its own.
  pb::ChatMessage control = message(a, b.account, "103");
  control.set_chat_message_type(pb::CHAT_MESSAGE_TYPE_CONTROL_MESSAGE);
  control.mutable_control_message_data()->set_type(pb::CONTROL_MESSAGE_CHAT_DELETED);
  control.mutable_control_message_data()->mutable_chat_deleted()->set_chat_guid(a.account);
  const Case cases[] = {
      {"another sender", message(b, a.account), pb::RESPONSE_STATUS_FORBIDDEN},
      {"unknown target", message(a, newGuid("0")), pb::RESPONSE_STATUS_NOT_FOUND},
      {"GUID without kind", noKind, pb::RESPONSE_STATUS_BAD_REQUEST},
      {"control message", control, pb::RESPONSE_STATUS_UNSUPPORTED_MESSAGE_TYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send(a, c.message).response.response_status(), c.status);
  }
  // Of the four messages only the one without a kind and the control message are addressed to b,
  // so these are the two that could have landed here.
  EXPECT_EQ(server->mailboxSize(b.account, b.device), 0u);
}

// Five devices of three accounts take part: a sends, a2 shares its account, b and b2 are the
// recipient's, and c is a bystander whose mailbox has to stay empty.
TEST_F(SendTest, CopiesGoToEveryRecipientDeviceAndTheSendersOthersUnchangedButTheGuid) {
  const ClientDevice a = registerAccount();
  const ClientDevice a2 = otherDevice(a);
  const ClientDevice b = registerAccount();
  const ClientDevice b2 = otherDevice(b);
  const ClientDevice c = registerAccount();
  const pb::ChatMessage sent = message(a, b.account);
  const std::string serverGuid = sendOk(a, sent);

  for (const ClientDevice* device : {&a2, &b, &b2}) {
    const auto got = take(*device);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].guid(), serverGuid);
    // The expected copy is the sent message with only the GUID and the date replaced, so a field
    // that the relay dropped, added or altered fails the comparison. The date is taken from the
    // received copy and therefore not judged here.
    pb::ChatMessage expected = sent;
    expected.set_guid(serverGuid);
    *expected.mutable_date_sent() = got[0].date_sent();
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(got[0], expected))
        << got[0].DebugString();
  }
  // The sending device has only the recipients' receipts.
  for (const auto& got : take(a)) {
    // The loop above took the mail of b and b2, and confirming it is what posts receipts to a.
    EXPECT_EQ(got.control_message_data().type(), pb::CONTROL_MESSAGE_MESSAGE_DOWNLOADED);
  }
  EXPECT_EQ(server->mailboxSize(c.account, c.device), 0u);
}

// Deduplication goes by the sending account together with the client's GUID, which is why the same
// sent object is reused throughout.
TEST_F(SendTest, ARepeatedSendAnswersTheSameGuidAndDeliversNothingAgain) {
  const ClientDevice a = registerAccount();
  const ClientDevice b = registerAccount();
  const pb::ChatMessage sent = message(a, b.account);
  const std::string first = sendOk(a, sent);
  EXPECT_EQ(sendOk(a, sent), first);
  EXPECT_EQ(server->mailboxSize(b.account, b.device), 1u);
  // Even after the copy was confirmed: a client restarted after the send but before its rename.
  take(b);
  // The mailbox is empty by now, so the answer cannot come from finding the old copy there: the
  // link from client GUID to server GUID has to outlive delivery.
  EXPECT_EQ(sendOk(a, sent), first);
  EXPECT_EQ(server->mailboxSize(b.account, b.device), 0u);
  // The same client GUID from another account is another message.
  pb::ChatMessage fromB = sent;
  fromB.set_sender_guid(b.account);
  fromB.set_target_guid(a.account);
  EXPECT_NE(sendOk(b, fromB), first);
}

using PollTest = BackendClientTest;

TEST_F(PollTest, AnEmptyMailboxHoldsThePollUntilMailArrives) {
  const ClientDevice a = registerAccount();
  const ClientDevice b = registerAccount();
  test::PendingTask held(ChatMessageServiceClient(*channel).getNewMessages({}, as(b)));
  // The condition has to stay false for the whole 200 ms, which shows that the server is holding
  // the call. The pause also lets the poll get there before the message does.
  EXPECT_FALSE(test::waitUntil([&] { return held.done(); }, 200ms));
  const auto start = std::chrono::steady_clock::now();
  const std::string guid = sendOk(a, message(a, b.account));
  // The limit has to stay below the hold: a poll that merely ran out would also finish, but after
  // 5 s and with no message.
  ASSERT_TRUE(held.wait(4s));  // well before the hold of 5 s passes
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  const auto answer = held.result();
  ASSERT_TRUE(answer.ok());
  ASSERT_EQ(answer.response.chat_messages_size(), 1);
  EXPECT_EQ(answer.response.chat_messages(0).guid(), guid);
}

// The hold is cut to 300 ms to keep the test short. The account is registered after startBackend
// so that it belongs to the backend that is polled.
TEST_F(PollTest, AfterTheHoldAnEmptyAnswerComes) {
  backend::BackendOptions options = backendOptions();
  options.pollHold = 300ms;
  startBackend(options);
  const ClientDevice b = registerAccount();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(poll(b).empty());
  // Only a lower bound is checked: an earlier answer would mean that the poll was not held, while
  // a slow machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F(PollTest, UnconfirmedMailIsRedeliveredAtOnceUntilConfirmed) {
  const ClientDevice a = registerAccount();
  const ClientDevice b = registerAccount();
  const std::string guid = sendOk(a, message(a, b.account));
  // poll reads without confirming, unlike take, so the second round finds the same message again.
  // It leaves the mailbox only with the confirm that follows.
  for (int round = 0; round < 2; ++round) {
    const auto got = poll(b);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].guid(), guid);
  }
  confirm(b, {guid});
  EXPECT_EQ(server->mailboxSize(b.account, b.device), 0u);
}

TEST_F(PollTest, AnAnswerHoldsAtMostAHundredMessages) {
  const ClientDevice a = registerAccount();
  const ClientDevice b = registerAccount();
  for (int i = 0; i < 130; ++i) sendOk(a, message(a, b.account));
  // Taking confirms what was read, so the second call goes on where the first stopped: 130 sent,
  // 100 in the first answer, 30 left.
  EXPECT_EQ(take(b).size(), 100u);
  EXPECT_EQ(take(b).size(), 30u);
}

using ReceiptTest = BackendClientTest;

TEST_F(ReceiptTest, AConfirmedRegularMessageGivesTheSenderADownloadReceipt) {
  const ClientDevice a = registerAccount();
  const ClientDevice a2 = otherDevice(a);
  const ClientDevice b = registerAccount();
  const std::string guid = sendOk(a, message(a, b.account));
  take(a2);  // its own copy: confirming it posts nothing
  EXPECT_EQ(server->mailboxSize(a.account, a.device), 0u);
  take(b);
  // Both devices of the sending account get a receipt of their own, although only a sent the
  // message.
  for (const ClientDevice* device : {&a, &a2}) {
    const auto receipts = controls(take(*device), pb::CONTROL_MESSAGE_MESSAGE_DOWNLOADED);
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0].sender_guid(), b.account);
    EXPECT_EQ(kindOf(receipts[0].guid()), "103");
    const auto& guids = receipts[0].control_message_data().message_downloaded().message_guids();
    ASSERT_EQ(guids.size(), 1);
    EXPECT_EQ(guids[0], guid);
  }
  // The receipts were confirmed: no receipt answers a receipt.
  EXPECT_EQ(server->mailboxSize(b.account, b.device), 0u);
}

TEST_F(ReceiptTest, AReceiptAnswersTheSendersHeldPollAtOnce) {
  const ClientDevice a = registerAccount();
  const ClientDevice b = registerAccount();
  const std::string guid = sendOk(a, message(a, b.account));
  test::PendingTask held(ChatMessageServiceClient(*channel).getNewMessages({}, as(a)));
  // A message is not copied back to the device that sent it, so a's mailbox is empty and its poll
  // is held until b's confirmation posts the receipt.
  EXPECT_FALSE(test::waitUntil([&] { return held.done(); }, 100ms));
  take(b);
  ASSERT_TRUE(held.wait(4s));  // before the hold of 5 s passes
  const auto answer = held.result();
  ASSERT_EQ(answer.response.chat_messages_size(), 1);
  EXPECT_EQ(answer.response.chat_messages(0).control_message_data().type(),
            pb::CONTROL_MESSAGE_MESSAGE_DOWNLOADED);
}

// Runs the same exchange with and without a read receipt, on fresh accounts each time so that no
// mail is left over from the round before. The reader's other device learns of the read in both
// cases; only the sender's share differs.
TEST_F(ReceiptTest, ReadMarksGoToTheSenderAndTheReadersOtherDevicesOrOnlyTheLatter) {
  for (const bool withReceipt : {true, false}) {
    SCOPED_TRACE(withReceipt);
    const ClientDevice a = registerAccount();
    const ClientDevice b = registerAccount();
    const ClientDevice b2 = otherDevice(b);
    const std::string guid = sendOk(a, message(a, b.account));
    // The order matters: confirming on b posts a download receipt to a, so a has to be emptied
    // last. Otherwise that receipt would still be there and upset the count of 1 or 0 below.
    take(b);
    take(b2);
    take(a);
    ChatMessageServiceClient client(*channel);
    if (withReceipt) {
      pb::MarkMessagesReadRequest request;
      request.add_message_guids(guid);
      ASSERT_EQ(runTask(client.markMessagesRead(request, as(b)))->response.response_status(),
                pb::RESPONSE_STATUS_OK);
    } else {
      pb::MarkMessagesReadWithoutRRRequest request;
      request.add_message_guids(guid);
      ASSERT_EQ(runTask(client.markMessagesReadWithoutReadReceipt(request, as(b)))
                    ->response.response_status(),
                pb::RESPONSE_STATUS_OK);
    }
    // The device that did the reading gets no mark of its own action.
    EXPECT_EQ(server->mailboxSize(b.account, b.device), 0u);
    EXPECT_EQ(server->mailboxSize(a.account, a.device), withReceipt ? 1u : 0u);
    const auto read = controls(take(b2), pb::CONTROL_MESSAGE_MESSAGE_READ);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].sender_guid(), b.account);
    EXPECT_EQ(read[0].target_guid(), b.account);  // the original message's target
    ASSERT_EQ(read[0].control_message_data().message_read().message_guids_size(), 1);
    EXPECT_EQ(read[0].control_message_data().message_read().message_guids(0), guid);
  }
}

using ScheduleTest = BackendClientTest;

TEST_F(ScheduleTest, AScheduledMessageReachesTheRecipientWhenDueAndTheSenderLearnsIt) {
  const ClientDevice a = registerAccount();
  const ClientDevice a2 = otherDevice(a);
  const ClientDevice b = registerAccount();
  pb::ChatMessage scheduled = message(a, b.account);
  *scheduled.mutable_shipping_date() = timestampIn(1500ms);
  // The withdrawal test below leaves this flag out and its message is still counted as scheduled,
  // so the shipping date alone is enough to hold a message back.
  scheduled.set_timed_message(true);
  const std::string guid = sendOk(a, scheduled);
  EXPECT_EQ(server->scheduledCount(), 1u);
  EXPECT_EQ(server->mailboxSize(b.account, b.device), 0u);
  EXPECT_EQ(server->mailboxSize(a2.account, a2.device), 1u);  // the sender's other device at once

  // The message is due after 1.5 s; the 8 s are only a generous limit, since the wait ends as soon
  // as the copy arrives.
  ASSERT_TRUE(test::waitUntil([&] { return server->mailboxSize(b.account, b.device) == 1; }, 8s));
  EXPECT_EQ(server->scheduledCount(), 0u);
  const auto got = take(b);
  ASSERT_EQ(got.size(), 1u);
  // The GUID answered at scheduling time is the one delivered, so the sender can match the later
  // notice to its message.
  EXPECT_EQ(got[0].guid(), guid);
  // controls filters by type because other mail is waiting too: a2 still has its copy of the
  // message, and taking b's mail posted download receipts.
  for (const ClientDevice* device : {&a, &a2}) {
    const auto sent = controls(take(*device), pb::CONTROL_MESSAGE_MESSAGE_SENT);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].control_message_data().message_sent().message_guid(), guid);
  }
}

TEST_F(ScheduleTest, RemoveScheduledMessagesWithdrawsOnlyTheSendersOwn) {
  const ClientDevice a = registerAccount();
  const ClientDevice b = registerAccount();
  pb::ChatMessage scheduled = message(a, b.account);
  *scheduled.mutable_shipping_date() = timestampIn(1h);
  // Due in an hour, the message cannot be delivered during the test, so the count can fall only
  // through a removal.
  const std::string guid = sendOk(a, scheduled);
  pb::RemoveScheduledMessagesRequest request;
  request.add_guids(guid);
  ChatMessageServiceClient client(*channel);
  // The recipient's attempt completes as a call but changes nothing; only the call is checked
  // here, and the count on the next line shows that the message is still scheduled.
  ASSERT_TRUE(runTask(client.removeScheduledMessages(request, as(b)))->ok());
  EXPECT_EQ(server->scheduledCount(), 1u);
  ASSERT_EQ(runTask(client.removeScheduledMessages(request, as(a)))->response.response_status(),
            pb::RESPONSE_STATUS_OK);
  EXPECT_EQ(server->scheduledCount(), 0u);
}

}  // namespace
}  // namespace mervo::message_relay_test
