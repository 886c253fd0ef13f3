// The backend program's control commands: a failure armed for one call of one procedure.
#include "backend/backend_client_fixture.h"
#include "control_commands.h"

namespace mervo::control_commands_test {
namespace {

using test::BackendClientTest;
using test::ClientDevice;
using test::runTask;

using ControlCommandTest = BackendClientTest;

TEST_F(ControlCommandTest, BadLinesAnswerAnErrorAndArmNothing) {
  for (const char* line : {"", "fail-once", "fail-once ConfirmMessageDownloaded",
                           "fail-once NoSuchProcedure UNAVAILABLE",
                           "fail-once ConfirmMessageDownloaded UNAVAILABLE extra",
                           "fail-once ConfirmMessageDownloaded unavailable",
                           "fail-once ConfirmMessageDownloaded OK", "fail-once Confirm UNAVAILABLE",
                           "scripts-left", "reboot now"}) {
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

}  // namespace
}  // namespace mervo::control_commands_test
