#include "database/database_manager.h"
#include "database/database_factory.h"
#include "database/database_schema.h"
#include "database/one_commit.h"
#include "support/commit_counter.h"
#include "support/file_modes.h"
#include "support/log_capture.h"
#include "support/process_helpers.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace mervo::database_manager_test {
namespace {

using test::runTask;
using test::runVoidTask;

// Runs SQL through the sqlite3 tool: an independent view of the file.
QString sqlite3(const QString& path, const QString& sql) {
  const auto result = test::runProcess(QStringLiteral("sqlite3"), {path, sql});
  if (!result || result->exitCode != 0) {
    ADD_FAILURE() << "sqlite3 failed: " << (result ? result->err.toStdString() : "no start");
    return {};
  }
  return QString::fromUtf8(result->out).trimmed();
}

QStringList sqlite3Lines(const QString& path, const QString& sql) {
  const QString out = sqlite3(path, sql);
  return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

QStringList allIndexStatements() {
  QStringList statements;
  for (const TableSchema& table : databaseTables()) statements << table.indexStatements;
  return statements;
}

// The two indexes made after the tables' own, for the unread count of a long chat and its open,
// as SQLite stores them (without IF NOT EXISTS).
const QStringList kAddedIndices{
    QStringLiteral("CREATE INDEX chat_unread_index ON messages(chatGuid) WHERE readDate < 1 AND "
                   "(isFromMe = 0 OR isFromMe IS NULL)"),
    QStringLiteral("CREATE INDEX chat_send_date_index ON messages(chatGuid, sendDate)"),
    QStringLiteral("CREATE INDEX chat_rows_index ON messages(chatGuid, sendDate, isFromMe, "
                   "contentType, guid)")};

class DatabaseManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::haveProgram(QStringLiteral("sqlite3")));
    guid = test::newAccountGuid();
  }

  std::shared_ptr<AccountDatabaseInstance> open(bool forceNew = false) {
    return *runTask(
        DatabaseManager::instance().databaseForAccount(test::testAccountInfo(guid), forceNew));
  }

  QString dbPath() const { return *store_paths::databasePathForAccount(guid); }

  // Writes an old-version file with the sqlite3 tool.
  void writeFixture(const QString& sql) {
    const auto result = test::runProcess(QStringLiteral("sqlite3"), {dbPath()}, sql.toUtf8());
    ASSERT_TRUE(result && result->exitCode == 0) << (result ? result->err.toStdString() : "");
  }

  test::StoreEnvironment env;
  QString guid;
};

TEST_F(DatabaseManagerTest, NewAccountGetsTheWholeSchemaAtVersion24) {
  const test::PermissiveUmask umask;
  auto db = open();
  ASSERT_TRUE(db && db->isOpen());
  const QString path = dbPath();
  EXPECT_TRUE(path.endsWith(QStringLiteral("/net.mervo.test/") + *ovUuidFromAccountGuid(guid) +
                            QStringLiteral("/ORVDATABASES/orvano.db")));
  // The database and the folders made for it are the user's alone.
  EXPECT_EQ(test::fileMode(path), 0600);
  const QString databases = QFileInfo(path).path();
  EXPECT_EQ(test::fileMode(databases), 0700);
  EXPECT_EQ(test::fileMode(QFileInfo(databases).path()), 0700);
  runVoidTask(db->closeDatabase());

  QStringList tables;
  QStringList creates;
  for (const TableSchema& table : databaseTables()) {
    tables << table.name;
    creates << table.createStatement;
  }
  EXPECT_EQ(sqlite3Lines(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type = "
                                              "'table' ORDER BY rowid")),
            tables);
  EXPECT_EQ(tables.size(), 17);
  EXPECT_EQ(sqlite3Lines(path, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = "
                                              "'table' ORDER BY rowid")),
            creates);
  // The index statements are stored as they were run: verbatim, in order.
  const QStringList indices = sqlite3Lines(
      path, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' ORDER BY rowid"));
  EXPECT_EQ(indices.size(), 32 + 3);
  EXPECT_EQ(indices, allIndexStatements() + kAddedIndices);
  EXPECT_EQ(sqlite3(path, QStringLiteral("PRAGMA user_version")), QStringLiteral("24"));
}

