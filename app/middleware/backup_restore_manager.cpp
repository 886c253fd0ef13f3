/*
 * Drives two sequences over one Backup object held by a singleton: writing the current account
 * into an archive, and bringing an account back from one. A backup runs as initBackup, then
 * doFullBackup. A restore runs as unpackArchive, restoreAccount, prepareNewDevice,
 * restoreAttachments and finalize, where later steps read the members that earlier ones filled in.
 * A failure in restoreAccount or prepareNewDevice goes through failRestore into abandonRestore,
 * which undoes what was registered so far. The turning point is _newDeviceRegistered: before it a
 * failure rolls the account back, after it the account stays.
 */
#include "middleware/backup_restore_manager.h"

#include "api/call_frame.h"
#include "database/account_generation.h"
#include "database/database_factory.h"
#include "database/database_manager.h"
#include "database/providers/devices_db_provider.h"
#include "database/store_paths.h"
#include "functions/async.h"
#include "functions/clock.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "middleware/account_manager.h"
#include "middleware/backup.h"
#include "middleware/contact_manager.h"
#include "middleware/coupling_manager.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/secure_storage.h"
#include "middleware/take_over_journal.h"
#include "model/account.h"
#include "model/company_info.h"
#include "model/contact.h"
#include "model/device.h"
#include "model/identity_services.h"
#include "model/key.h"
#include "model/tenant.h"
#include "platform/wake_lock.h"
#include "security/rsa_crypto.h"
#include "state/application_state.h"

#include <QCoreApplication>
#include <QFile>

#include <coroutine>

namespace mervo {

namespace {

const Logger backupRestoreManagerLogger(QStringLiteral("BackupRestoreManager"));

constexpr int kResponseStatusOk = 1;

// The slot is a function-local static, so it is built at first use, and it can be refilled. A
// reference taken from instance() dies with the object that resetForTests replaces.
std::unique_ptr<BackupRestoreManager>& managerSlot() {
  static std::unique_ptr<BackupRestoreManager> manager;
  return manager;
}

// The default lookup, which asks the ContactManager singleton. setProfileLookup can put another
// one in its place, and prepareNewDevice sees just the ContactServerLookup interface.
class ContactManagerLookup final : public ContactServerLookup {
 public:
  QCoro::Task<ContactSearchResult> findContactOnServer(QString guid) override {
    auto finding = ContactManager::instance().findContactOnServer(guid);
    ContactSearchResult result = co_await std::move(finding);
    co_return result;
  }
};

// Resumes the one waiting coroutine at the next pass of the event loop once opened. Trivially
// destructible, so that it may be awaited directly.
struct HandoverGate {
  std::coroutine_handle<> waiter;
  bool open = false;

