// The backend program's control commands: a failure armed for one call of one procedure.
#include "control_commands.h"
#include "backend/backend_client_fixture.h"

namespace mervo::control_commands_test {
namespace {

using test::BackendClientTest;
using test::ClientDevice;
using test::runTask;

using ControlCommandTest = BackendClientTest;

TEST_F(ControlCommandTest, BadLinesAnswerAnErrorAndArmNothing) {
  for (const char* line :
       {"", "fail-once", "fail-once ConfirmMessageDownloaded",
        "fail-once NoSuchProcedure UNAVAILABLE",
        "fail-once ConfirmMessageDownloaded UNAVAILABLE extra",
        "fail-once ConfirmMessageDownloaded unavailable", "fail-once ConfirmMessageDownloaded OK",
        "fail-once Confirm UNAVAILABLE", "scripts-left", "reboot now", "hold-once",
        "cut-once Nothing", "clear", "fail-always SendMessage", "expire-tokens now", "pollers 2"}) {
    EXPECT_EQ(backend::runControlCommand(*server, line).rfind("error ", 0), 0u) << line;
  }
  EXPECT_EQ(backend::runControlCommand(*server, "scripts-left ConfirmMessageDownloaded"),
            "scripts-left 0");
}

// Only the next call fails, and a refused confirmation leaves the mail for the next poll.
TEST_F(ControlCommandTest, FailOnceRefusesOnlyTheNextCallOfTheProcedure) {
  const ClientDevice a = registerAccount();
  const ClientDevice b = registerAccount();
  const std::string guid = sendOk(a, message(a, b.account));
  constexpr char kPath[] = "/net.mervo.pb.ChatMessageService/ConfirmMessageDownloaded";
  EXPECT_EQ(backend::runControlCommand(*server, "fail-once ConfirmMessageDownloaded UNAVAILABLE"),
            std::string("armed ") + kPath);
  EXPECT_EQ(backend::runControlCommand(*server, std::string("scripts-left ") + kPath),
            "scripts-left 1");

  pb::ConfirmMessageDownloadedRequest request;
  request.add_message_guids(guid);
  const auto refused =
      runTask(ChatMessageServiceClient(*channel).confirmMessageDownloaded(request, as(b)));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(backend::runControlCommand(*server, "scripts-left ConfirmMessageDownloaded"),
            "scripts-left 0");
  const auto again = poll(b);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].guid(), guid);
  confirm(b, {guid});
  EXPECT_EQ(server->mailboxSize(b.account, b.device), 0u);
}

// A cut send took effect: the mail is posted, the client sees the connection end, and its repeat
// under the same GUID is answered with the first server GUID and posts nothing again. A standing
// failure lasts until cleared; expired tokens are refused; the pollers are counted.
TEST_F(ControlCommandTest, CutHoldStandingFailureExpiryAndPollers) {
  const ClientDevice a = registerAccount();
  const ClientDevice b = registerAccount();
  EXPECT_EQ(backend::runControlCommand(*server, "pollers"), "pollers 0");
  EXPECT_EQ(backend::runControlCommand(*server, "cut-once SendMessage"),
            "armed /net.mervo.pb.ChatMessageService/SendMessage");
  const pb::ChatMessage text = message(a, b.account);
  const auto cut = send(a, text);
  EXPECT_EQ(cut.status.error_code(), grpc::StatusCode::UNAVAILABLE);
  ASSERT_EQ(server->mailboxSize(b.account, b.device), 1u);
  // The cut connection is made again by the next calls; the first may still find it down.
  std::vector<pb::ChatMessage> delivered;
  for (int i = 0; i < 50 && delivered.empty(); ++i) {
    const auto answer = runTask(ChatMessageServiceClient(*channel).getNewMessages({}, as(b)));
    if (answer && answer->ok()) {
      delivered.assign(answer->response.chat_messages().begin(),
                       answer->response.chat_messages().end());
    }
  }
  ASSERT_EQ(delivered.size(), 1u);
  confirm(b, {delivered[0].guid()});
  EXPECT_EQ(sendOk(a, text), delivered[0].guid());
  EXPECT_EQ(server->mailboxSize(b.account, b.device), 0u);
  EXPECT_EQ(backend::runControlCommand(*server, "pollers"), "pollers 1");

  EXPECT_EQ(backend::runControlCommand(*server, "fail-always SendMessage UNAVAILABLE"),
            "armed /net.mervo.pb.ChatMessageService/SendMessage");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(send(a, message(a, b.account)).status.error_code(), grpc::StatusCode::UNAVAILABLE);
  }
  EXPECT_EQ(backend::runControlCommand(*server, "clear SendMessage"),
            "cleared /net.mervo.pb.ChatMessageService/SendMessage");
  sendOk(a, message(a, b.account));

  // A held confirmation takes no effect: the mail stays.
  EXPECT_EQ(backend::runControlCommand(*server, "hold-once ConfirmMessageDownloaded"),
            "armed /net.mervo.pb.ChatMessageService/ConfirmMessageDownloaded");
  pb::ConfirmMessageDownloadedRequest request;
  request.add_message_guids(poll(b).at(0).guid());
  auto held = ChatMessageServiceClient(*channel).confirmMessageDownloaded(request, [&](auto& c) {
    as(b)(c);
    c.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(300));
  });
  const auto ended = runTask(std::move(held));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
  EXPECT_EQ(server->mailboxSize(b.account, b.device), 1u);

  EXPECT_EQ(backend::runControlCommand(*server, "expire-tokens").rfind("expired ", 0), 0u);
  EXPECT_EQ(send(a, message(a, b.account)).status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
}

}  // namespace
}  // namespace mervo::control_commands_test
