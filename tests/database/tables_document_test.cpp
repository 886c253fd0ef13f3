/*
 * Checks that an account's tables can be written to one JSON document and restored from it into
 * another account's database. The document is a pair: the table names, then for each name, in the
 * same order, an array of rows. The cases follow a restore through its stages: the whole document
 * is checked first, then the tables are dropped, recreated and filled, and a failure on the way
 * must bring back what was there. Both databases belong to the fixture; source is backed up and
 * target is restored into.
 */
#include "database/tables_document.h"
#include "database/database_manager.h"
#include "database/database_schema.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::tables_document_test {
namespace {

using test::runTask;

class TablesDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source = open(test::newAccountGuid());
    target = open(test::newAccountGuid());
    ASSERT_TRUE(source && target);
  }

  std::shared_ptr<AccountDatabaseInstance> open(const QString& guid) {
    return *runTask(DatabaseManager::instance().databaseForAccount(test::testAccountInfo(guid)));
  }

  // The statement and its values are both made from the same row, so the columns and the bound
  // values stay in step.
  static void insert(AccountDatabaseInstance& db, const char* table, SqlRow row) {
    db.database()->insert(insertStatement(QString::fromLatin1(table), row), valuesOf(row));
  }

  // The rowid order lets the rows of two databases be compared by position.
  static std::vector<SqlRow> all(AccountDatabaseInstance& db, const QString& table) {
    return db.database()->query(QStringLiteral("SELECT * FROM ") + table +
                                QStringLiteral(" ORDER BY rowid"));
  }

  // Fills the source with values that could change on their way through JSON, and with rows whose
  // data is encrypted as the instance does it.
  void fillSource() {
    const QByteArray data = *source->encryptDatabaseRepresentation(QStringLiteral("{\"a\":1}"));
    insert(*source, "preferences", {{"guid", sqlText("AccountPrefs")}, {"data", sqlBlob(data)}});
    insert(*source, "account", {{"guid", sqlText("0:{a}")}, {"data", sqlBlob(data)}});
    // A 13-digit integer, non-ASCII text with quotes and a line break, a fraction, raw bytes and
    // an empty blob. The preview starts with a zero byte, so its length is given; as a plain C
    // string it would be empty.
    insert(*source, "files",
           {{"guid", sqlText("f1")},
            {"creationDate", sqlInt(1700000000123)},
            {"name", sqlText("naïve \"quoted\"\n.txt")},
            {"size", SqlValue{2.5}},
            {"preview", sqlBlob(QByteArray("\x00\xff\x10", 3))},
            {"data", sqlBlob(QByteArray())}});
    // Storage classes, not declared types: text in an INTEGER column stays text.
    insert(*source, "contacts",
           {{"guid", sqlText("c1")},
            {"contactType", sqlText("private")},
            {"favorite", sqlInt(1)},
            {"data", sqlBlob(data)}});
    // The columns not named here test that a row with unset values comes back the same.
    insert(*source, "contacts", {{"guid", sqlText("c2")}, {"contactType", sqlInt(2)}});
    for (int i = 0; i < 3; ++i) {
      insert(*source, "messages",
             {{"guid", sqlText(QStringLiteral("m%1").arg(i))},
              {"chatGuid", sqlText("0:{chat}")},
              {"sendDate", sqlInt(i)},
              {"data", sqlBlob(data)}});
    }
  }

  test::StoreEnvironment env;
  std::shared_ptr<AccountDatabaseInstance> source;
  std::shared_ptr<AccountDatabaseInstance> target;
};

