#include "database/rows_read_ahead.h"

#include "support/task_helpers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace mervo::rows_read_ahead_test {
namespace {

using test::runTask;

const QString kAll = QStringLiteral("SELECT id, data FROM t ORDER BY id");

class RowsReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("a.db"));
    db = makeDatabase(path, 3);
  }
  void TearDown() override { rows_read_ahead::drop(); }

  static std::shared_ptr<SqliteDatabase> makeDatabase(const QString& at, int rows) {
    auto made = SqliteDatabase::open(at);
    made->query(QStringLiteral("PRAGMA journal_mode = WAL"));
    made->execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, data BLOB)"));
    for (int i = 0; i < rows; ++i) {
      made->insert(QStringLiteral("INSERT INTO t (data) VALUES (?)"),
                   {sqlBlob(QByteArray(100, char('a' + i)))});
    }
    return made;
  }

  std::optional<std::vector<SqlRow>> take(const QString& at = {}, const QString& sql = kAll) {
    return *runTask(rows_read_ahead::take(at.isEmpty() ? path : at, sql));
  }

  // Public: the cases' steps reach them through a reference to the fixture.
 public:
  QTemporaryDir dir;
  QString path;
  std::shared_ptr<SqliteDatabase> db;
};

TEST_F(RowsReadAheadTest, TheRowsServeOnceAndOnlyWhileTheFileHoldsThem) {
  struct Case {
    const char* name;
    // Between the read and its take.
    std::function<void(RowsReadAheadTest&)> meanwhile;
    QString sql = kAll;
    bool taken = false;
  };
  const Case cases[] = {
      {"nothing changed", [](RowsReadAheadTest&) {}, kAll, true},
      {"a read on the store's connection", [](RowsReadAheadTest& t) { t.db->query(kAll); }, kAll,
       true},
      {"a commit",
       [](RowsReadAheadTest& t) {
         t.db->update(QStringLiteral("UPDATE t SET data = x'00' WHERE id = 2"));
       }},
      {"a table made",
       [](RowsReadAheadTest& t) { t.db->execute(QStringLiteral("CREATE TABLE u (x)")); }},
      {"another file put in its place",
       [](RowsReadAheadTest& t) {
         const QString other = t.dir.filePath(QStringLiteral("b.db"));
         makeDatabase(other, 3)->close();
         ASSERT_EQ(std::rename(QFile::encodeName(other).constData(),
                               QFile::encodeName(t.path).constData()),
                   0);
       }},
      {"another query", [](RowsReadAheadTest&) {}, QStringLiteral("SELECT id FROM t")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db->close();
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    db = makeDatabase(path, 3);
    rows_read_ahead::start(path, kAll);
    // The read ends before the change: a commit during it would be in the rows or after them.
    ASSERT_TRUE(test::waitUntil([] { return rows_read_ahead::readEndedForTests(); }));
    c.meanwhile(*this);
    if (::testing::Test::HasFatalFailure()) return;
    const auto rows = take(path, c.sql);
    EXPECT_EQ(rows.has_value(), c.taken);
    if (rows) {
      ASSERT_EQ(rows->size(), 3u);
      for (std::size_t i = 0; i < rows->size(); ++i) {
        EXPECT_EQ((*rows)[i].integer(u"id"), qint64(i + 1));
        EXPECT_EQ((*rows)[i].blob(u"data"), QByteArray(100, char('a' + i)));
      }
    }
    // Served once: a second take reads for itself.
    EXPECT_FALSE(take(path, c.sql));
  }
}

TEST_F(RowsReadAheadTest, NothingIsReadForAMissingFileOrTakenForAnother) {
  const QString missing = dir.filePath(QStringLiteral("missing.db"));
  rows_read_ahead::start(missing, kAll);
  EXPECT_FALSE(take(missing));
  EXPECT_FALSE(QFile::exists(missing));

  // A take for another file drops the read: the file the start opens was not the one read.
  rows_read_ahead::start(path, kAll);
  EXPECT_FALSE(take(dir.filePath(QStringLiteral("other.db"))));
  EXPECT_FALSE(take(path));
  // Another query of the same file leaves the rows to their own.
  rows_read_ahead::start(path, kAll);
  EXPECT_FALSE(take(path, QStringLiteral("SELECT id FROM t")));
  EXPECT_TRUE(take(path));

  // A new read replaces the one not taken.
  const QString second = dir.filePath(QStringLiteral("c.db"));
  makeDatabase(second, 1)->close();
  rows_read_ahead::start(path, kAll);
  rows_read_ahead::start(second, kAll);
  EXPECT_FALSE(take(path));
  rows_read_ahead::start(second, kAll);
  const auto rows = take(second);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 1u);
}

}  // namespace
}  // namespace mervo::rows_read_ahead_test
