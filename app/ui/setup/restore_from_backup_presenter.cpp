/*
 * Restores an account from a backup archive in two steps. RestoreFromBackupPresenter lets the user
 * pick an archive, copies it into the cache directory and passes the copy's path and the device
 * name to the next page. DoRestorePresenter then runs five jobs in a fixed order, reports each one
 * to a job model and stops at the first failure. It holds a wake lock from the start of the run
 * until its end, its failure or the presenter's destruction. The work itself goes through
 * RestoreOperations, by default the backup manager, and finish() finalizes a completed run.
 */
#include "ui/setup/restore_from_backup_presenter.h"

#include "functions/file_functions.h"
#include "functions/logger.h"
#include "functions/safe_paths.h"
#include "generated/l10n/l10n.h"
#include "middleware/backup_restore_manager.h"
#include "platform/wake_lock.h"
#include "ui/pickers/file_picker.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <filesystem>
#include <system_error>

namespace mervo {

namespace {
const Logger restoreFromBackupLogger("RestoreFromBackupWidget");
const Logger doRestoreLogger("DoRestoreWidget");

// The pickers' archive dialog; the screen lock stays passive while it is open.
class DialogArchivePicker final : public BackupArchivePicker {
 public:
  QCoro::Task<std::optional<QString>> pickArchive() override {
    auto picking = FilePicker::pickArchive();
    const std::optional<PickedFile> path = co_await std::move(picking);
    co_return path;
  }
};

// Returns a reference to the pointer, so instance() and setInstanceForTests() share one slot. Null
// means that the dialog is used.
BackupArchivePicker*& installedPicker() {
  static BackupArchivePicker* picker = nullptr;
  return picker;
}

// Copies beside the target and renames at the end, so a failed copy leaves an existing target as
// it was. For "backup.zip" the data first goes to "backup.zip.part". Errors come back as false
// instead of exceptions.
bool copyReplacing(const QString& from, const QString& to) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path source = from.toStdString();
  const fs::path target = to.toStdString();
  // The picked file can already be the one in the cache. Then source and target are the same file
  // and there is nothing to copy.
  if (fs::exists(target, error) && fs::equivalent(source, target, error)) return true;
  const fs::path part = target.string() + ".part";
  fs::remove(part, error);
  if (!fs::copy_file(source, part, fs::copy_options::overwrite_existing, error)) return false;
  // A rename over the target replaces it in one step.
  fs::rename(part, target, error);
  if (error) {
    // The finished copy is of no use without the rename, so it is not left behind.
    fs::remove(part, error);
    return false;
  }
  return true;
}

// Operations of the backup manager.
class ManagerRestoreOperations final : public RestoreOperations {
 public:
  QCoro::Task<bool> unpackArchive(QString archivePath, QString password) override {
    auto unpacking =
        BackupRestoreManager::instance().unpackArchive(std::move(archivePath), std::move(password));
    const bool ok = co_await std::move(unpacking);
    co_return ok;
  }
  QCoro::Task<bool> restoreAccount() override {
    auto restoring = BackupRestoreManager::instance().restoreAccount();
    const bool ok = co_await std::move(restoring);
    co_return ok;
  }
  QCoro::Task<bool> prepareNewDevice(QString deviceName) override {
    auto preparing = BackupRestoreManager::instance().prepareNewDevice(std::move(deviceName));
    const bool ok = co_await std::move(preparing);
    co_return ok;
  }
  QCoro::Task<bool> restoreAttachments() override {
    auto restoring = BackupRestoreManager::instance().restoreAttachments();
    const bool ok = co_await std::move(restoring);
    co_return ok;
  }
  bool attachmentsWarning() const override {
    return BackupRestoreManager::instance().attachmentsWarning();
  }
  QCoro::Task<> finalize() override {
    auto finalizing = BackupRestoreManager::instance().finalize();
    co_await std::move(finalizing);
  }
};

QString jobName(RestoreJob job) {
  switch (job) {
    case RestoreJob::unpack:
      return QStringLiteral("unpack");
    case RestoreJob::account:
      return QStringLiteral("account");
    case RestoreJob::device:
      return QStringLiteral("device");
    case RestoreJob::attachments:
      return QStringLiteral("attachments");
    case RestoreJob::cleaningUp:
      return QStringLiteral("cleaningUp");
  }
  return {};
}

// The jobs are addressed by the integer value of RestoreJob, so the entries must keep the order of
// that enum. Each pairs a status text with a title from the current language.
std::vector<JobSpec> restoreJobs() {
  const auto s = l10n::S::current();
  return {{s->backupUnpackStatus(), s->backupUnpack()},
          {s->backupRestoreAccountStatus(), s->backupRestoreAccount()},
          {s->backupRestoreNewDeviceStatus(), s->backupRestoreNewDevice()},
          {s->backupRestoreAttachmentsStatus(), s->backupRestoreAttachments()},
          {s->backupRestoreCleaningUpStatus(), s->backupRestoreCleaningUp()}};
}

// Must equal the number of entries in restoreJobs(); it is passed along with each job start.
constexpr int kRestoreJobTotal = 5;
}  // namespace

