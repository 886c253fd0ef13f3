// The call frame and the authentication interceptor against the local backend: the token and its
// expiry, late, concurrent and refused refreshes, the token on calls, the channel variants, the
// backstop deadline, re-initialisation, channel ageing and the connect time-out.
#include "api/call_frame_impl.h"
#include "api/grpc/attachment_service_client.h"
#include "api/grpc/auth_service_client.h"
#include "api/grpc/user_service_client.h"
#include "api/grpc/user_status_service_client.h"
#include "api/service_fixture.h"

#include <QTcpServer>

#include <grpcpp/client_context.h>

#include <chrono>

namespace mervo::call_frame_test {
namespace {

using namespace std::chrono_literals;
using test::ServiceTest;

// The same path strings select what the backend answers and which journal entries a test reads
// back, so a path that differs from the one the client calls would leave both without effect.
const std::string kAuthorize = "/net.mervo.pb.AuthService/Authorize";
const std::string kGetBlocked = "/net.mervo.pb.UserService/GetBlockedUsers";
const std::string kUpload = "/net.mervo.pb.AttachmentService/UploadAttachment";
const Logger frameLogger("FrameTest");

// The answer sets no expiry, so a token from it lives for the interceptor's fallback of 300 s. The
// server secret is a parameter because a test makes the server check pass with the real one and
// fail with any other text.
std::shared_ptr<pb::AuthResponse> authAnswer(const std::string& token,
                                             const std::string& serverSecret) {
  auto response = std::make_shared<pb::AuthResponse>();
  response->set_response_status(pb::RESPONSE_STATUS_OK);
  response->mutable_access_token_data()->set_access_token(token);
  response->set_server_secret(serverSecret);
  return response;
}

// The error text is a prefix: the frame appends the status name, and the backstop test matches the
// joined line. The logger is passed in so that a test can tell the frame's own records from
// others.
CallSpec blockedUsersSpec() {
  return ordinaryCall(frameLogger, Endpoint::userServer,
                      QStringLiteral("getBlockedUsers failed, error = "));
}

// Goes through runCall, so the access check, the token and the repeat after UNAUTHENTICATED all
// apply, unlike blockedOn below, which calls the client directly.
QCoro::Task<CallOutcome<pb::BlockedUsersResponse>> getBlockedUsers() {
  auto call = runCall<UserServiceClient, pb::Empty, pb::BlockedUsersResponse>(
      blockedUsersSpec(), pb::Empty(), &UserServiceClient::getBlockedUsers);
  CallOutcome<pb::BlockedUsersResponse> outcome = co_await std::move(call);
  co_return outcome;
}

using FrameTest = ServiceTest;

TEST_F(FrameTest, AnAnswerWithoutExpiryLastsThreeHundredSecondsFromTheRefreshStart) {
  server->scriptOnce(kAuthorize,
                     backend::Answer::reply(authAnswer("token-1", build_settings::kServerSecret)));
  // Read before the restart. Nothing advances the fake clock until the expiry is checked, so the
  // comparison can be exact.
  const qint64 began = clock->nowMicrosSinceEpoch();
  interceptor().initialize(kAccount, build_settings::kClientSecret, kDevice, kPassToken);
  EXPECT_EQ(test::runTask(interceptor().restart(QStringLiteral("test"))), true);
  EXPECT_EQ(interceptor().accessToken(), "token-1");
  // The expiry is in microseconds: 300 s times 1,000,000 is 300,000,000.
  EXPECT_EQ(interceptor().expiryMicros(), began + 300'000'000LL);
  EXPECT_TRUE(interceptor().haveToken(QStringLiteral("test")));
  EXPECT_FALSE(interceptor().tokenExpired());
  // One second past the 300 s lifetime.
  clock->advance(301s);
  EXPECT_TRUE(interceptor().tokenExpired());

  const auto calls = server->journal(kAuthorize);
  ASSERT_EQ(calls.size(), 1u);
  const auto* request = calls[0].request<pb::AuthRequest>();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->application_secret(), build_settings::kClientSecret);
  EXPECT_EQ(request->account_id(), kAccount);
  EXPECT_EQ(request->device_id(), kDevice);
  EXPECT_EQ(request->device_token(), kPassToken);
  EXPECT_EQ(request->bundle_id(), "net.mervo.app");
  // The request that fetches a token carries none itself.
  EXPECT_FALSE(calls[0].metadataValue("authorization"));
}

TEST_F(FrameTest, ALateAnswerFailsTheRestartAndStillRunsItsServerCheck) {
  // Leaves a token that the failed restart must then drop. The wait for one Authorize below counts
  // the restart's own request, so it relies on signIn leaving none in the journal.
  signIn();
  ASSERT_TRUE(interceptor().accessToken());
  // Two times are at work: the backend holds the answer back for 400 ms of real time, while the
  // restart gives up by the fake clock.
  server->scriptOnce(kAuthorize,
                     backend::Answer::reply(authAnswer("late", "not the server's secret"), 400ms));
  auto restarted = test::start(interceptor().restart(QStringLiteral("test")));
  // The request must have reached the backend before the clock moves, or the time could pass
  // before there is a call to be late.
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kAuthorize).size() == 1; }));
  clock->advance(5s);
  ASSERT_TRUE(test::waitUntil([&] { return restarted->done; }));
  EXPECT_EQ(restarted->value, false);
  EXPECT_FALSE(interceptor().accessToken());
  EXPECT_TRUE(interceptor().refreshFailed());
  // Shows that the restart failed on time alone: the answer with the wrong secret has not been
  // seen yet.
  EXPECT_FALSE(interceptor().serverCheckFailed());
  // The answer arrives after the restart gave up on it; its server check still applies.
  EXPECT_TRUE(test::waitUntil([&] { return interceptor().serverCheckFailed(); }));
  EXPECT_FALSE(interceptor().accessToken());
  // Runs out the five seconds between the failed check and its alert. The late answer must raise
  // exactly one.
  clock->advance(5s);
  EXPECT_EQ(services.alerts.size(), 1u);
}

