/*
 * Writes out the registered caches and the database manager's cache-backed providers one after the
 * other, under one time limit. syncAll hands a copy of the registered list to syncEach, which
 * appends a temporary adapter for each provider not already in it and awaits them in turn. The two
 * share a flag that syncAll sets on timeout and syncEach reads before it starts the next cache.
 * Without a database-open check that returns true, syncAll reports success and touches nothing.
 */
#include "cache/cache_sync_registry.h"

#include "database/database_manager.h"
#include "functions/async.h"
#include "functions/logger.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace mervo {

namespace {
const Logger cacheSyncRegistryLogger("CacheSync");

// Having nothing to write counts as success, so a provider that has gone does not turn the overall
// result false.
QCoro::Task<bool> nothingToSync() {
  co_return true;
}

// A cache-backed table provider of the database manager.
class ProviderSyncer : public CacheSyncer {
 public:
  explicit ProviderSyncer(DatabaseProvider* provider) : _provider(provider) {}
  QString cacheName() const override { return _name; }
  QCoro::Task<bool> syncCache() override {
    // A provider may have gone while an earlier cache was written.
    const auto current = DatabaseManager::instance().providers();
    if (std::find(current.begin(), current.end(), _provider) == current.end()) {
      return nothingToSync();
    }
    return _provider->syncCache();
  }

 private:
  DatabaseProvider* _provider;
  // Read once at construction, so cacheName() needs no provider that may be gone by then. It
  // relies on _provider being declared, and so initialised, first.
  QString _name = _provider->providerName();
};

QCoro::Task<bool> syncEach(QList<CacheSyncer*> caches, std::shared_ptr<bool> cancelled) {
  bool allSynced = true;
  std::vector<std::unique_ptr<ProviderSyncer>> providers;
  for (DatabaseProvider* provider : DatabaseManager::instance().providers()) {
    if (!provider->hasCache()) continue;
    // Those registered themselves are in the list already.
    if (auto* own = dynamic_cast<CacheSyncer*>(provider); own && caches.contains(own)) {
      continue;
    }
    providers.push_back(std::make_unique<ProviderSyncer>(provider));
  }
  // The list gets raw pointers; the adapters stay owned by `providers` until this coroutine ends.
  for (const auto& provider : providers) caches << provider.get();
  for (CacheSyncer* cache : caches) {
    if (*cancelled) co_return false;
    const QString name = cache->cacheName();
    // Each cache has its own try block, so one that fails or throws does not keep the later ones
    // from being written.
    try {
      auto task = cache->syncCache();
      const bool saved = co_await std::move(task);
      if (!saved) {
        cacheSyncRegistryLogger.warning(QStringLiteral("syncAll: saving ") + name +
                                        QStringLiteral(" failed"));
        allSynced = false;
      }
    } catch (const std::exception& e) {
      cacheSyncRegistryLogger.warning(QStringLiteral("syncAll: saving ") + name +
                                      QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
      allSynced = false;
    }
  }
  co_return allSynced;
}
}  // namespace

CacheSyncRegistry& CacheSyncRegistry::instance() {
  static CacheSyncRegistry registry;
  return registry;
}

void CacheSyncRegistry::add(CacheSyncer* cache) {
  if (cache && !_caches.contains(cache)) _caches << cache;
}

void CacheSyncRegistry::remove(CacheSyncer* cache) {
  _caches.removeAll(cache);
}

QCoro::Task<bool> CacheSyncRegistry::syncAllBeforeExit() {
  return syncAll(kExitSyncBound);
}

QCoro::Task<bool> CacheSyncRegistry::syncAll(std::chrono::milliseconds bound) {
  if (!_databaseOpen || !_databaseOpen()) co_return true;
  // Shared ownership, because syncEach may still read the flag after the timeout has ended this
  // call.
  auto cancelled = std::make_shared<bool>(false);
  try {
    auto task = callWithTimeout(syncEach(_caches, cancelled), bound);
    const bool allSynced = co_await std::move(task);
    co_return allSynced;
  } catch (const TimeoutError&) {
    // The caches not reached yet are skipped; the one running finishes on its own.
    *cancelled = true;
    cacheSyncRegistryLogger.warning(
        QStringLiteral("syncAll: caches not synced within %1 ms").arg(bound.count()));
    co_return false;
  }
}

}  // namespace mervo
