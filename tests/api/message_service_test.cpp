// The message service against the local backend's scripted answers: the long poll's passes,
// store then confirm, the account switch, and the send with its status mappings.
#include "api/message_service.h"

#include "api/grpc/auth_service_client.h"
#include "api/grpc/chat_message_service_client.h"
#include "api/message_status_rules.h"
#include "api/service_fixture.h"
#include "model/outgoing_message.h"
#include "net/mervo/pb/chat_message_service.pb.h"
#include "support/fake_model_services.h"

#include <grpcpp/client_context.h>

#include <chrono>
#include <functional>
#include <vector>

namespace mervo::message_service_test {
namespace {

namespace pb = ::net::mervo::pb;
using namespace std::chrono_literals;
using backend::Answer;
using test::LogCapture;

// Full gRPC method paths of the form /package.Service/Method. The same string is the key for
// scripting an answer and for reading the journal of calls the server received, so a test sets up
// and counts a call with one constant.
const std::string kGetNew = "/net.mervo.pb.ChatMessageService/GetNewMessages";
const std::string kConfirm = "/net.mervo.pb.ChatMessageService/ConfirmMessageDownloaded";
const std::string kSend = "/net.mervo.pb.ChatMessageService/SendMessage";
const std::string kMarkRead = "/net.mervo.pb.ChatMessageService/MarkMessagesRead";
const std::string kMarkReadNoReceipt =
    "/net.mervo.pb.ChatMessageService/MarkMessagesReadWithoutReadReceipt";
const std::string kGetMessage = "/net.mervo.pb.ChatMessageService/GetMessage";
const std::string kRemoveScheduled = "/net.mervo.pb.ChatMessageService/RemoveScheduledMessages";

const QString kMe = QStringLiteral("0:{11111111-1111-4111-8111-111111111111}");
const QString kOther = QStringLiteral("0:{99999999-1111-4111-8111-111111111111}");
const QString kPartner = QStringLiteral("0:{22222222-2222-4222-8222-222222222222}");
const QString kMessage = QStringLiteral("100:{44444444-4444-4444-8444-444444444444}");

// Pads i in decimal to the twelve digits of the last group, so 7 gives
// 100:{00000000-0000-4000-8000-000000000007}. Decimal digits are also hex digits, so the result
// keeps the GUID form, and different numbers give different GUIDs.
QString wireGuid(int i) {
  return QStringLiteral("100:{00000000-0000-4000-8000-%1}").arg(i, 12, 10, QLatin1Char('0'));
}

// An OK answer holding messages numbered from first to first + count - 1: batch(99, 100) holds 100
// to 198. Give a later answer a range of its own when a test tells messages apart by GUID.
// batch(0) is an answered poll with nothing in it.
std::shared_ptr<pb::NewMessagesResponse> batch(int count, int first = 0) {
  auto response = std::make_shared<pb::NewMessagesResponse>();
  response->set_response_status(pb::RESPONSE_STATUS_OK);
  for (int i = first; i < first + count; ++i) {
    auto* message = response->add_chat_messages();
    message->set_guid(wireGuid(i).toStdString());
    message->set_chat_message_type(pb::CHAT_MESSAGE_TYPE_REGULAR);
  }
  return response;
}

// Counts the hand-overs of stored messages to processing. A poll must hand over with isFromPush
// false, which is checked on each call.
class FakeJobs : public IncomingJobSpooler {
 public:
  int spooled = 0;
  std::function<void()> onSpool;
  QCoro::Task<> spoolProcessIncomingMessages(bool isFromPush, bool) override {
    EXPECT_FALSE(isFromPush);
    ++spooled;
    // Runs inside the call, before the coroutine returns, so a test can record what the server has
    // received at exactly this moment.
    if (onSpool) onSpool();
    co_return;
  }
};

// Stands in for the job that works through waiting sends. The tests read its count to see how
// often the recovery logic woke them.
class FakeOutgoingJobs : public OutgoingJobSpooler {
 public:
  int spooled = 0;
  QCoro::Task<> spoolProcessOutgoingMessages() override {
    ++spooled;
    co_return;
  }
};

class FakeOutgoing : public OutgoingRecordRemover {
 public:
  QStringList deleted;
  QCoro::Task<> deleteOutgoingMessage(std::shared_ptr<ChatMessage> message) override {
    deleted << message->guid();
    co_return;
  }
};

// Keeps the pointers it was given, not copies, so a test can check which object was passed and
// which key it carried. Setting answer to false plays a failed upload.
class FakeUploader : public AttachmentUploader {
 public:
  bool answer = true;
  std::vector<std::shared_ptr<ChatMessage>> messages;
  QCoro::Task<bool> uploadAttachment(std::shared_ptr<Attachment>,
                                     std::shared_ptr<ChatMessage> message) override {
    messages.push_back(message);
    co_return answer;
  }
};

// An in-memory store with a switch for each way of failing: a GUID in failing loses one message,
// failAnswer loses the whole answer, and failSync saves the messages but reports that they are not
// synced.
class FakeStore : public MessageServiceStore {
 public:
  QStringList saved;
  QSet<QString> failing;
  std::map<QString, std::shared_ptr<ChatMessage>> messages;
  // The whole answer fails, as a rolled-back transaction does.
  bool failAnswer = false;
  // The log cannot be synced after the commit.
  bool failSync = false;
  std::function<void()> onSync;
  QCoro::Task<bool> syncSaved() override {
    if (onSync) onSync();
    co_return !failSync;
  }
  // A failing GUID is reported as false and leaves no trace in saved. The others are appended in
  // the order they are saved, which the tests compare with the order of the confirmed GUIDs.
  QCoro::Task<bool> savePbMessage(QString guid, pb::ChatMessage) override {
    if (failing.contains(guid)) co_return false;
    saved << guid;
    co_return true;
  }
  QCoro::Task<std::vector<bool>> savePbMessages(std::vector<pb::ChatMessage> messages) override {
    // One false for each message, so the result has the length of the input as a real answer has.
    // The base version is not called, so saved stays as it was.
    if (failAnswer) co_return std::vector<bool>(messages.size(), false);
    auto saving = MessageServiceStore::savePbMessages(std::move(messages));
    co_return co_await std::move(saving);
  }
  // Returns the very object held in the map, so a key or IV the service writes to the stored copy
  // can be seen by the test. An unknown GUID gives a null pointer.
  QCoro::Task<std::shared_ptr<ChatMessage>> loadMessage(QString guid) override {
    const auto it = messages.find(guid);
    co_return it == messages.end() ? std::shared_ptr<ChatMessage>() : it->second;
  }
};

// Gives the GUIDs in the order they were sent. A journal entry that holds no request of this type
// gives an empty list, so a comparison with expected GUIDs then fails instead of dereferencing
// null.
QStringList confirmedGuids(const backend::JournalEntry& call) {
  QStringList guids;
  if (const auto* request = call.request<pb::ConfirmMessageDownloadedRequest>()) {
    for (const auto& guid : request->message_guids()) guids << QString::fromStdString(guid);
  }
  return guids;
}

class MessageServiceTest : public test::ServiceTest {
 protected:
  // The hooks, the signed-in account and the confirmation answer are put in place before the reset
  // at the end, so the service that a test goes on to use starts with them.
  void SetUp() override {
    ServiceTest::SetUp();
    setMessageServiceHooks({jobs, outgoing, uploader, store, outgoingJobs});
    models.signIn(kMe);
    partner = models.addContact(kPartner, QStringLiteral("Partner"));
    partner->setSharedSecret(QByteArray(32, 'S'));
    // A standing answer: it serves each confirmation for which a test has not queued an answer of
    // its own with scriptOnce. Queued answers are used first.
    server->script(kConfirm, Answer::responseStatus(kConfirm, pb::RESPONSE_STATUS_OK));
    MessageService::resetForTests();
  }
  // The service is reset while the fakes are still installed, and only then are the hooks emptied.
  // The poll times and the hooks are not members of the fixture, so without these lines they would
  // carry over into the next test.
  void TearDown() override {
    MessageService::resetForTests();
    MessageService::setPollTimes(std::nullopt);
    setMessageServiceHooks({});
    ServiceTest::TearDown();
  }

