#include "database/database_manager.h"

#include "database/account_generation.h"
#include "database/one_commit.h"
#include "database/store_hooks.h"
#include "database/store_write_faults.h"
#include "functions/async.h"
#include "functions/logger.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace mervo {
namespace {

const Logger databaseManagerLogger(QStringLiteral("DatabaseManager"));

// The order in which an account switch re-binds the providers.
const QStringList& reInitOrder() {
  static const QStringList order{
      QStringLiteral("BlobDbProvider"),        QStringLiteral("BroadcastDbProvider"),
      QStringLiteral("ChatsDbProvider"),       QStringLiteral("ContactsDbProvider"),
      QStringLiteral("DevicesDbProvider"),     QStringLiteral("FeedsDbProvider"),
      QStringLiteral("FilesDbProvider"),       QStringLiteral("IncomingDbProvider"),
      QStringLiteral("JobsJournalDbProvider"), QStringLiteral("MessagesDbProvider"),
      QStringLiteral("OutgoingDbProvider")};
  return order;
}

// The write-ahead log of a database with a file of its own; empty for one in memory or opened
// by URI, whose log (if any) is not found by name.
QString writeAheadLogPath(const SqliteDatabase& db) {
  const QString& path = db.path();
  if (path.isEmpty() || path == QLatin1String(":memory:") ||
      path.startsWith(QLatin1String("file:")))
    return {};
  return path + QStringLiteral("-wal");
}

// What SQLite's full sync does at a commit in write-ahead mode: the log's data to the disk. A
// log that is gone was copied into the file and removed by a close, which synced both.
bool syncWriteAheadLog(const QString& logPath) {
  const QByteArray name = QFile::encodeName(logPath);
#ifdef _WIN32
  const int fd = ::_open(name.constData(), _O_RDWR | _O_BINARY);
  if (fd < 0) return errno == ENOENT;
  const bool synced = ::_commit(fd) == 0;
  ::_close(fd);
#else
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  const bool synced = ::fdatasync(fd) == 0;
  ::close(fd);
#endif
  return synced;
}

}  // namespace

QCoro::Task<bool> DatabaseProvider::syncCache() {
  co_return true;
}

DatabaseManager& DatabaseManager::instance() {
  static DatabaseManager manager;
  return manager;
}

void DatabaseManager::resetForTests() {
  instance()._instances.clear();
}

QCoro::Task<std::shared_ptr<AccountDatabaseInstance>> DatabaseManager::databaseForAccount(
    AccountInfo info, bool forceNew) {
  const QString guid = info.guid();
  if (auto found = _instances.find(guid); found != _instances.end()) {
    std::shared_ptr<AccountDatabaseInstance> instance = found->second;
    if (forceNew) {
      databaseManagerLogger.fine(QStringLiteral("databaseForAccount: Will force new creation"));
      _instances.erase(found);
      co_await instance->destroyDatabase();
    } else {
      // An account switch closes the old database first; switching back must find it usable.
      bool open = instance->isOpen();
      if (!open) open = co_await instance->reopenDatabase();
      if (!open) {
        databaseManagerLogger.info(
            QStringLiteral("databaseForAccount: Could not open account database!"));
        co_return std::shared_ptr<AccountDatabaseInstance>();
      }
      co_return instance;
    }
  }
  auto instance = std::make_shared<AccountDatabaseInstance>(std::move(info));
  const bool opened = co_await instance->openAccountDatabase(forceNew);
  if (!opened) {
    databaseManagerLogger.info(
        QStringLiteral("databaseForAccount: Could not open account database!"));
    co_return std::shared_ptr<AccountDatabaseInstance>();
  }
  _instances[guid] = instance;
  co_return instance;
}

std::shared_ptr<AccountDatabaseInstance> DatabaseManager::databaseForCurrentAccount() const {
  const CurrentAccountSource& accounts = CurrentAccountSource::instance();
  if (!accounts.hasCurrentAccount()) {
    databaseManagerLogger.shout(QStringLiteral("databaseForCurrentAccount: NO CURRENT ACCOUNT"));
    throw DatabaseError(QStringLiteral("DatabaseManager: No Current Account"));
  }
  auto database = accounts.currentAccountDatabase();
  if (!database) {
    databaseManagerLogger.shout(QStringLiteral("databaseForCurrentAccount: NO DATABASE"));
    throw DatabaseError(QStringLiteral("DatabaseManager: No Database"));
  }
  return database;
}

QCoro::Task<> DatabaseManager::destroyDatabaseInstance(
    std::shared_ptr<AccountDatabaseInstance> instance) {
  if (!instance) co_return;
  co_await instance->destroyDatabase();
  for (auto it = _instances.begin(); it != _instances.end(); ++it) {
    if (it->second == instance) {
      _instances.erase(it);
      break;
    }
  }
}

