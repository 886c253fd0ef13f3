/*
 * Checks how an account's database stores rows: JSON goes in through the save calls, and plain SQL
 * or the decrypting readers show what was kept. The fixture opens a new account's database before
 * each test and counts the change notifications its instance sends. Tests that look at the stored
 * form query the table directly, since a query returns the cipher text as it stands; those that
 * look at content pass such a row to the decrypting reader. Failures are provoked on purpose (no
 * key, a closed database, dropped tables, a raising trigger), and the log, the return value or the
 * exception shows how each one is reported.
 */
#include "database/database_manager.h"
#include "functions/functions.h"
#include "support/log_capture.h"
#include "support/process_helpers.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <QFile>

#include <gtest/gtest.h>

namespace mervo::database_rows_test {
namespace {

using test::runTask;

// The order of the members matters: env is built first and torn down last, and the subscription
// comes after both the instance it listens to and the counter its callback raises, so it ends
// before either of them does.
class DatabaseRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guid = test::newAccountGuid();
    // The outer star unwraps what runTask returns, leaving the task's own value, a shared pointer
    // that may still be null. The assertion below then ends SetUp before the null pointer is used.
    db = *runTask(DatabaseManager::instance().databaseForAccount(test::testAccountInfo(guid)));
    ASSERT_TRUE(db);
    listening.listen(db.get(), [this] { ++notifications; });
  }

  // The guid is passed twice, as a column to store and as the key of the row to look for. The JSON
  // goes in apart from the columns because insertOrUpdate makes the encrypted data column from it.
  // The result is that call's own, so a test can expect false as well.
  bool save(const QString& table, const QString& rowGuid, const QString& json, SqlRow extra = {}) {
    SqlRow columns{{QStringLiteral("guid"), sqlText(rowGuid)}};
    for (const auto& [name, value] : extra) columns.set(name, value);
    return *runTask(db->insertOrUpdate(columns, rowGuid, table, json));
  }

  // Bypasses the decrypting readers: a data column comes back as the stored blob and has to go
  // through decryptedDataMap or decrypted before its content can be compared.
  std::vector<SqlRow> rows(const QString& sql) { return db->database()->query(sql); }

  test::StoreEnvironment env;
  QString guid;
  std::shared_ptr<AccountDatabaseInstance> db;
  int notifications = 0;
  ChangeSubscription listening;
};

// Decrypts the stored blob with the openssl program rather than with the code under test, so an
// error made alike in encrypting and decrypting can't cancel itself out.
TEST_F(DatabaseRowsTest, AStoredRowIsTheCipherTextOfItsJsonAlone) {
  ASSERT_TRUE(save(QStringLiteral("blobs"), QStringLiteral("b1"),
                   QStringLiteral(R"({"guid":"b1","text":"grüße"})")));
  const auto stored = rows(QStringLiteral("SELECT data FROM blobs"));
  ASSERT_EQ(stored.size(), 1u);
  const QByteArray cipher = *stored[0].blob(u"data");
  // AES in CBC mode works in blocks of 16 bytes. This JSON has 28 characters but 30 bytes in
  // UTF-8, as ü and ß take two each, and padding brings it to 32. A prefix or a text encoding
  // around the cipher text would usually break the multiple of 16.
  EXPECT_EQ(cipher.size() % 16, 0);

  ASSERT_TRUE(test::haveProgram(QStringLiteral("openssl")));
  const QString file = env.path(QStringLiteral("row.bin"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(cipher);
  // Closing flushes QFile's buffer; without it openssl could read a file that is still short.
  out.close();
  const AesCrypto crypto = test::testCrypto();
  // With the key and the IV given in hex, openssl derives nothing from a password and expects no
  // salt header, so the file must hold the cipher text and nothing else. It also checks and
  // removes the padding, so its output is the bare JSON.
  const auto result = test::runProcess(
      QStringLiteral("openssl"),
      {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"),
       QStringLiteral("-K"), QString::fromLatin1(crypto.key().toHex()), QStringLiteral("-iv"),
       QString::fromLatin1(crypto.iv()->toHex()), QStringLiteral("-in"), file});
  ASSERT_TRUE(result && result->exitCode == 0) << (result ? result->err.toStdString() : "");
  EXPECT_EQ(QString::fromUtf8(result->out), QStringLiteral(R"({"guid":"b1","text":"grüße"})"));
}

// The second save changes both a plain column (own from 0 to 1) and the encrypted JSON (n from 1
// to 2), so a save that updated just one of them would show. The two notifications are one for
// each save.
TEST_F(DatabaseRowsTest, ASecondSaveOfOneGuidUpdatesTheOneRow) {
  ASSERT_TRUE(save(QStringLiteral("devices"), QStringLiteral("d1"), QStringLiteral("{\"n\":1}"),
                   {{QStringLiteral("own"), sqlInt(0)}}));
  ASSERT_TRUE(save(QStringLiteral("devices"), QStringLiteral("d1"), QStringLiteral("{\"n\":2}"),
                   {{QStringLiteral("own"), sqlInt(1)}}));
  const auto stored = rows(QStringLiteral("SELECT * FROM devices"));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].integer(u"own"), 1);
  EXPECT_EQ((*db->decryptedDataMap(stored[0]))["n"], 2);
  EXPECT_EQ(notifications, 2);
}