  static MessageService& service() { return MessageService::instance(); }
  // Both flags must be clear. startPolling is set while a start is still waiting for its channel
  // to be rebuilt, and a test that looked at the loop in that pause must not take it for finished.
  // The result is false when the wait runs out, so callers assert it.
  bool waitForLoopEnd() {
    return test::waitUntil([] { return !service().polling() && !service().startPolling(); });
  }
  // Builds a new object on each call, but with the same GUID. That lets a test hold two separate
  // copies of one message.
  static std::shared_ptr<ChatMessage> textMessage() {
    auto message =
        std::make_shared<ChatMessage>(kPartner, kMessage, ChatMessageType::regularMessage);
    message->senderGuid = kMe;
    message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
    message->chatMessageData->content = QByteArray("hello");
    return message;
  }
  // A record of a text message whose stored copy is in the store.
  std::shared_ptr<OutgoingMessage> record() {
    // The message in the record and the one in the store are two objects with one GUID. If they
    // were shared, the checks that the service copies the key and IV to the stored message would
    // pass without any copying.
    const auto message = textMessage();
    store->messages[kMessage] = textMessage();
    auto outgoingRecord = std::make_shared<OutgoingMessage>(QStringLiteral("out-1"),
                                                            OutgoingMessageType::chatMessage);
    outgoingRecord->chatMessage = message;
    return outgoingRecord;
  }
  std::optional<SendMessageInfo> send(std::shared_ptr<OutgoingMessage> outgoingRecord) {
    // Flattens two layers: a task that gave no value and a send that finished without an answer
    // both become nullopt. A test that must tell the two apart has to use test::start, as the late
    // send does.
    return test::runTask(service().sendChatMessage(std::move(outgoingRecord)))
        .value_or(std::nullopt);
  }

