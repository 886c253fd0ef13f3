// The outgoing queue against the local backend: a text goes from the message store through the
// queue into SendMessage and takes the server's GUID and a send date; the answers that are no
// answer (no backend access, UNAVAILABLE) keep the record uncounted, the others follow the
// status table.
#include "api/message_service.h"
#include "api/service_fixture.h"
#include "application/engine_wiring.h"
#include "application/messaging_wiring.h"
#include "controller/chat_controller.h"
#include "controller/engine_ports.h"
#include "controller/message_manager.h"
#include "controller/outgoing_controller.h"
#include "database/providers/messages_db_provider.h"
#include "database/providers/outgoing_db_provider.h"
#include "model/private_chat.h"
#include "net/mervo/pb/chat_message_service.pb.h"
#include "support/fake_model_services.h"
#include "support/store_fixture.h"

namespace mervo::engine_backend_test {
namespace {

namespace pb = ::net::mervo::pb;
using backend::Answer;
using test::runTask;

// The full gRPC method name, under which the test server takes its scripted answers and records
// the calls it received.
const std::string kSend = "/net.mervo.pb.ChatMessageService/SendMessage";
const QString kPartner = QStringLiteral("0:{22222222-2222-4222-8222-222222222222}");

class EngineBackendTest : public test::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The account must be signed in and its database open before the providers are set up on top
    // of them.
    models.signIn(QString::fromLatin1(kAccount));
    models.addContact(kPartner, QStringLiteral("Partner"))->setSharedSecret(QByteArray(32, 'S'));
    database = env.openCurrentAccount(QString::fromLatin1(kAccount));
    ASSERT_TRUE(database);
    // The providers are set up again now that this account's database is the open one.
    DatabaseManager::instance().reInitDatabaseProviders();
    installEngineServices();
    installChatControllerSources();
    MessageService::resetForTests();
    signIn();
    // The chat has to exist before anything is sent; the first test reads its last message to see
    // that it follows the change of GUID.
    ChatController::instance().saveChat(std::make_shared<PrivateChat>(kPartner, true));
    // The result is dropped: the call makes sure that the controller exists once the services and
    // hooks are in place.
    OutgoingController::instance();
  }
  void TearDown() override {
    // The queue goes first, while the chat controller, the hooks and the ports it was set up with
    // are still there.
    OutgoingController::resetForTests();
    ChatController::resetForTests();
    uninstallChatControllerSources();
    MessageService::resetForTests();
    setMessageServiceHooks({});
    setEnginePorts({});
    ServiceTest::TearDown();
  }

  // The GUID stays empty for answers that refuse a message, as they have none to assign.
  static Answer sendAnswer(int status, const char* guid = "") {
    auto response = std::make_shared<pb::SendMessageResponse>();
    response->set_response_status(static_cast<pb::ResponseStatus>(status));
    response->set_guid(guid);
    return Answer::reply(response);
  }
  // Sets no send date, so the date found after sending must come from the sending itself.
  std::shared_ptr<ChatMessage> text(const QString& guid) {
    auto message = std::make_shared<ChatMessage>(kPartner, guid, ChatMessageType::regularMessage);
    message->senderGuid = QString::fromLatin1(kAccount);
    message->targetGuid = kPartner;
    message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
    message->chatMessageData->content = QByteArray("hello");
    return message;
  }
  std::vector<std::shared_ptr<OutgoingMessage>> queued() {
    return *runTask(OutgoingDbProvider::instance().loadOutgoingMessages());
  }
  std::shared_ptr<ChatMessage> stored(const QString& guid) {
    return *runTask(MessagesDbProvider::instance().loadMessage(guid));
  }
  // Sends through the queue and waits for the run to end.
  void sendThroughTheQueue(const std::shared_ptr<ChatMessage>& message) {
    ASSERT_TRUE(*runTask(MessageManager::instance().addNewOutgoingMessage(message)));
    // An idle queue does not mean that the message was delivered: after a failed try the record
    // may still wait for the retry alarm.
    ASSERT_TRUE(test::waitUntil([] { return !OutgoingController::instance().active(); }));
  }

