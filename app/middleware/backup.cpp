/*
 * Moves one account's backup between the database and a single archive. Writing goes through
 * loadDatabase, dbToFile, optionally zipAttachmentsToBackupFolder, then accountToFile and finally
 * writeArchive. Reading starts with unpackArchive, after which accountFromFile and dbFromFile fill
 * the members that checkLocalCryptoFitsDatabase and restoreDatabase use. The steps pass their
 * results on through optional members, and a step whose input is unset logs and returns false
 * instead of throwing. Plain working files live in one temporary folder per object, while the
 * account data with its keys is handed over in memory.
 */
#include "middleware/backup.h"

#include "database/store_hooks.h"
#include "database/store_paths.h"
#include "database/tables_document.h"
#include "functions/file_functions.h"
#include "functions/functions.h"
#include "functions/logger.h"
#include "functions/private_files.h"
#include "functions/zip_functions.h"
#include "middleware/secure_storage.h"
#include "security/crypto_error.h"
#include "security/crypto_internal.h"
#include "security/rsa_crypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace mervo {
namespace {

const Logger backupLogger(QStringLiteral("Backup"));

// Holds the override given to setWorkRoot. An empty string means no override, and workFolderRoot
// then falls back to the cache directory.
QString& workRoot() {
  static QString root;
  return root;
}

// Shared by ensureWorkDirectory and removeStaleWorkFolders: a folder named without this prefix
// would not be found by the cleanup, and a foreign folder that has it would be deleted.
constexpr char kWorkFolderPrefix[] = "mervo-backup-";

// The working files are the account's rows and keys in plain form: the per-user cache, never
// the shared temporary folder.
std::optional<QString> workFolderRoot() {
  return workRoot().isEmpty() ? ovGetCacheDirectory() : std::optional(workRoot());
}

QString joined(const QString& dir, const char* name) {
  return QDir(dir).filePath(QString::fromLatin1(name));
}

// The statuses accepted when an account is read. The writer does not check against this list, so a
// status missing here is written to the backup but dropped on the way back.
const QStringList& managementStatusNames() {
  static const QStringList names{QStringLiteral("unspecified"),   QStringLiteral("pending"),
                                 QStringLiteral("managed"),       QStringLiteral("newAccount"),
                                 QStringLiteral("emailRequired"), QStringLiteral("emailFailed"),
                                 QStringLiteral("phoneRequired"), QStringLiteral("phoneFailed"),
                                 QStringLiteral("deleted"),       QStringLiteral("declined")};
  return names;
}

// A missing value becomes a JSON null, so the key is still present in the written object.
Json backupTextOrNull(const std::optional<QString>& text) {
  return text ? jsonFromText(*text) : Json();
}

Json base64OrNull(const std::optional<QByteArray>& bytes) {
  return bytes ? jsonFromText(ovByteListToBase64String(*bytes)) : Json();
}

// A member that must be a text; throws JsonReadError otherwise.
QString requiredText(const JsonReader& reader, const char* key) {
  return reader.requiredText(key);
}

// Unlike requiredText this does not throw for a member that is absent, null or not a text; it
// gives nothing, and the caller decides whether that is an error.
std::optional<QByteArray> decodedMember(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return ovByteListFromBase64String(jsonToText(found->get<std::string>()));
}

// Sets *error only when it returns false. The permissions are passed to open() so that a new file
// is created with them, instead of being narrowed after it already exists.
bool writePrivateFile(const QString& path, const QByteArray& bytes, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnlyFile)) {
    *error = file.errorString();
    return false;
  }
  // write() may only fill QFile's buffer, so a full disk can first show up in flush(); both must
  // succeed before the file counts as written.
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace

// Without an account the guid and both directories stay unset. That suits reading: unpackArchive
// supplies _backupDir and accountFromFile the guid, but unzipAttachmentsFromBackupFolder refuses
// until _attachmentsDir is set.
Backup::Backup(QString name, std::optional<AccountBackupData> account)
    : OrvObject(std::move(name), &backupLogger), _accountBackup(std::move(account)) {
  if (_accountBackup) {
    _accountGuid = _accountBackup->guid;
    _backupDir = store_paths::backupDirectoryForAccount(_accountBackup->guid);
    _attachmentsDir = store_paths::attachmentsDirectoryForAccount(_accountBackup->guid);
  }
}

