// A backup restored into a fresh profile against the local backend: the account comes back
// with its rows, couples a new device with itself and keeps the old one as another device. The
// failures before and after the server accepted the new device, and the parts left behind.
#include "restore_fixture.h"

#include "middleware/take_over_journal.h"

namespace mervo::restore_test {
namespace {

const std::string kAdd = "/net.mervo.pb.CouplingService/AddCoupledDevice";
const std::string kInitialize = "/net.mervo.pb.CouplingService/InitializeCoupling";

// The backup's account is registered on this installation already, under a key of its own and
// with a row the backup does not have.
class RestoreOverRegisteredTest : public RestoreTest {
 protected:
  class Answer : public RestoreReplaceQuestion {
   public:
    bool allow = true;
    int asked = 0;
    QCoro::Task<bool> mayReplaceAccount(QString) override {
      ++asked;
      co_return allow;
    }
  };

  void SetUp() override {
    RestoreTest::SetUp();
    auto device = std::make_shared<Device>(QStringLiteral("3:{this-installation}"));
    device->setPasstoken(QStringLiteral("token here"));
    const auto info =
        *runTask(AccountManager::instance().addNewAccountToDb(backedUp, device, ownKey));
    ASSERT_TRUE(info);
    const auto database = *runTask(DatabaseManager::instance().databaseForAccount(*info, false));
    ASSERT_TRUE(database);
    ASSERT_TRUE(*runTask(database->insertOrUpdate(
        {{"guid", sqlText("here-only")}}, QStringLiteral("here-only"), QStringLiteral("chats"),
        QStringLiteral(R"({"guid":"here-only"})"))));
    storedKey = identity.secureStorage->values.value(SecureStorage::accountKeyEntry(accountGuid()));
    ASSERT_FALSE(storedKey.isEmpty());
    filesBefore = accountFiles();
    BackupRestoreManager::instance().setReplaceQuestion(answer);
  }

  // The row only this installation had, read from the file under `key`.
  std::optional<QString> hereOnlyRow(const AesCrypto& key) const {
    const auto db = SqliteDatabase::open(*store_paths::databasePathForAccount(accountGuid()));
    const auto rows =
        db->query(QStringLiteral("SELECT data FROM chats WHERE guid = ?"), {sqlText("here-only")});
    if (rows.empty() || !rows[0].blob(u"data")) return std::nullopt;
    try {
      return key.decryptToString(*rows[0].blob(u"data"));
    } catch (const CryptoError&) {
      return std::nullopt;
    }
  }
  void expectAsItWas() {
    EXPECT_TRUE(registered());
    EXPECT_EQ(identity.secureStorage->values.value(SecureStorage::accountKeyEntry(accountGuid())),
              storedKey);
    EXPECT_EQ(hereOnlyRow(ownKey), QStringLiteral(R"({"guid":"here-only"})"));
    EXPECT_EQ(accountFiles(), filesBefore);
    const auto cached = DatabaseManager::instance().cachedInstance(accountGuid());
    EXPECT_TRUE(!cached || cached->accountInfo().localCrypto()->key() == ownKey.key());
    EXPECT_NE(ApplicationState::instance().applicationState(), AppState::backupRestore);
  }