TEST_F(TablesDocumentTest, BackupThenRestoreIsEqualRowForRow) {
  fillSource();
  // The jobs and incoming rows lie outside the backup and must survive. The old message lies
  // inside it and must go: messages has to end with the source's 3 rows, not 4.
  insert(*target, "jobs", {{"guid", sqlText("j1")}, {"type", sqlText("any")}});
  insert(*target, "incoming", {{"guid", sqlText("i1")}});
  insert(*target, "messages", {{"guid", sqlText("old")}});

  const QByteArray document = *runTask(source->backupDatabase());
  EXPECT_TRUE(document.startsWith(
      R"([["preferences","account","devices","chats","files","messages","contacts","blobs",)"
      R"("trellan_ideas","broadcast","feeds","feedmessages","shoutmessages"],[)"));
  // A blob is written as an array of unsigned byte values, so the bytes 00 ff 10 become 0, 255,
  // 16. That keeps it apart from text, which is written as a string.
  EXPECT_TRUE(document.contains(R"("preview":[0,255,16])"));
  EXPECT_TRUE(document.contains(R"("contactType":"private")"));
  ASSERT_TRUE(*runTask(target->restoreDatabase(document)));

  for (const QString& table : backupTableNames()) {
    const auto expected = all(*source, table);
    const auto actual = all(*target, table);
    ASSERT_EQ(actual.size(), expected.size()) << table.toStdString();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Compares whole rows, so a value that came back with another storage class, such as 2.5 as
      // text, would show up here.
      EXPECT_EQ(actual[i].columns(), expected[i].columns()) << table.toStdString();
    }
  }
  // Restored rows read back under the same key; queue tables are left alone.
  EXPECT_TRUE(target->decryptedDataMap(all(*target, QStringLiteral("account"))[0]));
  EXPECT_EQ(all(*target, QStringLiteral("jobs")).size(), 1u);
  EXPECT_EQ(all(*target, QStringLiteral("incoming")).size(), 1u);
  // The indices of the recreated tables are back, the three added to the messages table with
  // them (for the open of a long chat, its rows and its unread count).
  EXPECT_EQ(target->database()
                ->query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"))
                .size(),
            32u + 3u);
}

TEST_F(TablesDocumentTest, ACraftedDocumentIsRefusedBeforeAnyTableIsDropped) {
  insert(*target, "messages", {{"guid", sqlText("keep")}});
  // Each entry breaks one rule: the text must be JSON with nothing after it, the outer array has
  // exactly two parts, there are as many row arrays as names, tables and columns must be known
  // ones, and no column comes twice in a row. Values are limited as well: true and an object are
  // refused, and 256 does not fit a byte.
  const char* documents[] = {
      "not json at all",
      R"([["messages"]])",
      R"([["messages"],[[]],[]])",
      R"([["jobs"],[[{"guid":"x"}]]])",
      R"([["sqlite_master"],[[]]])",
      R"([["messages;DROP TABLE messages"],[[]]])",
      R"([["messages"],[[{"guid":"x","evil":1}]]])",
      R"([["messages"],[[{"guid":"x","data\" BLOB); DROP TABLE x; --":1}]]])",
      R"([["messages"],[[{"guid":"x","guid":"y"}]]])",
      R"([["messages"],[[{"guid":true}]]])",
      R"([["messages"],[[{"data":[1,256]}]]])",
      R"([["messages"],[[{"data":{"x":1}}]]])",
      R"([["messages","chats"],[[]]])",
      R"([["messages"],[[],[]]])",
      R"([["messages"],[[{"guid":"x"}]]] trailing)",
  };
  for (const char* document : documents) {
    // A new capture for each document, so that the count of 1 below is for this document alone.
    test::LogCapture logs;
    EXPECT_FALSE(*runTask(target->restoreDatabase(QByteArray(document)))) << document;
    EXPECT_EQ(
        logs.count(LogLevel::Severe, QStringLiteral("restoreAllTablesFromBackup: database error")),
        1)
        << document;
    // The kept row alone would not prove that the check came first, since a rollback could also
    // bring it back. The missing log line shows that no drop was begun.
    EXPECT_FALSE(logs.contains(QStringLiteral("Drop existing tables"))) << document;
    EXPECT_FALSE(logs.contains(QStringLiteral("json at all")));
    // An ASSERT, because once the row is lost the documents after this one would prove nothing.
    ASSERT_EQ(all(*target, QStringLiteral("messages")).size(), 1u) << document;
  }
}