  // Sets open before looking at the waiter, so an opening that comes before anybody waits is not
  // lost: the later await finds await_ready true and goes straight on. The handle is taken out
  // with exchange, so a second call, such as the one at the end of _handleCouplingRequest after
  // the second channel has opened the gate already, resumes nothing.
  void openGate() {
    open = true;
    if (!waiter) return;
    const std::coroutine_handle<> next = std::exchange(waiter, nullptr);
    // Queued, so that the waiting coroutine does not run on inside the stack of whoever opened the
    // gate. The handle is a bare one: the waiting coroutine's frame must still exist when the
    // event loop gets to it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next]() { next.resume(); }, Qt::QueuedConnection);
  }
};

// Keeps a pointer to the gate, which is a static and so outlives the suspension. The gate has room
// for one handle: a second coroutine that awaited it would overwrite the first, which would then
// not be resumed.
struct HandoverAwaiter {
  HandoverGate* gate;
  bool await_ready() const noexcept { return gate->open; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { gate->waiter = handle; }
  void await_resume() const noexcept {}
};

// One gate for the process. _initNewDevice and resetForTests assign a fresh one to it, which shuts
// it again and drops a stored waiter without resuming it, so nobody may be waiting at that moment.
HandoverGate& handoverGate() {
  static HandoverGate gate;
  return gate;
}

}  // namespace

// ---- acc.data's account

std::optional<AccountBackupData> accountBackupDataOf(Account& account) {
  const OVKeyPair* rsa = account.keyPairMap().find(OVKeyType::rsa);
  // The own device, the profile key and the RSA pair are what a restore cannot do without. If one
  // is absent the result is empty and initBackup refuses the backup.
  if (!account.ownDevice() || !account.profileKey() || !rsa) return std::nullopt;
  AccountBackupData data;
  data.guid = account.guid();
  data.accountId = account.accountId();
  data.device = account.ownDevice()->toJson();
  data.profileKey = *account.profileKey();
  data.rsaPublicKeyXml = account.rsaPublicKeyXml();
  // The private key goes over as its stored bytes and the public key as XML text;
  // accountFromBackupData turns the text back into UTF-8 bytes and uses the private bytes
  // unchanged. A change to one side needs the same change on the other.
  data.rsaPrivateKey = rsa->privateKey().data();
  if (const OVKeyPair* ecc = account.keyPairMap().find(OVKeyType::ecc)) {
    data.eccPrivateKey = ecc->privateKey().data();
    data.eccPublicKey = ecc->publicKey().data();
  }
  data.phone = account.phone();
  data.email = account.email();
  data.nickname = account.nickname();
  data.tenant = account.tenant().value_or(QStringLiteral("default"));
  // The management status travels only together with the company info, and accountFromBackupData
  // reads it under the same condition.
  if (account.companyInfo()) {
    data.companyInfo = account.companyInfo()->toJson();
    if (account.managementStatus()) data.managementStatus = enumName(*account.managementStatus());
  }
  return data;
}

// The reverse of accountBackupDataOf. Null means that no usable account can be made: the device is
// absent or not a JSON object, its JSON throws, or the RSA public key is missing. Optional parts
// are treated more mildly: half an ECC pair is left out, and company info that does not parse is
// logged and skipped.
std::shared_ptr<Account> accountFromBackupData(const AccountBackupData& data) {
  if (!data.device || !data.device->is_object()) return nullptr;
  std::shared_ptr<Device> device;
  try {
    device = Device::fromJson(*data.device);
  } catch (const std::exception& error) {
    backupRestoreManagerLogger.severe(QStringLiteral("accountFromBackupData: no own device: ") +
                                      QString::fromUtf8(error.what()));
    return nullptr;
  }
  if (!device || !data.rsaPublicKeyXml) return nullptr;
  OVKeyPairMap keys;
  keys.insert(OVKeyType::rsa, OVKeyPair(OVKey(OVKeyType::rsa, data.rsaPrivateKey),
                                        OVKey(OVKeyType::rsa, data.rsaPublicKeyXml->toUtf8())));
  if (data.eccPrivateKey && data.eccPublicKey) {
    keys.insert(OVKeyType::ecc, OVKeyPair(OVKey(OVKeyType::ecc, *data.eccPrivateKey),
                                          OVKey(OVKeyType::ecc, *data.eccPublicKey)));
  }
  ContactFields fields;
  fields.contactType = ContactType::own;
  fields.accountId = data.accountId.value_or(QString());
  fields.profileKey = data.profileKey;
  fields.phone = data.phone;
  fields.email = data.email;
  fields.nickname = data.nickname;
  fields.tenant = data.tenant;
  auto account = std::make_shared<Account>(data.guid, std::move(keys), std::move(fields));
  if (data.companyInfo && data.companyInfo->is_object()) {
    try {
      account->setCompanyInfo(CompanyInfo::fromJson(*data.companyInfo));
    } catch (const std::exception& error) {
      backupRestoreManagerLogger.warning(QStringLiteral("accountFromBackupData: company info: ") +
                                         QString::fromUtf8(error.what()));
    }
    if (data.managementStatus) {
      account->setManagementStatus(enumFromName<AccountManagementStatus>(*data.managementStatus));
    }
  }
  // Ties the device to the GUID of the backup's account, whatever the device JSON carried, before
  // the account takes it as its own.
  device->setAccountGuid(data.guid);
  account->setOwnDevice(device);
  return account;
}

// ---- the manager

BackupRestoreManager::BackupRestoreManager()
    : _profileLookup(std::make_shared<ContactManagerLookup>()) {}

BackupRestoreManager& BackupRestoreManager::instance() {
  if (!managerSlot()) managerSlot().reset(new BackupRestoreManager());
  return *managerSlot();
}

// The gate is renewed along with the manager: one left open by an earlier test would let
// _initNewDevice send its request before the server holds the wait.
void BackupRestoreManager::resetForTests() {
  managerSlot().reset(new BackupRestoreManager());
  handoverGate() = HandoverGate{};
}

// A null lookup brings back the default one, so _profileLookup is not empty and prepareNewDevice
// can call it without a check.
void BackupRestoreManager::setProfileLookup(std::shared_ptr<ContactServerLookup> lookup) {
  _profileLookup = lookup ? std::move(lookup) : std::make_shared<ContactManagerLookup>();
}

// ---- backup

std::shared_ptr<Backup> BackupRestoreManager::initBackup() {
  const std::shared_ptr<Account> account = currentAccount();
  std::optional<AccountBackupData> data;
  if (account) data = accountBackupDataOf(*account);
  // A failed setup also drops the Backup of an earlier call, so that a following doFullBackup
  // stops at its own check instead of running with outdated data.
  if (!account || !data) {
    backupRestoreManagerLogger.severe(QStringLiteral("initBackup: No account!"));
    _backup.reset();
    return nullptr;
  }
  _account = account;
  // The account's keys, device and contact fields were copied above, at setup, not when
  // doFullBackup runs. What changes in the account between the two calls is not in this copy.
  _backup = std::make_shared<Backup>(ovBackupGuid(account->guid()), std::move(data));
  return _backup;
}

void BackupRestoreManager::_backupChanged() {
  if (_backup) _backup->backupChanged();
  ApplicationState::instance().applicationStateChanged(QStringLiteral("_backupChanged"));
}

// The common end of a run that has set _backupActive. The early refusals in doFullBackup return
// without coming here, since they would otherwise clear the flag of the run in progress. The flag
// falls before _backupChanged, so whoever reacts to the notice finds the run over.
QCoro::Task<bool> BackupRestoreManager::endBackup(bool result, bool wakeLockTaken) {
  _backupActive = false;
  if (wakeLockTaken) WakeLock::instance().disable();
  _backupChanged();
  co_return result;
}

// Needs a preceding initBackup. The first failing step ends the run with false, and a
// std::exception thrown inside the try block becomes false as well, so that the wiping of the part
// files and endBackup after the block are still reached.
QCoro::Task<bool> BackupRestoreManager::doFullBackup(QString password, bool includeAttachments) {
  if (_backupActive) {
    backupRestoreManagerLogger.warning(QStringLiteral("doFullBackup: Already active!"));
    co_return false;
  }
  if (!_backup) {
    backupRestoreManagerLogger.severe(QStringLiteral("doFullBackup: No initial setup of backup!"));
    co_return false;
  }
  // The account's keys would lie in the archive under no secret at all.
  if (password.isEmpty()) {
    backupRestoreManagerLogger.severe(QStringLiteral("doFullBackup: No backup password!"));
    co_return false;
  }
  // Set before the first suspension, so a second call that comes in while this one waits is turned
  // away at the top.
  _backupActive = true;
  // Held here: a later initBackup must not pull the parts away from under this run.
  const std::shared_ptr<Backup> backup = _backup;
  bool wakeLockTaken = false;
  bool result = false;
  try {
    // The keys, folders and attachments are those of the account fixed by initBackup: its rows
    // must be too. The current account's database is that account's only while no switch came.
    const AccountTicket ticket = AccountTicket::capture();
    std::shared_ptr<AccountDatabaseInstance> database;
    // For example, initBackup ran for account A and the user then switched to B: the ticket
    // carries B's GUID and the Backup A's, so the run ends with false and B's tables are not
    // opened.
    if (ticket.accountGuid != backup->accountGuid()) {
      backupRestoreManagerLogger.severe(
          QStringLiteral("doFullBackup: Opening database for account failed with ") +
          QStringLiteral("the current account is not the one of the backup"));
    } else {
      database = DatabaseManager::instance().databaseForCurrentAccount();
      if (!database) {
        backupRestoreManagerLogger.severe(
            QStringLiteral("doFullBackup: Opening database for account failed with ") +
            QStringLiteral("no open database"));
      }
    }
    if (database) {
      WakeLock::instance().enable();
      // Remembered so that endBackup releases the wake lock just when this run took it; the paths
      // without a database get there without one.
      wakeLockTaken = true;
      // The lambda captures nothing and takes what it needs as parameters, because a coroutine
      // copies its by-value parameters into its own frame, while captures would stay in the
      // closure object and be lost if that went first. The order inside is fixed by the data: the
      // tables are loaded before db.data is written, and the archive comes last because it packs
      // the parts made before it.
      auto running = [](std::shared_ptr<Backup> backup,
                        std::shared_ptr<AccountDatabaseInstance> database, QString password,
                        bool includeAttachments, AccountTicket ticket) -> QCoro::Task<bool> {
        const bool loaded = co_await backup->loadDatabase(database);
        if (!loaded) {
          backupRestoreManagerLogger.severe(
              QStringLiteral("doFullBackup: Could not load database!"));
          co_return false;
        }
        // Everything after the export is named by the account's GUID.
        if (!ticket.stillCurrent()) {
          backupRestoreManagerLogger.severe(
              QStringLiteral("doFullBackup: Could not load database! The account changed while "
                             "its tables were read"));
          co_return false;
        }
        const bool written = co_await backup->dbToFile();
        if (!written) {
          backupRestoreManagerLogger.severe(
              QStringLiteral("doFullBackup: Could not save to ") +
              backup->databaseFile().value_or(backup->backupDir().value_or(QString())) +
              QStringLiteral("!"));
          co_return false;
        }
        if (includeAttachments) {
          const bool zipped = co_await backup->zipAttachmentsToBackupFolder();
          if (!zipped) {
            backupRestoreManagerLogger.severe(
                QStringLiteral("doFullBackup: Could not zip attachments!"));
            co_return false;
          }
        } else {
          backupRestoreManagerLogger.info(
              QStringLiteral("doFullBackup: Backup w/o attachments requested"));
        }
        const bool accountWritten = co_await backup->accountToFile();
        if (!accountWritten) {
          backupRestoreManagerLogger.severe(
              QStringLiteral("doFullBackup: Could not save account data!"));
          co_return false;
        }
        // Serves the log line alone; writeArchive gets just the password and works out the target
        // from the Backup itself.
        const QString archive = backup->backupDir().value_or(QString()) + QLatin1Char('/') +
                                QString::fromLatin1(Backup::kArchiveFile);
        const bool packed = co_await backup->writeArchive(password);
        if (!packed) {
          backupRestoreManagerLogger.severe(QStringLiteral("doFullBackup: Could not build ") +
                                            archive);
          co_return false;
        }
        backupRestoreManagerLogger.info(QStringLiteral("doFullBackup: Backup available in ") +
                                        backup->backupDir().value_or(QString()));
        co_return true;
      };
      auto steps = running(backup, database, password, includeAttachments, ticket);
      result = co_await std::move(steps);
    }
  } catch (const std::exception& error) {
    backupRestoreManagerLogger.severe(QStringLiteral("doFullBackup: failed: ") +
                                      QString::fromUtf8(error.what()));
    result = false;
  }
  // No part file outlives the run, whatever its outcome.
  backup->discardWorkFiles();
  auto ending = endBackup(result, wakeLockTaken);
  const bool ended = co_await std::move(ending);
  co_return ended;
}

// ---- restore

QCoro::Task<bool> BackupRestoreManager::failRestore(QString line) {
  // Logged before the rollback, so the cause stands ahead of the rollback's own messages. The
  // result is false in every case, which lets callers return it directly as their own.
  backupRestoreManagerLogger.severe(line);
  auto abandoning = abandonRestore();
  co_await std::move(abandoning);
  co_return false;
}

// Decides about a GUID that is already in the registry. The open account is refused before anybody
// is asked, and without a question object the answer is no, so a replacement needs an explicit
// yes.
QCoro::Task<bool> BackupRestoreManager::mayReplaceRegisteredAccount(AccountInfo registered) {
  const std::shared_ptr<Account> current = AccountManager::instance().currentAccount();
  if (current && current->guid() == registered.guid()) {
    backupRestoreManagerLogger.severe(
        QStringLiteral("restoreAccount: the account is open here; a backup does not replace it"));
    co_return false;
  }
  // Held in a local pointer, so the question object lives on through the wait for the answer even
  // if the member is changed meanwhile.
  const std::shared_ptr<RestoreReplaceQuestion> question = _replaceQuestion;
  if (!question) {
    backupRestoreManagerLogger.severe(
        QStringLiteral("restoreAccount: the account is registered here already; nobody to ask "
                       "whether the backup may replace it"));
    co_return false;
  }
  const bool allowed = co_await question->mayReplaceAccount(registered.guid());
  if (!allowed) {
    backupRestoreManagerLogger.info(
        QStringLiteral("restoreAccount: replacing the registered account was declined"));
  }
  co_return allowed;
}

// Replaces the registered file in three moves. With the path P, the backup's tables are built in
// P.restoring, P is moved to the aside path, and P.restoring is moved to P. If building or the
// first move fails, P has not been touched; if the last one fails, the aside file is moved back to
// P. So a false result leaves nothing recorded for putBackReplacedAccount to undo.
QCoro::Task<bool> BackupRestoreManager::swapInRestoredDatabase(std::shared_ptr<Backup> backup,
                                                               AccountInfo registered) {
  const QString guid = registered.guid();
  const std::optional<QString> path = store_paths::databasePathForAccount(guid);
  if (!path) co_return false;
  const QString fresh = *path + QStringLiteral(".restoring");
  const QString aside = take_over_journal::replacedDatabasePath(guid).value_or(QString());
  // The backup's tables go into a file of their own first; the registered file stays as it
  // is until they are all in.
  DatabaseFactory::instance().deleteDatabase(fresh);
  // Takes GUID and account id from the registered entry but the key from the backup, because the
  // rows that go into the new file belong to the backup's key.
  AccountInfo info(guid);
  info.setAccountId(registered.accountId());
  info.setLocalCrypto(backup->localCrypto());
  const auto building = std::make_shared<AccountDatabaseInstance>(info);
  bool built = co_await building->openAccountDatabase(true, fresh);
  if (built) built = co_await backup->restoreDatabase(building);
  // Closed whether or not the building worked, because the file is deleted or moved next and must
  // not be held open then.
  co_await building->closeDatabase();
  if (!built) {
    DatabaseFactory::instance().deleteDatabase(fresh);
    co_return false;
  }
  // No instance stays open under the registered key once the file under it has gone.
  co_await DatabaseManager::instance().forgetDatabaseInstance(guid);
  if (!DatabaseFactory::instance().moveDatabase(*path, aside)) {
    backupRestoreManagerLogger.severe(
        QStringLiteral("restoreAccount: the registered database could not be set aside"));
    DatabaseFactory::instance().deleteDatabase(fresh);
    co_return false;
  }
  if (!DatabaseFactory::instance().moveDatabase(fresh, *path)) {
    backupRestoreManagerLogger.severe(
        QStringLiteral("restoreAccount: the restored database could not be put in place"));
    DatabaseFactory::instance().moveDatabase(aside, *path);
    DatabaseFactory::instance().deleteDatabase(fresh);
    co_return false;
  }
  // Recorded only after both moves. From here putBackReplacedAccount has something to undo, and it
  // needs the old entry and the path of the old file together.
  _replacedInfo = registered;
  _replacedDatabase = aside;
  co_return true;
}

// Returns true when there is nothing to put back or when both the file and the registry entry are
// back. False tells abandonRestore to leave the journal in place for another attempt at the next
// start.
QCoro::Task<bool> BackupRestoreManager::putBackReplacedAccount() {
  if (!_replacedInfo || !_replacedDatabase) co_return true;
  const AccountInfo previous = *_replacedInfo;
  const QString aside = *_replacedDatabase;
  // Cleared before the first suspension, so a second call finds nothing recorded and does not move
  // the file again.
  _replacedInfo.reset();
  _replacedDatabase.reset();
  backupRestoreManagerLogger.warning(
      QStringLiteral("abandonRestore: putting back the account the restore replaced"));
  AccountManager& accounts = AccountManager::instance();
  if (accounts.currentAccount() && accounts.currentAccount()->guid() == previous.guid()) {
    accounts.clearCurrentAccount();
  }
  DatabaseManager& databases = DatabaseManager::instance();
  // The instance open on the restored file has to go before the old file is moved to the same
  // path; otherwise it would keep working under the backup's key on a file that belongs to
  // another.
  if (const auto restored = databases.cachedInstance(previous.guid())) {
    co_await databases.destroyDatabaseInstance(restored);
  }
  const std::optional<QString> path = store_paths::databasePathForAccount(previous.guid());
  bool whole = true;
  if (!path || !DatabaseFactory::instance().moveDatabase(aside, *path)) {
    backupRestoreManagerLogger.severe(
        QStringLiteral("abandonRestore: the replaced database could not be put back; it lies "
                       "in ") +
        aside);
    // A file that could not be moved does not end the method: the entry is still put back below,
    // and the file stays under the path just logged.
    whole = false;
  }
  // The entry and the key it had; the registry stores every entry's key with it.
  const bool entryBack = co_await accounts.addNewAccount(previous);
  if (!entryBack) {
    backupRestoreManagerLogger.severe(
        QStringLiteral("abandonRestore: the replaced account's entry could not be put back"));
    whole = false;
  }
  co_return whole;
}

// Gives up the way back: after this, putBackReplacedAccount does nothing and returns true. So it
// may be called only when the old account is no longer wanted, in finalize after the journal has
// finished, or when there is no journal that could bring it back.
void BackupRestoreManager::dropReplacedDatabase() {
  if (_replacedDatabase) DatabaseFactory::instance().deleteDatabase(*_replacedDatabase);
  _replacedInfo.reset();
  _replacedDatabase.reset();
}

// The first step of a restore. A failure here does not go through abandonRestore, since nothing
// has been registered yet and dropping the new Backup is enough.
QCoro::Task<bool> BackupRestoreManager::unpackArchive(QString archivePath, QString password) {
  backupRestoreManagerLogger.fine(QStringLiteral("unpackArchive: Requested!"));
  if (!QFile::exists(archivePath)) {
    backupRestoreManagerLogger.severe(QStringLiteral("doFullRestore: No backup file!"));
    co_return false;
  }
  // A backslash is looked for first and a slash only when there is none. For "C:\in\a.zip" the
  // separator is at 5, which gives the folder "C:\in" and the name "a.zip"; for a bare "a.zip" it
  // is -1 and the path is refused. Folder and name serve the log, while the unpacking gets the
  // whole path.
  qsizetype separator = archivePath.lastIndexOf(QLatin1Char('\\'));
  if (separator < 0) separator = archivePath.lastIndexOf(QLatin1Char('/'));
  if (separator <= 0) {
    backupRestoreManagerLogger.severe(QStringLiteral("doFullRestore: Backup file = ") +
                                      archivePath + QStringLiteral(" ??"));
    co_return false;
  }
  const QString folder = archivePath.left(separator);
  const QString name = archivePath.mid(separator + 1);
  backupRestoreManagerLogger.info(QStringLiteral("doFullRestore: Got backupFilePath = ") + folder +
                                  QStringLiteral(", backupFileName = ") + name);

  // Clears what an earlier restore left behind, since abandonRestore steers by these members: a
  // _newDeviceRegistered still true would keep an account that ought to be rolled back. It comes
  // after the path checks, so a refused path leaves the earlier state as it was.
  _backupFilePath.reset();
  _account.reset();
  _accountGuid.reset();
  _oldDevice.reset();
  _accountInfo.reset();
  _newDevice.reset();
  _couplingData.reset();
  _couplingStatus = AcceptCouplingStatus::none;
  _registeredByThisRun = false;
  _newDeviceRegistered = false;
  _attachmentsWarning = false;
  _pickedArchive.reset();
  _replacedInfo.reset();
  _replacedDatabase.reset();
  // The parts go into a private working folder, not beside the archive.
  auto backup = std::make_shared<Backup>(ovBackupGuid(QString()));
  _backup = backup;
  const bool unpacked = co_await backup->unpackArchive(archivePath, password);
  if (!unpacked) {
    backupRestoreManagerLogger.severe(QStringLiteral("doFullRestore: Unzipping archive failed!"));
    // Only the Backup made here is dropped; another call may have put its own into _backup while
    // the unpacking was suspended.
    if (_backup == backup) _backup.reset();
    co_return false;
  }
  // Until the restore has finished, the archive is the only copy that survives a kill: the
  // working folder does not.
  _pickedArchive = archivePath;
  // Holds a folder despite its name: the Backup's folder after unpacking. restoreAccount insists
  // on it, and restoreAttachments looks for att.zip in it.
  _backupFilePath = backup->backupDir();
  co_return true;
}

// Needs unpackArchive before it. It reads and checks without changing anything lasting, then
// settles whether a registered account may give way, writes the journal, and only then touches
// files and registry. Each failure returns through failRestore, so the caller has no cleaning up
// to do.
QCoro::Task<bool> BackupRestoreManager::restoreAccount() {
  const std::shared_ptr<Backup> backup = _backup;
  if (!backup || !_backupFilePath) {
    auto failing = failRestore(
        QStringLiteral("restoreAccount: Reading account data from account file failed!"));
    co_return co_await std::move(failing);
  }
  const bool read = co_await backup->accountFromFile();
  std::shared_ptr<Account> account;
  if (read && backup->account()) account = accountFromBackupData(*backup->account());
  if (!account || !account->ownDevice()) {
    auto failing = failRestore(
        QStringLiteral("restoreAccount: Reading account data from account file failed!"));
    co_return co_await std::move(failing);
  }
  _account = account;
  // Set once the account has been read. Before that, abandonRestore has no GUID and so removes no
  // account.
  _accountGuid = account->guid();
  _oldDevice = account->ownDevice();
  backupRestoreManagerLogger.info(QStringLiteral("<=====> add existing account"));

  // The rows are read and checked against the key before anything is registered.
  const bool loaded = co_await backup->dbFromFile();
  if (!loaded) {
    auto failing =
        failRestore(QStringLiteral("restoreAccount: Failed loading from ") + *_backupFilePath +
                    QLatin1Char('/') + QString::fromLatin1(Backup::kDatabaseFile));
    co_return co_await std::move(failing);
  }
  if (!backup->checkLocalCryptoFitsDatabase()) {
    auto failing =
        failRestore(QStringLiteral("restoreAccount: the key of the backup does not fit its rows"));
    co_return co_await std::move(failing);
  }

  AccountManager& accounts = AccountManager::instance();
  std::optional<AccountInfo> registered;
  // Copied out of the registry, because the registration further down changes the entry under this
  // GUID while putBackReplacedAccount needs it as it was.
  if (const auto entry = accounts.accountInfoHandler().accountInfoWithGuid(*_accountGuid)) {
    registered = *entry;
  }
  // Set ahead of the registration itself, so a failure at any step between here and there is
  // already cleaned up as that of a new account. For a GUID that was registered before it is
  // false, and abandonRestore puts the old account back instead of removing it.
  _registeredByThisRun = !registered;
  if (registered) {
    const bool mayReplace = co_await mayReplaceRegisteredAccount(*registered);
    if (!mayReplace) {
      auto failing =
          failRestore(QStringLiteral("restoreAccount: the registered account is not replaced"));
      co_return co_await std::move(failing);
    }
    // Its key must be at hand to put the account back when a later step fails.
    bool keyKnown = registered->localCrypto().has_value();
    if (!keyKnown) keyKnown = co_await registered->loadMyCrypto();
    if (!keyKnown) {
      auto failing = failRestore(
          QStringLiteral("restoreAccount: the key of the registered account cannot be read; it "
                         "is not replaced"));
      co_return co_await std::move(failing);
    }
  }

  // A kill from here on leaves an account that is neither the backup's nor the one before: the
  // journal has the next start roll a new one back, or put a replaced one back with the key it
  // keeps aside.
  bool journaled = false;
  if (registered) {
    auto beginning = take_over_journal::beginReplacing(take_over_journal::Kind::restore,
                                                       *registered, accounts.lastUsedAccountGuid());
    journaled = co_await std::move(beginning);
  } else {
    journaled = take_over_journal::begin(take_over_journal::Kind::restore, *_accountGuid,
                                         accounts.lastUsedAccountGuid());
  }
  if (!journaled) {
    auto failing = failRestore(QStringLiteral("restoreAccount: the journal could not be written"));
    co_return co_await std::move(failing);
  }
  // From here the account may carry the old device's credentials: the queues must not run as
  // that device.
  ApplicationState::instance().setApplicationState(AppState::backupRestore);
  if (registered) {
    // On success the backup's tables already lie at the registered path. They are written once
    // more further down, after addNewAccountToDb, because that call puts rows of its own into the
    // database.
    const bool swapped = co_await swapInRestoredDatabase(backup, *registered);
    if (!swapped) {
      auto failing = failRestore(QStringLiteral("restoreAccount: Failed to restore database!"));
      co_return co_await std::move(failing);
    }
  } else {
    // An instance left from an earlier account of this GUID would carry another key.
    co_await DatabaseManager::instance().forgetDatabaseInstance(*_accountGuid);
  }
  const std::optional<AesCrypto> localCrypto = backup->localCrypto();
  // Registered with the old device for now, as the new one does not exist yet; prepareNewDevice
  // makes the same call again with the new device. The key is the backup's, since the restored
  // rows can be read under no other.
  const std::optional<AccountInfo> info =
      co_await accounts.addNewAccountToDb(account, _oldDevice, localCrypto);
  if (!info) {
    auto failing = failRestore(QStringLiteral("restoreAccount: Building account info failed!"));
    co_return co_await std::move(failing);
  }
  _accountInfo = info;
  const std::shared_ptr<AccountDatabaseInstance> database =
      co_await DatabaseManager::instance().databaseForAccount(*info, false);
  if (!database) {
    auto failing =
        failRestore(QStringLiteral("restoreAccount: Building database for account failed!"));
    co_return co_await std::move(failing);
  }
  // Over a replaced account too: the rows the registration wrote give way to the backup's, as
  // they do for a new account.
  const bool restored = co_await backup->restoreDatabase(database);
  if (!restored) {
    auto failing = failRestore(QStringLiteral("restoreAccount: Failed to restore database!"));
    co_return co_await std::move(failing);
  }
  if (!accounts.couldSwitchToAccountWithGuid(_accountGuid)) {
    auto failing = failRestore(QStringLiteral("restoreAccount: ERROR: No ACCOUNT!"));
    co_return co_await std::move(failing);
  }
  const bool switched = co_await accounts.switchToAccountWithGuid(_accountGuid);
  if (!switched || !accounts.currentAccount()) {
    auto failing =
        failRestore(QStringLiteral("restoreAccount: switchToAccount failed for ") + *_accountGuid);
    co_return co_await std::move(failing);
  }
  // The open account is the one loaded from the restored rows; later steps change that one.
  _account = accounts.currentAccount();
  const bool authenticated = co_await ApplicationState::instance().initAuthenticationInterceptor();
  if (!authenticated) {
    auto failing =
        failRestore(QStringLiteral("restoreAccount: initAuthenticationInterceptor failed"));
    co_return co_await std::move(failing);
  }
  co_return true;
}

// Needs the account, GUID and Backup that restoreAccount left. The coupling comes first; what
// follows records its result locally. Only a failed registration of the new device is fatal after
// the coupling, while a failed profile lookup or save does not stop the restore.
QCoro::Task<bool> BackupRestoreManager::prepareNewDevice(QString deviceName) {
  if (!_account || !_accountGuid || !_backup) {
    auto failing = failRestore(QStringLiteral("prepareNewDevice: Failed to _initNewDevice!"));
    co_return co_await std::move(failing);
  }
  auto initializing = _initNewDevice(_account, deviceName);
  const bool initialized = co_await std::move(initializing);
  if (!initialized) {
    auto failing = failRestore(QStringLiteral("prepareNewDevice: Failed to _initNewDevice!"));
    co_return co_await std::move(failing);
  }
  // The server has accepted the new device by now, so a failRestore from here on keeps the account
  // rather than rolling it back.
  _newDevice->setIsThisDevice(true);
  _account->setOwnDevice(_newDevice);
  const std::optional<AesCrypto> localCrypto = _backup->localCrypto();
  const std::optional<AccountInfo> info =
      co_await AccountManager::instance().addNewAccountToDb(_account, _newDevice, localCrypto);
  if (!info) {
    auto failing = failRestore(QStringLiteral("prepareNewDevice: addExistingAccount() failed!"));
    co_return co_await std::move(failing);
  }
  _accountInfo = info;

  const std::shared_ptr<ContactServerLookup> lookup = _profileLookup;
  const ContactSearchResult found = co_await lookup->findContactOnServer(*_accountGuid);
  if (found.responseStatus == kResponseStatusOk && found.contacts) {
    std::vector<std::shared_ptr<Contact>> same;
    for (const auto& contact : *found.contacts) {
      if (contact && contact->guid() == *_accountGuid) same.push_back(contact);
    }
    // The image is taken only from a single match. If the answer holds three contacts and one of
    // them has this GUID, its image is set; with no match or two, the account keeps the one it
    // has.
    if (same.size() == 1)
      co_await _account->setEncryptedProfileImage(same.front()->profileImageEncrypted());
  }
  const bool saved = co_await AccountManager::instance().saveCurrentAccountToDb();
  if (!saved)
    backupRestoreManagerLogger.warning(
        QStringLiteral("prepareNewDevice: saving the account failed"));
  // The device from the backup stays as a row of its own but no longer counts as this one, a mark
  // that the new device received above.
  _oldDevice->setIsThisDevice(false);
  const bool oldSaved = co_await DevicesDbProvider::instance().saveDevice(_oldDevice);
  if (!oldSaved)
    backupRestoreManagerLogger.warning(
        QStringLiteral("prepareNewDevice: saving the old device failed"));
  co_return true;
}

// Both halves of the coupling use the same TAN, the receiving one together with its time, so it
// has to be made before either starts.
void BackupRestoreManager::_generateTanData() {
  _tan = generateTan();
  _tanTime = DateTime::fromMillisecondsSinceEpoch(Clock::instance().nowMsSinceEpoch(), true);
}

// Runs before the coupling request, so the device object handed to that request already carries
// the chosen name.
QCoro::Task<> BackupRestoreManager::_prepareNewDevice(QString deviceName) {
  if (_newDevice) _newDevice->setName(deviceName);
  co_return;
}

QCoro::Task<> BackupRestoreManager::onCouplingChannel(std::weak_ptr<ServiceChannel> channel) {
  // The latest channel replaces the one before it, and just weakly: its owner decides how long it
  // lives. On the first call the count below becomes 1 and the gate stays shut; on the second it
  // becomes 2 and _initNewDevice may send its request.
  _couplingClient = std::move(channel);
  // The second channel is the wait's: the initialisation was accepted, a request may follow.
  if (++_couplingChannels >= 2) handoverGate().openGate();
  co_return;
}

// Can be called more than once and without a channel: lock() gives null when the channel has gone
// or none was set, and then only the pointer is cleared.
void BackupRestoreManager::shutDownCouplingClient() {
  if (const std::shared_ptr<ServiceChannel> channel = _couplingClient.lock()) channel->close();
  _couplingClient.reset();
}

// The account's half of the coupling, run detached beside _initNewDevice. Nobody takes a result
// from it, so it reports through _handlerEnded, _handlerSucceeded and _couplingStatus. Its
// callbacks hold this, so the manager must outlive it.
QCoro::Task<> BackupRestoreManager::_handleCouplingRequest() {
  backupRestoreManagerLogger.info(QStringLiteral("_handleCouplingRequest: initiate ..."));
  CouplingChannelCallback onChannel = [this](std::weak_ptr<ServiceChannel> channel) {
    return onCouplingChannel(std::move(channel));
  };
  auto receiving = receiveCouplingRequest(onChannel, _tan, _tanTime);
  const CouplingRequest request = co_await std::move(receiving);
  QString reason;
  if (request.type == CouplingResponseType::accepted) {
    backupRestoreManagerLogger.info(QStringLiteral("_handleCouplingRequest: Do the accept stuff"));
    // Keeps the latest status reported during the acceptance, which becomes the text of the
    // failure below.
    AcceptCouplingStatusCallback onStatus = [this](AcceptCouplingStatus status) {
      _couplingStatus = status;
    };
    auto accepting = acceptCouplingRequest(request, onStatus, _tan);
    const bool accepted = co_await std::move(accepting);
    if (accepted) {
      backupRestoreManagerLogger.info(QStringLiteral("_handleCouplingRequest: Success!"));
      _handlerSucceeded = true;
    } else {
      reason = QStringLiteral("_handleCouplingRequest: Failed: ") +
               acceptCouplingStatusText(_couplingStatus);
    }
  } else {
    reason = QStringLiteral("_handleCouplingRequest: Failed: ") + enumName(request.type);
  }
  if (!reason.isEmpty()) {
    backupRestoreManagerLogger.severe(
        QStringLiteral("_initNewDevice: _handleCouplingRequest failed: ") + reason);
    // The server holds the other role's request until this coupling is accepted or withdrawn.
    if (_couplingChannels >= 2) {
      auto withdrawing = cancelCouplingProcess(_tan);
      co_await std::move(withdrawing);
    }
  }
  // Set before the gate opens, because _initNewDevice reads it right after the wait to tell an
  // early end from a wait that was reached. Opening the gate here keeps it from waiting for a
  // second channel that will not come.
  _handlerEnded = true;
  handoverGate().openGate();
}

// The new device's half of the coupling. Any answer other than accepted is reduced to
// applicationError without further data, so the caller has two cases to tell apart; the type the
// service gave is found in the log line here alone.
QCoro::Task<CouplingData> BackupRestoreManager::_requestCoupling() {
  backupRestoreManagerLogger.info(QStringLiteral("requestCoupling: initiate ..."));
  const QString keyXml = _account->rsaPublicKeyXml().value_or(QString());
  auto requesting = CouplingService::requestCoupling(*_accountGuid, keyXml, _newDevice, _tan);
  CouplingData data = co_await std::move(requesting);
  if (data.type != CouplingResponseType::accepted) {
    backupRestoreManagerLogger.info(QStringLiteral("requestCoupling: failed with ") +
                                    enumName(data.type));
    CouplingData failed;
    failed.type = CouplingResponseType::applicationError;
    co_return failed;
  }
  co_return data;
}

// Plays both halves of a coupling in one process: the detached handler accepts for the account,
// while this method requests for the new device under the same TAN. True means that the server has
// taken the device in; each failure after the handler has started closes the channel before
// returning.
QCoro::Task<bool> BackupRestoreManager::_initNewDevice(std::shared_ptr<Account> account,
                                                       QString deviceName) {
  backupRestoreManagerLogger.info(QStringLiteral("_initNewDevice: Starting ..."));
  _generateTanData();
  _newDevice = co_await Device::newDevice(account->guid());
  if (!_newDevice) co_return false;
  co_await _prepareNewDevice(deviceName);

  // Cleared before the handler is started: a QCoro task runs at once up to its first suspension,
  // so it may count channels or open the gate before runDetached returns, and a later reset would
  // wipe that out.
  _couplingChannels = 0;
  _handlerEnded = false;
  _handlerSucceeded = false;
  _couplingStatus = AcceptCouplingStatus::none;
  handoverGate() = HandoverGate{};
  runDetached(_handleCouplingRequest(), QStringLiteral("_handleCouplingRequest"));
  // The request goes out once the server holds the wait; a role that ended before that failed.
  while (!handoverGate().open) {
    HandoverAwaiter handover{&handoverGate()};
    co_await handover;
  }
  // An end with 0 or 1 channels means that the wait was not reached, and a request would have
  // nobody to answer it. If the handler has ended with 2, the request still goes out and its own
  // answer decides.
  if (_handlerEnded && _couplingChannels < 2) {
    shutDownCouplingClient();
    co_return false;
  }

  auto requesting = _requestCoupling();
  _couplingData = co_await std::move(requesting);
  if (_couplingData->type != CouplingResponseType::accepted) {
    backupRestoreManagerLogger.severe(QStringLiteral("_initNewDevice: _requestCoupling failed: ") +
                                      enumName(_couplingData->type));
    shutDownCouplingClient();
    co_return false;
  }
  auto pausing = Clock::instance().sleep(std::chrono::seconds(3));
  co_await std::move(pausing);

  const std::optional<QString> signature = _couplingData->deviceKeySignature;
  if (!signature || signature->isEmpty()) {
    backupRestoreManagerLogger.severe(QStringLiteral("_initNewDevice: deviceKeySignature = null!"));
    shutDownCouplingClient();
    co_return false;
  }
  // The signature must be the account key's over the key this device sent.
  const std::optional<RsaPublicKey> accountKey =
      account->rsaCrypto() ? account->rsaCrypto()->publicKey() : std::nullopt;
  const std::optional<QString> deviceKeyXml = _newDevice->rsaPublicKeyXml();
  // Checked before setPkSign and addCoupledDevice, so a signature that does not verify is neither
  // stored with the device nor sent on. A missing account key or device key counts as a failure
  // too.
  if (!accountKey || !deviceKeyXml ||
      !verifyDeviceKeySignature(*accountKey, *deviceKeyXml, *signature)) {
    backupRestoreManagerLogger.severe(
        QStringLiteral("_initNewDevice: deviceKeySignature does not verify!"));
    shutDownCouplingClient();
    co_return false;
  }
  _newDevice->setPkSign(*signature);
  const QString transactionId = _couplingData->transactionId.value_or(QString());
  auto adding = addCoupledDevice(account->guid(), _newDevice, transactionId);
  const std::optional<QString> added = co_await std::move(adding);
  if (!added) {
    backupRestoreManagerLogger.severe(QStringLiteral("_initNewDevice: addCoupledDevice failed!"));
    shutDownCouplingClient();
    co_return false;
  }
  // Read by abandonRestore: from now on a rollback would throw away the local side of a device
  // that the server already knows.
  _newDeviceRegistered = true;
  // From here the restore stays in this process, whatever follows; the copy of a replaced
  // account stays until the restore has finished, for a start after a kill to put it back.
  shutDownCouplingClient();
  backupRestoreManagerLogger.info(QStringLiteral("_initNewDevice: Done."));
  co_return true;
}

// Returns true on every path, as attachments are no reason to fail a restore. No Backup or no
// att.zip means there is nothing to do; a failed unzip sets _attachmentsWarning. It must run
// before finalize, which wipes the working folder and drops the Backup.
QCoro::Task<bool> BackupRestoreManager::restoreAttachments() {
  const std::shared_ptr<Backup> backup = _backup;
  if (!backup || !_accountGuid) co_return true;
  backup->setAttachmentsDir(store_paths::attachmentsDirectoryForAccount(*_accountGuid));
  const QString archive = _backupFilePath.value_or(QString()) + QLatin1Char('/') +
                          QString::fromLatin1(Backup::kAttachmentsFile);
  if (!QFile::exists(archive)) {
    backupRestoreManagerLogger.info(QStringLiteral("doFullRestore: No attachments to restore"));
    co_return true;
  }
  const bool unzipped = co_await backup->unzipAttachmentsFromBackupFolder();
  if (!unzipped) {
    // The device is registered by now: the account stays, the user learns what is missing.
    backupRestoreManagerLogger.warning(
        QStringLiteral("doFullRestore: Attachments could not be restored"));
    _attachmentsWarning = true;
  }
  co_return true;
}

QCoro::Task<> BackupRestoreManager::finalize() {
  co_await ApplicationState::instance().initState(true);
  // Called while _backup is still set, so that the Backup is told of the change as well, not just
  // the application state.
  _backupChanged();
  if (_backup) _backup->discardWorkFiles();
  _backup.reset();
  // The archive is the only copy until the restored account is on disk as a whole.
  bool whole = true;
  if (_accountGuid && take_over_journal::exists(*_accountGuid)) {
    auto finishing = take_over_journal::finish(*_accountGuid);
    whole = co_await std::move(finishing);
  }
  // If finishing the journal failed, the archive, the replaced database and what the journal keeps
  // of the replaced account all stay. Without a journal entry whole remains true and they are
  // cleared away. Only the note of the archive's path is dropped either way.
  if (_pickedArchive && whole) QFile::remove(*_pickedArchive);
  _pickedArchive.reset();
  if (whole) {
    dropReplacedDatabase();
    if (_accountGuid) co_await take_over_journal::forgetReplaced(*_accountGuid);
  }
  backupRestoreManagerLogger.info(QStringLiteral("doFullRestore: Done."));
}

// Sorts a failure into three cases. An account that this run added is removed with its key and
// database; one that it replaced is put back; and once the new device is registered, the account
// stays. When no GUID is known yet, there remain the part files and the application state to tidy.
// The picked archive is not touched, so the restore can be tried again.
QCoro::Task<> BackupRestoreManager::abandonRestore() {
  // Until the server holds the new device, a replaced account comes back as it was; after, its
  // copy and the journal stay for the next start to put it back.
  AccountManager& accounts = AccountManager::instance();
  const std::optional<QString> guid = _accountGuid;
  if (_newDeviceRegistered) {
    // With a journal only the members are forgotten and the copy stays on disk for the next start.
    // Without one nothing would ever fetch the copy, so it is deleted.
    const bool journaled = guid && take_over_journal::exists(*guid);
    if (journaled) {
      _replacedInfo.reset();
      _replacedDatabase.reset();
    } else {
      dropReplacedDatabase();
    }
  } else {
    const bool putBack = co_await putBackReplacedAccount();
    // The journal goes only after file and entry are both back; after a partial success it stays,
    // so that the next start can try again.
    if (guid && !_registeredByThisRun && putBack && take_over_journal::exists(*guid)) {
      take_over_journal::drop(*guid);
      co_await take_over_journal::forgetReplaced(*guid);
    }
  }
  if (guid && _registeredByThisRun && !_newDeviceRegistered) {
    backupRestoreManagerLogger.warning(
        QStringLiteral("abandonRestore: removing the account this restore added"));
    // The account is closed first, so that nothing stays current whose entry, key and database are
    // removed right below.
    if (accounts.currentAccount() && accounts.currentAccount()->guid() == *guid) {
      accounts.clearCurrentAccount();
    }
    co_await accounts.removeAccountWithGuid(*guid);
    // Through the same store that the registry wrote them to.
    co_await AccountInfo(*guid).deleteMyCrypto();
    if (const auto database = DatabaseManager::instance().cachedInstance(*guid)) {
      co_await DatabaseManager::instance().destroyDatabaseInstance(database);
    }
    // Only a preference that names this very account is removed; one that points to another
    // account stays. Otherwise it would go on naming an account that no longer exists here.
    if (PreferencesManager::instance().getString(
            QString::fromLatin1(AccountManager::kLastUsedAccount)) == *guid) {
      co_await PreferencesManager::instance().removeEntry(
          QString::fromLatin1(AccountManager::kLastUsedAccount));
    }
    _accountInfo.reset();
    _registeredByThisRun = false;
    // Dropped last: after a kill in the middle of the removal, the next start still finds the
    // journal and completes the rollback.
    take_over_journal::drop(*guid);
  } else if (guid && _newDeviceRegistered) {
    backupRestoreManagerLogger.severe(
        QStringLiteral("abandonRestore: the new device is registered; the account "
                       "stays for another try"));
  }
  if (_backup) _backup->discardWorkFiles();
  // Only the state that restoreAccount set is taken back, so a failure before that point leaves
  // the application state alone. With an account still open it becomes ready; after the removal of
  // the one that was open it becomes none.
  if (ApplicationState::instance().applicationState() == AppState::backupRestore) {
    ApplicationState::instance().setApplicationState(accounts.currentAccount() ? AppState::ready
                                                                               : AppState::none);
  }
}

}  // namespace mervo
