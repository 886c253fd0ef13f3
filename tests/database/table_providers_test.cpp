#include "database/providers/broadcast_db_provider.h"
#include "database/providers/devices_db_provider.h"
#include "database/providers/feeds_db_provider.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo {
namespace {

using test::runTask;

class TableProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guid = test::newAccountGuid();
    db = open(guid);
    ASSERT_TRUE(db);
    env.accounts.makeCurrent(guid, db);
  }

  std::shared_ptr<AccountDatabaseInstance> open(const QString& accountGuid) {
    return *runTask(
        DatabaseManager::instance().databaseForAccount(test::testAccountInfo(accountGuid)));
  }

  template <typename P>
  P& provider() {
    P& p = P::instance();
    p.initialize();
    return p;
  }

  std::vector<SqlRow> rows(const QString& sql) { return db->database()->query(sql); }

  static Json device(const char* guid, bool own) {
    return Json{{"guid", guid}, {"name", "TXkgUEM="}, {"isThisDevice", own}};
  }

  test::StoreEnvironment env;
  QString guid;
  std::shared_ptr<AccountDatabaseInstance> db;
};

TEST_F(TableProvidersTest, DevicesKeepTheOwnFlagAndTheLocalDevice) {
  auto& devices = provider<DevicesDbProvider>();
  QStringList reasons;
  test::LogCapture logs;
  int notifications = 0;
  devices.addListener([&] { ++notifications; });

  EXPECT_FALSE(*runTask(devices.loadDevices()));
  EXPECT_EQ(notifications, 1);
  EXPECT_FALSE(*runTask(devices.loadLocalDevice()));
  EXPECT_EQ(notifications, 1);

  ASSERT_TRUE(*runTask(devices.saveDevice(device("3:{mine}", true))));
  ASSERT_TRUE(*runTask(devices.saveDevice(device("3:{other}", false))));
  EXPECT_TRUE(logs.contains(QStringLiteral("_notifyListeners: Saved 3:{mine}")));
  EXPECT_EQ(rows(QStringLiteral("SELECT guid FROM devices WHERE own = 1"))[0].text(u"guid"),
            QStringLiteral("3:{mine}"));
  EXPECT_EQ((**runTask(devices.loadLocalDevice()))["guid"], "3:{mine}");
  EXPECT_EQ(runTask(devices.loadDevices())->value().size(), 2u);

  // Saving a GUID again updates its row, its own column too.
  ASSERT_TRUE(*runTask(devices.saveDevice(device("3:{other}", true))));
  EXPECT_EQ(rows(QStringLiteral("SELECT * FROM devices WHERE own = 1")).size(), 2u);
  ASSERT_TRUE(*runTask(devices.saveDevice(device("3:{other}", false))));

  notifications = 0;
  EXPECT_FALSE(*runTask(devices.deleteDevice(device("3:{mine}", true))));
  EXPECT_EQ(notifications, 0);
  EXPECT_TRUE(*runTask(devices.deleteDevice(device("3:{other}", false))));
  EXPECT_EQ(rows(QStringLiteral("SELECT * FROM devices")).size(), 1u);

  test::runVoidTask(devices.deleteAllDevicesExceptLocalDeviceWithGuid(QStringLiteral("3:{none}")));
  EXPECT_TRUE(rows(QStringLiteral("SELECT * FROM devices")).empty());
  EXPECT_TRUE(logs.contains(QStringLiteral("_notifyListeners: All deleted except 3:{none}")));
}

TEST_F(TableProvidersTest, UnreadableDevicesAreSkippedWithoutTheirKeysInTheLog) {
  auto& devices = provider<DevicesDbProvider>();
  ASSERT_TRUE(*runTask(devices.saveDevice(Json{{"guid", 5}, {"keyPairMap", "PRIVATE-KEY"}})));
  ASSERT_TRUE(*runTask(devices.saveDevice(device("3:{ok}", false))));
  test::LogCapture logs;
  const auto loaded = *runTask(devices.loadDevices());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->size(), 1u);
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("loadDevices: Got ")), 1);
  EXPECT_FALSE(logs.contains(QStringLiteral("PRIVATE-KEY")));
}

