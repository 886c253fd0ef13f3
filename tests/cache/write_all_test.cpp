/*
 * Checks what becomes of unsaved cached objects when the current account changes. The test
 * provider only marks its notes dirty in a cache, and the cache's saver later inserts them as rows
 * into the database bound at that moment. The fixture opens one database per account, closes the
 * first and rebinds the providers to the second, with or without writing the dirty objects first.
 * Counting the rows in both files then shows where each note ended up.
 */
#include "cache/dynamic_cache.h"
#include "database/providers/table_db_provider.h"
#include "support/fake_clock.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::write_all_test {
namespace {

using namespace std::chrono_literals;
using test::runTask;

const Logger logger(QStringLiteral("NotesDbProvider"));

// A cache-backed provider as the chats, messages, contacts and files providers are: saves
// only mark objects dirty; the cache's saver writes them to the bound database.
class NotesDbProvider final : public TableDbProvider {
 public:
  NotesDbProvider() : TableDbProvider(QStringLiteral("NotesDbProvider"), &logger) { initialize(); }

  bool hasCache() const override { return true; }
  QCoro::Task<bool> syncCache() override { return _cache->syncCache(); }

  void saveNote(const QString& guid, const QString& text) {
    _cache->saveItemSync(guid, std::make_shared<QString>(text), true);
  }
  // A query writes what is dirty first.
  QCoro::Task<std::vector<SqlRow>> allNotes() {
    // Without this the SELECT would miss notes that so far exist only in the cache.
    co_await _cache->syncCache();
    co_return database()->query(QStringLiteral("SELECT * FROM blobs"));
  }
  DynamicCache& cache() { return *_cache; }

 private:
  void bound(const std::shared_ptr<AccountDatabaseInstance>&) override {
    // A rebind keeps the cache object but empties it, so a note still dirty from the previous
    // account is dropped instead of being saved into the new database.
    if (_cache) {
      _cache->reset();
      return;
    }
    DynamicCacheCallbacks callbacks;
    callbacks.saver = [this](QString key, CacheObject object) {
      // The cast is valid because saveNote() is the one place that fills this cache, and it stores
      // a QString.
      return save(this, key, std::static_pointer_cast<QString>(object));
    };
    _cache = std::make_unique<DynamicCache>(QStringLiteral("NotesDbProvider"), callbacks);
  }

  // The coroutine holds its own copies of key and text across the suspension, but self is a plain
  // pointer, so the provider must outlive a running save.
  static QCoro::Task<bool> save(NotesDbProvider* self, QString key, std::shared_ptr<QString> text) {
    SqlRow columns;
    columns.set(QStringLiteral("guid"), sqlText(key));
    const QString table = QStringLiteral("blobs");
    const bool saved = co_await self->_dbI->insertOrUpdate(std::move(columns), key, table, *text);
    co_return saved;
  }

  std::unique_ptr<DynamicCache> _cache;
};

class WriteAllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guidA = test::newAccountGuid();
    guidB = test::newAccountGuid();
    dbA = open(guidA);
    env.accounts.makeCurrent(guidA, dbA);
  }

  std::shared_ptr<AccountDatabaseInstance> open(const QString& guid) {
    return *runTask(DatabaseManager::instance().databaseForAccount(test::testAccountInfo(guid)));
  }

  // The switch as the account manager runs it, with or without the write-all step.
  void switchToB(bool writeAllFirst) {
    if (writeAllFirst) {
      EXPECT_TRUE(*runTask(DatabaseManager::instance().writeAllDirtyObjects()));
    }
    // Writing dirty objects has to come before this close, while the old database is still the
    // bound one.
    test::runVoidTask(dbA->closeDatabase());
    dbB = open(guidB);
    env.accounts.makeCurrent(guidB, dbB);
    DatabaseManager::instance().reInitDatabaseProviders();
  }

  std::size_t rowsIn(const QString& guid) {
    auto db = open(guid);  // reopens a closed instance
    return db->database()->query(QStringLiteral("SELECT * FROM blobs")).size();
  }

  // Declared first, so the fake clock exists before the environment is built and is destroyed
  // after it.
  test::FakeClock clock;
  test::StoreEnvironment env;
  QString guidA;
  QString guidB;
  std::shared_ptr<AccountDatabaseInstance> dbA;
  std::shared_ptr<AccountDatabaseInstance> dbB;
};

TEST_F(WriteAllTest, TheStepBeforeASwitchPutsTheDirtyObjectsIntoTheOldFileOnly) {
  NotesDbProvider notes;
  notes.saveNote(QStringLiteral("n1"), QStringLiteral("{\"t\":1}"));
  notes.saveNote(QStringLiteral("n2"), QStringLiteral("{\"t\":2}"));
  switchToB(true);
  EXPECT_EQ(notes.databaseInstance(), dbB);
  // Ten seconds of fake time let a delayed save run, so a late write into the wrong file would
  // show in the counts.
  clock.advance(10s);
  EXPECT_EQ(rowsIn(guidB), 0u);
  EXPECT_EQ(rowsIn(guidA), 2u);
}

TEST_F(WriteAllTest, WithoutTheStepTheResetDropsThem) {
  NotesDbProvider notes;
  notes.saveNote(QStringLiteral("n1"), QStringLiteral("{\"t\":1}"));
  switchToB(false);
  clock.advance(10s);
  EXPECT_TRUE(notes.cache().keys().isEmpty());
  EXPECT_EQ(rowsIn(guidB), 0u);
  EXPECT_EQ(rowsIn(guidA), 0u);
}

TEST_F(WriteAllTest, AQueryWritesTheDirtyObjectsFirst) {
  NotesDbProvider notes;
  notes.saveNote(QStringLiteral("n1"), QStringLiteral("{\"t\":1}"));
  EXPECT_EQ(runTask(notes.allNotes())->size(), 1u);
}

}  // namespace
}  // namespace mervo::write_all_test
