/*
 * Runs the backup page: it takes a password, starts a full backup, and shows the last backup file
 * with a row to export it. Password edits, toggles and the running backup's listener meet in
 * _stateChanged, which rereads the file's data and asks for a redraw. Whether a backup runs is
 * decided by the manager, and draw takes its flag over the page's own. The password line arrives
 * asynchronously after construction, so code that uses it must cope with its absence. A running
 * backup can outlive the page.
 */
#include "ui/settings/backup_restore_settings.h"

#include "database/account_directories.h"
#include "functions/async.h"
#include "functions/file_functions.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/backup.h"
#include "middleware/backup_restore_manager.h"
#include "middleware/coupling_functions.h"
#include "middleware/settings/data_and_storage_settings_manager.h"
#include "model/account.h"
#include "model/identity_services.h"
#include "state/application_state.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/shared/circular_progress.h"
#include "ui/shared/display_functions.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/ui_functions.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <chrono>
#include <filesystem>

namespace mervo {
namespace {

const Logger backupSettingsLogger(QStringLiteral("BackupRestoreSettings"));

constexpr int kBackupHeadIcon = 164;
constexpr int kBackupSpacing = 12;

// The hold lives in the coroutine's frame, so it lasts until the sharing has ended, not merely
// until the first suspension.
QCoro::Task<> exportBackupFile(QString path) {
  const LockScreenHold hold;
  auto sharing = shareFile(std::move(path));
  co_await std::move(sharing);
}

QLabel* wrappedText(const QString& text, const QString& name) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setContentsMargins(16, 8, 16, 8);
  return label;
}

}  // namespace

namespace backup_files {
// Yields microseconds since the Unix epoch, or nullopt when the time cannot be read; the
// error_code overload reports a missing file without throwing. The file clock may count from
// another epoch, so the time is converted to the system clock first: 1.5 seconds after the epoch
// gives 1500000.
std::optional<qint64> modifiedMicros(const QString& path) {
  std::error_code error;
  const auto written =
      std::filesystem::last_write_time(std::filesystem::path(path.toStdString()), error);
  if (error) return std::nullopt;
  const auto system = std::chrono::file_clock::to_sys(written);
  return std::chrono::duration_cast<std::chrono::microseconds>(system.time_since_epoch()).count();
}
}  // namespace backup_files

BackupRestoreSettings::BackupRestoreSettings(QWidget* parent)
    : SettingsPage(QStringLiteral("BackupRestoreSettings"), false, parent) {
  _collectBackupData();
  refresh();
  // A backup started by an earlier page still tells this one when it ends.
  auto& manager = BackupRestoreManager::instance();
  if (manager.backupActive() && manager.backup()) listenTo(manager.backup());
  runDetached(loadPassword(QPointer<BackupRestoreSettings>(this)),
              QStringLiteral("getCurrentBackupPassword"));
}

BackupRestoreSettings::~BackupRestoreSettings() {
  // A running backup goes on in the manager.
  _backupListener.stop();
}

// Works only through the guarded pointer, since the page can be destroyed while the password is
// read. Once _line is set, the redraw puts its password into the field's hint; until then
// password() yields nullopt and the hint is empty.
QCoro::Task<> BackupRestoreSettings::loadPassword(QPointer<BackupRestoreSettings> self) {
  auto reading = DataAndStorageSettingsManager::instance().getCurrentBackupPassword();
  std::optional<QString> stored = co_await std::move(reading);
  if (!self) co_return;
  self->_line.emplace(std::move(stored), [] { return generateTan(); });
  self->draw();
}

std::optional<QString> BackupRestoreSettings::password() const {
  if (!_line) return std::nullopt;
  return _line->password();
}

QString BackupRestoreSettings::title() const {
  return l10n::S::current()->backup();
}

// Stops the old listener before replacing _backup, because the listener was attached through a raw
// pointer and that shared pointer may be the last one keeping its backup alive. Storing the new
// backup holds it in the same way while the page listens. Null just ends the listening.
void BackupRestoreSettings::listenTo(std::shared_ptr<Backup> backup) {
  _backupListener.stop();
  _backup = std::move(backup);
  if (!_backup) return;
  QPointer<BackupRestoreSettings> self(this);
  _backupListener.listen(_backup.get(), [self] {
    if (self) self->_stateChanged();
  });
}

// Looks up the current account's backup file and keeps its path, time and size. When the file does
// not exist all three are cleared together, so no old date or size stays behind.
void BackupRestoreSettings::_collectBackupData() {
  const auto& account = currentAccount();
  const std::optional<QString> path =
      account ? ovGetBackupFileName(account->guid()) : std::optional<QString>();
  backupSettingsLogger.info(QStringLiteral("initState: _backupFile = ") +
                            path.value_or(QStringLiteral("null")));
  if (!path) return;
  if (!ovFileExists(*path)) {
    _backupFile.reset();
    _backupDate.reset();
    _backupSize.reset();
    return;
  }
  _backupFile = path;
  _backupDate = backup_files::modifiedMicros(*path);
  _backupSize = QFileInfo(*path).size();
}

