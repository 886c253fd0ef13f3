// Both sides of device coupling through the local backend in one process, with the real
// computations: the existing device announces and waits, the new device asks, the sealed sync
// data arrives and the account is rebuilt; then the ways an answer fails.
#include "middleware/coupling_manager.h"

#include "api/grpc/coupling_service_client.h"
#include "api/service_fixture.h"
#include "model/account.h"
#include "model/device.h"
#include "security/rsa_crypto.h"
#include "support/fake_model_services.h"
#include "support/rsa_pool.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace mervo::coupling_manager_test {
namespace {

using namespace std::chrono_literals;

// The full gRPC method paths are the keys under which the server's journal lists the calls it
// received.
const std::string kRequest = "/net.mervo.pb.CouplingService/RequestCoupling";
const std::string kAccept = "/net.mervo.pb.CouplingService/AcceptCoupling";
const std::string kWait = "/net.mervo.pb.CouplingService/WaitForCouplingRequest";

// One contact and one setting, with no chats: the tests below rely on exactly one contact entry
// and on absent chat lists.
class NoChats : public CouplingSyncSources {
 public:
  std::vector<std::shared_ptr<const CouplingChatSource>> chats() override { return {}; }
  std::shared_ptr<CouplingMessageStore> messageStore() override { return nullptr; }
  std::optional<std::vector<CouplingContact>> contacts() override {
    CouplingContact contact;
    contact.guid = QStringLiteral("0:{contact}");
    contact.profileKey = QByteArray(32, 'p');
    return std::vector<CouplingContact>{contact};
  }
  Json settings() override { return Json{{"kThemeMode", "dark"}}; }
};

// Holds the existing device's signed-in account and the new device side by side, both talking to
// the same local server. couple() runs the two sides against each other; the other tests drive one
// side or feed it prepared answers.
class CouplingManagerTest : public test::ServiceTest {
 protected:
  void SetUp() override {
    test::ServiceTest::SetUp();
    CouplingFunctions::setInstance(makeCouplingFunctions());
    CouplingSyncSources::setInstance(std::make_shared<NoChats>());
    model = std::make_unique<test::FakeModelServices>();
    signIn();
    setDeviceOnline(true);
    rsa = std::make_shared<RsaCrypto>();
    ASSERT_TRUE(test::takePooledRsaPair(*rsa));
    // The account signs in with the pair kept in rsa, so tests can compare the private key that
    // arrives and check signatures against it.
    account = model->signIn(QString::fromLatin1(kAccount), rsa);
    // The sync data of an account without a profile key is refused, so the existing device could
    // not answer without this step.
    ASSERT_TRUE(test::runVoidTask(account->setProfileKey(QByteArray(32, 'k'))));
    device = test::runTask(Device::newDevice(QString::fromLatin1(kAccount))).value();
    device->setName(QStringLiteral("Laptop"));
    // Setting up makes calls of its own. Clearing the journal last lets the tests count from zero.
    server->clearJournal();
  }
  void TearDown() override {
    // The static instances go first, then the model services, and the base class last, the reverse
    // of SetUp.
    CouplingSyncSources::setInstance(nullptr);
    CouplingFunctions::setInstance(nullptr);
    model.reset();
    test::ServiceTest::TearDown();
  }

  ServerAccountInfo serverInfo() const {
    // What the new device knows of the account before coupling: its GUID, the server name and the
    // public key text. That text enters the transaction id, so it must match the account's own
    // text character for character.
    return {account->guid(), QStringLiteral("default"), *account->rsaPublicKeyXml()};
  }

  // The existing device waits and answers; the new device asks with `typed`.
  std::optional<SyncData> couple(const QString& typed) {
    // The existing device has to be waiting before the new one asks, since a request whose
    // transaction id nobody waits under is answered with invalidTan. The journal entry of the wait
    // call shows that it has reached the server.
    auto existing = test::start(existingSide(tan, &statuses));
    if (!test::waitUntil([&] { return server->journal(kWait).size() == 1; })) return std::nullopt;
    auto asking = test::start(requestCoupling(device, serverInfo(), typed));
    if (!test::waitUntil([&] { return asking->done; }, 20s)) return std::nullopt;
    // The new device can have its answer before the existing side has reported its last status, so
    // tests that read statuses need this wait.
    test::waitUntil([&] { return existing->done; });
    return asking->value;
  }

