/*
 * Drives a DynamicCache against an in-memory table and a fake clock, so that periodic writes,
 * snoozing and notifications are checked without a database or real waiting. Saves put objects
 * into memory, optionally as dirty; advancing the clock or calling syncCache then passes the dirty
 * ones to the table's saver, while asynchronous loads and new listeners can reach its loader. The
 * table records the calls it gets, and the tests compare that record with the cache's items,
 * orphans and query index. Background work moves on only when a test advances the clock or runs a
 * task, so the order of those steps is part of each scenario.
 */
#include "cache/dynamic_cache.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <QMap>

#include <gtest/gtest.h>

namespace mervo::dynamic_cache_test {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::runVoidTask;

// Cached objects in these tests are always QString, here and in FakeTable::load. The unchecked
// cast in textOf relies on that.
CacheObject text(const char* value) {
  return std::make_shared<QString>(QString::fromUtf8(value));
}
QString textOf(const CacheObject& object) {
  return object ? *std::static_pointer_cast<QString>(object) : QStringLiteral("<none>");
}

// The table behind a cache: what was written, loaded and removed.
struct FakeTable {
  QMap<QString, QString> rows;
  // These lists record calls, not successes: a save that reports failure and a load that throws
  // are listed as well.
  QStringList saved;
  QStringList loaded;
  QStringList removed;
  // When false, save still records the key but leaves rows alone and returns false, as a failed
  // write would.
  bool saveResult = true;
  bool loaderThrows = false;
  // While unset, save runs through without suspending. With a value it sleeps on the fake clock,
  // so it ends only after the test advances the time.
  std::optional<std::chrono::milliseconds> saveDelay;

  // The lambdas are plain functions that pass the table on to static coroutines. A coroutine keeps
  // its parameters in its own frame, whereas captures live in the lambda object, which a suspended
  // coroutine could outlive. The captured pointer also means that the table must neither move nor
  // die before the cache.
  DynamicCacheCallbacks callbacks() {
    DynamicCacheCallbacks c;
    c.loader = [this](QString key) { return load(this, key); };
    c.saver = [this](QString key, CacheObject object) { return save(this, key, object); };
    c.remover = [this](QString key) { return remove(this, key); };
    return c;
  }

