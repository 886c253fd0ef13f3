// The coupling wrappers of both sides against the local backend's rendezvous in one process, with
// fixed values from fake coupling functions, and the scripted outcomes of the steps.
#include "api/coupling_service.h"
#include "api/grpc/coupling_service_client.h"
#include "api/service_fixture.h"
#include "functions/date_functions.h"
#include "functions/functions.h"
#include "functions/json.h"
#include "model/account.h"
#include "model/device.h"
#include "security/rsa_crypto.h"
#include "support/fake_model_services.h"
#include "support/rsa_pool.h"

namespace mervo::coupling_service_test {
namespace {

using namespace std::chrono_literals;
using backend::Answer;

// Each full gRPC method path is the key for two things: scripted answers are stored under it and
// the journal is read by it. A test can therefore replace one step's answer and count the calls of
// another without either touching the other.
const std::string kInitialize = "/net.mervo.pb.CouplingService/InitializeCoupling";
const std::string kWait = "/net.mervo.pb.CouplingService/WaitForCouplingRequest";
const std::string kRequest = "/net.mervo.pb.CouplingService/RequestCoupling";
const std::string kAccept = "/net.mervo.pb.CouplingService/AcceptCoupling";
const std::string kData = "/net.mervo.pb.CouplingService/GetCouplingData";
const std::string kAdd = "/net.mervo.pb.CouplingService/AddCoupledDevice";
const std::string kCancel = "/net.mervo.pb.CouplingService/CancelCoupling";
// Both sides are given this same text. The fake transaction id is built from it, and the existing
// device's initialize call carries it in encrypted form.
const QString kTan = QStringLiteral("K7Q2-M9XD");

// Replaces the cryptographic derivations with fixed texts, so that fields on the wire can be
// compared with literals. The transaction id is the exception: it is built from the TAN and the
// account guid, so both sides reach the same id without exchanging it, as the rendezvous needs.
class FakeCouplingFunctions : public CouplingFunctions {
 public:
  QStringList calls;
  // Set to false, it makes encVryf give no value, which ends a coupling request with
  // applicationError before anything is sent.
  bool verifier = true;

  QCoro::Task<QString> couplingTransactionId(QString tan, QString accountGuid, QString) override {
    calls << "transactionId";
    co_return QStringLiteral("tx:") + tan + QLatin1Char(':') + accountGuid;
  }
  QCoro::Task<std::optional<QString>> encVryf(QString, QString, QString) override {
    calls << "encVryf";
    co_return verifier ? std::optional<QString>(QStringLiteral("verifier")) : std::nullopt;
  }
  std::optional<QString> initializeCouplingSignature(const QString&, const QString&, const QString&,
                                                     RsaCrypto&) override {
    calls << "initializeSignature";
    return QStringLiteral("initialize-signature");
  }
  std::optional<QString> couplingSignature(const QString&, const QString&, const QString&,
                                           const QString&, const QString& applicationData,
                                           const RsaPrivateKey&) override {
    calls << "couplingSignature";
    // Keeps the exact text handed over for signing. The rendezvous test compares it with the
    // application_data that was sent, since a signature over any other text would not cover the
    // request.
    signedData = applicationData;
    return QStringLiteral("request-signature");
  }
  QString signedData;
};

// Gives the channel callback a task to return. The lambda using it contains no co_return and so
// stays an ordinary function: its body has run to the end, captured references included, before
// the task is handed back.
QCoro::Task<> nothingMore() {
  co_return;
}

// Works for each response type that has both a status and a coupling_response field. With no type
// the field stays unset, which is not the same as setting one of its values: the clients report
// such an answer as unspecified.
template <class Response>
std::shared_ptr<Response> typed(pb::ResponseStatus status,
                                std::optional<pb::RequestCouplingResponseType> type) {
  auto response = std::make_shared<Response>();
  response->set_response_status(status);
  if (type) response->set_coupling_response(*type);
  return response;
}

// Puts the fake coupling functions and the fake model in place around a signed-in service test.
// The existing device's account is found through the model, while the new device gets the
// account's guid and public key as arguments.
class CouplingServiceTest : public test::ServiceTest {
 protected:
  // The backend takes its hold time from the fixture's field here, so a derived fixture has to
  // change the field before the base SetUp runs.
  void adjustBackend(backend::BackendOptions& options) override { options.couplingHold = hold; }