  // The TAN comes by value and is kept in the coroutine's frame. The status list comes as a
  // pointer and must outlive the task.
  static QCoro::Task<bool> existingSide(QString tan, std::vector<AcceptCouplingStatus>* statuses) {
    auto receiving = receiveCouplingRequest({}, tan, DateTime::nowUtc());
    const CouplingRequest request = co_await std::move(receiving);
    // Any answer other than accepted ends the side with false, such as the one that follows a
    // cancelled wait.
    if (request.type != CouplingResponseType::accepted) co_return false;
    auto accepting = acceptCouplingRequest(
        request, [statuses](AcceptCouplingStatus s) { statuses->push_back(s); }, tan);
    const bool delivered = co_await std::move(accepting);
    co_return delivered;
  }

  QString tan = QStringLiteral("ABCdef234");
  std::vector<AcceptCouplingStatus> statuses;
  std::unique_ptr<test::FakeModelServices> model;
  std::shared_ptr<RsaCrypto> rsa;
  std::shared_ptr<Account> account;
  std::shared_ptr<Device> device;
};

TEST_F(CouplingManagerTest, TheNewDeviceGetsTheAccountContactsAndSettings) {
  // The backend now checks the request's signature and the added device's key signature.
  server->setAccountPublicKey(kAccount, account->rsaPublicKeyXml()->toStdString());
  const auto result = couple(tan);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->response, CouplingResponseType::accepted);
  ASSERT_TRUE(result->account);
  EXPECT_EQ(result->account->guid(), account->guid());
  EXPECT_EQ(result->account->accountId(), account->accountId());
  EXPECT_EQ(result->account->rsaPublicKeyXml(), account->rsaPublicKeyXml());
  // The private key travels inside the sealed sync data, so the new device ends up with the same
  // pair as the existing one.
  EXPECT_EQ(result->account->rsaCrypto()->privateKey(), rsa->privateKey());
  EXPECT_EQ(result->account->profileKey(), QByteArray(32, 'k'));
  EXPECT_TRUE(result->account->keyPairMap().find(OVKeyType::ecc));  // none was sent: a new pair
  ASSERT_TRUE(result->contactEntries);
  EXPECT_EQ(result->contactEntries->size(), 1u);
  ASSERT_TRUE(result->settingsMap);
  EXPECT_EQ((*result->settingsMap)["kThemeMode"], "dark");
  // Chat kinds that were not sent stay absent; they do not become empty lists.
  EXPECT_FALSE(result->privateChatEntries);
  EXPECT_FALSE(result->groupChatEntries);
  EXPECT_EQ(statuses, (std::vector<AcceptCouplingStatus>{
                          AcceptCouplingStatus::started, AcceptCouplingStatus::preparingAccount,
                          AcceptCouplingStatus::preparingChats, AcceptCouplingStatus::sending,
                          AcceptCouplingStatus::done}));

  // What the server relayed: the sent texts are signed as sent.
  const auto* accept = server->journal(kAccept).back().request<pb::AcceptCouplingRequest>();
  // The signature covers these seven texts in this order, joined without separators, with "{}" at
  // the end. kek, kek_iv and sync_data go in as the text on the wire and not decoded, so a change
  // in order or encoding makes the check fail.
  const QString signed_ = QString::fromStdString(accept->transaction_id()) +
                          QString::fromStdString(accept->device_public_key_xml()) +
                          QString::fromStdString(accept->device_key_sig()) +
                          QString::fromStdString(accept->kek()) +
                          QString::fromStdString(accept->kek_iv()) +
                          QString::fromStdString(accept->sync_data()) + QStringLiteral("{}");
  EXPECT_TRUE(RsaCrypto::verifyWithKey(
      signed_.toUtf8(), QByteArray::fromBase64(QByteArray::fromStdString(accept->signature())),
      *rsa->publicKey()));
  EXPECT_EQ(accept->device_public_key_xml(), device->rsaPublicKeyXml()->toStdString());
  const auto* request = server->journal(kRequest).back().request<pb::RequestCouplingRequest>();
  // The request carries the derived id. Both sides compute it from the TAN, GUID and key text,
  // which is how the server can match them.
  EXPECT_EQ(QString::fromStdString(request->transaction_id()),
            couplingTransactionIdSync(tan, account->guid(), *account->rsaPublicKeyXml()));