  static QCoro::Task<CacheObject> load(FakeTable* table, QString key) {
    table->loaded << key;
    if (table->loaderThrows) throw std::runtime_error("disk on fire");
    // A missing row is a null object and not an error; only loaderThrows makes a load fail.
    if (!table->rows.contains(key)) co_return CacheObject();
    co_return std::make_shared<QString>(table->rows.value(key));
  }
  static QCoro::Task<bool> save(FakeTable* table, QString key, CacheObject object) {
    // The sleep comes before the key is recorded, so during the delay saved does not show the
    // write yet.
    if (table->saveDelay) co_await Clock::instance().sleep(*table->saveDelay);
    table->saved << key;
    if (table->saveResult) table->rows.insert(key, textOf(object));
    co_return bool(table->saveResult);
  }
  static QCoro::Task<bool> remove(FakeTable* table, QString key) {
    table->removed << key;
    table->rows.remove(key);
    co_return true;
  }
};

// The order of the members matters. The clock and the pause source are in place before the cache
// is built, and the cache, declared last, is destroyed before the table that its callbacks point
// to.
class DynamicCacheTest : public ::testing::Test {
 protected:
  test::FakeClock clock;
  test::FakePauseSource pause;
  FakeTable table;
  DynamicCache cache{QStringLiteral("TestCache"), table.callbacks()};
};

TEST_F(DynamicCacheTest, ADirtyItemIsWrittenWithinThePeriod) {
  cache.saveItemSync(QStringLiteral("a"), text("1"), true);
  // The period is 5 s: nothing is written at 4999 ms, and one more millisecond triggers the write.
  clock.advance(4999ms);
  EXPECT_TRUE(table.saved.isEmpty());
  clock.advance(1ms);
  EXPECT_EQ(table.saved, QStringList{QStringLiteral("a")});
  EXPECT_EQ(table.rows.value(QStringLiteral("a")), QStringLiteral("1"));
  EXPECT_EQ(cache.item(QStringLiteral("a"))->state(), ItemState::synced);
  EXPECT_FALSE(cache.item(QStringLiteral("a"))->isDirty());
  // The timer keeps running; a clean cache writes nothing more.
  clock.advance(10s);
  // The ten seconds span two further periods, so a needless second write would show up here.
  EXPECT_EQ(table.saved.size(), 1);
  EXPECT_TRUE(cache.isSyncTimerActive());
}

// The sync keeps its own list of dirty keys; it writes them in the cache's order, whatever order
// they became dirty in, and leaves out the ones removed or cleaned meanwhile.
TEST_F(DynamicCacheTest, DirtyItemsAreWrittenInTheCachesOrder) {
  // Clean saves fix the cache's order as a to e before anything becomes dirty.
  for (const char* key : {"a", "b", "c", "d", "e"}) {
    cache.saveItemSync(QString::fromUtf8(key), text("clean"), false);
  }
  cache.saveItemSync(QStringLiteral("d"), text("1"), true);
  cache.saveItemSync(QStringLiteral("b"), text("2"), true);
  cache.saveItemSync(QStringLiteral("e"), text("3"), true);
  cache.saveItemSync(QStringLiteral("a"), text("4"), true);
  cache.saveItemSync(QStringLiteral("new"), text("5"), true);
  // A clean save over a dirty item clears the mark, so neither "4" nor "4b" is written. With e
  // removed as well, d, b and new are left, and they come out as b, d, new.
  cache.saveItemSync(QStringLiteral("a"), text("4b"), false);
  cache.removeItem(QStringLiteral("e"), false);
  EXPECT_TRUE(*runTask(cache.syncCache()));
  EXPECT_EQ(table.saved,
            (QStringList{QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("new")}));
  EXPECT_FALSE(table.rows.contains(QStringLiteral("a")));

  // A failed write stays dirty for the next sync; a clean cache writes nothing.
  table.saved.clear();
  table.saveResult = false;
  cache.saveItemSync(QStringLiteral("c"), text("6"), true);
  EXPECT_FALSE(*runTask(cache.syncCache()));
  table.saveResult = true;
  EXPECT_TRUE(*runTask(cache.syncCache()));
  EXPECT_TRUE(*runTask(cache.syncCache()));
  // Three syncs ran but c is listed twice: the failed try, the successful one, and nothing from
  // the third, which still returns true because nothing was dirty.
  EXPECT_EQ(table.saved, (QStringList{QStringLiteral("c"), QStringLiteral("c")}));
  for (const QString& key : cache.keys())
    EXPECT_FALSE(cache.item(key)->isDirty()) << key.toStdString();
}

TEST_F(DynamicCacheTest, ACleanSaveReplacesTheObjectWithoutAWriteAndKeepsTheIndex) {
  cache.saveItemSync(QStringLiteral("a"), text("1"), false, QStringLiteral("all"));
  // This save names no query key, but a is already known, so the index keeps its entry. Only a new
  // item without a key drops the index, as the next test shows.
  cache.saveItemSync(QStringLiteral("a"), text("2"), false);
  clock.advance(10s);
  EXPECT_TRUE(table.saved.isEmpty());
  EXPECT_EQ(textOf(cache.loadItemSync(QStringLiteral("a"))), QStringLiteral("2"));
  EXPECT_EQ(cache.indexFor(QStringLiteral("all")), QStringList{QStringLiteral("a")});
}

TEST_F(DynamicCacheTest, ANewItemWithoutQueryKeyDropsTheIndex) {
  cache.saveItemSync(QStringLiteral("a"), text("1"), false, QStringLiteral("q1"));
  cache.saveItemSync(QStringLiteral("b"), text("2"), false, QStringLiteral("q2"));
  cache.saveItemSync(QStringLiteral("c"), text("3"), false, QStringLiteral("q1"));
  // Saving a again under the same query neither lists it twice nor moves it: q1 stays a, c, and
  // the lookup returns the newer object "4".
  cache.saveItemSync(QStringLiteral("a"), text("4"), false, QStringLiteral("q1"));
  EXPECT_EQ(cache.indexFor(QStringLiteral("q1")),
            (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
  const auto objects = cache.loadItemsForIndex(QStringLiteral("q1"));
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(textOf(objects[0]), QStringLiteral("4"));
  EXPECT_TRUE(cache.loadItemsForIndex(QString()).empty());
  EXPECT_TRUE(cache.loadItemsForIndex(QStringLiteral("unknown")).empty());

  // An item that is new and names no query might belong to any stored result, so q1 and q2 both go
  // and not just one of them.
  cache.saveItemSync(QStringLiteral("d"), text("5"), false);
  EXPECT_TRUE(cache.indexKeys().isEmpty());
}

TEST_F(DynamicCacheTest, TheLoaderStepLeavesDirtyItemsAlone) {
  table.rows.insert(QStringLiteral("a"), QStringLiteral("stored"));
  EXPECT_EQ(textOf(*runTask(cache.loadItemAsync(QStringLiteral("a")))), QStringLiteral("stored"));
  EXPECT_EQ(cache.item(QStringLiteral("a"))->state(), ItemState::synced);

  cache.saveItemSync(QStringLiteral("a"), text("changed"), true);
  test::LogCapture logs;
  EXPECT_EQ(textOf(*runTask(cache.loadItemAsync(QStringLiteral("a")))), QStringLiteral("changed"));
  // The one recorded load is the first. Running the loader again would have replaced "changed"
  // with the stored row and lost the edit before it was written.
  EXPECT_EQ(table.loaded.size(), 1);
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("_itemAsyncLoader: TestCache a is DIRTY")),
            1);

  // A loader that fails gives nothing and leaves the item as it was.
  table.loaderThrows = true;
  // The star unwraps runTask's result, and the check is on the object inside: the loader's
  // exception does not reach the caller but ends as a null object.
  EXPECT_FALSE(*runTask(cache.loadItemAsync(QStringLiteral("b"))));
  EXPECT_EQ(
      logs.count(LogLevel::Warning, QStringLiteral("loadItemAsyncTestCache no db item for b")), 1);
}

TEST_F(DynamicCacheTest, AFailedSaveStaysDirtyAndIsTriedAgain) {
  table.saveResult = false;
  cache.saveItemSync(QStringLiteral("a"), text("1"), true);
  test::LogCapture logs;
  clock.advance(5s);
  EXPECT_EQ(cache.item(QStringLiteral("a"))->state(), ItemState::modified);
  EXPECT_TRUE(cache.item(QStringLiteral("a"))->isDirty());
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("syncCache: TestCache Failed for a")), 1);
  EXPECT_EQ(
      logs.count(LogLevel::Warning, QStringLiteral("syncCache: Still 1 items dirty for TestCache")),
      1);
  table.saveResult = true;
  clock.advance(5s);
  // Failed tries count too: one at 5 s and one at 10 s, the second of which succeeds.
  EXPECT_EQ(table.saved.size(), 2);
  EXPECT_TRUE(*runTask(cache.syncCache()));
}

