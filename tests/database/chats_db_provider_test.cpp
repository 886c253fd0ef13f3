/*
 * Runs the chats provider against a freshly opened account database to check when chats are
 * written, how rows are read back and what stays in the cache. A saved chat first lives in the
 * cache, and the timed saver or an explicit sync writes it to the table. Loading the list tries to
 * sync first, then decodes the rows and caches the chats under the query, so a repeated load needs
 * no table. Tests use insertRow and rows to reach the table behind the cache's back. The provider
 * is a single shared instance, so it is initialised once the case's database is current.
 */
#include "database/providers/chats_db_provider.h"

#include "database/rows_read_ahead.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "support/fake_clock.h"
#include "support/held_workers.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::chats_db_provider_test {
namespace {

using namespace std::chrono_literals;
using test::runTask;

const QString kPartner = QStringLiteral("0:{22222222-2222-4222-8222-222222222222}");

class ChatsDbProviderTest : public ::testing::Test {
 protected:
  // A new account per case means an empty chats table. The provider is initialised last because it
  // has to work on the database just opened.
  void SetUp() override {
    guid = test::newAccountGuid();
    db = env.openCurrentAccount(guid);
    ASSERT_TRUE(db);
    chats().initialize();
  }

  static ChatsDbProvider& chats() { return ChatsDbProvider::instance(); }
  // Reads the table directly, so the result shows what was really written and not what the cache
  // holds.
  std::vector<SqlRow> rows(const QString& sql) { return db->database()->query(sql); }
  // Writes a row without telling the provider. A list already cached therefore stays as it is
  // until something makes the provider query again.
  void insertRow(const QString& chatGuid, const QString& type, const QString& json) {
    SqlRow columns{{QStringLiteral("guid"), sqlText(chatGuid)},
                   {QStringLiteral("type"), sqlText(type)}};
    ASSERT_TRUE(*runTask(db->insertOrUpdate(columns, chatGuid, QStringLiteral("chats"), json)));
  }