  // The device registers with the existing device's signature over its key; another key's
  // signature is refused.
  device->setPkSign(QString::fromLatin1(
      RsaCrypto::signWithKey(device->rsaPublicKeyXml()->toUtf8(), *device->rsaPrivateKey())
          .toBase64()));
  EXPECT_FALSE(*test::runTask(
      addCoupledDevice(account->guid(), device, result->transactionId.value_or(QString()))));
  // The signature that came with the answer was made with the account's key, and with it the same
  // call succeeds.
  device->setPkSign(result->deviceKeySignature);
  const auto added = test::runTask(
      addCoupledDevice(account->guid(), device, result->transactionId.value_or(QString())));
  // The outer optional says that the task finished, the inner one that the server accepted the
  // device; the value is its GUID.
  ASSERT_TRUE(added && *added);
  EXPECT_EQ(**added, device->guid());
}

TEST_F(CouplingManagerTest, AnotherTanMeetsNoWaitingDevice) {
  auto existing = test::start(existingSide(tan, &statuses));
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kWait).size() == 1; }));
  // One digit off, 235 for 234, gives a different transaction id and so meets nobody.
  const auto result =
      test::runTask(requestCoupling(device, serverInfo(), QStringLiteral("ABCdef235")));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->response, CouplingResponseType::invalidTan);
  // The wrong TAN did not end the existing device's wait. It has to be cancelled, after which that
  // side returns false.
  ASSERT_TRUE(test::runVoidTask(cancelCouplingProcess(tan)));
  ASSERT_TRUE(test::waitUntil([&] { return existing->done; }));
  EXPECT_FALSE(*existing->value);
}

