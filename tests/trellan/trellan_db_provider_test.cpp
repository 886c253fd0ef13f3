// The idea drafts store on temporary account databases.
#include "database/providers/trellan_db_provider.h"
#include "database/store_hooks.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"

#include <gtest/gtest.h>

namespace mervo::trellan::trellan_db_provider_test {
namespace {

// Runs the drafts store on a temporary account database, while direct SQL on the same database
// checks, damages or drops its table. The store is a singleton that works on the current account,
// so results depend on which account env has made current. Loads, saves and successful deletes
// notify listeners and write a log line. This title serves as a marker: it is saved as content and
// must not turn up in the captured logs.
const QString kSecretTitle = QStringLiteral("Secret draft title");

class TrellanDbProviderTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may use database without
  // checking it again.
  void SetUp() override {
    database = env.openCurrentAccount(accountA);
    ASSERT_TRUE(database);
    listener.listen(&store(), [this] { ++notifications; });
  }
  // The store outlives the fixture, so the callback, which holds this, has to be detached.
  void TearDown() override { listener.stop(); }

  static TrellanDbProvider& store() { return TrellanDbProvider::instance(); }
  // The real 3.0 as budget lets the load show that the kind of number survives storage.
  static Idea draft(const QString& guid, const QString& title = kSecretTitle) {
    return Idea{.title = title, .budget = TrellanNumber::real(3.0), .localGuid = guid};
  }
  // Two optionals are nested: the outer one belongs to runTask and is opened here, the inner one
  // is the store's answer, where nullopt means no ideas.
  std::optional<std::vector<IdeaPtr>> load() { return *test::runTask(store().loadIdeas()); }
  bool save(const Idea& idea) { return *test::runTask(store().saveIdea(idea)); }
  bool remove(const QString& guid) { return *test::runTask(store().deleteIdea(guid)); }
  // Counts in the table itself, so rows that a load would skip are included.
  qint64 rowCount() {
    return database->database()->query(QStringLiteral("SELECT guid FROM trellan_ideas")).size();
  }

  test::StoreEnvironment env;
  const QString accountA = test::newAccountGuid();
  std::shared_ptr<AccountDatabaseInstance> database;
  ChangeSubscription listener;
  int notifications = 0;
};

TEST_F(TrellanDbProviderTest, LoadSaveDelete) {
  test::LogCapture logs;
  // An empty table: none, and still a notification.
  EXPECT_EQ(load(), std::nullopt);
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(logs.count(LogLevel::Info, QStringLiteral("_notifyListeners: Loaded 0 ideas")), 1);

  // The same guid twice: one row, updated.
  EXPECT_TRUE(save(draft(QStringLiteral("3000:{a}"), QStringLiteral("first"))));
  EXPECT_TRUE(save(draft(QStringLiteral("3000:{a}"))));
  EXPECT_EQ(rowCount(), 1);
  EXPECT_EQ(logs.count(LogLevel::Info, QStringLiteral("_notifyListeners: Saved idea 3000:{a}")), 2);

  // An empty guid: a fresh temporary guid each time, the stored JSON as passed.
  EXPECT_TRUE(save(draft(QString(), QStringLiteral("loose"))));
  EXPECT_TRUE(save(draft(QString(), QStringLiteral("loose"))));
  // One row for {a} plus two for the equal drafts without a guid. Equal content is not merged,
  // because a row is identified by its guid alone.
  EXPECT_EQ(rowCount(), 3);
  const auto guids = database->database()->query(QStringLiteral("SELECT guid FROM trellan_ideas"));
  for (const SqlRow& row : guids)
    EXPECT_TRUE(row.text(u"guid")->startsWith(QStringLiteral("3000:{")));

  const auto ideas = load();
  ASSERT_TRUE(ideas);
  ASSERT_EQ(ideas->size(), 3u);
  // The title of the second save, which shows that the update replaced the data and not just kept
  // the row.
  EXPECT_EQ(ideas->at(0)->title, kSecretTitle);
  EXPECT_EQ(ideas->at(0)->budget, TrellanNumber::real(3.0));
  // The generated guid stands in the guid column only; the draft inside the row still has its
  // empty one.
  EXPECT_EQ(ideas->at(1)->localGuid, QString());  // kept as passed
  EXPECT_EQ(logs.count(LogLevel::Info, QStringLiteral("_notifyListeners: Loaded 3 ideas")), 1);

  const int before = notifications;
  // Nothing was deleted for an unknown or an empty guid, so the result is false and listeners hear
  // nothing.
  EXPECT_FALSE(remove(QStringLiteral("3000:{none}")));
  EXPECT_FALSE(remove(QString()));
  EXPECT_EQ(notifications, before);
  EXPECT_TRUE(remove(QStringLiteral("3000:{a}")));
  EXPECT_EQ(notifications, before + 1);
  EXPECT_EQ(rowCount(), 2);
  EXPECT_EQ(logs.count(LogLevel::Info, QStringLiteral("_notifyListeners: Deleted idea 3000:{a}")),
            1);
  EXPECT_FALSE(logs.contains(kSecretTitle));
}

TEST_F(TrellanDbProviderTest, UnreadableRowsAreSkipped) {
  ASSERT_TRUE(save(draft(QStringLiteral("3000:{good}"))));
  // The rows are written by SQL, since saveIdea would encrypt them with the account's own key and
  // in a readable form.
  auto db = database->database();
  // Under another account's key, not JSON, and a stored form that does not read.
  db->insert(QStringLiteral("INSERT INTO trellan_ideas (guid, data) VALUES (?, ?)"),
             {sqlText(QStringLiteral("3000:{other}")),
              sqlBlob(test::testCrypto(9).encryptFromString(QStringLiteral(R"({"title": "x"})")))});
  // Uses the key of the account, so this row decrypts and parses and fails only at status 7. Its
  // title is there to show that the error text does not quote the content.
  db->insert(QStringLiteral("INSERT INTO trellan_ideas (guid, data) VALUES (?, ?)"),
             {sqlText(QStringLiteral("3000:{bad}")),
              sqlBlob(test::testCrypto(7).encryptFromString(
                  QStringLiteral(R"({"title": "%1", "status": 7})").arg(kSecretTitle)))});
  test::LogCapture logs;
  const auto ideas = load();
  ASSERT_TRUE(ideas);
  ASSERT_EQ(ideas->size(), 1u);
  EXPECT_EQ(ideas->at(0)->localGuid, QStringLiteral("3000:{good}"));
  // The single entry names the guid and the rejected value. The row under the other key is skipped
  // without a message of this form.
  EXPECT_EQ(logs.messagesAfter(LogLevel::Severe, QStringLiteral("loadIdeas: Got ")),
            QStringList{QStringLiteral(
                "`7` is not one of the supported values: 1, 2, 3 for rep = 3000:{bad}")});
  EXPECT_FALSE(logs.contains(kSecretTitle));
}

TEST_F(TrellanDbProviderTest, AMissingTable) {
  auto db = database->database();
  db->execute(QStringLiteral("DROP TABLE trellan_ideas"));
  test::LogCapture logs;
  // A missing table counts as nothing to delete: false, and no severe log entry.
  EXPECT_FALSE(remove(QStringLiteral("3000:{a}")));  // silently
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("deleteIdea: ")), 0);
  // The load creates the table and its index, then finds it empty, hence nullopt and not an error.
  EXPECT_EQ(load(), std::nullopt);  // created with its index
  EXPECT_EQ(
      db->query(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'trellan_ideas_index'"))
          .size(),
      1u);

  // Dropped again to show that saving recreates the table by itself and that the draft which met
  // the missing table is not lost.
  db->execute(QStringLiteral("DROP TABLE trellan_ideas"));
  EXPECT_TRUE(save(draft(QStringLiteral("3000:{a}"))));
  EXPECT_EQ(rowCount(), 1);
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("saveIdea")), 0);
}

