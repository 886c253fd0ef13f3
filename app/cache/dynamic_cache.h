// The write-back object cache behind the table providers: objects by key (their GUID), query
// results by query key, per-item listeners under short tags, and a saver that writes dirty
// objects on a 5-second one-shot timer. Items nobody listens to are orphans; they are dropped
// from memory after a background sync.
#pragma once

#include "functions/async.h"
#include "functions/change_notifier.h"
#include "functions/clock.h"
#include "functions/enum_names.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <list>
#include <memory>
#include <utility>
#include <vector>

namespace mervo {

enum class ItemState { added, modified, synced };

template <>
struct EnumInfo<ItemState> {
  static constexpr std::string_view typeName = "ItemState";
  static constexpr auto entries =
      std::to_array<std::pair<ItemState, std::string_view>>({{ItemState::added, "added"},
                                                             {ItemState::modified, "modified"},
                                                             {ItemState::synced, "synced"}});
};

// Which member of an item changed; always `state`.
enum class MemberLastTouched { state };

template <>
struct EnumInfo<MemberLastTouched> {
  static constexpr std::string_view typeName = "MemberLastTouched";
  static constexpr auto entries = std::to_array<std::pair<MemberLastTouched, std::string_view>>(
      {{MemberLastTouched::state, "state"}});
};

// Any model object (shared by identity) or raw bytes; providers know the type they put in.
using CacheObject = std::shared_ptr<void>;

using CacheItemLoader = std::function<QCoro::Task<CacheObject>(QString key)>;
using CacheItemSaver = std::function<QCoro::Task<bool>(QString key, CacheObject object)>;
using CacheItemRemover = std::function<QCoro::Task<bool>(QString key)>;
// (key, object, state, member). There is no extra argument: it would always be absent.
using CacheItemListener = std::function<void(const QString& key, const CacheObject& object,
                                             ItemState state, MemberLastTouched member)>;
// One callback shared by the items it follows: a list model registers the same one on each of
// a long chat's messages.
using SharedCacheItemListener = std::shared_ptr<const CacheItemListener>;

class DynamicCacheItem {
 public:
  DynamicCacheItem(QString key, CacheObject object, QString cacheName)
      : _key(std::move(key)), _object(std::move(object)), _cacheName(std::move(cacheName)) {}

  const QString& key() const { return _key; }
  const CacheObject& object() const { return _object; }
  template <typename T>
  std::shared_ptr<T> objectAs() const {
    return std::static_pointer_cast<T>(_object);
  }
  ItemState state() const { return _state; }
  bool isDirty() const { return _dirty; }
  bool isInFlight() const { return _inFlight; }
  // The listener keys in registration order ("DC" for the cache's own).
  QStringList listenerKeys() const;
  // For logs: key, state and flags, never the object.
  QString describe() const;

 private:
  friend class DynamicCache;

  QString _key;
  CacheObject _object;
  QString _cacheName;
  ItemState _state = ItemState::added;
  bool _dirty = false;
  bool _inFlight = false;
  // The place of the item's key in the cache's order, for writing dirty items in that order.
  quint64 _position = 0;
  std::vector<std::pair<QString, SharedCacheItemListener>> _listeners;
};

using DynamicCacheItemPtr = std::shared_ptr<DynamicCacheItem>;

// Given the undo of a save that just succeeded: a provider whose write an open transaction still
// holds runs it if that transaction is rolled back, and the item is dirty again.
using CacheSaveUndoKeeper = std::function<void(std::function<void()> undo)>;

struct DynamicCacheCallbacks {
  CacheItemLoader loader;
  CacheItemSaver saver;
  CacheItemRemover remover;
  bool passive = false;
  CacheSaveUndoKeeper keepUndo;
};

class DynamicCache : public ChangeNotifier {
 public:
  static constexpr std::chrono::milliseconds kSyncPeriod{5000};
  static constexpr char kOwnListener[] = "DC";

  explicit DynamicCache(QString name, DynamicCacheCallbacks callbacks = {});
  ~DynamicCache() override;

  const QString& name() const { return _name; }

  DynamicCacheItemPtr saveItemSync(const QString& key, CacheObject object, bool dirty = false,
                                   const QString& forCacheIndex = {}, bool notify = true);
  DynamicCacheItemPtr saveItem(const QString& key, CacheObject object, bool dirty, bool notify,
                               const QString& forCacheIndex = {}) {
    return saveItemSync(key, std::move(object), dirty, forCacheIndex, notify);
  }
  // A clean object just read from the database, for a key the cache does not hold: no
  // notification, and the cached query results stay (its row was there when they were made).
  // False, and nothing changed, when the key is held: that object is at least as new.
  bool addLoadedItem(const QString& key, CacheObject object);
  // The cached object; never reads the database.
  CacheObject loadItemSync(const QString& key);
  // The loader step: a dirty item as it is, else what the loader gives.
  QCoro::Task<CacheObject> loadItemAsync(QString key);
  std::vector<CacheObject> loadItemsForIndex(const QString& queryKey) const;
  // With fromDb the remover runs on in the background; the key leaves memory once it is done.
  void removeItem(const QString& key, bool fromDb);
  // Drops the clean items that nobody listens to and nobody else holds from memory now (their
  // rows stay); query results that listed one of them go with them. The others stay as they are.
  // Gives how many were dropped.
  qsizetype releaseItems(const QStringList& keys);
  QCoro::Task<> changeItemKey(QString oldKey, QString newKey, CacheObject object);
  // Writes every dirty item; true when none is left dirty.
  QCoro::Task<bool> syncCache();
  // Writes the item now when it is dirty, for a caller that must know it is on disk; true when
  // it is clean afterwards, false when there is no such item or its write failed.
  QCoro::Task<bool> syncItem(QString key);
  // The keys a sync would write now, and the way back for a caller whose transaction held
  // their writes and was rolled back: each key still held is dirty again.
  QStringList unsavedKeys() const { return dirtyKeys(); }
  bool hasUnsaved() const { return !_dirtyKeys.isEmpty(); }
  void markUnsaved(const QStringList& keys);