  // GoogleTest builds a new fixture object for each test, so the counters and lists in these fakes
  // start empty every time.
  test::FakeModelServices models;
  std::shared_ptr<FakeJobs> jobs = std::make_shared<FakeJobs>();
  std::shared_ptr<FakeOutgoing> outgoing = std::make_shared<FakeOutgoing>();
  std::shared_ptr<FakeUploader> uploader = std::make_shared<FakeUploader>();
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  std::shared_ptr<FakeOutgoingJobs> outgoingJobs = std::make_shared<FakeOutgoingJobs>();
  std::shared_ptr<Contact> partner;
};

// --- the gRPC errors: one table with the texts the server may send ---

TEST(MessageStatusRulesTest, GrpcErrors) {
  using C = grpc::StatusCode;
  using A = SendErrorAction;
  using S = SendMessageStatus;
  // One error and what it means on both sides: poll is the response status a poll treats it as, or
  // none, and action with status is what a send makes of it.
  struct Row {
    C code;
    const char* text;
    std::optional<int> poll;
    A action;
    S status;
  };
  // For UNKNOWN the text decides, not the code. A text containing 499 gives RIP and
  // accountDeleted, while "other" gives UNKNOWN_ERROR for the poll and badRequest for the send.
  // Rows of one code must therefore keep texts that lead to different rules.
  const Row rows[] = {
      {C::CANCELLED, "Cancelled", pb::RESPONSE_STATUS_OK, A::status, S::error},
      {C::UNKNOWN, "HTTP 499 client closed", pb::RESPONSE_STATUS_RIP, A::accountDeleted, S::gone},
      {C::UNKNOWN, "forcefully terminated", pb::RESPONSE_STATUS_TIMEOUT, A::status, S::error},
      {C::UNKNOWN, "cannot unmarshal", pb::RESPONSE_STATUS_INTERNAL_ERROR, A::status,
       S::badRequest},
      {C::UNKNOWN, "other", pb::RESPONSE_STATUS_UNKNOWN_ERROR, A::status, S::badRequest},
      {C::DEADLINE_EXCEEDED, "", pb::RESPONSE_STATUS_GATEWAY_TIMEOUT, A::status, S::sentPartially},
      {C::RESOURCE_EXHAUSTED, "", std::nullopt, A::tooLarge, S::tooLarge},
      {C::INTERNAL, "Failed to parse", pb::RESPONSE_STATUS_INTERNAL_ERROR, A::status,
       S::noComprende},
      {C::UNAVAILABLE, "Socket closed", pb::RESPONSE_STATUS_SERVICE_UNAVAILABLE, A::noAnswer,
       S::none},
      {C::UNAUTHENTICATED, "", pb::RESPONSE_STATUS_UNAUTHORIZED, A::status, S::unauthorized},
      {C::PERMISSION_DENIED, "", std::nullopt, A::status, S::noComprende},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(int(row.code)) + " " + row.text);
    const GrpcErrorRule rule = grpcErrorRule(grpc::Status(row.code, row.text));
    EXPECT_EQ(rule.pollStatus, row.poll);
    EXPECT_EQ(rule.sendAction, row.action);
    // The status counts only when the action is to report one. For the other actions the last
    // column of the row is not compared, so changing it there does not change the test.
    if (row.action == A::status) {
      EXPECT_EQ(rule.sendStatus, row.status);
    }
  }
  // A status inside an answer has its own mapping, apart from the gRPC errors. TIMEOUT in an
  // answer means sentPartially, whereas the error "forcefully terminated", which a poll also
  // treats as TIMEOUT, gives a send the status error.
  EXPECT_EQ(statusFromPb(pb::RESPONSE_STATUS_RIP), S::gone);
  EXPECT_EQ(statusFromPb(pb::RESPONSE_STATUS_TIMEOUT), S::sentPartially);
  EXPECT_EQ(statusFromPb(pb::RESPONSE_STATUS_INTERNAL_ERROR), S::error);
  EXPECT_EQ(statusFromPb(pb::RESPONSE_STATUS_TOO_EARLY), S::none);
}

// --- the long poll ---

TEST_F(MessageServiceTest, ConstructionBuildsTheChannelAndListens) {
  // The first call of service() has already built the first channel by the time it returns. The
  // channel number grows by one with each rebuild, so the tests use it to tell a rebuilt channel
  // from a kept one.
  EXPECT_TRUE(service().initialized());
  EXPECT_EQ(service().channelNumber(), 1);
  DeviceState::instance().notifyListeners(QStringLiteral("test"));
  EXPECT_EQ(service().channelNumber(), 1);  // still online: nothing rebuilt
}

// The rebuild belongs to the change from offline to online. Going offline leaves the number at 1,
// and the successful check afterwards takes it to 2.
TEST_F(MessageServiceTest, TheChannelIsRebuiltWhenTheDeviceComesOnline) {
  ASSERT_EQ(service().channelNumber(), 1);
  clock->advance(DeviceState::kThrottle);  // past the check made when the state was created
  hostLookup->standing = test::FakeHostLookup::failure();
  ASSERT_EQ(test::runTask(DeviceState::instance().checkConnectivity()), false);
  EXPECT_EQ(service().channelNumber(), 1);
  // Connectivity checks are throttled, so the clock has to pass the interval again. Otherwise the
  // second check would come too soon after the first to take up the new host lookup answer.
  clock->advance(DeviceState::kThrottle);
  hostLookup->standing = test::FakeHostLookup::online();
  ASSERT_EQ(test::runTask(DeviceState::instance().checkConnectivity()), true);
  EXPECT_EQ(service().channelNumber(), 2);
  EXPECT_FALSE(service().channelBroken());
}

// An answer of 100 messages is full, so even a loop asked to stop fetches once more. The second
// answer has 99 and ends it. With number 7 failing to store, 99 + 99 = 198 messages are saved.
TEST_F(MessageServiceTest, AFullBatchKeepsAOneShotLoopGoing) {
  server->scriptOnce(kGetNew, Answer::reply(batch(100)));
  server->scriptOnce(kGetNew, Answer::reply(batch(99, 100)));
  store->failing.insert(wireGuid(7));
  service().throttleReceiveMessages();
  ASSERT_TRUE(waitForLoopEnd());
  EXPECT_EQ(server->journal(kGetNew).size(), 2u);
  EXPECT_EQ(store->saved.size(), 198);
  const auto confirms = server->journal(kConfirm);
  ASSERT_EQ(confirms.size(), 2u);
  EXPECT_EQ(confirmedGuids(confirms[0]).size(), 99);
  // The one message that was not stored must be missing from the confirmation, while the other 99
  // of the same answer are still confirmed. A confirmed message would not be delivered again.
  EXPECT_FALSE(confirmedGuids(confirms[0]).contains(wireGuid(7)));
  EXPECT_EQ(confirmedGuids(confirms[1]).size(), 99);
  EXPECT_EQ(confirmedGuids(confirms[0]), store->saved.mid(0, 99));
  EXPECT_EQ(jobs->spooled, 2);
  EXPECT_TRUE(service().stopRequested());
  EXPECT_TRUE(service().oneShotMode());
  EXPECT_FALSE(service().processing());
  // The stop request stays: a poll started by the retry timer runs one-shot too.
  server->scriptOnce(kGetNew, Answer::reply(batch(0)));
  // receiveMessages alone would keep polling. Since the stop request is still set, the loop ends
  // after this one empty answer, and the journal goes from 2 to 3.
  service().receiveMessages(false, false);
  ASSERT_TRUE(waitForLoopEnd());
  EXPECT_EQ(server->journal(kGetNew).size(), 3u);
}

// A committed answer is handed to processing before its confirmation goes out, once per pass,
// and is on disk before the confirmation; an answer that could not be stored, or whose sync
// failed, is not confirmed, and its pass still spools at its end.
TEST_F(MessageServiceTest, AStoredAnswerIsSpooledAndSyncedBeforeItsConfirmation) {
  // Each hook notes how many confirmations the server had received when it ran. The expected value
  // {0} therefore checks two things at once: the hook ran exactly once, and it ran before the
  // first confirmation.
  std::vector<std::size_t> confirmsAtSpool;
  std::vector<std::size_t> confirmsAtSync;
  jobs->onSpool = [&] { confirmsAtSpool.push_back(server->journal(kConfirm).size()); };
  store->onSync = [&] { confirmsAtSync.push_back(server->journal(kConfirm).size()); };
  server->scriptOnce(kGetNew, Answer::reply(batch(3)));
  service().throttleReceiveMessages();
  ASSERT_TRUE(waitForLoopEnd());
  EXPECT_EQ(jobs->spooled, 1);
  EXPECT_EQ(confirmsAtSpool, std::vector<std::size_t>{0});
  EXPECT_EQ(confirmsAtSync, std::vector<std::size_t>{0});
  ASSERT_EQ(server->journal(kConfirm).size(), 1u);
  EXPECT_EQ(confirmedGuids(server->journal(kConfirm)[0]), store->saved);

  // The message is saved, so the total goes from 3 to 4, but the failed sync holds back its
  // confirmation and the count stays at 1. Confirming here could lose the mail if the machine went
  // down before the data reached the disk.
  store->failSync = true;
  server->scriptOnce(kGetNew, Answer::reply(batch(1, 20)));
  service().throttleReceiveMessages();
  ASSERT_TRUE(waitForLoopEnd());
  EXPECT_EQ(store->saved.size(), 4);
  EXPECT_EQ(server->journal(kConfirm).size(), 1u);
  store->failSync = false;

  store->failAnswer = true;
  server->scriptOnce(kGetNew, Answer::reply(batch(2, 10)));
  service().throttleReceiveMessages();
  ASSERT_TRUE(waitForLoopEnd());
  EXPECT_EQ(server->journal(kGetNew).size(), 3u);
  // Three passes, three hand-overs: the stored answer, the one that could not be synced and the
  // one that could not be stored.
  EXPECT_EQ(jobs->spooled, 3);
  EXPECT_EQ(server->journal(kConfirm).size(), 1u);
}

// An answer the store cannot take (a full disk) comes again at once; the next fetch waits 1 s,
// then 2 s, 4 s and longer, with a line each; once an answer is stored the fetches follow
// without a wait again.
TEST_F(MessageServiceTest, AnAnswerTheStoreCannotTakeIsFetchedAgainAfterAGrowingWait) {
  LogCapture log;
  store->failAnswer = true;
  server->script(kGetNew, Answer::reply(batch(1)));
  const auto fetches = [this] { return server->journal(kGetNew).size(); };
  service().receiveMessages(false, false);
  ASSERT_TRUE(test::waitUntil([&] { return fetches() == 1; }));
  for (const int wait : {1000, 2000, 4000, 8000}) {
    SCOPED_TRACE(wait);
    const std::size_t before = fetches();
    // The clock may be moved only once the loop is asleep. If it were advanced earlier, the sleep
    // would begin at the later time and the wait measured below would be too long.
    ASSERT_TRUE(test::waitUntil([] { return Clock::pendingSleeps() > 0; }));
    EXPECT_EQ(log.count(LogLevel::Warning,
                        QStringLiteral("_longPollMessages: nothing of the answer was stored - next "
                                       "fetch in %1 ms")
                            .arg(wait)),
              1);
    // Stops one millisecond short of the wait and lets pending events run, so a fetch that came
    // too early would show. The last millisecond then has to release it.
    clock->advance(std::chrono::milliseconds(wait - 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(fetches(), before);
    const bool last = wait == 8000;
    // Storing is allowed again just before the last wait ends, so the fetch that follows is the
    // first one to be stored.
    if (last) store->failAnswer = false;
    clock->advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return fetches() > before; }));
    // Once an answer is stored the fetches follow without a wait: more than one may be seen.
    if (!last) {
      EXPECT_EQ(fetches(), before + 1);
    }
  }
  // One fetch before the loop and one after each of the four waits make five, and the fifth is
  // stored. Reaching seven below while the clock stands still proves that no wait comes in
  // between.
  ASSERT_TRUE(test::waitUntil([&] { return !store->saved.isEmpty(); }));
  // Stored: the next fetch comes without a wait.
  ASSERT_TRUE(test::waitUntil([&] { return fetches() >= 7; }));
  // The standing script would feed the loop for ever. This call sets the stop request, so the loop
  // ends after its current pass and none is left running when the test returns.
  service().throttleReceiveMessages();
  ASSERT_TRUE(waitForLoopEnd());
}