  const AesCrypto ownKey = test::testCrypto(3);
  QString storedKey;
  QStringList filesBefore;
  std::shared_ptr<Answer> answer = std::make_shared<Answer>();
};

TEST_F(RestoreOverRegisteredTest, WithoutAYesTheAccountIsNotTouched) {
  auto& manager = BackupRestoreManager::instance();
  for (const bool ask : {false, true}) {
    SCOPED_TRACE(ask);
    manager.setReplaceQuestion(ask ? answer : nullptr);
    answer->allow = false;
    ASSERT_TRUE(job(manager.unpackArchive(archive, QString::fromLatin1(kPassword))));
    test::LogCapture log;
    EXPECT_FALSE(job(manager.restoreAccount()));
    EXPECT_EQ(
        log.count(LogLevel::Severe, QStringLiteral("restoreAccount: the registered account is not "
                                                   "replaced")),
        1);
    expectAsItWas();
  }
  EXPECT_EQ(answer->asked, 1);
}

TEST_F(RestoreOverRegisteredTest, AFailureAfterTheSwapPutsTheAccountBack) {
  auto& manager = BackupRestoreManager::instance();
  ASSERT_TRUE(job(manager.unpackArchive(archive, QString::fromLatin1(kPassword))));
  accountStore->failSaves = true;  // the registration under the backup's key fails
  EXPECT_FALSE(job(manager.restoreAccount()));
  expectAsItWas();

  // Later, a failure before the server took the new device puts it back as well.
  accountStore->failSaves = false;
  ASSERT_TRUE(job(manager.unpackArchive(archive, QString::fromLatin1(kPassword))));
  ASSERT_TRUE(job(manager.restoreAccount()));
  EXPECT_FALSE(hereOnlyRow(test::testCrypto()));  // the backup's rows, under its key
  EXPECT_EQ(
      DatabaseManager::instance().cachedInstance(accountGuid())->accountInfo().localCrypto()->key(),
      test::testCrypto().key());
  server->scriptOnce(kInitialize, backend::Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_FALSE(job(manager.prepareNewDevice(QStringLiteral("New PC"))));
  EXPECT_FALSE(AccountManager::instance().currentAccount());
  expectAsItWas();
}

// A restore over the registered account cut short after any of its steps: the next start puts
// that account back as it was, with its own key, row and file, and the restore runs again.
TEST_F(RestoreOverRegisteredTest, AKilledReplaceIsPutBackAtTheNextStart) {
  const auto keptAside = [this] {
    for (const QString& entry : identity.secureStorage->values.keys()) {
      if (entry.endsWith(QLatin1String(".replaced"))) return true;
    }
    return false;
  };
  for (int steps = 1; steps <= 3; ++steps) {
    SCOPED_TRACE(steps);
    ASSERT_TRUE(restoreSteps(steps));
    ASSERT_TRUE(take_over_journal::exists(accountGuid()));
    EXPECT_TRUE(keptAside());
    startAgain();
    test::LogCapture log;
    EXPECT_EQ(*runTask(take_over_journal::rollBackUnfinished()), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("did not finish - it is rolled back")));
    runVoidTaskOrFail(AccountManager::instance().loadAccountInfos(true));
    EXPECT_FALSE(take_over_journal::exists(accountGuid()));
    EXPECT_FALSE(keptAside());
    BackupRestoreManager::instance().setReplaceQuestion(answer);
    expectAsItWas();
  }
  ASSERT_TRUE(restoreSteps(3));
  ASSERT_TRUE(test::runVoidTask(BackupRestoreManager::instance().finalize()));
  EXPECT_FALSE(take_over_journal::exists(accountGuid()));
  EXPECT_FALSE(keptAside());
  EXPECT_EQ(accountFiles(), filesBefore);
  EXPECT_FALSE(hereOnlyRow(ownKey));
}

TEST_F(RestoreOverRegisteredTest, AYesReplacesTheAccountByTheBackup) {
  auto& manager = BackupRestoreManager::instance();
  ASSERT_TRUE(job(manager.unpackArchive(archive, QString::fromLatin1(kPassword))));
  ASSERT_TRUE(job(manager.restoreAccount()));
  ASSERT_TRUE(job(manager.prepareNewDevice(QStringLiteral("New PC"))));
  ASSERT_TRUE(test::runVoidTask(manager.finalize()));
  EXPECT_EQ(answer->asked, 1);
  EXPECT_TRUE(registered());
  EXPECT_FALSE(hereOnlyRow(ownKey));
  EXPECT_EQ(identity.secureStorage->values.value(SecureStorage::accountKeyEntry(accountGuid())),
            ovByteListToBase64String(test::testCrypto().key()));
  // Only the account's file is left, no copy set aside or half built.
  EXPECT_EQ(accountFiles(), filesBefore);
  EXPECT_EQ(AccountManager::instance().currentAccount()->guid(), accountGuid());
}

TEST_F(RestoreTest, TheRestoredAccountGetsANewDeviceAndKeepsTheOldOne) {
  auto& manager = BackupRestoreManager::instance();
  ASSERT_TRUE(job(manager.unpackArchive(archive, QString::fromLatin1(kPassword))));
  // The picked copy stays until the restore has finished: the unpacked parts would not survive
  // a kill.
  EXPECT_TRUE(QFile::exists(archive));
  ASSERT_TRUE(job(manager.restoreAccount()));
  EXPECT_EQ(ApplicationState::instance().applicationState(), AppState::backupRestore);
  ASSERT_TRUE(job(manager.prepareNewDevice(QStringLiteral("New PC"))));
  ASSERT_TRUE(job(manager.restoreAttachments()));  // no att.zip in this archive
  EXPECT_FALSE(manager.attachmentsWarning());

  const auto devices = *runTask(DevicesDbProvider::instance().loadDevices());
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 2u);
  std::shared_ptr<Device> oldOne, newOne;
  for (const auto& device : *devices) (device->isThisDevice() ? newOne : oldOne) = device;
  ASSERT_TRUE(oldOne && newOne);
  EXPECT_EQ(oldOne->guid(), QString::fromLatin1(kDevice));
  EXPECT_EQ(newOne->name(), QStringLiteral("New PC"));
  EXPECT_EQ(AccountManager::instance().currentAccount()->ownDevice()->guid(), newOne->guid());
  EXPECT_EQ(AccountManager::instance().currentAccount()->profileImage(), QByteArray("image"));