  // Members are built in this order and destroyed in reverse, so the fake clock is there before
  // the store environment starts and until after it has ended.
  test::FakeClock clock;
  test::StoreEnvironment env;
  QString guid;
  std::shared_ptr<AccountDatabaseInstance> db;
};

TEST_F(ChatsDbProviderTest, ASavedChatIsWrittenByTheSaverWithItsIndexColumns) {
  auto chat = std::make_shared<PrivateChat>(kPartner, true);
  chat->isArchived = true;
  chats().saveChat(chat);
  // Saving touched just the cache: the table is still empty.
  EXPECT_TRUE(rows(QStringLiteral("SELECT * FROM chats")).empty());

  clock.advance(3s);
  // The write falls due 5 seconds after the save. Three have passed, so the expected stamp is the
  // present time in milliseconds (microseconds / 1000) plus 2000.
  const qint64 writeTime = clock.nowMicrosSinceEpoch() / 1000 + 2000;
  clock.advance(2s);
  // The write may end after the clock call has returned, so the test waits for the row instead of
  // reading it at once.
  ASSERT_TRUE(
      test::waitUntil([&] { return !rows(QStringLiteral("SELECT * FROM chats")).empty(); }));
  const SqlRow row = rows(QStringLiteral("SELECT * FROM chats")).front();
  EXPECT_EQ(row.text(u"guid"), kPartner);
  EXPECT_EQ(row.text(u"type"), QStringLiteral("private"));
  EXPECT_EQ(row.integer(u"archived"), 1);
  EXPECT_EQ(row.integer(u"lastModified"), writeTime);
  // The chat has no last message, which is stored as null and not as zero.
  EXPECT_TRUE(isSqlNull(*row.find(u"lastMessageDate")));
  EXPECT_TRUE(isSqlNull(*row.find(u"hash")));

  // A group, saved again later: the stamp is the time of that write.
  auto group = std::make_shared<Group>(QStringLiteral("1:{g}"), GroupType::regular,
                                       QStringLiteral("G"), kPartner, QStringList(), QStringList(),
                                       QStringList(), std::nullopt, std::nullopt);
  chats().saveChat(group);
  // Moves the time on, so that the private chat's new stamp must differ from its first one.
  clock.advance(7s);
  chats().saveChat(chat);
  // Writes what is pending now, without moving the clock. That makes the clock's present time the
  // exact stamp expected below.
  ASSERT_TRUE(*runTask(chats().syncCache()));
  const auto groupRow = rows(QStringLiteral("SELECT * FROM chats WHERE guid = '1:{g}'"));
  ASSERT_EQ(groupRow.size(), 1u);
  EXPECT_EQ(groupRow[0].text(u"type"), QStringLiteral("group"));
  EXPECT_EQ(groupRow[0].integer(u"archived"), 0);
  EXPECT_EQ(
      rows(QStringLiteral("SELECT lastModified FROM chats WHERE type = 'private'"))[0].integer(
          u"lastModified"),
      clock.nowMicrosSinceEpoch() / 1000);
}

TEST_F(ChatsDbProviderTest, RowsAreReadByTheirTypeColumnAndTheListIsCachedUntilANewChat) {
  // There is no class of its own for this type: a "system" row has to come back as a PrivateChat.
  insertRow(QStringLiteral("0:{sys}"), QStringLiteral("system"),
            QStringLiteral(R"({"guid":"0:{sys}","type":"system","confirmed":true})"));
  auto group = std::make_shared<Group>(QStringLiteral("1:{g}"), GroupType::regular,
                                       QStringLiteral("G"), kPartner, QStringList(), QStringList(),
                                       QStringList(), std::nullopt, std::nullopt);
  insertRow(group->guid(), QStringLiteral("group"), toJsonText(group->toJson()));
  // "confirmed" holds a text where a boolean is needed, so decoding fails. The value serves as a
  // marker: the log may name the row's GUID but must not repeat its content.
  insertRow(QStringLiteral("0:{bad}"), QStringLiteral("private"),
            QStringLiteral(R"({"guid":"0:{bad}","confirmed":"SecretText"})"));

  test::LogCapture logs;
  // Reads three rows and keeps two, as the bad one costs a warning but not the whole list.
  auto list = *runTask(chats().loadChats());
  ASSERT_EQ(list.size(), 2u);  // table order, the unreadable row skipped
  EXPECT_EQ(list[0]->guid(), QStringLiteral("0:{sys}"));
  EXPECT_TRUE(std::dynamic_pointer_cast<PrivateChat>(list[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<Group>(list[1]));
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("queryAndCacheChats: 0:{bad} => ")), 1);
  EXPECT_FALSE(logs.contains(QStringLiteral("SecretText")));
  EXPECT_TRUE(logs.contains(QStringLiteral("_notifyListeners: Loaded 2 for chatGuid")));

  // The second call answers from memory...
  db->database()->execute(QStringLiteral("DELETE FROM chats WHERE guid = '1:{g}'"));
  // The group's row is gone from the table, so a size of 2 can only come from the cache.
  EXPECT_EQ(runTask(chats().loadChats())->size(), 2u);
  // ...until a chat enters the cache without the query key.
  chats().saveChat(std::make_shared<PrivateChat>(kPartner, true));
  // The new chat does not carry the query's key, so the list is read again, after the chat has
  // been written. The size is 2 as before, since the deleted group left and the partner came; the
  // GUID check below tells the two lists apart.
  list = *runTask(chats().loadChats());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->guid(), kPartner);

  // Single chats: the loader reads the type column too, and logs the GUID for a bad row.
  EXPECT_TRUE(std::dynamic_pointer_cast<PrivateChat>(
      *runTask(chats().loadChat(QStringLiteral("0:{sys}")))));
  EXPECT_FALSE(*runTask(chats().loadChat(QStringLiteral("0:{bad}"))));
  EXPECT_TRUE(logs.contains(QStringLiteral(" for rep = 0:{bad}")));
  EXPECT_FALSE(logs.contains(QStringLiteral("SecretText")));
  // A GUID without a row gives null and a log line of its own, different from that of a row that
  // fails to decode.
  EXPECT_FALSE(*runTask(chats().loadChat(QStringLiteral("0:{none}"))));
  EXPECT_TRUE(logs.contains(QStringLiteral("_dbObjectLoader: No record for 0:{none}")));
}