TEST_F(FrameTest, ConcurrentRestartsAuthorizeOneAfterTheOther) {
  interceptor().initialize(kAccount, build_settings::kClientSecret, kDevice, kPassToken);
  // A standing answer, since both restarts ask for one. The 300 ms delay keeps the first request
  // open long enough for an overlapping second one to show up in the journal.
  server->script(kAuthorize,
                 backend::Answer::reply(authAnswer("token", build_settings::kServerSecret), 300ms));
  auto first = test::start(interceptor().restart(QStringLiteral("one")));
  auto second = test::start(interceptor().restart(QStringLiteral("two")));
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kAuthorize).size() == 1; }));
  EXPECT_FALSE(first->done);
  // The second restart is already started here but has sent nothing, because it waits for the
  // first to end.
  EXPECT_EQ(server->journal(kAuthorize).size(), 1u);
  ASSERT_TRUE(test::waitUntil([&] { return first->done && second->done; }));
  EXPECT_EQ(first->value, true);
  EXPECT_EQ(second->value, true);
  // The second restart sends its own request once the first is done and does not take over the
  // first one's result.
  EXPECT_EQ(server->journal(kAuthorize).size(), 2u);
}

TEST_F(FrameTest, AWrongServerSecretEndsTheTokenForGoodAndAlertsFiveSecondsLater) {
  test::LogCapture log;
  interceptor().initialize(kAccount, build_settings::kClientSecret, kDevice, kPassToken);
  // Scripted for one request, so the restart at the end of the test gets the backend's own answer
  // with the real secret.
  server->scriptOnce(kAuthorize, backend::Answer::reply(authAnswer("token", "forged")));
  EXPECT_EQ(test::runTask(interceptor().restart(QStringLiteral("test"))), false);
  EXPECT_TRUE(interceptor().serverCheckFailed());
  EXPECT_FALSE(interceptor().haveToken(QStringLiteral("caller")));
  EXPECT_TRUE(log.contains(QStringLiteral("Possible MITM - stop!")));
  // 4900 ms and then 100 ms make exactly 5000 ms, so the alert is checked on both sides of its due
  // time.
  clock->advance(4900ms);
  EXPECT_TRUE(services.alerts.empty());
  clock->advance(100ms);
  ASSERT_TRUE(test::waitUntil([&] { return services.alerts.size() == 1; }));
  EXPECT_EQ(services.alerts[0].title, QStringLiteral("Warning"));
  EXPECT_EQ(services.alerts[0].button, QStringLiteral("Dismiss"));
  EXPECT_FALSE(services.alerts[0].message.isEmpty());

  // A genuine answer later still leaves haveToken false.
  EXPECT_EQ(test::runTask(interceptor().restart(QStringLiteral("again"))), true);
  // The new token is stored and the restart succeeds, yet the failed check stays on record and
  // haveToken goes by that, not by the token alone.
  EXPECT_TRUE(interceptor().accessToken());
  EXPECT_FALSE(interceptor().haveToken(QStringLiteral("again")));
  EXPECT_EQ(log.count(LogLevel::Warning, QStringLiteral("tokenValid: (again) mitm?")), 1);
}