// The answers a tampering or broken existing device could give, opened by the new device.
TEST_F(CouplingManagerTest, TamperedAnswersFail) {
  // An account record written by hand. Its profile key is not base64 and its public key text is
  // not the account's, and still the sound case below must be accepted, because the reader
  // replaces both.
  const QByteArray plain = toJsonBytes(Json::array(
      {Json{{"ACCT", Json{{"guid", account->guid().toStdString()},
                          {"accountId", "ACC00001"},
                          {"profileKey", "not base64!"},
                          {"rsaPrivateKeyXml", rsa->encodePrivateKeyToXml()->toStdString()},
                          {"rsaPublicKeyXml", "<RSAKeyValue>other text</RSAKeyValue>"}}}}}));
  const auto sealed = *sealSyncData(plain, *device->rsaCrypto()->publicKey());
  const QString deviceSignature =
      *acceptCouplingDeviceSignature(*account, *device->rsaPublicKeyXml());

  RsaCrypto other;
  ASSERT_TRUE(test::takePooledRsaPair(other));
  // Swaps the private key inside the finished JSON text. This works only while the XML stands
  // there unescaped: if nothing were found, the record would stay sound and its case would fail by
  // being accepted.
  const QByteArray otherPlain = QByteArray(plain).replace(rsa->encodePrivateKeyToXml()->toUtf8(),
                                                          other.encodePrivateKeyToXml()->toUtf8());
  const auto otherSealed = *sealSyncData(otherPlain, *device->rsaCrypto()->publicKey());
  // Signs the right text, this device's key, but with a key that is not the account's.
  const QString strangerSignature = QString::fromLatin1(
      RsaCrypto::signWithKey(device->rsaPublicKeyXml()->toUtf8(), *other.privateKey()).toBase64());

  // Turns sealed data into the form that the new device receives: kek and sync data as bytes,
  // decoded from base64. Each case then differs from the sound one in a single point.
  auto data = [&](const SealedSyncData& s, const QString& signature) {
    CouplingData d;
    d.type = CouplingResponseType::accepted;
    d.transactionId = QStringLiteral("tx");
    d.kek = QByteArray::fromBase64(s.kek.toLatin1());
    d.syncData = QByteArray::fromBase64(s.syncData.toLatin1());
    d.deviceKeySignature = signature;
    return d;
  };
  CouplingData changedByte = data(sealed, deviceSignature);
  (*changedByte.syncData)[2] = char((*changedByte.syncData)[2] ^ 0x40);
  CouplingData emptyKek = data(sealed, deviceSignature);
  // Set but empty, which counts as no usable kek.
  emptyKek.kek = QByteArray();

  // Only the kek case gives noKek. In the last two rows the envelope itself opens, and the refusal
  // comes from comparing its content with the account: the signature must be by the account's key,
  // and the private key must belong to the public key in serverInfo().
  const std::tuple<const char*, CouplingData, CouplingResponseType> cases[] = {
      {"sound", data(sealed, deviceSignature), CouplingResponseType::accepted},
      {"changed sync data byte", changedByte, CouplingResponseType::applicationError},
      {"empty kek", emptyKek, CouplingResponseType::noKek},
      {"device key signed by another key", data(sealed, strangerSignature),
       CouplingResponseType::applicationError},
      {"private key of another pair", data(otherSealed, deviceSignature),
       CouplingResponseType::applicationError},
  };
  for (const auto& [name, coupling, expected] : cases) {
    const auto result =
        test::runTask(syncDataFromCouplingData(device, serverInfo(), coupling)).value();
    EXPECT_EQ(result.response, expected) << name;
    // Only the sound case has an account to look at; the others are done once their response is
    // compared.
    if (expected != CouplingResponseType::accepted) continue;
    // The server's key text, not the record's; a fresh profile key for one that is not base64.
    EXPECT_EQ(result.account->rsaPublicKeyXml(), account->rsaPublicKeyXml());
    ASSERT_TRUE(result.account->profileKey());
    EXPECT_EQ(result.account->profileKey()->size(), 32);
    // The sealed array held nothing but the account entry, so the other parts stay absent.
    EXPECT_FALSE(result.settingsMap);
    EXPECT_FALSE(result.contactEntries);
  }
}

TEST_F(CouplingManagerTest, TheReaderTakesTheLastEntryOfAKindAndSkipsWrongTypes) {
  // This record uses accountID, privateKey and publicKey where the test above has accountId,
  // rsaPrivateKeyXml and rsaPublicKeyXml. The reader must take both sets of names.
  const Json record = {{"guid", account->guid().toStdString()},
                       {"accountID", "LEGACY01"},
                       {"privateKey", rsa->encodePrivateKeyToXml()->toStdString()},
                       {"publicKey", "x"}};
  // The same record with another id. It stands under ACCT after the one under AccountBackup; both
  // names mean the same kind, so the later one wins and the id becomes LATER001.
  Json later = record;
  later["accountID"] = "LATER001";
  // Each kind comes with something to skip. CT has three elements, one of them a string, which
  // leaves 2 contacts. ST is not an object, so the settings stay absent. The inner array holds one
  // chat under each of two names and a number, which leaves 2 private chats. The string at the end
  // is passed over.
  const QByteArray plain = toJsonBytes(
      Json::array({Json{{"AccountBackup", record}}, Json{{"ACCT", later}},
                   Json{{"CT", Json::array({Json{{"guid", "a"}}, "x", Json{{"guid", "b"}}})}},
                   Json{{"ST", "not an object"}},
                   Json::array({Json{{"SingleChatBackup", Json{{"guid", "c"}}}},
                                Json{{"CH", Json{{"guid", "d"}}}}, 7}),
                   "stray"}));
  const auto sealed = *sealSyncData(plain, *device->rsaCrypto()->publicKey());
  CouplingData data;
  data.type = CouplingResponseType::accepted;
  data.kek = QByteArray::fromBase64(sealed.kek.toLatin1());
  data.syncData = QByteArray::fromBase64(sealed.syncData.toLatin1());
  data.deviceKeySignature = *acceptCouplingDeviceSignature(*account, *device->rsaPublicKeyXml());
  const auto result = test::runTask(syncDataFromCouplingData(device, serverInfo(), data)).value();
  ASSERT_EQ(result.response, CouplingResponseType::accepted);
  EXPECT_EQ(result.account->accountId(), QStringLiteral("LATER001"));
  ASSERT_TRUE(result.contactEntries);
  EXPECT_EQ(result.contactEntries->size(), 2u);
  ASSERT_TRUE(result.privateChatEntries);
  EXPECT_EQ(result.privateChatEntries->size(), 2u);
  EXPECT_FALSE(result.settingsMap);
}

