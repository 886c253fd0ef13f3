#include "cache/cache_sync_registry.h"

#include "functions/async.h"
#include "functions/logger.h"

#include <memory>

namespace mervo {

namespace {
const Logger logger("CacheSync");

QCoro::Task<bool> syncEach(QList<CacheSyncer*> caches, std::shared_ptr<bool> cancelled) {
  bool allSynced = true;
  for (CacheSyncer* cache : caches) {
    if (*cancelled) co_return false;
    const QString name = cache->cacheName();
    try {
      auto task = cache->syncCache();
      const bool saved = co_await std::move(task);
      if (!saved) {
        logger.warning(QStringLiteral("syncAll: saving ") + name + QStringLiteral(" failed"));
        allSynced = false;
      }
    } catch (const std::exception& e) {
      logger.warning(QStringLiteral("syncAll: saving ") + name + QStringLiteral(" failed: ") +
                     QString::fromUtf8(e.what()));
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

QCoro::Task<bool> CacheSyncRegistry::syncAll(std::chrono::milliseconds bound) {
  if (!_databaseOpen || !_databaseOpen()) co_return true;
  auto cancelled = std::make_shared<bool>(false);
  try {
    auto task = callWithTimeout(syncEach(_caches, cancelled), bound);
    const bool allSynced = co_await std::move(task);
    co_return allSynced;
  } catch (const TimeoutError&) {
    // The caches not reached yet are skipped; the one running finishes on its own.
    *cancelled = true;
    logger.warning(QStringLiteral("syncAll: caches not synced within %1 ms").arg(bound.count()));
    co_return false;
  }
}

}  // namespace mervo