// Returns the authorization entry the backend saw on an upload, or nullopt if the call came
// without one. It builds its own channel and client instead of using runCall, so it covers the
// interceptors on a stream.
QCoro::Task<std::optional<std::string>> uploadAuthorization(backend::LocalBackend* server) {
  // Declared before the client, which uses a channel taken from it, and so destroyed after it.
  ServiceChannel channel(ChannelVariant::attachmentUpload,
                         ApplicationConfiguration::instance().attachmentServer());
  const AttachmentServiceClient client(channel.channelForCall(), detail::callInterceptors(true));
  auto stream = client.uploadAttachment(backstopHook());
  pb::UploadAttachmentRequest element;
  element.mutable_start_upload_attachment()->set_transfer_id("6:{x}");
  auto write = stream.write(element);
  co_await std::move(write);
  // Awaited before the journal is read, so that the call has ended by then.
  auto finish = stream.finish();
  co_await std::move(finish);
  const auto calls = server->journal(kUpload);
  // A call that did not arrive must not look like a call without a token, so it yields a text that
  // matches neither nullopt nor a real token.
  if (calls.empty()) co_return std::string("no call");
  co_return calls.back().metadataValue("authorization");
}

TEST_F(FrameTest, TheBareTokenGoesOnUnaryCallsAndUploadStreamsAndNothingWithoutOne) {
  // Standing answers, because both methods are called twice: once without a token and once with
  // it.
  server->script(kGetBlocked, backend::Answer::responseStatus(kGetBlocked, pb::RESPONSE_STATUS_OK));
  server->script(kUpload, backend::Answer::responseStatus(kUpload, pb::RESPONSE_STATUS_OK));

  // Without a token there is no entry at all.
  auto without = test::runTask(getBlockedUsers());
  ASSERT_TRUE(without && without->answered());
  EXPECT_FALSE(server->journal(kGetBlocked).back().metadataValue("authorization"));
  const auto uploaded = test::runTask(uploadAuthorization(server.get()));
  ASSERT_TRUE(uploaded);
  // There are two optionals: the outer one says that the task finished, the inner one is the entry
  // itself, which must be absent.
  EXPECT_EQ(*uploaded, std::nullopt);

  signIn();
  const std::string token = *interceptor().accessToken();
  auto with = test::runTask(getBlockedUsers());
  ASSERT_TRUE(with && with->answered());
  // Compared with the token as a whole, so any scheme word in front of it, such as Bearer, would
  // fail here.
  EXPECT_EQ(server->journal(kGetBlocked).back().metadataValue("authorization"), token);
  EXPECT_EQ(test::runTask(uploadAuthorization(server.get())), token);
  EXPECT_TRUE(server->tokenOwner(token));
}