  void SetUp() override {
    test::ServiceTest::SetUp();
    functions = std::make_shared<FakeCouplingFunctions>();
    CouplingFunctions::setInstance(functions);
    model = std::make_unique<test::FakeModelServices>();
    signIn();
  }
  void TearDown() override {
    // The instance is global, so it is cleared here; otherwise the fake would remain installed for
    // whatever test runs next in the process.
    CouplingFunctions::setInstance(nullptr);
    model.reset();
    test::ServiceTest::TearDown();
  }

  // The existing device's account, with its own key pair.
  std::shared_ptr<Account> existingAccount() {
    auto rsa = std::make_shared<RsaCrypto>();
    // EXPECT is needed instead of ASSERT because a fatal assertion returns without a value, which
    // does not compile in a function that returns a pointer. The pair is used for real later: its
    // private key decrypts the TAN that was sent.
    EXPECT_TRUE(test::takePooledRsaPair(*rsa));
    return model->signIn(QString::fromLatin1(kAccount), rsa);
  }
  static std::shared_ptr<Device> newDevice() {
    auto device = test::runTask(Device::newDevice(QString::fromLatin1(kAccount))).value();
    // The name holds a non-ASCII letter on purpose, so a wrong text encoding on the way to the
    // other device would show.
    device->setName(QStringLiteral("Büro"));
    device->setClientOs(QStringLiteral("windows"));
    device->setClientVersion(QStringLiteral("2.1.0 (517)"));
    return device;
  }

  // Passes no channel callback and no account. The account comes from the signed-in model, which
  // is why signing out there changes the outcome to noAccount.
  static QCoro::Task<CouplingRequest> wait(DateTime created) {
    return CouplingService::waitForCouplingRequest({}, kTan, created);
  }
  // The public key is dereferenced unchecked, so the account must have a key pair, as the one from
  // existingAccount() does.
  static QCoro::Task<CouplingData> request(const std::shared_ptr<Account>& account,
                                           std::shared_ptr<Device> device) {
    return CouplingService::requestCoupling(account->guid(), *account->rsaPublicKeyXml(),
                                            std::move(device), kTan);
  }