  // The server took a device whose key signature the account key made over that key (the
  // backend refuses any other), and can now authorise it.
  const auto* added = server->journal(kAdd).back().request<pb::AddCoupledDeviceRequest>();
  EXPECT_EQ(added->device().guid(), newOne->guid().toStdString());
  EXPECT_TRUE(RsaCrypto::verifyWithKey(
      QByteArray::fromStdString(added->device().public_key()),
      QByteArray::fromBase64(QByteArray::fromStdString(added->device().pk_sign())),
      *rsa->publicKey()));
  EXPECT_TRUE(manager.newDeviceRegistered());

  // Nothing ran as the old device while the restore held the state.
  EXPECT_TRUE(restoreServices.queueStartsInState.empty());
  ASSERT_FALSE(restoreServices.statesAtStart.empty());
  EXPECT_EQ(restoreServices.statesAtStart.front(), AppState::backupRestore);
  for (const auto& call : server->journal()) {
    EXPECT_EQ(call.method.find("/net.mervo.pb.MessageService/"), std::string::npos) << call.method;
  }

  const QString parts = *manager.backupFilePath();
  EXPECT_TRUE(take_over_journal::exists(accountGuid()));
  ASSERT_TRUE(test::runVoidTask(manager.finalize()));
  EXPECT_FALSE(take_over_journal::exists(accountGuid()));
  EXPECT_FALSE(manager.backup());
  EXPECT_TRUE(filesUnder(parts).isEmpty());
  EXPECT_FALSE(QFile::exists(archive));
  EXPECT_NE(ApplicationState::instance().applicationState(), AppState::backupRestore);
}

// A restore cut short at any of its steps (the process killed): the next start finds its
// journal and rolls the account back, whatever the step; the restore then runs again from the
// archive the user picked.
TEST_F(RestoreTest, AKilledRestoreIsRolledBackAtTheNextStartAndCanBeRunAgain) {
  for (int steps = 1; steps <= 3; ++steps) {
    SCOPED_TRACE(steps);
    ASSERT_TRUE(restoreSteps(steps));
    ASSERT_TRUE(registered());
    ASSERT_TRUE(take_over_journal::exists(accountGuid()));
    startAgain();
    ASSERT_TRUE(registered());
    EXPECT_EQ(*runTask(take_over_journal::rollBackUnfinished()), 1);
    EXPECT_EQ(*runTask(take_over_journal::rollBackUnfinished()), 0);  // once per process
    runVoidTaskOrFail(AccountManager::instance().loadAccountInfos(true));
    EXPECT_FALSE(registered());
    EXPECT_FALSE(take_over_journal::exists(accountGuid()));
    EXPECT_TRUE(accountFiles().isEmpty()) << accountFiles().join(' ').toStdString();
    EXPECT_FALSE(
        identity.secureStorage->values.contains(SecureStorage::accountKeyEntry(accountGuid())));
    EXPECT_NE(PreferencesManager::instance().getString(AccountManager::kLastUsedAccount),
              std::optional<QString>(accountGuid()));
    EXPECT_TRUE(QFile::exists(archive));
  }

  // And once more, to its end.
  auto& manager = BackupRestoreManager::instance();
  ASSERT_TRUE(job(manager.unpackArchive(archive, QString::fromLatin1(kPassword))));
  ASSERT_TRUE(job(manager.restoreAccount()));
  ASSERT_TRUE(job(manager.prepareNewDevice(QStringLiteral("New PC"))));
  ASSERT_TRUE(job(manager.restoreAttachments()));
  ASSERT_TRUE(test::runVoidTask(manager.finalize()));
  EXPECT_TRUE(registered());
  EXPECT_FALSE(take_over_journal::exists(accountGuid()));
  take_over_journal::resetForTests();
  EXPECT_EQ(*runTask(take_over_journal::rollBackUnfinished()), 0);
  EXPECT_TRUE(registered());
}

TEST_F(RestoreTest, AnAttachmentsArchiveThatDoesNotUnpackIsAWarningOnly) {
  auto& manager = BackupRestoreManager::instance();
  ASSERT_TRUE(job(manager.unpackArchive(archive, QString::fromLatin1(kPassword))));
  ASSERT_TRUE(job(manager.restoreAccount()));
  ASSERT_TRUE(job(manager.prepareNewDevice(QStringLiteral("New PC"))));
  QFile broken(*manager.backupFilePath() + QStringLiteral("/att.zip"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a zip file");
  broken.close();
  EXPECT_TRUE(job(manager.restoreAttachments()));
  EXPECT_TRUE(manager.attachmentsWarning());
  const QString parts = *manager.backupFilePath();
  ASSERT_TRUE(test::runVoidTask(manager.finalize()));
  EXPECT_TRUE(filesUnder(parts).isEmpty());
}

TEST_F(RestoreTest, AWrongPasswordKeepsThePickedCopy) {
  test::LogCapture log;
  EXPECT_FALSE(job(BackupRestoreManager::instance().unpackArchive(archive, "wrong")));
  EXPECT_TRUE(QFile::exists(archive));
  EXPECT_EQ(log.count(LogLevel::Severe, QStringLiteral("doFullRestore: Unzipping archive failed!")),
            1);
  EXPECT_FALSE(job(BackupRestoreManager::instance().unpackArchive("nofolder.zip", kPassword)));
}

TEST_F(RestoreTest, AFailureBeforeTheServerTookTheDeviceLeavesNothingBehind) {
  auto& manager = BackupRestoreManager::instance();
  ASSERT_TRUE(job(manager.unpackArchive(archive, QString::fromLatin1(kPassword))));
  ASSERT_TRUE(job(manager.restoreAccount()));
  ASSERT_TRUE(registered());
  const QString parts = *manager.backupFilePath();
  // The existing-device role is refused: no request goes out and the job fails.
  server->scriptOnce(kInitialize, backend::Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_FALSE(job(manager.prepareNewDevice(QStringLiteral("New PC"))));
  EXPECT_TRUE(server->journal("/net.mervo.pb.CouplingService/RequestCoupling").empty());
  EXPECT_FALSE(registered());
  EXPECT_FALSE(AccountManager::instance().currentAccount());
  EXPECT_FALSE(
      identity.secureStorage->values.contains(SecureStorage::accountKeyEntry(accountGuid())));
  EXPECT_FALSE(
      identity.secureStorage->values.contains(SecureStorage::accountIvEntry(accountGuid())));
  EXPECT_TRUE(accountFiles().isEmpty()) << accountFiles().join(' ').toStdString();
  EXPECT_NE(PreferencesManager::instance().getString(AccountManager::kLastUsedAccount),
            std::optional<QString>(accountGuid()));
  EXPECT_TRUE(filesUnder(parts).isEmpty());
  EXPECT_NE(ApplicationState::instance().applicationState(), AppState::backupRestore);
}

TEST_F(RestoreTest, AnAnswerThatFailsWithdrawsTheTanInsteadOfLeavingTheRequestHeld) {
  auto& manager = BackupRestoreManager::instance();
  ASSERT_TRUE(job(manager.unpackArchive(archive, QString::fromLatin1(kPassword))));
  ASSERT_TRUE(job(manager.restoreAccount()));
  server->scriptOnce("/net.mervo.pb.CouplingService/AcceptCoupling",
                     backend::Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_FALSE(job(manager.prepareNewDevice(QStringLiteral("New PC"))));
  EXPECT_EQ(server->journal("/net.mervo.pb.CouplingService/CancelCoupling").size(), 1u);
  EXPECT_TRUE(server->journal(kAdd).empty());
  EXPECT_FALSE(registered());
}

TEST_F(RestoreTest, AFailureAfterTheServerTookTheDeviceKeepsTheAccount) {
  auto& manager = BackupRestoreManager::instance();
  ASSERT_TRUE(job(manager.unpackArchive(archive, QString::fromLatin1(kPassword))));
  ASSERT_TRUE(job(manager.restoreAccount()));
  accountStore->failSaves = true;  // the registration with the new device fails
  test::LogCapture log;
  EXPECT_FALSE(job(manager.prepareNewDevice(QStringLiteral("New PC"))));
  EXPECT_EQ(
      log.count(LogLevel::Severe, QStringLiteral("prepareNewDevice: addExistingAccount() failed!")),
      1);
  EXPECT_TRUE(manager.newDeviceRegistered());
  EXPECT_TRUE(registered());
  EXPECT_FALSE(accountFiles().isEmpty());
}

}  // namespace
}  // namespace mervo::restore_test
