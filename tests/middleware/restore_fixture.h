// A backup written by the real backup manager for an account registered at the local backend,
// then a fresh profile to restore it into: the state services, the profile lookup and the
// account store a restore needs, and a job runner that steps the clock while a coupling pauses.
#pragma once

#include "middleware/backup_restore_manager.h"

#include "api/grpc/coupling_service_client.h"
#include "api/service_fixture.h"
#include "application/account_wiring.h"
#include "database/database_manager.h"
#include "database/providers/devices_db_provider.h"
#include "database/sqlite.h"
#include "database/store_paths.h"
#include "functions/functions.h"
#include "middleware/account_manager.h"
#include "middleware/backup.h"
#include "middleware/coupling_functions.h"
#include "middleware/secure_storage.h"
#include "middleware/settings/settings_manager.h"
#include "middleware/take_over_journal.h"
#include "model/account.h"
#include "model/device.h"
#include "model/identity_services.h"
#include "model/identity_test_util.h"
#include "security/aes_crypto.h"
#include "security/crypto_error.h"
#include "support/fake_identity_services.h"
#include "support/files_under.h"
#include "support/store_fixture.h"

#include <QDirIterator>

namespace mervo::restore_test {

using namespace std::chrono_literals;
using test::filesUnder;
using test::runTask;

inline constexpr char kPassword[] = "restore password";

// The interceptor follows the open account's own device, and the state at each start of it is
// kept.
class RestoreServices : public test::RecordingStateServices {
 public:
  bool hasCurrentAccount() const override {
    return AccountManager::instance().currentAccount() != nullptr;
  }
  QCoro::Task<bool> initializeInterceptor() override {
    statesAtStart.push_back(ApplicationState::instance().applicationState());
    const auto account = AccountManager::instance().currentAccount();
    if (!account || !account->ownDevice() || !account->ownDevice()->passtoken()) co_return false;
    AuthenticationInterceptor::instance().initialize(account->guid(), build_settings::kClientSecret,
                                                     account->ownDevice()->guid(),
                                                     *account->ownDevice()->passtoken());
    co_return true;
  }
  QCoro::Task<bool> restartInterceptor(QString caller) override {
    const bool restarted = co_await AuthenticationInterceptor::instance().restart(caller);
    co_return restarted;
  }
  void initializeQueueRunners() override {
    queueStartsInState.push_back(ApplicationState::instance().applicationState());
  }

  std::vector<AppState> statesAtStart;
  std::vector<AppState> queueStartsInState;
};

// The server's record of the own account, with its encrypted profile image.
class OwnProfile : public ContactServerLookup {
 public:
  int copies = 1;
  QCoro::Task<ContactSearchResult> findContactOnServer(QString guid) override {
    ContactSearchResult lookup;
    lookup.responseStatus = 1;
    QList<std::shared_ptr<Contact>> found;
    for (int i = 0; i < copies; ++i) {
      auto contact = std::make_shared<Contact>(guid);
      // Encrypted under the account's profile key, as the server keeps it.
      const AesCrypto cipher(QByteArray(32, 'p'), QByteArray(16, '\0'));
      co_await contact->setEncryptedProfileImage(
          cipher.encryptFromString(QString::fromLatin1(QByteArray("image").toBase64())));
      found.push_back(contact);
    }
    lookup.contacts = found;
    co_return lookup;
  }
};

// Saving the account fails once asked to: the step after the server accepted the new device.
class BreakableStore : public AccountStore {
 public:
  bool failSaves = false;
  QCoro::Task<bool> saveAccount(std::shared_ptr<AccountDatabaseInstance> database,
                                std::shared_ptr<Account> account, bool notify) override {
    if (failSaves) co_return false;
    const bool saved =
        co_await AccountStore::saveAccount(std::move(database), std::move(account), notify);
    co_return saved;
  }
};

class RestoreTest : public test::ServiceTest {
 protected:
  void SetUp() override {
    test::ServiceTest::SetUp();
    Backup::setWorkRoot(store.path(QStringLiteral("work")));
    StateServices::setInstance(&restoreServices);
    BackupRestoreManager::resetForTests();
    AccountManager::resetForTests();
    SettingsManager::resetForTests();
    identity.secureStorage->hasStorageKey = true;
    SecureStorage::instance().resetForTests();
    ASSERT_TRUE(
        *runTask(SecureStorage::instance().setNewApplicationPassword(QStringLiteral("app")), 60s));
    CouplingFunctions::setInstance(makeCouplingFunctions());
    setDeviceOnline(true);
    writeBackup();
    installAccountServices();
    AccountManager::instance().setStore(accountStore);
    BackupRestoreManager::instance().setProfileLookup(profile);
    server->clearJournal();
  }
  void TearDown() override {
    uninstallAccountServices();
    AccountManager::resetForTests();
    SettingsManager::resetForTests();
    BackupRestoreManager::resetForTests();
    take_over_journal::resetForTests();
    CouplingFunctions::setInstance(nullptr);
    StateServices::setInstance(&services);
    Backup::setWorkRoot({});
    test::ServiceTest::TearDown();
  }