TEST(ChannelVariantTest, PortsAndConnectTimeOutsFollowTheVariant) {
  struct Case {
    ChannelVariant variant;
    // The port to use when the server entry has port 0. Variants with 443 fall back to it, and the
    // others pass the 0 on.
    int portForZero;
    // No value means that the variant sets no connect time-out of its own.
    std::optional<std::chrono::milliseconds> connect;
    std::chrono::milliseconds idle;
  };
  const Case cases[] = {
      {ChannelVariant::ordinary, 0, std::nullopt, 5s},
      {ChannelVariant::writingStatus, 0, 5s, 5s},
      {ChannelVariant::token, 443, 10s, 5s},
      {ChannelVariant::noTokenAccount, 0, std::nullopt, 5s},
      {ChannelVariant::messageChannel, 443, 5s, 600s},
      {ChannelVariant::attachmentUpload, 443, std::nullopt, 5s},
      {ChannelVariant::attachmentDownload, 443, std::nullopt, 10s},
      {ChannelVariant::coupling, 0, std::nullopt, 300s},
      {ChannelVariant::couplingAddDevice, 0, std::nullopt, 60s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.variant));
    EXPECT_EQ(channelPort(c.variant, Server{QStringLiteral("h"), 0, 1}), c.portForZero);
    // A configured port wins for every variant: the token variant turns 0 into 443 but keeps 8443.
    EXPECT_EQ(channelPort(c.variant, Server{QStringLiteral("h"), 8443, 1}), 8443);
    EXPECT_EQ(channelOptions(c.variant, Server{QStringLiteral("h"), 0, 1}).port, c.portForZero);
    const auto settings = channelVariantSettings(c.variant);
    EXPECT_EQ(settings.connectTimeout, c.connect);
    EXPECT_EQ(settings.idleTimeout, c.idle);
    // This is the age after which a channel is replaced for new calls: 10 s for the message
    // channel, 3000 s for the rest.
    EXPECT_EQ(settings.connectionTimeout,
              c.variant == ChannelVariant::messageChannel ? 10s : std::chrono::milliseconds(3000s));
  }
}

// A call with the token that raced its expiry is made once more with a new token; a second
// UNAUTHENTICATED fails the call. A call without the token is not repeated.
TEST_F(FrameTest, UnauthenticatedRenewsTheTokenAndRepeatsTheCallOnce) {
  const auto unauthenticated =
      backend::Answer::failure(grpc::StatusCode::UNAUTHENTICATED, "token expired");
  signIn();
  const std::string first = *interceptor().accessToken();
  server->clearJournal();
  // The single refusal is used up by the first call, and the standing answer below then serves the
  // repeat.
  server->scriptOnce(kGetBlocked, unauthenticated);
  server->script(kGetBlocked, backend::Answer::responseStatus(kGetBlocked, pb::RESPONSE_STATUS_OK));
  auto renewed = test::runTask(getBlockedUsers());
  ASSERT_TRUE(renewed && renewed->answered());
  const auto calls = server->journal(kGetBlocked);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].metadataValue("authorization"), first);
  EXPECT_EQ(calls[1].metadataValue("authorization"), interceptor().accessToken());
  EXPECT_NE(interceptor().accessToken(), first);
  // One renewal lies between the two calls. The journal was cleared after signIn, so nothing else
  // is counted.
  EXPECT_EQ(server->journal(kAuthorize).size(), 1u);

  server->clearJournal();
  // Now every call is refused, so the repeat fails too. The journal must show two calls and no
  // third, which proves that the renewal does not loop.
  server->script(kGetBlocked, unauthenticated);
  auto refused = test::runTask(getBlockedUsers());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->state, CallState::failed);
  EXPECT_EQ(refused->status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
  EXPECT_EQ(server->journal(kGetBlocked).size(), 2u);

  server->clearJournal();
  CallSpec withoutToken = blockedUsersSpec();
  // Without a token on the call a renewal could not change the answer, so the frame neither
  // repeats the call nor authorizes.
  withoutToken.withToken = false;
  auto bare = test::runTask(runCall<UserServiceClient, pb::Empty, pb::BlockedUsersResponse>(
      withoutToken, pb::Empty(), &UserServiceClient::getBlockedUsers));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->state, CallState::failed);
  EXPECT_EQ(server->journal(kGetBlocked).size(), 1u);
  EXPECT_TRUE(server->journal(kAuthorize).empty());
}