  // Long enough that a held call in these tests ends through a request, an accept or a cancel, not
  // because the time ran out.
  std::chrono::milliseconds hold = 20s;
  std::shared_ptr<FakeCouplingFunctions> functions;
  std::unique_ptr<test::FakeModelServices> model;
};

TEST_F(CouplingServiceTest, BothSidesMeetOnTheRendezvous) {
  const auto account = existingAccount();
  const auto device = newDevice();
  const DateTime created = DateTime::utc(2024, 3, 4, 5, 6, 7);

  // The wait is started without blocking, and the journal shows when it has arrived. Only then
  // does checking that it is not done prove that the backend holds it; the request follows
  // afterwards, so that it is what releases the wait.
  auto waiting = test::start(wait(created));
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kWait).size() == 1; }));
  EXPECT_FALSE(waiting->done);
  auto requesting = test::start(request(account, device));
  ASSERT_TRUE(test::waitUntil([&] { return waiting->done; }));
  const CouplingRequest& seen = *waiting->value;
  EXPECT_EQ(seen.type, CouplingResponseType::accepted);
  EXPECT_EQ(seen.error, CouplingRequestError::noError);
  EXPECT_EQ(seen.deviceGuid, device->guid());
  // The name arrives as the Base64 form of its UTF-8 bytes: "Büro" is 42 C3 BC 72 6F and so
  // becomes "QsO8cm8=". The operating system and the app version arrive as plain text.
  EXPECT_EQ(seen.deviceName, QStringLiteral("Büro").toUtf8().toBase64());
  EXPECT_EQ(seen.devicePublicKeyXml, device->rsaPublicKeyXml());
  EXPECT_EQ(seen.deviceOs, QStringLiteral("windows"));
  EXPECT_EQ(seen.appVersion, QStringLiteral("2.1.0 (517)"));

  // The request is held until the existing device accepts.
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kRequest).size() == 1; }));
  EXPECT_FALSE(requesting->done);
  // Repeats the fake's formula, giving "tx:K7Q2-M9XD:" followed by the account guid. Accepting
  // under this id reaches the held request only because the new device derived the same one.
  const QString transactionId = QStringLiteral("tx:") + kTan + QLatin1Char(':') + account->guid();
  // The key and the sync data go into acceptCoupling as Base64 text, but the new device receives
  // them decoded, so the checks further down compare with the raw bytes.
  const QString kek = QByteArray("key-encryption-key").toBase64();
  const QString syncData = QByteArray("sync data").toBase64();
  EXPECT_EQ(test::runTask(CouplingService::acceptCoupling(
                syncData, QStringLiteral("kek-iv"), kek, *seen.devicePublicKeyXml,
                QStringLiteral("device-key-signature"), QStringLiteral("accept-signature"),
                transactionId)),
            true);
  ASSERT_TRUE(test::waitUntil([&] { return requesting->done; }));
  const CouplingData& data = *requesting->value;
  EXPECT_EQ(data.type, CouplingResponseType::accepted);
  EXPECT_EQ(data.transactionId, transactionId);
  EXPECT_EQ(data.kek, QByteArray("key-encryption-key"));
  EXPECT_EQ(data.syncData, QByteArray("sync data"));
  EXPECT_EQ(data.deviceKeySignature, QStringLiteral("device-key-signature"));

  // The id from the finished request is passed on, and success gives back the guid of the device
  // that was added.
  const auto added =
      test::runTask(CouplingService::addCoupledDevice(account->guid(), device, transactionId));
  EXPECT_EQ(added.value(), device->guid());
  // The added device can now sign in.
  interceptor().initialize(account->guid(), build_settings::kClientSecret, device->guid(),
                           *device->passtoken());
  EXPECT_EQ(test::runTask(interceptor().restart(QStringLiteral("coupled"))), true);

  // What went over the wire.
  const auto* initialize =
      server->journal(kInitialize).back().request<pb::InitializeCouplingRequest>();
  EXPECT_EQ(initialize->transaction_id(), transactionId.toStdString());
  EXPECT_EQ(initialize->tan_timestamp(), ovDateTimeToTorvik(created).toStdString());
  EXPECT_EQ(initialize->signature(), "initialize-signature");
  EXPECT_EQ(initialize->application_data(), "{}");
  // The TAN is not sent in the clear. The field holds Base64 of a ciphertext, and decrypting it
  // with the account's private key must give the UTF-8 bytes of the TAN again.
  const auto wrapped = ovByteListFromBase64String(QString::fromStdString(initialize->tan()));
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(account->decryptAsym(*wrapped), kTan.toUtf8());
  EXPECT_TRUE(server->journal(kInitialize).back().metadataValue("authorization"));
  EXPECT_TRUE(server->journal(kWait).back().metadataValue("authorization"));

  const auto requestCall = server->journal(kRequest).back();
  // The new device's calls carry no authorization entry, unlike the initialize and wait calls of
  // the existing device. The request and the add call carry the application secret in their
  // messages.
  EXPECT_FALSE(requestCall.metadataValue("authorization"));
  const auto* sent = requestCall.request<pb::RequestCouplingRequest>();
  EXPECT_EQ(sent->account_guid(), account->guid().toStdString());
  EXPECT_EQ(sent->enc_vrfy(), "verifier");
  EXPECT_EQ(sent->signature(), "request-signature");
  EXPECT_EQ(sent->application_secret(), build_settings::kClientSecret);
  EXPECT_EQ(sent->bundle_id(), "net.mervo.app");
  EXPECT_EQ(QString::fromStdString(sent->application_data()), functions->signedData);
  const Json applicationData = parseJson(QString::fromStdString(sent->application_data()));
  std::vector<std::string> keys;
  for (const auto& [key, value] : applicationData.items()) keys.push_back(key);
  // Comparing vectors checks the order of the keys as well as their names. The order is not
  // alphabetical, since appVersion comes last, so a JSON type that sorts its keys would fail here.
  EXPECT_EQ(keys, (std::vector<std::string>{"deviceGuid", "deviceName", "deviceOs", "appVersion"}));

  const auto* accept = server->journal(kAccept).back().request<pb::AcceptCouplingRequest>();
  EXPECT_EQ(accept->application_data(), "{}");
  EXPECT_EQ(accept->kek_iv(), "kek-iv");
  EXPECT_EQ(accept->signature(), "accept-signature");
  EXPECT_FALSE(server->journal(kData).back().metadataValue("authorization"));
  EXPECT_FALSE(server->journal(kAdd).back().metadataValue("authorization"));
  EXPECT_EQ(
      server->journal(kAdd).back().request<pb::AddCoupledDeviceRequest>()->application_secret(),
      build_settings::kClientSecret);
}

