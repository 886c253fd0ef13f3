/*
 * Builds the diagnostics page from measured sizes and running flags that the page keeps as fields,
 * and redraws when they change. Notifications and finished actions go through _refreshAllData,
 * which starts three detached measurements, rereads two of the flags from their owners and asks
 * for a redraw. The measurements report back through storeMeasured. A redraw asked for while the
 * page is hidden only sets _stale, which showEvent turns into a refresh. Coroutines and callbacks
 * hold the page by QPointer, because it can be destroyed while they wait, and they test it before
 * touching a member.
 */
#include "ui/settings/doctor_widget.h"

#include "controller/file_controller.h"
#include "database/account_directories.h"
#include "database/database_instance.h"
#include "database/database_manager.h"
#include "functions/async.h"
#include "functions/file_functions.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/contact_manager.h"
#include "middleware/preferences/preferences_manager.h"
#include "model/account.h"
#include "model/identity_services.h"
#include "state/application_state.h"
#include "state/device_state.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/settings/maintenance_rules.h"
#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/containers.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger doctorLogger(QStringLiteral("DoctorWidget"));

constexpr int kDoctorHeadIcon = 164;
constexpr int kDoctorCardSpacing = 12;

// Gives nullopt when nobody is signed in. The cache and log measurements then report 0, and the
// two clearing actions do nothing.
std::optional<QString> doctorAccountGuid() {
  const auto& account = currentAccount();
  if (!account) return std::nullopt;
  return account->guid();
}

// A tile that shows the progress circle and takes no tap while its action runs.
QWidget* actionTile(const QString& title, bool running, std::function<void()> onTap,
                    const QString& name) {
  CustomListTileOptions options;
  options.title = title;
  // While the action runs, onTap is dropped and not just ignored, so a second tap cannot start the
  // action again. The tile becomes tappable when a later rebuild passes running as false.
  if (running) {
    auto* progress =
        new CircularProgress(DoctorWidget::kProgressSize, DoctorWidget::kProgressStroke);
    progress->setObjectName(QStringLiteral("doctorProgress"));
    options.trailing = progress;
  } else {
    options.onTap = std::move(onTap);
  }
  auto* tile = new CustomListTile(std::move(options));
  tile->setObjectName(name);
  // A dynamic property, so the state can be read from the outside through the object name and
  // property() without knowing the tile's type.
  tile->setProperty("tappable", !running);
  return tile;
}

}  // namespace

DoctorWidget::DoctorWidget(QWidget* parent)
    : SettingsPage(QStringLiteral("DoctorWidget"), false, parent) {
  // The guard covers a notification that arrives after the page is gone. The same closure is
  // handed to four subscriptions, so it is not moved into any of them.
  QPointer<DoctorWidget> self(this);
  auto listener = [self] {
    if (self) self->_refreshAllData();
  };
  // The casts give the braced list one element type. Without them the four different manager
  // pointers would not deduce to a common initializer list.
  for (ChangeNotifier* notifier : {static_cast<ChangeNotifier*>(&ApplicationState::instance()),
                                   static_cast<ChangeNotifier*>(&DeviceState::instance()),
                                   static_cast<ChangeNotifier*>(&FileController::instance()),
                                   static_cast<ChangeNotifier*>(&ContactManager::instance())}) {
    _listeners.emplace_back(notifier, listener);
  }
  // Both flags are read before the first refresh(), so a deduplication or import started earlier
  // shows its progress circle from the first build on. The sizes are still 0 at that point;
  // _refreshAllData fetches them afterwards.
  _isDeduplicating = ContactManager::instance().isDeduplicating;
  _isImportingFiles = FileController::instance().importBusy();
  refresh();
  _refreshAllData();
}

// The QPointer in the listeners gives no protection here: it still points to the page while this
// destructor body runs, since it is reset only in the base class destructors. Clearing the
// subscriptions is what keeps _refreshAllData from running on a half-destroyed page.
DoctorWidget::~DoctorWidget() {
  // The listeners go before the notifying write, so a page being destroyed does not measure.
  _listeners.clear();
  settings_rows::flushOnClose();
}

QString DoctorWidget::title() const {
  return l10n::S::current()->doctor();
}