  test::StoreEnvironment env;
  test::FakeModelServices models;
  std::shared_ptr<AccountDatabaseInstance> database;
};

TEST_F(EngineBackendTest, TextGoesThroughTheQueuesIntoSendMessage) {
  const QString local = QStringLiteral("100:{44444444-4444-4444-8444-444444444444}");
  const QString serverGuid = QStringLiteral("100:{55555555-5555-4555-8555-555555555555}");
  server->script(kSend, sendAnswer(pb::RESPONSE_STATUS_OK, serverGuid.toUtf8().constData()));
  // Taken before the message is queued, as the lower bound for the send date.
  const DateTime before = DateTime::nowUtc();
  sendThroughTheQueue(text(local));
  const auto calls = server->journal(kSend);
  ASSERT_EQ(calls.size(), 1u);
  // The request carries the local GUID; the server's own comes back in the answer.
  EXPECT_EQ(calls[0].request<pb::SendMessageRequest>()->message().guid(), local.toStdString());
  EXPECT_TRUE(queued().empty());
  // The message has moved to the server's GUID, so nothing may be left under the old one, or the
  // chat would hold it twice.
  EXPECT_EQ(stored(local), nullptr);
  const auto sent = stored(serverGuid);
  ASSERT_TRUE(sent);
  ASSERT_TRUE(sent->sendDate);
  EXPECT_GE(*sent->sendDate, before);
  EXPECT_EQ(sent->sendStatus, std::nullopt);
  EXPECT_EQ(ChatController::instance().chatWithGuid(kPartner)->lastMessage->guid(), serverGuid);
}

// What the backend's answers make of a queued text, no access and UNAVAILABLE included.
TEST_F(EngineBackendTest, StatusTableAgainstTheBackend) {
  using S = SendMessageStatus;
  // One answer and what it must leave behind: whether the record stays queued, how many tries it
  // has used up, and the status shown on the message.
  struct Row {
    const char* name;
    std::optional<Answer> answer;  // none: no backend access
    bool queued;
    qint64 tries;
    std::optional<S> messageStatus;
  };
  // The first two rows keep the record with 0 tries and no status. FORBIDDEN is final, so the
  // record goes and the message is marked; the last two count one try, mark an error and stay
  // queued.
  const Row rows[] = {
      {"no backend access", std::nullopt, true, 0, std::nullopt},
      {"UNAVAILABLE", Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"), true, 0,
       std::nullopt},
      {"FORBIDDEN", sendAnswer(pb::RESPONSE_STATUS_FORBIDDEN), false, 0, S::forbidden},
      {"INTERNAL_ERROR", sendAnswer(pb::RESPONSE_STATUS_INTERNAL_ERROR), true, 1, S::error},
      {"CANCELLED", Answer::failure(grpc::StatusCode::CANCELLED, "x"), true, 1, S::error},
  };
  int i = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The counter is padded to twelve digits, so the first row ends in 000000000001 and each row
    // gets its own message.
    const QString guid =
        QStringLiteral("100:{00000000-0000-4000-8000-%1}").arg(++i, 12, 10, QLatin1Char('0'));
    server->clearJournal();
    services.complete = row.answer.has_value();
    // Scripted for a single call, so the answer of one row can't serve the next.
    if (row.answer) server->scriptOnce(kSend, *row.answer);
    sendThroughTheQueue(text(guid));
    // Without backend access the message must not reach the server at all, hence 0 calls.
    EXPECT_EQ(server->journal(kSend).size(), row.answer ? 1u : 0u);
    const auto records = queued();
    ASSERT_EQ(records.size(), row.queued ? 1u : 0u);
    if (row.queued) {
      EXPECT_EQ(records[0]->sendTries, row.tries);
      EXPECT_TRUE(OutgoingController::instance().retryAlarmPending());
      // Empties the queue for the next row, which expects to find at most its own record.
      runTask(OutgoingDbProvider::instance().deleteOutgoingMessage(records[0]->guid()));
    }
    EXPECT_EQ(stored(guid)->sendStatus, row.messageStatus);
    services.complete = true;
  }
}

}  // namespace
}  // namespace mervo::engine_backend_test
