/*
 * Runs SQL through a SqliteDatabase on a real file, with a new connection and an empty table t for
 * each test. Repeating one text with other values, after a failure or after a schema change shows
 * that a kept statement carries nothing stale into its next run. Further tests call a C++ function
 * from SQL within its scope and look for open descriptors after close(). Expected ids and results
 * follow from the rows written earlier in the same test, so the order of the steps matters.
 */
#include "database/sqlite.h"

#include <QStringList>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::sqlite_statements_test {
namespace {

class SqliteStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("s.db"));
    db = SqliteDatabase::open(path);
    // The UNIQUE name gives the tests a cheap way to make an insert fail, and the integer primary
    // key is the rowid, so ids count up from 1.
    db->execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)"));
  }

  // Declared before db so that it is destroyed after it: the connection is released before its
  // directory is removed.
  QTemporaryDir dir;
  QString path;
  std::shared_ptr<SqliteDatabase> db;
};

const QString kInsert = QStringLiteral("INSERT INTO t (name) VALUES (?)");
const QString kByName = QStringLiteral("SELECT * FROM t WHERE name = ?");

TEST_F(SqliteStatementsTest, OneTextRunsAgainWithItsNewValuesAndAfterAFailedRun) {
  EXPECT_EQ(db->insert(kInsert, {sqlText(QStringLiteral("a"))}), 1);
  EXPECT_EQ(db->insert(kInsert, {sqlText(QStringLiteral("b"))}), 2);
  // The kept statement does not hold the last run's values or its failure.
  EXPECT_THROW(db->insert(kInsert, {sqlText(QStringLiteral("a"))}), SqliteError);
  // The refused duplicate used up no id: without AUTOINCREMENT the next one is the largest rowid
  // plus one, here 3.
  EXPECT_EQ(db->insert(kInsert, {sqlText(QStringLiteral("c"))}), 3);
  // A missing value must throw. SQLite reads an unbound parameter as NULL, which a UNIQUE column
  // accepts, so the row would otherwise go in unnoticed.
  EXPECT_THROW(db->insert(kInsert, {}), SqliteError);
  EXPECT_EQ(db->insert(kInsert, {sqlText(QStringLiteral("d"))}), 4);
  EXPECT_FALSE(db->inTransaction());

  // Ids start at 1, so 0 can stand for a name that has no row.
  for (const auto& [name, id] : {std::pair{"b", 2}, std::pair{"d", 4}, std::pair{"x", 0}}) {
    const auto rows = db->query(kByName, {sqlText(QString::fromLatin1(name))});
    EXPECT_EQ(rows.empty() ? 0 : *rows.front().integer(u"id"), id) << name;
  }
  // Ids 3 and 4 match, giving c! and d!; the same text with 3 then matches id 4 alone and makes it
  // d!!.
  EXPECT_EQ(db->update(QStringLiteral("UPDATE t SET name = name || ? WHERE id > ?"),
                       {sqlText(QStringLiteral("!")), sqlInt(2)}),
            2);
  EXPECT_EQ(db->update(QStringLiteral("UPDATE t SET name = name || ? WHERE id > ?"),
                       {sqlText(QStringLiteral("!")), sqlInt(3)}),
            1);
  EXPECT_EQ(*db->query(kByName, {sqlText(QStringLiteral("d!!"))}).front().integer(u"id"), 4);
}

TEST_F(SqliteStatementsTest, AKeptStatementSeesASchemaChange) {
  db->insert(kInsert, {sqlText(QStringLiteral("a"))});
  // This first run compiles the text while * still means two columns; the same text has to return
  // the added column below.
  ASSERT_EQ(db->query(kByName, {sqlText(QStringLiteral("a"))}).front().size(), 2u);
  db->execute(QStringLiteral("ALTER TABLE t ADD COLUMN extra INTEGER DEFAULT 7"));
  const auto rows = db->query(kByName, {sqlText(QStringLiteral("a"))});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().integer(u"extra"), 7);

  db->execute(QStringLiteral("DROP TABLE t"));
  EXPECT_THROW(db->query(kByName, {sqlText(QStringLiteral("a"))}), SqliteError);
}

TEST_F(SqliteStatementsTest, TextsThatComeAndGoKeepABoundedNumberOfStatements) {
  for (int i = 0; i < 300; ++i) {
    // The loop number becomes part of the text, so these are 300 different statements; bound as a
    // value it would be one.
    db->query(QStringLiteral("SELECT id FROM t WHERE id IN (%1, ?)").arg(i), {sqlInt(i)});
  }
  // Without this lower bound, a cache that keeps nothing would pass too.
  EXPECT_GT(db->cachedStatementsForTests(), 0);
  EXPECT_LE(db->cachedStatementsForTests(), 100);
  // The fixed texts used between them still run.
  EXPECT_EQ(db->insert(kInsert, {sqlText(QStringLiteral("a"))}), 1);
}