TEST_F(CouplingServiceTest, ACancelAnswersTheHeldWaitAndTheHeldRequest) {
  const auto account = existingAccount();
  const auto device = newDevice();
  const DateTime created = DateTime::nowUtc();

  // First only the existing device is waiting. The cancel must come after the wait shows up in the
  // journal, or there would be no held call for it to answer.
  auto canceledWait = test::start(wait(created));
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kWait).size() == 1; }));
  EXPECT_TRUE(test::runVoidTask(CouplingService::cancelCoupling(kTan)));
  ASSERT_TRUE(test::waitUntil([&] { return canceledWait->done; }));
  EXPECT_EQ(canceledWait->value->type, CouplingResponseType::canceled);
  EXPECT_EQ(canceledWait->value->error, CouplingRequestError::waitForCouplingRequestError);

  auto waiting = test::start(wait(created));
  // The journal was not cleared, so the second wait brings the count to two. Using the same TAN
  // again also shows that a cancelled coupling does not block a new one.
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kWait).size() == 2; }));
  auto requesting = test::start(request(account, device));
  ASSERT_TRUE(test::waitUntil([&] { return waiting->done; }));
  EXPECT_EQ(waiting->value->type, CouplingResponseType::accepted);
  // By now the wait has been answered as accepted and only the request is still held, so the
  // second cancel can act on the new device's side alone.
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kRequest).size() == 1; }));
  EXPECT_TRUE(test::runVoidTask(CouplingService::cancelCoupling(kTan)));
  ASSERT_TRUE(test::waitUntil([&] { return requesting->done; }));
  // The request is answered CANCELED; the data response then says so too.
  EXPECT_EQ(requesting->value->type, CouplingResponseType::canceled);
  EXPECT_FALSE(requesting->value->kek);
  // A request answered with status OK still leads to the data call even when its outcome is
  // CANCELED, so exactly one fetch is expected.
  EXPECT_EQ(server->journal(kData).size(), 1u);
}

TEST_F(CouplingServiceTest, TheCallbackGetsTheInitializeChannelFirstAndCanCloseIt) {
  existingAccount();
  // Starts at a number the journal cannot reach here, so that reading 0 afterwards proves the
  // callback ran and ran before the initialize call.
  std::size_t initializeCallsSeen = 99;
  auto onChannel = [this, &initializeCallsSeen](std::weak_ptr<ServiceChannel> channel) {
    initializeCallsSeen = server->journal(kInitialize).size();
    // The callback gets a weak pointer and has to lock it, because it does not own the channel.
    // Closing the channel at this point makes the initialize call fail with CANCELLED, so neither
    // it nor the wait reaches the backend.
    if (auto held = channel.lock()) held->close();
    return nothingMore();
  };
  const auto result =
      test::runTask(CouplingService::waitForCouplingRequest(onChannel, kTan, DateTime::nowUtc()));
  EXPECT_EQ(initializeCallsSeen, 0u);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->type, CouplingResponseType::networkError);
  EXPECT_EQ(result->error, CouplingRequestError::otherError);
  ASSERT_TRUE(result->exception);
  EXPECT_TRUE(result->exception->startsWith(QStringLiteral("CANCELLED")));
  EXPECT_TRUE(server->journal().empty());
}