QCoro::Task<> DatabaseManager::forgetDatabaseInstance(QString accountGuid) {
  const auto found = _instances.find(accountGuid);
  if (found == _instances.end()) co_return;
  const std::shared_ptr<AccountDatabaseInstance> instance = found->second;
  _instances.erase(found);
  co_await instance->closeDatabase();
}

void DatabaseManager::reInitDatabaseProviders() {
  // Work begun for the account bound so far must not go on in the next one.
  AccountGeneration::advance();
  if (!CurrentAccountSource::instance().hasCurrentAccount()) {
    databaseManagerLogger.severe(QStringLiteral("reInitDatabaseProviders: No current account!"));
    return;
  }
  std::vector<DatabaseProvider*> ordered = _providers;
  std::stable_sort(ordered.begin(), ordered.end(), [](DatabaseProvider* a, DatabaseProvider* b) {
    auto rank = [](DatabaseProvider* p) {
      const qsizetype index = reInitOrder().indexOf(p->providerName());
      return index < 0 ? reInitOrder().size() : index;
    };
    return rank(a) < rank(b);
  });
  for (DatabaseProvider* provider : ordered) {
    // A provider may have gone while an earlier one was set up.
    if (std::find(_providers.begin(), _providers.end(), provider) == _providers.end()) continue;
    try {
      provider->initialize();
    } catch (const std::exception& error) {
      databaseManagerLogger.severe(QStringLiteral("reInitDatabaseProviders: ") +
                                   provider->providerName() + QStringLiteral(" failed: ") +
                                   QString::fromUtf8(error.what()));
    }
  }
}

QCoro::Task<bool> DatabaseManager::writeAllDirtyObjects() {
  // A cache written early in a pass may take new changes while a later one writes; a few passes
  // catch them, a save that keeps failing ends the loop.
  constexpr int kPasses = 3;
  for (int pass = 0; pass < kPasses; ++pass) {
    const std::vector<DatabaseProvider*> providers = _providers;
    for (DatabaseProvider* provider : providers) {
      if (std::find(_providers.begin(), _providers.end(), provider) == _providers.end()) continue;
      if (!provider->hasCache()) continue;
      const bool written = co_await provider->syncCache();
      if (!written) {
        databaseManagerLogger.warning(QStringLiteral("writeAllDirtyObjects: ") +
                                      provider->providerName() +
                                      QStringLiteral(" still holds dirty objects"));
      }
    }
    if (!hasDirtyObjects()) co_return true;
  }
  co_return false;
}

OneCommit::OneCommit() {
  try {
    _db = DatabaseManager::instance().databaseForCurrentAccount()->database();
    if (_db && _db->isOpen() && !_db->inTransaction()) _transaction.emplace(*_db, true);
  } catch (const std::exception& error) {
    // The work's statements commit one by one.
    databaseManagerLogger.fine(QStringLiteral("OneCommit: ") + QString::fromUtf8(error.what()));
  }
}

OneCommit::~OneCommit() {
  end();
}

bool OneCommit::end() {
  if (!_transaction) return _committed;
  try {
    if (_db->isOpen() && _db->inTransaction()) {
      _transaction->commit();
      StoreWriteFaults::instance().writeSucceeded();
    } else {
      // Closed or rolled back under the work: nothing of it is on disk.
      _committed = false;
    }
  } catch (const SqliteError& error) {
    _committed = false;
    StoreWriteFaults::instance().writeFailed(
        databaseManagerLogger,
        QStringLiteral("OneCommit: commit failed: ") + QString::fromUtf8(error.what()),
        error.code());
  } catch (const std::exception& error) {
    _committed = false;
    databaseManagerLogger.severe(QStringLiteral("OneCommit: commit failed: ") +
                                 QString::fromUtf8(error.what()));
  }
  // Rolls back what a failed commit left open, and marks the cache's writes unsaved.
  _transaction.reset();
  return _committed;
}

QCoro::Task<bool> DatabaseManager::writeAllDirtyObjectsWith(
    std::function<void(SqliteDatabase&)> alsoWrite) {
  return writeAllDirtyObjectsCommitted(std::move(alsoWrite), false);
}

QCoro::Task<bool> DatabaseManager::writeAllDirtyObjectsWithSyncInWorker(
    std::function<void(SqliteDatabase&)> alsoWrite) {
  return writeAllDirtyObjectsCommitted(std::move(alsoWrite), true);
}

std::shared_ptr<SqliteDatabase> DatabaseManager::currentAccountDatabase(
    const QString& operation) const {
  try {
    return databaseForCurrentAccount()->database();
  } catch (const std::exception& error) {
    databaseManagerLogger.warning(operation + QString::fromUtf8(error.what()));
  }
  return nullptr;
}

