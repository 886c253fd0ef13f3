// The process-wide map from account GUID to its database instance, and the table providers
// that bind to the current account's database.
#pragma once

#include "database/database_instance.h"
#include "model/account_info.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace mervo {

// A table provider: binds to the current account's database in its set-up step. Providers
// register themselves while they exist, so that an account switch can re-bind them.
class DatabaseProvider {
 public:
  virtual ~DatabaseProvider() = default;
  virtual QString providerName() const = 0;
  // The set-up step: binds to the current account's database; throws DatabaseError.
  virtual void initialize() = 0;
  // Cache-backed providers write their dirty objects; true when nothing stays dirty.
  virtual bool hasCache() const { return false; }
  virtual QCoro::Task<bool> syncCache();
  // Whether its cache holds objects not written yet.
  virtual bool hasDirtyObjects() const { return false; }
  // What a sync would write now, and the way back after a rolled-back write of them.
  virtual QStringList unsavedKeys() const { return {}; }
  virtual void markUnsaved(const QStringList& keys) { Q_UNUSED(keys); }
};

class DatabaseManager {
 public:
  static DatabaseManager& instance();

  // The cached instance (reopened when it was closed), else a newly opened one; absent when it
  // cannot be opened. `forceNew` destroys a cached instance and its files first.
  QCoro::Task<std::shared_ptr<AccountDatabaseInstance>> databaseForAccount(AccountInfo info,
                                                                           bool forceNew = false);
  // Throws DatabaseError "DatabaseManager: No Current Account" or "DatabaseManager: No Database".
  std::shared_ptr<AccountDatabaseInstance> databaseForCurrentAccount() const;
  QCoro::Task<> destroyDatabaseInstance(std::shared_ptr<AccountDatabaseInstance> instance);
  // Closes the account's cached instance and forgets it; its files stay. The next
  // `databaseForAccount` opens the file anew under the key it is given.
  QCoro::Task<> forgetDatabaseInstance(QString accountGuid);
  // Runs the set-up step of every existing provider again, in the fixed order.
  void reInitDatabaseProviders();
  // Writes what the existing cache-backed providers hold dirty, to the database they are bound
  // to now, again while a write made meanwhile left something dirty. The account switch runs it
  // before it closes the old database, quitting before the process ends. True when no cache
  // holds anything dirty afterwards.
  QCoro::Task<bool> writeAllDirtyObjects();
  // The same and then `alsoWrite`, in one transaction that is committed before anything else
  // runs on the event loop, so that no other writer's statement joins it or waits for it.
  // False, with nothing of it on disk and the objects dirty again, when a write or the commit
  // failed; also false when a cache's save had to wait: what was written until then is then
  // committed on its own (as the write-all step does), and `alsoWrite` has not run.
  QCoro::Task<bool> writeAllDirtyObjectsWith(std::function<void(SqliteDatabase&)> alsoWrite);
  // The same, but the commit only appends to the log, which a worker then syncs while the event
  // loop goes on (a disk's flush takes milliseconds here); true once the sync is done as well.
  // A database without a file of its own syncs at the commit instead.
  QCoro::Task<bool> writeAllDirtyObjectsWithSyncInWorker(
      std::function<void(SqliteDatabase&)> alsoWrite);
  // What the current account's commits appended to the write-ahead log, to the disk: a worker
  // syncs the log while the event loop goes on; true once that is done, at once for a database
  // without a log file of its own (whose commits that the server hears of sync in place).
  QCoro::Task<bool> syncCommittedWrites();
  // False for a database in memory or opened by URI: its log (if any) is not found by name.
  static bool hasLogFile(const SqliteDatabase& db);
  bool hasDirtyObjects() const;

  void registerProvider(DatabaseProvider* provider);
  void unregisterProvider(DatabaseProvider* provider);
  std::vector<DatabaseProvider*> providers() const;

  std::shared_ptr<AccountDatabaseInstance> cachedInstance(const QString& accountGuid) const;

  // Forgets the cached instances, as a new process would; the providers stay registered.
  static void resetForTests();

 private:
  DatabaseManager() = default;
  QCoro::Task<bool> writeAllDirtyObjectsCommitted(std::function<void(SqliteDatabase&)> alsoWrite,
                                                  bool syncInWorker);
  // The current account's connection; null, with a warning after `operation`, without one.
  std::shared_ptr<SqliteDatabase> currentAccountDatabase(const QString& operation) const;

  std::map<QString, std::shared_ptr<AccountDatabaseInstance>> _instances;
  std::vector<DatabaseProvider*> _providers;
};

}  // namespace mervo