TEST_F(DynamicCacheTest, OnlyOrphansReachTheCacheListeners) {
  int cacheNotifications = 0;
  const ChangeSubscription listening(&cache, [&] { ++cacheNotifications; });
  std::vector<std::pair<QString, ItemState>> calls;
  cache.saveItemSync(QStringLiteral("a"), text("1"));
  EXPECT_EQ(cacheNotifications, 1);  // "a" has no listener: its own "DC" listener reports it

  // With this listener the item stops being an orphan, so its changes go to the callback and no
  // longer to the listeners of the cache as a whole.
  runVoidTask(
      cache.addCacheItemListener(QStringLiteral("CMP"), QStringLiteral("a"),
                                 [&](const QString& key, const CacheObject&, ItemState state,
                                     MemberLastTouched) { calls.emplace_back(key, state); }));
  // The listener is stored under the cache's name and the tag, joined by a hyphen.
  EXPECT_EQ(cache.item(QStringLiteral("a"))->listenerKeys(),
            QStringList{QStringLiteral("TestCache-CMP")});
  EXPECT_FALSE(cache.orphans().contains(QStringLiteral("a")));
  cache.saveItemSync(QStringLiteral("a"), text("2"));
  EXPECT_EQ(cacheNotifications, 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_pair(QStringLiteral("a"), ItemState::modified));

  // One callback per tag: registering the tag again replaces it.
  int second = 0;
  runVoidTask(cache.addCacheItemListener(
      QStringLiteral("CMP"), QStringLiteral("a"),
      [&](const QString&, const CacheObject&, ItemState, MemberLastTouched) { ++second; }));
  cache.saveItemSync(QStringLiteral("a"), text("3"));
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(second, 1);

  test::LogCapture logs;
  // Without its last listener the item is an orphan again. Of the four saves the first and the
  // last therefore reach the cache's listeners, which makes 2, and the two between went to the
  // item's own.
  cache.removeCacheItemListener(QStringLiteral("CMP"), QStringLiteral("a"));
  cache.saveItemSync(QStringLiteral("a"), text("4"));
  EXPECT_EQ(second, 1);
  EXPECT_EQ(cacheNotifications, 2);
  EXPECT_TRUE(logs.contains(
      QStringLiteral("_notifyListeners: TestCache No item listener for a => ItemState.modified "
                     "(MemberLastTouched.state) => orphaned")));
}