  // Stops the timer, syncs, then drops the synced orphans.
  QCoro::Task<> snooze();
  // Drops every item, the index and the orphans; what was still dirty is not written (the
  // account switch runs the write-all step of DatabaseManager first, and does not switch while
  // anything stays dirty).
  void reset();
  bool hasDirtyItems() const;
  void awake();
  void startSyncTimer();
  void stopSyncTimer();
  bool isSyncTimerActive() const { return _timer && _timer->isActive(); }

  // Registers under "<cache name>-<tag>"; for a key without an item, after the loader step,
  // and only if an item then exists.
  QCoro::Task<> addCacheItemListener(QString tag, QString key, CacheItemListener listener);
  QCoro::Task<> addSharedCacheItemListener(QString tag, QString key,
                                           SharedCacheItemListener listener);
  void removeCacheItemListener(const QString& tag, const QString& key);

  const QStringList& orphans() const { return _orphans; }
  DynamicCacheItemPtr item(const QString& key) const;
  QStringList keys() const;
  QStringList indexKeys() const { return _index.keys(); }
  QStringList indexFor(const QString& queryKey) const { return _index.value(queryKey).keys; }
  // Whether the query's kept result lists the key; false without a kept result.
  bool indexHolds(const QString& queryKey, const QString& key) const {
    const auto found = _index.constFind(queryKey);
    return found != _index.cend() && found->members.contains(key);
  }
  // Forgets one query's result, for providers whose writes outside the cache make it stale.
  void removeIndexKey(const QString& queryKey) { _index.remove(queryKey); }

 private:
  class Items {
   public:
    DynamicCacheItemPtr find(const QString& key) const;
    void put(const QString& key, DynamicCacheItemPtr item);
    void remove(const QString& key);
    void clear();
    bool empty() const { return _list.empty(); }
    qsizetype size() const { return _where.size(); }
    void reserve(qsizetype count) { _where.reserve(count); }
    QStringList keys() const;
    std::vector<std::pair<QString, DynamicCacheItemPtr>> entries() const;

   private:
    using List = std::list<std::pair<QString, DynamicCacheItemPtr>>;
    List _list;
    QHash<QString, List::iterator> _where;
    quint64 _nextPosition = 0;
  };

  DynamicCacheItemPtr newItem(const QString& key, CacheObject object);
  void put(const QString& key, const DynamicCacheItemPtr& item, bool notify);
  // After an await: only while the key still holds this item, so a removal in between stands.
  void putBack(const QString& key, const DynamicCacheItemPtr& item);
  void callListeners(const DynamicCacheItemPtr& item);
  void setDirty(const QString& key, DynamicCacheItem& item, bool dirty);
  // The dirty keys held, in the cache's order.
  QStringList dirtyKeys() const;
  void ownListener(const QString& key, ItemState state);
  void addOrphan(const QString& key);
  void removeOrphan(const QString& key);
  void dropIndex();
  void rawRemove(const QString& key);
  void alarm();
  QCoro::Task<bool> saveOne(QString key, DynamicCacheItemPtr item);
  QCoro::Task<CacheObject> loaderStep(QString key, bool notify);
  QCoro::Task<> clearSyncedItems();
  QCoro::Task<> removeFromDb(QString key);
  void notifyCache(const QString& reason);
  const QString& listenerKeyFor(const QString& tag);
  // The undo of a save of `item` that succeeded, for the transaction that may still hold it.
  void keepUndoOfSave(const DynamicCacheItemPtr& item);

  QString _name;
  CacheItemLoader _loader;
  CacheItemSaver _saver;
  CacheItemRemover _remover;
  bool _passive;
  CacheSaveUndoKeeper _keepUndo;
  Items _items;
  // A query's item keys in the order they were added; the set keeps adding a row O(1), so a
  // query of n rows costs O(n) and not O(n^2).
  struct QueryIndex {
    QStringList keys;
    QSet<QString> members;
  };
  QHash<QString, QueryIndex> _index;
  QStringList _orphans;
  QSet<QString> _orphanSet;
  // Every key whose item is dirty (perhaps a few more, read with the item's flag): a sync need
  // not visit every item of a large cache.
  QSet<QString> _dirtyKeys;
  QHash<QString, QString> _listenerKeys;
  std::unique_ptr<ClockTimer> _timer;
  bool _stopped = false;
  // Shared with the running tasks: one that resumes after the cache is gone finds `alive`
  // false and stops, and still unlocks a mutex that exists.
  struct Life {
    bool alive = true;
    AsyncMutex mutex;
  };
  std::shared_ptr<Life> _life = std::make_shared<Life>();
};

}  // namespace mervo
