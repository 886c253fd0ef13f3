// The full backup of the current account into "mervo-backup.zip", and its restore into this
// installation: unpack, register the account with its database, give it a new device of its own
// by coupling with itself, put the attachments back, finish.
#pragma once

#include "api/contact_server_lookup.h"
#include "api/coupling_service.h"
#include "api/user_service.h"
#include "functions/date_time.h"
#include "middleware/coupling_functions.h"
#include "model/account_info.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mervo {

class Account;
class Backup;
class Device;
class ServiceChannel;
struct AccountBackupData;

// The restore wizard's question before a backup replaces an account that is registered here
// already: its rows on this installation give way to the backup's.
class RestoreReplaceQuestion {
 public:
  virtual ~RestoreReplaceQuestion() = default;
  virtual QCoro::Task<bool> mayReplaceAccount(QString accountGuid) = 0;
};

// The own account as acc.data carries it, and back; the latter is null without an own device.
std::optional<AccountBackupData> accountBackupDataOf(Account& account);
std::shared_ptr<Account> accountFromBackupData(const AccountBackupData& data);

class BackupRestoreManager {
 public:
  static BackupRestoreManager& instance();
  // A fresh instance replaces the process one; for tests.
  static void resetForTests();

  // ---- backup

  // None without a current account.
  std::shared_ptr<Backup> initBackup();
  QCoro::Task<bool> doFullBackup(QString password, bool includeAttachments);
  void _backupChanged();

  // ---- restore, in this order

  QCoro::Task<bool> unpackArchive(QString archivePath, QString password);
  QCoro::Task<bool> restoreAccount();
  QCoro::Task<bool> prepareNewDevice(QString deviceName);
  // True also when att.zip is missing or does not unpack: the account works without its files.
  // The latter leaves a warning for the user in `attachmentsWarning`.
  QCoro::Task<bool> restoreAttachments();
  QCoro::Task<> finalize();
  // After a failed job: takes back what this run registered and puts back an account it
  // replaced, unless the server already holds the new device, and ends the restore state.
  QCoro::Task<> abandonRestore();

  bool backupActive() const { return _backupActive; }
  // Holds the running flag as a backup in progress sets it, so that tests can show what the
  // screens draw meanwhile; a real run cannot be stopped half way.
  void setBackupActiveForTests(bool active) { _backupActive = active; }
  const std::shared_ptr<Backup>& backup() const { return _backup; }
  const std::shared_ptr<Account>& account() const { return _account; }
  const std::shared_ptr<Device>& newDevice() const { return _newDevice; }
  const std::optional<QString>& backupFilePath() const { return _backupFilePath; }
  bool attachmentsWarning() const { return _attachmentsWarning; }
  // True once the server has accepted the new device: the account is kept from then on.
  bool newDeviceRegistered() const { return _newDeviceRegistered; }

  // Null restores the contact manager's; for tests.
  void setProfileLookup(std::shared_ptr<ContactServerLookup> lookup);
  // Without one, a restore over a registered account is refused.
  void setReplaceQuestion(std::shared_ptr<RestoreReplaceQuestion> question) {
    _replaceQuestion = std::move(question);
  }

 private:
  BackupRestoreManager();

  QCoro::Task<bool> endBackup(bool result, bool wakeLockTaken);
  QCoro::Task<bool> failRestore(QString line);
  QCoro::Task<bool> mayReplaceRegisteredAccount(AccountInfo registered);
  QCoro::Task<bool> swapInRestoredDatabase(std::shared_ptr<Backup> backup, AccountInfo registered);
  // False when the replaced account could not be put back as a whole.
  QCoro::Task<bool> putBackReplacedAccount();
  void dropReplacedDatabase();
  QCoro::Task<bool> _initNewDevice(std::shared_ptr<Account> account, QString deviceName);
  void _generateTanData();
  QCoro::Task<> _prepareNewDevice(QString deviceName);
  QCoro::Task<> _handleCouplingRequest();
  QCoro::Task<CouplingData> _requestCoupling();
  QCoro::Task<> onCouplingChannel(std::weak_ptr<ServiceChannel> channel);
  void shutDownCouplingClient();

  // backup
  std::shared_ptr<Backup> _backup;
  bool _backupActive = false;

  // restore
  std::optional<QString> _backupFilePath;
  std::shared_ptr<Account> _account;
  std::optional<QString> _accountGuid;
  std::shared_ptr<Device> _oldDevice;
  std::optional<AccountInfo> _accountInfo;
  QString _tan;
  DateTime _tanTime;
  std::shared_ptr<Device> _newDevice;
  AcceptCouplingStatus _couplingStatus = AcceptCouplingStatus::none;
  std::optional<CouplingData> _couplingData;
  std::weak_ptr<ServiceChannel> _couplingClient;
  std::shared_ptr<ContactServerLookup> _profileLookup;
  std::shared_ptr<RestoreReplaceQuestion> _replaceQuestion;
  // The wizard's copy of the archive; it goes once the restore has finished.
  std::optional<QString> _pickedArchive;
  // A registered account that this run replaces: its entry with the key it had, and its
  // database file, set aside until the restored account is open.
  std::optional<AccountInfo> _replacedInfo;
  std::optional<QString> _replacedDatabase;

  // This run registered the account (its GUID was unknown before), so a failure may undo it.
  bool _registeredByThisRun = false;
  bool _newDeviceRegistered = false;
  bool _attachmentsWarning = false;
  // The existing-device role: how many channels it has handed over, and whether it has ended.
  int _couplingChannels = 0;
  bool _handlerEnded = false;
  bool _handlerSucceeded = false;
};

}  // namespace mervo