// A statement left unfinalised keeps a closed connection's file open.
// A function of ours sees each argument as SQLite holds it and gives each kind of result; it
// is called only inside its scope, a failing body fails its statement and leaves the rows as
// they were, and the name can be taken again once the scope has ended.
TEST_F(SqliteStatementsTest, AFunctionRunsInItsScopeOnlyAndAFailureUndoesItsStatement) {
  // value and result have no declared type, so SQLite stores each value in the type it was given,
  // which the typeof checks below rely on.
  db->execute(QStringLiteral("CREATE TABLE v (id INTEGER PRIMARY KEY, value, result)"));
  db->execute(
      QStringLiteral("INSERT INTO v (value) VALUES (NULL), (7), (2.5), ('Grüße'), "
                     "(x'00ff'), (x'')"));
  QStringList seen;
  {
    const SqliteFunctionScope scope =
        db->function(QStringLiteral("shape"), 1, [&](const SqliteArguments& arguments) {
          EXPECT_EQ(arguments.count(), 1);
          if (arguments.isNull(0)) {
            seen << QStringLiteral("null");
            return sqlText(QStringLiteral("none"));
          }
          const QByteArrayView bytes = arguments.bytes(0);
          seen << QString::fromLatin1(bytes.toByteArray().toHex()) + QLatin1Char('/') +
                      arguments.text(0);
          // Every kind of result in turn.
          switch (seen.size() % 5) {
            // The size already includes the current row. Row 2 gives the integer 1 for the one
            // byte of 7, row 3 the blob 2.5!, row 4 the real 3.5 from seven UTF-8 bytes, row 5
            // NULL, and row 6 an empty blob by the default.
            case 2:
              return sqlInt(bytes.size());
            case 3:
              return sqlBlob(bytes.toByteArray() + "!");
            case 4:
              return SqlValue(double(bytes.size()) / 2);
            case 0:
              return sqlNull();
            default:
              return sqlBlob(QByteArray());
          }
        });
    EXPECT_EQ(db->update(QStringLiteral("UPDATE v SET result = shape(value)")), 6);
    EXPECT_THROW((void)db->function(QStringLiteral("shape"), 1, {}), SqliteError);
  }
  // Each entry is the bytes in hex, then the text. The explicit length 2 keeps the leading zero
  // byte from ending the string.
  EXPECT_EQ(seen, (QStringList{QStringLiteral("null"), QStringLiteral("37/7"),
                               QStringLiteral("322e35/2.5"), QStringLiteral("4772c3bcc39f65/Grüße"),
                               QStringLiteral("00ff/") + QString::fromUtf8("\x00\xff", 2),
                               QStringLiteral("/")}));
  const auto rows =
      db->query(QStringLiteral("SELECT typeof(result) AS type, result FROM v ORDER BY id"));
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].text(u"result"), QStringLiteral("none"));
  EXPECT_EQ(rows[1].integer(u"result"), 1);
  EXPECT_EQ(rows[2].blob(u"result"), QByteArray("2.5!"));
  EXPECT_EQ(rows[3].text(u"type"), QStringLiteral("real"));
  EXPECT_EQ(rows[4].text(u"type"), QStringLiteral("null"));
  // The type is checked as well because an empty blob and NULL could both read back as an empty
  // array.
  EXPECT_EQ(rows[5].text(u"type"), QStringLiteral("blob"));
  EXPECT_EQ(rows[5].blob(u"result"), QByteArray());

  // Outside its scope the statement fails instead of calling a body that is gone.
  EXPECT_THROW(db->update(QStringLiteral("UPDATE v SET result = shape(value)")), SqliteError);

  // A body that throws on the fourth row: the statement's earlier rows are undone as well.
  int calls = 0;
  {
    const SqliteFunctionScope scope =
        db->function(QStringLiteral("shape"), 1, [&](const SqliteArguments&) -> SqlValue {
          // The first three calls return 1 to 3, so rows have been given new results by the time
          // the statement fails.
          if (++calls == 4) throw SqliteError(QStringLiteral("no"), -1);
          return sqlInt(calls);
        });
    EXPECT_THROW(db->update(QStringLiteral("UPDATE v SET result = shape(value)")), SqliteError);
  }
  // The failure ends the statement at once; the last two rows are not visited.
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(db->query(QStringLiteral("SELECT result FROM v WHERE id = 1")).front().text(u"result"),
            QStringLiteral("none"));
  EXPECT_FALSE(db->inTransaction());
}

TEST_F(SqliteStatementsTest, CloseLeavesNoDescriptorOfTheFileOpen) {
  // Counts this process's descriptors whose link in /proc leads to the database file itself; the
  // -wal and -shm files have other names and are not counted.
  const auto descriptorsOfTheFile = [this] {
    int count = 0;
    // The links in /proc show resolved paths, so a temporary directory reached through a symlink
    // would not match otherwise.
    const QString file = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
      if (QFileInfo(fds.filePath(fd)).symLinkTarget() == file) ++count;
    }
    return count;
  };
  db->execute(QStringLiteral("PRAGMA journal_mode = WAL"));
  db->insert(kInsert, {sqlText(QStringLiteral("a"))});
  db->query(kByName, {sqlText(QStringLiteral("a"))});
  // Proves that the count can find the file, without which the zero after close() would mean
  // nothing.
  ASSERT_GT(descriptorsOfTheFile(), 0);
  db->close();
  EXPECT_EQ(descriptorsOfTheFile(), 0);
  EXPECT_THROW(db->query(kByName, {sqlText(QStringLiteral("a"))}), SqliteError);
}

}  // namespace
}  // namespace mervo::sqlite_statements_test
