/*
 * Keeps objects in memory by key and writes the dirty ones back later through the saver callback.
 * saveItemSync puts an object in and marks it; a one-shot timer, rearmed by alarm until it is
 * stopped, runs syncCache, which hands the dirty items in turn to saveOne. Items left with only
 * the cache's own listener entry are orphans, which snooze drops once they are clean. Loads,
 * syncs, renames and the clean-up take the mutex in _life, but saveItemSync, removals and
 * releaseItems do not, so a task has to check again after an await what the cache still holds.
 */
#include "cache/dynamic_cache.h"

#include "database/store_hooks.h"
#include "functions/logger.h"

namespace mervo {
namespace {

const Logger dynamicCacheLogger(QStringLiteral("DynamicCache"));

// One text for the cache's own listener entry of every item.
const QString& ownListenerKey() {
  static const QString key = QString::fromLatin1(DynamicCache::kOwnListener);
  return key;
}

}  // namespace

// --- DynamicCacheItem ---

QStringList DynamicCacheItem::listenerKeys() const {
  QStringList keys;
  for (const auto& [key, listener] : _listeners) keys << key;
  return keys;
}

QString DynamicCacheItem::describe() const {
  return QStringLiteral("DynamicCacheItem(%1, %2, dirty = %3, inFlight = %4)")
      .arg(_key, enumLogText(_state), _dirty ? QStringLiteral("true") : QStringLiteral("false"),
           _inFlight ? QStringLiteral("true") : QStringLiteral("false"));
}

// --- Items ---

DynamicCacheItemPtr DynamicCache::Items::find(const QString& key) const {
  auto it = _where.constFind(key);
  return it == _where.cend() ? nullptr : (*it)->second;
}

// A key already held keeps its place and position when its item is replaced; a new key goes to the
// end. With A, B, C at 1, 2, 3, putting B again leaves it at 2, while removing B and then putting
// it gives it 4.
void DynamicCache::Items::put(const QString& key, DynamicCacheItemPtr item) {
  auto it = _where.find(key);
  if (it != _where.end()) {
    item->_position = (*it)->second->_position;
    (*it)->second = std::move(item);
    return;
  }
  item->_position = ++_nextPosition;
  _list.emplace_back(key, std::move(item));
  // Iterators of a std::list stay valid while other entries come and go, so the hash can keep them
  // for direct access.
  _where.insert(key, std::prev(_list.end()));
}

void DynamicCache::Items::remove(const QString& key) {
  auto it = _where.find(key);
  if (it == _where.end()) return;
  // The list entry goes first, because the iterator to it is read from the hash entry erased next.
  _list.erase(*it);
  _where.erase(it);
}

void DynamicCache::Items::clear() {
  _list.clear();
  _where.clear();
}

QStringList DynamicCache::Items::keys() const {
  QStringList keys;
  for (const auto& [key, item] : _list) keys << key;
  return keys;
}

std::vector<std::pair<QString, DynamicCacheItemPtr>> DynamicCache::Items::entries() const {
  return {_list.begin(), _list.end()};
}

// --- DynamicCache ---

DynamicCache::DynamicCache(QString name, DynamicCacheCallbacks callbacks)
    : ChangeNotifier(&dynamicCacheLogger),
      _name(std::move(name)),
      _loader(std::move(callbacks.loader)),
      _saver(std::move(callbacks.saver)),
      _remover(std::move(callbacks.remover)),
      _passive(callbacks.passive),
      _keepUndo(std::move(callbacks.keepUndo)) {
  // The timer runs from construction on, even while the cache is empty.
  startSyncTimer();
}

DynamicCache::~DynamicCache() {
  // Suspended tasks and kept undo callbacks look at this flag before they touch the cache again.
  _life->alive = false;
  _timer.reset();
}

// Makes a clean item in state `added` and lists its key as an orphan, but does not store it: the
// caller must put() it. The own entry has no callback; callListeners recognises it by its key.
DynamicCacheItemPtr DynamicCache::newItem(const QString& key, CacheObject object) {
  auto item = std::make_shared<DynamicCacheItem>(key, std::move(object), _name);
  item->_listeners.emplace_back(ownListenerKey(), nullptr);
  addOrphan(key);
  return item;
}

void DynamicCache::put(const QString& key, const DynamicCacheItemPtr& item, bool notify) {
  _items.put(key, item);
  if (notify) callListeners(item);
}

void DynamicCache::putBack(const QString& key, const DynamicCacheItemPtr& item) {
  if (_items.find(key) == item) _items.put(key, item);
}

void DynamicCache::callListeners(const DynamicCacheItemPtr& item) {
  // Listeners add and remove listeners while they are called.
  const auto listeners = item->_listeners;
  for (const auto& [listenerKey, listener] : listeners) {
    if (listenerKey == QLatin1String(kOwnListener)) {
      ownListener(item->_key, item->_state);
    } else if (listener && *listener) {
      (*listener)(item->_key, item->_object, item->_state, MemberLastTouched::state);
    }
  }
}

void DynamicCache::ownListener(const QString& key, ItemState state) {
  addOrphan(key);
  notifyCache(QStringLiteral("No item listener for ") + key + QStringLiteral(" => ") +
              enumLogText(state) + QStringLiteral(" (") + enumLogText(MemberLastTouched::state) +
              QStringLiteral(") => orphaned"));
}

void DynamicCache::notifyCache(const QString& reason) {
  // Passive silences only the cache's own notices; the listeners of single items are still called.
  if (_passive) return;
  notifyListeners(_name + QLatin1Char(' ') + reason);
}

// The set and the list hold the same keys: the set answers membership quickly, the list keeps the
// order in which keys became orphans.
void DynamicCache::addOrphan(const QString& key) {
  if (_orphanSet.contains(key)) return;
  _orphanSet.insert(key);
  _orphans << key;
}

void DynamicCache::removeOrphan(const QString& key) {
  // Asking the set first spares a scan of the list for a key that is no orphan.
  if (!_orphanSet.remove(key)) return;
  _orphans.removeOne(key);
}

void DynamicCache::dropIndex() {
  _index.clear();
}

// Takes the key out of every trace of it in memory. Query results that listed it stay, one key
// shorter, unlike in releaseItems(), where they are dropped whole.
void DynamicCache::rawRemove(const QString& key) {
  for (auto it = _index.begin(); it != _index.end(); ++it) {
    if (it->members.remove(key)) it->keys.removeAll(key);
  }
  removeOrphan(key);
  _dirtyKeys.remove(key);
  _items.remove(key);
}

// The flag on the item and the key in _dirtyKeys have to change together, because dirtyKeys()
// needs both to report an item. The item's state is left to the caller.
void DynamicCache::setDirty(const QString& key, DynamicCacheItem& item, bool dirty) {
  item._dirty = dirty;
  if (dirty) {
    _dirtyKeys.insert(key);
  } else {
    _dirtyKeys.remove(key);
  }
}

void DynamicCache::markUnsaved(const QStringList& keys) {
  for (const QString& key : keys) {
    const DynamicCacheItemPtr item = _items.find(key);
    if (!item) continue;
    item->_state = ItemState::modified;
    setDirty(key, *item, true);
  }
}

QStringList DynamicCache::dirtyKeys() const {
  std::vector<std::pair<quint64, QString>> held;
  held.reserve(std::size_t(_dirtyKeys.size()));
  for (const QString& key : _dirtyKeys) {
    // The set can hold keys that no longer count, for example when a save failed for an item that
    // was removed meanwhile, so the item and its flag decide.
    const auto item = _items.find(key);
    if (item && item->_dirty) held.emplace_back(item->_position, key);
  }
  // A hash set has no useful order; sorting by position restores the cache's. Positions 7, 2 and 5
  // come out as 2, 5, 7.
  std::sort(held.begin(), held.end());
  QStringList keys;
  keys.reserve(qsizetype(held.size()));
  for (auto& [position, key] : held) keys << std::move(key);
  return keys;
}

DynamicCacheItemPtr DynamicCache::item(const QString& key) const {
  return _items.find(key);
}

QStringList DynamicCache::keys() const {
  return _items.keys();
}

DynamicCacheItemPtr DynamicCache::saveItemSync(const QString& key, CacheObject object, bool dirty,
                                               const QString& forCacheIndex, bool notify) {
  DynamicCacheItemPtr item = _items.find(key);
  if (!item) {
    item = newItem(key, std::move(object));
  } else {
    // The item itself is kept and only its object replaced, so the listeners registered on it stay
    // and hear of the change.
    item->_object = std::move(object);
    item->_state = ItemState::modified;
  }
  // The latest call decides: dirty = false also clears a mark set earlier, and the next sync then
  // passes the item over.
  setDirty(key, *item, dirty);
  put(key, item, notify);
  // With a query key, only that query's result grows, and a key already in it is not added twice.
  // Without one, a key new to the cache drops every kept result, since any of them might have to
  // list it; saving over a held key leaves them alone.
  if (!forCacheIndex.isEmpty()) {
    QueryIndex& index = _index[forCacheIndex];
    if (!index.members.contains(key)) {
      index.members.insert(key);
      index.keys << key;
    }
  } else if (item->_state == ItemState::added) {
    dropIndex();
  }
  awake();
  return item;
}

bool DynamicCache::addLoadedItem(const QString& key, CacheObject object) {
  if (_items.find(key)) return false;
  put(key, newItem(key, std::move(object)), false);
  awake();
  return true;
}

CacheObject DynamicCache::loadItemSync(const QString& key) {
  // Even a lookup that finds nothing restarts a timer that a snooze had stopped.
  awake();
  const auto item = _items.find(key);
  return item ? item->_object : nullptr;
}

QCoro::Task<CacheObject> DynamicCache::loadItemAsync(QString key) {
  // This copy outlives the cache, so it can still be read after an await. Once `alive` is false,
  // no member may be touched.
  auto life = _life;
  CacheObject result = co_await loaderStep(key, false);
  if (!life->alive) co_return result;
  if (!result) {
    dynamicCacheLogger.warning(QStringLiteral("loadItemAsync") + _name +
                               QStringLiteral(" no db item for ") + key);
  }
  awake();
  co_return result;
}

std::vector<CacheObject> DynamicCache::loadItemsForIndex(const QString& queryKey) const {
  std::vector<CacheObject> out;
  if (queryKey.isEmpty()) return out;
  auto found = _index.constFind(queryKey);
  if (found == _index.cend()) return out;
  for (const QString& key : found->keys) {
    // Keys without an item are skipped, so the result can be shorter than the kept key list.
    if (const auto item = _items.find(key)) out.push_back(item->_object);
  }
  return out;
}

QCoro::Task<CacheObject> DynamicCache::loaderStep(QString key, bool notify) {
  auto life = _life;
  // Held until the load is done, so a load cannot overlap a sync or a rename of the same cache.
  // The cache may have gone during the wait, hence the check that follows.
  auto locker = co_await life->mutex.lock();
  if (!life->alive) co_return CacheObject();
  bool created = false;
  DynamicCacheItemPtr item = _items.find(key);
  if (!item) {
    item = newItem(key, nullptr);
    created = true;
  } else if (item->_dirty) {
    dynamicCacheLogger.warning(QStringLiteral("_itemAsyncLoader: ") + _name + QLatin1Char(' ') +
                               key + QStringLiteral(" is DIRTY"));
    // A copy: QCoro's co_return moves from an lvalue, which would empty the cache's object.
    CacheObject object = item->_object;
    co_return object;
  }
  // The item is in the cache before the loader runs, so a held key can have a null object during a
  // first load and after a failed one. releaseItems() takes no lock; this flag tells it to leave a
  // clean item alone while it is being loaded.
  item->_inFlight = true;
  put(key, item, false);

  CacheObject result;
  if (!_loader) {
    dynamicCacheLogger.warning(QStringLiteral("_itemAsyncLoader: ") + _name +
                               QStringLiteral(" has no loader for ") + key);
  } else {
    try {
      result = co_await _loader(key);
      if (!life->alive) co_return result;
      item->_object = result;
      item->_state = ItemState::synced;
      setDirty(key, *item, false);
    } catch (...) {
      if (!life->alive) co_return CacheObject();
      dynamicCacheLogger.warning(QStringLiteral("_itemAsyncLoader: ") + _name +
                                 QStringLiteral(" loading ") + key + QStringLiteral(" failed: ") +
                                 exceptionText(std::current_exception()));
      result = nullptr;
    }
  }
  // A key the cache did not hold before makes the kept query results go, whether or not the load
  // succeeded.
  if (created) dropIndex();
  item->_inFlight = false;
  // The key may have been removed or given another item during the load; this one is then not put
  // back and nobody is notified.
  if (_items.find(key) == item) put(key, item, notify);
  co_return result;
}

void DynamicCache::removeItem(const QString& key, bool fromDb) {
  if (!fromDb) {
    rawRemove(key);
    return;
  }
  runDetached(removeFromDb(key), QStringLiteral("removeItem"));
}

// Takes no lock: changeItemKey calls this while it holds the mutex. A removal can therefore land
// in the middle of a load or save, which is why those check the key again before putting their
// item back.
QCoro::Task<> DynamicCache::removeFromDb(QString key) {
  auto life = _life;
  bool removed = false;
  if (!_remover) {
    dynamicCacheLogger.warning(QStringLiteral("_itemAsyncRemover: No remover for key ") + key);
  } else {
    try {
      removed = co_await _remover(key);
    } catch (...) {
      removed = false;
    }
    if (!life->alive) co_return;
  }
  if (!removed) {
    dynamicCacheLogger.warning(QStringLiteral("removeItem: ") + _name + QLatin1Char(' ') + key +
                               QStringLiteral(" from db failed!"));
  }
  // Reached without a remover and after a failed removal too; the key leaves memory either way and
  // only the log tells the difference.
  rawRemove(key);
}

// Moves the same item object to the new key, so its listeners come along. The saver is called
// under the new key, and the old key's removal then goes through the remover in the background. An
// unknown old key changes nothing.
QCoro::Task<> DynamicCache::changeItemKey(QString oldKey, QString newKey, CacheObject object) {
  auto life = _life;
  auto locker = co_await life->mutex.lock();
  if (!life->alive) co_return;
  DynamicCacheItemPtr item = _items.find(oldKey);
  if (!item) co_return;
  item->_object = object;
  put(oldKey, item, false);
  bool saved = false;
  if (!_saver) {
    dynamicCacheLogger.warning(QStringLiteral("changeItemKey: No saver for dci (") +
                               item->describe() + QStringLiteral(") with key ") + oldKey);
  } else {
    try {
      saved = co_await _saver(newKey, object);
    } catch (...) {
      saved = false;
    }
    if (!life->alive) co_return;
  }
  // The dirty flag moves with the item but the set goes by key, so the old key has to be taken out
  // separately.
  _dirtyKeys.remove(oldKey);
  setDirty(newKey, *item, !saved);
  if (saved) keepUndoOfSave(item);
  item->_state = saved ? ItemState::synced : ItemState::modified;
  put(newKey, item, false);
  item->_key = newKey;
  dropIndex();
  removeItem(oldKey, true);
  // The notice must follow the change of _key: for an item with only its own entry, it is what
  // lists the new key as an orphan, through ownListener. The old key may still be held at this
  // point if the remover has not finished.
  put(newKey, item, true);
}

void DynamicCache::keepUndoOfSave(const DynamicCacheItemPtr& item) {
  if (!_keepUndo) return;
  // Weak pointers, because the undo may be kept for long: it neither keeps a dropped item in
  // memory nor reaches into a cache that has gone. It reads the item's key when it runs, so it
  // follows a rename.
  std::weak_ptr<Life> life = _life;
  std::weak_ptr<DynamicCacheItem> saved = item;
  _keepUndo([this, life, saved] {
    const auto alive = life.lock();
    const auto held = saved.lock();
    if (!alive || !alive->alive || !held) return;
    // Only the item the key still holds: a reset or removal since then has dropped it.
    if (_items.find(held->_key) == held) markUnsaved({held->_key});
  });
}

// The caller holds the mutex. An exception from the saver is treated like a returned false: the
// item goes back to `modified` and stays dirty for the next sync.
QCoro::Task<bool> DynamicCache::saveOne(QString key, DynamicCacheItemPtr item) {
  if (!_saver) {
    dynamicCacheLogger.warning(QStringLiteral("_itemAsyncSaver: No saver for dci (") +
                               item->describe() + QStringLiteral(") with key ") + key);
    co_return false;
  }
  auto life = _life;
  item->_inFlight = true;
  put(key, item, false);
  bool saved = false;
  try {
    saved = co_await _saver(key, item->_object);
  } catch (...) {
    if (life->alive) {
      dynamicCacheLogger.warning(QStringLiteral("_itemAsyncSaver: ") + _name +
                                 QStringLiteral(" saving ") + key + QStringLiteral(" failed: ") +
                                 exceptionText(std::current_exception()));
    }
    saved = false;
  }
  if (!life->alive) co_return saved;
  item->_state = saved ? ItemState::synced : ItemState::modified;
  item->_inFlight = false;
  if (saved) keepUndoOfSave(item);
  // Renamed meanwhile: the item is dirty under the key that holds it now.
  setDirty(_items.find(key) == item ? key : item->_key, *item, !saved);
  putBack(key, item);
  co_return saved;
}

QCoro::Task<bool> DynamicCache::syncCache() {
  auto life = _life;
  auto locker = co_await life->mutex.lock();
  if (!life->alive) co_return false;
  // The keys are fixed here. An item that becomes dirty while the others are written waits for the
  // next sync.
  const QStringList dirty = dirtyKeys();
  if (dirty.isEmpty()) co_return true;
  for (const QString& key : dirty) {
    const DynamicCacheItemPtr item = _items.find(key);
    // Removals do not wait for the mutex, so a key from the list can be gone by the time its turn
    // comes.
    if (!item || item->_inFlight) {
      dynamicCacheLogger.warning(QStringLiteral("syncCache: ") + key +
                                 QStringLiteral(" in state = ") +
                                 (item ? enumLogText(item->_state) : QStringLiteral("gone")));
      continue;
    }
    const bool saved = co_await saveOne(key, item);
    if (!life->alive) co_return false;
    if (!saved) {
      dynamicCacheLogger.warning(QStringLiteral("syncCache: ") + _name +
                                 QStringLiteral(" Failed for ") + key);
    }
  }
  // Counted afresh instead of adding up failures. If one of three saves fails and a new item was
  // saved as dirty meanwhile, two remain and the result is false; an item removed meanwhile no
  // longer counts.
  const qsizetype stillDirty = dirtyKeys().size();
  if (stillDirty > 0) {
    dynamicCacheLogger.warning(
        QStringLiteral("syncCache: Still %1 items dirty for ").arg(stillDirty) + _name);
    co_return false;
  }
  co_return true;
}

QCoro::Task<bool> DynamicCache::syncItem(QString key) {
  auto life = _life;
  auto locker = co_await life->mutex.lock();
  if (!life->alive) co_return false;
  const DynamicCacheItemPtr item = _items.find(key);
  if (!item) co_return false;
  if (!item->_dirty) co_return true;
  const bool saved = co_await saveOne(key, item);
  if (!saved && life->alive) {
    dynamicCacheLogger.warning(QStringLiteral("syncItem: ") + _name +
                               QStringLiteral(" Failed for ") + key);
  }
  co_return saved;
}

qsizetype DynamicCache::releaseItems(const QStringList& keys) {
  QSet<QString> released;
  for (const QString& key : keys) {
    const DynamicCacheItemPtr item = _items.find(key);
    if (!item || item->_dirty || item->_inFlight || !_orphanSet.contains(key)) continue;
    // Another holder would get a second object for the key at its next load.
    if (item->_object.use_count() > 1) continue;
    released.insert(key);
  }
  if (released.isEmpty()) return 0;
  // A result that lost one row would still look complete, so it goes whole. Releasing b drops a
  // kept query with a, b and c but leaves one with a and c.
  _index.removeIf([&](const auto& entry) { return entry.value().members.intersects(released); });
  for (const QString& key : std::as_const(released)) {
    _orphanSet.remove(key);
    _dirtyKeys.remove(key);
    _items.remove(key);
  }
  // One pass over the list for all released keys, where removeOrphan() would scan it once for
  // each.
  _orphans.removeIf([&](const QString& key) { return released.contains(key); });
  return released.size();
}

QCoro::Task<> DynamicCache::clearSyncedItems() {
  auto life = _life;
  auto locker = co_await life->mutex.lock();
  if (!life->alive) co_return;
  // Keys are collected first, so that the query results stay when there turns out to be nothing to
  // drop.
  QStringList keys;
  for (const auto& [key, item] : _items.entries()) {
    if (item->_dirty) {
      dynamicCacheLogger.fine(QStringLiteral("_clearSyncedItems: ") + _name + QLatin1Char(' ') +
                              key + QStringLiteral(" is dirty"));
      continue;
    }
    if (_orphanSet.contains(key)) keys << key;
  }
  if (keys.isEmpty()) co_return;
  // With the index emptied first, rawRemove() has no query results to search for each key.
  dropIndex();
  for (const QString& key : keys) rawRemove(key);
}

QCoro::Task<> DynamicCache::snooze() {
  auto life = _life;
  stopSyncTimer();
  // The sync gives up the mutex before clearSyncedItems() takes it. Items whose save failed are
  // still dirty and therefore survive the clean-up.
  co_await syncCache();
  if (!life->alive) co_return;
  co_await clearSyncedItems();
}

bool DynamicCache::hasDirtyItems() const {
  for (const QString& key : _dirtyKeys) {
    const auto item = _items.find(key);
    if (item && item->_dirty) return true;
  }
  return false;
}

void DynamicCache::reset() {
  if (const qsizetype dirty = dirtyKeys().size(); dirty > 0) {
    // Only a change made after the switch's write-all step gets here.
    dynamicCacheLogger.severe(QStringLiteral("reset: %1 items dirty dropped for ").arg(dirty) +
                              _name);
  }
  stopSyncTimer();
  // A load or save still running finds that its key no longer holds its item, and so does not put
  // it back.
  _items.clear();
  _dirtyKeys.clear();
  _index.clear();
  _orphans.clear();
  _orphanSet.clear();
  // The snooze's sync then finds nothing to write.
  runDetached(snooze(), QStringLiteral("DynamicCache.reset"));
}

void DynamicCache::awake() {
  // A running timer is left as it is, so frequent use does not put off the sync: calls 1 and 4
  // seconds after the start still let it fire at 5.
  if (!_timer || !_timer->isActive()) startSyncTimer();
}

void DynamicCache::startSyncTimer() {
  _timer = Clock::instance().createTimer();
  _timer->start(kSyncPeriod, [this] { alarm(); });
  _stopped = false;
}

void DynamicCache::stopSyncTimer() {
  // Tells alarm() not to rearm; a later awake() or startSyncTimer() clears it.
  _stopped = true;
  if (_timer) _timer->stop();
  _timer.reset();
}

void DynamicCache::alarm() {
  if (AppPauseSource::instance().appIsPausing()) {
    // The snooze runs up to its first wait at once, so the timer is already stopped when _stopped
    // is read below.
    runDetached(snooze(), QStringLiteral("DynamicCache.snooze"));
  }
  if (!_stopped) {
    // Replacing the timer that is calling us is allowed: the clock copes with it.
    _timer = Clock::instance().createTimer();
    _timer->start(kSyncPeriod, [this] { alarm(); });
  }
  runDetached(syncCache(), QStringLiteral("DynamicCache.syncCache"));
}

QCoro::Task<> DynamicCache::addCacheItemListener(QString tag, QString key,
                                                 CacheItemListener listener) {
  SharedCacheItemListener shared = std::make_shared<const CacheItemListener>(std::move(listener));
  co_await addSharedCacheItemListener(std::move(tag), std::move(key), std::move(shared));
}

QCoro::Task<> DynamicCache::addSharedCacheItemListener(QString tag, QString key,
                                                       SharedCacheItemListener listener) {
  auto life = _life;
  if (!_items.find(key)) {
    // This listener is not on the item yet, so it is not called for this load. A key already held
    // skips the loader altogether.
    co_await loaderStep(key, true);
    if (!life->alive) co_return;
  }
  const DynamicCacheItemPtr item = _items.find(key);
  if (!item) co_return;
  const QString listenerKey = listenerKeyFor(tag);
  auto& listeners = item->_listeners;
  bool replaced = false;
  // An item has one listener for each tag: registering a tag again replaces the callback in its
  // old place.
  for (auto& [existing, callback] : listeners) {
    if (existing == listenerKey) {
      callback = listener;
      replaced = true;
    }
  }
  if (!replaced && listeners.size() == 1 && listeners.front().first == ownListenerKey()) {
    // The usual first listener takes the own entry's place: no second entry grows the list.
    listeners.front() = {listenerKey, std::move(listener)};
  } else {
    if (!replaced) listeners.emplace_back(listenerKey, std::move(listener));
    // The own entry stands for having no other listener, so it goes as soon as a real one is
    // there, and the key leaves the orphans with it.
    std::erase_if(listeners, [](const auto& entry) { return entry.first == ownListenerKey(); });
  }
  removeOrphan(key);
  put(key, item, false);
}

// For a cache named "chats", the tag "list" gives "chats-list"; the own listener's tag is used
// unchanged. The reference points into _listenerKeys, where a later insert can invalidate it, so
// callers copy the text.
const QString& DynamicCache::listenerKeyFor(const QString& tag) {
  // One text per tag: a chat's thousands of items then share it.
  auto found = _listenerKeys.find(tag);
  if (found == _listenerKeys.end()) {
    found = _listenerKeys.insert(
        tag, tag == QLatin1String(kOwnListener) ? tag : _name + QLatin1Char('-') + tag);
  }
  return *found;
}

void DynamicCache::removeCacheItemListener(const QString& tag, const QString& key) {
  const DynamicCacheItemPtr item = _items.find(key);
  if (!item) return;
  const QString listenerKey = listenerKeyFor(tag);
  auto& listeners = item->_listeners;
  std::erase_if(listeners, [&](const auto& entry) { return entry.first == listenerKey; });
  // Only the last listener's going makes an orphan: an item that another screen still follows
  // must neither be dropped from memory nor reported to the cache's own listeners.
  if (listeners.empty()) {
    listeners.emplace_back(ownListenerKey(), nullptr);
    // This only marks the item. It stays in memory, and keeps its dirty flag, until a snooze or
    // releaseItems() drops it.
    addOrphan(key);
  }
  put(key, item, false);
}

}  // namespace mervo
