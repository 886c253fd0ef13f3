#include "database/sqlite.h"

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
    db->execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)"));
  }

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
  EXPECT_EQ(db->insert(kInsert, {sqlText(QStringLiteral("c"))}), 3);
  EXPECT_THROW(db->insert(kInsert, {}), SqliteError);
  EXPECT_EQ(db->insert(kInsert, {sqlText(QStringLiteral("d"))}), 4);
  EXPECT_FALSE(db->inTransaction());

  for (const auto& [name, id] : {std::pair{"b", 2}, std::pair{"d", 4}, std::pair{"x", 0}}) {
    const auto rows = db->query(kByName, {sqlText(QString::fromLatin1(name))});
    EXPECT_EQ(rows.empty() ? 0 : *rows.front().integer(u"id"), id) << name;
  }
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
    db->query(QStringLiteral("SELECT id FROM t WHERE id IN (%1, ?)").arg(i), {sqlInt(i)});
  }
  EXPECT_GT(db->cachedStatementsForTests(), 0);
  EXPECT_LE(db->cachedStatementsForTests(), 100);
  // The fixed texts used between them still run.
  EXPECT_EQ(db->insert(kInsert, {sqlText(QStringLiteral("a"))}), 1);
}

// A statement left unfinalised keeps a closed connection's file open.
TEST_F(SqliteStatementsTest, CloseLeavesNoDescriptorOfTheFileOpen) {
  const auto descriptorsOfTheFile = [this] {
    int count = 0;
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
  ASSERT_GT(descriptorsOfTheFile(), 0);
  db->close();
  EXPECT_EQ(descriptorsOfTheFile(), 0);
  EXPECT_THROW(db->query(kByName, {sqlText(QStringLiteral("a"))}), SqliteError);
}

}  // namespace
}  // namespace mervo::sqlite_statements_test
