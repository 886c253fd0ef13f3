// The full backup through the manager: what the archive holds with and without attachments,
// a password beyond ASCII opened by 7z, no part file left on any outcome, and the guards.
#include "middleware/backup_restore_manager.h"

#include "api/service_fixture.h"
#include "database/account_generation.h"
#include "database/database_manager.h"
#include "database/store_paths.h"
#include "middleware/backup.h"
#include "middleware/secure_storage.h"
#include "model/account.h"
#include "model/device.h"
#include "model/identity_test_util.h"
#include "platform/wake_lock.h"
#include "support/fake_identity_services.h"
#include "support/files_under.h"
#include "support/log_capture.h"
#include "support/process_helpers.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"
#include "support/zip_helpers.h"

#include <QDirIterator>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace mervo::backup_restore_manager_test {
namespace {

using test::filesUnder;
using test::runTask;

// Limit given to runTask and waitUntil for the slow steps, such as setting the application
// password and running a full backup; the other calls rely on the helper's default.
constexpr auto kSlow = std::chrono::seconds(60);

// Keeps a balance rather than a flag, so faults in both directions show: a run that forgets to let
// go leaves 1, and one that lets go twice leaves -1. Tests expect 1 during a run and 0 after it.
class CountingWakeLock : public WakeLock {
 public:
  void enable() override { ++held; }
  void disable() override { --held; }
  int held = 0;
};

class BackupManagerTest : public ::testing::Test {
 protected:
  // The manager, the wake lock and the secure storage are process-wide, so each test starts by
  // resetting them. The application password must be set before saveAccountCrypto, because account
  // keys in the secure storage are readable only under a verified password.
  void SetUp() override {
    Backup::setWorkRoot(env.path(QStringLiteral("work")));
    BackupRestoreManager::resetForTests();
    WakeLock::setInstanceForTests(wakeLock.get());
    SecureStorage::instance().resetForTests();
    ASSERT_TRUE(*runTask(SecureStorage::instance().setNewApplicationPassword(QStringLiteral("app")),
                         kSlow));
    guid = test::newAccountGuid();
    account = test::makeAccount(guid, true, true, ContactFields{.profileKey = QByteArray(32, 'p')});
    auto device = std::make_shared<Device>(QStringLiteral("3:{device}"));
    device->setIsThisDevice(true);
    account->setOwnDevice(device);
    // initBackup takes the account from this directory; the guards test empties it to make the
    // set-up fail.
    identity.directory->account = account;
    database = env.openCurrentAccount(guid);
    ASSERT_TRUE(database);
    ASSERT_TRUE(*runTask(SecureStorage::instance().saveAccountCrypto(guid, test::testCrypto())));
    ASSERT_TRUE(*runTask(database->saveAccountJson(
        guid, QStringLiteral(R"({"guid":")") + guid + QStringLiteral(R"("})"))));
  }
  // The wake lock was registered as a raw pointer, so it has to be withdrawn here, before the
  // fixture's members are destroyed.
  void TearDown() override {
    WakeLock::setInstanceForTests(nullptr);
    BackupRestoreManager::resetForTests();
    Backup::setWorkRoot({});
  }

  static BackupRestoreManager& manager() { return BackupRestoreManager::instance(); }
  QString backupDir() const { return *store_paths::backupDirectoryForAccount(guid); }
  // The name is the same for every run, so a later archive takes the place of an earlier one. A
  // test that wants to know whether a run wrote an archive must remove the old one first.
  QString archive() const { return backupDir() + QStringLiteral("/mervo-backup.zip"); }
  // The QFile closes at the end of the scope, so the bytes are on disk before a backup reads the
  // folder.
  void addAttachment() {
    const QString dir = *store_paths::attachmentsDirectoryForAccount(guid);
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/a.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("attachment");
  }
  // Holds after success and failure alike: a finished archive is allowed but not required, and
  // callers that expect none check for it themselves. It also demands a released wake lock and an
  // inactive manager.
  void expectNoPartFile() {
    EXPECT_TRUE(filesUnder(env.path(QStringLiteral("work"))).isEmpty());
    const QStringList left = filesUnder(backupDir());
    EXPECT_TRUE(left.isEmpty() || left == QStringList{QStringLiteral("mervo-backup.zip")})
        << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(wakeLock->held, 0);
    EXPECT_FALSE(manager().backupActive());
  }

