// The local backend with registered accounts and devices that call it over TLS as clients do:
// each device signs in with its pass token and sends its access token with every call.
#pragma once

#include "api/grpc/account_service_client.h"
#include "api/grpc/auth_service_client.h"
#include "api/grpc/chat_message_service_client.h"
#include "api/grpc/grpc_channel.h"
#include "local_backend.h"
#include "security/bcrypt.h"
#include "support/task_helpers.h"

#include <grpcpp/client_context.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace mervo::test {

// One device of one account, signed in.
struct ClientDevice {
  std::string account;
  std::string device;
  // What authorize() presents as the device token to get an access token. registerAccount and
  // otherDevice make a different one for each device.
  std::string passToken;
  // The access token that authorize() returned, empty until then. as() sends it with calls.
  std::string token;
};

// Tests reach the backend in two ways: over the channel, as a client would, and directly through
// the server object to look at its state or set something up. Helpers that return a value use
// EXPECT, since gtest's ASSERT macros need a void function; after a failure they return an empty
// or default value and the test runs on.
class BackendClientTest : public ::testing::Test {
 protected:
  // A valid bcrypt setting of the default tenant (cost 4: quick).
  static constexpr char kSalt[] = "$2a$04$Qw3rKaBz8Gh2Jx9Mt4Vp6u";
  static constexpr char kRsaKey[] = "<RSAKeyValue><Modulus>AQAB</Modulus></RSAKeyValue>";
  static constexpr char kX25519Key[] = "x25519-public-key";

  // gtest calls this after the whole object is constructed, so a derived fixture's
  // backendOptions() takes effect. From a constructor, the base version would run.
  void SetUp() override { startBackend(); }

  // A derived fixture overrides this and should start from these options. The hold limits how long
  // a poll of an empty mailbox keeps the caller waiting.
  virtual backend::BackendOptions backendOptions() const {
    backend::BackendOptions options;
    options.pollHold = std::chrono::seconds(5);
    return options;
  }

  // Starts the backend, or restarts it when a test calls it again; without options it takes those
  // of backendOptions(). If the start fails, the assertion leaves just this function, with the
  // channel still null.
  void startBackend(std::optional<backend::BackendOptions> options = std::nullopt) {
    // The channel closes before its server goes, and the old server is gone before the new one is
    // made, so a restart can take over the same port and snapshot file.
    channel.reset();
    server.reset();
    server = std::make_unique<backend::LocalBackend>(options.value_or(backendOptions()));
    ASSERT_TRUE(server->start());
    // Made after the start because it takes the port and the CA certificate from the running
    // server.
    channel = std::make_unique<GrpcChannel>(
        GrpcChannelOptions{server->host(), server->port(), server->caCertificatePem()});
  }

  // The hook holds its own copy of the token, so it may outlive the device, but it does not see a
  // token assigned later. The token goes out as it is, with no scheme in front.
  static GrpcCallHook as(const ClientDevice& device) {
    return [token = device.token](grpc::ClientContext& context) {
      context.AddMetadata("authorization", token);
    };
  }

  // Unique within the process, whatever the prefix, because one counter serves all calls. If the
  // first call has the prefix "6", it gives 6:{00000001-1111-4111-8111-000000000007}.
  static std::string newGuid(const std::string& prefix) {
    static unsigned counter = 0;
    const unsigned n = ++counter;
    char uuid[64];
    std::snprintf(uuid, sizeof uuid, "{%08x-1111-4111-8111-%012x}", n, n * 7);
    return prefix + ":" + uuid;
  }

  // Goes out without an access token, since the device cannot have one before its account exists.
  // The response status is left to the caller, so a test can also look at a refusal.
  pb::CreateAccountResponse createAccount(pb::Account account, pb::Device device) {
    pb::CreateAccountRequest request;
    request.set_application_secret("client-secret");
    *request.mutable_account() = std::move(account);
    *request.mutable_device() = std::move(device);
    auto answer = runTask(AccountServiceClient(*channel).createAccount(request));
    EXPECT_TRUE(answer && answer->ok());
    return answer ? answer->response : pb::CreateAccountResponse();
  }

  // A new account with a new device (pass token "pass"), with phone or e-mail address as given.
  pb::CreateAccountResponse createAccount(const std::string& phone, const std::string& email,
                                          std::string accountGuid = {}) {
    // Sets no tenant and no keys and does not sign the device in; the caller gets the plain
    // response. Tests that need a device able to make calls use registerAccount.
    pb::Account account;
    account.set_guid(accountGuid.empty() ? newGuid("0") : std::move(accountGuid));
    if (!phone.empty()) account.set_phone(phone);
    if (!email.empty()) account.set_email(email);
    pb::Device device;
    device.set_guid(newGuid("2"));
    device.set_passtoken("pass");
    return createAccount(account, device);
  }

