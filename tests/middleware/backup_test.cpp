/*
 * Drives the backup steps one by one, without the manager, against real account databases,
 * attachment folders and zip archives in a temporary environment. The fixture's backUp collects
 * the tables, attachments and account data into one encrypted archive, and restore takes that
 * archive apart again into a fresh database, stopping at the first step that fails. Tests build an
 * account with makeAccount, pass it through one or both flows and compare rows, file names, modes
 * and log messages. Others skip the flows and hand the account reader crafted JSON or a crafted
 * folder. The work root and the secure storage are shared by the whole process, so the fixture
 * sets them anew for each test.
 */
#include "middleware/backup.h"
#include "database/database_manager.h"
#include "functions/file_functions.h"
#include "functions/functions.h"
#include "middleware/secure_storage.h"
#include "security/rsa_crypto.h"
#include "support/file_modes.h"
#include "support/files_under.h"
#include "support/log_capture.h"
#include "support/rsa_pool.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"
#include "support/zip_helpers.h"

#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <ctime>

namespace mervo::backup_test {
namespace {

using test::filesUnder;
using test::runTask;

constexpr auto kSlow = std::chrono::seconds(60);
// Plain ASCII, so the fromLatin1 calls at its uses lose nothing.
constexpr char kPassword[] = "backup password";

// Creates missing parent folders, which lets callers name nested paths such as sub/b.bin. It
// returns void because ASSERT_TRUE can only be used in such functions; a failed open therefore
// ends the helper, not the calling test.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The static is filled once, on first use, so all tests in the process share one key pair and can
// compare its bytes.
const RsaCrypto& rsaPair() {
  static const RsaCrypto rsa = [] {
    RsaCrypto r;
    test::takePooledRsaPair(r);
    return r;
  }();
  return rsa;
}

// A full set of account fields except phone, email and company data. The filler bytes differ from
// key to key, so a mix-up of the profile key (5), private key (1) and public key (2) would show in
// a comparison.
AccountBackupData accountData(const QString& guid) {
  AccountBackupData a;
  a.guid = guid;
  a.accountId = QStringLiteral("MRV12345");
  a.device = Json{{"guid", "3:{dev}"}, {"name", "TXkgUEM="}, {"isThisDevice", true}};
  a.profileKey = QByteArray(32, '\x05');
  a.rsaPublicKeyXml = rsaPair().encodePublicKeyToXml();
  a.rsaPrivateKey = *rsaPair().privateKeyBytes();
  a.eccPrivateKey = QByteArray(32, '\x01');
  a.eccPublicKey = QByteArray(32, '\x02');
  a.nickname = QStringLiteral("Ann");
  a.tenant = QStringLiteral("default");
  return a;
}

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Backup::setWorkRoot(env.path(QStringLiteral("work")));
    SecureStorage::instance().resetForTests();
    ASSERT_TRUE(*runTask(SecureStorage::instance().setNewApplicationPassword(QStringLiteral("app")),
                         kSlow));
    guid = test::newAccountGuid();
  }
  void TearDown() override { Backup::setWorkRoot({}); }

  // An account database with rows under `crypto`, its keys in the secure storage and two
  // attachments.
  std::shared_ptr<AccountDatabaseInstance> makeAccount(const AesCrypto& rowCrypto,
                                                       const AesCrypto& storedCrypto) {
    // The rows are written under rowCrypto, while storedCrypto goes to the secure storage and from
    // there into acc.data. Equal arguments give a sound account; different ones give a backup
    // whose key does not fit its rows.
    AccountInfo info(guid);
    info.setLocalCrypto(rowCrypto);
    auto db = *runTask(DatabaseManager::instance().databaseForAccount(info));
    // EXPECT is used throughout because the ASSERT macros cannot stand in a function that returns
    // a value.
    EXPECT_TRUE(db);
    const QString accountJson = QStringLiteral(R"({"guid":")") + guid + QStringLiteral(R"("})");
    EXPECT_TRUE(*runTask(db->saveAccountJson(guid, accountJson)));
    // Writes the rows m0, m1 and m2, with sendDate 0 to 2 and JSON from {"n":0} to {"n":2}.
    for (int i = 0; i < 3; ++i) {
      const QString id = QStringLiteral("m%1").arg(i);
      SqlRow columns{{QStringLiteral("guid"), sqlText(id)},
                     {QStringLiteral("sendDate"), sqlInt(i)}};
      EXPECT_TRUE(*runTask(db->insertOrUpdate(columns, id, QStringLiteral("messages"),
                                              QStringLiteral("{\"n\":%1}").arg(i))));
    }
    EXPECT_TRUE(*runTask(SecureStorage::instance().saveAccountCrypto(guid, storedCrypto)));
    const QString attachments = *store_paths::attachmentsDirectoryForAccount(guid);
    writeFile(attachments + QStringLiteral("/a.bin"), QByteArray(5000, 'a'));
    // The file in a subfolder shows whether relative paths survive the zip and the unzip.
    writeFile(attachments + QStringLiteral("/sub/b.bin"), "b");
    return db;
  }

