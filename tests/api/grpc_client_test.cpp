// The service clients against the local backend over TLS: unary calls, per-call hooks,
// interceptors, cancellation by closing the channel, and every procedure's path.
#include "api/backend_fixture.h"
#include "api/grpc/account_service_client.h"
#include "api/grpc/attachment_service_client.h"
#include "api/grpc/auth_service_client.h"
#include "api/grpc/chat_message_service_client.h"
#include "api/grpc/company_service_client.h"
#include "api/grpc/configuration_service_client.h"
#include "api/grpc/confirmation_service_client.h"
#include "api/grpc/coupling_service_client.h"
#include "api/grpc/device_service_client.h"
#include "api/grpc/group_service_client.h"
#include "api/grpc/private_index_service_client.h"
#include "api/grpc/user_service_client.h"
#include "api/grpc/user_status_service_client.h"
#include "support/task_helpers.h"

#include <grpcpp/client_context.h>

#include <chrono>
#include <set>

namespace mervo::grpc_client_test {
namespace {

using namespace std::chrono_literals;
using test::BackendTest;

const std::string kGetConfiguration = "/net.mervo.pb.ConfigurationService/GetConfiguration";
const std::string kAuthorize = "/net.mervo.pb.AuthService/Authorize";

// The deadline is reckoned when the hook runs, just before the call, and not when the hook is
// made. Time spent on setting up the test is therefore not taken from it.
GrpcCallHook deadlineIn(std::chrono::milliseconds timeout) {
  return [timeout](grpc::ClientContext& context) {
    context.set_deadline(std::chrono::system_clock::now() + timeout);
  };
}

// The application secret decides the answer: the backend looks it up, and one it does not know
// gets UNAUTHORIZED. Tests that need another value change their own copy.
pb::ConfigurationRequest configurationRequest() {
  pb::ConfigurationRequest request;
  request.set_application_secret("client-secret");
  request.set_platform("windows");
  request.set_bundle_id("unknown");
  request.set_runtime_environment(pb::RUNTIME_ENVIRONMENT_DEVELOPMENT);
  return request;
}

// Proves two things with one call: the list shows which path the client announced, and the
// metadata entry shows in the backend's journal that a change to the context went out with the
// call. Tests with several calls have to clear the list themselves.
class RecordingInterceptor : public GrpcInterceptor {
 public:
  void intercept(grpc::ClientContext& context, const std::string& method) override {
    methods.push_back(method);
    context.AddMetadata("x-intercepted", "yes");
  }
  std::vector<std::string> methods;
};

using ClientTest = BackendTest;

TEST_F(ClientTest, FetchesTheConfigurationWithTheCallersDeadline) {
  ConfigurationServiceClient client(*channel);
  auto result = test::runTask(client.getConfiguration(configurationRequest(), deadlineIn(5s)));
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->ok()) << result->status.error_message();
  const auto& response = result->response;
  EXPECT_EQ(response.response_status(), pb::RESPONSE_STATUS_OK);
  const auto& configuration = response.client_configuration();
  // With the default options the backend gives back the secret the request came with. A backend
  // with its own client table answers with the secret listed there, as tested further down.
  EXPECT_EQ(configuration.server_secret(), "client-secret");
  EXPECT_EQ(configuration.runtime_environment(), pb::RUNTIME_ENVIRONMENT_DEVELOPMENT);
  // All three addresses lead back to this backend, so a client that follows the configuration
  // stays on the local server.
  for (const auto* server : {&configuration.main_server(), &configuration.attachment_server(),
                             &configuration.confirmation_server()}) {
    EXPECT_EQ(server->host(), "127.0.0.1");
    EXPECT_EQ(server->port(), static_cast<std::uint32_t>(backend.port()));
  }

  const auto calls = backend.journal(kGetConfiguration);
  ASSERT_EQ(calls.size(), 1u);
  const auto* request = calls[0].request<pb::ConfigurationRequest>();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->platform(), "windows");
  // A finished call has to leave the channel's count, or closing the channel and the quit would
  // still reckon with it.
  EXPECT_EQ(channel->inFlightCount(), 0u);
}