TEST_F(DatabaseManagerTest, Version22GetsTheColumnsTheFilesIndicesAndTheIdeasTable) {
  writeFixture(QStringLiteral(
      "CREATE TABLE files (guid TEXT, ownerGuid TEXT, creationDate INTEGER, type TEXT, state "
      "TEXT, accessRights TEXT, name TEXT, mimeType TEXT, size INTEGER, reference TEXT, encPath "
      "TEXT, encExpPath TEXT, decPath TEXT, message TEXT, preview BLOB);"
      "CREATE INDEX files_index ON files(ownerGuid);"
      "CREATE TABLE chats (guid TEXT, hash TEXT, type TEXT, lastMessageDate INTEGER, archived "
      "INTEGER, data BLOB);"
      "INSERT INTO files (guid) VALUES ('f1');"
      "PRAGMA user_version = 22;"));
  test::LogCapture logs;
  auto db = open();
  ASSERT_TRUE(db);
  runVoidTask(db->closeDatabase());
  const QString path = dbPath();
  EXPECT_TRUE(sqlite3Lines(path, QStringLiteral("SELECT name FROM pragma_table_info('files')"))
                  .contains(QStringLiteral("data")));
  EXPECT_TRUE(sqlite3Lines(path, QStringLiteral("SELECT name FROM pragma_table_info('chats')"))
                  .contains(QStringLiteral("lastModified")));
  // The old files_index (on another column) was dropped and made again as the schema says.
  EXPECT_EQ(
      sqlite3Lines(path, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = "
                                        "'index' AND tbl_name = 'files' ORDER BY name")),
      (QStringList{QStringLiteral("CREATE UNIQUE INDEX files_index ON files(guid)"),
                   QStringLiteral("CREATE INDEX files_owner_index ON files(ownerGuid)"),
                   QStringLiteral("CREATE INDEX files_reference_index ON files(reference)")}));
  EXPECT_EQ(sqlite3(path, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN "
                                         "('trellan_ideas', 'trellan_ideas_index')")),
            QStringLiteral("2"));
  EXPECT_EQ(sqlite3(path, QStringLiteral("SELECT guid FROM files")), QStringLiteral("f1"));
  EXPECT_EQ(sqlite3(path, QStringLiteral("PRAGMA user_version")), QStringLiteral("24"));
  EXPECT_EQ(logs.count(LogLevel::Info, QStringLiteral("_upgradeDatabase: 22 -> 24 (apply v23)")),
            1);
}

TEST_F(DatabaseManagerTest, AFileWrittenBeforeTheAddedIndicesGetsThemOnceAndKeepsItsRows) {
  QString create = findTableSchema(u"messages")->createStatement + QLatin1Char(';');
  for (const QString& index : findTableSchema(u"messages")->indexStatements) {
    create += index + QLatin1Char(';');
  }
  // The unread index's earlier form, which files of an earlier build carry.
  create += QStringLiteral(
      "CREATE INDEX chat_read_date_index ON messages(chatGuid, readDate, isFromMe);");
  writeFixture(create +
               QStringLiteral("INSERT INTO messages (guid, chatGuid, sendDate, readDate, data) "
                              "VALUES ('m1', 'c1', 5, 0, x'0102'), ('m2', 'c1', 6, 7, x'03');"
                              "PRAGMA user_version = 24;"));
  const QString indexSql = QStringLiteral(
      "SELECT sql FROM sqlite_master WHERE name IN ('chat_unread_index', "
      "'chat_send_date_index', 'chat_rows_index') ORDER BY rowid");
  const QString oldIndexSql =
      QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'chat_read_date_index'");
  const QString rowsSql = QStringLiteral(
      "SELECT guid, chatGuid, sendDate, readDate, hex(data) FROM messages ORDER BY guid");
  const QStringList rows = sqlite3Lines(dbPath(), rowsSql);
  ASSERT_EQ(rows.size(), 2);
  ASSERT_TRUE(sqlite3Lines(dbPath(), indexSql).isEmpty());
  ASSERT_EQ(sqlite3(dbPath(), oldIndexSql), QStringLiteral("1"));

  test::LogCapture logs;
  auto db = open();
  ASSERT_TRUE(db && db->isOpen());
  runVoidTask(db->closeDatabase());
  EXPECT_EQ(sqlite3Lines(dbPath(), indexSql), kAddedIndices);
  EXPECT_EQ(sqlite3(dbPath(), oldIndexSql), QStringLiteral("0"));
  EXPECT_EQ(sqlite3Lines(dbPath(), rowsSql), rows);
  EXPECT_EQ(sqlite3(dbPath(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
  // A second open finds them there and makes nothing twice.
  db = open();
  ASSERT_TRUE(db && db->isOpen());
  runVoidTask(db->closeDatabase());
  EXPECT_EQ(sqlite3(dbPath(), QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = "
                                             "'index'")),
            QString::number(findTableSchema(u"messages")->indexStatements.size() + 3));
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("_createAddedIndices")), 0);
}