  // A registered account with a device; phone or e-mail address as given.
  ClientDevice registerAccount(const std::string& phone = {}, const std::string& email = {},
                               pb::TenantType tenant = pb::TENANT_TYPE_DEFAULT) {
    ClientDevice client{newGuid("0"), newGuid("2"), "pass-" + newGuid("9"), {}};
    pb::Account account;
    account.set_guid(client.account);
    account.mutable_tenant()->set_type(tenant);
    account.mutable_tenant()->set_label(tenant == pb::TENANT_TYPE_BA ? "ba" : "default");
    // accountWithPhone hashes with this same salt. With a different one here, the two bcrypt texts
    // of a number would not match.
    account.mutable_tenant()->set_salt(kSalt);
    auto* rsa = account.add_public_keys();
    rsa->set_type(pb::Key::KEY_TYPE_RSA);
    rsa->set_data(kRsaKey);
    auto* ecc = account.add_public_keys();
    ecc->set_type(pb::Key::KEY_TYPE_ECC);
    ecc->set_data(kX25519Key);
    if (!phone.empty()) account.set_phone(phone);
    if (!email.empty()) account.set_email(email);
    pb::Device device;
    device.set_guid(client.device);
    device.set_account_guid(client.account);
    device.set_passtoken(client.passToken);
    const auto created = createAccount(account, device);
    EXPECT_EQ(created.response_status(), pb::RESPONSE_STATUS_OK);
    // Comes after the creation, because the backend has to know the account, the device and its
    // pass token before it can sign the device in.
    client.token = authorize(client);
    return client;
  }

  // Whether ConfirmAccount with `code` leaves the device's account confirmed.
  bool confirmAccount(const ClientDevice& device, const std::string& code) {
    // A failed call gives false just as a wrong code does, with no test failure from here, so
    // tests can try codes that should be turned down.
    pb::AccountConfirmationRequest request;
    request.set_confirmation_code(code);
    auto answer = runTask(AccountServiceClient(*channel).confirmAccount(request, as(device)));
    return answer && answer->ok() && answer->response.confirmed();
  }

  // The account that GetAccountInfo finds by the phone number's bcrypt text; empty for none.
  std::string accountWithPhone(const std::string& phone) {
    pb::AccountInfoRequest request;
    request.set_application_secret("client-secret");
    request.set_identification_type(pb::ACCOUNT_IDENTIFICATION_TYPE_PHONE);
    // The request carries the hash and not the number. The salt is fixed, so the same number gives
    // the same text each time and can be looked up by it.
    request.set_identification_data(
        bcryptText(QByteArray::fromStdString(phone), QString::fromLatin1(kSalt))->toStdString());
    const auto found = runTask(AccountServiceClient(*channel).getAccountInfo(request));
    // A failed call and an account that was not found both end as an empty string.
    const bool ok =
        found && found->ok() && found->response.response_status() == pb::RESPONSE_STATUS_OK;
    return ok ? found->response.account_info().guid() : std::string();
  }

  // Another device of the same account, signed in.
  ClientDevice otherDevice(const ClientDevice& of) {
    ClientDevice client{of.account, newGuid("2"), "pass-" + newGuid("9"), {}};
    // Put into the backend directly, not by a client call, and before authorize(), which needs the
    // device to be known.
    server->addDevice(client.account, client.device, client.passToken);
    client.token = authorize(client);
    return client;
  }

  // Exchanges the pass token for an access token and returns it without storing it; the caller
  // assigns it to the device. Just the gRPC status is checked here, not the status inside the
  // response.
  std::string authorize(const ClientDevice& client) {
    pb::AuthRequest request;
    request.set_application_secret("client-secret");
    request.set_account_id(client.account);
    request.set_device_id(client.device);
    request.set_device_token(client.passToken);
    const auto answer = runTask(AuthServiceClient(*channel).authorize(request));
    EXPECT_TRUE(answer && answer->ok());
    return answer ? answer->response.access_token_data().access_token() : std::string();
  }