TEST_F(ChatsDbProviderTest, ManyRowsAreReadInWorkersInTableOrder) {
  // Enough rows for the decoding workers, a bad one and an undecryptable one among them.
  constexpr int kRows = 150;
  for (int i = 0; i < kRows; ++i) {
    // The number is padded to three digits, so that the order of the GUIDs as text equals the
    // order of insertion: "0:{row-007}" comes before "0:{row-070}". The order check below rests on
    // this.
    const QString chatGuid = QStringLiteral("0:{row-%1}").arg(i, 3, 10, QLatin1Char('0'));
    // Row 70 can be decrypted but not decoded. Row 99, overwritten after the loop, already fails
    // at the decryption. The two failures have different log lines.
    if (i == 70) {
      insertRow(chatGuid, QStringLiteral("private"),
                QStringLiteral(R"({"guid":"%1","confirmed":"SecretText"})").arg(chatGuid));
    } else {
      insertRow(chatGuid, i % 3 == 0 ? QStringLiteral("system") : QStringLiteral("private"),
                QStringLiteral(R"({"guid":"%1","confirmed":true})").arg(chatGuid));
    }
  }
  db->database()->execute(
      QStringLiteral("UPDATE chats SET data = x'00112233' WHERE guid = '0:{row-099}'"));

  test::LogCapture logs;
  const auto list = *runTask(chats().loadChats());
  // 150 rows less the two broken ones leave 148.
  ASSERT_EQ(list.size(), std::size_t(kRows - 2));
  // Strictly rising GUIDs prove two things at once: workers that finish out of turn do not mix up
  // the order, and no row is delivered twice.
  for (std::size_t i = 1; i < list.size(); ++i) {
    EXPECT_LT(list[i - 1]->guid(), list[i]->guid()) << i;
  }
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("queryAndCacheChats: 0:{row-070} => ")),
            1);
  EXPECT_EQ(
      logs.count(LogLevel::Warning,
                 QStringLiteral("queryAndCacheChats: Could not decrypt and convert 0:{row-099}")),
      1);
  EXPECT_FALSE(logs.contains(QStringLiteral("SecretText")));
  // The cache holds the very objects the query gave.
  EXPECT_EQ(*runTask(chats().loadChat(list[5]->guid())), list[5]);
}

TEST_F(ChatsDbProviderTest, RowsReadBeforeTheOpenAreDecodedAndAChatWrittenSinceIsRead) {
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    // Without a new start the second pass would be answered from the list cached in the first,
    // because insertRow does not tell the provider about its rows.
    chats().initialize();
    for (int i = 0; i < 100; ++i) {
      const QString chatGuid =
          QStringLiteral("0:{p%1-%2}").arg(pass).arg(i, 3, 10, QLatin1Char('0'));
      insertRow(chatGuid, QStringLiteral("private"),
                QStringLiteral(R"({"guid":"%1","confirmed":true})").arg(chatGuid));
    }
    // The early read gets just the path of the database file, not the open connection.
    ChatsDbProvider::readAheadFrom(db->database()->path());
    // The read must have ended before the late row goes in. Otherwise it might pick up that row,
    // and the rows read would not be out of date.
    ASSERT_TRUE(test::waitUntil([] { return rows_read_ahead::readEndedForTests(); }));
    // The second pass writes a chat after the read: the rows read are out of date.
    if (pass == 1) {
      insertRow(QStringLiteral("0:{late}"), QStringLiteral("private"),
                QStringLiteral(R"({"guid":"0:{late}","confirmed":true})"));
    }
    test::LogCapture logs;
    const auto list = *runTask(chats().loadChats());
    // The rows read early are used in the first pass alone. In the second the table has changed
    // since, so the provider has to query it again.
    EXPECT_EQ(logs.contains(QStringLiteral("rows read ahead taken: 100")), pass == 0);
    // The second pass finds the 100 rows of the first, its own 100 and the late one: 201.
    ASSERT_EQ(list.size(), pass == 0 ? 100u : 201u);
    EXPECT_EQ(list[7]->guid(), QStringLiteral("0:{p0-007}"));
    EXPECT_EQ(*runTask(chats().loadChat(list[7]->guid())), list[7]);
  }
}