// The data is reread even when the page is hidden, but a redraw is requested only when it is
// visible.
void BackupRestoreSettings::_stateChanged() {
  _collectBackupData();
  if (!isVisible()) return;
  FrameScheduler::instance().requestRedraw(this, [this] { draw(); });
}

void BackupRestoreSettings::_onPasswordEdited(const QString& text) {
  if (_line) _line->passwordEdited(text);
  _stateChanged();
}

void BackupRestoreSettings::_dicePassword() {
  if (_line) _line->dicePassword();
  _stateChanged();
}

void BackupRestoreSettings::_toggleIncludeAttachments() {
  DataAndStorageSettingsManager::instance().toggleBackupIncludeAttachments();
  _stateChanged();
}

// Stores the password, then runs the backup, waiting at both points. The page may be gone after
// either wait: after the first no backup is started, after the second the page's flag and rows are
// not touched.
QCoro::Task<> BackupRestoreSettings::_initiateBackup() {
  if (!_line) co_return;
  QPointer<BackupRestoreSettings> self(this);
  // One copy serves both the storing and the backup, so an edit made during the first wait cannot
  // give the backup a password other than the stored one.
  const QString password = _line->password();
  _line->backupStarted();
  auto storing = DataAndStorageSettingsManager::instance().setCurrentBackupPassword(password);
  co_await std::move(storing);
  if (!self) co_return;
  _isBackupRunning = true;
  auto& manager = BackupRestoreManager::instance();
  std::shared_ptr<Backup> backup = manager.initBackup();
  if (!backup) {
    // Without an account the drawing takes the manager's flag, which is false.
    draw();
    co_return;
  }
  // Listening begins before doFullBackup is called, so changes reported from its very start reach
  // the page.
  listenTo(backup);
  const bool includeAttachments =
      DataAndStorageSettingsManager::instance().getBackupIncludeAttachments();
  try {
    // The manager marks itself running as the backup starts; the page draws after that, as the
    // drawing takes the manager's flag.
    auto running = manager.doFullBackup(password, includeAttachments);
    draw();
    // A false result and a caught exception end alike: each is logged, and control goes on to
    // clear the flag and redraw.
    const bool done = co_await std::move(running);
    if (!done) backupSettingsLogger.warning(QStringLiteral("_initiateBackup: Backup failed!"));
  } catch (const std::exception& error) {
    backupSettingsLogger.warning(QStringLiteral("doFullBackup: failed with ") +
                                 QString::fromUtf8(error.what()));
    backupSettingsLogger.warning(QStringLiteral("_initiateBackup: Backup failed!"));
  }
  if (!self) co_return;
  _isBackupRunning = false;
  _stateChanged();
}

QWidget* BackupRestoreSettings::_infoWidget() {
  return settings_rows::iconHead(QStringLiteral("device_laptop_mac"), kBackupHeadIcon,
                                 l10n::S::current()->backupMessage(), QStringLiteral("backupInfo"),
                                 QStringLiteral("backupMessage"));
}

void BackupRestoreSettings::buildBody(QVBoxLayout* list) {
  const auto s = l10n::S::current();
  list->addWidget(_infoWidget());
  list->addWidget(
      wrappedText(s->backupEnterPasswordMessage(), QStringLiteral("backupEnterPasswordMessage")));
  QPointer<BackupRestoreSettings> self(this);
  EditableFieldOptions options;
  options.fieldType = EditableFieldType::tan;
  options.controller = new TextEditingController;
  options.allowEmpty = true;
  options.maxLength = kPasswordMaxLength;
  options.hintText = password().value_or(QString());
  options.textAlign = Qt::AlignHCenter;
  options.textStyle = ui_functions::tanCodeStyle(this, 1.25).font;
  options.autofocus = false;
  options.onChanged = [self](QString text) {
    if (self) self->_onPasswordEdited(text);
  };
  _field = new EditableFieldWidget(std::move(options));
  _field->setObjectName(QStringLiteral("backupPasswordField"));
  // The proposed password is the hint, and the user must be able to note it: it is drawn in
  // the text colour, a little lighter, not in the faint hint colour.
  if (QLineEdit* edit = _field->lineEdit()) {
    QPalette palette = edit->palette();
    QColor hint = palette.color(QPalette::Text);
    hint.setAlphaF(0.8);
    palette.setColor(QPalette::PlaceholderText, hint);
    edit->setPalette(palette);
  }
  // Only these rows are rebuilt by draw. The field stays outside them, so typing, which itself
  // asks for redraws, does not destroy the field being typed in.
  _rows = new QWidget;
  _rows->setObjectName(QStringLiteral("backupRows"));
  _rowsLayout = new QVBoxLayout(_rows);
  _rowsLayout->setContentsMargins(0, 0, 0, 0);
  _rowsLayout->setSpacing(0);
  auto* card = new GroupedWidget({_field, _rows}, s->backupEnterPassword());
  card->setObjectName(QStringLiteral("backupCard"));
  list->addSpacing(kBackupSpacing);
  list->addWidget(card);
  list->addSpacing(kBackupSpacing);
  draw();
}