TEST_F(FrameTest, WithoutBackendAccessNoCallGoesOutAndTheFrameLogsNothing) {
  // Takes away the backend access that the frame checks before a call.
  services.complete = false;
  test::LogCapture log;
  auto outcome = test::runTask(getBlockedUsers());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->state, CallState::noAccess);
  // Read without a path, the journal covers all methods, so an Authorize would be noticed as well.
  EXPECT_TRUE(server->journal().empty());
  // Other loggers may write records; the frame's own logger must stay silent, as a missing access
  // is reported through the outcome.
  for (const auto& record : log.records()) EXPECT_NE(record.loggerName, frameLogger.name());
}

TEST_F(FrameTest, AHungCallEndsAtTheBackstop) {
  setBackstopDeadlineForTests(300ms);
  server->script(kGetBlocked,
                 backend::Answer::responseStatus(kGetBlocked, pb::RESPONSE_STATUS_OK, 20s));
  test::LogCapture log;
  // The three times are far apart on purpose: the backstop at 300 ms, the test's limit at 5 s and
  // the answer at 20 s. Without a working backstop the task would miss the 5 s and the outcome
  // would be empty.
  auto outcome = test::runTask(getBlockedUsers(), 5s);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->state, CallState::failed);
  EXPECT_EQ(outcome->status.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
  EXPECT_EQ(log.count(LogLevel::Warning,
                      QStringLiteral("getBlockedUsers failed, error = DEADLINE_EXCEEDED")),
            1);
}

TEST_F(FrameTest, ReinitialisationReplacesOnlyFourNewValues) {
  const QString secret = QString::fromLatin1(build_settings::kClientSecret);
  const QString otherAccount = QStringLiteral("0:{0d7e3c1b-5a4f-4e2d-9c8b-7a6f5e4d3c2b}");
  const QString otherDevice = QStringLiteral("2:{1e2d3c4b-5a69-4788-96a5-b4c3d2e1f0a9}");
  const QString otherPass = QStringLiteral("8c7b6a59-4837-4261-9f0e-dcba98765432");
  // The backend must know each account and device pair that a case switches to, or the restart
  // after the switch could not sign in.
  server->addDevice(otherAccount.toStdString(), otherDevice.toStdString(), otherPass.toStdString());
  server->addDevice(kAccount, otherDevice.toStdString(), otherPass.toStdString());
  struct Case {
    const char* name;
    QString account, device, pass;
    bool replaces;
  };
  const Case cases[] = {
      {"the same values", kAccount, kDevice, kPassToken, false},
      {"another account", otherAccount, otherDevice, otherPass, true},
      {"the same account on another device", kAccount, otherDevice, otherPass, true},
      {"an empty pass token", otherAccount, otherDevice, QString(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from a signed-in kAccount, untouched by the switch of the case
    // before.
    AuthenticationInterceptor::resetForTests();
    signIn();
    const auto token = interceptor().accessToken();
    // The suspension serves as a marker: it survives when initialize ignores the values and is
    // lifted when it takes them.
    interceptor().suspend();
    interceptor().initialize(c.account, secret, c.device, c.pass);
    EXPECT_TRUE(interceptor().isInitialized());
    // An ignored initialize leaves token, account and device as they were. One empty value is
    // enough for that, even if the account and device are new.
    if (!c.replaces) {
      EXPECT_EQ(interceptor().accessToken(), token);
      EXPECT_EQ(interceptor().accountGuid(), QString::fromLatin1(kAccount));
      EXPECT_EQ(interceptor().deviceGuid(), QString::fromLatin1(kDevice));
      EXPECT_TRUE(interceptor().isSuspended());
      continue;
    }
    // The old account's token is gone at once, before any restart, so it cannot be sent for the
    // new account.
    EXPECT_FALSE(interceptor().accessToken());
    EXPECT_FALSE(interceptor().isSuspended());
    EXPECT_EQ(test::runTask(interceptor().restart(QStringLiteral("switch"))), true);
    const auto calls = server->journal(kAuthorize);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].request<pb::AuthRequest>()->account_id(), c.account.toStdString());
    EXPECT_EQ(calls[0].request<pb::AuthRequest>()->device_token(), c.pass.toStdString());
    // Asks the backend whom the new token was issued to, which shows more than the fields of the
    // request do.
    const auto owner = server->tokenOwner(*interceptor().accessToken());
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->accountGuid, c.account.toStdString());
    EXPECT_EQ(owner->deviceGuid, c.device.toStdString());
  }
}