TEST_F(ChatsDbProviderTest, AnOpenTransactionsRowsAreReadThroughItsOwnConnection) {
  // A worker's connection would not see these rows: the list must still hold them.
  for (int i = 0; i < 100; ++i) {
    insertRow(
        QStringLiteral("0:{c-%1}").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("private"),
        QStringLiteral(R"({"guid":"0:{c-%1}","confirmed":true})").arg(i, 3, 10, QLatin1Char('0')));
  }
  // The next insert runs on the same connection and so becomes part of this open transaction.
  SqliteTransaction transaction(*db->database());
  insertRow(QStringLiteral("0:{open}"), QStringLiteral("private"),
            QStringLiteral(R"({"guid":"0:{open}","confirmed":true})"));
  // The load has to run before the commit, since it must find a row that other connections cannot
  // see yet.
  const auto list = *runTask(chats().loadChats());
  transaction.commit();
  ASSERT_EQ(list.size(), 101u);
  EXPECT_EQ(list.back()->guid(), QStringLiteral("0:{open}"));
}

TEST_F(ChatsDbProviderTest, AnAccountSwitchDuringTheLoadKeepsEachAccountsOwnChats) {
  for (int i = 0; i < 100; ++i) {
    insertRow(QStringLiteral("0:{first-%1}").arg(i), QStringLiteral("private"),
              QStringLiteral(R"({"guid":"0:{first-%1}","confirmed":true})").arg(i));
  }
  // The next account's database opens before the load: opening it turns the event loop, which
  // could let the load end before the switch.
  const QString next = test::newAccountGuid();
  // An empty task result becomes a null database, so the one check below covers both kinds of
  // failure.
  auto nextDb = runTask(DatabaseManager::instance().databaseForAccount(test::testAccountInfo(next)))
                    .value_or(nullptr);
  ASSERT_TRUE(nextDb);
  // The load reads in workers: every worker is held until the switch, or on busy cores a quick
  // read could end (and the load with it) before the switch.
  test::HeldWorkers held;
  // Starts the load without waiting for it, which leaves it pending while the account changes.
  test::PendingTask<std::vector<std::shared_ptr<Chat>>> firstLoad(chats().loadChats());
  // Noted at once but asserted after the workers are released, because a failing ASSERT leaves the
  // test function on the spot.
  const bool inFlight = !firstLoad.done();
  // The switch while the first account's rows are read: nothing turns the event loop meanwhile.
  env.accounts.makeCurrent(next, nextDb);
  // The helpers write through db, so from here insertRow fills the second account's table.
  db = nextDb;
  chats().initialize();
  // The workers go on with the first account's rows now, when the provider already serves the
  // second account.
  held.release();
  ASSERT_TRUE(inFlight);
  insertRow(QStringLiteral("0:{second}"), QStringLiteral("private"),
            QStringLiteral(R"({"guid":"0:{second}","confirmed":true})"));
  ASSERT_TRUE(firstLoad.wait());
  // The outdated load ends with an empty list, and its rows must not reach the cache, where they
  // would show up as the second account's chats.
  EXPECT_TRUE(firstLoad.result().empty());
  EXPECT_FALSE(chats().cache().item(QStringLiteral("0:{first-1}")));
  const auto list = *runTask(chats().loadChats());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->guid(), QStringLiteral("0:{second}"));
}

TEST_F(ChatsDbProviderTest, AChatWhoseSaveFailedIsNotReplacedByItsOlderRow) {
  insertRow(QStringLiteral("0:{a}"), QStringLiteral("private"),
            QStringLiteral(R"({"guid":"0:{a}","confirmed":true,"draft":"old"})"));
  // Inserts and updates are both refused, so the write fails whichever of the two the store uses.
  // ABORT undoes the statement, and the old row stays in the table.
  db->database()->execute(QStringLiteral(
      "CREATE TRIGGER refuse_insert BEFORE INSERT ON chats BEGIN SELECT RAISE(ABORT, 'no'); END; "
      "CREATE TRIGGER refuse_update BEFORE UPDATE ON chats BEGIN SELECT RAISE(ABORT, 'no'); END"));
  auto chat = std::make_shared<PrivateChat>(QStringLiteral("0:{a}"), true);
  chat->draft = QStringLiteral("new");
  chats().saveChat(chat);

  test::LogCapture logs;
  // The sync at the start of the load fails, yet the load goes on and meets the row with the older
  // draft.
  const auto list = *runTask(chats().loadChats());
  EXPECT_TRUE(logs.contains(QStringLiteral("_queryAndCache Could not sync cache to database.")));
  ASSERT_EQ(list.size(), 1u);
  // The very object that was saved is listed: an unsaved chat in the cache goes before its row.
  EXPECT_EQ(list[0], chat);
  EXPECT_EQ(list[0]->draft, QStringLiteral("new"));
  // The chat stays dirty after the failure, which lets a later sync try again.
  EXPECT_TRUE(chats().cache().item(QStringLiteral("0:{a}"))->isDirty());

  db->database()->execute(QStringLiteral("DROP TRIGGER refuse_insert; DROP TRIGGER refuse_update"));
  ASSERT_TRUE(*runTask(chats().syncCache()));
  // Drops what the providers hold, so the draft below has to come from the table.
  DatabaseManager::instance().reInitDatabaseProviders();
  EXPECT_EQ((*runTask(chats().loadChat(QStringLiteral("0:{a}"))))->draft, QStringLiteral("new"));
}