TEST_F(DatabaseManagerTest, AnAlterOnAnExistingColumnDoesNotStopTheUpgrade) {
  writeFixture(
      QStringLiteral("CREATE TABLE files (guid TEXT, data BLOB);"
                     "CREATE TABLE chats (guid TEXT, lastModified INTEGER);"
                     "PRAGMA user_version = 22;"));
  test::LogCapture logs;
  auto db = open();
  ASSERT_TRUE(db);
  runVoidTask(db->closeDatabase());
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("_dbExecute: Caught")), 2);
  EXPECT_EQ(sqlite3(dbPath(), QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = "
                                             "'trellan_ideas_index'")),
            QStringLiteral("1"));
  EXPECT_EQ(sqlite3(dbPath(), QStringLiteral("PRAGMA user_version")), QStringLiteral("24"));
}

TEST_F(DatabaseManagerTest, Version23OnlyAddsTheIdeasTable) {
  writeFixture(
      QStringLiteral("CREATE TABLE files (guid TEXT, data BLOB);"
                     "CREATE TABLE chats (guid TEXT, lastModified INTEGER);"
                     "PRAGMA user_version = 23;"));
  auto db = open();
  ASSERT_TRUE(db);
  runVoidTask(db->closeDatabase());
  EXPECT_EQ(sqlite3Lines(dbPath(), QStringLiteral("SELECT name FROM sqlite_master ORDER BY rowid")),
            (QStringList{QStringLiteral("files"), QStringLiteral("chats"),
                         QStringLiteral("trellan_ideas"), QStringLiteral("trellan_ideas_index")}));
  EXPECT_EQ(sqlite3(dbPath(), QStringLiteral("PRAGMA user_version")), QStringLiteral("24"));
}

TEST_F(DatabaseManagerTest, Version25IsOpenedUnchangedAndMarked24) {
  writeFixture(QStringLiteral("CREATE TABLE future (x TEXT); PRAGMA user_version = 25;"));
  auto db = open();
  ASSERT_TRUE(db && db->isOpen());
  runVoidTask(db->closeDatabase());
  EXPECT_EQ(sqlite3Lines(dbPath(), QStringLiteral("SELECT name FROM sqlite_master")),
            QStringList{QStringLiteral("future")});
  EXPECT_EQ(sqlite3(dbPath(), QStringLiteral("PRAGMA user_version")), QStringLiteral("24"));
}

TEST_F(DatabaseManagerTest, AnUnreadableFileFailsTheOpenAndIsNotCached) {
  {
    QFile file(dbPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
  }
  test::LogCapture logs;
  EXPECT_FALSE(open());
  EXPECT_EQ(DatabaseManager::instance().cachedInstance(guid), nullptr);
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("reopenDatabase, error:")), 1);
  EXPECT_EQ(logs.count(LogLevel::Shout,
                       QStringLiteral("openAccountDatabase: Could not open account database = ")),
            1);
  EXPECT_TRUE(logs.contains(QStringLiteral(", does it file exist? => true")));
}