TEST_F(CouplingManagerTest, ADeviceKeyThatDoesNotParseGetsNoAnswer) {
  CouplingRequest request;
  // The type is set by hand, so the accepting side starts its work although the key cannot be
  // used.
  request.type = CouplingResponseType::accepted;
  request.devicePublicKeyXml = QStringLiteral("<RSAKeyValue>broken</RSAKeyValue>");
  const bool delivered = *test::runTask(acceptCouplingRequest(
      request, [this](AcceptCouplingStatus s) { statuses.push_back(s); }, tan));
  EXPECT_FALSE(delivered);
  // The statuses show where it stops: the data is prepared first, and the broken key ends the run
  // before sending is reported.
  EXPECT_EQ(statuses, (std::vector<AcceptCouplingStatus>{
                          AcceptCouplingStatus::started, AcceptCouplingStatus::preparingAccount,
                          AcceptCouplingStatus::preparingChats, AcceptCouplingStatus::failed}));
  // SetUp emptied the journal, so an empty list means that no answer left the device.
  EXPECT_TRUE(server->journal(kAccept).empty());
}

TEST_F(CouplingManagerTest, TheErrorDialogNamesTheResponse) {
  bool dismissed = false;
  // Even accepted opens a dialog here, with the general text. The second call passes no callback,
  // which must be possible too.
  ASSERT_TRUE(test::runVoidTask(
      showCouplingStatusError(CouplingResponseType::accepted, [&] { dismissed = true; })));
  ASSERT_TRUE(test::runVoidTask(showCouplingStatusError(CouplingResponseType::noKek, {})));
  ASSERT_EQ(services.alerts.size(), 2u);
  EXPECT_EQ(services.alerts[0].title, QStringLiteral("Coupling error"));
  EXPECT_EQ(services.alerts[0].button, QStringLiteral("Dismiss"));
  EXPECT_EQ(services.alerts[0].message,
            QStringLiteral("There was an error during the device coupling process.\nPlease try "
                           "again later."));
  EXPECT_TRUE(services.alerts[1].message.contains(QStringLiteral("'NO-KEK'")));
  EXPECT_FALSE(dismissed);  // the recording services press nothing
}

// ---- two processes: this one is the existing device and hosts the backend, a second copy of
// the test program is the new device.

constexpr char kChildPort[] = "MERVO_COUPLING_CHILD_PORT";

// The file is closed when the function returns, so the other process can read it whole. Returning
// the path lets the call stand directly inside environment.insert.
QString writtenFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