// Starts a new round of measurements without waiting for it. The redraw asked for at the end may
// therefore still show the old cache and log sizes; each result that differs asks for another one
// through storeMeasured. _isVacuuming is not reread here, because only this page keeps it.
void DoctorWidget::_refreshAllData() {
  QPointer<DoctorWidget> self(this);
  runDetached(_collectDatabaseSize(self), QStringLiteral("_collectDatabaseSize"));
  runDetached(_collectCacheSizes(self), QStringLiteral("_collectCacheSizes"));
  runDetached(_collectLogSizes(self), QStringLiteral("_collectLogSizes"));
  _isDeduplicating = ContactManager::instance().isDeduplicating;
  _isImportingFiles = FileController::instance().importBusy();
  _refresh();
}

// The member pointer lets the three measurements share one compare-and-store. Values arrive
// already converted, so the comparison is in the displayed unit: a change in bytes that leaves the
// converted number the same causes no redraw.
void DoctorWidget::storeMeasured(qint64 DoctorWidget::*field, qint64 value) {
  if (this->*field == value) return;
  this->*field = value;
  _refresh();
}

// Contains no co_await, so it runs to its end within the call and the size is stored before
// _refreshAllData goes on. No database, no path or an exception all give 0. The co_return is what
// makes the function a coroutine.
QCoro::Task<> DoctorWidget::_collectDatabaseSize(QPointer<DoctorWidget> self) {
  qint64 bytes = 0;
  try {
    const auto database = DatabaseManager::instance().databaseForCurrentAccount();
    if (database && database->path()) bytes = QFileInfo(*database->path()).size();
  } catch (const std::exception& error) {
    doctorLogger.severe(QStringLiteral("_collectDatabaseSize: ") + QString::fromUtf8(error.what()));
    bytes = 0;
  }
  if (self) self->storeMeasured(&DoctorWidget::_databaseSize, StorageSizes::megabytes(bytes));
  co_return;
}

// Static, with the page passed as a QPointer by value: the coroutine frame keeps its own copy, and
// the page may close during either wait. The figure is the sum of the cache directory and the
// account's download directory, the same two that _clearCacheFolder empties.
QCoro::Task<> DoctorWidget::_collectCacheSizes(QPointer<DoctorWidget> self) {
  qint64 bytes = 0;
  if (const std::optional<QString> guid = doctorAccountGuid()) {
    auto cache = getCacheDirectorySize();
    bytes = co_await std::move(cache);
    auto downloads = getDownloadDirectorySize(*guid);
    // Added in bytes and converted once afterwards, so rounding cannot happen twice.
    bytes += co_await std::move(downloads);
  }
  if (self) self->storeMeasured(&DoctorWidget::_cacheSize, StorageSizes::megabytes(bytes));
}

QCoro::Task<> DoctorWidget::_collectLogSizes(QPointer<DoctorWidget> self) {
  qint64 bytes = 0;
  if (doctorAccountGuid()) {
    auto logs = getLogDirectorySize();
    bytes = co_await std::move(logs);
  }
  // Kept in kilobytes, unlike the other two sizes, which are in megabytes. _clearLogsSetting has
  // to format it with kilobyteEntry to match.
  if (self) self->storeMeasured(&DoctorWidget::_logSize, StorageSizes::kilobytes(bytes));
}

void DoctorWidget::_refresh() {
  doctorLogger.fine(QStringLiteral("----------==========> stateChanged for ") +
                    QString::number(reinterpret_cast<quintptr>(this), 16) + QStringLiteral("!"));
  // A hidden page is not rebuilt on every notification. However many changes arrive meanwhile, the
  // one flag leads to a single refresh when the page is shown. The constructor's own request
  // normally ends here too, as a new page is not yet visible.
  if (!isVisible()) {
    _stale = true;
    return;
  }
  FrameScheduler::instance().requestRedraw(this, [this] { refresh(); });
}

void DoctorWidget::showEvent(QShowEvent* event) {
  SettingsPage::showEvent(event);
  if (!_stale) return;
  // Reset before refresh(), so a change noted from then on is not lost.
  _stale = false;
  refresh();
}