TEST_F(MessageServiceTest, ElevenErrorPassesEndTheLoopAndAGoodPassResetsTheCount) {
  LogCapture log;
  const auto teapot = Answer::responseStatus(kGetNew, pb::RESPONSE_STATUS_I_AM_A_TEAPOT);
  // Five errors, one good pass, then errors without end. The limit is passed at the eleventh error
  // in a row, so there are 5 + 1 + 11 = 17 fetches. Without the reset the loop would already end
  // at the sixth error after the good pass, with 12.
  for (int i = 0; i < 5; ++i) server->scriptOnce(kGetNew, teapot);
  server->scriptOnce(kGetNew, Answer::reply(batch(0)));
  server->script(kGetNew, teapot);
  service().receiveMessages(false, false);
  ASSERT_TRUE(waitForLoopEnd());
  EXPECT_EQ(server->journal(kGetNew).size(), 5u + 1u + 11u);
  EXPECT_EQ(log.count(LogLevel::Warning,
                      QStringLiteral("_longPollMessages: errorCount exceeds 10 - giving up")),
            1);
  EXPECT_EQ(log.count(LogLevel::Info, QStringLiteral("_longPollMessages: errorCount reset")), 1);
  // Error passes hand over to processing as well, one call for each of the 17 passes.
  EXPECT_EQ(jobs->spooled, 17);
  EXPECT_FALSE(service().oneShotMode());
}

TEST_F(MessageServiceTest, PassTable) {
  // The expected effect of one pass: whether it marks the channel broken, whether it ends a loop
  // that would otherwise go on, and whether it raises an alert for the user.
  struct Row {
    const char* name;
    Answer answer;
    bool broken;
    bool stops;  // in a loop that is not one-shot
    bool alert;
  };
  const std::vector<Row> rows = {
      {"CANCELLED counts as OK", Answer::failure(grpc::StatusCode::CANCELLED, "gone"), false, false,
       false},
      {"499", Answer::failure(grpc::StatusCode::UNKNOWN, "status 499 from proxy"), false, true,
       true},
      {"INTERNAL", Answer::failure(grpc::StatusCode::INTERNAL, "Failed to parse"), true, false,
       false},
      {"UNAVAILABLE", Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"), true, true, false},
      {"GONE", Answer::responseStatus(kGetNew, pb::RESPONSE_STATUS_GONE), false, true, true},
      {"TIMEOUT", Answer::responseStatus(kGetNew, pb::RESPONSE_STATUS_TIMEOUT), false, true, false},
      {"GATEWAY_TIMEOUT", Answer::responseStatus(kGetNew, pb::RESPONSE_STATUS_GATEWAY_TIMEOUT),
       false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a new service with empty journal, scripts and alerts, so the counts
    // below belong to that row alone. clearScripts also drops the confirmation answer from SetUp,
    // which is why it is scripted again.
    MessageService::resetForTests();
    services.alerts.clear();
    server->clearJournal();
    server->clearScripts();
    server->script(kConfirm, Answer::responseStatus(kConfirm, pb::RESPONSE_STATUS_OK));
    server->scriptOnce(kGetNew, row.answer);
    // A pass that does not stop the loop is followed by one that does.
    server->script(kGetNew, Answer::responseStatus(kGetNew, pb::RESPONSE_STATUS_UNAUTHORIZED));
    service().receiveMessages(false, false);
    ASSERT_TRUE(test::waitUntil([&] { return !server->journal(kGetNew).empty(); }));
    // A broken channel is rebuilt after 1 to 2 s before the next pass.
    if (row.broken && !row.stops) {
      ASSERT_TRUE(test::waitUntil([] { return service().channelBroken(); }));
      // Two seconds is the upper end of the random pause, so the rebuild is due whatever delay was
      // drawn.
      clock->advance(2s);
    }
    ASSERT_TRUE(waitForLoopEnd());
    EXPECT_EQ(server->journal(kGetNew).size(), row.stops ? 1u : 2u);
    // A broken channel stays broken only when the loop stops on it. UNAVAILABLE ends with one
    // fetch and channel 1 still broken. INTERNAL goes on, so it ends with two fetches and a
    // rebuilt channel 2 that is not broken.
    EXPECT_EQ(service().channelBroken(), row.broken && row.stops);
    EXPECT_EQ(service().channelNumber(), row.broken && !row.stops ? 2 : 1);
    EXPECT_EQ(services.alerts.size(), row.alert ? 1u : 0u);
  }
}

TEST_F(MessageServiceTest, ASecondStartArmsTheRetryWhichFindsTheLoopRunning) {
  LogCapture log;
  // A lost connection leaves the channel broken: the next start waits 1 to 2 s to rebuild it,
  // with startPolling still set.
  server->scriptOnce(kGetNew, Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  service().receiveMessages(false, false);
  ASSERT_TRUE(waitForLoopEnd());
  ASSERT_TRUE(service().channelBroken());
  server->script(kGetNew, Answer::reply(batch(0), 300ms));
  service().receiveMessages(false, false);
  EXPECT_TRUE(service().startPolling());
  // The first start has not yet finished, so this one cannot enter the loop and arms the retry
  // timer instead.
  service().receiveMessages(false, false);
  EXPECT_TRUE(service().retryTimerRunning());
  EXPECT_EQ(
      log.count(LogLevel::Info, QStringLiteral("_longPollMessages: Locked. Retry in 2000 ms")), 1);
  // This one step does two things: it ends the pause before the channel is rebuilt and it fires
  // the retry timer. The retry then meets the first start, logs that the loop is locked and
  // fetches nothing itself, so the journal shows 2 polls and not 3.
  clock->advance(2s);
  EXPECT_FALSE(service().retryTimerRunning());
  EXPECT_TRUE(test::waitUntil([&] { return server->journal(kGetNew).size() == 2u; }));
  EXPECT_TRUE(log.contains(QStringLiteral("_longPollMessages: Loop locked")));
  service().throttleReceiveMessages();
  ASSERT_TRUE(waitForLoopEnd());
}

TEST_F(MessageServiceTest, AnAnswerForThePreviousAccountIsNeitherStoredNorConfirmed) {
  // The switch rebuilds the channel: the held poll ends cancelled, counted as OK.
  server->scriptOnce(kGetNew, Answer::reply(batch(3), 2000ms));
  service().throttleReceiveMessages();
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kGetNew).size() == 1; }));
  // The account is replaced first and the service told afterwards, so that the poll it cuts off
  // ends under the new account.
  models.identity.directory->account = std::make_shared<Account>(kOther, OVKeyPairMap{});
  service().accountSwitched();
  ASSERT_TRUE(waitForLoopEnd());
  EXPECT_EQ(service().channelNumber(), 2);
  EXPECT_TRUE(store->saved.isEmpty());
  EXPECT_TRUE(server->journal(kConfirm).empty());

  // An answer that still arrives after the account changed.
  server->scriptOnce(kGetNew, Answer::reply(batch(3), 300ms));
  service().throttleReceiveMessages();
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kGetNew).size() == 2; }));
  // The account changes while the poll is held, this time without accountSwitched. The poll is not
  // cut and its three messages do arrive, so the loop itself has to notice the change and drop
  // them.
  models.signIn(kMe);
  ASSERT_TRUE(waitForLoopEnd());
  EXPECT_TRUE(store->saved.isEmpty());
  EXPECT_TRUE(server->journal(kConfirm).empty());
}

