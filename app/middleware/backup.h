// One backup of an account: the tables document ("db.data"), the attachments ("att.zip",
// optional) and the account with its local storage key ("acc.data"), packed in this order
// into "mervo-backup.zip", each entry WinZip AES-256 under the backup password.
//
// The parts never lie in the clear where others can read them: acc.data is built and read
// in memory only; db.data and att.zip, which can be gigabytes, go through files in a private
// working folder (0700, files 0600) that is wiped when the backup is done with, whatever the
// outcome. Only the archive lands in the backup directory.
#pragma once

#include "database/database_instance.h"
#include "database/store_paths.h"
#include "functions/enum_names.h"
#include "functions/json.h"
#include "model/orvobject.h"
#include "security/aes_crypto.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

enum class BackupType { full };

template <>
struct EnumInfo<BackupType> {
  static constexpr std::string_view typeName = "BackupType";
  static constexpr auto entries =
      std::to_array<std::pair<BackupType, std::string_view>>({{BackupType::full, "full"}});
};

// The account as acc.data carries it; the model's Account converts to and from it.
struct AccountBackupData {
  QString guid;
  std::optional<QString> accountId;
  std::optional<Json> device;  // the own Device's JSON form
  QByteArray profileKey;
  std::optional<QString> rsaPublicKeyXml;
  // The stored private-key bytes: the private key's RSAKeyValue XML as character codes.
  QByteArray rsaPrivateKey;
  std::optional<QByteArray> eccPrivateKey;
  std::optional<QByteArray> eccPublicKey;
  std::optional<QString> phone;
  std::optional<QString> email;
  std::optional<QString> nickname;
  QString tenant;  // on reading: the tenant of the current client configuration
  std::optional<Json> companyInfo;
  std::optional<QString> managementStatus;  // only with companyInfo
};

class Backup : public OrvObject {
 public:
  static constexpr char kDatabaseFile[] = "db.data";
  static constexpr char kAccountFile[] = "acc.data";
  static constexpr char kAttachmentsFile[] = "att.zip";
  static constexpr const char* kArchiveFile = store_paths::kBackupArchiveFileName;

  // `account`: the account to back up (the current one); none for a restore.
  explicit Backup(QString name, std::optional<AccountBackupData> account = std::nullopt);
  ~Backup() override;

  BackupType type() const { return BackupType::full; }
  const std::optional<AccountBackupData>& account() const { return _accountBackup; }
  const std::optional<AesCrypto>& localCrypto() const { return _localCrypto; }
  const std::optional<QString>& accountGuid() const { return _accountGuid; }
  const std::optional<QString>& backupDir() const { return _backupDir; }
  void setBackupDir(std::optional<QString> dir) { _backupDir = std::move(dir); }
  const std::optional<QString>& attachmentsDir() const { return _attachmentsDir; }
  void setAttachmentsDir(std::optional<QString> dir) { _attachmentsDir = std::move(dir); }
  const std::optional<QString>& databaseFile() const { return _databaseFile; }
  const std::optional<QString>& accountFile() const { return _accountFile; }

  QCoro::Task<bool> loadDatabase(std::shared_ptr<AccountDatabaseInstance> instance);
  QCoro::Task<bool> dbToFile();
  QCoro::Task<bool> dbFromFile();
  QCoro::Task<bool> restoreDatabase(std::shared_ptr<AccountDatabaseInstance> instance);
  // Builds acc.data in memory.
  QCoro::Task<bool> accountToFile();
  // Reads acc.data from memory (after unpackArchive), else from the backup folder.
  QCoro::Task<bool> accountFromFile();
  QCoro::Task<bool> zipAttachmentsToBackupFolder();
  QCoro::Task<bool> unzipAttachmentsFromBackupFolder();
  void backupChanged();

  // Packs db.data, att.zip (when made) and acc.data into the backup directory's archive,
  // then wipes the working folder.
  QCoro::Task<bool> writeArchive(QString password);
  // Unpacks the archive into the private working folder (acc.data into memory), which
  // becomes the backup folder. False for a missing archive, a wrong password or an entry
  // whose path leaves the folder.
  QCoro::Task<bool> unpackArchive(QString archive, QString password);
  // True when the account row of the tables document decrypts under the local crypto read
  // from acc.data and is the account's JSON object. A restore runs it before it registers
  // the account: a wrong IV would garble every row.
  bool checkLocalCryptoFitsDatabase() const;
  // Removes the working folder with everything in it; the destructor does the same.
  void discardWorkFiles();
  std::optional<QString> workDirectory() const;

  // The folder under which working folders are made (the per-user cache unless set; tests set
  // their own).
  static void setWorkRoot(const QString& root);
  // Removes the working folders that a killed run left behind (they hold rows and keys in
  // plain form). For the start, before any backup or restore runs; the number removed.
  static int removeStaleWorkFolders();

  // The account object of acc.data; nothing without device, profile key or RSA keys.
  static std::optional<Json> accountObject(const AccountBackupData& account);
  static std::optional<AccountBackupData> accountFromObject(const Json& object);

 private:
  std::optional<QString> ensureWorkDirectory();

  std::optional<AccountBackupData> _accountBackup;
  std::optional<AesCrypto> _localCrypto;
  std::optional<QString> _accountGuid;
  std::optional<QString> _backupDir;
  std::optional<QString> _attachmentsDir;
  std::optional<QByteArray> _tablesDocument;
  std::optional<QString> _databaseFile;
  std::optional<QString> _accountFile;
  std::optional<QString> _attachmentsArchive;
  std::optional<QByteArray> _accountData;
  std::unique_ptr<QTemporaryDir> _workDir;
};

}  // namespace mervo