  // The old installation: the account with its device and a row, backed up, then gone.
  void writeBackup() {
    rsa = std::make_shared<RsaCrypto>();
    ASSERT_TRUE(rsa->generateNewKeyPair());
    OVKeyPairMap keys;
    keys.insert(OVKeyType::rsa, OVKeyPair(OVKey(OVKeyType::rsa, *rsa->privateKeyBytes()),
                                          OVKey(OVKeyType::rsa, *rsa->publicKeyBytes())));
    keys.insert(OVKeyType::ecc, test::newEccPair());
    auto account = std::make_shared<Account>(QString::fromLatin1(kAccount), keys,
                                             ContactFields{.accountId = QStringLiteral("RESTORE1"),
                                                           .profileKey = QByteArray(32, 'p'),
                                                           .nickname = QStringLiteral("Ann"),
                                                           .contactType = ContactType::own});
    auto device = std::make_shared<Device>(QString::fromLatin1(kDevice));
    device->setPasstoken(QString::fromLatin1(kPassToken));
    device->setIsThisDevice(true);
    device->setName(QStringLiteral("Old PC"));
    account->setOwnDevice(device);
    server->setAccountPublicKey(kAccount, rsa->encodePublicKeyToXml()->toStdString());

    identity.directory->account = account;
    backedUp = account;
    auto database = store.openCurrentAccount(account->guid());
    ASSERT_TRUE(database);
    ASSERT_TRUE(*runTask(database->saveAccount(account)));
    ASSERT_TRUE(*runTask(database->saveDevice(device)));
    ASSERT_TRUE(
        *runTask(SecureStorage::instance().saveAccountCrypto(account->guid(), test::testCrypto())));
    auto& manager = BackupRestoreManager::instance();
    ASSERT_TRUE(manager.initBackup());
    ASSERT_TRUE(*runTask(manager.doFullBackup(QString::fromLatin1(kPassword), false), 60s));
    const QString written =
        *store_paths::backupDirectoryForAccount(account->guid()) + "/mervo-backup.zip";
    archive = store.path(QStringLiteral("picked/mervo-backup.zip"));
    QDir().mkpath(QFileInfo(archive).path());
    ASSERT_TRUE(QFile::copy(written, archive));

    // A fresh profile: no database, no key, no registry entry.
    runVoidTaskOrFail(DatabaseManager::instance().destroyDatabaseInstance(database));
    QDir(*store_paths::backupDirectoryForAccount(account->guid())).removeRecursively();
    store.accounts.currentGuid.reset();
    store.accounts.currentDatabase.reset();
    identity.directory->account.reset();
    BackupRestoreManager::resetForTests();
  }
  static void runVoidTaskOrFail(QCoro::Task<> task) {
    ASSERT_TRUE(test::runVoidTask(std::move(task)));
  }

  // Runs a restore job, stepping the fake clock only while the self-coupling pauses, so that
  // a slow machine does not age the TAN.
  bool job(QCoro::Task<bool> task) {
    auto started = test::start(std::move(task));
    const bool finished = test::waitUntil(
        [&] {
          if (Clock::pendingSleeps() > 0) clock->advance(500ms);
          return started->done;
        },
        60s);
    return finished && *started->value;
  }

  // The restore's first `steps` steps (1 to 3) from the picked archive, as a run that a kill
  // ends right after them.
  bool restoreSteps(int steps) {
    auto& manager = BackupRestoreManager::instance();
    server->clearJournal();
    if (!job(manager.unpackArchive(archive, QString::fromLatin1(kPassword)))) return false;
    if (!job(manager.restoreAccount())) return false;
    if (steps >= 2 && !job(manager.prepareNewDevice(QStringLiteral("New PC")))) return false;
    if (steps >= 3 && !job(manager.restoreAttachments())) return false;
    return true;
  }
  // The next start of a process: nothing of this one's memory, the files as they are, the
  // registry loaded.
  void startAgain() {
    BackupRestoreManager::resetForTests();
    take_over_journal::resetForTests();
    AccountManager::resetForTests();
    installAccountServices();
    AccountManager::instance().setStore(accountStore);
    BackupRestoreManager::instance().setProfileLookup(profile);
    ApplicationState::instance().setApplicationState(AppState::none);
    runVoidTaskOrFail(AccountManager::instance().loadAccountInfos(true));
  }

  QString accountGuid() const { return QString::fromLatin1(kAccount); }
  bool registered() const {
    return AccountManager::instance().accountInfoHandler().accountInfoWithGuid(accountGuid()) !=
           nullptr;
  }
  // The database file and its companions.
  QStringList accountFiles() const {
    const QFileInfo database(*store_paths::databasePathForAccount(accountGuid()));
    return database.dir().entryList({database.fileName() + QLatin1Char('*')}, QDir::Files);
  }

  test::StoreEnvironment store;
  test::IdentityServicesFixture identity;
  RestoreServices restoreServices;
  std::shared_ptr<BreakableStore> accountStore = std::make_shared<BreakableStore>();
  std::shared_ptr<OwnProfile> profile = std::make_shared<OwnProfile>();
  std::shared_ptr<RsaCrypto> rsa;
  QString archive;
  std::shared_ptr<Account> backedUp;
};

}  // namespace mervo::restore_test