// The answer is held back and the test clock is moved past the limit, so the poll gives up first.
// The call must have reached the server before the clock moves, hence the wait on the journal.
TEST_F(MessageServiceTest, APollTimeOutMarksTheChannelBroken) {
  server->scriptOnce(kGetNew, Answer::reply(batch(0), 400ms));
  service().throttleReceiveMessages();
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kGetNew).size() == 1; }));
  clock->advance(MessageService::kPollTimeout);
  ASSERT_TRUE(waitForLoopEnd());
  EXPECT_TRUE(service().channelBroken());
  EXPECT_EQ(service().errorCount(), 0);  // an error pass with the stop request set
}

// A refused confirmation (an expired token) is only logged: the mail comes again with a later
// poll. Rebuilding the channel for it would cut the sends in flight on it.
TEST_F(MessageServiceTest, ARefusedConfirmationLeavesTheChannelAlone) {
  server->scriptOnce(kGetNew, Answer::reply(batch(1)));
  server->scriptOnce(kConfirm,
                     Answer::failure(grpc::StatusCode::UNAUTHENTICATED, "Invalid access token"));
  LogCapture logs;
  service().throttleReceiveMessages();
  ASSERT_TRUE(waitForLoopEnd());
  // The confirmation went out once and was not repeated, unlike the refused sends and polls of the
  // token test further down.
  ASSERT_EQ(server->journal(kConfirm).size(), 1u);
  EXPECT_TRUE(logs.contains(QStringLiteral("flushConfirmDownloads: Sending failed err=")));
  EXPECT_FALSE(service().channelBroken());
}

// A poll stopped for want of the backend restarts after 10, 20, 40 ... ms (the test profile),
// never waiting longer than the bound; an answer starts the back-off afresh.
TEST_F(MessageServiceTest, AStopForWantOfTheBackendRestartsWithABoundedBackOff) {
  LogCapture log;
  MessageService::setPollTimes(PollTimes::testProfile());
  const auto down = Answer::failure(grpc::StatusCode::UNAVAILABLE, "down");
  // The delay doubles from 10 to 160 ms. The next would be 320 and is cut to the bound of 300,
  // where it stays. There is one failing answer for each entry, and the eighth poll is the first
  // to succeed.
  const std::vector<int> waits{10, 20, 40, 80, 160, 300, 300};
  for (std::size_t i = 0; i < waits.size(); ++i) server->scriptOnce(kGetNew, down);
  server->script(kGetNew, Answer::reply(batch(0), 300ms));
  service().receiveMessages(false, false);
  for (std::size_t i = 0; i < waits.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(test::waitUntil([] { return service().recoveryTimerRunning(); }));
    EXPECT_FALSE(service().polling());
    EXPECT_TRUE(service().pollRecoveryPending());
    // The log is kept for the whole test, so the line for the second 300 ms wait is counted
    // together with the first. Only the last entry repeats its neighbour and expects 2.
    EXPECT_EQ(log.count(LogLevel::Info,
                        QStringLiteral("_longPollMessages: Backend unreachable - restart in %1 ms")
                            .arg(waits[i])),
              i > 0 && waits[i] == waits[i - 1] ? 2 : 1);
    clock->advance(std::chrono::milliseconds(waits[i] - 1));
    EXPECT_TRUE(service().recoveryTimerRunning());
    clock->advance(1ms);
    EXPECT_FALSE(service().recoveryTimerRunning());
    EXPECT_TRUE(service().polling());
    clock->advance(20ms);  // the rebuilt channel's pause
    // Restart i is poll number i + 2: the first start made one poll, and each round of this loop
    // adds another.
    ASSERT_TRUE(test::waitUntil([&] { return server->journal(kGetNew).size() == i + 2; }));
  }
  // The held poll answers: nothing is pending, and the next failure waits 10 ms again.
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kGetNew).size() >= waits.size() + 2; }));
  // Nine polls mean that the eighth, the first held one, was answered. That answer is what clears
  // the pending recovery and sets the delay back to its first value.
  EXPECT_FALSE(service().pollRecoveryPending());
  EXPECT_EQ(service().nextRecoveryDelay(), 10ms);
  EXPECT_EQ(log.count(LogLevel::Info, QStringLiteral("_longPollMessages done")), int(waits.size()));
  service().throttleReceiveMessages();
  ASSERT_TRUE(waitForLoopEnd());
  EXPECT_FALSE(service().recoveryTimerRunning());
}

// The connection is cut and made again long before the back-off has passed: the poll restarts
// at once.
TEST_F(MessageServiceTest, AChannelReadyAgainRestartsAStoppedPollAtOnce) {
  LogCapture log;
  PollTimes times;
  // The timer is set far beyond the test's own steps: the loop below moves the clock by 10 s at
  // most. A restart seen there must come from the channel's state and not from the timer.
  times.recoveryFirst = 20s;
  MessageService::setPollTimes(times);
  server->scriptOnce(kGetNew, Answer::reply(batch(0), 300ms));
  server->scriptOnce(kGetNew, Answer::dropped(100ms));
  server->script(kGetNew, Answer::reply(batch(0), 300ms));
  service().receiveMessages(false, false);
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kGetNew).size() == 1u; }));
  clock->advance(1s);  // the connected channel is seen READY
  ASSERT_TRUE(log.contains(QStringLiteral("gRPC: READY")));
  ASSERT_TRUE(test::waitUntil([] { return service().recoveryTimerRunning(); }));
  const auto restarted = [&] {
    return log.contains(QStringLiteral("recovery: (gRPC READY) poll = true, sends = false"));
  };
  // The cut channel is seen down, asked to connect, and seen READY again.
  for (int tick = 0; tick < 10 && !restarted(); ++tick) {
    clock->advance(1s);
    // The result is ignored on purpose. The cut and the new connection take real time, so each
    // tick allows a little of it, and the loop condition decides whether another tick is needed.
    test::waitUntil(restarted, 200ms);
  }
  ASSERT_TRUE(restarted());
  EXPECT_FALSE(service().recoveryTimerRunning());
  EXPECT_TRUE(service().polling());
  clock->advance(2s);  // the rebuilt channel's pause
  EXPECT_TRUE(test::waitUntil([&] { return server->journal(kGetNew).size() == 3u; }));
  service().throttleReceiveMessages();
  ASSERT_TRUE(waitForLoopEnd());
}