  test::StoreEnvironment env;
  test::IdentityServicesFixture identity;
  std::shared_ptr<CountingWakeLock> wakeLock = std::make_shared<CountingWakeLock>();
  QString guid;
  std::shared_ptr<Account> account;
  std::shared_ptr<AccountDatabaseInstance> database;
};

TEST_F(BackupManagerTest, TheArchiveHoldsTheAttachmentsOnlyWhenAskedAndOpensWithTheTool) {
  if (!test::haveProgram(QStringLiteral("7z"))) GTEST_SKIP() << "no 7z";
  addAttachment();
  const auto backup = manager().initBackup();
  ASSERT_TRUE(backup);
  // The backup has its own guid: mid(3, 36) skips the three characters before the UUID text, and
  // that text goes behind the prefix 99999.
  EXPECT_EQ(backup->guid(), QStringLiteral("99999:{") + guid.mid(3, 36) + QLatin1Char('}'));
  // The check mark lies outside Latin-1, so a password narrowed to eight-bit characters on its way
  // to the archive would no longer open it.
  const QString password = QStringLiteral("pässwörd ✓");
  ASSERT_TRUE(*runTask(manager().doFullBackup(password, false), kSlow));
  auto listed = test::list7z(archive(), password);
  // An attachment exists on disk, so two entries prove that the flag, not an empty folder, kept
  // att.zip out.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].first, QStringLiteral("db.data"));
  EXPECT_EQ(listed[1].first, QStringLiteral("acc.data"));
  expectNoPartFile();

  // The same set-up again, now with the attachments; the tool opens it with the password.
  ASSERT_TRUE(*runTask(manager().doFullBackup(password, true), kSlow));
  listed = test::list7z(archive(), password);
  ASSERT_EQ(listed.size(), 3u);
  // att.zip goes between the other two, which moves acc.data from index 1 to 2.
  EXPECT_EQ(listed[1].first, QStringLiteral("att.zip"));
  QTemporaryDir out;
  const auto extracted =
      test::runProcess(QStringLiteral("7z"), {QStringLiteral("x"), QStringLiteral("-p") + password,
                                              QStringLiteral("-o") + out.path(), archive()});
  ASSERT_TRUE(extracted && extracted->exitCode == 0);
  // The expected names are in alphabetical order, unlike the archive's own order of db.data,
  // att.zip, acc.data.
  EXPECT_EQ(filesUnder(out.path()),
            (QStringList{QStringLiteral("acc.data"), QStringLiteral("att.zip"),
                         QStringLiteral("db.data")}));
  expectNoPartFile();
}

TEST_F(BackupManagerTest, GuardsAndFailuresLeaveNothingBehind) {
  test::LogCapture log;
  EXPECT_FALSE(*runTask(manager().doFullBackup(QStringLiteral("pw"), false)));
  EXPECT_EQ(
      log.count(LogLevel::Severe, QStringLiteral("doFullBackup: No initial setup of backup!")), 1);
  ASSERT_TRUE(manager().initBackup());
  // No password would leave the keys under no secret.
  EXPECT_FALSE(*runTask(manager().doFullBackup(QString(), false)));
  EXPECT_FALSE(QFile::exists(archive()));

  // A second run while one is active is refused at once; the first completes. The workers are
  // held meanwhile: a small backup whose steps finish before they are awaited would otherwise
  // run to its end without ever suspending.
  QSemaphore gate;
  // Counts the workers that have begun to block. With 8 threads, acquire(8) returns only after the
  // eighth has released, so no thread is free to carry out a backup step.
  QSemaphore holding;
  const int workers = QThreadPool::globalInstance()->maxThreadCount();
  for (int i = 0; i < workers; ++i) {
    QThreadPool::globalInstance()->start([&] {
      holding.release();
      gate.acquire();
    });
  }
  holding.acquire(workers);
  // The call returns at the first suspension, with the run already marked active and the wake lock
  // held.
  auto first = test::start(manager().doFullBackup(QStringLiteral("pw"), false));
  EXPECT_TRUE(manager().backupActive());
  EXPECT_EQ(wakeLock->held, 1);
  EXPECT_FALSE(*runTask(manager().doFullBackup(QStringLiteral("pw"), false)));
  EXPECT_EQ(log.count(LogLevel::Warning, QStringLiteral("doFullBackup: Already active!")), 1);
  // Frees every held worker so that the first run can go on; waiting for it before this line would
  // never end.
  gate.release(workers);
  ASSERT_TRUE(test::waitUntil([&] { return first->done; }, kSlow));
  EXPECT_TRUE(*first->value);
  expectNoPartFile();

  // Attachments asked for but none to zip: the run fails after db.data was written.
  QDir(*store_paths::attachmentsDirectoryForAccount(guid)).removeRecursively();
  // The first run left its archive here. Without this removal the last existence check would find
  // that one and say nothing about the failed run.
  QFile::remove(archive());
  EXPECT_FALSE(*runTask(manager().doFullBackup(QStringLiteral("pw"), true), kSlow));
  EXPECT_EQ(log.count(LogLevel::Severe, QStringLiteral("doFullBackup: Could not zip attachments!")),
            1);
  expectNoPartFile();
  EXPECT_FALSE(QFile::exists(archive()));

  // With no account the set-up must fail and also drop the earlier backup, so that a later run
  // cannot use it.
  identity.directory->account.reset();
  EXPECT_FALSE(manager().initBackup());
  EXPECT_FALSE(manager().backup());
}

TEST_F(BackupManagerTest, ASwitchOfAccountGivesTheFixedAccountsRowsOrAReportedFailure) {
  const QString other = test::newAccountGuid();
  auto otherDatabase = env.openCurrentAccount(other);
  ASSERT_TRUE(otherDatabase);
  ASSERT_TRUE(*runTask(otherDatabase->saveAccountJson(
      other, QStringLiteral(R"({"guid":")") + other + QStringLiteral(R"("})"))));
  // Stands for a switch of account: the new account is in place before the generation advances, so
  // code that notices the new generation already finds the new account.
  auto switchTo = [&](const QString& to, std::shared_ptr<AccountDatabaseInstance> db) {
    env.accounts.makeCurrent(to, std::move(db));
    AccountGeneration::advance();
  };
  const QString password = QStringLiteral("pw");
  addAttachment();

  // Set up for A, run after the switch to B: refused, no archive in either account.
  switchTo(guid, database);
  ASSERT_TRUE(manager().initBackup());
  switchTo(other, otherDatabase);
  test::LogCapture log;
  EXPECT_FALSE(*runTask(manager().doFullBackup(password, true), kSlow));
  EXPECT_EQ(log.count(LogLevel::Severe,
                      QStringLiteral("doFullBackup: Opening database for account failed with the "
                                     "current account is not the one of the backup")),
            1);
  EXPECT_FALSE(QFile::exists(archive()));
  EXPECT_FALSE(QFile::exists(*store_paths::backupDirectoryForAccount(other) +
                             QStringLiteral("/mervo-backup.zip")));
  expectNoPartFile();

  // A switch while the run is under way: whatever it ends with, an archive holds A's rows with
  // A's key, never B's.
  switchTo(guid, database);
  // The workers are not held here, so the switch may fall at any point of the run and either
  // result is valid. The branches below check what each one promises.
  auto run = test::start(manager().doFullBackup(password, true));
  switchTo(other, otherDatabase);
  ASSERT_TRUE(test::waitUntil([&] { return run->done; }, kSlow));
  if (*run->value) {
    Backup check(ovBackupGuid(QString()));
    ASSERT_TRUE(*runTask(check.unpackArchive(archive(), password), kSlow));
    ASSERT_TRUE(*runTask(check.accountFromFile(), kSlow));
    EXPECT_EQ(check.account()->guid, guid);
    ASSERT_TRUE(*runTask(check.dbFromFile()));
    // Compares the key from acc.data with the rows from db.data, which is why both files have to
    // be read first.
    EXPECT_TRUE(check.checkLocalCryptoFitsDatabase());
    // The unpacked files lie under the work root, which expectNoPartFile requires to be empty.
    check.discardWorkFiles();
  } else {
    EXPECT_FALSE(QFile::exists(archive()));
  }
  expectNoPartFile();
}

}  // namespace
}  // namespace mervo::backup_restore_manager_test