// Folders left by a process that ended without running this are the ones removeStaleWorkFolders
// picks up.
Backup::~Backup() {
  discardWorkFiles();
}

// Applies to every Backup, but only to working folders created afterwards; one that already exists
// stays where it is.
void Backup::setWorkRoot(const QString& root) {
  workRoot() = root;
}

std::optional<QString> Backup::workDirectory() const {
  if (!_workDir || !_workDir->isValid()) return std::nullopt;
  return _workDir->path();
}

// Returns how many entries were removed. It goes by the name alone and cannot tell a leftover from
// a folder in use, so it must not run while a Backup has a working folder under the same root.
int Backup::removeStaleWorkFolders() {
  const std::optional<QString> root = workFolderRoot();
  if (!root) return 0;
  int removed = 0;
  const QFileInfoList stale =
      QDir(*root).entryInfoList({QString::fromLatin1(kWorkFolderPrefix) + QLatin1Char('*')},
                                QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QFileInfo& folder : stale) {
    // A link is removed as such. Going on to removeRecursively would follow it and delete the
    // contents of the folder it points to.
    if (folder.isSymLink()) {
      if (QFile::remove(folder.filePath())) ++removed;
      continue;
    }
    if (QDir(folder.filePath()).removeRecursively()) {
      ++removed;
    } else {
      backupLogger.warning(QStringLiteral("removeStaleWorkFolders: cannot remove ") +
                           folder.filePath());
    }
  }
  return removed;
}

// The first call creates the folder and later calls return the same one, so the tables document
// and the attachments archive end up side by side. If creation failed, the invalid object is kept
// and further calls give nothing until discardWorkFiles resets it.
std::optional<QString> Backup::ensureWorkDirectory() {
  if (!_workDir) {
    const std::optional<QString> root = workFolderRoot();
    if (!root) {
      backupLogger.severe(QStringLiteral("ensureWorkDirectory: no cache directory"));
      return std::nullopt;
    }
    // QTemporaryDir creates only the last folder of its template, so the root has to exist first.
    makePrivateDirectory(*root);
    // QTemporaryDir replaces the six X with random characters, for example mervo-backup-aB3xYz, so
    // several Backup objects can work under the same root.
    _workDir = std::make_unique<QTemporaryDir>(
        QDir(*root).filePath(QString::fromLatin1(kWorkFolderPrefix) + QStringLiteral("XXXXXX")));
    _workDir->setAutoRemove(true);
    if (_workDir->isValid()) {
      QFile::setPermissions(_workDir->path(), kOwnerOnlyDirectory);
    }
  }
  return workDirectory();
}

// Does nothing without a working folder, so it may be called repeatedly. After unpackArchive,
// _backupDir names this folder and is not reset here, so the steps that read from it must be
// finished before this runs.
void Backup::discardWorkFiles() {
  if (!_workDir) return;
  // The folder goes first because the checks below decide by existence: a path whose file lies
  // elsewhere and still exists is kept.
  _workDir->remove();
  _workDir.reset();
  // Paths into the working folder are gone with it.
  if (_databaseFile && !QFile::exists(*_databaseFile)) _databaseFile.reset();
  if (_attachmentsArchive && !QFile::exists(*_attachmentsArchive)) _attachmentsArchive.reset();
}

// The reason carries the object's address in hexadecimal, which tells several Backup objects
// apart.
void Backup::backupChanged() {
  notifyListeners(QStringLiteral("backupChanged %1").arg(quintptr(this), 0, 16));
}

