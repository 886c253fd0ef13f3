/*
 * Gives typed access to the account-wide download, link, storage-duration and backup entries of
 * the settings store. Plain values pass through the base class helpers: a getter supplies the
 * default when an entry is absent, a setter writes the entry, and enumerations are kept as
 * enumerator names. The backup password takes another path: it belongs in the secure storage under
 * an entry named after the current account, and a copy found in the settings map is moved there on
 * the next read. Both password coroutines therefore need a current account and a secure storage
 * before they do anything.
 */
#include "middleware/settings/data_and_storage_settings_manager.h"

#include "functions/guid_functions.h"
#include "middleware/secure_storage.h"
#include "model/account.h"
#include "model/identity_services.h"

namespace mervo {

namespace {

const Logger dataAndStorageSettingsLogger(QStringLiteral("DataAndStorageSettingsManager"));

// These strings are the stored keys, so changing one orphans the values already saved under it.
// The two duration keys carry no "k" at the front.
const QString kAutoDownloadImages = QStringLiteral("kAutoDownloadImages");
const QString kAutoDownloadVideos = QStringLiteral("kAutoDownloadVideos");
const QString kAutoDownloadDocuments = QStringLiteral("kAutoDownloadDocuments");
const QString kEnableBackgroundDownloads = QStringLiteral("kEnableBackgroundDownloads");
const QString kOpenLinks = QStringLiteral("kOpenLinks");
const QString kStorageDurationFiles = QStringLiteral("StorageDurationFiles");
const QString kStorageDurationAttachments = QStringLiteral("StorageDurationAttachments");
const QString kBackupIncludeAttachments = QStringLiteral("kBackupIncludeAttachments");
const QString kCurrentBackupPassword = QStringLiteral("kCurrentBackupPassword");

// Falls back to always only for text that names no enumerator; what a missing entry means is
// decided by the getters before they call this.
AutoDownloadAttachment adaFromString(const QString& text) {
  return enumFromName<AutoDownloadAttachment>(text).value_or(AutoDownloadAttachment::always);
}

// A value without an enumerator name is stored as "always", so that no empty text is written.
QString adaToString(AutoDownloadAttachment value) {
  const QString name = enumName(value);
  return name.isEmpty() ? QStringLiteral("always") : name;
}

// Missing text and unknown text take the same way out: neither names an enumerator, so both give
// defaultBrowser.
OpenLinks olFromString(const std::optional<QString>& text) {
  return enumFromName<OpenLinks>(text.value_or(QString())).value_or(OpenLinks::defaultBrowser);
}

// The pointer is non-owning and may be null, so the callers test it before use.
SecureStringStorage* secureStorage() {
  return identityServices().secureStorage.get();
}

}  // namespace

DataAndStorageSettingsManager::DataAndStorageSettingsManager(SettingsManagerBase& store)
    : SettingsTopic(store, &dataAndStorageSettingsLogger) {}

AutoDownloadAttachment DataAndStorageSettingsManager::getAutoDownloadImagesForChat() const {
  return adaFromString(globalText(kAutoDownloadImages).value_or(QStringLiteral("always")));
}
// The default is text that still goes through adaFromString, so it must spell the enumerator
// exactly; a misspelt one would turn into always.
AutoDownloadAttachment DataAndStorageSettingsManager::getAutoDownloadVideosForChat() const {
  return adaFromString(
      globalText(kAutoDownloadVideos).value_or(QStringLiteral("wifiOrWiredNetwork")));
}
AutoDownloadAttachment DataAndStorageSettingsManager::getAutoDownloadDocumentsForChat() const {
  return adaFromString(
      globalText(kAutoDownloadDocuments).value_or(QStringLiteral("wifiOrWiredNetwork")));
}
void DataAndStorageSettingsManager::setAutoDownloadImagesForChat(AutoDownloadAttachment value) {
  putText(kAutoDownloadImages, adaToString(value));
}
void DataAndStorageSettingsManager::setAutoDownloadVideosForChat(AutoDownloadAttachment value) {
  putText(kAutoDownloadVideos, adaToString(value));
}
void DataAndStorageSettingsManager::setAutoDownloadDocumentsForChat(AutoDownloadAttachment value) {
  putText(kAutoDownloadDocuments, adaToString(value));
}

bool DataAndStorageSettingsManager::getBackgroundDownloadForChat() const {
  return globalBool(kEnableBackgroundDownloads, true);
}
void DataAndStorageSettingsManager::setBackgroundDownloadForChat(bool value) {
  putSetting(kEnableBackgroundDownloads, value);
}
// An absent entry reads as true, so the first toggle stores false.
void DataAndStorageSettingsManager::toggleBackgroundDownloadForChat() {
  setBackgroundDownloadForChat(!getBackgroundDownloadForChat());
}

OpenLinks DataAndStorageSettingsManager::getOpenLinksForChat() const {
  return olFromString(globalText(kOpenLinks));
}

// Zero stands for both "never set" and a stored 0; callers cannot tell them apart.
qint64 DataAndStorageSettingsManager::getStorageDurationFiles() const {
  return globalInt(kStorageDurationFiles).value_or(0);
}
qint64 DataAndStorageSettingsManager::getStorageDurationAttachments() const {
  return globalInt(kStorageDurationAttachments).value_or(0);
}
void DataAndStorageSettingsManager::setStorageDurationFiles(qint64 days) {
  putSetting(kStorageDurationFiles, days);
}
void DataAndStorageSettingsManager::setStorageDurationAttachments(qint64 days) {
  putSetting(kStorageDurationAttachments, days);
}

// Stores explicit zeros instead of removing the entries; the getters return 0 either way.
void DataAndStorageSettingsManager::resetStorageDurationSettings() {
  setStorageDurationAttachments(0);
  setStorageDurationFiles(0);
}

// Writes the defaults as real entries, so these values must be kept equal to the fallbacks in the
// getters above. The choice for opening links is left as it is.
void DataAndStorageSettingsManager::resetAutoDownloadSettingsForChat() {
  setAutoDownloadImagesForChat(AutoDownloadAttachment::always);
  setAutoDownloadVideosForChat(AutoDownloadAttachment::wifiOrWiredNetwork);
  setAutoDownloadDocumentsForChat(AutoDownloadAttachment::wifiOrWiredNetwork);
  setBackgroundDownloadForChat(true);
}

bool DataAndStorageSettingsManager::getBackupIncludeAttachments() const {
  return globalBool(kBackupIncludeAttachments, false);
}
void DataAndStorageSettingsManager::toggleBackupIncludeAttachments() {
  putSetting(kBackupIncludeAttachments, !getBackupIncludeAttachments());
}

QString DataAndStorageSettingsManager::backupPasswordEntryName(const QString& accountGuid) {
  // Named where the secure entries are kept, so that a change of password rewrites it too.
  return SecureStorage::backupPasswordEntry(accountGuid);
}

// Names the entry for whichever account is current at the moment of the call.
std::optional<QString> DataAndStorageSettingsManager::backupPasswordEntryName() {
  const std::shared_ptr<Account> account = currentAccount();
  if (!account) return std::nullopt;
  return backupPasswordEntryName(account->guid());
}

QCoro::Task<std::optional<QString>> DataAndStorageSettingsManager::getCurrentBackupPassword() {
  // Computed once before the first suspension, so that the write and the read below use the same
  // entry even if the current account changes meanwhile.
  const std::optional<QString> entry = backupPasswordEntryName();
  SecureStringStorage* storage = secureStorage();
  if (!entry || !storage) co_return std::nullopt;
  if (const std::optional<QString> arrived = globalText(kCurrentBackupPassword)) {
    const bool written = co_await storage->setString(*entry, *arrived);
    if (!written) {
      // The secure entry still holds the previous password: keep the arrived one in the map, so
      // that it is neither lost nor replaced by the old one.
      dataAndStorageSettingsLogger.severe(
          QStringLiteral("getCurrentBackupPassword: could not store the password"));
      co_return arrived;
    }
    // Removed only after the secure write succeeded; removing it earlier would lose the password
    // if that write failed.
    removeSetting(kCurrentBackupPassword);
    co_await flushSettings(false);
  }
  std::optional<QString> password = co_await storage->getString(*entry);
  co_return password;
}

// The password is taken by value, so the coroutine keeps its own copy across the suspensions.
QCoro::Task<bool> DataAndStorageSettingsManager::setCurrentBackupPassword(
    std::optional<QString> password) {
  const std::optional<QString> entry = backupPasswordEntryName();
  SecureStringStorage* storage = secureStorage();
  if (!entry || !storage) co_return false;
  // Only nullopt deletes. An empty string is still a value and goes to setString below.
  if (!password) {
    co_await storage->deleteString(*entry);
    co_return true;
  }
  const bool written = co_await storage->setString(*entry, *password);
  co_return written;
}

}  // namespace mervo
