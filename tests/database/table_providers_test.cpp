/*
 * Runs the device, broadcast list and feed providers against a real account database. The fixture
 * opens a database for a new account and makes it current; a case then initializes its provider,
 * which picks up that database, and goes through the provider's load, save and delete calls.
 * Results are checked three ways: by what the provider returns, by the rows read with plain SQL,
 * and by the captured log. The providers are shared by the whole process, so a case must
 * initialize its provider again and leave no listener on it.
 */
#include "database/providers/broadcast_db_provider.h"
#include "database/providers/devices_db_provider.h"
#include "database/providers/feeds_db_provider.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::table_providers_test {
namespace {

using test::runTask;

class TableProvidersTest : public ::testing::Test {
 protected:
  // A new GUID for each case gives it an account of its own. The account has to be current before
  // provider() runs, as the providers take their database from it.
  void SetUp() override {
    guid = test::newAccountGuid();
    db = open(guid);
    ASSERT_TRUE(db);
    env.accounts.makeCurrent(guid, db);
  }
  void TearDown() override {
    // The providers live for the process: a listener left behind outlives the case's frame,
    // and the next case's locals take its place on the stack.
    EXPECT_FALSE(DevicesDbProvider::instance().hasListeners());
    EXPECT_FALSE(BroadcastDbProvider::instance().hasListeners());
    EXPECT_FALSE(FeedsDbProvider::instance().hasListeners());
  }

  std::shared_ptr<AccountDatabaseInstance> open(const QString& accountGuid) {
    return *runTask(
        DatabaseManager::instance().databaseForAccount(test::testAccountInfo(accountGuid)));
  }

  // The instance outlives the case, so it is initialized again to leave the previous case's
  // database behind. This needs an open current database: without one initialize() throws a
  // DatabaseError.
  template <typename P>
  P& provider() {
    P& p = P::instance();
    p.initialize();
    return p;
  }

  // Reads the table past the providers, so a check sees the stored columns and not an object kept
  // in memory.
  std::vector<SqlRow> rows(const QString& sql) { return db->database()->query(sql); }

  static std::shared_ptr<Device> device(const char* guid, bool own) {
    auto device = std::make_shared<Device>(QString::fromLatin1(guid));
    device->setName(QStringLiteral("My PC"));
    device->setIsThisDevice(own);
    return device;
  }