// Takes the key by value, so that the coroutine does not depend on the row or closure that
// supplied it. The rows are refreshed only after the entry has been removed, since
// _permissionSettings reads the preferences again.
QCoro::Task<> DoctorWidget::_clearPermissionSetting(QString key) {
  QPointer<DoctorWidget> self(this);
  auto removing = PreferencesManager::instance().removeEntry(std::move(key));
  co_await std::move(removing);
  if (self) self->_refreshAllData();
}

// The flag is set and drawn before the wait, which swaps the tap action for the progress circle.
// After the wait, self must be tested before any member is used; the deduplication itself does not
// depend on the page staying open.
QCoro::Task<> DoctorWidget::_startDeduplicatePies() {
  QPointer<DoctorWidget> self(this);
  _isDeduplicating = true;
  _refresh();
  auto running = ContactManager::instance().deduplicateCies();
  co_await std::move(running);
  if (!self) co_return;
  // _refreshAllData reads the flag again from ContactManager right after this, so the manager's
  // value is the one that counts.
  _isDeduplicating = false;
  _refreshAllData();
}

QCoro::Task<> DoctorWidget::_startVacuumDatabase() {
  QPointer<DoctorWidget> self(this);
  _isVacuuming = true;
  _refresh();
  // The wait lies inside the try, so a failed vacuum is logged and control still reaches the lines
  // that clear _isVacuuming. Without the catch the tile would keep its progress circle, as nothing
  // else resets this flag.
  try {
    const auto database = DatabaseManager::instance().databaseForCurrentAccount();
    if (database) {
      auto vacuum = database->vacuumDatabase();
      co_await std::move(vacuum);
    }
  } catch (const std::exception& error) {
    doctorLogger.severe(QStringLiteral("_startVacuumDatabase: ") + QString::fromUtf8(error.what()));
  }
  if (!self) co_return;
  _isVacuuming = false;
  // Measures again, because compacting can change the size shown in the row's title.
  _refreshAllData();
}

QCoro::Task<> DoctorWidget::_startImportingAttachmentFiles() {
  QPointer<DoctorWidget> self(this);
  _isImportingFiles = true;
  _refresh();
  auto importing = FileController::instance().importAllFilesForAllChats();
  co_await std::move(importing);
  if (!self) co_return;
  _isImportingFiles = false;
  _refreshAllData();
}

void DoctorWidget::_clearCacheFolder() {
  const std::optional<QString> guid = doctorAccountGuid();
  // The cache directory call needs no guid, yet it is skipped as well without an account, in step
  // with _collectCacheSizes.
  if (!guid) return;
  runDetached(ovEmptyCacheDirectory(), QStringLiteral("ovEmptyCacheDirectory"));
  runDetached(ovEmptyDownloadDirectory(*guid), QStringLiteral("ovEmptyDownloadDirectory"));
  _refreshAllData();
  _refreshAllData();
}

void DoctorWidget::_clearLogFolder() {
  if (!doctorAccountGuid()) return;
  runDetached(ovEmptyLogDirectory(), QStringLiteral("ovEmptyLogDirectory"));
  _refreshAllData();
  _refreshAllData();
}

QWidget* DoctorWidget::_infoWidget() {
  return settings_rows::iconHead(QStringLiteral("device_laptop_mac"), kDoctorHeadIcon,
                                 l10n::S::current()->doctorSubtitle(), QStringLiteral("doctorInfo"),
                                 QStringLiteral("doctorSubtitle"));
}

QWidget* DoctorWidget::_permissionSettings() {
  const auto s = l10n::S::current();
  QPointer<DoctorWidget> self(this);
  QList<QWidget*> rows;
  for (const PermissionRow& row : PermissionRows::rows()) {
    // The mark decides two things: with one, the row shows it and a tap forgets the stored answer;
    // without one, the text is empty and onTap stays unset, so the row does nothing.
    const std::optional<QString> mark =
        PermissionRows::mark(PreferencesManager::instance().getBool(row.key));
    std::function<void()> onTap;
    if (mark) {
      // The key is copied into the closure, because the tap comes long after the loop variable has
      // gone.
      onTap = [self, key = row.key] {
        if (self)
          runDetached(self->_clearPermissionSetting(key),
                      QStringLiteral("_clearPermissionSetting"));
      };
    }
    rows << settings_rows::textRow(row.text(), mark.value_or(QString()), std::move(onTap),
                                   QStringLiteral("permissionRow_") + row.permission);
  }
  auto* card = new GroupedWidget(rows, s->doctorPermissionsTitle(), s->doctorPermissionsFooter());
  card->setObjectName(QStringLiteral("permissionsCard"));
  return card;
}