// The interceptor listens for connectivity changes even though it holds no values. A restart in
// this state fails locally, with a warning and without a request.
TEST_F(FrameTest, AFirstInitialiseWithAnEmptyValueStoresNothingButListens) {
  test::LogCapture log;
  interceptor().initialize(kAccount, build_settings::kClientSecret, kDevice, QString());
  EXPECT_FALSE(interceptor().isInitialized());
  EXPECT_TRUE(interceptor().isListening());
  EXPECT_EQ(test::runTask(interceptor().restart(QStringLiteral("test"))), false);
  EXPECT_EQ(log.count(LogLevel::Warning, QStringLiteral("restart: (test) Before initialization!")),
            1);
  // The values passed in must not reach the log, even when they are rejected.
  EXPECT_FALSE(log.contains(QString::fromLatin1(build_settings::kClientSecret)));
  EXPECT_TRUE(server->journal().empty());
}

TEST_F(FrameTest, TheConnectivityListenerRefreshesAnExpiredTokenUnlessOfflineOrSuspended) {
  // Tokens of 300 s on the fake clock.
  server->script(kAuthorize,
                 backend::Answer::reply(authAnswer("token", build_settings::kServerSecret)));
  signIn();
  auto& device = DeviceState::instance();
  // A lookup still running could deliver its result after the test has changed the scripted one,
  // so it has to end first.
  ASSERT_TRUE(test::waitUntil([&] { return !device.lookupRunning(); }));
  test::LogCapture log;
  const auto authorizations = [&] { return server->journal(kAuthorize).size(); };

  // A valid token: nothing to do.
  device.notifyListeners(QStringLiteral("test"));
  EXPECT_EQ(authorizations(), 0u);

  // The automatic re-checks find no connectivity while the token expires.
  hostLookup->standing = test::FakeHostLookup::failure();
  clock->advance(301s);
  ASSERT_FALSE(device.online());
  ASSERT_TRUE(interceptor().tokenExpired());
  // A lower bound, because more than one re-check may run while the clock advances.
  EXPECT_GE(log.count(LogLevel::Warning, QStringLiteral("_deviceStateChanged: No connectivity.")),
            1);
  EXPECT_EQ(authorizations(), 0u);

  hostLookup->standing = test::FakeHostLookup::online();
  // One re-check interval is enough to find the connection again, and that change prompts the
  // refresh without a call from the test.
  clock->advance(DeviceState::kAutoCheck);
  ASSERT_TRUE(device.online());
  ASSERT_TRUE(test::waitUntil([&] { return authorizations() >= 1; }));
  ASSERT_TRUE(test::waitUntil([&] { return !interceptor().tokenExpired(); }));
  // Checked once the new token is in place, so a second, needless refresh would be counted here.
  EXPECT_EQ(authorizations(), 1u);

  interceptor().suspend();
  clock->advance(301s);
  // Cleared after the advance, so the count below covers the explicit notification alone.
  server->clearJournal();
  device.notifyListeners(QStringLiteral("test"));
  EXPECT_EQ(log.count(LogLevel::Warning,
                      QStringLiteral("_deviceStateChanged: We are suspended - override")),
            1);
  EXPECT_EQ(authorizations(), 0u);
}

// Calls on the channel it is given, without runCall, so the test decides which channel carries the
// call. The channel must stay alive until the task ends.
QCoro::Task<GrpcResult<pb::BlockedUsersResponse>> blockedOn(GrpcChannel& channel) {
  const UserServiceClient client(channel);
  auto call = client.getBlockedUsers(pb::Empty(), backstopHook());
  GrpcResult<pb::BlockedUsersResponse> result = co_await std::move(call);
  co_return result;
}