TEST_F(DynamicCacheTest, ListenersMayChangeListenersWhileCalled) {
  int first = 0;
  int second = 0;
  // This empty callback is replaced by the next registration under the same tag before any save
  // could call it.
  runVoidTask(cache.addCacheItemListener(QStringLiteral("A"), QStringLiteral("k"), {}));
  runVoidTask(cache.addCacheItemListener(
      QStringLiteral("A"), QStringLiteral("k"),
      [&](const QString&, const CacheObject&, ItemState, MemberLastTouched) {
        ++first;
        // Both removals happen while the cache is going through this item's listeners. That works
        // only because it walks a copy; changing the list it iterates over would break the loop.
        cache.removeCacheItemListener(QStringLiteral("B"), QStringLiteral("k"));
        cache.removeCacheItemListener(QStringLiteral("A"), QStringLiteral("k"));
      }));
  runVoidTask(cache.addCacheItemListener(
      QStringLiteral("B"), QStringLiteral("k"),
      [&](const QString&, const CacheObject&, ItemState, MemberLastTouched) { ++second; }));
  cache.saveItemSync(QStringLiteral("k"), text("1"));
  // The copy taken before the first call still holds B.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  cache.saveItemSync(QStringLiteral("k"), text("2"));
  // The second save starts from the changed list, which holds neither A nor B, so both counters
  // stay at 1.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST_F(DynamicCacheTest, AListenerOnAMissingKeyRunsTheLoaderFirst) {
  table.rows.insert(QStringLiteral("k"), QStringLiteral("stored"));
  QString seen;
  runVoidTask(cache.addCacheItemListener(QStringLiteral("CLEW"), QStringLiteral("k"),
                                         [&](const QString&, const CacheObject& object, ItemState,
                                             MemberLastTouched) { seen = textOf(object); }));
  // The key was not in memory, so registering fetched the stored row first. The next line reads it
  // synchronously, without another load.
  EXPECT_EQ(table.loaded, QStringList{QStringLiteral("k")});
  EXPECT_EQ(textOf(cache.loadItemSync(QStringLiteral("k"))), QStringLiteral("stored"));
  cache.saveItemSync(QStringLiteral("k"), text("new"));
  EXPECT_EQ(seen, QStringLiteral("new"));
}

