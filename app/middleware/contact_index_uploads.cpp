// The contact manager's held private-index uploads: every incoming message moves its sender's
// lastOnline, so a run of messages from one contact would upload its entry once per batch.
// Collected contacts are stored locally at once as before; their upload waits for the end of
// a short window that starts with the first waiting contact (a steady stream cannot push it
// out), and then sends each contact once, in the state it has then. The GUIDs that wait are
// kept in a row of the account's preferences table until the upload succeeded.
#include "middleware/contact_manager.h"

#include "cache/cache_sync_registry.h"
#include "controller/incoming_controller.h"
#include "database/account_generation.h"
#include "database/database_manager.h"
#include "functions/json.h"
#include "middleware/contact_manager_internal.h"

#include <QElapsedTimer>
#include <QScopeGuard>

namespace mervo {
namespace {

const Logger& indexUploadsLogger = contactManagerLogger();

const QString kPendingUploadsRow = QStringLiteral("PendingIndexUploads");
constexpr std::chrono::milliseconds kStandardUploadWindow{2000};

std::optional<std::chrono::milliseconds>& uploadWindowOverride() {
  static std::optional<std::chrono::milliseconds> window;
  return window;
}

std::shared_ptr<AccountDatabaseInstance> pendingUploadsDatabase() {
  try {
    return DatabaseManager::instance().databaseForCurrentAccount();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

std::chrono::milliseconds ContactManager::indexUploadWindow() {
  return uploadWindowOverride().value_or(kStandardUploadWindow);
}

void ContactManager::setIndexUploadWindow(std::optional<std::chrono::milliseconds> window) {
  uploadWindowOverride() = window;
}

QCoro::Task<> ContactManager::loadPendingUploads() {
  if (_pendingUploadsLoaded) co_return;
  const auto database = pendingUploadsDatabase();
  if (!database) co_return;
  _pendingUploadsLoaded = true;
  const std::optional<QString> row =
      co_await database->getAccountPreferencesForKey(kPendingUploadsRow);
  if (!row) co_return;
  Json guids;
  try {
    guids = parseJson(*row);
  } catch (const std::exception&) {
    indexUploadsLogger.warning(QStringLiteral("loadPendingUploads: unreadable row dropped"));
    co_return;
  }
  if (!guids.is_array()) co_return;
  for (const Json& guid : guids) {
    if (!guid.is_string()) continue;
    const QString text = QString::fromStdString(guid.get<std::string>());
    // A contact collected since the start holds the newer state.
    if (!_pendingUploads.contains(text)) _pendingUploads.insert(text, nullptr);
  }
  indexUploadsLogger.info(QStringLiteral("loadPendingUploads: # contacts = ") +
                          QString::number(_pendingUploads.size()));
}

QCoro::Task<> ContactManager::storePendingUploads() {
  const auto database = pendingUploadsDatabase();
  if (!database) co_return;
  std::optional<QString> document;
  if (!_pendingUploads.empty()) {
    Json guids = Json::array();
    for (const auto& [guid, contact] : _pendingUploads) guids.push_back(guid.toStdString());
    document = toJsonText(guids);
  }
  const bool stored = co_await database->setPreferencesEntry(kPendingUploadsRow, document);
  if (!stored) indexUploadsLogger.warning(QStringLiteral("storePendingUploads: not stored"));
}

void ContactManager::armUploadWindow() {
  if (_pendingUploads.empty()) return;
  if (!_uploadTimer) _uploadTimer = Clock::instance().createTimer();
  if (_uploadTimer->isActive()) return;
  _uploadTimer->start(indexUploadWindow(), [this] {
    runDetached(uploadPendingIndexEntries(), QStringLiteral("uploadPendingIndexEntries"));
  });
}

QCoro::Task<> ContactManager::updateCollectedContactsSoon() {
  QElapsedTimer spent;
  spent.start();
  const auto addTime =
      qScopeGuard([&spent] { IncomingController::costs().indexUploadNs += spent.nsecsElapsed(); });
  ContactMap batch = std::exchange(_collectedContacts, ContactMap());
  const AccountTicket ticket = AccountTicket::capture();
  co_await loadPendingUploads();
  if (!ticket.stillCurrent()) co_return;
  if (!batch.empty()) {
    // Recorded before the local store: whatever is stored is then covered by the row.
    for (const auto& [guid, contact] : batch) _pendingUploads.insert(guid, contact);
    co_await storePendingUploads();
    if (!ticket.stillCurrent()) co_return;
    const auto stored = co_await storeCollected(std::move(batch));
    if (!stored) co_return;
  } else {
    indexUploadsLogger.info(QStringLiteral("updateCollectedContacts: # contacts = 0"));
  }
  armUploadWindow();
}

QCoro::Task<> ContactManager::holdIndexUpload(std::shared_ptr<Contact> contact) {
  const AccountTicket ticket = AccountTicket::capture();
  co_await loadPendingUploads();
  if (!ticket.stillCurrent()) co_return;
  const QString guid = contact->guid();
  const bool recorded = _pendingUploads.contains(guid);
  _pendingUploads.insert(guid, std::move(contact));
  // Recorded before the local store, as collected contacts are; the row already names it.
  if (!recorded) {
    co_await storePendingUploads();
    if (!ticket.stillCurrent()) co_return;
  }
  armUploadWindow();
}

QCoro::Task<bool> ContactManager::uploadPendingIndexEntries() {
  QElapsedTimer spent;
  spent.start();
  const auto addTime =
      qScopeGuard([&spent] { IncomingController::costs().indexUploadNs += spent.nsecsElapsed(); });
  // The window's end and the end of the process must not send one batch twice.
  AsyncMutex* lock = _uploadLock.get();
  auto locker = co_await lock->lock();
  const AccountTicket ticket = AccountTicket::capture();
  co_await loadPendingUploads();
  if (!ticket.stillCurrent()) co_return false;
  if (_uploadTimer) _uploadTimer->stop();
  if (_pendingUploads.empty()) co_return true;
  ContactMap batch = std::exchange(_pendingUploads, ContactMap());
  QList<std::shared_ptr<Contact>> contacts;
  for (const auto& [guid, known] : batch) {
    std::shared_ptr<Contact> contact = known ? known : getContactFromMemoryMap(guid);
    if (!contact) contact = co_await getContactFromDb(guid);
    if (!ticket.stillCurrent()) co_return false;
    if (!contact) {
      indexUploadsLogger.warning(QStringLiteral("uploadPendingIndexEntries: ") + guid +
                                 QStringLiteral(" is gone - not uploaded"));
      continue;
    }
    contacts.append(contact);
  }
  indexUploadsLogger.info(QStringLiteral("uploadPendingIndexEntries: # contacts = ") +
                          QString::number(contacts.size()));
  bool uploaded = true;
  if (!contacts.isEmpty()) uploaded = co_await updateCie(contacts);
  if (!ticket.stillCurrent()) co_return false;
  if (!uploaded) {
    // Kept for the next window or the next start; one collected meanwhile is newer.
    for (const auto& [guid, contact] : batch) {
      if (!_pendingUploads.contains(guid)) _pendingUploads.insert(guid, contact);
    }
    co_return false;
  }
  co_await storePendingUploads();
  if (!ticket.stillCurrent()) co_return false;
  armUploadWindow();
  co_return _pendingUploads.empty();
}

namespace {

// The end of the process uploads what waits, before the calls are refused.
class PendingIndexUploadsSyncer final : public CacheSyncer {
 public:
  QString cacheName() const override { return QStringLiteral("PendingIndexUploads"); }
  QCoro::Task<bool> syncCache() override {
    const bool uploaded = co_await ContactManager::instance().uploadPendingIndexEntries();
    co_return uploaded;
  }
};

PendingIndexUploadsSyncer& pendingIndexUploadsSyncer() {
  static auto* syncer = new PendingIndexUploadsSyncer();  // lives until the process ends
  return *syncer;
}

}  // namespace

void registerPendingIndexUploads(bool registered) {
  CacheSyncRegistry& registry = CacheSyncRegistry::instance();
  registry.remove(&pendingIndexUploadsSyncer());
  if (registered) registry.add(&pendingIndexUploadsSyncer());
}

}  // namespace mervo