// Brings the page in line with the manager and rebuilds the rows: progress alone while a backup
// runs, otherwise the password, attachments and backup rows, plus export when a file is known.
// Before buildBody has made the layout it does nothing.
void BackupRestoreSettings::draw() {
  if (!_rowsLayout) return;
  const bool managerRunning = BackupRestoreManager::instance().backupActive();
  // A mismatch means a backup started or ended without the page's flag following. If the page
  // holds true and the manager says false, the flag becomes false and the file is looked up again,
  // so the rows below show its present date and size.
  if (managerRunning != _isBackupRunning) {
    _isBackupRunning = managerRunning;
    _collectBackupData();
  }
  if (_field) _field->lineEdit()->setPlaceholderText(password().value_or(QString()));
  while (QLayoutItem* item = _rowsLayout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Out of the page at once; deleted at the next turn, as a tap inside it may be what asked.
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
  if (_isBackupRunning) {
    auto* progress = new CircularProgress;
    progress->setObjectName(QStringLiteral("backupProgress"));
    // Room above and below, so that the circle does not touch the card's edge.
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("backupProgressBox"));
    auto* centred = new QVBoxLayout(box);
    centred->setContentsMargins(0, kBackupSpacing, 0, kBackupSpacing);
    centred->addWidget(progress, 0, Qt::AlignHCenter);
    _rowsLayout->addWidget(box);
    return;
  }
  _rowsLayout->addWidget(_dicePasswordWidget());
  QPointer<BackupRestoreSettings> self(this);
  _rowsLayout->addWidget(settings_rows::switchRow(
      l10n::S::current()->backupIncludeAttachments(),
      DataAndStorageSettingsManager::instance().getBackupIncludeAttachments(),
      [self] {
        if (self) self->_toggleIncludeAttachments();
      },
      QStringLiteral("includeAttachmentsRow")));
  _rowsLayout->addWidget(_backupFileWidget());
  if (_backupFile) _rowsLayout->addWidget(_exportBackupWidget());
}

QWidget* BackupRestoreSettings::_dicePasswordWidget() {
  QPointer<BackupRestoreSettings> self(this);
  CustomListTileOptions options;
  options.title = l10n::S::current()->backupDicePassword();
  options.trailing = PlatformIcons::icon(QStringLiteral("refresh"));
  options.onTap = [self] {
    if (self) self->_dicePassword();
  };
  auto* tile = new CustomListTile(std::move(options));
  tile->setObjectName(QStringLiteral("dicePasswordRow"));
  return tile;
}

QWidget* BackupRestoreSettings::_backupFileWidget() {
  const auto s = l10n::S::current();
  QPointer<BackupRestoreSettings> self(this);
  CustomListTileOptions options;
  options.title = s->tooltipBackup();
  options.trailing = PlatformIcons::icon(QStringLiteral("backup"));
  options.onTap = [self] {
    if (self) runDetached(self->_initiateBackup(), QStringLiteral("_initiateBackup"));
  };
  auto* tile = new CustomListTile(std::move(options));
  tile->setObjectName(QStringLiteral("backupFileRow"));
  if (QLabel* title = tile->titleLabel()) {
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
  }
  // The "Last:" line under the bold title.
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("backupFileBox"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(tile);
  // The size is handed over only when a file is known; otherwise nullopt takes its place, whatever
  // _backupSize holds.
  auto* last = new QLabel(BackupLine::lastLine(s->backupCurrentBackup(), _backupDate,
                                               _backupFile ? _backupSize : std::nullopt));
  last->setObjectName(QStringLiteral("backupLastLine"));
  last->setContentsMargins(16, 0, 16, 8);
  column->addWidget(last);
  return box;
}

// The path is captured by value, so the tap needs neither the page nor its later state and shares
// the file known when the row was drawn. As draw adds this row only while _backupFile is set, the
// empty fallback is not reached from there.
QWidget* BackupRestoreSettings::_exportBackupWidget() {
  const QString path = _backupFile.value_or(QString());
  CustomListTileOptions options;
  options.title = l10n::S::current()->exportBackup();
  options.trailing = PlatformIcons::icon(QStringLiteral("share"));
  options.onTap = [path] { runDetached(exportBackupFile(path), QStringLiteral("exportBackup")); };
  auto* tile = new CustomListTile(std::move(options));
  tile->setObjectName(QStringLiteral("exportBackupRow"));
  return tile;
}

}  // namespace mervo