  // The backup flow: document, attachments, account, archive.
  bool backUp(const std::shared_ptr<AccountDatabaseInstance>& db) {
    // The && chain stops at the first failed step. loadDatabase has to precede dbToFile, which
    // fails with nothing loaded, and writeArchive comes last because it packs what the others
    // wrote. The Backup ends with this function, and callers expect an empty work folder
    // afterwards.
    Backup backup(guid, accountData(guid));
    return *runTask(backup.loadDatabase(db)) && *runTask(backup.dbToFile()) &&
           *runTask(backup.zipAttachmentsToBackupFolder()) && *runTask(backup.accountToFile()) &&
           *runTask(backup.writeArchive(QString::fromLatin1(kPassword)));
  }

  QString archivePath() const {
    return *store_paths::backupDirectoryForAccount(guid) + QStringLiteral("/mervo-backup.zip");
  }

  // The restore flow up to the tables, into a fresh database of the account.
  bool restore(const QString& archive, const QString& password, bool* checked = nullptr) {
    // The name is only a label for the work; the account's guid becomes known when accountFromFile
    // has read acc.data.
    Backup backup(QStringLiteral("restore"));
    if (!*runTask(backup.unpackArchive(archive, password))) return false;
    if (!*runTask(backup.accountFromFile())) return false;
    if (!*runTask(backup.dbFromFile())) return false;
    const bool fits = backup.checkLocalCryptoFitsDatabase();
    // Written only once the check has run, so after an earlier failure the caller's value stands.
    // Callers start it with the opposite of what they expect.
    if (checked) *checked = fits;
    if (!fits) return false;  // stopped before the account is registered
    AccountInfo info(backup.account()->guid);
    info.setLocalCrypto(backup.localCrypto());
    // Passing true asks for a new database instead of the instance still cached from the backup;
    // the tests confirm this with restored != db.
    auto db = *runTask(DatabaseManager::instance().databaseForAccount(info, true));
    if (!db || !*runTask(backup.restoreDatabase(db))) return false;
    // Can only be set now, since the folder depends on the guid read from the archive.
    backup.setAttachmentsDir(store_paths::attachmentsDirectoryForAccount(info.guid()));
    return *runTask(backup.unzipAttachmentsFromBackupFolder());
  }

  // Suits both outcomes: the work root must be empty, and the backup folder may hold the finished
  // archive or nothing.
  void expectNoPartFiles() {
    EXPECT_TRUE(filesUnder(env.path(QStringLiteral("work"))).isEmpty());
    const QString backups = *store_paths::backupDirectoryForAccount(guid);
    const QStringList left = filesUnder(backups);
    EXPECT_TRUE(left.isEmpty() || left == QStringList{QStringLiteral("mervo-backup.zip")})
        << left.join(QLatin1Char(' ')).toStdString();
  }

  test::StoreEnvironment env;
  QString guid;
};

TEST_F(BackupTest, TheArchiveHoldsTheThreePartsInOrderWithAes256AndNothingElseIsLeft) {
  ASSERT_TRUE(test::haveProgram(QStringLiteral("7z")));
  auto db = makeAccount(test::testCrypto(3), test::testCrypto(3));
  ASSERT_TRUE(backUp(db));
  const auto listed = test::list7z(archivePath(), QString::fromLatin1(kPassword));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].first, QStringLiteral("db.data"));
  EXPECT_EQ(listed[1].first, QStringLiteral("att.zip"));
  EXPECT_EQ(listed[2].first, QStringLiteral("acc.data"));
  // Each entry is checked, as encryption is set per entry in a zip and one could be left weaker
  // than the rest.
  for (const auto& [name, method] : listed) {
    EXPECT_TRUE(method.contains(QStringLiteral("AES-256"))) << name.toStdString();
  }
  expectNoPartFiles();
}

