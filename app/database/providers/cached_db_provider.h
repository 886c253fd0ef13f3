// The common part of the cache-backed table providers (chats, contacts, files): a DynamicCache
// with the provider's loader, saver and remover, made at the first binding and reset at every
// later one; the item listeners of the screens and list models; and the cached query step.
#pragma once

#include "cache/cache_sync_registry.h"
#include "cache/dynamic_cache.h"
#include "database/providers/table_db_provider.h"

#include <functional>
#include <memory>
#include <vector>

namespace mervo {

// Whoever registers an item listener hands in a weak reference to something it owns (its own
// shared state, or a token member): once that is gone, the callback is never called again and
// is dropped at its next change. Pages that close without removing their listeners are thus
// safe.
using ItemListenerGuard = std::weak_ptr<const void>;

class CachedDbProvider : public TableDbProvider, public CacheSyncer {
 public:
  ~CachedDbProvider() override;

  bool hasCache() const override { return true; }
  QCoro::Task<bool> syncCache() override;
  bool hasDirtyObjects() const override { return _cache->hasDirtyItems(); }
  QStringList unsavedKeys() const override { return _cache->unsavedKeys(); }
  void markUnsaved(const QStringList& keys) override { _cache->markUnsaved(keys); }
  QString cacheName() const override { return providerName(); }

  // One callback per tag and key: a second registration under the same tag replaces the first.
  // Tags must therefore differ between listener instances that live at the same time.
  QCoro::Task<> addItemListener(QString tag, QString guid, ItemListenerGuard guard,
                                CacheItemListener listener);
  void removeItemListener(const QString& tag, const QString& guid);

  DynamicCache& cache() { return *_cache; }
  const QStringList& orphans() const { return _cache->orphans(); }

 protected:
  CachedDbProvider(QString name, const Logger* logger);

  virtual DynamicCacheCallbacks cacheCallbacks() = 0;
  void bound(const std::shared_ptr<AccountDatabaseInstance>& previous) override;

  // The log lines of a query. Rows are named by their GUID, never by their content.
  struct QueryLogTexts {
    QString syncFailed;     // SEVERE when the cache cannot be written first
    QString undecryptable;  // WARNING: + " " + GUID + " (Index i = " + i + ")"
    QString unreadable;     // WARNING: + " " + GUID + unreadableSeparator + error
    QString unreadableSeparator = QStringLiteral(" => ");
  };
  // Gives the object of a decrypted row; throws JsonReadError.
  using RowReader = std::function<CacheObject(const SqlRow& row, const Json& json)>;
  // The cached result for `queryKey` when it is not empty; otherwise syncs the cache, runs the
  // query and caches every row read, clean, under the query key, without notifying. A key still
  // dirty in the cache (its save failed) keeps the cached object: the row is older.
  // With `readInWorkers`, `read` runs in the decrypting workers (it must then touch nothing but
  // its arguments), so that the event loop only caches the objects.
  QCoro::Task<std::vector<CacheObject>> cachedQuery(QString queryKey, QString sql, SqlParams params,
                                                    QueryLogTexts texts, RowReader read,
                                                    bool readInWorkers = false);

  // Reads the rows of those `guids` of `table` the cache does not hold in one query and caches
  // each object `read` gives, clean, as their loader would; a row that does not read is left to
  // its loader, which reports it.
  void preloadObjects(const QString& table, const QStringList& guids, const RowReader& read);

  // The loader for one GUID of `table` (the texts of the object loaders); `row` receives the
  // row that was decrypted.
  std::optional<Json> loadRow(const QString& table, const QString& guid, SqlRow* row = nullptr);
  // The loader's object: the row read by `read`; null when absent or unreadable (logged with
  // the GUID, never the content).
  CacheObject loadObject(const QString& table, const QString& guid, const RowReader& read);

 private:
  std::unique_ptr<DynamicCache> _cache;
  ChangeSubscription _databaseListener;
  ChangeSubscription _cacheListener;
};

}  // namespace mervo