// A rewrite names in its UPDATE only the columns whose value changes (an index over a column
// named there is rewritten even for the same value); what is stored is what was given.
TEST_F(DatabaseRowsTest, ARewriteSetsOnlyTheColumnsThatChange) {
  // Temporary tables and triggers belong to a single connection, so the triggers below see the
  // saves because those go through this same one.
  SqliteDatabase& sql = *db->database();
  // An UPDATE OF trigger fires when its column is named in the SET list.
  sql.execute(QStringLiteral("CREATE TEMP TABLE named (name TEXT)"));
  // One trigger for each watched column, so that every column named in the SET list leaves its own
  // row in the table. QString::arg replaces each %1 in the text, which puts the column into the
  // trigger's name, its OF clause and the value it records.
  for (const char* column : {"chatGuid", "sendDate", "readDate", "starred", "data"}) {
    sql.execute(QStringLiteral("CREATE TEMP TRIGGER named_%1 AFTER UPDATE OF %1 ON main.messages "
                               "BEGIN INSERT INTO named VALUES ('%1'); END")
                    .arg(QLatin1String(column)));
  }
  const QString table = QStringLiteral("messages");
  const QString chat = QStringLiteral("0:{c}");
  ASSERT_TRUE(save(table, QStringLiteral("m1"), QStringLiteral("{\"n\":0}"),
                   {{QStringLiteral("chatGuid"), sqlText(chat)},
                    {QStringLiteral("sendDate"), sqlInt(10)},
                    {QStringLiteral("readDate"), sqlNull()},
                    {QStringLiteral("starred"), sqlInt(0)}}));
  struct Case {
    const char* what;
    SqlRow columns;
    QStringList named;
  };
  // The cases build on each other, each being compared with the row the one before it left:
  // sendDate goes 10, 11, "11" and readDate NULL, 20, NULL. In the last case the text "11" counts
  // as a change although the column ends up holding the same integer, while sqlBool(false) equals
  // the stored 0, so starred is not named.
  const std::vector<Case> cases{
      {"nothing but the data",
       {{QStringLiteral("chatGuid"), sqlText(chat)},
        {QStringLiteral("sendDate"), sqlInt(10)},
        {QStringLiteral("readDate"), sqlNull()},
        {QStringLiteral("starred"), sqlInt(0)}},
       {QStringLiteral("data")}},
      {"a value and a NULL that gets one",
       {{QStringLiteral("chatGuid"), sqlText(chat)},
        {QStringLiteral("sendDate"), sqlInt(11)},
        {QStringLiteral("readDate"), sqlInt(20)},
        {QStringLiteral("starred"), sqlInt(0)}},
       {QStringLiteral("sendDate"), QStringLiteral("readDate"), QStringLiteral("data")}},
      {"a value back to NULL, an integer given as text",
       {{QStringLiteral("chatGuid"), sqlText(chat)},
        {QStringLiteral("sendDate"), sqlText(QStringLiteral("11"))},
        {QStringLiteral("readDate"), sqlNull()},
        {QStringLiteral("starred"), sqlBool(false)}},
       {QStringLiteral("sendDate"), QStringLiteral("readDate"), QStringLiteral("data")}},
  };
  // Gives each save a new JSON (1, 2, 3, after the 0 of the first row), which is why data is
  // expected in the list of every case.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops what the previous case recorded, so that the list read below belongs to this save
    // alone.
    sql.execute(QStringLiteral("DELETE FROM named"));
    const QString json = QStringLiteral("{\"n\":%1}").arg(++n);
    ASSERT_TRUE(save(table, QStringLiteral("m1"), json, c.columns));
    QStringList named;
    for (const auto& row : rows(QStringLiteral("SELECT name FROM named ORDER BY rowid"))) {
      named << *row.text(u"name");
    }
    EXPECT_EQ(named, c.named);
    const auto stored = rows(QStringLiteral("SELECT * FROM messages WHERE guid = 'm1'"));
    ASSERT_EQ(stored.size(), 1u);
    // Checks every given column, including those left out of the UPDATE: leaving one out is right
    // only if the row held that value already.
    for (const auto& [name, value] : c.columns) {
      // The column's affinity stores "11" as the integer, as a full UPDATE would have.
      const SqlValue expected = value == sqlText(QStringLiteral("11")) ? sqlInt(11) : value;
      EXPECT_EQ(*stored[0].find(name), expected) << name.toStdString();
    }
    EXPECT_EQ((*db->decryptedDataMap(stored[0]))["n"], n);
  }

  // Rows that share a GUID (a table without a unique index) all get a column unless every one
  // holds its value already.
  ASSERT_TRUE(save(QStringLiteral("devices"), QStringLiteral("d1"), QStringLiteral("{}"),
                   {{QStringLiteral("own"), sqlInt(1)}}));
  // Added by plain SQL, so that d1 has two rows with own 1 and own 0. The next save gives own 1:
  // comparing with the first row alone would find nothing to change and leave the second at 0.
  sql.execute(QStringLiteral("INSERT INTO devices (guid, own) VALUES ('d1', 0)"));
  ASSERT_TRUE(save(QStringLiteral("devices"), QStringLiteral("d1"), QStringLiteral("{\"v\":2}"),
                   {{QStringLiteral("own"), sqlInt(1)}}));
  const auto devices = rows(QStringLiteral("SELECT own FROM devices WHERE guid = 'd1'"));
  ASSERT_EQ(devices.size(), 2u);
  for (const auto& row : devices) EXPECT_EQ(row.integer(u"own"), 1);
}