BackupArchivePicker& BackupArchivePicker::instance() {
  static DialogArchivePicker dialog;
  return installedPicker() ? *installedPicker() : dialog;
}

// The picker is not owned and must outlive its use. Passing null brings the dialog back.
void BackupArchivePicker::setInstanceForTests(BackupArchivePicker* picker) {
  installedPicker() = picker;
}

// Uses the computer's name, or the localized default when that is missing or empty, and raises its
// first letter: "laptop" becomes "Laptop". If the default is empty too, the result is empty.
QString defaultRestoreDeviceName(const std::optional<QString>& computerName) {
  QString name = computerName && !computerName->isEmpty() ? *computerName
                                                          : l10n::S::current()->defaultDeviceName();
  if (name.isEmpty()) return name;
  // The first code point, never half of a surrogate pair.
  const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
  return name.left(length).toUpper() + name.mid(length);
}

// Backslashes are turned into slashes first, since QFileInfo does not treat them as separators on
// each platform. "C:\Backups\a.zip" gives "a.zip", and a path ending in a separator gives an empty
// name.
QString archiveBaseName(const QString& path) {
  QString normalized = path;
  normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return QFileInfo(normalized).fileName();
}

// Copies on a thread of the pool, so a large archive does not block the interface. The paths are
// taken by value because the coroutine outlives the call that started it.
QCoro::Task<bool> copyArchive(QString from, QString to) {
  QFuture<bool> copying = QtConcurrent::run(copyReplacing, from, to);
  const bool copied = co_await copying;
  co_return copied;
}

// ---- step 1

RestoreFromBackupPresenter::RestoreFromBackupPresenter(QString deviceName, QObject* parent)
    : Presenter(parent), _deviceName(std::move(deviceName)) {}

QString RestoreFromBackupPresenter::archiveCaption() const {
  return _archivePath.isEmpty() ? l10n::S::current()->tooltipBackupArchive()
                                : archiveBaseName(_archivePath);
}

// Only chooses the archive. The source path is kept in _pickedFile and the planned place in the
// cache in _archivePath; the copying waits for _onNext().
QCoro::Task<> RestoreFromBackupPresenter::_pickFileBackup() {
  QPointer<RestoreFromBackupPresenter> self(this);
  auto picking = BackupArchivePicker::instance().pickArchive();
  const std::optional<QString> picked = co_await std::move(picking);
  if (!self) co_return;
  _pickedFile = picked;
  std::optional<QString> target;
  if (picked) {
    const std::optional<QString> cache = ovGetCacheDirectory();
    // Only the file name is carried over, so the target depends on the cache directory and not on
    // where the archive was picked.
    if (cache) target = pathInsideDirectory(*cache, archiveBaseName(*picked));
  }
  // A cancelled dialog, no cache directory and a name that yields no target all end here. An
  // earlier choice is dropped too, so the next step cannot go on with an old archive.
  if (!target) {
    restoreFromBackupLogger.warning(QStringLiteral("_pickFileBackup: No backup file."));
    _pickedFile.reset();
    _archivePath.clear();
    _nextDisabled = true;
    rebuild();
    co_return;
  }
  _archivePath = *target;
  _nextDisabled = false;
  rebuild();
}

QCoro::Task<> RestoreFromBackupPresenter::_onNext() {
  // _copying turns away a second press while the first copy is still running.
  if (_nextDisabled || _copying || !_pickedFile) co_return;
  QPointer<RestoreFromBackupPresenter> self(this);
  _copying = true;
  rebuild();
  // Local copies, because another pick during the copying can change the members. The next page
  // then still gets the path that was really written.
  const QString from = *_pickedFile;
  const QString to = _archivePath;
  auto copying = copyArchive(from, to);
  const bool copied = co_await std::move(copying);
  if (!self) co_return;
  // Cleared whether or not the copy succeeded, so after a failure the user stays here and can try
  // again.
  _copying = false;
  rebuild();
  if (copied && _onNextPage) _onNextPage(to, _deviceName);
}

// ---- the run

std::shared_ptr<RestoreOperations> RestoreOperations::manager() {
  return std::make_shared<ManagerRestoreOperations>();
}

DoRestorePresenter::DoRestorePresenter(QString backupFile, QString newDeviceName,
                                       QString backupPassword,
                                       std::shared_ptr<RestoreOperations> operations,
                                       QObject* parent)
    : Presenter(parent),
      _backupFile(std::move(backupFile)),
      _newDeviceName(std::move(newDeviceName)),
      _backupPassword(std::move(backupPassword)),
      _operations(operations ? std::move(operations) : RestoreOperations::manager()),
      _model(restoreJobs(), static_cast<int>(RestoreJob::account)) {}