// The answer is held back for 5 s and the deadline is 300 ms. The bound of 4 s lies between the
// two, so the test fails if the call waits for the answer, yet leaves a slow machine ample time.
TEST_F(ClientTest, ADelayBeyondTheDeadlineGivesDeadlineExceeded) {
  backend.script(kGetConfiguration,
                 backend::Answer::responseStatus(kGetConfiguration, pb::RESPONSE_STATUS_OK, 5s));
  ConfigurationServiceClient client(*channel);
  const auto started = std::chrono::steady_clock::now();
  auto result = test::runTask(client.getConfiguration(configurationRequest(), deadlineIn(300ms)));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

// Each answer has its rank. The one-time answer comes first although it was scripted after the
// standing one, the standing one takes over when it is used up, and the handler answers when no
// script is left.
TEST_F(ClientTest, ScriptedAnswersComeOnceThenStandThenFallBackToTheHandler) {
  backend.script(kGetConfiguration,
                 backend::Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  backend.scriptOnce(kGetConfiguration,
                     backend::Answer::responseStatus(kGetConfiguration, pb::RESPONSE_STATUS_RIP));
  ConfigurationServiceClient client(*channel);
  auto first = test::runTask(client.getConfiguration(configurationRequest()));
  auto second = test::runTask(client.getConfiguration(configurationRequest()));
  backend.clearScripts();
  auto third = test::runTask(client.getConfiguration(configurationRequest()));
  ASSERT_TRUE(first && second && third);
  // ok() speaks of the call alone. An answer with the status RIP is a call that went well, so the
  // response status has to be checked separately.
  EXPECT_TRUE(first->ok());
  EXPECT_EQ(first->response.response_status(), pb::RESPONSE_STATUS_RIP);
  EXPECT_EQ(second->status.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(third->response.response_status(), pb::RESPONSE_STATUS_OK);
}

// Closing the channel, or destroying it, cancels the call in flight; the late completion
// arrives after the channel object may be gone.
class ClosingTest : public BackendTest, public ::testing::WithParamInterface<bool> {};

// The parameter chooses between closing the channel, false, and destroying it, true. Both must end
// the call with the same status.
TEST_P(ClosingTest, CancelsTheCallInFlight) {
  const bool destroy = GetParam();
  backend.script(kGetConfiguration,
                 backend::Answer::responseStatus(kGetConfiguration, pb::RESPONSE_STATUS_OK, 30s));
  // The client is a temporary and gone after this statement, while the task is finished much
  // later. The call in flight must therefore not depend on the client object.
  auto task = ConfigurationServiceClient(*channel).getConfiguration(configurationRequest());
  // Waits until the backend has seen the call. Closing earlier could catch it before it was sent,
  // which is the case of the next test and not of this one.
  ASSERT_TRUE(test::waitUntil([&] { return backend.journal(kGetConfiguration).size() == 1; }));
  EXPECT_EQ(channel->inFlightCount(), 1u);
  if (destroy) {
    // From here on the channel is null, so the code below may only use the task.
    channel.reset();
  } else {
    channel->close();
  }
  // The answer would take 30 s, so a result within 5 s can only come from the cancellation.
  auto result = test::runTask(std::move(task), 5s);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status.error_code(), grpc::StatusCode::CANCELLED);
}

// Gives two tests from the one body, one for each way to end the channel.
INSTANTIATE_TEST_SUITE_P(CloseOrDestroy, ClosingTest, ::testing::Values(false, true));

// A client made before the closing and one made after it must behave alike, which shows that the
// state is read from the channel at the time of the call. The empty journal shows that the calls
// ended locally.
TEST_F(ClientTest, ACallOnAClosedChannelIsCancelledWithoutGoingOut) {
  ConfigurationServiceClient before(*channel);
  channel->close();
  ConfigurationServiceClient after(*channel);
  for (auto* client : {&before, &after}) {
    auto result = test::runTask(client->getConfiguration(configurationRequest()));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status.error_code(), grpc::StatusCode::CANCELLED);
  }
  EXPECT_TRUE(backend.journal().empty());
}

TEST_F(ClientTest, TheQuitCancelsTheCallsOfEveryChannelAndRefusesLaterOnes) {
  // The refusal applies to the whole process and would cancel the calls of later tests. A
  // destructor lifts it even when an ASSERT leaves the test early. As the first local it is also
  // the last to be destroyed, so the channels made below are gone before calls are allowed again.
  struct Restore {
    ~Restore() { allowCallsAgainForTests(); }
  } restore;
  backend.script(kGetConfiguration,
                 backend::Answer::responseStatus(kGetConfiguration, pb::RESPONSE_STATUS_OK, 30s));
  GrpcChannel other(GrpcChannelOptions{backend.host(), backend.port(), backend.caCertificatePem()});
  auto first = ConfigurationServiceClient(*channel).getConfiguration(configurationRequest());
  auto second = ConfigurationServiceClient(other).getConfiguration(configurationRequest());
  // Both calls must have arrived before the quit. Otherwise the count of two and the cancellation
  // of a running call would depend on timing.
  ASSERT_TRUE(test::waitUntil([&] { return backend.journal(kGetConfiguration).size() == 2; }));
  EXPECT_EQ(callsInFlight(), 2u);

  // The return value is the number of calls cancelled, across both channels. It is compared with
  // the count just taken, so a call left out would show.
  EXPECT_EQ(refuseAndCancelAllCalls(), 2u);
  for (auto* task : {&first, &second}) {
    // Moved out of the array of pointers, since a task is handed over to runTask. first and second
    // must not be used after this loop.
    auto result = test::runTask(std::move(*task), 5s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status.error_code(), grpc::StatusCode::CANCELLED);
  }
  EXPECT_EQ(callsInFlight(), 0u);
  // A channel made after the quit does not send either.
  GrpcChannel later(GrpcChannelOptions{backend.host(), backend.port(), backend.caCertificatePem()});
  auto refused =
      test::runTask(ConfigurationServiceClient(later).getConfiguration(configurationRequest()), 5s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status.error_code(), grpc::StatusCode::CANCELLED);
  // Still the two calls from before the quit: the one on the later channel did not reach the
  // backend.
  EXPECT_EQ(backend.journal(kGetConfiguration).size(), 2u);
}

// Two sources add metadata to the same call, the interceptor given to the client and the hook
// given with the call. Both entries must arrive, so neither may replace what the other has set.
TEST_F(ClientTest, TheJournalRecordsMetadataFromInterceptorsAndHook) {
  auto interceptor = std::make_shared<RecordingInterceptor>();
  DeviceServiceClient client(*channel, {interceptor});
  auto result = test::runTask(client.getDevices(
      {}, [](grpc::ClientContext& context) { context.AddMetadata("authorization", "token-1"); }));
  ASSERT_TRUE(result);
  // The backend knows no such token.
  EXPECT_EQ(result->status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
  EXPECT_EQ(interceptor->methods,
            std::vector<std::string>{"/net.mervo.pb.DeviceService/GetDevices"});
  const auto calls = backend.journal();
  // The call is in the journal although it was refused. Tests can therefore look at the request
  // and its metadata even where the answer is an error.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "/net.mervo.pb.DeviceService/GetDevices");
  EXPECT_EQ(calls[0].metadataValue("authorization"), "token-1");
  EXPECT_EQ(calls[0].metadataValue("x-intercepted"), "yes");
  EXPECT_NE(calls[0].request<pb::Empty>(), nullptr);
}

// The exception must not escape to the caller. It becomes the status INTERNAL in an ordinary
// result, nothing is sent, and the channel's count goes back to zero, so a call that failed while
// being prepared does not remain behind as running.
TEST_F(ClientTest, AnInterceptorThatThrowsFailsTheCallBeforeItGoesOut) {
  struct Throwing : GrpcInterceptor {
    void intercept(grpc::ClientContext&, const std::string&) override {
      throw std::runtime_error("no token");
    }
  };
  UserServiceClient client(*channel, {std::make_shared<Throwing>()});
  auto result = test::runTask(client.getBlockedUsers({}));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_TRUE(backend.journal().empty());
  EXPECT_EQ(channel->inFlightCount(), 0u);
}

TEST_F(ClientTest, AuthorizeHandsOutTokensToKnownDevicesOnly) {
  // The device is the only one the backend knows here. The cases below vary the token and then the
  // device against it.
  backend.addDevice("account-1", "device-1", "pass-1");
  struct Case {
    std::string device;
    std::string passToken;
    pb::ResponseStatus expected;
  };
  // The wrong token and the unknown device are told apart: device-1 with another token is
  // UNAUTHORIZED, device-2 is GONE even though its token would fit device-1.
  for (const auto& c : {Case{"device-1", "pass-1", pb::RESPONSE_STATUS_OK},
                        Case{"device-1", "wrong", pb::RESPONSE_STATUS_UNAUTHORIZED},
                        Case{"device-2", "pass-1", pb::RESPONSE_STATUS_GONE}}) {
    pb::AuthRequest request;
    request.set_application_secret("client-secret");
    request.set_account_id("account-1");
    request.set_device_id(c.device);
    request.set_device_token(c.passToken);
    auto result = test::runTask(AuthServiceClient(*channel).authorize(request));
    // All three calls succeed as calls; a refusal is written in the response status.
    ASSERT_TRUE(result && result->ok());
    const auto& response = result->response;
    EXPECT_EQ(response.response_status(), c.expected) << c.device << " " << c.passToken;
    if (c.expected != pb::RESPONSE_STATUS_OK) {
      // A refused device must get no token data at all, not just an empty token.
      EXPECT_FALSE(response.has_access_token_data());
      continue;
    }
    EXPECT_EQ(response.server_secret(), "client-secret");
    ASSERT_TRUE(response.access_token_data().has_expiration_date());
    // Asks the backend whom the new token belongs to, which proves that the token is registered
    // and tied to the device, not merely present in the answer.
    const auto owner = backend.tokenOwner(response.access_token_data().access_token());
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->deviceGuid, "device-1");
  }
}

TEST(LocalBackendTest, AnUnknownApplicationSecretIsUnauthorized) {
  backend::BackendOptions options;
  // Each entry pairs the secret a client sends with the one the backend answers with. Once the
  // table is given, a secret outside it is refused.
  options.clients = {{"client-secret", "server-secret"}};
  backend::LocalBackend backend(options);
  ASSERT_TRUE(backend.start());
  GrpcChannel channel({backend.host(), backend.port(), backend.caCertificatePem()});
  ConfigurationServiceClient client(channel);
  auto known = test::runTask(client.getConfiguration(configurationRequest()));
  // Only the secret differs between the two requests, so the difference in the answers must come
  // from it.
  auto request = configurationRequest();
  request.set_application_secret("other");
  auto unknown = test::runTask(client.getConfiguration(request));
  ASSERT_TRUE(known && unknown);
  EXPECT_EQ(known->response.client_configuration().server_secret(), "server-secret");
  EXPECT_EQ(unknown->response.response_status(), pb::RESPONSE_STATUS_UNAUTHORIZED);
  EXPECT_FALSE(unknown->response.has_client_configuration());
}

// Each backend has its own CA. The channel connects to the first but trusts only the certificate
// of the second, so the TLS handshake fails and the call ends as UNAVAILABLE.
TEST(LocalBackendTest, AChannelThatDoesNotTrustTheCaFails) {
  backend::LocalBackend backend;
  ASSERT_TRUE(backend.start());
  backend::LocalBackend other;
  ASSERT_TRUE(other.start());
  // Host and port of one backend, CA of the other; the mix is the point of the test.
  GrpcChannel channel({backend.host(), backend.port(), other.caCertificatePem()});
  auto result = test::runTask(
      ConfigurationServiceClient(channel).getConfiguration(configurationRequest(), deadlineIn(5s)));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status.error_code(), grpc::StatusCode::UNAVAILABLE);
  // The handshake fails before a request is sent, so no procedure was reached.
  EXPECT_TRUE(backend.journal().empty());
}