TEST_F(DatabaseManagerTest, ForceNewReplacesTheFileAndTheCachedInstance) {
  auto first = open();
  SqlRow columns{{QStringLiteral("guid"), sqlText(QStringLiteral("x"))}};
  ASSERT_TRUE(*runTask(first->insertOrUpdate(columns, QStringLiteral("x"), QStringLiteral("blobs"),
                                             QStringLiteral("{}"))));
  auto second = open(true);
  ASSERT_TRUE(second && second->isOpen());
  EXPECT_NE(first, second);
  EXPECT_FALSE(first->isOpen());
  EXPECT_FALSE(*runTask(second->entryExists(QStringLiteral("blobs"), QStringLiteral("x"))));
  EXPECT_EQ(DatabaseManager::instance().cachedInstance(guid), second);
}

TEST_F(DatabaseManagerTest, AClosedInstanceIsFoundAgainReopened) {
  auto first = open();
  runVoidTask(first->closeDatabase());
  EXPECT_FALSE(first->isOpen());
  auto again = open();
  EXPECT_EQ(again, first);
  EXPECT_TRUE(again->isOpen());
}

TEST_F(DatabaseManagerTest, AGuidOfAnotherKindOpensNoFile) {
  test::LogCapture logs;
  AccountInfo info(ovNewGuid(GuidType::device));
  info.setLocalCrypto(test::testCrypto());
  AccountDatabaseInstance instance(info);
  EXPECT_FALSE(*runTask(instance.openAccountDatabase(false)));
  EXPECT_EQ(logs.count(LogLevel::Shout, QStringLiteral("openAccountDatabase: No database name")),
            1);
  EXPECT_FALSE(*runTask(DatabaseManager::instance().databaseForAccount(info)));
  EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral("net.mervo.test"))));
}

TEST_F(DatabaseManagerTest, DestroyRemovesTheFileAndTheMapEntry) {
  auto db = open();
  const QString path = dbPath();
  ASSERT_TRUE(QFile::exists(path));
  runVoidTask(DatabaseManager::instance().destroyDatabaseInstance(db));
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_FALSE(db->isOpen());
  EXPECT_EQ(DatabaseManager::instance().cachedInstance(guid), nullptr);
}

TEST_F(DatabaseManagerTest, OnePathGivesOneConnection) {
  auto db = open();
  DatabaseOpenOptions options;
  options.version = kDatabaseVersion;
  auto same = DatabaseFactory::instance().openDatabase(dbPath(), options);
  EXPECT_EQ(same, db->database());
}

TEST_F(DatabaseManagerTest, CurrentAccountDatabaseThrowsWithoutAccountOrDatabase) {
  auto expectThrow = [](const char* text) {
    try {
      DatabaseManager::instance().databaseForCurrentAccount();
      ADD_FAILURE() << "no exception";
    } catch (const DatabaseError& error) {
      EXPECT_EQ(error.message(), QString::fromLatin1(text));
    }
  };
  expectThrow("DatabaseManager: No Current Account");
  env.accounts.makeCurrent(guid, nullptr);
  expectThrow("DatabaseManager: No Database");
  auto db = open();
  env.accounts.makeCurrent(guid, db);
  EXPECT_EQ(DatabaseManager::instance().databaseForCurrentAccount(), db);
}