TEST_F(CouplingManagerTest, NewDeviceRoleOfTheTwoProcessCase) {
  const QByteArray port = qgetenv(kChildPort);
  // In a normal run the variable is not set and the test skips itself. It does its work only in
  // the child process that BothSidesInTwoProcesses starts.
  if (port.isEmpty()) GTEST_SKIP() << "run by BothSidesInTwoProcesses";
  auto readFile = [](const QByteArray& path) {
    QFile file(QString::fromLocal8Bit(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  };
  // The endpoints of the other process's backend from here on.
  Globals::setRootCertificateBytesForTests(readFile(qgetenv("MERVO_COUPLING_CHILD_CA")));
  ApplicationConfiguration::setConfigServerPortForTests(port.toInt());
  // Certificate and port must be set before this call, which fetches the configuration from the
  // other process's backend. Until then this process uses the one from its own SetUp.
  ASSERT_EQ(test::runTask(ApplicationConfiguration::instance().updateConfiguration(true)),
            RetrieveConfigurationResult::success);
  // The key text comes from the parent's file and not from serverInfo(), which would describe the
  // account that this process signed in for itself.
  const ServerAccountInfo info{QString::fromLatin1(kAccount), QStringLiteral("default"),
                               QString::fromUtf8(readFile(qgetenv("MERVO_COUPLING_CHILD_KEY")))};
  const auto result = test::runTask(
      requestCoupling(device, info, QString::fromLatin1(qgetenv("MERVO_COUPLING_CHILD_TAN"))), 30s);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->response, CouplingResponseType::accepted);
  device->setPkSign(result->deviceKeySignature);
  const auto added = test::runTask(
      addCoupledDevice(info.accountGuid, device, result->transactionId.value_or(QString())));
  ASSERT_TRUE(added && *added);
  // The parent looks for this line: the word COUPLED, the GUID, the account id and the number of
  // contacts.
  std::printf("COUPLED %s %s %zu\n", qPrintable(result->account->guid()),
              qPrintable(result->account->accountId()),
              result->contactEntries ? result->contactEntries->size() : std::size_t(0));
  // stdout is a pipe here and therefore buffered; flushing hands the line to the parent at once.
  std::fflush(stdout);
}

TEST_F(CouplingManagerTest, BothSidesInTwoProcesses) {
  server->setAccountPublicKey(kAccount, account->rsaPublicKeyXml()->toStdString());
  auto existing = test::start(existingSide(tan, &statuses));
  // The child asks only once, so the wait must have reached the server before the child starts.
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kWait).size() == 1; }));

  QTemporaryDir dir;
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildPort), QString::number(server->port()));
  environment.insert(QStringLiteral("MERVO_COUPLING_CHILD_CA"),
                     writtenFile(dir.filePath(QStringLiteral("ca.pem")),
                                 QByteArray::fromStdString(server->caCertificatePem())));
  environment.insert(
      QStringLiteral("MERVO_COUPLING_CHILD_KEY"),
      writtenFile(dir.filePath(QStringLiteral("key.xml")), account->rsaPublicKeyXml()->toUtf8()));
  environment.insert(QStringLiteral("MERVO_COUPLING_CHILD_TAN"), tan);
  child.setProcessEnvironment(environment);
  // Starts this same program again, with a filter that leaves only the new device's role to run.
  child.start(
      QCoreApplication::applicationFilePath(),
      {QStringLiteral("--gtest_filter=CouplingManagerTest.NewDeviceRoleOfTheTwoProcessCase")});
  ASSERT_TRUE(child.waitForStarted());
  // waitUntil lets the existing side's coroutine go on in this process while the child runs. The
  // 90 seconds are well above the child's own limit of 30 for its request, so a stuck coupling is
  // reported by the child first.
  const bool ended =
      test::waitUntil([&] { return child.state() == QProcess::NotRunning && existing->done; }, 90s);
  // A child that hangs is killed and waited for, so its output can be read before the assertion
  // and appear in the failure message.
  if (!ended) child.kill();
  child.waitForFinished(5000);
  const QByteArray output = child.readAllStandardOutput();
  ASSERT_TRUE(ended) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // The 1 at the end is the single contact from NoChats, which has travelled through the sealed
  // data into the other process.
  EXPECT_TRUE(output.contains("COUPLED " + account->guid().toUtf8() + " " +
                              account->accountId().toUtf8() + " 1"))
      << output.toStdString();
  EXPECT_TRUE(*existing->value);
  EXPECT_EQ(server->journal("/net.mervo.pb.CouplingService/AddCoupledDevice").size(), 1u);
}