// Four items cover the cases: one with a listener, one whose listener was removed, one that never
// had any, and a dirty one. Only the first and the last survive.
TEST_F(DynamicCacheTest, OrphansAreDroppedAfterASnoozeUnlessDirty) {
  runVoidTask(cache.addCacheItemListener(
      QStringLiteral("CMP"), QStringLiteral("kept"),
      [](const QString&, const CacheObject&, ItemState, MemberLastTouched) {}));
  runVoidTask(cache.addCacheItemListener(
      QStringLiteral("CMP"), QStringLiteral("freed"),
      [](const QString&, const CacheObject&, ItemState, MemberLastTouched) {}));
  cache.removeCacheItemListener(QStringLiteral("CMP"), QStringLiteral("freed"));
  cache.saveItemSync(QStringLiteral("orphan"), text("1"));
  // Failing writes keep the last item dirty through the snooze, which must not drop a change that
  // has not reached the table.
  table.saveResult = false;
  cache.saveItemSync(QStringLiteral("dirty"), text("2"), true);
  runVoidTask(cache.snooze());
  EXPECT_EQ(cache.keys(), (QStringList{QStringLiteral("kept"), QStringLiteral("dirty")}));
  EXPECT_FALSE(cache.isSyncTimerActive());
  // A stopped cache starts its timer again at the next use.
  cache.loadItemSync(QStringLiteral("kept"));
  EXPECT_TRUE(cache.isSyncTimerActive());
}

// A timer tick during a pause writes first, then drops orphans and stops the timer. Dropping
// before writing would lose the change.
TEST_F(DynamicCacheTest, TheAlarmSnoozesWhileTheAppPauses) {
  cache.saveItemSync(QStringLiteral("a"), text("1"), true);
  pause.pausing = true;
  clock.advance(5s);
  EXPECT_EQ(table.saved, QStringList{QStringLiteral("a")});
  EXPECT_TRUE(cache.keys().isEmpty());  // written, then dropped as an orphan
  EXPECT_FALSE(cache.isSyncTimerActive());
  pause.pausing = false;
  // This save has to start the timer again by itself; otherwise b would not be written five
  // seconds later.
  cache.saveItemSync(QStringLiteral("b"), text("2"), true);
  clock.advance(5s);
  EXPECT_EQ(table.saved.size(), 2);
}

TEST_F(DynamicCacheTest, ChangeItemKeyWritesTheNewKeyDeletesTheOldAndNotifiesOnce) {
  table.rows.insert(QStringLiteral("old"), QStringLiteral("x"));
  QStringList seen;
  runVoidTask(cache.addCacheItemListener(
      QStringLiteral("CSW"), QStringLiteral("old"),
      [&](const QString& key, const CacheObject&, ItemState, MemberLastTouched) { seen << key; }));
  cache.saveItemSync(QStringLiteral("other"), text("o"), false, QStringLiteral("q"));
  // The clock does not move in this test, so the write and the removal recorded below come from
  // changeItemKey itself and not from the periodic sync.
  runVoidTask(cache.changeItemKey(QStringLiteral("old"), QStringLiteral("new"), text("y")));
  // The listener was registered for "old" but is called with "new", so it moved along with the
  // item.
  EXPECT_EQ(seen, QStringList{QStringLiteral("new")});
  EXPECT_EQ(table.saved, QStringList{QStringLiteral("new")});
  EXPECT_EQ(table.removed, QStringList{QStringLiteral("old")});
  EXPECT_FALSE(table.rows.contains(QStringLiteral("old")));
  EXPECT_EQ(cache.keys(), (QStringList{QStringLiteral("other"), QStringLiteral("new")}));
  EXPECT_EQ(cache.item(QStringLiteral("new"))->key(), QStringLiteral("new"));
  // The index is dropped as a whole, although q listed only "other".
  EXPECT_TRUE(cache.indexKeys().isEmpty());
}