// Every operation of every client reaches its own procedure.
struct Clients {
  // All the clients share one channel and the same interceptors, so a single recording list and a
  // single journal cover whichever operation is run.
  explicit Clients(GrpcChannel& channel, const GrpcInterceptors& interceptors)
      : account(channel, interceptors),
        attachment(channel, interceptors),
        auth(channel, interceptors),
        chatMessage(channel, interceptors),
        company(channel, interceptors),
        configuration(channel, interceptors),
        confirmation(channel, interceptors),
        coupling(channel, interceptors),
        device(channel, interceptors),
        group(channel, interceptors),
        privateIndex(channel, interceptors),
        user(channel, interceptors),
        userStatus(channel, interceptors) {}
  AccountServiceClient account;
  AttachmentServiceClient attachment;
  AuthServiceClient auth;
  ChatMessageServiceClient chatMessage;
  CompanyServiceClient company;
  ConfigurationServiceClient configuration;
  ContactConfirmationServiceClient confirmation;
  CouplingServiceClient coupling;
  DeviceServiceClient device;
  GroupServiceClient group;
  PrivateIndexServiceClient privateIndex;
  UserServiceClient user;
  UserStatusServiceClient userStatus;
};

// Responses differ in type from one operation to the next, so the table can't hold the calls as
// they are. Reducing each to its status gives them one common type. The call is taken by value and
// thus lives in this coroutine until it is finished.
template <class Response>
QCoro::Task<grpc::Status> statusOf(QCoro::Task<GrpcResult<Response>> call) {
  auto result = co_await call;
  co_return result.status;
}