// A null instance is thrown as a DatabaseError so that it takes the same route as a failing
// database: logged, then false. The assignment happens only after the await succeeds, so a failure
// keeps the former tables document.
QCoro::Task<bool> Backup::loadDatabase(std::shared_ptr<AccountDatabaseInstance> instance) {
  backupLogger.info(QStringLiteral("loadDatabaseTables: Loading backup of db ..."));
  try {
    if (!instance) throw DatabaseError(QStringLiteral("no database"));
    _tablesDocument = co_await instance->backupDatabase();
    co_return true;
  } catch (const std::exception& error) {
    backupLogger.warning(QStringLiteral("loadDatabaseTables: Caught ") +
                         QString::fromUtf8(error.what()));
    co_return false;
  }
}

QCoro::Task<bool> Backup::dbToFile() {
  if (!_tablesDocument) {
    backupLogger.warning(QStringLiteral("dbToFile: decrypted is null - nothing to do!"));
    co_return false;
  }
  const auto work = ensureWorkDirectory();
  // Without a working folder the bare file name serves only the member and the log; the !work test
  // below prevents a write into the current directory.
  const QString path = work ? joined(*work, kDatabaseFile) : QString::fromLatin1(kDatabaseFile);
  // Set before the write and left set if it fails, so the return value, not this member, tells
  // whether the file is there.
  _databaseFile = path;
  backupLogger.info(QStringLiteral("dbToFile: type = ") + enumLogText(type()));
  backupLogger.info(QStringLiteral("dbToFile: databaseFile = ") + path);
  QString error = QStringLiteral("no working folder");
  if (!work || !writePrivateFile(path, *_tablesDocument, &error)) {
    backupLogger.info(QStringLiteral("dbToFile: Could not write ") + path +
                      QStringLiteral(" - error: ") + error);
    co_return false;
  }
  co_return true;
}

// Needs the path that unpackArchive or dbToFile has set. A file that cannot be opened leaves the
// former tables document in place.
QCoro::Task<bool> Backup::dbFromFile() {
  if (!_databaseFile) {
    backupLogger.warning(QStringLiteral("dbFromFile: databaseFile is null - nothing to do!"));
    co_return false;
  }
  backupLogger.info(QStringLiteral("dbFromFile: databaseFile = ") + *_databaseFile);
  QFile file(*_databaseFile);
  if (!file.open(QIODevice::ReadOnly)) {
    backupLogger.info(QStringLiteral("dbFromFile: Cannot load from ") + *_databaseFile +
                      QStringLiteral(" - error: ") + file.errorString());
    co_return false;
  }
  _tablesDocument = file.readAll();
  backupLogger.info(QStringLiteral("dbFromFile: type = ") + enumLogText(type()));
  co_return true;
}

// Does not compare the key with the rows; a caller that wants this runs
// checkLocalCryptoFitsDatabase first, while the tables document is only in memory and the database
// is still untouched.
QCoro::Task<bool> Backup::restoreDatabase(std::shared_ptr<AccountDatabaseInstance> instance) {
  backupLogger.info(QStringLiteral("saveDatabaseTables: Restoring backup to db ..."));
  if (!_tablesDocument || !instance) {
    backupLogger.info(QStringLiteral("saveDatabaseTables: accountDb = null - nothing to do."));
    co_return false;
  }
  try {
    const bool restored = co_await instance->restoreDatabase(*_tablesDocument);
    co_return restored;
  } catch (const std::exception& error) {
    backupLogger.warning(QStringLiteral("saveDatabaseTables: Writing tables caught ") +
                         QString::fromUtf8(error.what()));
    co_return false;
  }
}