TEST_F(BackupTest, WorkingFilesLieInThePerUserCacheByDefault) {
  // Undoes the fixture's work root so that the default location applies, and the platform
  // directories then point into the environment to keep the real user cache out of the test.
  Backup::setWorkRoot({});
  setPlatformDirectoriesForTests(PlatformDirectories{env.path(QStringLiteral("support")),
                                                     env.path(QStringLiteral("cache")),
                                                     env.path(QStringLiteral("tmp"))});
  ASSERT_TRUE(runTask(ovInitFileFunctions()).value_or(false));
  // Also runs when a later ASSERT returns early, so the following tests do not inherit the
  // redirected directories.
  const auto restore = qScopeGuard([] {
    resetFileFunctionsForTests();
    setPlatformDirectoriesForTests(std::nullopt);
  });
  auto db = makeAccount(test::testCrypto(3), test::testCrypto(3));
  // Stays in scope through the checks below, which look at its work directory while the backup is
  // unfinished.
  Backup backup(guid, accountData(guid));
  ASSERT_TRUE(*runTask(backup.loadDatabase(db)));
  ASSERT_TRUE(*runTask(backup.dbToFile()));
  const auto work = backup.workDirectory();
  ASSERT_TRUE(work);
  const auto cache = ovGetCacheDirectory();
  ASSERT_TRUE(cache);
  // The added slash makes this a test for a real parent folder: a sibling such as cache2 would
  // otherwise pass as lying in cache.
  EXPECT_TRUE(work->startsWith(*cache + QLatin1Char('/'))) << work->toStdString();
  EXPECT_FALSE(work->startsWith(env.path(QStringLiteral("tmp"))));
  EXPECT_EQ(test::fileMode(*work), 0700);
}

TEST_F(BackupTest, BackupThenRestoreIsEqualRowForRowAndLeavesNoPartFile) {
  // With a permissive umask the process strips no permission bits for the code, so the modes 0600
  // and 0700 checked below have to be set by the backup and the restore themselves.
  const test::PermissiveUmask umask;
  auto db = makeAccount(test::testCrypto(3), test::testCrypto(3));
  // The serialized tables serve as the reference; the restored database has to produce the same
  // bytes.
  const QByteArray before = *runTask(db->backupDatabase());
  const QString attachments = *store_paths::attachmentsDirectoryForAccount(guid);
  ASSERT_TRUE(backUp(db));
  EXPECT_EQ(test::fileMode(archivePath()), 0600);
  EXPECT_EQ(test::fileMode(QFileInfo(archivePath()).path()), 0700);
  // Removes the originals, so the files found after the restore can only come from the archive.
  QDir(attachments).removeRecursively();

  bool checked = false;
  ASSERT_TRUE(restore(archivePath(), QString::fromLatin1(kPassword), &checked));
  EXPECT_TRUE(checked);
  auto restored = DatabaseManager::instance().cachedInstance(guid);
  // A cached old instance would make the comparison below pass without any restore.
  ASSERT_TRUE(restored && restored != db);
  EXPECT_EQ(*runTask(restored->backupDatabase()), before);
  EXPECT_EQ(filesUnder(attachments),
            (QStringList{QStringLiteral("a.bin"), QStringLiteral("sub/b.bin")}));
  EXPECT_EQ(test::fileMode(attachments + QStringLiteral("/sub/b.bin")), 0600);
  EXPECT_EQ(test::fileMode(attachments + QStringLiteral("/sub")), 0700);
  expectNoPartFiles();
}

// The rows of a file in use wait in its write-ahead log until a checkpoint, so a copy of the file
// alone lacks them. The backup reads them through the connection and the restore, which
// replaces the file and its log, has every row and nothing of the old log.
TEST_F(BackupTest, RowsStillInTheWriteAheadLogAreBackedUpAndRestored) {
  auto db = makeAccount(test::testCrypto(3), test::testCrypto(3));
  const QString path = *store_paths::databasePathForAccount(guid);
  // The premise of the test: with an empty log the rows would already be in the main file, and
  // nothing would be proved.
  ASSERT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
  const QString bare = env.path(QStringLiteral("bare.db"));
  // Only the main file is copied. SQLite looks for a log named after the database, here
  // bare.db-wal, and finds none.
  ASSERT_TRUE(QFile::copy(path, bare));
  const QString rowsSql = QStringLiteral("SELECT guid FROM messages");
  EXPECT_TRUE(SqliteDatabase::open(bare)->query(rowsSql).empty());

  const QByteArray before = *runTask(db->backupDatabase());
  ASSERT_TRUE(backUp(db));
  ASSERT_TRUE(restore(archivePath(), QString::fromLatin1(kPassword)));
  auto restored = DatabaseManager::instance().cachedInstance(guid);
  ASSERT_TRUE(restored && restored != db);
  EXPECT_EQ(restored->database()->query(rowsSql).size(), 3u);
  EXPECT_EQ(*runTask(restored->backupDatabase()), before);
}