DoRestorePresenter::~DoRestorePresenter() {
  // A page closed while it holds the lock gives it back.
  releaseWakeLock();
}

// The flag makes repeated calls harmless: failure, the end of the run and the destructor all come
// here, but the lock is given back once.
void DoRestorePresenter::releaseWakeLock() {
  if (!_wakeLock) return;
  _wakeLock = false;
  WakeLock::instance().disable();
}

void DoRestorePresenter::_startJob(RestoreJob job) {
  _model.startJob(static_cast<int>(job), kRestoreJobTotal);
  redraw();
}

void DoRestorePresenter::_finishJob(RestoreJob job) {
  _model.finishJob(static_cast<int>(job));
  redraw();
}

// Ends the run for the model and releases the wake lock here, because _endWork() is not reached
// after a failure.
void DoRestorePresenter::_failJob(RestoreJob job) {
  doRestoreLogger.info(QStringLiteral("_failJob: _Job.") + jobName(job));
  _model.failJob(static_cast<int>(job));
  releaseWakeLock();
  redraw();
}

void DoRestorePresenter::_endWork() {
  releaseWakeLock();
  _model.endRun();
  redraw();
}

// Runs one job and reports its start and outcome to the model. The result tells _startWork()
// whether to go on; it is also false when the presenter was destroyed during the wait.
QCoro::Task<bool> DoRestorePresenter::runJob(RestoreJob job, const char* line) {
  doRestoreLogger.info(QString::fromLatin1(line));
  QPointer<DoRestorePresenter> self(this);
  // A share of its own keeps the operations alive while a job is awaited, even if the presenter is
  // destroyed meanwhile.
  std::shared_ptr<RestoreOperations> operations = _operations;
  // Without an archive the job is marked as failed without being started.
  if (job == RestoreJob::unpack && _backupFile.isEmpty()) {
    _failJob(job);
    co_return false;
  }
  _startJob(job);
  bool ok = false;
  switch (job) {
    case RestoreJob::unpack: {
      auto unpacking = operations->unpackArchive(_backupFile, _backupPassword);
      ok = co_await std::move(unpacking);
      break;
    }
    case RestoreJob::account: {
      auto restoring = operations->restoreAccount();
      ok = co_await std::move(restoring);
      break;
    }
    case RestoreJob::device: {
      auto preparing = operations->prepareNewDevice(_newDeviceName);
      ok = co_await std::move(preparing);
      break;
    }
    case RestoreJob::attachments: {
      auto restoring = operations->restoreAttachments();
      ok = co_await std::move(restoring);
      break;
    }
    case RestoreJob::cleaningUp:
      // This step has no operation to wait for and succeeds at once; the manager's finalize() is
      // called from finish().
      ok = true;
      break;
  }
  // Checked before the outcome is reported, since both _failJob() and _finishJob() touch members.
  if (!self) co_return false;
  if (!ok) {
    _failJob(job);
    co_return false;
  }
  // Attachments may be restored with a warning. It is noted on the job, which still counts as
  // finished, so the run goes on.
  if (job == RestoreJob::attachments && operations->attachmentsWarning()) {
    _model.setWarning(static_cast<int>(job), l10n::S::current()->backupRestoreAttachmentsWarning());
  }
  _finishJob(job);
  co_return true;
}

QCoro::Task<> DoRestorePresenter::_startWork() {
  QPointer<DoRestorePresenter> self(this);
  WakeLock::instance().enable();
  // Records that the lock is held, so that releaseWakeLock() will give it back.
  _wakeLock = true;
  _model.startRun();
  redraw();
  const struct {
    RestoreJob job;
    const char* line;
  } steps[] = {
      {RestoreJob::unpack, "<=====> 1.Unpack archive"},
      {RestoreJob::account, "<=====> 2.Transfer Account"},
      {RestoreJob::device, "<=====> 3.Transfer device"},
      {RestoreJob::attachments, "<=====> 4.Transfer Attachments"},
      {RestoreJob::cleaningUp, "<=====> 5.Cleaning Up"},
  };
  // Each job waits for the one before it. If the device job fails, attachments and cleaning up are
  // never started, and _failJob() has already updated the model and released the lock.
  for (const auto& step : steps) {
    auto running = runJob(step.job, step.line);
    const bool ok = co_await std::move(running);
    if (!self || !ok) co_return;
  }
  _endWork();
}

// Does nothing until the run is done, so a failed or running restore is not finalized.
QCoro::Task<> DoRestorePresenter::finish() {
  if (_finished || workStatus() != JobRunStatus::done) co_return;
  // Set before the wait, so a second press during finalizing returns at once.
  _finished = true;
  std::shared_ptr<RestoreOperations> operations = _operations;
  auto finalizing = operations->finalize();
  co_await std::move(finalizing);
}

}  // namespace mervo