// Finishes the stream without writing an element: opening it is enough to reach the procedure. The
// clients are held by reference and must outlive the task, which they do as locals of the test.
QCoro::Task<grpc::Status> uploadStatus(Clients& clients) {
  auto stream = clients.attachment.uploadAttachment();
  auto result = co_await stream.finish();
  co_return result.status;
}

QCoro::Task<grpc::Status> downloadStatus(Clients& clients) {
  auto stream = clients.attachment.downloadAttachment({});
  // Elements are read until the stream has no more, whether it ended well or not. Only then is its
  // status final, so it is taken after the loop.
  for (;;) {
    const auto response = co_await stream.read();
    if (!response) break;
  }
  co_return stream.status();
}

TEST_F(ClientTest, EveryOperationReachesItsProcedure) {
  // Each entry pairs the path with the client method that should reach it. The requests are empty,
  // because only the path counts and not what the backend makes of the content. The functions
  // start a call when they are run, not when the table is built.
  const std::vector<std::pair<std::string, std::function<QCoro::Task<grpc::Status>(Clients&)>>>
      operations = {
          {"/net.mervo.pb.AccountService/CreateAccount",
           [](Clients& c) { return statusOf(c.account.createAccount({})); }},
          {"/net.mervo.pb.AccountService/GetAccountInfo",
           [](Clients& c) { return statusOf(c.account.getAccountInfo({})); }},
          {"/net.mervo.pb.AccountService/ConfirmAccount",
           [](Clients& c) { return statusOf(c.account.confirmAccount({})); }},
          {"/net.mervo.pb.AccountService/UpdateAccount",
           [](Clients& c) { return statusOf(c.account.updateAccount({})); }},
          {"/net.mervo.pb.AccountService/DeleteAccount",
           [](Clients& c) { return statusOf(c.account.deleteAccount({})); }},
          {"/net.mervo.pb.AccountService/DeleteProfileImage",
           [](Clients& c) { return statusOf(c.account.deleteProfileImage({})); }},
          {"/net.mervo.pb.AttachmentService/UploadAttachment",
           [](Clients& c) { return uploadStatus(c); }},
          {"/net.mervo.pb.AttachmentService/DownloadAttachment",
           [](Clients& c) { return downloadStatus(c); }},
          {"/net.mervo.pb.AuthService/Authorize",
           [](Clients& c) { return statusOf(c.auth.authorize({})); }},
          {"/net.mervo.pb.ChatMessageService/GetNewMessages",
           [](Clients& c) { return statusOf(c.chatMessage.getNewMessages({})); }},
          {"/net.mervo.pb.ChatMessageService/ConfirmMessageDownloaded",
           [](Clients& c) { return statusOf(c.chatMessage.confirmMessageDownloaded({})); }},
          {"/net.mervo.pb.ChatMessageService/SendMessage",
           [](Clients& c) { return statusOf(c.chatMessage.sendMessage({})); }},
          {"/net.mervo.pb.ChatMessageService/MarkMessagesRead",
           [](Clients& c) { return statusOf(c.chatMessage.markMessagesRead({})); }},
          {"/net.mervo.pb.ChatMessageService/MarkMessagesReadWithoutReadReceipt",
           [](Clients& c) {
             return statusOf(c.chatMessage.markMessagesReadWithoutReadReceipt({}));
           }},
          {"/net.mervo.pb.ChatMessageService/GetMessage",
           [](Clients& c) { return statusOf(c.chatMessage.getMessage({})); }},
          {"/net.mervo.pb.ChatMessageService/RemoveScheduledMessages",
           [](Clients& c) { return statusOf(c.chatMessage.removeScheduledMessages({})); }},
          {"/net.mervo.pb.CompanyService/GetCompanyInfo",
           [](Clients& c) { return statusOf(c.company.getCompanyInfo({})); }},
          {"/net.mervo.pb.CompanyService/GetCompanyContacts",
           [](Clients& c) { return statusOf(c.company.getCompanyContacts({})); }},
          {"/net.mervo.pb.CompanyService/RequestCompanyEncryptionInfo",
           [](Clients& c) { return statusOf(c.company.requestCompanyEncryptionInfo({})); }},
          {"/net.mervo.pb.ConfigurationService/GetConfiguration",
           [](Clients& c) { return statusOf(c.configuration.getConfiguration({})); }},
          {"/net.mervo.pb.ContactConfirmationService/SendContactConfirmationCode",
           [](Clients& c) { return statusOf(c.confirmation.sendContactConfirmationCode({})); }},
          {"/net.mervo.pb.ContactConfirmationService/ConfirmContact",
           [](Clients& c) { return statusOf(c.confirmation.confirmContact({})); }},
          {"/net.mervo.pb.CouplingService/InitializeCoupling",
           [](Clients& c) { return statusOf(c.coupling.initializeCoupling({})); }},
          {"/net.mervo.pb.CouplingService/WaitForCouplingRequest",
           [](Clients& c) { return statusOf(c.coupling.waitForCouplingRequest({})); }},
          {"/net.mervo.pb.CouplingService/RequestCoupling",
           [](Clients& c) { return statusOf(c.coupling.requestCoupling({})); }},
          {"/net.mervo.pb.CouplingService/AcceptCoupling",
           [](Clients& c) { return statusOf(c.coupling.acceptCoupling({})); }},
          {"/net.mervo.pb.CouplingService/GetCouplingData",
           [](Clients& c) { return statusOf(c.coupling.getCouplingData({})); }},
          {"/net.mervo.pb.CouplingService/AddCoupledDevice",
           [](Clients& c) { return statusOf(c.coupling.addCoupledDevice({})); }},
          {"/net.mervo.pb.CouplingService/CancelCoupling",
           [](Clients& c) { return statusOf(c.coupling.cancelCoupling({})); }},
          {"/net.mervo.pb.DeviceService/GetDevices",
           [](Clients& c) { return statusOf(c.device.getDevices({})); }},
          {"/net.mervo.pb.DeviceService/UpdateDevice",
           [](Clients& c) { return statusOf(c.device.updateDevice({})); }},
          {"/net.mervo.pb.DeviceService/SetDeviceName",
           [](Clients& c) { return statusOf(c.device.setDeviceName({})); }},
          {"/net.mervo.pb.DeviceService/DeleteDevice",
           [](Clients& c) { return statusOf(c.device.deleteDevice({})); }},
          {"/net.mervo.pb.GroupService/CreateGroup",
           [](Clients& c) { return statusOf(c.group.createGroup({})); }},
          {"/net.mervo.pb.GroupService/AcceptInvitation",
           [](Clients& c) { return statusOf(c.group.acceptInvitation({})); }},
          {"/net.mervo.pb.GroupService/DeclineInvitation",
           [](Clients& c) { return statusOf(c.group.declineInvitation({})); }},
          {"/net.mervo.pb.GroupService/LeaveGroup",
           [](Clients& c) { return statusOf(c.group.leaveGroup({})); }},
          {"/net.mervo.pb.GroupService/SetGroupInfo",
           [](Clients& c) { return statusOf(c.group.setGroupInfo({})); }},
          {"/net.mervo.pb.GroupService/GetGroupInfo",
           [](Clients& c) { return statusOf(c.group.getGroupInfo({})); }},
          {"/net.mervo.pb.GroupService/ModifyGroup",
           [](Clients& c) { return statusOf(c.group.modifyGroup({})); }},
          {"/net.mervo.pb.GroupService/GetMemberInfo",
           [](Clients& c) { return statusOf(c.group.getMemberInfo({})); }},
          {"/net.mervo.pb.GroupService/DeleteGroup",
           [](Clients& c) { return statusOf(c.group.deleteGroup({})); }},
          {"/net.mervo.pb.GroupService/MuteGroup",
           [](Clients& c) { return statusOf(c.group.muteGroup({})); }},
          {"/net.mervo.pb.GroupService/UnmuteGroup",
           [](Clients& c) { return statusOf(c.group.unmuteGroup({})); }},
          {"/net.mervo.pb.PrivateIndexService/UpdatePrivateIndexEntries",
           [](Clients& c) { return statusOf(c.privateIndex.updatePrivateIndexEntries({})); }},
          {"/net.mervo.pb.PrivateIndexService/GetPrivateIndexEntries",
           [](Clients& c) { return statusOf(c.privateIndex.getPrivateIndexEntries({})); }},
          {"/net.mervo.pb.PrivateIndexService/GetAllPrivateIndexEntries",
           [](Clients& c) { return statusOf(c.privateIndex.getAllPrivateIndexEntries({})); }},
          {"/net.mervo.pb.PrivateIndexService/DeletePrivateIndexEntries",
           [](Clients& c) { return statusOf(c.privateIndex.deletePrivateIndexEntries({})); }},
          {"/net.mervo.pb.UserService/GetUserInfo",
           [](Clients& c) { return statusOf(c.user.getUserInfo({})); }},
          {"/net.mervo.pb.UserService/SearchUser",
           [](Clients& c) { return statusOf(c.user.searchUser({})); }},
          {"/net.mervo.pb.UserService/GetBlockedUsers",
           [](Clients& c) { return statusOf(c.user.getBlockedUsers({})); }},
          {"/net.mervo.pb.UserService/BlockUser",
           [](Clients& c) { return statusOf(c.user.blockUser({})); }},
          {"/net.mervo.pb.UserService/UnblockUser",
           [](Clients& c) { return statusOf(c.user.unblockUser({})); }},
          {"/net.mervo.pb.UserService/MuteUser",
           [](Clients& c) { return statusOf(c.user.muteUser({})); }},
          {"/net.mervo.pb.UserService/UnmuteUser",
           [](Clients& c) { return statusOf(c.user.unmuteUser({})); }},
          {"/net.mervo.pb.UserService/SetChatDeleted",
           [](Clients& c) { return statusOf(c.user.setChatDeleted({})); }},
          {"/net.mervo.pb.UserStatusService/GetUserOnlineStatus",
           [](Clients& c) { return statusOf(c.userStatus.getUserOnlineStatus({})); }},
          {"/net.mervo.pb.UserStatusService/SetUserOnlineStatus",
           [](Clients& c) { return statusOf(c.userStatus.setUserOnlineStatus({})); }},
          {"/net.mervo.pb.UserStatusService/SetUserWriting",
           [](Clients& c) { return statusOf(c.userStatus.setUserWriting({})); }},
      };
  // Kept here as well as in the clients, so that the loop can read the recorded paths and clear
  // them.
  auto interceptor = std::make_shared<RecordingInterceptor>();
  Clients clients(*channel, {interceptor});

  std::set<std::string> paths;
  for (const auto& [path, operation] : operations) {
    SCOPED_TRACE(path);
    paths.insert(path);
    // Journal and list are both emptied for each operation. The checks below demand exactly one
    // entry, so anything left from the operation before would fail them.
    backend.clearJournal();
    interceptor->methods.clear();
    auto status = test::runTask(operation(clients));
    // Checks only that the task finished. The status itself may be an error, since most requests
    // here lack what the procedure asks for.
    ASSERT_TRUE(status);
    // The procedures the backend answers for real; every other one is not implemented.
    static const std::set<std::string> kAnsweredForReal = {
        kGetConfiguration,
        kAuthorize,
        "/net.mervo.pb.AccountService/CreateAccount",
        "/net.mervo.pb.AccountService/GetAccountInfo",
        "/net.mervo.pb.AccountService/ConfirmAccount",
        "/net.mervo.pb.AccountService/DeleteAccount",
        "/net.mervo.pb.AccountService/UpdateAccount",
        "/net.mervo.pb.AccountService/DeleteProfileImage",
        "/net.mervo.pb.CouplingService/InitializeCoupling",
        "/net.mervo.pb.CouplingService/WaitForCouplingRequest",
        "/net.mervo.pb.CouplingService/RequestCoupling",
        "/net.mervo.pb.CouplingService/AcceptCoupling",
        "/net.mervo.pb.CouplingService/GetCouplingData",
        "/net.mervo.pb.CouplingService/AddCoupledDevice",
        "/net.mervo.pb.CouplingService/CancelCoupling",
    };
    // A path counts as answered if it is in the set or under one of the prefixes, and each path of
    // the present table does. A procedure without a handler has to be outside both, and a service
    // listed by prefix brings in its new procedures by itself.
    const bool implemented = kAnsweredForReal.count(path) > 0 ||
                             path.starts_with("/net.mervo.pb.ChatMessageService/") ||
                             path.starts_with("/net.mervo.pb.AttachmentService/") ||
                             path.starts_with("/net.mervo.pb.GroupService/") ||
                             path.starts_with("/net.mervo.pb.PrivateIndexService/") ||
                             path.starts_with("/net.mervo.pb.DeviceService/") ||
                             path.starts_with("/net.mervo.pb.UserService/") ||
                             path.starts_with("/net.mervo.pb.UserStatusService/") ||
                             path.starts_with("/net.mervo.pb.CompanyService/") ||
                             path.starts_with("/net.mervo.pb.ContactConfirmationService/");
    // Without a token some of them refuse the call itself.
    EXPECT_EQ(status->error_code() == grpc::StatusCode::UNIMPLEMENTED, !implemented);
    const auto calls = backend.journal();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, path);
    // The client announced the path to the interceptor once, and it is the same one that the
    // backend received.
    EXPECT_EQ(interceptor->methods, std::vector<std::string>{path});
  }
  const auto procedures = backend::LocalBackend::procedures();
  // The number pins the size of the backend's list, and the comparison of sets finds a path
  // missing on either side. A new procedure thus needs an entry in the table above and a higher
  // number here.
  EXPECT_EQ(procedures.size(), 59u);
  EXPECT_EQ(paths, std::set<std::string>(procedures.begin(), procedures.end()));
}

}  // namespace
}  // namespace mervo::grpc_client_test