TEST_F(ChatsDbProviderTest, LoadChatSyncStartsALoadAndDeleteChatAlwaysSucceeds) {
  insertRow(QStringLiteral("0:{a}"), QStringLiteral("private"),
            QStringLiteral(R"({"guid":"0:{a}","confirmed":true})"));
  // The chat is not cached yet, so the first call gives null. It also starts a load, whose result
  // a later call picks up.
  EXPECT_FALSE(chats().loadChatSync(QStringLiteral("0:{a}")));
  ASSERT_TRUE(
      test::waitUntil([] { return chats().loadChatSync(QStringLiteral("0:{a}")) != nullptr; }));

  auto chat = chats().loadChatSync(QStringLiteral("0:{a}"));
  EXPECT_TRUE(*runTask(chats().deleteChat(chat)));
  // The removal from the cache may end after deleteChat has answered, so it is waited for.
  ASSERT_TRUE(
      test::waitUntil([] { return chats().cache().item(QStringLiteral("0:{a}")) == nullptr; }));
  EXPECT_TRUE(rows(QStringLiteral("SELECT * FROM chats")).empty());
  // Deleting a chat that was not stored counts as success as well.
  EXPECT_TRUE(
      *runTask(chats().deleteChat(std::make_shared<PrivateChat>(QStringLiteral("0:{x}"), true))));
}

TEST_F(ChatsDbProviderTest, AClosedListenerIsNeverCalledAndATagKeepsOneCallback) {
  auto chat = std::make_shared<PrivateChat>(kPartner, true);
  chats().saveChat(chat);
  int first = 0;
  int second = 0;
  int other = 0;
  // Each listener is tied to an owner object. The provider does not keep the owner alive, so its
  // end also ends the listener.
  auto page = std::make_shared<int>(0);
  auto otherPage = std::make_shared<int>(0);
  // Makes a callback that ignores its four arguments and adds one to the given counter, which must
  // outlive the listener.
  const auto count = [](int* n) {
    return [n](const QString&, const CacheObject&, ItemState, MemberLastTouched) { ++*n; };
  };
  test::runVoidTask(chats().addItemListener(QStringLiteral("CLEW"), kPartner, page, count(&first)));
  // Same tag and same chat as before, so this callback takes the place of the first instead of
  // joining it.
  test::runVoidTask(
      chats().addItemListener(QStringLiteral("CLEW"), kPartner, page, count(&second)));
  test::runVoidTask(
      chats().addItemListener(QStringLiteral("PCW"), kPartner, otherPage, count(&other)));
  // Listeners are called within the save itself, so the counters can be read without waiting.
  chats().saveChat(chat);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(other, 1);

  page.reset();  // closed without removing its listener
  chats().saveChat(chat);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(other, 2);
  // A listener's key is the provider's name and the tag. The key of the closed page is gone after
  // the save that found its owner dead.
  EXPECT_EQ(chats().cache().item(kPartner)->listenerKeys(),
            QStringList({QStringLiteral("ChatsDbProvider-PCW")}));
  chats().removeItemListener(QStringLiteral("PCW"), kPartner);
  chats().saveChat(chat);
  EXPECT_EQ(other, 2);
  // Once the last listener is removed, the chat is counted among the orphans.
  EXPECT_TRUE(chats().orphans().contains(kPartner));
}

}  // namespace
}  // namespace mervo::chats_db_provider_test