TEST_F(DynamicCacheTest, ResetDropsEverythingAndWritesNothing) {
  cache.saveItemSync(QStringLiteral("a"), text("1"), true, QStringLiteral("q"));
  cache.saveItemSync(QStringLiteral("b"), text("2"), true);
  cache.reset();
  // Four periods pass, enough for a surviving timer or a leftover dirty key to cause a write.
  clock.advance(20s);
  EXPECT_TRUE(table.saved.isEmpty());
  EXPECT_TRUE(cache.keys().isEmpty());
  EXPECT_TRUE(cache.orphans().isEmpty());
  EXPECT_TRUE(cache.indexKeys().isEmpty());
}

TEST_F(DynamicCacheTest, RemovalFromTheDatabaseFinishesInTheBackground) {
  cache.saveItemSync(QStringLiteral("a"), text("1"), false, QStringLiteral("q"));
  cache.saveItemSync(QStringLiteral("b"), text("2"));
  // The flag decides whether the stored row goes too: both items leave memory, but the remover is
  // called for a only. Nothing is awaited, and the fake remover never suspends, so its record can
  // be checked right away.
  cache.removeItem(QStringLiteral("a"), true);
  cache.removeItem(QStringLiteral("b"), false);
  EXPECT_EQ(table.removed, QStringList{QStringLiteral("a")});
  EXPECT_TRUE(cache.keys().isEmpty());
  EXPECT_TRUE(cache.orphans().isEmpty());

  // A cache without callbacks logs a warning when asked to delete the stored row, but still drops
  // the item from memory.
  DynamicCache noRemover(QStringLiteral("Plain"));
  noRemover.saveItemSync(QStringLiteral("x"), text("1"));
  test::LogCapture logs;
  noRemover.removeItem(QStringLiteral("x"), true);
  EXPECT_EQ(
      logs.count(LogLevel::Warning, QStringLiteral("_itemAsyncRemover: No remover for key x")), 1);
  EXPECT_TRUE(noRemover.keys().isEmpty());
}

TEST_F(DynamicCacheTest, AnItemRemovedDuringItsSaveStaysRemoved) {
  table.saveDelay = 100ms;
  cache.saveItemSync(QStringLiteral("a"), text("1"), true);
  clock.advance(5s);  // the save is now waiting
  EXPECT_TRUE(cache.item(QStringLiteral("a"))->isInFlight());
  // The removal comes while the save is suspended. The write still completes and is recorded, but
  // its completion must not bring the item back into memory.
  cache.removeItem(QStringLiteral("a"), false);
  clock.advance(100ms);
  EXPECT_EQ(table.saved, QStringList{QStringLiteral("a")});
  EXPECT_FALSE(cache.item(QStringLiteral("a")));
}

// Stores the result of a load that the test cannot wait for directly, because it has to advance
// the clock meanwhile. The key is a parameter by value, so it lives in the coroutine; cache and
// out must outlive it. The optional is filled only at the end and so doubles as the sign of
// completion.
QCoro::Task<> loadInto(DynamicCache* cache, QString key, std::optional<CacheObject>* out) {
  *out = co_await cache->loadItemAsync(std::move(key));
}