// Gives nothing unless the device object, the profile key and both RSA keys are there, which makes
// accountToFile fail instead of writing an account that cannot be used. The other members may be
// null.
std::optional<Json> Backup::accountObject(const AccountBackupData& account) {
  if (!account.device || !account.device->is_object() || account.profileKey.isEmpty() ||
      !account.rsaPublicKeyXml || account.rsaPublicKeyXml->isEmpty() ||
      account.rsaPrivateKey.isEmpty()) {
    return std::nullopt;
  }
  // The ECC keys count only as a pair: with just one of them, both are written as null.
  // readAccountObject applies the same rule.
  const bool hasEcc = account.eccPrivateKey && account.eccPublicKey;
  Json object = Json::object();
  object["guid"] = jsonFromText(account.guid);
  object["accountId"] = backupTextOrNull(account.accountId);
  // The device is stored as JSON text inside a string, not as a nested object: {"guid":"x"}
  // becomes "{\"guid\":\"x\"}". The reader therefore parses this member a second time.
  object["device"] = jsonFromText(toJsonText(*account.device));
  object["profileKey"] = jsonFromText(ovByteListToBase64String(account.profileKey));
  object["rsaPublicKeyXml"] = jsonFromText(*account.rsaPublicKeyXml);
  object["eccPrivateKey"] = hasEcc ? base64OrNull(account.eccPrivateKey) : Json();
  object["eccPublicKey"] = hasEcc ? base64OrNull(account.eccPublicKey) : Json();
  object["rsaPrivateKeyXml"] = jsonFromText(decodeLatin1(account.rsaPrivateKey));
  object["phone"] = backupTextOrNull(account.phone);
  object["email"] = backupTextOrNull(account.email);
  object["nickname"] = backupTextOrNull(account.nickname);
  // A fixed text that readAccountObject does not read back; the restored account gets the tenant
  // passed to that function.
  object["tenantId"] = "default";
  object["companyInfo"] = account.companyInfo ? *account.companyInfo : Json();
  object["managementStatus"] = backupTextOrNull(account.managementStatus);
  return object;
}

namespace {

// The account of acc.data; touches no singleton, so that a worker can run it (reading the
// private key is the costly part).
std::optional<AccountBackupData> readAccountObject(const Json& object, const QString& tenant) {
  try {
    const JsonReader reader(object, "Account");
    AccountBackupData account;
    account.guid = requiredText(reader, "guid");
    // The writer puts null for an account without ID.
    account.accountId = reader.optText("accountId");
    account.device = parseJson(requiredText(reader, "device"));
    // The value is discarded. The call is a check that throws when the device has no guid, which
    // rejects the whole account.
    JsonReader(*account.device, "Device").requiredText("guid");

    // Each RSA key is looked up under two names, and the first one found wins. accountObject
    // writes only the longer names.
    auto publicXml = reader.optText("rsaPublicKeyXml");
    if (!publicXml) publicXml = reader.optText("publicKey");
    auto privateXml = reader.optText("rsaPrivateKeyXml");
    if (!privateXml) privateXml = reader.optText("privateKey");
    if (!publicXml || !privateXml) return std::nullopt;
    // Both keys are parsed here, so a broken key is noticed before anything is restored. The
    // public key is then kept as the text that was read, the private key as the bytes RsaCrypto
    // gives back.
    RsaCrypto rsa;
    rsa.setPublicKey(RsaCrypto::parsePublicKeyFromXml(*publicXml));
    rsa.setPrivateKey(RsaCrypto::parsePrivateKeyFromXml(*privateXml));
    if (!rsa.publicKey() || !rsa.privateKey()) return std::nullopt;
    account.rsaPublicKeyXml = publicXml;
    account.rsaPrivateKey = rsa.privateKeyBytes().value_or(QByteArray());

    const auto eccPrivate = decodedMember(object, "eccPrivateKey");
    const auto eccPublic = decodedMember(object, "eccPublicKey");
    if (eccPrivate && eccPublic) {
      account.eccPrivateKey = eccPrivate;
      account.eccPublicKey = eccPublic;
    }
    // A missing or empty profile key is replaced by a newly generated one rather than rejecting
    // the account, so the field ends up filled, as accountObject demands for the next backup.
    const auto profileKey = decodedMember(object, "profileKey");
    account.profileKey =
        profileKey && !profileKey->isEmpty() ? *profileKey : AesCrypto::generateNewAesKey();
    account.tenant = tenant;
    account.nickname = reader.optText("nickname");
    account.phone = reader.optText("phone");
    account.email = reader.optText("email");

    // The management status is read only together with a company object. Without one, or with a
    // text that is not in managementStatusNames(), such as "archived", it stays unset and the
    // account is still accepted.
    if (const Json* company = reader.find("companyInfo")) {
      if (company->is_object()) {
        account.companyInfo = *company;
        const auto status = reader.optText("managementStatus");
        if (status && managementStatusNames().contains(*status)) account.managementStatus = status;
      } else {
        backupLogger.warning(
            QStringLiteral("_accountFromJson: Could not read company info: not an "
                           "object"));
      }
    }
    return account;
  } catch (const std::exception&) {
    // A missing required text or malformed device JSON ends here, without a log line;
    // accountFromFile then reports only that no account could be made.
    return std::nullopt;
  }
}

// A non-empty error means the document itself could not be read and the other fields are unset.
// With an empty error each field stands for itself, so accountFromFile can tell a bad account from
// a missing key.
struct AccountFileContent {
  QString error;  // names the place, never the content
  std::optional<AccountBackupData> account;
  std::optional<QByteArray> key;
  std::optional<QByteArray> iv;
};

// The worker that reads acc.data.
AccountFileContent readAccountFile(QByteArray bytes, QString tenant) {
  const crypto_internal::WorkerThreadStateGuard threadState;
  AccountFileContent content;
  Json document;
  try {
    document = parseJson(bytes);
    const JsonReader reader(document, "acc.data");
    reader.requiredObject("A");
    reader.requiredObject("C");
  } catch (const std::exception& error) {
    content.error = QString::fromUtf8(error.what());
    return content;
  }
  content.account = readAccountObject(document["A"], tenant);
  content.key = decodedMember(document["C"], "lcKb");
  content.iv = decodedMember(document["C"], "lcIb");
  return content;
}

}  // namespace