TEST_F(DatabaseManagerTest, VacuumRunsOnAnOpenDatabaseOnly) {
  auto db = open();
  // Pages of a dropped table stay free until the vacuum gives them back.
  auto freePages = [&db] {
    return db->database()
        ->query(QStringLiteral("PRAGMA freelist_count"))
        .front()
        .integer(u"freelist_count");
  };
  db->database()->execute(QStringLiteral("CREATE TABLE scratch(x)"));
  db->database()->execute(QStringLiteral(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
      "INSERT INTO scratch SELECT randomblob(4000) FROM n"));
  db->database()->execute(QStringLiteral("DROP TABLE scratch"));
  ASSERT_GT(freePages().value_or(0), 0);
  test::LogCapture logs;
  runVoidTask(db->vacuumDatabase());
  EXPECT_EQ(freePages(), 0);
  runVoidTask(db->closeDatabase());
  runVoidTask(db->vacuumDatabase());
  EXPECT_EQ(logs.count(LogLevel::Severe, QString()), 0);
}

// Rows committed to an account file wait in its write-ahead log; whatever removes the file takes
// the log and its index with it.
TEST_F(DatabaseManagerTest, AnAccountFileWritesAheadAndItsRemovalLeavesNoCompanion) {
  auto db = open();
  const QString path = dbPath();
  EXPECT_EQ(sqlite3(path, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
  SqlRow columns{{QStringLiteral("guid"), sqlText(QStringLiteral("x"))}};
  ASSERT_TRUE(*runTask(db->insertOrUpdate(columns, QStringLiteral("x"), QStringLiteral("blobs"),
                                          QStringLiteral("{}"))));
  EXPECT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
  EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("-shm")));
  runVoidTask(DatabaseManager::instance().destroyDatabaseInstance(db));
  const QFileInfo file(path);
  EXPECT_EQ(file.dir().entryList({file.fileName() + QLatin1Char('*')}, QDir::Files), QStringList());
}

// The incoming pass's commit, which the server is told of next, syncs the file; the other
// commits only append to the log.
TEST_F(DatabaseManagerTest, OnlyTheCommitTheServerHearsOfSyncsTheFile) {
  auto db = open();
  env.accounts.makeCurrent(guid, db);
  const auto level = [](SqliteDatabase& connection) {
    return connection.query(QStringLiteral("PRAGMA synchronous")).front().integer(u"synchronous");
  };
  EXPECT_EQ(level(*db->database()), 1);  // NORMAL
  std::optional<qint64> inside;
  EXPECT_TRUE(*runTask(DatabaseManager::instance().writeAllDirtyObjectsWith(
      [&](SqliteDatabase& connection) { inside = level(connection); })));
  EXPECT_EQ(inside, 2);  // FULL
  EXPECT_EQ(level(*db->database()), 1);
}

// The incoming pass's variant: its commit only appends to the log, a worker then syncs the log,
// and the answer comes after both; another connection reads what it committed, and a write
// that failed leaves nothing of it.
TEST_F(DatabaseManagerTest, ACommitSyncedInAWorkerIsCommittedWhenItAnswers) {
  auto db = open();
  env.accounts.makeCurrent(guid, db);
  SqliteDatabase& connection = *db->database();
  connection.execute(QStringLiteral("CREATE TABLE scratch(x)"));
  const auto level = [](SqliteDatabase& on) {
    return on.query(QStringLiteral("PRAGMA synchronous")).front().integer(u"synchronous");
  };
  std::optional<qint64> inside;
  EXPECT_TRUE(*runTask(
      DatabaseManager::instance().writeAllDirtyObjectsWithSyncInWorker([&](SqliteDatabase& on) {
        inside = level(on);
        on.execute(QStringLiteral("INSERT INTO scratch VALUES (1)"));
      })));
  EXPECT_EQ(inside, 1);  // NORMAL: the flush is not the commit's
  EXPECT_TRUE(*runTask(DatabaseManager::instance().syncCommittedWrites()));
  EXPECT_EQ(level(connection), 1);
  EXPECT_FALSE(connection.inTransaction());
  EXPECT_EQ(sqlite3(dbPath(), QStringLiteral("SELECT count(*) FROM scratch")), QStringLiteral("1"));

  EXPECT_FALSE(*runTask(
      DatabaseManager::instance().writeAllDirtyObjectsWithSyncInWorker([](SqliteDatabase& on) {
        on.execute(QStringLiteral("INSERT INTO scratch VALUES (2)"));
        on.execute(QStringLiteral("INSERT INTO missing VALUES (3)"));
      })));
  EXPECT_FALSE(connection.inTransaction());
  EXPECT_EQ(sqlite3(dbPath(), QStringLiteral("SELECT count(*) FROM scratch")), QStringLiteral("1"));
}