  // Splits the time into whole seconds and the rest: 1.5 s after the epoch gives seconds 1 and
  // nanos 500'000'000. It expects a time from the epoch on, because duration_cast rounds toward
  // zero and an earlier time would give negative nanos.
  static google::protobuf::Timestamp timestampAt(std::chrono::system_clock::time_point time) {
    const auto since = time.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    google::protobuf::Timestamp timestamp;
    timestamp.set_seconds(seconds.count());
    timestamp.set_nanos(static_cast<int>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count()));
    return timestamp;
  }
  // A negative value gives a time in the past.
  static google::protobuf::Timestamp timestampIn(std::chrono::milliseconds fromNow) {
    return timestampAt(std::chrono::system_clock::now() + fromNow);
  }

  // A regular message as a client sends it; the content is opaque to the backend.
  static pb::ChatMessage message(const ClientDevice& from, const std::string& target,
                                 const std::string& prefix = "100") {
    // Each call makes a new GUID, so two calls are two messages. To repeat a send, keep the
    // returned object and send it again.
    pb::ChatMessage m;
    m.set_guid(newGuid(prefix));
    m.set_sender_id(newGuid("3000"));
    m.set_sender_guid(from.account);
    m.set_target_guid(target);
    m.set_chat_message_type(pb::CHAT_MESSAGE_TYPE_REGULAR);
    m.set_content_type(pb::CONTENT_TYPE_PLAINTEXT);
    m.set_iv(std::string(16, '\x01'));
    m.set_legacy_data("cipher text");
    m.set_legacy_recipient_key_xml("wrapped for the recipient");
    m.set_legacy_sender_key_xml("wrapped for the sender");
    m.set_timed_message(false);
    return m;
  }

  // Expects no more than that the call came back. Both the gRPC status and the response status are
  // the caller's to check, which lets tests send messages that should be refused.
  GrpcResult<pb::SendMessageResponse> send(const ClientDevice& from, pb::ChatMessage m) {
    pb::SendMessageRequest request;
    *request.mutable_message() = std::move(m);
    auto answer = runTask(ChatMessageServiceClient(*channel).sendMessage(request, as(from)));
    EXPECT_TRUE(answer);
    return answer ? *answer : GrpcResult<pb::SendMessageResponse>{};
  }

  // Sends and expects OK; the server GUID.
  std::string sendOk(const ClientDevice& from, pb::ChatMessage m) {
    const auto answer = send(from, std::move(m));
    EXPECT_TRUE(answer.ok()) << answer.status.error_message();
    EXPECT_EQ(answer.response.response_status(), pb::RESPONSE_STATUS_OK);
    return answer.response.guid();
  }

  // What waits for the device now (its mailbox is not empty, or the hold passes).
  std::vector<pb::ChatMessage> poll(const ClientDevice& device) {
    // With an empty mailbox this call waits for up to the poll hold, so take() asks the server
    // first. Polling does not confirm the messages; that is a separate call.
    auto answer = runTask(ChatMessageServiceClient(*channel).getNewMessages({}, as(device)));
    EXPECT_TRUE(answer && answer->ok());
    if (!answer || !answer->ok()) return {};
    EXPECT_EQ(answer->response.response_status(), pb::RESPONSE_STATUS_OK);
    return {answer->response.chat_messages().begin(), answer->response.chat_messages().end()};
  }

  // Confirms exactly the GUIDs given. A failed assertion ends this function alone, so take() still
  // returns its messages.
  void confirm(const ClientDevice& device, const std::vector<std::string>& guids) {
    pb::ConfirmMessageDownloadedRequest request;
    for (const auto& guid : guids) request.add_message_guids(guid);
    auto answer =
        runTask(ChatMessageServiceClient(*channel).confirmMessageDownloaded(request, as(device)));
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(answer->response.response_status(), pb::RESPONSE_STATUS_OK);
  }

  // Polls and confirms everything that waits.
  std::vector<pb::ChatMessage> take(const ClientDevice& device) {
    // Looks at the mailbox directly, so an empty one costs no 5 second wait.
    if (server->mailboxSize(device.account, device.device) == 0) return {};
    auto messages = poll(device);
    // The GUIDs come from the messages just polled, so one that arrives in between is not
    // confirmed unseen.
    std::vector<std::string> guids;
    for (const auto& m : messages) guids.push_back(m.guid());
    confirm(device, guids);
    return messages;
  }

  // The control messages of `type` among `messages`.
  static std::vector<pb::ChatMessage> controls(const std::vector<pb::ChatMessage>& messages,
                                               int type) {
    std::vector<pb::ChatMessage> found;
    for (const auto& m : messages) {
      // Both conditions are needed: protobuf returns a default object for control data that is not
      // set, and its default type could equal the one asked for.
      if (m.chat_message_type() == pb::CHAT_MESSAGE_TYPE_CONTROL_MESSAGE &&
          m.control_message_data().type() == type) {
        found.push_back(m);
      }
    }
    return found;
  }

  // Replaced by each startBackend call, so a pointer or reference into it does not survive a
  // restart.
  std::unique_ptr<backend::LocalBackend> server;
  std::unique_ptr<GrpcChannel> channel;  // after the server: closed first
};

}  // namespace mervo::test