// Reads the account on the calling thread, including the costly private key; accountFromFile does
// the same work on a worker.
std::optional<AccountBackupData> Backup::accountFromObject(const Json& object) {
  return readAccountObject(object, TenantSource::instance().tenantId());
}

// Writes no file: _accountFile is only a path, and the bytes wait in _accountData for
// writeArchive. Both are cleared first so that a failed run cannot leave older account data to be
// packed.
QCoro::Task<bool> Backup::accountToFile() {
  _accountFile.reset();
  _accountData.reset();
  if (!_backupDir) {
    backupLogger.warning(QStringLiteral("accountToFile: _backupDir is null!"));
    co_return false;
  }
  if (!_accountBackup) {
    backupLogger.warning(QStringLiteral("accountToFile: _accountBackup is null!"));
    co_return false;
  }
  const auto account = accountObject(*_accountBackup);
  if (!account) {
    backupLogger.severe(QStringLiteral("accountToFile: Could not collect account data!"));
    co_return false;
  }
  const QString guid = _accountBackup->guid;
  const auto crypto = co_await SecureStorage::instance().loadAccountCrypto(guid);
  if (!crypto || !crypto->iv()) {
    backupLogger.severe(QStringLiteral("accountToFile: Could not collect local crypto!"));
    co_return false;
  }
  // The local storage key travels with the account because the data in the rows is encrypted with
  // it; checkLocalCryptoFitsDatabase decrypts the account row with this very key.
  Json keys = Json::object();
  keys["lcKb"] = jsonFromText(ovByteListToBase64String(crypto->key()));
  keys["lcIb"] = jsonFromText(ovByteListToBase64String(*crypto->iv()));
  Json document = Json::object();
  document["A"] = *account;
  document["C"] = std::move(keys);
  // Only in memory: it holds the private keys and the local storage key.
  _accountFile = joined(*_backupDir, kAccountFile);
  _accountData = toJsonBytes(document);
  co_return true;
}