// One commit of `rows` rows of 4,000 random bytes each, about a page apiece.
QString insertBlobs(int rows) {
  return QStringLiteral(
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
             "INSERT INTO scratch SELECT randomblob(4000) FROM n")
      .arg(rows);
}

// A large commit made to leave its checkpoint to a worker: the copy into the file runs on a
// connection of its own, the log starts over at the next write, and a close while the copy runs
// loses nothing. Other commits copy their pages themselves, as SQLite does.
TEST_F(DatabaseManagerTest, LargeCommitsAreCheckpointedInAWorkerAndTheLogStaysSmall) {
  auto db = open();
  const QString path = dbPath();
  SqliteDatabase& connection = *db->database();
  connection.execute(QStringLiteral("CREATE TABLE scratch(x)"));
  const QString insert = insertBlobs(1200);
  const qint64 oneCommit = 1300 * 4200;
  connection.execute(insert);
  EXPECT_EQ(connection.inlineCheckpointsForTests(), 1);
  EXPECT_EQ(connection.backgroundCheckpointsForTests(), 0);
  for (int round = 0; round < 4; ++round) {
    {
      const SqliteCheckpointInWorker inWorker(connection);
      connection.execute(insert);
    }
    connection.waitForCheckpoint();
    EXPECT_LE(QFileInfo(path + QStringLiteral("-wal")).size(), oneCommit) << round;
  }
  EXPECT_EQ(connection.backgroundCheckpointsForTests(), 4);
  EXPECT_EQ(connection.inlineCheckpointsForTests(), 1);
  // The file alone, without its log, holds every row.
  const QString fileAlone = QFileInfo(path).dir().filePath(QStringLiteral("alone.db"));
  ASSERT_TRUE(QFile::copy(path, fileAlone));
  EXPECT_EQ(sqlite3(fileAlone, QStringLiteral("SELECT count(*) FROM scratch")),
            QStringLiteral("6000"));

  {
    const SqliteCheckpointInWorker inWorker(connection);
    connection.execute(insert);
  }
  runVoidTask(db->closeDatabase());
  EXPECT_EQ(sqlite3(path, QStringLiteral("SELECT count(*) FROM scratch")), QStringLiteral("7200"));
}

// Small commits, as a burst of messages makes them, that bring the log past the mark leave the
// copy to a worker as well: the committing one would otherwise copy all the others' pages and
// sync twice on the event loop. Nothing is lost.
TEST_F(DatabaseManagerTest, ASmallCommitThatFillsTheLogLeavesItsCheckpointToAWorker) {
  auto db = open();
  const QString path = dbPath();
  SqliteDatabase& connection = *db->database();
  connection.execute(QStringLiteral("CREATE TABLE scratch(x)"));
  const QString insert = insertBlobs(40);
  for (int commit = 0; commit < 60; ++commit) connection.execute(insert);
  connection.waitForCheckpoint();
  EXPECT_EQ(connection.inlineCheckpointsForTests(), 0);
  EXPECT_GE(connection.backgroundCheckpointsForTests(), 1);
  runVoidTask(db->closeDatabase());
  EXPECT_EQ(sqlite3(path, QStringLiteral("SELECT count(*) FROM scratch")), QStringLiteral("2400"));
}