// Fails first for want of a key and then for want of an open database. Both times the caller gets
// false instead of an exception, and the listeners are still told.
TEST_F(DatabaseRowsTest, AFailedWriteStillNotifies) {
  test::LogCapture logs;
  AccountDatabaseInstance noKey{AccountInfo(guid)};
  // The fixture's subscription is bound to db, so this separate instance needs its own. Both raise
  // the same counter: 1 after the failure here, 2 after the one on the closed database.
  const ChangeSubscription heard(&noKey, [this] { ++notifications; });
  SqlRow columns{{QStringLiteral("guid"), sqlText(QStringLiteral("x"))}};
  EXPECT_FALSE(*runTask(noKey.insertOrUpdate(columns, QStringLiteral("x"), QStringLiteral("blobs"),
                                             QStringLiteral("{}"))));
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(logs.count(LogLevel::Severe,
                       QStringLiteral("encryptDatabaseRepresentation: localCrypto == null")),
            1);
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("insertOrUpdate: dbRep(data) = null!")), 1);
  EXPECT_TRUE(logs.contains(QStringLiteral("_notifyListeners: insertOrUpdate for x")));

  // This instance has its key, so encryption succeeds and the save gets as far as the missing
  // database, which has its own log message.
  test::runVoidTask(db->closeDatabase());
  EXPECT_FALSE(save(QStringLiteral("blobs"), QStringLiteral("y"), QStringLiteral("{}")));
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("_insertOrUpdate: db = null!")), 1);
  EXPECT_EQ(notifications, 2);
}

TEST_F(DatabaseRowsTest, GuidsWithQuotesAreBoundLikeAnyOther) {
  // Holds both kinds of quote, a statement end and a comment mark. Pasted into the SQL text it
  // would end the literal early; as a bound value it is just a key that must match itself.
  const QString odd = QStringLiteral("it's \"odd\"; DROP TABLE blobs; --");
  const QString table = QStringLiteral("blobs");
  ASSERT_TRUE(save(table, odd, QStringLiteral("{}")));
  EXPECT_TRUE(*runTask(db->entryExists(table, odd)));
  // The guid exists by now, so this save takes the update path and checks the binding there too;
  // the single row found below shows that it matched.
  ASSERT_TRUE(save(table, odd, QStringLiteral("{\"v\":2}")));
  EXPECT_EQ(rows(QStringLiteral("SELECT * FROM blobs")).size(), 1u);
  EXPECT_TRUE(*runTask(db->deleteObjectWithGuid(table, odd)));
  EXPECT_FALSE(*runTask(db->entryExists(table, odd)));
  // Deleting what is not there is no failure.
  EXPECT_TRUE(*runTask(db->deleteObjectWithGuid(table, odd)));
}

