#include "database/providers/cached_db_provider.h"

#include "functions/async.h"
#include "functions/logger.h"

namespace mervo {

namespace {
// Fewer rows are freed where they were read: a worker's turn costs more.
constexpr std::size_t kRowsFreedApart = 64;
}  // namespace

CachedDbProvider::CachedDbProvider(QString name, const Logger* logger)
    : TableDbProvider(std::move(name), logger) {
  CacheSyncRegistry::instance().add(this);
}

CachedDbProvider::~CachedDbProvider() {
  CacheSyncRegistry::instance().remove(this);
  _databaseListener.stop();
}

QCoro::Task<bool> CachedDbProvider::syncCache() {
  return _cache->syncCache();
}

void CachedDbProvider::bound(const std::shared_ptr<AccountDatabaseInstance>& /*previous*/) {
  const Logger* log = _logger;
  _databaseListener.listen(_dbI.get(),
                           [log] { log->fine(QStringLiteral("_databaseChanged() called.")); });
  if (_cache) {
    _cache->reset();
    return;
  }
  DynamicCacheCallbacks callbacks = cacheCallbacks();
  callbacks.keepUndo = undoKeeper();
  _cache = std::make_unique<DynamicCache>(providerName(), std::move(callbacks));
  _cacheListener.listen(_cache.get(), [this] { notifyListeners(QStringLiteral("_cacheChanged")); });
}

QCoro::Task<> CachedDbProvider::addItemListener(QString tag, QString guid, ItemListenerGuard guard,
                                                CacheItemListener listener) {
  CacheItemListener guarded = [this, tag, guard, listener = std::move(listener)](
                                  const QString& key, const CacheObject& object, ItemState state,
                                  MemberLastTouched member) {
    const auto alive = guard.lock();
    if (!alive) {
      removeItemListener(tag, key);
      return;
    }
    listener(key, object, state, member);
  };
  co_await _cache->addCacheItemListener(std::move(tag), std::move(guid), std::move(guarded));
}

void CachedDbProvider::removeItemListener(const QString& tag, const QString& guid) {
  _cache->removeCacheItemListener(tag, guid);
}

std::optional<Json> CachedDbProvider::loadRow(const QString& table, const QString& guid,
                                              SqlRow* row) {
  auto db = database();
  if (!db) return std::nullopt;
  std::vector<SqlRow> rows;
  try {
    rows = db->query(QStringLiteral("SELECT * FROM %1 WHERE guid = ?").arg(table), {sqlText(guid)});
  } catch (const SqliteError& error) {
    _logger->severe(QStringLiteral("_dbObjectLoader: ") + error.message());
    return std::nullopt;
  }
  if (rows.empty()) {
    _logger->info(QStringLiteral("_dbObjectLoader: No record for ") + guid);
    return std::nullopt;
  }
  if (rows.size() > 1) {
    _logger->warning(QStringLiteral("_dbObjectLoader: We got %1 times the same ").arg(rows.size()) +
                     guid);
  }
  if (row) *row = rows.front();
  return _dbI->decryptedDataMap(rows.front());
}

void CachedDbProvider::preloadObjects(const QString& table, const QStringList& guids,
                                      const RowReader& read) {
  auto db = database();
  if (!db) return;
  QStringList missing;
  for (const QString& guid : guids) {
    if (!guid.isEmpty() && !_cache->item(guid) && !missing.contains(guid)) missing << guid;
  }
  // A statement's variables are bounded; rows built in one turn are far fewer.
  constexpr qsizetype kGuidsPerQuery = 200;
  for (qsizetype at = 0; at < missing.size(); at += kGuidsPerQuery) {
    const QStringList part = missing.mid(at, kGuidsPerQuery);
    SqlParams params;
    params.reserve(std::size_t(part.size()));
    for (const QString& guid : part) params.push_back(sqlText(guid));
    const QString marks = QStringList(part.size(), QStringLiteral("?")).join(QLatin1Char(','));
    std::vector<SqlRow> rows;
    try {
      rows = db->query(QStringLiteral("SELECT * FROM %1 WHERE guid IN (%2)").arg(table, marks),
                       params);
    } catch (const SqliteError& error) {
      _logger->severe(QStringLiteral("preloadObjects: ") + error.message());
      return;
    }
    for (const SqlRow& row : rows) {
      const QString guid = row.text(u"guid").value_or(QString());
      const auto json = _dbI->decryptedDataMap(row);
      if (!json) continue;
      try {
        if (CacheObject object = read(row, *json)) _cache->addLoadedItem(guid, std::move(object));
      } catch (const JsonReadError&) {
        // Its loader reads it again and reports it.
      }
    }
  }
}

CacheObject CachedDbProvider::loadObject(const QString& table, const QString& guid,
                                         const RowReader& read) {
  SqlRow row;
  const auto json = loadRow(table, guid, &row);
  if (!json) return {};
  try {
    return read(row, *json);
  } catch (const JsonReadError& error) {
    _logger->severe(QStringLiteral("_dbObjectLoader: Got ") + error.message() +
                    QStringLiteral(" for rep = ") + guid);
  }
  return {};
}

QCoro::Task<std::vector<CacheObject>> CachedDbProvider::cachedQuery(QString queryKey, QString sql,
                                                                    SqlParams params,
                                                                    QueryLogTexts texts,
                                                                    RowReader read,
                                                                    bool readInWorkers) {
  std::vector<CacheObject> result = _cache->loadItemsForIndex(queryKey);
  if (!result.empty()) co_return result;
  const bool synced = co_await _cache->syncCache();
  if (!synced) _logger->severe(texts.syncFailed);
  auto db = database();
  if (!db) co_return result;
  auto rows = std::make_shared<std::vector<SqlRow>>();
  const auto instance = _dbI;
  std::vector<DatabaseInstance::ReadRow> objects;
  std::vector<std::optional<Json>> maps;
  // The start's thousand chats take milliseconds to step through and more to decode: a worker
  // reads them on a connection of its own and hands them to the decoding workers as it goes,
  // while the event loop builds the home. The cache was just written, so its rows are there.
  bool apart = false;
  if (readInWorkers) {
    auto querying = instance->queryDataRowsApart(sql, params, read);
    auto queried = co_await std::move(querying);
    // An account switch meanwhile: these rows belong to the previous account's cache.
    if (_dbI != instance) co_return result;
    if (queried) {
      *rows = std::move(queried->rows);
      objects = std::move(queried->objects);
      apart = true;
    }
  }
  if (!apart) {
    try {
      *rows = db->query(sql, params);
    } catch (const SqliteError& error) {
      _logger->severe(texts.unreadable + QLatin1Char(' ') + error.message());
      co_return result;
    }
  }
  // A thousand chats or contacts take a good part of the start to decrypt: workers do it.
  // Bound first: an argument converted inside the awaited expression is a temporary.
  if (!apart && readInWorkers) {
    const std::shared_ptr<const std::vector<SqlRow>> decoded = rows;
    auto reading = instance->readDataRows(decoded, read);
    objects = co_await std::move(reading);
  } else if (!apart) {
    const std::shared_ptr<const std::vector<SqlRow>> decoded = rows;
    auto decoding = instance->decryptedDataMaps(decoded);
    maps = co_await std::move(decoding);
    objects.resize(maps.size());
    for (std::size_t i = 0; i < maps.size(); ++i) objects[i].decoded = maps[i].has_value();
  }
  // An account switch meanwhile: these rows belong to the previous account's cache.
  if (_dbI != instance) co_return result;
  bool newerThanItsRow = false;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const SqlRow& row = (*rows)[i];
    const QString guid = row.text(u"guid").value_or(QString());
    DatabaseInstance::ReadRow& made = objects[i];
    if (!made.decoded) {
      _logger->warning(texts.undecryptable + QLatin1Char(' ') + guid +
                       QStringLiteral(" (Index i = %1)").arg(i));
      continue;
    }
    if (const auto cached = _cache->item(guid); cached && cached->isDirty()) {
      result.push_back(cached->object());
      _cache->saveItemSync(guid, cached->object(), true, queryKey, false);
      newerThanItsRow = true;
      continue;
    }
    if (!readInWorkers) {
      try {
        made.object = read(row, *maps[i]);
      } catch (const JsonReadError& error) {
        made.readError = error.message();
      }
    }
    if (made.readError) {
      _logger->warning(texts.unreadable + QLatin1Char(' ') + guid + texts.unreadableSeparator +
                       *made.readError);
      continue;
    }
    if (!made.object) continue;
    result.push_back(made.object);
    _cache->saveItemSync(guid, std::move(made.object), false, queryKey, false);
  }
  // An object changed since its row matched the query may no longer match it: the next query
  // reads the store again rather than this result.
  if (newerThanItsRow) _cache->removeIndexKey(queryKey);
  // A thousand rows' columns take a good part of a millisecond to free, on the way to the
  // start's first frame: a worker frees them.
  if (rows->size() >= kRowsFreedApart) workerPool().start([rows = std::move(rows)] {});
  co_return result;
}

}  // namespace mervo
