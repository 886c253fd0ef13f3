// Data and storage: automatic downloads, how links open, storage durations, and the backup
// options with the backup password, which lives in the secure storage.
#include "functions/guid_functions.h"
#include "middleware/secure_storage.h"
#include "middleware/settings/settings_manager.h"
#include "model/account.h"
#include "model/identity_services.h"

namespace mervo {

namespace {

// Logs under the same name as the logger in data_and_storage_settings_manager.cpp, so the name
// alone does not tell which of the two classes wrote a message.
const Logger dataAndStorageSettingsMixinLogger(QStringLiteral("DataAndStorageSettingsManager"));

// The key texts equal those in data_and_storage_settings_manager.cpp. Change them in both places,
// or the two classes will read and write different entries for one setting.
const QString kAutoDownloadImages = QStringLiteral("kAutoDownloadImages");
const QString kAutoDownloadVideos = QStringLiteral("kAutoDownloadVideos");
const QString kAutoDownloadDocuments = QStringLiteral("kAutoDownloadDocuments");
const QString kEnableBackgroundDownloads = QStringLiteral("kEnableBackgroundDownloads");
const QString kOpenLinks = QStringLiteral("kOpenLinks");
const QString kStorageDurationFiles = QStringLiteral("StorageDurationFiles");
const QString kStorageDurationAttachments = QStringLiteral("StorageDurationAttachments");
const QString kBackupIncludeAttachments = QStringLiteral("kBackupIncludeAttachments");
const QString kCurrentBackupPassword = QStringLiteral("kCurrentBackupPassword");

// Text that names no enumerator becomes always, also for videos and documents; their
// wifiOrWiredNetwork default applies only when the entry is absent.
AutoDownloadAttachment adaFromString(const QString& text) {
  return enumFromName<AutoDownloadAttachment>(text).value_or(AutoDownloadAttachment::always);
}

// Counterpart of adaFromString: the enumerator name is what gets stored, so renaming an enumerator
// makes older entries unreadable and they fall back to always.
QString adaToString(AutoDownloadAttachment value) {
  const QString name = enumName(value);
  return name.isEmpty() ? QStringLiteral("always") : name;
}

// An absent entry is passed on as a null QString, which matches no enumerator, and so ends at
// defaultBrowser like any unknown text.
OpenLinks olFromString(const std::optional<QString>& text) {
  return enumFromName<OpenLinks>(text.value_or(QString())).value_or(OpenLinks::defaultBrowser);
}

// The identity services keep ownership. The password coroutines hold this pointer across
// suspensions, so the storage has to outlive them.
SecureStringStorage* secureStorage() {
  return identityServices().secureStorage.get();
}

}  // namespace

AutoDownloadAttachment SettingsManager::getAutoDownloadImagesForChat() const {
  return adaFromString(globalText(kAutoDownloadImages).value_or(QStringLiteral("always")));
}
// With no entry, "wifiOrWiredNetwork" is parsed like stored text, so it must match the
// enumerator's spelling.
AutoDownloadAttachment SettingsManager::getAutoDownloadVideosForChat() const {
  return adaFromString(
      globalText(kAutoDownloadVideos).value_or(QStringLiteral("wifiOrWiredNetwork")));
}
AutoDownloadAttachment SettingsManager::getAutoDownloadDocumentsForChat() const {
  return adaFromString(
      globalText(kAutoDownloadDocuments).value_or(QStringLiteral("wifiOrWiredNetwork")));
}
void SettingsManager::setAutoDownloadImagesForChat(AutoDownloadAttachment value) {
  putText(kAutoDownloadImages, adaToString(value));
}
void SettingsManager::setAutoDownloadVideosForChat(AutoDownloadAttachment value) {
  putText(kAutoDownloadVideos, adaToString(value));
}
void SettingsManager::setAutoDownloadDocumentsForChat(AutoDownloadAttachment value) {
  putText(kAutoDownloadDocuments, adaToString(value));
}

bool SettingsManager::getBackgroundDownloadForChat() const {
  return globalBool(kEnableBackgroundDownloads, true);
}
void SettingsManager::setBackgroundDownloadForChat(bool value) {
  putSetting(kEnableBackgroundDownloads, value);
}
// Goes through the getter, so its default counts: with nothing stored, true is negated and false
// is written.
void SettingsManager::toggleBackgroundDownloadForChat() {
  setBackgroundDownloadForChat(!getBackgroundDownloadForChat());
}

OpenLinks SettingsManager::getOpenLinksForChat() const {
  return olFromString(globalText(kOpenLinks));
}

// No entry gives 0, the same value resetStorageDurationSettings writes.
qint64 SettingsManager::getStorageDurationFiles() const {
  return globalInt(kStorageDurationFiles).value_or(0);
}
qint64 SettingsManager::getStorageDurationAttachments() const {
  return globalInt(kStorageDurationAttachments).value_or(0);
}
// The number of days is stored as given, without a range check.
void SettingsManager::setStorageDurationFiles(qint64 days) {
  putSetting(kStorageDurationFiles, days);
}
void SettingsManager::setStorageDurationAttachments(qint64 days) {
  putSetting(kStorageDurationAttachments, days);
}

void SettingsManager::resetStorageDurationSettings() {
  setStorageDurationAttachments(0);
  setStorageDurationFiles(0);
}

// Overwrites the four entries with the values their getters give when nothing is stored. A default
// changed in a getter has to be changed here as well.
void SettingsManager::resetAutoDownloadSettingsForChat() {
  setAutoDownloadImagesForChat(AutoDownloadAttachment::always);
  setAutoDownloadVideosForChat(AutoDownloadAttachment::wifiOrWiredNetwork);
  setAutoDownloadDocumentsForChat(AutoDownloadAttachment::wifiOrWiredNetwork);
  setBackgroundDownloadForChat(true);
}

bool SettingsManager::getBackupIncludeAttachments() const {
  return globalBool(kBackupIncludeAttachments, false);
}
// Starts from false when nothing is stored, so the first call switches the option on.
void SettingsManager::toggleBackupIncludeAttachments() {
  putSetting(kBackupIncludeAttachments, !getBackupIncludeAttachments());
}

QString SettingsManager::backupPasswordEntryName(const QString& accountGuid) {
  // Named where the secure entries are kept, so that a change of password rewrites it too.
  return SecureStorage::backupPasswordEntry(accountGuid);
}

// Resolves the current account first and then shares the naming with the overload above, so both
// give the same entry for the same account.
std::optional<QString> SettingsManager::backupPasswordEntryName() {
  const std::shared_ptr<Account> account = currentAccount();
  if (!account) return std::nullopt;
  return backupPasswordEntryName(account->guid());
}

// Moves a password found in the settings map to the secure storage, then answers from there. The
// order is write, remove, flush, read; a failed write ends the move early with the map untouched,
// so the next call tries again.
QCoro::Task<std::optional<QString>> SettingsManager::getCurrentBackupPassword() {
  const std::optional<QString> entry = backupPasswordEntryName();
  SecureStringStorage* storage = secureStorage();
  // Checked before the map is read, so without an account or a storage an arrived password stays
  // where it is.
  if (!entry || !storage) co_return std::nullopt;
  if (const std::optional<QString> arrived = globalText(kCurrentBackupPassword)) {
    const bool written = co_await storage->setString(*entry, *arrived);
    if (!written) {
      // The secure entry still holds the previous password: keep the arrived one in the map, so
      // that it is neither lost nor replaced by the old one.
      dataAndStorageSettingsMixinLogger.severe(
          QStringLiteral("getCurrentBackupPassword: could not store the password"));
      co_return arrived;
    }
    // The map's copy may go only now that the secure entry holds the same password.
    removeSetting(kCurrentBackupPassword);
    co_await flushSettings(false);
  }
  // Reached with or without a move: after one it reads back what was just written, otherwise the
  // password stored earlier.
  std::optional<QString> password = co_await storage->getString(*entry);
  co_return password;
}

// False covers three cases: no current account, no secure storage, or a refused write.
QCoro::Task<bool> SettingsManager::setCurrentBackupPassword(std::optional<QString> password) {
  const std::optional<QString> entry = backupPasswordEntryName();
  SecureStringStorage* storage = secureStorage();
  if (!entry || !storage) co_return false;
  // Deletion is asked for with nullopt; an empty string counts as a password and is written.
  if (!password) {
    co_await storage->deleteString(*entry);
    co_return true;
  }
  const bool written = co_await storage->setString(*entry, *password);
  co_return written;
}

// Drops the bool result, so a caller does not learn that nothing was deleted for want of an
// account or a storage.
QCoro::Task<> SettingsManager::deleteBackupPasswordEntry() {
  co_await setCurrentBackupPassword(std::nullopt);
}

}  // namespace mervo