// Offline, a stopped poll waits for connectivity instead of a timer; when the device comes
// online it restarts at once, and a send that failed for want of the backend goes out again.
TEST_F(MessageServiceTest, ConnectivityComingBackRestartsThePollAndWaitingSends) {
  LogCapture log;
  MessageService::setPollTimes(PollTimes::testProfile());
  ASSERT_TRUE(service().initialized());
  clock->advance(DeviceState::kThrottle);  // past the check made when the state was created
  server->scriptOnce(kGetNew, Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  server->script(kGetNew, Answer::reply(batch(0), 300ms));
  service().receiveMessages(false, false);
  ASSERT_TRUE(test::waitUntil([] { return service().recoveryTimerRunning(); }));
  server->scriptOnce(kSend, Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_FALSE(send(record()));
  EXPECT_TRUE(service().sendRecoveryPending());

  // The device goes offline while the restart timer is already running, which is the case where
  // the timer comes due and must not start a poll.
  hostLookup->standing = test::FakeHostLookup::failure();
  ASSERT_EQ(test::runTask(DeviceState::instance().checkConnectivity()), false);
  clock->advance(10ms);  // the restart is due, but there is no connectivity
  EXPECT_FALSE(service().polling());
  EXPECT_TRUE(service().pollRecoveryPending());
  EXPECT_FALSE(service().recoveryTimerRunning());
  EXPECT_EQ(outgoingJobs->spooled, 1);  // the due restart still woke the sends once

  // A second failing send, so that a send is waiting again when connectivity returns. The recovery
  // then has both a poll and a send to restart, and the spool count goes from 1 to 2.
  server->scriptOnce(kSend, Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_FALSE(send(record()));
  clock->advance(DeviceState::kThrottle);
  hostLookup->standing = test::FakeHostLookup::online();
  ASSERT_EQ(test::runTask(DeviceState::instance().checkConnectivity()), true);
  EXPECT_TRUE(log.contains(QStringLiteral("recovery: (connectivity) poll = true, sends = true")));
  EXPECT_EQ(outgoingJobs->spooled, 2);
  EXPECT_TRUE(service().polling());
  EXPECT_FALSE(service().pollRecoveryPending());
  EXPECT_FALSE(service().sendRecoveryPending());
  clock->advance(20ms);
  EXPECT_TRUE(test::waitUntil([&] { return server->journal(kGetNew).size() == 2u; }));
  service().throttleReceiveMessages();
  ASSERT_TRUE(waitForLoopEnd());
}

// A send that found the backend unreachable is woken by the next answered poll.
TEST_F(MessageServiceTest, AnAnsweredPollWakesASendThatFoundTheBackendUnreachable) {
  server->scriptOnce(kSend, Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_FALSE(send(record()));
  EXPECT_TRUE(service().sendRecoveryPending());
  // The failed send does not wake itself. The wake-up comes with the answered poll below, for
  // which an empty answer is enough.
  EXPECT_EQ(outgoingJobs->spooled, 0);
  server->scriptOnce(kGetNew, Answer::reply(batch(0)));
  service().throttleReceiveMessages();
  ASSERT_TRUE(waitForLoopEnd());
  EXPECT_EQ(outgoingJobs->spooled, 1);
  EXPECT_FALSE(service().sendRecoveryPending());
}

// --- sending ---

TEST_F(MessageServiceTest, SendTable) {
  using S = SendMessageStatus;
  // What one answer to a send leads to: the result handed back, whether the outgoing record is
  // removed and whether the user is alerted. The last two default to false, so the rows name them
  // only where they apply.
  struct Row {
    const char* name;
    std::optional<Answer> answer;  // none: no backend access
    std::optional<S> result;       // none: no answer
    bool removed = false;
    bool alert = false;
  };
  auto sendAnswer = [](int status, const char* guid = "") {
    auto response = std::make_shared<pb::SendMessageResponse>();
    response->set_response_status(static_cast<pb::ResponseStatus>(status));
    response->set_guid(guid);
    return Answer::reply(response);
  };
  // Rows that look alike differ on purpose. The gRPC error 499 gives gone with an alert, an answer
  // with RIP gives gone without one, and an answer with GONE raises the alert but gives no result
  // at all. Only the message that is too large has its record removed.
  const std::vector<Row> rows = {
      {"no backend access", std::nullopt, std::nullopt},
      {"UNAVAILABLE", Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"), std::nullopt},
      {"CANCELLED", Answer::failure(grpc::StatusCode::CANCELLED, "x"), S::error},
      {"RESOURCE_EXHAUSTED", Answer::failure(grpc::StatusCode::RESOURCE_EXHAUSTED, "big"),
       S::tooLarge, true},
      {"DEADLINE_EXCEEDED", Answer::failure(grpc::StatusCode::DEADLINE_EXCEEDED, ""),
       S::sentPartially},
      {"499", Answer::failure(grpc::StatusCode::UNKNOWN, "499"), S::gone, false, true},
      {"RIP", sendAnswer(pb::RESPONSE_STATUS_RIP), S::gone},
      {"GONE", sendAnswer(pb::RESPONSE_STATUS_GONE), std::nullopt, false, true},
      {"FORBIDDEN", sendAnswer(pb::RESPONSE_STATUS_FORBIDDEN), S::forbidden},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MessageService::resetForTests();
    server->clearJournal();
    services.alerts.clear();
    outgoing->deleted.clear();
    // Without complete services the send must end before any call is made, so the journal is
    // expected to stay empty for that row.
    services.complete = row.answer.has_value();
    if (row.answer) server->scriptOnce(kSend, *row.answer);
    const auto result = send(record());
    EXPECT_EQ(result.has_value(), row.result.has_value());
    if (result && row.result) {
      EXPECT_EQ(result->status, *row.result);
    }
    EXPECT_EQ(server->journal(kSend).size(), row.answer ? 1u : 0u);
    EXPECT_EQ(outgoing->deleted.size(), row.removed ? 1 : 0);
    EXPECT_EQ(services.alerts.size(), row.alert ? 1u : 0u);
    // The sending flag must be released on every way out in the table, including the one where
    // nothing was sent.
    EXPECT_FALSE(service().sending());
  }
  services.complete = true;
}

TEST_F(MessageServiceTest, ACompletedSendIsNotRepeated) {
  auto response = std::make_shared<pb::SendMessageResponse>();
  response->set_response_status(pb::RESPONSE_STATUS_OK);
  response->set_guid("100:{server}");
  server->scriptOnce(kSend, Answer::reply(response));
  const auto outgoingRecord = record();
  const auto first = send(outgoingRecord);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, SendMessageStatus::completed);
  EXPECT_EQ(first->guid, QStringLiteral("100:{server}"));
  const auto calls = server->journal(kSend);
  ASSERT_EQ(calls.size(), 1u);
  const auto* request = calls[0].request<pb::SendMessageRequest>();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->message().guid(), kMessage.toStdString());
  // The stored copy took the key and IV the message was encoded with.
  EXPECT_EQ(store->messages[kMessage]->key, outgoingRecord->chatMessage->key);
  EXPECT_EQ(store->messages[kMessage]->iv, outgoingRecord->chatMessage->iv);
  // The same record again, with no second answer scripted. It must be reported as completed from
  // what is already known, and the journal must still show one call.
  const auto again = send(outgoingRecord);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, SendMessageStatus::completed);
  // The server's GUID was already handed out with the first result, so the repeated one carries
  // none. Callers have to take it from the first.
  EXPECT_FALSE(again->guid);
  EXPECT_EQ(server->journal(kSend).size(), 1u);
}

// A send or a poll that raced the token's expiry: one new token and one more try; a second
// UNAUTHENTICATED is the answer.
TEST_F(MessageServiceTest, UnauthenticatedRenewsTheTokenOnceAndRetriesOnce) {
  const std::string kAuthorize = "/net.mervo.pb.AuthService/Authorize";
  signIn();
  const auto unauthenticated = Answer::failure(grpc::StatusCode::UNAUTHENTICATED, "expired");
  auto response = std::make_shared<pb::SendMessageResponse>();
  response->set_response_status(pb::RESPONSE_STATUS_OK);
  response->set_guid("100:{server}");
  server->scriptOnce(kSend, unauthenticated);
  server->scriptOnce(kSend, Answer::reply(response));
  // Cleared after signing in, so that the Authorize count below holds only the renewal the send
  // itself caused.
  server->clearJournal();
  const auto sent = send(record());
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->status, SendMessageStatus::completed);
  EXPECT_EQ(sent->guid, QStringLiteral("100:{server}"));
  const auto calls = server->journal(kSend);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(server->journal(kAuthorize).size(), 1u);
  // Different authorization values prove that the second try went out with the new token and did
  // not just repeat the old call.
  EXPECT_NE(calls[0].metadataValue("authorization"), calls[1].metadataValue("authorization"));

  MessageService::resetForTests();
  server->clearJournal();
  // Now the refusal is permanent. Two sends and one Authorize call show that the retry is bounded;
  // otherwise the send would keep renewing and trying for as long as the server refuses.
  server->script(kSend, unauthenticated);
  const auto refused = send(record());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, SendMessageStatus::unauthorized);
  EXPECT_EQ(server->journal(kSend).size(), 2u);
  EXPECT_EQ(server->journal(kAuthorize).size(), 1u);

  // The poll carries on with the answer of its second try.
  server->clearJournal();
  server->scriptOnce(kGetNew, unauthenticated);
  server->scriptOnce(kGetNew, Answer::reply(batch(2)));
  service().throttleReceiveMessages();
  ASSERT_TRUE(waitForLoopEnd());
  EXPECT_EQ(server->journal(kGetNew).size(), 2u);
  EXPECT_EQ(store->saved.size(), 2);
}

