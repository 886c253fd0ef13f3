// Data and storage: automatic downloads, how links open, storage durations, and the backup
// options with the backup password, which lives in the secure storage. Account-wide only: the
// ...ForChat names take no chat.
#pragma once

#include "middleware/settings/settings_topic.h"
#include "middleware/settings/settings_types.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

class DataAndStorageSettingsManager final : public SettingsTopic {
 public:
  explicit DataAndStorageSettingsManager(SettingsManagerBase& store);
  // The topic of the process-wide settings store.
  static DataAndStorageSettingsManager& instance();

  AutoDownloadAttachment getAutoDownloadImagesForChat() const;
  AutoDownloadAttachment getAutoDownloadVideosForChat() const;
  AutoDownloadAttachment getAutoDownloadDocumentsForChat() const;
  void setAutoDownloadImagesForChat(AutoDownloadAttachment value);
  void setAutoDownloadVideosForChat(AutoDownloadAttachment value);
  void setAutoDownloadDocumentsForChat(AutoDownloadAttachment value);
  bool getBackgroundDownloadForChat() const;
  void setBackgroundDownloadForChat(bool value);
  void toggleBackgroundDownloadForChat();
  OpenLinks getOpenLinksForChat() const;
  qint64 getStorageDurationFiles() const;
  qint64 getStorageDurationAttachments() const;
  void setStorageDurationFiles(qint64 days);
  void setStorageDurationAttachments(qint64 days);
  void resetStorageDurationSettings();
  void resetAutoDownloadSettingsForChat();
  bool getBackupIncludeAttachments() const;
  void toggleBackupIncludeAttachments();
  // The current account's backup password from the secure storage; a password that arrived in
  // the map moves there first. Nothing without an account or entry.
  QCoro::Task<std::optional<QString>> getCurrentBackupPassword();
  // Nothing deletes the entry (true); false when the secure storage refuses the write.
  QCoro::Task<bool> setCurrentBackupPassword(std::optional<QString> password);
  // The current account's bare UUID, "." and "kCurrentBackupPassword"; nothing without account.
  static std::optional<QString> backupPasswordEntryName();
  static QString backupPasswordEntryName(const QString& accountGuid);
};

}  // namespace mervo