TEST_F(TableProvidersTest, BroadcastListsLogTheirGuidNotTheirContent) {
  auto& lists = provider<BroadcastDbProvider>();
  EXPECT_FALSE(*runTask(lists.loadBroadcastLists()));
  ASSERT_TRUE(*runTask(lists.saveBroadcastList(Json{{"guid", "bl1"}, {"name", "Family"}})));
  ASSERT_TRUE(*runTask(lists.saveBroadcastList(Json{{"guid", "bl1"}, {"name", "Friends"}})));
  const auto loaded = *runTask(lists.loadBroadcastLists());
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ((*loaded)[0]["name"], "Friends");

  // A row whose JSON the reader refuses: the row's GUID is logged in place of its content.
  SqlRow columns{{QStringLiteral("guid"), sqlText(QStringLiteral("bl2"))}};
  ASSERT_TRUE(
      *runTask(db->insertOrUpdate(columns, QStringLiteral("bl2"), QStringLiteral("broadcast"),
                                  QStringLiteral(R"({"name":"Secret members"})"))));
  test::LogCapture logs;
  EXPECT_EQ(runTask(lists.loadBroadcastLists())->value().size(), 1u);
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("loadBroadcastLists: Got ")), 1);
  EXPECT_TRUE(logs.contains(QStringLiteral(" on rep = bl2")));
  EXPECT_FALSE(logs.contains(QStringLiteral("Secret")));
  EXPECT_TRUE(*runTask(lists.deleteBroadcastList(Json{{"guid", "bl1"}})));
  EXPECT_FALSE(*runTask(lists.loadBroadcastLists()));
}

TEST_F(TableProvidersTest, AFeedMessageIsReadOnceUntilTheNextSwitch) {
  auto& feeds = provider<FeedsDbProvider>();
  SqlRow columns{{QStringLiteral("guid"), sqlText(QStringLiteral("fm1"))}};
  ASSERT_TRUE(
      *runTask(db->insertOrUpdate(columns, QStringLiteral("fm1"), QStringLiteral("feedmessages"),
                                  QStringLiteral(R"({"guid":"fm1","title":"t"})"))));
  EXPECT_EQ((**runTask(feeds.loadFeedMessage(QStringLiteral("fm1"))))["title"], "t");
  db->database()->execute(QStringLiteral("DELETE FROM feedmessages"));
  EXPECT_TRUE(*runTask(feeds.loadFeedMessage(QStringLiteral("fm1"))));  // from memory
  DatabaseManager::instance().reInitDatabaseProviders();
  EXPECT_FALSE(*runTask(feeds.loadFeedMessage(QStringLiteral("fm1"))));

  test::LogCapture logs;
  EXPECT_TRUE(*runTask(feeds.saveFeeds({})));
  EXPECT_TRUE(logs.contains(QStringLiteral("_notifyListeners: Feeds saved")));
  EXPECT_FALSE(*runTask(feeds.saveFeeds({Json{{"guid", "f"}}})));
}

TEST_F(TableProvidersTest, ProvidersFollowTheInstanceThroughAReopenAndASwitch) {
  auto& lists = provider<BroadcastDbProvider>();
  ASSERT_TRUE(*runTask(lists.saveBroadcastList(Json{{"guid", "before"}})));
  // A restore reopens the database: the provider must not keep the old connection.
  ASSERT_TRUE(*runTask(db->restoreDatabase(*runTask(db->backupDatabase()))));
  ASSERT_TRUE(*runTask(lists.saveBroadcastList(Json{{"guid", "after"}})));
  EXPECT_EQ(runTask(lists.loadBroadcastLists())->value().size(), 2u);

  const QString other = test::newAccountGuid();
  auto otherDb = open(other);
  env.accounts.makeCurrent(other, otherDb);
  DatabaseManager::instance().reInitDatabaseProviders();
  EXPECT_EQ(lists.databaseInstance(), otherDb);
  EXPECT_FALSE(*runTask(lists.loadBroadcastLists()));

  // Without an open database the set-up throws.
  test::runVoidTask(otherDb->closeDatabase());
  try {
    lists.initialize();
    ADD_FAILURE() << "no exception";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("No database!"));
  }
}

}  // namespace
}  // namespace mervo