  static std::shared_ptr<BroadcastList> list(const char* guid,
                                             std::optional<QString> name = std::nullopt) {
    return std::make_shared<BroadcastList>(QString::fromLatin1(guid),
                                           QStringList{QStringLiteral("0:{m}")}, std::move(name));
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
  // Ends with the case (the release build once wrote into the next case's row).
  ChangeSubscription listening(&devices);
  listening.listen([&] { ++notifications; });

  // An empty table loads as no value, not as an empty list, and the listener is still called.
  // Loading the local device below calls no listener, so the count stays at 1.
  EXPECT_FALSE(*runTask(devices.loadDevices()));
  EXPECT_EQ(notifications, 1);
  EXPECT_FALSE(*runTask(devices.loadLocalDevice()));
  EXPECT_EQ(notifications, 1);

  ASSERT_TRUE(*runTask(devices.saveDevice(device("3:{mine}", true))));
  ASSERT_TRUE(*runTask(devices.saveDevice(device("3:{other}", false))));
  EXPECT_TRUE(logs.contains(QStringLiteral("_notifyListeners: Saved 3:{mine}")));
  // The own flag has to reach a column of its own, not just the stored object, for this query to
  // find the row.
  EXPECT_EQ(rows(QStringLiteral("SELECT guid FROM devices WHERE own = 1"))[0].text(u"guid"),
            QStringLiteral("3:{mine}"));
  const auto local = *runTask(devices.loadLocalDevice());
  ASSERT_TRUE(local);
  EXPECT_EQ(local->guid(), QStringLiteral("3:{mine}"));
  EXPECT_EQ(local->name(), QStringLiteral("My PC"));
  EXPECT_TRUE(local->isThisDevice());
  EXPECT_EQ(runTask(devices.loadDevices())->value().size(), 2u);

  // Saving a GUID again updates its row, its own column too.
  ASSERT_TRUE(*runTask(devices.saveDevice(device("3:{other}", true))));
  EXPECT_EQ(rows(QStringLiteral("SELECT * FROM devices WHERE own = 1")).size(), 2u);
  // Takes the flag off again, so that {mine} is the one own device when the deletions start.
  ASSERT_TRUE(*runTask(devices.saveDevice(device("3:{other}", false))));

  notifications = 0;
  // The device marked as this one is refused: the answer is false, its row stays and no listener
  // is called. The other device goes, which leaves one row of two.
  EXPECT_FALSE(*runTask(devices.deleteDevice(device("3:{mine}", true))));
  EXPECT_EQ(notifications, 0);
  EXPECT_TRUE(*runTask(devices.deleteDevice(device("3:{other}", false))));
  EXPECT_EQ(rows(QStringLiteral("SELECT * FROM devices")).size(), 1u);

  // Here the GUID alone decides what is spared. No row has {none}, so even the own device is
  // deleted and the table ends up empty.
  test::runVoidTask(devices.deleteAllDevicesExceptLocalDeviceWithGuid(QStringLiteral("3:{none}")));
  EXPECT_TRUE(rows(QStringLiteral("SELECT * FROM devices")).empty());
  EXPECT_TRUE(logs.contains(QStringLiteral("_notifyListeners: All deleted except 3:{none}")));
}

TEST_F(TableProvidersTest, UnreadableDevicesAreSkippedWithoutTheirKeysInTheLog) {
  auto& devices = provider<DevicesDbProvider>();
  // Written through the database instance and not with saveDevice, to get content into the table
  // that the device reader refuses.
  SqlRow columns{{QStringLiteral("guid"), sqlText(QStringLiteral("5"))}};
  ASSERT_TRUE(
      *runTask(db->insertOrUpdate(columns, QStringLiteral("5"), QStringLiteral("devices"),
                                  QStringLiteral(R"({"guid":5,"keyPairMap":"PRIVATE-KEY"})"))));
  ASSERT_TRUE(*runTask(devices.saveDevice(device("3:{ok}", false))));
  test::LogCapture logs;
  const auto loaded = *runTask(devices.loadDevices());
  ASSERT_TRUE(loaded);
  // Two rows are stored and one is readable: the bad row costs one Severe line and does not fail
  // the load of the other.
  EXPECT_EQ(loaded->size(), 1u);
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("loadDevices: Got ")), 1);
  EXPECT_FALSE(logs.contains(QStringLiteral("PRIVATE-KEY")));
}

TEST_F(TableProvidersTest, BroadcastListsLogTheirGuidNotTheirContent) {
  auto& lists = provider<BroadcastDbProvider>();
  EXPECT_FALSE(*runTask(lists.loadBroadcastLists()));
  ASSERT_TRUE(*runTask(lists.saveBroadcastList(list("bl1", QStringLiteral("Family")))));
  // The same GUID again replaces the stored list: one row remains, with the second name.
  ASSERT_TRUE(*runTask(lists.saveBroadcastList(list("bl1", QStringLiteral("Friends")))));
  const auto loaded = *runTask(lists.loadBroadcastLists());
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ((*loaded)[0]->name, QStringLiteral("Friends"));
  EXPECT_EQ((*loaded)[0]->memberGuids, QStringList{QStringLiteral("0:{m}")});

  // A row whose JSON the reader refuses: the row's GUID is logged in place of its content.
  SqlRow columns{{QStringLiteral("guid"), sqlText(QStringLiteral("bl2"))}};
  ASSERT_TRUE(
      *runTask(db->insertOrUpdate(columns, QStringLiteral("bl2"), QStringLiteral("broadcast"),
                                  QStringLiteral(R"({"name":"Secret members"})"))));
  test::LogCapture logs;
  // The table now holds bl1 and bl2, and only bl1 comes back.
  EXPECT_EQ(runTask(lists.loadBroadcastLists())->value().size(), 1u);
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("loadBroadcastLists: Got ")), 1);
  EXPECT_TRUE(logs.contains(QStringLiteral(" on rep = bl2")));
  EXPECT_FALSE(logs.contains(QStringLiteral("Secret")));
  // Deletion goes by GUID: the list passed here has no name, yet it removes the one stored as
  // Friends.
  EXPECT_TRUE(*runTask(lists.deleteBroadcastList(list("bl1"))));
  // The unreadable bl2 row is still in the table, so a table without one readable row loads as no
  // value, just like an empty one.
  EXPECT_FALSE(*runTask(lists.loadBroadcastLists()));
}