QCoro::Task<bool> Backup::accountFromFile() {
  if (!_backupDir) {
    backupLogger.warning(QStringLiteral("accountFromFile: _backupDir is null!"));
    co_return false;
  }
  const QString path = joined(*_backupDir, kAccountFile);
  _accountFile = path;
  QByteArray bytes;
  // The bytes that unpackArchive kept in memory take precedence; the file in _backupDir is read
  // only when there are none.
  if (_accountData) {
    bytes = *_accountData;
  } else {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      backupLogger.severe(QStringLiteral("accountFromFile: Could not read ") + path +
                          QStringLiteral(" - error: ") + file.errorString());
      co_return false;
    }
    bytes = file.readAll();
  }
  // The tenant is fetched here, before the worker starts, because readAccountObject must not touch
  // a singleton.
  QFuture<AccountFileContent> future =
      QtConcurrent::run(readAccountFile, bytes, TenantSource::instance().tenantId());
  // The members are used again after this await, so the Backup must outlive the returned task.
  AccountFileContent content = co_await future;
  if (!content.error.isEmpty()) {
    // The messages of the JSON layer name the place, never the content.
    backupLogger.severe(QStringLiteral("accountFromFile: Could not read ") + path +
                        QStringLiteral(" - error: ") + content.error);
    co_return false;
  }
  if (!content.account) {
    backupLogger.severe(QStringLiteral("accountFromFile: Could not create myAccount"));
    co_return false;
  }
  if (!content.key) {
    backupLogger.severe(QStringLiteral("accountFromFile: Could not create myCrypto"));
    co_return false;
  }
  // Only the key is mandatory. Without lcIb an IV of 16 bytes, the AES block size, is filled in;
  // accountToFile itself refuses to write a backup without one.
  const QByteArray iv = content.iv.value_or(QByteArray(16, '\0'));
  // The account and the key are replaced only after every check has passed, so a failed read keeps
  // the former ones.
  _accountBackup = std::move(content.account);
  _accountGuid = _accountBackup->guid;
  _localCrypto = AesCrypto(*content.key, iv);
  _accountFile.reset();
  // The private keys need not stay in memory in this form any longer. A second call would
  // therefore look for the file on disk.
  _accountData.reset();
  co_return true;
}

// Call it after dbFromFile and accountFromFile, which supply the three members it compares. It
// proves the match by decrypting the first account row and finding the guid of the restored
// account in it, and it changes nothing.
bool Backup::checkLocalCryptoFitsDatabase() const {
  auto refuse = [](const QString& reason) {
    backupLogger.severe(QStringLiteral("checkLocalCrypto: the key of the backup does not fit its "
                                       "database: ") +
                        reason);
    return false;
  };
  if (!_tablesDocument || !_localCrypto || !_accountBackup) {
    return refuse(QStringLiteral("no tables document, key or account"));
  }
  const auto rows = tableRowsOfDocument(*_tablesDocument, QStringLiteral("account"));
  if (rows.empty()) return refuse(QStringLiteral("no account row"));
  const auto data = rows.front().blob(u"data");
  if (!data) return refuse(QStringLiteral("the account row has no data"));
  try {
    // A wrong key shows up either as an exception from the decryption or as text that is not JSON;
    // both reach the catch below.
    const Json json = parseJson(_localCrypto->decryptToString(*data));
    const auto guid = json.is_object() && json.contains("guid") && json["guid"].is_string()
                          ? std::optional<QString>(jsonToText(json["guid"].get<std::string>()))
                          : std::nullopt;
    // An empty optional differs from any guid, so a row without a textual guid is refused like the
    // row of another account.
    if (guid != _accountBackup->guid) return refuse(QStringLiteral("not the account's row"));
  } catch (const std::exception&) {
    return refuse(QStringLiteral("the account row does not decrypt to JSON"));
  }
  return true;
}

// The attachments become an archive of their own, which writeArchive adds as one entry. The member
// is cleared first and again on failure, so after a failed run writeArchive produces a backup
// without attachments.
QCoro::Task<bool> Backup::zipAttachmentsToBackupFolder() {
  _attachmentsArchive.reset();
  if (!_attachmentsDir) {
    backupLogger.warning(QStringLiteral("zipAttachmentsToBackupFolder: _attachmentsDir is null!"));
    co_return false;
  }
  if (!_backupDir) {
    backupLogger.warning(QStringLiteral("zipAttachmentsToBackupFolder: _backupDir is null!"));
    co_return false;
  }
  const auto work = ensureWorkDirectory();
  if (!work) co_return false;
  const QString path = joined(*work, kAttachmentsFile);
  _attachmentsArchive = path;
  const QString source = *_attachmentsDir;
  const bool zipped = co_await ovZipDirectoryToArchive(source, path, false);
  if (!zipped) _attachmentsArchive.reset();
  co_return zipped;
}