QCoro::Task<bool> DatabaseManager::writeAllDirtyObjectsCommitted(
    std::function<void(SqliteDatabase&)> alsoWrite, bool syncInWorker) {
  const std::shared_ptr<SqliteDatabase> db =
      currentAccountDatabase(QStringLiteral("writeAllDirtyObjectsWith: "));
  // A transaction of someone else's is not ours to join or to end.
  if (!db || db->inTransaction()) co_return false;
  std::vector<std::pair<DatabaseProvider*, QStringList>> unsaved;
  for (DatabaseProvider* provider : _providers) {
    if (provider->hasCache()) unsaved.emplace_back(provider, provider->unsavedKeys());
  }
  const auto markUnsavedAgain = [this, &unsaved] {
    for (const auto& [provider, keys] : unsaved) {
      if (std::find(_providers.begin(), _providers.end(), provider) != _providers.end())
        provider->markUnsaved(keys);
    }
  };
  // The server is told of what this commits: it must be on disk, not only in the log.
  const QString logPath = syncInWorker ? writeAheadLogPath(*db) : QString();
  std::optional<SqliteFullSync> fullSync;
  std::optional<SqliteTransaction> transaction;
  try {
    if (logPath.isEmpty()) fullSync.emplace(*db);
    transaction.emplace(*db, true);
  } catch (const std::exception& error) {
    databaseManagerLogger.warning(QStringLiteral("writeAllDirtyObjectsWith: ") +
                                  QString::fromUtf8(error.what()));
    co_return false;
  }
  // Tasks start at once: a write-all that did not finish here has suspended, and nothing else
  // has run on the event loop yet.
  auto writing = writeAllDirtyObjects();
  const bool suspended = !writing.isReady();
  bool written = false;
  bool committed = false;
  try {
    if (!suspended) {
      written = co_await std::move(writing);  // ready: no suspension
      if (written) alsoWrite(*db);
    }
    transaction->commit();
    committed = true;
    StoreWriteFaults::instance().writeSucceeded();
  } catch (const std::exception& error) {
    const auto* sqlite = dynamic_cast<const SqliteError*>(&error);
    StoreWriteFaults::instance().writeFailed(
        databaseManagerLogger,
        QStringLiteral("writeAllDirtyObjectsWith: rolled back: ") + QString::fromUtf8(error.what()),
        sqlite ? sqlite->code() : -1);
    transaction.reset();
    markUnsavedAgain();
    written = false;
  }
  fullSync.reset();
  if (committed && !logPath.isEmpty()) {
    // The flush waits in a worker; the event loop goes on meanwhile.
    QFuture<bool> syncing = QtConcurrent::run(&workerPool(), syncWriteAheadLog, logPath);
    const bool synced = co_await syncing;
    if (!synced) {
      databaseManagerLogger.warning(
          QStringLiteral("writeAllDirtyObjectsWith: the log could not be synced"));
      written = false;
    }
  }
  if (suspended) {
    databaseManagerLogger.info(
        QStringLiteral("writeAllDirtyObjectsWith: a save waited - committed what was written"));
    co_await std::move(writing);
    co_return false;
  }
  co_return written;
}

QCoro::Task<bool> DatabaseManager::syncCommittedWrites() {
  const std::shared_ptr<SqliteDatabase> db =
      currentAccountDatabase(QStringLiteral("syncCommittedWrites: "));
  if (!db) co_return false;
  const QString logPath = writeAheadLogPath(*db);
  if (logPath.isEmpty()) co_return true;
  QFuture<bool> syncing = QtConcurrent::run(&workerPool(), syncWriteAheadLog, logPath);
  const bool synced = co_await syncing;
  if (!synced)
    databaseManagerLogger.warning(
        QStringLiteral("syncCommittedWrites: the log could not be synced"));
  co_return synced;
}

bool DatabaseManager::hasLogFile(const SqliteDatabase& db) {
  return !writeAheadLogPath(db).isEmpty();
}

bool DatabaseManager::hasDirtyObjects() const {
  return std::any_of(_providers.begin(), _providers.end(), [](DatabaseProvider* provider) {
    return provider->hasCache() && provider->hasDirtyObjects();
  });
}

void DatabaseManager::registerProvider(DatabaseProvider* provider) {
  if (std::find(_providers.begin(), _providers.end(), provider) == _providers.end()) {
    _providers.push_back(provider);
  }
}

void DatabaseManager::unregisterProvider(DatabaseProvider* provider) {
  _providers.erase(std::remove(_providers.begin(), _providers.end(), provider), _providers.end());
}

std::vector<DatabaseProvider*> DatabaseManager::providers() const {
  return _providers;
}

std::shared_ptr<AccountDatabaseInstance> DatabaseManager::cachedInstance(
    const QString& accountGuid) const {
  auto found = _instances.find(accountGuid);
  return found == _instances.end() ? nullptr : found->second;
}

}  // namespace mervo