TEST_F(BackupTest, AFailedRestoreLeavesNoPartFileEither) {
  auto db = makeAccount(test::testCrypto(3), test::testCrypto(3));
  ASSERT_TRUE(backUp(db));
  // The archive itself may stay after a failed restore; only the work files must be gone.
  EXPECT_FALSE(restore(archivePath(), QStringLiteral("wrong password")));
  expectNoPartFiles();
  EXPECT_FALSE(restore(env.path(QStringLiteral("missing.zip")), QString::fromLatin1(kPassword)));
  expectNoPartFiles();
}

TEST_F(BackupTest, AnIvThatDoesNotFitTheRowsFailsTheCheckBeforeRegistration) {
  const AesCrypto rows = test::testCrypto(3);
  // Same key as the rows but 16 zero bytes as IV, so a check of the key alone would let this
  // backup through.
  const AesCrypto zeroIv(rows.key(), QByteArray(16, '\0'));
  auto db = makeAccount(rows, zeroIv);  // acc.data will carry the wrong IV
  ASSERT_TRUE(backUp(db));
  QDir(*store_paths::attachmentsDirectoryForAccount(guid)).removeRecursively();
  test::LogCapture logs;
  // Starts as true, so the later false proves that the check ran and refused. A restore that
  // failed earlier would have left it true.
  bool checked = true;
  EXPECT_FALSE(restore(archivePath(), QString::fromLatin1(kPassword), &checked));
  EXPECT_FALSE(checked);
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("checkLocalCrypto: the key of the backup")),
            1);
  expectNoPartFiles();
}

// Counterpart to the test above: a zero IV is accepted when the rows were written with it, so the
// check has to judge by the rows and not by the look of the IV.
TEST_F(BackupTest, AnArchiveWhoseIvReallyIsZeroRestores) {
  const AesCrypto zeroIv(test::testCrypto(3).key(), QByteArray(16, '\0'));
  auto db = makeAccount(zeroIv, zeroIv);
  ASSERT_TRUE(backUp(db));
  bool checked = false;
  EXPECT_TRUE(restore(archivePath(), QString::fromLatin1(kPassword), &checked));
  EXPECT_TRUE(checked);
}

TEST_F(BackupTest, EntriesThatLeaveTheFolderAreRefusedOutsideAndInside) {
  ASSERT_TRUE(test::haveProgram(QStringLiteral("python3")));
  const QString crafted = env.path(QStringLiteral("crafted.zip"));
  // From a folder directly below the work root, ../../escaped.txt leads to the environment's root,
  // where the check below looks for it.
  ASSERT_TRUE(test::writeZipWithNames(
      crafted, {QStringLiteral("db.data"), QStringLiteral("../../escaped.txt")}));
  test::LogCapture logs;
  EXPECT_FALSE(restore(crafted, QString::fromLatin1(kPassword)));
  EXPECT_EQ(logs.count(LogLevel::Warning,
                       QStringLiteral("ovUnzipArchiveToDirectory: Possible injection attempt!")),
            1);
  EXPECT_FALSE(QFile::exists(env.path(QStringLiteral("escaped.txt"))));
  expectNoPartFiles();

  // The inner att.zip, which has no password, is checked the same way.
  Backup backup(QStringLiteral("restore"));
  const QString folder = env.path(QStringLiteral("unpacked"));
  QDir().mkpath(folder);
  ASSERT_TRUE(test::writeZipWithNames(folder + QStringLiteral("/att.zip"),
                                      {QStringLiteral("../outside.bin")}));
  // Setting the folder by hand takes the place of unpackArchive, so the unzip of the attachments
  // is tested on its own.
  backup.setBackupDir(folder);
  // From here ../outside.bin would land in the environment's root, the path checked at the end.
  backup.setAttachmentsDir(env.path(QStringLiteral("attachments")));
  // Drops the message of the outer archive, so the count of 1 belongs to the inner one.
  logs.clear();
  EXPECT_FALSE(*runTask(backup.unzipAttachmentsFromBackupFolder()));
  EXPECT_EQ(logs.count(LogLevel::Warning,
                       QStringLiteral("ovUnzipArchiveToDirectory: Possible injection attempt!")),
            1);
  EXPECT_FALSE(QFile::exists(env.path(QStringLiteral("outside.bin"))));
}