QCoro::Task<bool> Backup::unzipAttachmentsFromBackupFolder() {
  if (!_backupDir) {
    backupLogger.warning(QStringLiteral("unzipAttachmentsFromBackupFolder: _backupDir is null!"));
    co_return false;
  }
  if (!_attachmentsDir) {
    backupLogger.warning(
        QStringLiteral("unzipAttachmentsFromBackupFolder: _attachmentsDir is null!"));
    co_return false;
  }
  const QString path = joined(*_backupDir, kAttachmentsFile);
  _attachmentsArchive = path;
  // False is also the answer for a backup that holds no attachments archive, so the caller should
  // not take it as proof of a damaged one.
  if (!QFile::exists(path)) co_return false;
  const QString target = *_attachmentsDir;
  const bool unzipped = co_await ovUnzipArchiveToDirectory(target, path);
  co_return unzipped;
}

// Needs dbToFile and accountToFile beforehand; the attachments are optional. The working files are
// discarded on success and failure alike, so another attempt has to repeat the earlier steps.
QCoro::Task<bool> Backup::writeArchive(QString password) {
  if (!_backupDir || !_databaseFile || !_accountData) {
    backupLogger.severe(QStringLiteral("writeArchive: the parts are not ready"));
    discardWorkFiles();
    co_return false;
  }
  // An entry names either a file to read or the bytes themselves: the database and the attachments
  // come from the working folder, the account data from memory with an empty path. That makes
  // three entries with attachments and two without.
  std::vector<ZipEntrySource> entries;
  entries.push_back({QString::fromLatin1(kDatabaseFile), *_databaseFile, std::nullopt});
  if (_attachmentsArchive) {
    entries.push_back({QString::fromLatin1(kAttachmentsFile), *_attachmentsArchive, std::nullopt});
  }
  entries.push_back({QString::fromLatin1(kAccountFile), QString(), *_accountData});
  const QString archive = joined(*_backupDir, kArchiveFile);
  const bool written = co_await zipEntriesToArchive(std::move(entries), archive, password);
  // Must stay after the await, since the archive is built from the files in this folder.
  discardWorkFiles();
  _accountData.reset();
  co_return written;
}

QCoro::Task<bool> Backup::unpackArchive(QString archive, QString password) {
  if (!QFile::exists(archive)) {
    backupLogger.warning(QStringLiteral("unpackArchive: no archive at ") + archive);
    co_return false;
  }
  const auto work = ensureWorkDirectory();
  if (!work) co_return false;
  const QString directory = *work;
  // The account file is asked for in memory because it holds the private keys and the local
  // storage key; accountFromFile picks it up from _accountData.
  const QStringList inMemory{QString::fromLatin1(kAccountFile)};
  const UnzipResult result = co_await unzipArchive(directory, archive, password, inMemory);
  if (result.code != kZipOk) {
    discardWorkFiles();
    co_return false;
  }
  // From here on the working folder takes the place of the account's backup directory, so
  // accountFromFile and unzipAttachmentsFromBackupFolder look for the unpacked parts there.
  _backupDir = directory;
  if (result.kept.contains(QString::fromLatin1(kAccountFile))) {
    _accountData = result.kept.value(QString::fromLatin1(kAccountFile));
  }
  const QString database = joined(directory, kDatabaseFile);
  // A part missing from the archive does not fail the unpacking; on a fresh object _databaseFile
  // stays unset and dbFromFile then returns false.
  if (QFile::exists(database)) _databaseFile = database;
  co_return true;
}

}  // namespace mervo