// The screen's driver with scripted answers.
class ScriptedDriver : public CouplingDriver {
 public:
  using CouplingDriver::CouplingDriver;
  // The answers are handed out in order, and asked is the index of the next one. A test that
  // starts the driver again must set both.
  std::vector<CouplingRequest> answers;
  int asked = 0;
  QStringList withdrawn;
  std::shared_ptr<ServiceChannel> channel =
      std::make_shared<ServiceChannel>(ChannelVariant::coupling, Server{});

 protected:
  QCoro::Task<CouplingRequest> receive(CouplingChannelCallback onChannel, QString,
                                       DateTime) override {
    // The channel is reported before the answer is given, and the callback is awaited, so whatever
    // the driver does with the channel is finished first.
    co_await onChannel(channel);
    // at() throws when the driver asks more often than the script allows, where [] would read past
    // the end.
    CouplingRequest next = answers.at(std::size_t(asked++));
    co_return next;
  }
  QCoro::Task<> withdraw(QString tan) override {
    withdrawn << tan;
    co_return;
  }
};

CouplingRequest answer(CouplingResponseType type) {
  CouplingRequest request;
  request.type = type;
  request.devicePublicKeyXml = QStringLiteral("<RSAKeyValue>k</RSAKeyValue>");
  return request;
}

TEST_F(CouplingManagerTest, TheDriverAsksAgainAfterAPauseAndStopsAtAnAnswer) {
  std::vector<CouplingScreenEvent> events;
  ScriptedDriver driver([&](const CouplingScreenEvent& e) { events.push_back(e); });
  // Two answers that are no decision, then an acceptance: the driver must ask three times, with a
  // pause after each of the first two.
  driver.answers = {answer(CouplingResponseType::unspecified), answer(CouplingResponseType::other),
                    answer(CouplingResponseType::accepted)};
  // The lambda captures nothing and takes the driver as a parameter. The lambda object is gone
  // after this statement, and captures would go with it, while parameters live on in the
  // coroutine's frame.
  auto running = test::start([](ScriptedDriver* d) -> QCoro::Task<bool> {
    co_await d->start();
    co_return true;
  }(&driver));
  // Pauses run on the test's clock and end only when it is moved. Advancing only while something
  // sleeps keeps time from passing between the pauses and using up the TAN.
  ASSERT_TRUE(test::waitUntil([&] {
    if (Clock::pendingSleeps() > 0) clock->advance(1s);
    return running->done;
  }));
  EXPECT_EQ(driver.asked, 3);
  // The repeated asking raises no events; the screen hears only of the acceptance, as a
  // fingerprint to compare.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, CouplingScreenEvent::Kind::fingerprint);
  EXPECT_EQ(events[0].fingerprintRows.size(), 4);
  EXPECT_EQ(driver.status(), AcceptCouplingStatus::initiated);
  EXPECT_EQ(driver.tan().size(), 9);

  test::runVoidTask(driver.cancel());
  EXPECT_EQ(driver.withdrawn, QStringList{driver.tan()});

  // A TAN that ran out ends the waiting.
  events.clear();
  driver.answers = {answer(CouplingResponseType::unspecified)};
  driver.asked = 0;
  auto expiring = test::start([](ScriptedDriver* d) -> QCoro::Task<bool> {
    co_await d->start();
    co_return true;
  }(&driver));
  // The first answer is already used up when start() returns, and the driver is in its pause, so
  // one sleep is pending without any waiting.
  ASSERT_EQ(Clock::pendingSleeps(), 1u);
  // 300,000,000 microseconds are 300 seconds, or 5 minutes. The next line ends the pause, and the
  // driver then finds its TAN too old and does not ask again, so asked stays at 1.
  clock->setNowMicros(clock->nowMicrosSinceEpoch() + 300'000'000);
  clock->advance(1s);
  ASSERT_TRUE(test::waitUntil([&] { return expiring->done; }));
  EXPECT_EQ(driver.asked, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, CouplingScreenEvent::Kind::expired);
}

}  // namespace
}  // namespace mervo::coupling_manager_test