TEST_F(CouplingServiceTest, TheExistingDevicesOutcomesFollowTheAnswers) {
  existingAccount();
  test::LogCapture log;
  struct Case {
    const char* name;
    // An empty optional leaves that step to the backend's own handling. Each case scripts just the
    // step it is about.
    std::optional<Answer> initialize;
    std::optional<Answer> wait;
    CouplingResponseType type;
    CouplingRequestError error;
  };
  // A refusal at the initialize step keeps its own type, here invalidTan, and names that step as
  // the error. TOO_MANY_TRIES from the wait is reported as unspecified with the wait named, and a
  // failed call becomes networkError with otherError.
  const Case cases[] = {
      {"initialize refused with a TAN",
       Answer::reply(typed<pb::InitializeCouplingResponse>(
           pb::RESPONSE_STATUS_OK, pb::REQUEST_COUPLING_RESPONSE_TYPE_INVALID_TAN)),
       std::nullopt, CouplingResponseType::invalidTan,
       CouplingRequestError::initializeCouplingError},
      {"too many tries", std::nullopt,
       Answer::reply(typed<pb::WFCRResponse>(pb::RESPONSE_STATUS_OK,
                                             pb::REQUEST_COUPLING_RESPONSE_TYPE_TOO_MANY_TRIES)),
       CouplingResponseType::unspecified, CouplingRequestError::waitForCouplingRequestError},
      {"the wait fails", std::nullopt, Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"),
       CouplingResponseType::networkError, CouplingRequestError::otherError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->clearJournal();
    if (c.initialize) server->scriptOnce(kInitialize, *c.initialize);
    if (c.wait) server->scriptOnce(kWait, *c.wait);
    const auto result = test::runTask(wait(DateTime::nowUtc())).value();
    EXPECT_EQ(result.type, c.type);
    EXPECT_EQ(result.error, c.error);
    // A refused initialize must end the coupling there, so no wait is sent; in the other cases
    // exactly one is. The count holds per case because the journal is cleared at the start of
    // each.
    EXPECT_EQ(server->journal(kWait).size(), c.initialize ? 0u : 1u);
  }

  model->signOut();
  server->clearJournal();
  EXPECT_EQ(test::runTask(wait(DateTime::nowUtc()))->error, CouplingRequestError::noAccount);
  EXPECT_TRUE(test::runVoidTask(CouplingService::cancelCoupling(kTan)));
  EXPECT_TRUE(server->journal().empty());
  // The account is still signed out here, yet the result is otherError and not noAccount. Backend
  // access is therefore checked before the account.
  services.complete = false;
  const auto noAccess = test::runTask(wait(DateTime::nowUtc())).value();
  EXPECT_EQ(noAccess.type, CouplingResponseType::applicationError);
  EXPECT_EQ(noAccess.error, CouplingRequestError::otherError);
}

TEST_F(CouplingServiceTest, TheNewDevicesOutcomesFollowTheDataResponse) {
  const auto account = existingAccount();
  const auto device = newDevice();
  const auto accepted = [](const std::string& kek,
                           std::optional<pb::RequestCouplingResponseType> type) {
    auto data = typed<pb::GetCouplingDataResponse>(pb::RESPONSE_STATUS_OK, type);
    data->set_kek(kek);
    data->set_sync_data("sync");
    data->set_dev_key_sig("sig");
    return Answer::reply(data);
  };
  const auto requestAnswer = [](pb::ResponseStatus status, pb::RequestCouplingResponseType type) {
    return Answer::reply(typed<pb::RequestCouplingResponse>(status, type));
  };
  struct Case {
    const char* name;
    Answer request;
    // Doubles as the expected number of data calls: a case without an answer expects none, a case
    // with one expects exactly one.
    std::optional<Answer> data;  // none: no data call
    CouplingResponseType type;
    bool hasData;
  };
  // The status of the request decides whether data is fetched; after that the data response sets
  // the outcome. OK with CANCELED therefore ends as other, the type of the data answer. An
  // accepted answer with an empty key becomes noKek, while an unset type with a key gives
  // unspecified and still keeps the data.
  const Case cases[] = {
      {"refused",
       requestAnswer(pb::RESPONSE_STATUS_FORBIDDEN,
                     pb::REQUEST_COUPLING_RESPONSE_TYPE_TOO_MANY_DEVICES),
       std::nullopt, CouplingResponseType::tooManyDevices, false},
      {"OK but canceled still fetches",
       requestAnswer(pb::RESPONSE_STATUS_OK, pb::REQUEST_COUPLING_RESPONSE_TYPE_CANCELED),
       accepted("kek", pb::REQUEST_COUPLING_RESPONSE_TYPE_OTHER), CouplingResponseType::other,
       false},
      {"an empty kek",
       requestAnswer(pb::RESPONSE_STATUS_OK, pb::REQUEST_COUPLING_RESPONSE_TYPE_ACCEPTED),
       accepted("", pb::REQUEST_COUPLING_RESPONSE_TYPE_ACCEPTED), CouplingResponseType::noKek,
       false},
      {"an unset data outcome",
       requestAnswer(pb::RESPONSE_STATUS_OK, pb::REQUEST_COUPLING_RESPONSE_TYPE_ACCEPTED),
       accepted("kek", std::nullopt), CouplingResponseType::unspecified, true},
      {"the data call fails",
       requestAnswer(pb::RESPONSE_STATUS_OK, pb::REQUEST_COUPLING_RESPONSE_TYPE_ACCEPTED),
       Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"), CouplingResponseType::networkError,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->clearJournal();
    server->scriptOnce(kRequest, c.request);
    if (c.data) server->scriptOnce(kData, *c.data);
    const auto result = test::runTask(request(account, device)).value();
    EXPECT_EQ(result.type, c.type);
    EXPECT_EQ(result.kek.has_value(), c.hasData);
    // The key and the transaction id are present together or absent together, so a caller never
    // sees an id without its key in these cases.
    EXPECT_EQ(result.transactionId.has_value(), c.hasData);
    EXPECT_EQ(server->journal(kData).size(), c.data ? 1u : 0u);
  }

  // Without a verifier the request stops locally. The journal is cleared first, so the empty check
  // at the end covers this attempt and the offline calls after it.
  functions->verifier = false;
  server->clearJournal();
  EXPECT_EQ(test::runTask(request(account, device))->type, CouplingResponseType::applicationError);
  setDeviceOnline(false);
  EXPECT_EQ(test::runTask(request(account, device))->type, CouplingResponseType::applicationError);
  EXPECT_FALSE(test::runTask(
                   CouplingService::addCoupledDevice(account->guid(), device, QStringLiteral("tx")))
                   .value());
  EXPECT_TRUE(server->journal().empty());
}

TEST_F(CouplingServiceTest, AddCoupledDeviceGivesTheEmptyTextForAnOkWithoutGuid) {
  const auto device = newDevice();
  server->scriptOnce(kAdd, Answer::responseStatus(kAdd, pb::RESPONSE_STATUS_OK));
  // There are two layers here: value() unwraps what runTask gives, and the optional inside is the
  // wrapper's own result. An OK without a guid gives a present but empty text, while a bad request
  // gives no text at all.
  EXPECT_EQ(test::runTask(CouplingService::addCoupledDevice(QString::fromLatin1(kAccount), device,
                                                            QStringLiteral("tx")))
                .value(),
            QString());
  server->scriptOnce(kAdd, Answer::responseStatus(kAdd, pb::RESPONSE_STATUS_BAD_REQUEST));
  EXPECT_FALSE(test::runTask(CouplingService::addCoupledDevice(QString::fromLatin1(kAccount),
                                                               device, QStringLiteral("tx")))
                   .value());
}

// Shortens the hold so that a wait can run out within a test. The field is set before the base
// SetUp, because the backend is configured from it there.
class ShortHoldCouplingTest : public CouplingServiceTest {
 protected:
  void SetUp() override {
    hold = 300ms;
    CouplingServiceTest::SetUp();
  }
};

TEST_F(ShortHoldCouplingTest, AWaitWhoseHoldPassesGivesNoOutcomeAndAnEarlyTimeOutWaitsAgain) {
  existingAccount();
  const auto passed = test::runTask(wait(DateTime::nowUtc())).value();
  EXPECT_EQ(passed.type, CouplingResponseType::unspecified);
  EXPECT_EQ(passed.error, CouplingRequestError::waitForCouplingRequestError);

  // Held longer than the (shortened) backstop: a deadline within the TAN's lifetime.
  server->scriptOnce(kWait, Answer::responseStatus(kWait, pb::RESPONSE_STATUS_OK, 5s));
  // Answers the repeated wait at once. The answer queued before it is held for 5 s, past the 1.5 s
  // backstop, so the first wait ends by its deadline and only the second gets a reply.
  server->scriptOnce(kWait, Answer::responseStatus(kWait, pb::RESPONSE_STATUS_OK));
  // Long enough for an immediate answer on a loaded machine, well short of the held one.
  setBackstopDeadlineForTests(1500ms);
  test::LogCapture log;
  // Drops the wait that ran out above, so the count of two below covers only the timed-out call
  // and its repetition.
  server->clearJournal();
  const auto timedOut = test::runTask(wait(DateTime::nowUtc())).value();
  // Sent again; the second wait is answered without an outcome.
  EXPECT_EQ(server->journal(kWait).size(), 2u);
  EXPECT_EQ(timedOut.type, CouplingResponseType::unspecified);
  EXPECT_EQ(timedOut.error, CouplingRequestError::waitForCouplingRequestError);
  // The leading tab is part of the message. Exactly one such line is expected, because only the
  // first of the two waits timed out.
  EXPECT_EQ(log.count(LogLevel::Info, QStringLiteral("\twill continue waiting, it was a timeout")),
            1);
}

}  // namespace
}  // namespace mervo::coupling_service_test