// The text decrypts well but is no JSON, so the reader gives nothing and logs the guid, the error
// number and the position. A parser's own message may quote the text it stopped at, hence the
// check that no part of the text is in the log.
TEST_F(DatabaseRowsTest, UnreadableDataIsAbsentAndItsTextIsNotLogged) {
  const QString secretText = QStringLiteral("the secret text of a row");
  ASSERT_TRUE(save(QStringLiteral("blobs"), QStringLiteral("b1"), secretText));
  test::LogCapture logs;
  const auto stored = rows(QStringLiteral("SELECT * FROM blobs"));
  EXPECT_FALSE(db->decryptedDataMap(stored[0]));
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("Problem decoding decrypted String: b1\n"
                                                         "\terror = parse error 101 at byte ")),
            1);
  EXPECT_FALSE(logs.contains(QStringLiteral("secret")));

  // Encrypted under another key: absent, and nothing thrown.
  AccountDatabaseInstance other{test::testAccountInfo(guid, 42)};
  // A wrong key usually spoils the padding of the last block; whichever step refuses the bytes,
  // the caller sees an absent map.
  EXPECT_FALSE(other.decryptedDataMap(stored[0]));

  // A row nested too deep (as a restored backup may hold) is absent, without a crash.
  const QString deep = QStringLiteral("{\"a\":") + QString(200'000, QLatin1Char('[')) +
                       QString(200'000, QLatin1Char(']')) + QLatin1Char('}');
  // The save takes the text as it is; the depth limit is applied when the row is read. The 200,000
  // nested arrays are far beyond the 64 levels that the log message names.
  ASSERT_TRUE(save(QStringLiteral("blobs"), QStringLiteral("b2"), deep));
  const auto deepRows = rows(QStringLiteral("SELECT * FROM blobs WHERE guid = 'b2'"));
  EXPECT_FALSE(db->decryptedDataMap(deepRows[0]));
  EXPECT_TRUE(logs.contains(QStringLiteral("b2\n\terror = nested deeper than 64 levels")));
}

TEST_F(DatabaseRowsTest, InvalidUtf8IsReadAsCharacterCodes) {
  // Encrypts raw bytes, since a QString could not carry the invalid sequence. The byte E9
  // announces a three-byte sequence in UTF-8 but a quote follows it; read as a Latin-1 character
  // code it is é.
  const QByteArray cipher = test::testCrypto().encryptBytes(QByteArray("\"caf\xe9\""));
  SqlRow row{{QStringLiteral("data"), sqlBlob(cipher)}};
  EXPECT_EQ(db->decrypted(row), QString::fromLatin1("\"caf\xe9\""));

  // A row's JSON likewise, with the decryption's warning; valid UTF-8 keeps its characters.
  const std::pair<QByteArray, std::string> cases[] = {
      {QByteArray("{\"t\":\"caf\xe9\"}"), "caf\xc3\xa9"},
      {QByteArray("{\"t\":\"caf\xc3\xa9 \xf0\x9f\x98\x80\"}"), "caf\xc3\xa9 \xf0\x9f\x98\x80"},
  };
  // In the first case E9 becomes U+00E9, which the map holds as the UTF-8 bytes C3 A9. The second
  // is valid already: reading it byte by byte would turn its é into two characters and its emoji
  // into four.
  for (const auto& [plain, text] : cases) {
    // A new capture for each case, so that the warning is counted per text: one for the invalid
    // bytes, none for the valid ones.
    test::LogCapture logs;
    const SqlRow json{{QStringLiteral("data"), sqlBlob(test::testCrypto().encryptBytes(plain))}};
    const auto map = db->decryptedDataMap(json);
    ASSERT_TRUE(map) << plain.toHex().toStdString();
    EXPECT_EQ((*map)["t"], text);
    EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("decryptToString: Utf8Codec.decode")),
              isStrictUtf8(plain) ? 0 : 1);
  }
}