TEST_F(TablesDocumentTest, NamesAreCaseInsensitiveAndAColumnSubsetIsFine) {
  // MESSAGES and GUID must find the tables and columns of the schema whatever their case. Only two
  // columns are given, and the array 1, 2 becomes a blob of two bytes.
  ASSERT_TRUE(*runTask(target->restoreDatabase(
      QByteArray(R"([["MESSAGES","feedMessages"],[[{"GUID":"m1","Data":[1,2]}],[]]])"))));
  const auto rows = all(*target, QStringLiteral("messages"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text(u"guid"), QStringLiteral("m1"));
  EXPECT_EQ(rows[0].blob(u"data"), QByteArray("\x01\x02"));
}

TEST_F(TablesDocumentTest, AFailingInsertLeavesTheTablesAsTheyWere) {
  insert(*target, "messages", {{"guid", sqlText("keep")}});
  insert(*target, "chats", {{"guid", sqlText("kept chat")}});
  const auto indices = [&] {
    return target->database()
        ->query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"))
        .size();
  };
  // Dropping a table drops its indices too, so they are counted before the attempt and must be
  // back after it.
  const std::size_t indicesBefore = indices();
  test::LogCapture logs;
  // The second row breaks the unique index after the drops and the first rows.
  EXPECT_FALSE(*runTask(target->restoreDatabase(
      QByteArray(R"([["chats","messages"],[[{"guid":"c"}],[{"guid":"m"},{"guid":"m"}]]])"))));
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("restoreAllTablesFromBackup: database "
                                                        "error")),
            1);
  const auto messages = all(*target, QStringLiteral("messages"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text(u"guid"), QStringLiteral("keep"));
  // The chats rows went in without an error before messages failed. They must be undone as well:
  // one transaction covers all the tables, not one for each.
  const auto chats = all(*target, QStringLiteral("chats"));
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].text(u"guid"), QStringLiteral("kept chat"));
  EXPECT_EQ(indices(), indicesBefore);
  // The database stays usable: the next restore goes through.
  EXPECT_TRUE(*runTask(target->restoreDatabase(QByteArray(R"([["chats"],[[{"guid":"c"}]]])"))));
  EXPECT_EQ(all(*target, QStringLiteral("chats")).size(), 1u);
  // The document names only chats, yet messages is emptied too: a restore replaces the backed-up
  // tables and does not merge into them.
  EXPECT_TRUE(all(*target, QStringLiteral("messages")).empty());
}

TEST_F(TablesDocumentTest, BackupFailsOnAClosedDatabaseAndSkipsMissingTables) {
  // A table that is not there does not fail the backup, which still ends as a complete document.
  source->database()->execute(QStringLiteral("DROP TABLE shoutmessages"));
  const QByteArray document = *runTask(source->backupDatabase());
  EXPECT_TRUE(document.endsWith(",[]]]"));
  test::runVoidTask(source->closeDatabase());
  // On a closed database the backup throws, whereas a restore that is refused answers false.
  EXPECT_THROW(runTask(source->backupDatabase()), DatabaseError);
}

TEST(TablesDocumentCheckTest, NotJsonNamesTheErrorAndTheOffsetOnly) {
  // The bare word secret is not valid JSON. The reason may give the kind and place of the error,
  // but must not repeat the document's text.
  const QString reason = checkTablesDocument(QByteArray("[[\"preferences\"], [secret]]"));
  EXPECT_TRUE(reason.startsWith(QStringLiteral("not JSON (error 101 at byte")))
      << reason.toStdString();
  EXPECT_FALSE(reason.contains(QStringLiteral("secret")));
}

}  // namespace
}  // namespace mervo::tables_document_test