TEST_F(TrellanDbProviderTest, DraftsFollowTheCurrentAccount) {
  ASSERT_TRUE(save(draft(QStringLiteral("3000:{a}"), QStringLiteral("of A"))));
  const QString accountB = test::newAccountGuid();
  // Opening B makes it current. The store is not told, so the next save landing in B shows that it
  // looks up the account per call.
  auto databaseB = env.openCurrentAccount(accountB);
  ASSERT_TRUE(databaseB);
  ASSERT_TRUE(save(draft(QStringLiteral("3000:{b}"), QStringLiteral("of B"))));
  const auto ofB = load();
  ASSERT_TRUE(ofB);
  ASSERT_EQ(ofB->size(), 1u);
  EXPECT_EQ(ofB->at(0)->title, QStringLiteral("of B"));

  // Database A was kept open in the fixture, so switching back finds its draft unchanged.
  env.accounts.makeCurrent(accountA, database);
  const auto ofA = load();
  ASSERT_TRUE(ofA);
  ASSERT_EQ(ofA->size(), 1u);
  EXPECT_EQ(ofA->at(0)->title, QStringLiteral("of A"));
}

TEST_F(TrellanDbProviderTest, WithoutACurrentAccount) {
  env.accounts.clear();
  test::LogCapture logs;
  // Saving and deleting report a missing account by false and a severe log entry; loading throws
  // instead.
  EXPECT_FALSE(save(draft(QStringLiteral("3000:{a}"))));
  EXPECT_FALSE(remove(QStringLiteral("3000:{a}")));
  EXPECT_EQ(logs.messagesAfter(LogLevel::Severe, QStringLiteral("saveIdea: ")),
            QStringList{QStringLiteral("DatabaseManager: No Current Account")});
  EXPECT_EQ(logs.messagesAfter(LogLevel::Severe, QStringLiteral("deleteIdea: ")),
            QStringList{QStringLiteral("DatabaseManager: No Current Account")});
  // EXPECT_THROW checks just the type, so the error is caught by hand to compare its message.
  try {
    load();
    ADD_FAILURE() << "no error";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("DatabaseManager: No Current Account"));
  }

  // A current account whose database is closed.
  env.accounts.makeCurrent(accountA, database);
  // The account stays current but its database is closed, a different condition with its own
  // message.
  test::runVoidTask(database->closeDatabase());
  EXPECT_FALSE(save(draft(QStringLiteral("3000:{a}"))));
  // The same capture still holds the message from the first part, so the last one is taken.
  EXPECT_EQ(logs.messagesAfter(LogLevel::Severe, QStringLiteral("saveIdea: ")).last(),
            QStringLiteral("No database!"));
  EXPECT_THROW(load(), DatabaseError);
}

}  // namespace
}  // namespace mervo::trellan::trellan_db_provider_test