TEST_F(DynamicCacheTest, AnEditSavedWhileALoadWaitsForTheLockIsWritten) {
  table.saveDelay = 100ms;
  cache.saveItemSync(QStringLiteral("b"), text("other"), true);
  clock.advance(5s);  // the periodic write holds the lock while b's save waits
  ASSERT_TRUE(cache.item(QStringLiteral("b"))->isInFlight());
  std::optional<CacheObject> loaded;
  auto load = loadInto(&cache, QStringLiteral("a"), &loaded);
  // The edit arrives after the load began but before it got the lock. The load has to look at the
  // item again once it holds the lock: the table has no row for a, so trusting the loader would
  // lose the edit.
  cache.saveItemSync(QStringLiteral("a"), text("edit"), true);
  clock.advance(100ms);
  ASSERT_TRUE(test::waitUntil([&] { return loaded.has_value(); }));
  EXPECT_EQ(textOf(*loaded), QStringLiteral("edit"));
  EXPECT_EQ(textOf(cache.loadItemSync(QStringLiteral("a"))), QStringLiteral("edit"));
  // With the delay still set, the save inside syncCache would sleep on a clock that nobody
  // advances.
  table.saveDelay.reset();
  EXPECT_TRUE(*runTask(cache.syncCache()));
  EXPECT_EQ(table.rows.value(QStringLiteral("a")), QStringLiteral("edit"));
}

TEST(DynamicCachePassiveTest, APassiveCacheNeverCallsItsListeners) {
  test::FakeClock clock;
  DynamicCacheCallbacks callbacks;
  // Passive silences the listeners but not the periodic write: the dirty item still comes up after
  // 5 s and, with no saver given, ends in a warning.
  callbacks.passive = true;
  DynamicCache cache(QStringLiteral("FilePreview"), callbacks);
  int notifications = 0;
  const ChangeSubscription listening(&cache, [&] { ++notifications; });
  cache.saveItemSync(QStringLiteral("a"), text("1"));
  cache.saveItemSync(QStringLiteral("a"), text("2"), true);
  EXPECT_EQ(notifications, 0);
  test::LogCapture logs;
  clock.advance(5s);
  EXPECT_TRUE(logs.contains(QStringLiteral("_itemAsyncSaver: No saver for dci (")));
}

// Only a clean item that nobody follows or holds leaves memory at once; query results that
// listed it go with it, the others stay.
TEST_F(DynamicCacheTest, ReleaseDropsOnlyAnUnusedCleanItem) {
  const auto noop = [](const QString&, const CacheObject&, ItemState, MemberLastTouched) {};
  table.saveResult = false;
  cache.saveItemSync(QStringLiteral("dirty"), text("4"), true);
  cache.saveItemSync(QStringLiteral("held"), text("5"));
  cache.saveItemSync(QStringLiteral("followed"), text("3"));
  runVoidTask(cache.addCacheItemListener(QStringLiteral("CMP"), QStringLiteral("followed"), noop));
  cache.saveItemSync(QStringLiteral("free"), text("1"), false, QStringLiteral("q1"));
  cache.saveItemSync(QStringLiteral("other"), text("2"), false, QStringLiteral("q2"));
  // A reference outside the cache is what marks this item as held; it is clean and has no
  // listener, so nothing else protects it.
  const CacheObject holder = cache.loadItemSync(QStringLiteral("held"));

  // The result counts the items actually dropped, here only "free". The key that is not in the
  // cache is passed over.
  EXPECT_EQ(cache.releaseItems({QStringLiteral("followed"), QStringLiteral("dirty"),
                                QStringLiteral("free"), QStringLiteral("held"),
                                QStringLiteral("missing")}),
            1);
  EXPECT_FALSE(cache.item(QStringLiteral("free")));
  EXPECT_EQ(cache.indexKeys(), QStringList{QStringLiteral("q2")});
  EXPECT_FALSE(cache.orphans().contains(QStringLiteral("free")));
  // Equal pointers show that the very same object stayed in memory, rather than a reloaded copy
  // with the same text.
  EXPECT_EQ(cache.loadItemSync(QStringLiteral("held")), holder);
  EXPECT_TRUE(cache.item(QStringLiteral("followed")));
  EXPECT_TRUE(cache.item(QStringLiteral("dirty"))->isDirty());
}

}  // namespace
}  // namespace mervo::dynamic_cache_test