TEST_F(BackupTest, TheAccountObjectKeepsItsMemberOrder) {
  AccountBackupData a = accountData(guid);
  a.accountId.reset();
  // The public key stays set on purpose: the pair is written together or not at all, so both
  // members must come out null.
  a.eccPrivateKey.reset();
  a.companyInfo = Json{{"name", "ACME"}};
  a.managementStatus = QStringLiteral("managed");
  const Json object = *Backup::accountObject(a);
  QStringList keys;
  for (const auto& [key, value] : object.items()) keys << QString::fromStdString(key);
  // Members without a value are still written, as null: phone, email and accountId keep their
  // places in the list.
  EXPECT_EQ(keys,
            (QStringList{"guid", "accountId", "device", "profileKey", "rsaPublicKeyXml",
                         "eccPrivateKey", "eccPublicKey", "rsaPrivateKeyXml", "phone", "email",
                         "nickname", "tenantId", "companyInfo", "managementStatus"}));
  EXPECT_TRUE(object["accountId"].is_null());
  EXPECT_TRUE(object["eccPrivateKey"].is_null() && object["eccPublicKey"].is_null());
  EXPECT_TRUE(object["device"].is_string());  // a JSON document inside a JSON string
  EXPECT_EQ(object["tenantId"], "default");
  EXPECT_EQ(object["managementStatus"], "managed");

  // The object says default, but the reader takes the tenant of the running environment, so an
  // account can be restored under another one.
  env.tenant.tenant = QStringLiteral("ba");
  const auto read = *Backup::accountFromObject(object);
  EXPECT_FALSE(read.accountId);  // null reads as no ID
  EXPECT_FALSE(read.eccPrivateKey);
  EXPECT_EQ(read.tenant, QStringLiteral("ba"));
  EXPECT_EQ(read.managementStatus, QStringLiteral("managed"));
  // The private key went out as XML and has to come back as the same bytes.
  EXPECT_EQ(read.rsaPrivateKey, a.rsaPrivateKey);
  EXPECT_EQ((*read.device)["guid"], "3:{dev}");

  // With nothing but a guid there is no account object at all, rather than one full of nulls.
  EXPECT_FALSE(Backup::accountObject(AccountBackupData{guid}));
}

TEST_F(BackupTest, TheReaderTakesTheOlderMemberNamesAndFillsGaps) {
  // Starts from a current object and turns it into the older form; the values are copied to the
  // old names before the current ones are erased.
  Json object = *Backup::accountObject(accountData(guid));
  object.erase("profileKey");
  object["publicKey"] = object["rsaPublicKeyXml"];
  object["privateKey"] = object["rsaPrivateKeyXml"];
  object.erase("rsaPublicKeyXml");
  object.erase("rsaPrivateKeyXml");
  object.erase("companyInfo");
  object["managementStatus"] = "managed";
  const auto read = Backup::accountFromObject(object);
  ASSERT_TRUE(read);
  // A missing profile key is replaced by another of the same 32 bytes in length, which must not be
  // the one that was erased.
  EXPECT_EQ(read->profileKey.size(), 32);
  EXPECT_NE(read->profileKey, QByteArray(32, '\x05'));
  EXPECT_FALSE(read->companyInfo);
  // The status was present in the object but counts only together with companyInfo. The test
  // before this one has both and reads it back.
  EXPECT_FALSE(read->managementStatus);
  EXPECT_EQ(read->eccPublicKey, QByteArray(32, '\x02'));

  // A gap can be filled, but a private key that is present and unreadable fails the whole account.
  object["privateKey"] = "<RSAKeyValue>broken";
  EXPECT_FALSE(Backup::accountFromObject(object));
}