// The member pointer names the coroutine to start, and name serves both as the tile's object name
// and as the label of the detached task.
QWidget* DoctorWidget::runningActionCard(const QString& title, bool running,
                                         QCoro::Task<> (DoctorWidget::*start)(),
                                         const QString& name, const QString& caption,
                                         const QString& footer) {
  QPointer<DoctorWidget> self(this);
  return new GroupedWidget({actionTile(
                               title, running,
                               [self, start, name] {
                                 // QPointer has no ->* operator, so the page is dereferenced first
                                 // and the member pointer applied to the result.
                                 if (self) runDetached(((*self).*start)(), name);
                               },
                               name)},
                           caption, footer);
}

QWidget* DoctorWidget::_deduplicatePiesSetting() {
  const auto s = l10n::S::current();
  return runningActionCard(s->doctorDeduplicateContactsTitle(), _isDeduplicating,
                           &DoctorWidget::_startDeduplicatePies, QStringLiteral("deduplicateRow"),
                           s->doctorContactsTitle(), s->doctorContactsFooter());
}

QWidget* DoctorWidget::_vacuumDatabaseSetting() {
  const auto s = l10n::S::current();
  // The title carries the last measured size in megabytes, so it changes only when storeMeasured
  // accepts a new value and the page is rebuilt.
  return runningActionCard(
      StorageSizes::megabyteEntry(s->doctorCompactDatabaseTitle(), _databaseSize), _isVacuuming,
      &DoctorWidget::_startVacuumDatabase, QStringLiteral("vacuumRow"), s->doctorDatabaseTitle(),
      s->doctorDatabaseFooter());
}

QWidget* DoctorWidget::_importAttachmentFilesSetting() {
  const auto s = l10n::S::current();
  return runningActionCard(s->doctorRefreshFilesTitle(), _isImportingFiles,
                           &DoctorWidget::_startImportingAttachmentFiles,
                           QStringLiteral("importFilesRow"), s->doctorFilesTitle(),
                           s->doctorFilesFooter());
}

QWidget* DoctorWidget::_clearCachesSetting() {
  const auto s = l10n::S::current();
  QPointer<DoctorWidget> self(this);
  // Passes false for running: emptying has no flag of its own, so this tile stays tappable and
  // shows no progress circle. The same holds for the log tile.
  return new GroupedWidget(
      {actionTile(
          StorageSizes::megabyteEntry(s->doctorClearCacheTitle(), _cacheSize), false,
          [self] {
            if (self) self->_clearCacheFolder();
          },
          QStringLiteral("clearCacheRow"))},
      s->doctorCacheTitle(), s->doctorCacheFooter());
}

QWidget* DoctorWidget::_clearLogsSetting() {
  const auto s = l10n::S::current();
  QPointer<DoctorWidget> self(this);
  return new GroupedWidget(
      {actionTile(
          StorageSizes::kilobyteEntry(s->doctorClearLogsTitle(), _logSize), false,
          [self] {
            if (self) self->_clearLogFolder();
          },
          QStringLiteral("clearLogsRow"))},
      s->doctorLogsTitle(), s->doctorLogsFooter());
}

void DoctorWidget::buildBody(QVBoxLayout* list) {
  list->addWidget(_infoWidget());
  auto* notes = new QLabel(l10n::S::current()->doctorNotes());
  notes->setObjectName(QStringLiteral("doctorNotes"));
  notes->setContentsMargins(16, 8, 16, 8);
  list->addWidget(notes);
  // A braced list is evaluated from left to right, so the cards are built in the order in which
  // they appear. Each is followed by the same gap, the last one included.
  for (QWidget* card :
       {_permissionSettings(), _deduplicatePiesSetting(), _vacuumDatabaseSetting(),
        _importAttachmentFilesSetting(), _clearCachesSetting(), _clearLogsSetting()}) {
    list->addWidget(card);
    list->addSpacing(kDoctorCardSpacing);
  }
}

}  // namespace mervo
