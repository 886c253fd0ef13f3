// The restore branch's first two steps without a window: the device name, the archive picked and
// copied into the cache folder, the password; and the run of the five restore jobs.
#pragma once

#include "ui/kernel/frame_scheduler.h"
#include "ui/shared/job_status_card.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mervo {

// Picks a backup archive (files ending in "zip"); none when cancelled.
class BackupArchivePicker {
 public:
  virtual ~BackupArchivePicker() = default;
  virtual QCoro::Task<std::optional<QString>> pickArchive() = 0;
  // The platform's file dialog unless a test installed another (nullptr restores it).
  static BackupArchivePicker& instance();
  static void setInstanceForTests(BackupArchivePicker* picker);
};

// The computer's name, else "New device", with its first code point upper-cased.
QString defaultRestoreDeviceName(const std::optional<QString>& computerName);
// The archive's file name; "\" counts as a separator too.
QString archiveBaseName(const QString& path);
// Copies `from` over `to` through a temporary name beside it; nothing when both are one file.
QCoro::Task<bool> copyArchive(QString from, QString to);

class RestoreFromBackupPresenter : public Presenter {
  Q_OBJECT

 public:
  explicit RestoreFromBackupPresenter(QString deviceName, QObject* parent = nullptr);

  const QString& deviceName() const { return _deviceName; }
  const QString& archivePath() const { return _archivePath; }
  bool nextDisabled() const { return _nextDisabled; }
  bool copying() const { return _copying; }
  // The card's caption: the archive's name, else "Choose backup archive".
  QString archiveCaption() const;

  void _deviceNameChanged(const QString& name) { _deviceName = name; }
  QCoro::Task<> _pickFileBackup();
  // Copies the archive, then hands over path and device name; a failed copy changes nothing.
  QCoro::Task<> _onNext();
  void setOnNext(std::function<void(QString, QString)> onNext) { _onNextPage = std::move(onNext); }

 private:
  QString _deviceName;
  QString _archivePath;
  std::optional<QString> _pickedFile;
  bool _nextDisabled = true;
  bool _copying = false;
  std::function<void(QString, QString)> _onNextPage;
};

// What the run asks of the backup manager.
class RestoreOperations {
 public:
  virtual ~RestoreOperations() = default;
  virtual QCoro::Task<bool> unpackArchive(QString archivePath, QString password) = 0;
  virtual QCoro::Task<bool> restoreAccount() = 0;
  virtual QCoro::Task<bool> prepareNewDevice(QString deviceName) = 0;
  virtual QCoro::Task<bool> restoreAttachments() = 0;
  virtual bool attachmentsWarning() const = 0;
  virtual QCoro::Task<> finalize() = 0;
  // Over BackupRestoreManager.
  static std::shared_ptr<RestoreOperations> manager();
};

enum class RestoreJob { unpack = 0, account, device, attachments, cleaningUp };

class DoRestorePresenter : public Presenter {
  Q_OBJECT

 public:
  DoRestorePresenter(QString backupFile, QString newDeviceName, QString backupPassword,
                     std::shared_ptr<RestoreOperations> operations = {}, QObject* parent = nullptr);
  ~DoRestorePresenter() override;

  const JobRunModel& model() const { return _model; }
  JobRunStatus workStatus() const { return _model.overallStatus(); }
  bool holdsWakeLock() const { return _wakeLock; }

  QCoro::Task<> _startWork();
  // The finish button: once.
  QCoro::Task<> finish();

 private:
  QCoro::Task<bool> runJob(RestoreJob job, const char* line);
  void _startJob(RestoreJob job);
  void _finishJob(RestoreJob job);
  void _failJob(RestoreJob job);
  void _endWork();
  void releaseWakeLock();

  QString _backupFile;
  QString _newDeviceName;
  QString _backupPassword;
  std::shared_ptr<RestoreOperations> _operations;
  JobRunModel _model;
  bool _wakeLock = false;
  bool _finished = false;
};

}  // namespace mervo