TEST_F(BackupTest, AnAccountFileWithoutIvRestoresWithAZeroIv) {
  // The document has the key as Base64 in lcKb and no IV member, so the reader must supply 16 zero
  // bytes.
  Json document{{"A", *Backup::accountObject(accountData(guid))},
                {"C", {{"lcKb", ovByteListToBase64String(QByteArray(32, '\x09')).toStdString()}}}};
  const QString folder = env.path(QStringLiteral("folder"));
  writeFile(folder + QStringLiteral("/acc.data"), toJsonBytes(document));
  Backup backup(QStringLiteral("restore"));
  backup.setBackupDir(folder);
  ASSERT_TRUE(*runTask(backup.accountFromFile()));
  EXPECT_EQ(*backup.localCrypto()->iv(), QByteArray(16, '\0'));
  EXPECT_EQ(backup.localCrypto()->key(), QByteArray(32, '\x09'));
  EXPECT_FALSE(backup.accountFile());

  // Valid JSON, but a string where an object is expected. Since acc.data holds private keys, the
  // message may report the failure but must not quote the content.
  writeFile(folder + QStringLiteral("/acc.data"), "{\"A\": \"private key text\"}");
  test::LogCapture logs;
  EXPECT_FALSE(*runTask(backup.accountFromFile()));
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("accountFromFile: Could not read ")), 1);
  EXPECT_FALSE(logs.contains(QStringLiteral("private key text")));
}

TEST_F(BackupTest, AnOversizedPrivateKeyIsRefusedAtOnce) {
  Json account = *Backup::accountObject(accountData(guid));
  // 262,000 Base64 characters decode to 196,500 bytes, a modulus of 1,572,000 bits. It has to be
  // refused before any costly arithmetic on it, which the limit on processor time checks.
  account["rsaPrivateKeyXml"] =
      "<RSAKeyValue><Modulus>" + std::string(262'000, 'A') + "</Modulus></RSAKeyValue>";
  const Json document{
      {"A", account},
      {"C", {{"lcKb", ovByteListToBase64String(QByteArray(32, '\x09')).toStdString()}}}};
  const QString folder = env.path(QStringLiteral("folder"));
  writeFile(folder + QStringLiteral("/acc.data"), toJsonBytes(document));
  Backup backup(QStringLiteral("restore"));
  backup.setBackupDir(folder);
  test::LogCapture logs;
  // Processor time, not wall time: a loaded machine must not fail this.
  const auto cpuMs = [] {
    timespec now{};
    // This clock adds up all threads of the process, so work handed to a pool thread counts too.
    // As an example, 2 s and 500,000,000 ns give 2000 + 500 = 2500 ms.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  };
  const qint64 before = cpuMs();
  EXPECT_FALSE(*runTask(backup.accountFromFile()));
  EXPECT_LT(cpuMs() - before, 1000);
  // The document itself parses, so the failure is reported for the account and not as an
  // unreadable file.
  EXPECT_EQ(
      logs.count(LogLevel::Severe, QStringLiteral("accountFromFile: Could not create myAccount")),
      1);
}

TEST_F(BackupTest, StepsOutOfOrderFail) {
  Backup backup(guid, accountData(guid));
  // Nothing has been loaded or unpacked yet, so each step has to report false instead of working
  // on empty data.
  EXPECT_FALSE(*runTask(backup.dbToFile()));
  EXPECT_FALSE(*runTask(backup.dbFromFile()));
  EXPECT_FALSE(*runTask(backup.restoreDatabase(nullptr)));
  // Without a verified application password the local key cannot be read.
  SecureStorage::instance().resetForTests();
  test::LogCapture logs;
  EXPECT_FALSE(*runTask(backup.accountToFile()));
  EXPECT_EQ(logs.count(LogLevel::Severe,
                       QStringLiteral("accountToFile: Could not collect local crypto!")),
            1);
  // Built without account data, so there is neither an account to write nor one whose attachments
  // could be zipped.
  Backup none(QStringLiteral("none"));
  EXPECT_FALSE(*runTask(none.accountToFile()));
  EXPECT_FALSE(*runTask(none.zipAttachmentsToBackupFolder()));
}

TEST_F(BackupTest, ABackupOfAClosedDatabaseFails) {
  auto db = makeAccount(test::testCrypto(3), test::testCrypto(3));
  // The shared pointer keeps the instance alive, so loadDatabase gets a valid object whose
  // database is closed. The exception that follows must end as a warning and a false result, not
  // reach the caller.
  test::runVoidTask(db->closeDatabase());
  Backup backup(guid, accountData(guid));
  test::LogCapture logs;
  EXPECT_FALSE(*runTask(backup.loadDatabase(db)));
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("loadDatabaseTables: Caught ")), 1);
}

}  // namespace
}  // namespace mervo::backup_test