TEST_F(TableProvidersTest, AFeedMessageIsReadOnceUntilTheNextSwitch) {
  auto& feeds = provider<FeedsDbProvider>();
  SqlRow columns{{QStringLiteral("guid"), sqlText(QStringLiteral("fm1"))}};
  ASSERT_TRUE(
      *runTask(db->insertOrUpdate(columns, QStringLiteral("fm1"), QStringLiteral("feedmessages"),
                                  QStringLiteral(R"({"guid":"fm1","title":"t"})"))));
  const auto message = *runTask(feeds.loadFeedMessage(QStringLiteral("fm1")));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->guid(), QStringLiteral("fm1"));
  // Deletes the row behind the provider's back. The load that follows can succeed only from the
  // copy the first load kept.
  db->database()->execute(QStringLiteral("DELETE FROM feedmessages"));
  EXPECT_TRUE(*runTask(feeds.loadFeedMessage(QStringLiteral("fm1"))));  // from memory
  // Setting the providers up again drops that copy, so the next load goes to the table and finds
  // nothing.
  DatabaseManager::instance().reInitDatabaseProviders();
  EXPECT_FALSE(*runTask(feeds.loadFeedMessage(QStringLiteral("fm1"))));

  test::LogCapture logs;
  // Saving an empty list of feeds is a success and is announced like one; a feed made from a GUID
  // alone makes the save answer false.
  EXPECT_TRUE(*runTask(feeds.saveFeeds({})));
  EXPECT_TRUE(logs.contains(QStringLiteral("_notifyListeners: Feeds saved")));
  EXPECT_FALSE(*runTask(feeds.saveFeeds({std::make_shared<Feed>(QStringLiteral("f"))})));
}

TEST_F(TableProvidersTest, ProvidersFollowTheInstanceThroughAReopenAndASwitch) {
  auto& lists = provider<BroadcastDbProvider>();
  // Saved before the backup, so this list travels through the document into the restored tables.
  // The list saved after the restore has to land beside it, which makes two.
  ASSERT_TRUE(*runTask(lists.saveBroadcastList(list("before"))));
  // A restore reopens the database: the provider must not keep the old connection.
  ASSERT_TRUE(*runTask(db->restoreDatabase(*runTask(db->backupDatabase()))));
  ASSERT_TRUE(*runTask(lists.saveBroadcastList(list("after"))));
  EXPECT_EQ(runTask(lists.loadBroadcastLists())->value().size(), 2u);

  const QString other = test::newAccountGuid();
  auto otherDb = open(other);
  env.accounts.makeCurrent(other, otherDb);
  // The order counts: the other account is made current first, then the providers are set up again
  // and take its database.
  DatabaseManager::instance().reInitDatabaseProviders();
  EXPECT_EQ(lists.databaseInstance(), otherDb);
  // Both lists belong to the first account; the new account's table is empty.
  EXPECT_FALSE(*runTask(lists.loadBroadcastLists()));

  // Without an open database the set-up throws.
  test::runVoidTask(otherDb->closeDatabase());
  // Written out instead of EXPECT_THROW because the message is checked too. ADD_FAILURE catches an
  // initialize() that returns normally.
  try {
    lists.initialize();
    ADD_FAILURE() << "no exception";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("No database!"));
  }
}

}  // namespace
}  // namespace mervo::table_providers_test