// At the process's end the connections stay open, so their logs would be left for the next start's
// open to read whole: cutting them copies every page into the file first. A reader on another
// connection keeps the log, for no longer than the bound, and nothing is lost either way.
TEST_F(DatabaseManagerTest, CuttingTheLogsAtTheEndCopiesThemIntoTheFileFirst) {
  auto db = open();
  const QString path = dbPath();
  const QString log = path + QStringLiteral("-wal");
  SqliteDatabase& connection = *db->database();
  connection.execute(QStringLiteral("CREATE TABLE scratch(x)"));
  connection.execute(insertBlobs(300));
  ASSERT_GT(QFileInfo(log).size(), 300 * 4000);

  auto reader = SqliteDatabase::openForReading(path);
  reader->execute(QStringLiteral("BEGIN"));
  EXPECT_EQ(reader->query(QStringLiteral("SELECT count(*) FROM scratch")).size(), 1u);
  QElapsedTimer held;
  held.start();
  EXPECT_FALSE(DatabaseFactory::instance().truncateLogs(std::chrono::milliseconds(100)));
  EXPECT_LT(held.elapsed(), 2000);
  EXPECT_GT(QFileInfo(log).size(), 0);
  reader->execute(QStringLiteral("COMMIT"));
  reader->close();

  EXPECT_TRUE(DatabaseFactory::instance().truncateLogs(std::chrono::milliseconds(100)));
  EXPECT_EQ(QFileInfo(log).size(), 0);
  // The file alone holds every row, and the connection goes on writing.
  const QString fileAlone = QFileInfo(path).dir().filePath(QStringLiteral("alone.db"));
  ASSERT_TRUE(QFile::copy(path, fileAlone));
  EXPECT_EQ(sqlite3(fileAlone, QStringLiteral("SELECT count(*) FROM scratch")),
            QStringLiteral("300"));
  connection.execute(insertBlobs(2));
  runVoidTask(db->closeDatabase());
  EXPECT_EQ(sqlite3(path, QStringLiteral("SELECT count(*) FROM scratch")), QStringLiteral("302"));
}

// Two rows, then a pause of the event loop, then one more.
QCoro::Task<bool> writeAroundAPause(std::shared_ptr<SqliteDatabase> db) {
  db->execute(QStringLiteral("INSERT INTO scratch VALUES (1), (2)"));
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  db->execute(QStringLiteral("INSERT INTO scratch VALUES (3)"));
  co_return true;
}

// A work's writes until its end (or its first suspension) reach the disk in one commit; what a
// suspended work writes later commits on its own; a transaction of the caller's is left to it.
TEST_F(DatabaseManagerTest, OneCommitCommitsWhatTheWorkWroteUntilItsEndOnly) {
  { OneCommit withoutAccount; }  // nothing to commit to, nothing raised
  auto db = open();
  env.accounts.makeCurrent(guid, db);
  const QString path = dbPath();
  SqliteDatabase& connection = *db->database();
  connection.execute(QStringLiteral("CREATE TABLE scratch(x)"));
  const QString count = QStringLiteral("SELECT count(*) FROM scratch");
  test::CommitCounter counter(connection);
  int& commits = counter.commits;

  {
    OneCommit commit;
    connection.execute(QStringLiteral("INSERT INTO scratch VALUES (0)"));
    connection.execute(QStringLiteral("INSERT INTO scratch VALUES (0)"));
    EXPECT_EQ(sqlite3(path, count), QStringLiteral("0"));
    commit.end();
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(sqlite3(path, count), QStringLiteral("2"));
  }
  EXPECT_EQ(commits, 1);

  commits = 0;
  OneCommit commit;
  test::PendingTask<bool> work(writeAroundAPause(db->database()));
  commit.end();
  EXPECT_FALSE(connection.inTransaction());
  EXPECT_EQ(sqlite3(path, count), QStringLiteral("4"));
  ASSERT_TRUE(work.wait());
  EXPECT_EQ(commits, 2);
  EXPECT_EQ(sqlite3(path, count), QStringLiteral("5"));

  {
    SqliteTransaction outer(connection);
    {
      OneCommit inner;
      connection.execute(QStringLiteral("INSERT INTO scratch VALUES (4)"));
    }
    EXPECT_TRUE(connection.inTransaction());
  }
  EXPECT_EQ(sqlite3(path, count), QStringLiteral("5"));
}

}  // namespace
}  // namespace mervo::database_manager_test