TEST_F(DatabaseRowsTest, AccountRowsAreReplacedAndTheFirstOneIsRead) {
  ASSERT_TRUE(*runTask(db->saveAccountJson(guid, QStringLiteral(R"({"guid":"a","n":1})"))));
  ASSERT_TRUE(*runTask(db->saveAccountJson(guid, QStringLiteral(R"({"guid":"a","n":2})"))));
  EXPECT_EQ(rows(QStringLiteral("SELECT * FROM account")).size(), 1u);
  EXPECT_EQ((**runTask(db->loadAccountJson()))["n"], 2);

  // A second account row, put in past saveAccountJson because that would replace the first. Its
  // JSON is readable but has no n, so the 2 expected below can only come from the first row.
  SqlRow columns{{QStringLiteral("guid"), sqlText(QStringLiteral("other"))}};
  columns.set(QStringLiteral("data"),
              sqlBlob(*db->encryptDatabaseRepresentation(QStringLiteral(R"({"guid":"b"})"))));
  db->database()->insert(insertStatement(u"account", columns), valuesOf(columns));
  test::LogCapture logs;
  EXPECT_EQ((**runTask(db->loadAccountJson()))["n"], 2);
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("loadAccount: res.length = 2")), 1);
}

// Unlike insertOrUpdate in the failures tested above, which returns false, these two calls let the
// SqliteError reach the caller through the task.
TEST_F(DatabaseRowsTest, SaveAccountPassesDatabaseErrorsOn) {
  db->database()->execute(QStringLiteral("DROP TABLE account; DROP TABLE devices"));
  EXPECT_THROW(runTask(db->saveAccountJson(guid, QStringLiteral("{}"))), SqliteError);
  EXPECT_THROW(runTask(db->saveDeviceJson(QStringLiteral("d"), true, QStringLiteral("{}"))),
               SqliteError);
}

// An error between the removal of the old row and the insert of the new one (a full disk,
// here a trigger) leaves the old row: without it the account cannot be opened again.
TEST_F(DatabaseRowsTest, AFailedReplacementKeepsTheAccountAndDeviceRows) {
  ASSERT_TRUE(*runTask(db->saveAccountJson(guid, QStringLiteral(R"({"guid":"a","n":1})"))));
  ASSERT_TRUE(*runTask(db->saveDeviceJson(QStringLiteral("d1"), true, QStringLiteral("{}"))));
  for (const char* table : {"account", "devices"}) {
    SCOPED_TRACE(table);
    // RAISE(ABORT) undoes the failing INSERT alone and leaves an open transaction open, with the
    // removal of the old row still in it. Just a rollback by the save brings the row back, so both
    // the transaction state and the row count are checked.
    db->database()->execute(QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON %1 BEGIN "
                                           "SELECT RAISE(ABORT, 'database or disk is full'); END")
                                .arg(QLatin1String(table)));
    if (QLatin1String(table) == QLatin1String("account")) {
      EXPECT_THROW(runTask(db->saveAccountJson(guid, QStringLiteral(R"({"guid":"a","n":2})"))),
                   SqliteError);
    } else {
      EXPECT_THROW(runTask(db->saveDeviceJson(QStringLiteral("d1"), true, QStringLiteral("{}"))),
                   SqliteError);
    }
    EXPECT_FALSE(db->database()->inTransaction());
    EXPECT_EQ(rows(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table))).size(), 1u);
    // The same trigger name is used for the next table, so it has to be free again.
    db->database()->execute(QStringLiteral("DROP TRIGGER full"));
  }
  // The failed save carried n 2; reading 1 shows that the row left is the old one and not a new
  // one.
  EXPECT_EQ((**runTask(db->loadAccountJson()))["n"], 1);
}

TEST_F(DatabaseRowsTest, DevicesAndAccountPreferencesHaveTheirRows) {
  ASSERT_TRUE(*runTask(db->saveDeviceJson(QStringLiteral("d1"), true, QStringLiteral("{}"))));
  // The flag ends up in the own column, so the second save must replace it as well as keep to one
  // row.
  ASSERT_TRUE(*runTask(db->saveDeviceJson(QStringLiteral("d1"), false, QStringLiteral("{}"))));
  const auto devices = rows(QStringLiteral("SELECT * FROM devices"));
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].integer(u"own"), 0);

  // A key that was never stored gives no value, which differs from an empty text. The setter below
  // takes no key; what it writes is found under this one.
  EXPECT_FALSE(*runTask(db->getAccountPreferencesForKey(QStringLiteral("AccountPrefs"))));
  ASSERT_TRUE(*runTask(db->setAccountPreferences(QStringLiteral(R"({"k":true})"))));
  ASSERT_TRUE(*runTask(db->setAccountPreferences(QStringLiteral(R"({"k":false})"))));
  EXPECT_EQ(*runTask(db->getAccountPreferencesForKey(QStringLiteral("AccountPrefs"))),
            QStringLiteral(R"({"k":false})"));
  EXPECT_EQ(rows(QStringLiteral("SELECT * FROM preferences")).size(), 1u);
}

}  // namespace
}  // namespace mervo::database_rows_test