TEST_F(MessageServiceTest, ALateSendIsNeitherRepeatedNorLost) {
  LogCapture log;
  auto response = std::make_shared<pb::SendMessageResponse>();
  response->set_response_status(pb::RESPONSE_STATUS_OK);
  response->set_guid("100:{late}");
  server->scriptOnce(kSend, Answer::reply(response, 600ms));
  const auto outgoingRecord = record();
  // Started without waiting for its result, because the test has to move the clock while the call
  // is in flight. The clock moves only after the server has the request, so this is a call that
  // timed out and not one that was never made.
  auto first = test::start(service().sendChatMessage(outgoingRecord));
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kSend).size() == 1; }));
  clock->advance(MessageService::kSendTimeout);
  ASSERT_TRUE(test::waitUntil([&] { return first->done; }));
  EXPECT_FALSE(*first->value);
  EXPECT_TRUE(service().channelBroken());
  // While the late call runs: no second call.
  EXPECT_FALSE(send(outgoingRecord));
  // The timed-out call may still deliver the message. A second call now could show it twice to the
  // partner, so the send gives no answer and the journal stays at one.
  EXPECT_EQ(server->journal(kSend).size(), 1u);
  // Once it completed: its server GUID, still no second call.
  ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("late completion")); }));
  const auto after = send(outgoingRecord);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, SendMessageStatus::completed);
  // The first caller got no answer, so the GUID from the late completion is kept and given to the
  // next send of the record. This differs from a repeated send whose first result already carried
  // it.
  EXPECT_EQ(after->guid, QStringLiteral("100:{late}"));
  EXPECT_EQ(server->journal(kSend).size(), 1u);
}

TEST_F(MessageServiceTest, AnAttachmentIsUploadedFirstWithTheMessageKey) {
  const auto outgoingRecord = record();
  auto attachment = std::make_shared<Attachment>(QStringLiteral("6:{a}"));
  attachment->requiresUpload = true;
  // The stored message gets a data object of its own, and both copies then point to the same
  // attachment. The messages stay distinct, which the check on the uploader's argument relies on.
  store->messages[kMessage]->chatMessageData =
      std::make_shared<ChatMessageData>(*outgoingRecord->chatMessage->chatMessageData);
  store->messages[kMessage]->chatMessageData->setAttachment(attachment);
  outgoingRecord->chatMessage->chatMessageData->setAttachment(attachment);
  uploader->answer = false;
  const auto failed = send(outgoingRecord);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, SendMessageStatus::attachmentError);
  EXPECT_TRUE(server->journal(kSend).empty());
  ASSERT_EQ(uploader->messages.size(), 1u);
  // The upload has to receive the stored copy and not the message in the record. The failed upload
  // also ends the send before SendMessage is called.
  EXPECT_EQ(uploader->messages[0], store->messages[kMessage]);
  EXPECT_EQ(uploader->messages[0]->key, outgoingRecord->chatMessage->key);
  // Needed beside the comparison above, which two empty keys would also pass. The key must exist
  // before the upload, since file and message are to share it.
  EXPECT_TRUE(uploader->messages[0]->key);
  // No stored copy: error.
  store->messages.clear();
  const auto missing = send(outgoingRecord);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, SendMessageStatus::error);
}

// --- the smaller calls ---

