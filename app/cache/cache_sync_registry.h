// The cache-backed providers (chats, messages, contacts, files) that hold dirty objects for a
// while before writing them. Before the process ends, every registered cache and every
// cache-backed provider of the database manager is synced.
#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace mervo {

class CacheSyncer {
 public:
  virtual ~CacheSyncer() = default;
  virtual QString cacheName() const = 0;
  // Writes the dirty objects under the cache's own lock (a sync already running finishes
  // first); false when a save failed.
  virtual QCoro::Task<bool> syncCache() = 0;
};

class CacheSyncRegistry {
 public:
  // How long the end of the process waits for the caches.
  static constexpr std::chrono::milliseconds kExitSyncBound{5000};

  static CacheSyncRegistry& instance();

  void add(CacheSyncer* cache);
  void remove(CacheSyncer* cache);
  QList<CacheSyncer*> caches() const { return _caches; }

  // Whether the account database is open; without it nothing is synced. Default: never.
  void setDatabaseOpenCheck(std::function<bool()> check) { _databaseOpen = std::move(check); }

  // Syncs every cache one after the other, bounded as a whole. Failures and the time limit are
  // logged as warnings; never throws. True when every cache was synced in time.
  QCoro::Task<bool> syncAll(std::chrono::milliseconds bound);
  // The one flush of every way the process ends (the tray's Quit, the window's close, the
  // termination signals): syncAll within kExitSyncBound.
  QCoro::Task<bool> syncAllBeforeExit();

 private:
  QList<CacheSyncer*> _caches;
  std::function<bool()> _databaseOpen;
};

}  // namespace mervo