TEST_F(FrameTest, ACallOnAnAgedChannelGoesOutOnANewOneWhileTheOldCallRunsOn) {
  // Replaces the message channel's usual 10 s, so the 1500 ms below are enough to age it.
  ServiceChannel::setConnectionTimeoutForTests(1s);
  // The 30 s delay keeps both calls open for the whole test, so neither can end except through
  // close.
  server->script(kGetBlocked,
                 backend::Answer::responseStatus(kGetBlocked, pb::RESPONSE_STATUS_OK, 30s));
  ServiceChannel channel(ChannelVariant::messageChannel,
                         ApplicationConfiguration::instance().messageServer());
  GrpcChannel* first = &channel.channelForCall();
  // Below the age limit, repeated requests share one channel.
  EXPECT_EQ(&channel.channelForCall(), first);
  auto old = test::start(blockedOn(*first));
  // The old call has to be in flight before its channel ages, since the test is about an aged
  // channel that is still in use.
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kGetBlocked).size() == 1; }));

  clock->advance(1500ms);
  GrpcChannel* second = &channel.channelForCall();
  EXPECT_NE(second, first);
  auto renewed = test::start(blockedOn(*second));
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kGetBlocked).size() == 2; }));
  EXPECT_FALSE(old->done);
  // The aged channel is kept beside the new one while its call runs.
  EXPECT_EQ(channel.channelCount(), 2u);
  EXPECT_EQ(channel.inFlightCount(), 2u);

  // Closing cancels the calls on both channels, the aged one included.
  channel.close();
  ASSERT_TRUE(test::waitUntil([&] { return old->done && renewed->done; }, 5s));
  EXPECT_EQ(old->value->status.error_code(), grpc::StatusCode::CANCELLED);
  EXPECT_EQ(renewed->value->status.error_code(), grpc::StatusCode::CANCELLED);
  EXPECT_EQ(channel.inFlightCount(), 0u);
}

// Takes a pointer, so the caller must keep the channel alive until the task is done.
QCoro::Task<grpc::Status> setWritingOn(ServiceChannel* channel) {
  const UserStatusServiceClient client(channel->channelForCall());
  pb::SetUserWritingRequest request;
  auto call = client.setUserWriting(request, backstopHook());
  const auto result = co_await std::move(call);
  co_return result.status;
}

// A server that takes connections and never answers: the TLS handshake waits.
TEST_F(FrameTest, TheConnectTimeOutEndsACallToASilentServerAndOrdinaryCallsWaitOn) {
  // Shortens the 5 s of the writing-status variant. The ordinary variant has no connect time-out,
  // so this does not give it one.
  setConnectTimeoutForTests(200ms);
  QTcpServer silent;
  // No port is given, so the system picks a free one, which is read back for the endpoint.
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  const Server endpoint{QStringLiteral("127.0.0.1"), silent.serverPort(), 1};
  ServiceChannel writing(ChannelVariant::writingStatus, endpoint);
  ServiceChannel ordinary(ChannelVariant::ordinary, endpoint);
  const auto started = std::chrono::steady_clock::now();
  auto limited = test::start(setWritingOn(&writing));
  auto unlimited = test::start(setWritingOn(&ordinary));
  ASSERT_TRUE(test::waitUntil([&] { return limited->done; }, 5s));
  EXPECT_EQ(limited->value->error_code(), grpc::StatusCode::UNAVAILABLE);
  // Measured in real time. The 3 s lie below the variant's usual 5 s, so a pass shows that the
  // shortened time-out ended the call.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_FALSE(unlimited->done);
  // The ordinary call would wait on, so it is cancelled here and awaited before the channel that
  // its task points to goes out of scope.
  ordinary.close();
  ASSERT_TRUE(test::waitUntil([&] { return unlimited->done; }, 5s));
  EXPECT_EQ(unlimited->value->error_code(), grpc::StatusCode::CANCELLED);
}

}  // namespace
}  // namespace mervo::call_frame_test