TEST_F(MessageServiceTest, SmallerCalls) {
  // Each of these calls turns the response status into a plain result: OK gives true, and another
  // status such as FORBIDDEN gives false.
  server->scriptOnce(kMarkRead, Answer::responseStatus(kMarkRead, pb::RESPONSE_STATUS_OK));
  EXPECT_EQ(test::runTask(service().markMessagesAsRead({kMessage})), true);
  server->scriptOnce(kMarkReadNoReceipt,
                     Answer::responseStatus(kMarkReadNoReceipt, pb::RESPONSE_STATUS_FORBIDDEN));
  EXPECT_EQ(test::runTask(service().markMessagesAsReadWithoutReadReceipt({kMessage})), false);
  const auto* marked = server->journal(kMarkRead)[0].request<pb::MarkMessagesReadRequest>();
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->message_guids(0), kMessage.toStdString());

  // An empty list is answered with false and never reaches the server.
  EXPECT_EQ(test::runTask(service().deleteScheduledMessages({})), false);
  EXPECT_TRUE(server->journal(kRemoveScheduled).empty());
  server->scriptOnce(kRemoveScheduled,
                     Answer::responseStatus(kRemoveScheduled, pb::RESPONSE_STATUS_OK));
  EXPECT_EQ(test::runTask(service().deleteScheduledMessages({kMessage})), true);

  auto fetched = std::make_shared<pb::GetMessageResponse>();
  fetched->set_response_status(pb::RESPONSE_STATUS_OK);
  fetched->add_chat_messages()->set_guid("100:{x}");
  server->scriptOnce(kGetMessage, Answer::reply(fetched));
  const auto messages =
      test::runTask(service().retrieveMessagesWithGuids({QStringLiteral("100:{x}")}));
  // Two layers again: the outer value says that the task finished, the inner one that the backend
  // gave messages. NOT_FOUND below leaves the inner one empty, so the outer is dereferenced there.
  ASSERT_TRUE(messages && *messages);
  ASSERT_EQ((*messages)->size(), 1u);
  EXPECT_EQ((**messages)[0].guid(), "100:{x}");
  server->scriptOnce(kGetMessage,
                     Answer::responseStatus(kGetMessage, pb::RESPONSE_STATUS_NOT_FOUND));
  EXPECT_FALSE(*test::runTask(service().retrieveMessagesWithGuids({kMessage})));

  services.complete = false;
  EXPECT_EQ(test::runTask(service().markMessagesAsRead({kMessage})), false);
  services.complete = true;
}

}  // namespace
}  // namespace mervo::message_service_test

namespace mervo::message_service_test {
namespace {

// The backend relays for real: a partner's device sends to this account; the poll stores,
// confirms, and the next poll finds the mailbox empty. A cut connection maps like UNAVAILABLE.
class MessageRelayTest : public MessageServiceTest {
 protected:
  // The same account GUID as kPartner, so the sender is the contact that the base fixture created
  // with a shared secret.
  static constexpr char kPartnerAccount[] = "0:{22222222-2222-4222-8222-222222222222}";
  static constexpr char kPartnerDevice[] = "2:{b3d9b0c4-71e2-4f55-8d1a-0b6c5e4f3a22}";
  static constexpr char kPartnerToken[] = "partner-pass";

  void SetUp() override {
    MessageServiceTest::SetUp();
    // Drops the scripted confirmation from the base SetUp. The backend must handle it itself, or
    // it would answer OK and still keep the message in the mailbox.
    server->clearScripts();
    server->addDevice(kPartnerAccount, kPartnerDevice, kPartnerToken);
    signIn();
    channel = std::make_unique<GrpcChannel>(
        GrpcChannelOptions{server->host(), server->port(), server->caCertificatePem()});
  }

  // Signs the partner's device in and returns its access token. Without an answer the result is
  // empty, so the tests assert that it is not before they send.
  std::string partnerToken() {
    pb::AuthRequest request;
    request.set_application_secret(build_settings::kClientSecret);
    request.set_account_id(kPartnerAccount);
    request.set_device_id(kPartnerDevice);
    request.set_device_token(kPartnerToken);
    const auto answer = test::runTask(AuthServiceClient(*channel).authorize(request));
    return answer ? answer->response.access_token_data().access_token() : std::string();
  }

  // A regular message from the partner to this account; the backend's GUID of it, empty when
  // the send failed.
  QString sendFromPartner(const std::string& token, const QString& guid) {
    pb::SendMessageRequest request;
    request.mutable_message()->set_guid(guid.toStdString());
    request.mutable_message()->set_sender_guid(kPartnerAccount);
    request.mutable_message()->set_target_guid(kAccount);
    request.mutable_message()->set_chat_message_type(pb::CHAT_MESSAGE_TYPE_REGULAR);
    const auto sent = test::runTask(ChatMessageServiceClient(*channel).sendMessage(
        request,
        [token](grpc::ClientContext& context) { context.AddMetadata("authorization", token); }));
    if (!sent || !sent->ok()) return {};
    return QString::fromStdString(sent->response.guid());
  }

  // The partner's own connection. It is separate from the service's channel, so a rebuild or a cut
  // there does not disturb the partner's sends.
  std::unique_ptr<GrpcChannel> channel;
};

TEST_F(MessageRelayTest, AMessageFromThePartnerIsStoredConfirmedAndGone) {
  const std::string token = partnerToken();
  ASSERT_FALSE(token.empty());
  // The backend keeps the message under a GUID of its own, of the same kind.
  const QString serverGuid = sendFromPartner(token, kMessage);
  ASSERT_FALSE(serverGuid.isEmpty());
  EXPECT_NE(serverGuid, kMessage);
  EXPECT_TRUE(serverGuid.startsWith(QStringLiteral("100:")));

  service().throttleReceiveMessages();
  ASSERT_TRUE(waitForLoopEnd());
  EXPECT_EQ(store->saved, QStringList{serverGuid});
  ASSERT_EQ(server->journal(kConfirm).size(), 1u);
  // The second poll is the proof that the confirmation took effect: it reaches the server, as the
  // two fetches show, yet the number of saved messages stays at 1.
  service().throttleReceiveMessages();
  ASSERT_TRUE(waitForLoopEnd());
  EXPECT_EQ(store->saved.size(), 1);
  EXPECT_EQ(server->journal(kGetNew).size(), 2u);
}

// An answer whose store fails is not confirmed: the backend still holds it and delivers it
// with the next poll.
TEST_F(MessageRelayTest, AnAnswerNotStoredIsNotConfirmedAndComesAgain) {
  const std::string token = partnerToken();
  ASSERT_FALSE(token.empty());
  QStringList sentGuids;
  for (int i = 0; i < 2; ++i) {
    sentGuids << sendFromPartner(token, wireGuid(i));
    ASSERT_FALSE(sentGuids.back().isEmpty());
  }
  store->failAnswer = true;
  service().throttleReceiveMessages();
  ASSERT_TRUE(waitForLoopEnd());
  EXPECT_TRUE(store->saved.isEmpty());
  EXPECT_TRUE(server->journal(kConfirm).empty());

  store->failAnswer = false;
  service().throttleReceiveMessages();
  ASSERT_TRUE(waitForLoopEnd());
  // Both messages come with the second poll, in the order they were sent. The list has exactly
  // these two, so nothing was lost or doubled by the failed first try.
  EXPECT_EQ(store->saved, sentGuids);
  ASSERT_EQ(server->journal(kConfirm).size(), 1u);
  EXPECT_EQ(confirmedGuids(server->journal(kConfirm)[0]), sentGuids);
}

TEST_F(MessageRelayTest, ACutConnectionCountsAsUnavailable) {
  server->scriptOnce(kGetNew, Answer::dropped(100ms));
  service().receiveMessages(false, false);
  ASSERT_TRUE(waitForLoopEnd());
  EXPECT_TRUE(service().channelBroken());  // SERVICE_UNAVAILABLE: stop, channel broken
  // The cut ends a loop that was started to run on, and the stop request is left set by the pass
  // itself, not by the test.
  EXPECT_TRUE(service().stopRequested());

  server->scriptOnce(kSend, Answer::dropped(100ms));
  EXPECT_FALSE(send(record()));  // retried like being offline
  // Not sent again at once. Right after the cut the channel may still be reconnecting, and the
  // call then fails before it reaches the server.
  EXPECT_LE(server->journal(kSend).size(), 1u);
}

}  // namespace
}  // namespace mervo::message_service_test
