#include "database/providers/messages_db_provider.h"
#include "database/database_manager.h"
#include "database/database_schema.h"
#include "database/sqlite.h"
#include "model/chat_message.h"
#include "support/commit_counter.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <map>

namespace mervo::messages_db_provider_test {
namespace {

using test::runTask;
using Query = MessagesDbProvider::MessageQuery;
using InfoQuery = MessagesDbProvider::InfoQuery;

constexpr qint64 kNowMs = 1'700'000'000'000LL;
const QString kChat = QStringLiteral("0:{chat-1}");
const QString kPartner = QStringLiteral("0:{partner}");

void setTimeZone(const char* zone) {
  qputenv("TZ", zone);
  tzset();
}

std::shared_ptr<ChatMessage> message(const QString& guid, std::optional<qint64> sendMs,
                                     bool fromMe = false, const QString& chat = kChat) {
  auto m = std::make_shared<ChatMessage>(chat, guid, ChatMessageType::regularMessage);
  m->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
  m->chatMessageData->content = QByteArray("hello");
  // Without a current account only a message without sender is from me.
  if (!fromMe) m->senderGuid = kPartner;
  if (sendMs) m->sendDate = DateTime::fromMillisecondsSinceEpoch(*sendMs, true);
  return m;
}

class MessagesDbProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString guid = test::newAccountGuid();
    db = env.openCurrentAccount(guid);
    ASSERT_TRUE(db);
    MessagesDbProvider::instance().initialize();
  }

  MessagesDbProvider& messages() { return MessagesDbProvider::instance(); }
  void sync() { ASSERT_TRUE(*runTask(messages().cache().syncCache())); }
  std::vector<SqlRow> rows(const QString& sql, const SqlParams& params = {}) {
    return db->database()->query(sql, params);
  }
  SqlRow row(const QString& guid) {
    auto found = rows(QStringLiteral("SELECT * FROM messages WHERE guid = ?"), {sqlText(guid)});
    EXPECT_EQ(found.size(), 1u) << guid.toStdString();
    return found.empty() ? SqlRow() : found.front();
  }
  QStringList guids(const std::vector<std::shared_ptr<ChatMessage>>& list) {
    QStringList out;
    for (const auto& m : list) out << m->guid();
    return out;
  }
  // Reads the message from its row, past the cache.
  std::shared_ptr<ChatMessage> stored(const QString& guid) {
    return ChatMessage::fromJson(*db->decryptedDataMap(row(guid)));
  }

  test::FakeClock clock{kNowMs * 1000};
  test::StoreEnvironment env;
  std::shared_ptr<AccountDatabaseInstance> db;
};

TEST_F(MessagesDbProviderTest, IndexColumnsAreWrittenAtTheTimeOfTheSync) {
  auto plain = message(QStringLiteral("100:{plain}"), kNowMs - 5000);
  plain->starred = true;
  plain->pinned = true;
  plain->flag = 3;
  plain->readDate = DateTime::fromMillisecondsSinceEpoch(kNowMs - 1000, true);
  auto own = message(QStringLiteral("100:{own}"), std::nullopt, true);
  own->chatMessageData->contentType = MessageContentType::albumImage;
  own->shippingDate = DateTime::fromMillisecondsSinceEpoch(kNowMs + 60'000, true);
  auto shipped = message(QStringLiteral("100:{shipped}"), kNowMs);
  shipped->shippingDate = DateTime::fromMillisecondsSinceEpoch(kNowMs + 2000, true);
  auto control = std::make_shared<ChatMessage>(kChat, QStringLiteral("100:{control}"),
                                               ChatMessageType::controlMessage);
  control->senderGuid = kPartner;
  for (const auto& m : {plain, own, shipped, control}) messages().saveChatMessage(m);
  // The write happens 3 s later: the shipping date 2 s ahead is then past.
  clock.setNowMicros((kNowMs + 3000) * 1000);
  sync();

  struct Expected {
    QString guid;
    qint64 sendDate, readDate, starred, flag, pinned, scheduled, contentType, isFromMe;
  };
  const std::vector<Expected> table = {
      {QStringLiteral("100:{plain}"), kNowMs - 5000, kNowMs - 1000, 1, 3, 1, 0, 1, 0},
      {QStringLiteral("100:{own}"), kNowMs + 3000, 0, 0, 0, 0, 1, 14, 1},
      {QStringLiteral("100:{shipped}"), kNowMs, 0, 0, 0, 0, 0, 1, 0},
      // Not a regular message: the code of unspecified.
      {QStringLiteral("100:{control}"), kNowMs + 3000, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& e : table) {
    SCOPED_TRACE(e.guid.toStdString());
    const SqlRow r = row(e.guid);
    EXPECT_EQ(r.text(u"chatGuid"), kChat);
    EXPECT_EQ(r.integer(u"sendDate"), e.sendDate);
    EXPECT_EQ(r.integer(u"readDate"), e.readDate);
    EXPECT_EQ(r.integer(u"starred"), e.starred);
    EXPECT_EQ(r.integer(u"flag"), e.flag);
    EXPECT_EQ(r.integer(u"pinned"), e.pinned);
    EXPECT_EQ(r.integer(u"scheduled"), e.scheduled);
    EXPECT_EQ(r.integer(u"contentType"), e.contentType);
    EXPECT_EQ(r.integer(u"isFromMe"), e.isFromMe);
  }
}

TEST_F(MessagesDbProviderTest, AChatStatusLineWithoutReadDateCountsAlikeInEveryZone) {
  for (const char* zone : {"Asia/Tokyo", "UTC", "America/New_York"}) {
    SCOPED_TRACE(zone);
    setTimeZone(zone);
    const QString guid = QStringLiteral("100:{status-%1}").arg(QLatin1String(zone));
    auto status = std::make_shared<ChatMessage>(kChat, guid, ChatMessageType::chatStatusMessage);
    status->senderGuid = kPartner;
    status->sendDate = DateTime::fromMillisecondsSinceEpoch(kNowMs, true);
    messages().saveChatMessage(status);
    sync();
    EXPECT_EQ(row(guid).integer(u"readDate"), 0);
    // The row and the JSON agree: unread in every zone.
    EXPECT_FALSE(stored(guid)->isReadByMe());
    Query unread{.chatGuid = kChat, .unread = true, .useCached = false};
    EXPECT_TRUE(guids(*runTask(messages().loadMessagesForChat(unread))).contains(guid));
  }
  setTimeZone("UTC");
}

TEST_F(MessagesDbProviderTest, QueryKeysKeepTheirFormAndTellLimitsAndFalseFlagsApart) {
  struct Case {
    Query query;
    const char* key;
  };
  const std::vector<Case> cases = {
      {{.chatGuid = kChat}, "chatGuid=0:{chat-1}:sort=DESC"},
      {{}, "chatGuid=null:sort=DESC"},
      {{.chatGuid = kChat, .pinned = true, .sortAsc = true}, "chatGuid=0:{chat-1}:pinned:sort=ASC"},
      {{.chatGuid = kChat, .scheduled = true, .starred = true, .unread = true},
       "chatGuid=0:{chat-1}:starred:scheduled:unread:sort=DESC"},
      {{.chatGuid = kChat, .maxResults = 1}, "chatGuid=0:{chat-1}:sort=DESC:max=1"},
      {{.starred = false}, "chatGuid=null:starred=false:sort=DESC"},
      {{.chatGuid = kChat, .pinned = false}, "chatGuid=0:{chat-1}:pinned=false:sort=DESC"},
  };
  for (const auto& c : cases) EXPECT_EQ(MessagesDbProvider::messageQueryKey(c.query), c.key);

  struct InfoCase {
    InfoQuery query;
    const char* key;
  };
  const std::vector<InfoCase> infoCases = {
      {{.chatGuid = kChat,
        .contentTypes = {MessageContentType::albumImage, MessageContentType::albumVideo}},
       "chatGuid=0:{chat-1}:contentTypes=14, 16:sort=DESC"},
      {{.chatGuid = kChat, .flag = 0}, "chatGuid=0:{chat-1}:sort=DESC"},
      {{.flag = 2, .starred = true, .unread = true},
       "chatGuid=null:starred:unread:flag=2:sort=DESC"},
      {{.starred = false, .unread = true}, "chatGuid=null:starred=false:unread:sort=DESC"},
  };
  for (const auto& c : infoCases) EXPECT_EQ(MessagesDbProvider::infoQueryKey(c.query), c.key);
}

TEST_F(MessagesDbProviderTest, ALimitedQueryNoLongerAnswersTheFullOne) {
  for (int i = 0; i < 3; ++i) {
    messages().saveChatMessage(message(QStringLiteral("100:{m%1}").arg(i), kNowMs + i * 1000));
  }
  const auto newest =
      *runTask(messages().loadMessagesForChat({.chatGuid = kChat, .maxResults = 1}));
  EXPECT_EQ(guids(newest), QStringList{QStringLiteral("100:{m2}")});
  const auto all = *runTask(messages().loadMessagesForChat({.chatGuid = kChat}));
  EXPECT_EQ(guids(all), (QStringList{QStringLiteral("100:{m2}"), QStringLiteral("100:{m1}"),
                                     QStringLiteral("100:{m0}")}));
  const auto oldestFirst =
      *runTask(messages().loadMessagesForChat({.chatGuid = kChat, .sortAsc = true}));
  EXPECT_EQ(guids(oldestFirst).front(), QStringLiteral("100:{m0}"));
  // Both results stay cached under their own keys.
  EXPECT_EQ(
      guids(*runTask(messages().loadMessagesForChat({.chatGuid = kChat, .maxResults = 1}))).size(),
      1);

  // Not starred is not "starred or not".
  auto starred = message(QStringLiteral("100:{star}"), kNowMs + 5000);
  starred->starred = true;
  messages().saveChatMessage(starred);
  EXPECT_EQ(guids(*runTask(messages().loadMessagesForChat({.chatGuid = kChat, .starred = true}))),
            QStringList{QStringLiteral("100:{star}")});
  EXPECT_EQ(runTask(messages().loadMessagesForChat({.chatGuid = kChat, .starred = false}))->size(),
            3u);
}

TEST_F(MessagesDbProviderTest, UnreadMeansReceivedWithoutReadDateAlsoForRowsWithoutIsFromMe) {
  messages().saveChatMessage(message(QStringLiteral("100:{received}"), kNowMs));
  messages().saveChatMessage(message(QStringLiteral("100:{own}"), kNowMs + 1, true));
  auto read = message(QStringLiteral("100:{read}"), kNowMs + 2);
  read->readDate = DateTime::fromMillisecondsSinceEpoch(kNowMs + 3, true);
  messages().saveChatMessage(read);
  sync();
  // A row of an older client without the isFromMe column value.
  auto legacy = message(QStringLiteral("100:{legacy}"), kNowMs + 4);
  SqlRow columns = messageIndexColumns(*legacy, kNowMs);
  columns.set(QStringLiteral("isFromMe"), sqlNull());
  ASSERT_TRUE(*runTask(db->insertOrUpdate(columns, legacy->guid(), QStringLiteral("messages"),
                                          toJsonText(legacy->toJson()))));
  const auto unread = *runTask(
      messages().loadMessagesForChat({.chatGuid = kChat, .unread = true, .useCached = false}));
  EXPECT_EQ(guids(unread),
            (QStringList{QStringLiteral("100:{legacy}"), QStringLiteral("100:{received}")}));

  const auto infos = *runTask(messages().loadMessageInfoForChat({.chatGuid = kChat}));
  ASSERT_EQ(infos.size(), 4u);
  EXPECT_EQ(infos[1].first, QStringLiteral("100:{read}"));
  EXPECT_TRUE(infos[1].second.isReadByMe);
  EXPECT_FALSE(infos[1].second.isFromMe);
  EXPECT_EQ(infos[1].second.sendDate.millisecondsSinceEpoch(), kNowMs + 2);
  EXPECT_EQ(infos[1].second.chatGuid, kChat);
  EXPECT_EQ(infos[1].second.type, MessageType::chatMessage);
  EXPECT_TRUE(infos[2].second.isFromMe);
  EXPECT_FALSE(infos[3].second.isReadByMe);
}

// The SQL of every statement the connection runs while it is alive.
class StatementLog {
 public:
  explicit StatementLog(SqliteDatabase& db) : _db(db) {
    sqlite3_trace_v2(_db.handle(), SQLITE_TRACE_STMT, &StatementLog::traced, this);
  }
  ~StatementLog() { sqlite3_trace_v2(_db.handle(), 0, nullptr, nullptr); }
  QStringList statements;

 private:
  static int traced(unsigned, void* self, void* statement, void*) {
    static_cast<StatementLog*>(self)->statements
        << QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
    return 0;
  }
  SqliteDatabase& _db;
};

TEST_F(MessagesDbProviderTest, TheUnreadMessagesOfALongChatAreFoundThroughTheirOwnIndex) {
  // Thousands of read rows (no data needed: they are never returned) and three unread ones.
  {
    SqliteTransaction transaction(*db->database());
    SqliteStatement insert = db->database()->prepare(
        QStringLiteral("INSERT INTO messages (guid, chatGuid, sendDate, readDate, isFromMe) "
                       "VALUES (?, ?, ?, ?, 0)"));
    for (int i = 0; i < 5000; ++i) {
      insert.reset();
      insert.bindAll({sqlText(QStringLiteral("100:{read%1}").arg(i)), sqlText(kChat),
                      sqlInt(kNowMs + i), sqlInt(kNowMs + i)});
      insert.step();
    }
    transaction.commit();
  }
  for (int i = 0; i < 3; ++i) {
    messages().saveChatMessage(message(QStringLiteral("100:{unread%1}").arg(i), kNowMs + 10 * i));
  }
  sync();
  StatementLog log(*db->database());
  const auto infos =
      *runTask(messages().loadMessageInfoForChat({.chatGuid = kChat, .unread = true}));
  const auto unread = *runTask(
      messages().loadMessagesForChat({.chatGuid = kChat, .unread = true, .useCached = false}));
  const auto index = *runTask(messages().loadIndexRowsForChat({.chatGuid = kChat, .unread = true}));
  // Newest first, each way.
  const QStringList newestFirst{QStringLiteral("100:{unread2}"), QStringLiteral("100:{unread1}"),
                                QStringLiteral("100:{unread0}")};
  QStringList infoGuids;
  for (const auto& entry : infos) infoGuids << entry.first;
  EXPECT_EQ(infoGuids, newestFirst);
  EXPECT_EQ(guids(unread), newestFirst);
  QStringList indexGuids;
  for (const auto& entry : index) indexGuids << entry.guid;
  EXPECT_EQ(indexGuids, newestFirst);
  // Each of their statements searches the unread index, not the chat's dates.
  int planned = 0;
  for (const QString& sql : std::as_const(log.statements)) {
    if (!sql.contains(unreadMessagesCondition())) continue;
    ++planned;
    QStringList plan;
    for (const SqlRow& step : rows(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, {sqlText(kChat)}))
      plan << step.text(u"detail").value_or(QString());
    EXPECT_TRUE(plan.join(u'|').contains(QStringLiteral("chat_unread_index")))
        << sql.toStdString() << " -> " << plan.join(u'|').toStdString();
  }
  EXPECT_EQ(planned, 3);
}

TEST_F(MessagesDbProviderTest, ContentTypeAndFlagFiltersOfTheInfoQuery) {
  auto image = message(QStringLiteral("100:{image}"), kNowMs);
  image->chatMessageData->contentType = MessageContentType::albumImage;
  auto video = message(QStringLiteral("100:{video}"), kNowMs + 1);
  video->chatMessageData->contentType = MessageContentType::albumVideo;
  video->flag = 2;
  for (const auto& m : {image, video, message(QStringLiteral("100:{text}"), kNowMs + 2)}) {
    messages().saveChatMessage(m);
  }
  const auto media = *runTask(messages().loadMessageInfoForChat(
      {.chatGuid = kChat,
       .contentTypes = {MessageContentType::albumImage, MessageContentType::albumVideo}}));
  ASSERT_EQ(media.size(), 2u);
  EXPECT_EQ(media[0].first, QStringLiteral("100:{video}"));
  EXPECT_EQ(runTask(messages().loadMessageInfoForChat({.chatGuid = kChat, .flag = 0}))->size(), 3u);
  EXPECT_EQ(runTask(messages().loadMessageInfoForChat({.chatGuid = kChat, .flag = 2}))->size(), 1u);
}

TEST_F(MessagesDbProviderTest, MarkingReadWithAWarmCacheClearsTheUnreadCountAndKeepsTheDate) {
  auto first = message(QStringLiteral("100:{first}"), kNowMs);
  auto second = message(QStringLiteral("100:{second}"), kNowMs + 1);
  messages().saveChatMessage(first);
  messages().saveChatMessage(second);
  messages().saveChatMessage(
      message(QStringLiteral("100:{other}"), kNowMs, false, QStringLiteral("0:{chat-2}")));
  // Warm: the unread results of the chat and of all chats are cached.
  EXPECT_EQ(*runTask(messages().numMessagesOfType(kChat, std::nullopt, std::nullopt, true)), 2);
  EXPECT_EQ(*runTask(messages().numMessagesOfType(std::nullopt, std::nullopt, std::nullopt, true)),
            3);

  // What a screen holds now: the queries replaced the cached objects by the rows read.
  const auto held = messages().loadMessageSync(QStringLiteral("100:{first}"));
  ASSERT_TRUE(held);

  clock.setNowMicros((kNowMs + 10'000) * 1000);
  EXPECT_TRUE(*runTask(messages().markAllMessagesAsRead(kChat)));
  EXPECT_EQ(*runTask(messages().numMessagesOfType(kChat, std::nullopt, std::nullopt, true)), 0);
  EXPECT_EQ(*runTask(messages().numMessagesOfType(std::nullopt, std::nullopt, std::nullopt, true)),
            1);

  const auto readDate = DateTime::fromMillisecondsSinceEpoch(kNowMs + 10'000, true);
  for (const QString& guid : {QStringLiteral("100:{first}"), QStringLiteral("100:{second}")}) {
    SCOPED_TRACE(guid.toStdString());
    EXPECT_EQ(row(guid).integer(u"readDate"), kNowMs + 10'000);
    EXPECT_EQ(stored(guid)->readDate, readDate);
  }
  // The objects the screens already hold carry it too, so saving one again keeps it.
  EXPECT_EQ(held->readDate, readDate);
  held->starred = true;
  messages().saveChatMessage(held);
  sync();
  EXPECT_EQ(row(held->guid()).integer(u"readDate"), kNowMs + 10'000);
  EXPECT_EQ(messages().loadMessageSync(QStringLiteral("100:{second}"))->readDate, readDate);
}

// Arrivals are counted as the receiving path asks, once per message: no count writes a message,
// so the batch reaches the disk in the one commit of its write-all step.
TEST_F(MessagesDbProviderTest, ABatchOfArrivalsIsCountedWithoutWritingAndStoredInOneCommit) {
  messages().saveChatMessage(message(QStringLiteral("100:{before}"), kNowMs));
  sync();
  constexpr int kBatch = 200;
  test::CommitCounter counter(*db->database());
  for (int i = 0; i < kBatch; ++i) {
    messages().saveChatMessage(message(QStringLiteral("100:{new%1}").arg(i), kNowMs + 1 + i));
    ASSERT_EQ(*runTask(messages().numMessagesOfType(kChat, std::nullopt, std::nullopt, true)),
              i + 2);
  }
  EXPECT_EQ(counter.commits, 0);
  EXPECT_EQ(messages().unsavedKeys().size(), kBatch);
  ASSERT_TRUE(
      *runTask(DatabaseManager::instance().writeAllDirtyObjectsWith([](SqliteDatabase&) {})));
  EXPECT_EQ(counter.commits, 1);
  EXPECT_EQ(
      rows(QStringLiteral("SELECT guid FROM messages WHERE ") + unreadMessagesCondition()).size(),
      std::size_t(kBatch + 1));
}

// The kept count against the rows after every kind of change, written or not, and after the
// provider is bound again as after a restart.
TEST_F(MessagesDbProviderTest, TheUnreadCountFollowsReadsDeletesRenamesAndARestart) {
  const QString other = QStringLiteral("0:{chat-2}");
  auto count = [&](const QString& chat) {
    return *runTask(messages().numMessagesOfType(chat, std::nullopt, std::nullopt, true));
  };
  auto counted = [&](const QString& chat) {
    sync();
    return int(rows(QStringLiteral("SELECT guid FROM messages WHERE chatGuid = ? AND ") +
                        unreadMessagesCondition(),
                    {sqlText(chat)})
                   .size());
  };
  std::vector<std::shared_ptr<ChatMessage>> all;
  for (int i = 0; i < 6; ++i) {
    all.push_back(message(QStringLiteral("100:{m%1}").arg(i), kNowMs + i, i == 5));
    messages().saveChatMessage(all.back());
  }
  messages().saveChatMessage(message(QStringLiteral("100:{o}"), kNowMs, false, other));
  // Written before the first count: the rows and the dirty objects are laid together.
  ASSERT_TRUE(*runTask(messages().cache().syncItem(QStringLiteral("100:{m0}"))));
  EXPECT_EQ(count(kChat), 5);
  EXPECT_EQ(count(other), 1);

  all[1]->readDate = DateTime::fromMillisecondsSinceEpoch(kNowMs + 100, true);
  messages().saveChatMessage(all[1]);
  EXPECT_EQ(count(kChat), 4);
  // Saved again unchanged, and a read one saved as unread again.
  messages().saveChatMessage(all[2]);
  all[1]->readDate.reset();
  messages().saveChatMessage(all[1]);
  EXPECT_EQ(count(kChat), 5);
  EXPECT_TRUE(*runTask(messages().deleteMessage(all[2])));
  EXPECT_EQ(count(kChat), 4);
  const auto renamed = *runTask(messages().changeMessageGuid(all[3], QStringLiteral("100:{srv}")));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(count(kChat), 4);
  EXPECT_EQ(count(kChat), counted(kChat));

  // Bound again: read from the rows alone.
  messages().initialize();
  EXPECT_EQ(count(kChat), 4);

  EXPECT_TRUE(*runTask(messages().markAllMessagesAsRead(kChat)));
  EXPECT_EQ(count(kChat), 0);
  messages().saveChatMessage(message(QStringLiteral("100:{late}"), kNowMs + 200));
  EXPECT_EQ(count(kChat), 1);
  // Emptying a chat reads its messages first, which writes them.
  sync();
  EXPECT_TRUE(*runTask(messages().deleteMessagesOfChat(kChat)));
  EXPECT_EQ(count(kChat), 0);
  EXPECT_EQ(count(other), 1);
  EXPECT_EQ(count(other), counted(other));
}

TEST_F(MessagesDbProviderTest, AChangedMessageLeavesTheCachedFilteredResults) {
  auto m = message(QStringLiteral("100:{m}"), kNowMs);
  m->starred = true;
  messages().saveChatMessage(m);
  EXPECT_EQ(runTask(messages().loadMessageInfoForChat({.starred = true}))->size(), 1u);
  m->starred = false;
  messages().saveChatMessage(m);
  EXPECT_TRUE(runTask(messages().loadMessageInfoForChat({.starred = true}))->empty());
}

TEST_F(MessagesDbProviderTest, ChangingTheGuidLeavesOneRowAndCallsTheListenerOnce) {
  auto m = message(QStringLiteral("100:{local}"), kNowMs);
  messages().saveChatMessage(m);
  sync();
  QStringList calls;
  test::runVoidTask(messages().addItemListener(
      QStringLiteral("CSW"), m->guid(),
      [&](const QString& key, const CacheObject&, ItemState, MemberLastTouched) { calls << key; }));
  const auto renamed = *runTask(messages().changeMessageGuid(m, QStringLiteral("100:{server}")));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->guid(), QStringLiteral("100:{server}"));
  EXPECT_EQ(calls, QStringList{QStringLiteral("100:{server}")});
  ASSERT_TRUE(test::waitUntil(
      [&] { return rows(QStringLiteral("SELECT guid FROM messages")).size() == 1u; }));
  EXPECT_EQ(rows(QStringLiteral("SELECT guid FROM messages"))[0].text(u"guid"),
            QStringLiteral("100:{server}"));
  EXPECT_EQ(stored(QStringLiteral("100:{server}"))->guid(), QStringLiteral("100:{server}"));
}

// The row takes its new key in place (its rowid stays); where the new key has a row already,
// that row takes the message and the old one goes.
TEST_F(MessagesDbProviderTest, ARenamedRowKeepsItsPlaceUnlessTheNewKeyHasOne) {
  const auto rowidOf = [this](const QString& guid) {
    const auto found =
        rows(QStringLiteral("SELECT rowid AS n FROM messages WHERE guid = ?"), {sqlText(guid)});
    return found.empty() ? std::optional<qint64>() : found[0].integer(u"n");
  };
  auto m = message(QStringLiteral("100:{local}"), kNowMs);
  messages().saveChatMessage(message(QStringLiteral("100:{before}"), kNowMs));
  messages().saveChatMessage(m);
  messages().saveChatMessage(message(QStringLiteral("100:{after}"), kNowMs));
  sync();
  const std::optional<qint64> place = rowidOf(m->guid());
  ASSERT_TRUE(place);
  const auto renamed = *runTask(messages().changeMessageGuid(m, QStringLiteral("100:{server}")));
  ASSERT_TRUE(renamed);
  ASSERT_TRUE(test::waitUntil([&] { return !rowidOf(QStringLiteral("100:{local}")); }));
  EXPECT_EQ(rowidOf(QStringLiteral("100:{server}")), place);
  EXPECT_EQ(stored(QStringLiteral("100:{server}"))->guid(), QStringLiteral("100:{server}"));
  EXPECT_EQ(rows(QStringLiteral("SELECT guid FROM messages")).size(), 3u);

  // Onto a key that has a row: one row under it, with the renamed message.
  auto twin = message(QStringLiteral("100:{twin}"), kNowMs + 5);
  messages().saveChatMessage(twin);
  sync();
  const auto onto = *runTask(messages().changeMessageGuid(twin, QStringLiteral("100:{after}")));
  ASSERT_TRUE(onto);
  ASSERT_TRUE(test::waitUntil([&] { return !rowidOf(QStringLiteral("100:{twin}")); }));
  EXPECT_EQ(rows(QStringLiteral("SELECT guid FROM messages WHERE guid = '100:{after}'")).size(),
            1u);
  EXPECT_EQ(stored(QStringLiteral("100:{after}"))->sendDate->millisecondsSinceEpoch(), kNowMs + 5);
}

TEST_F(MessagesDbProviderTest, DeletingAChatsMessagesMatchesQuotedGuidsAndEmptyChats) {
  const QString quoted = QStringLiteral("0:{it's}");
  messages().saveChatMessage(message(QStringLiteral("100:{q1}"), kNowMs, false, quoted));
  messages().saveChatMessage(message(QStringLiteral("100:{kept}"), kNowMs));
  sync();
  EXPECT_EQ(runTask(messages().loadMessagesForChat({.chatGuid = quoted}))->size(), 1u);
  EXPECT_TRUE(*runTask(messages().deleteMessagesOfChat(QStringLiteral("0:{empty}"))));
  EXPECT_TRUE(*runTask(messages().deleteMessagesOfChat(quoted)));
  EXPECT_EQ(rows(QStringLiteral("SELECT guid FROM messages")).size(), 1u);
  EXPECT_FALSE(messages().loadMessageSync(QStringLiteral("100:{q1}"), false));
}

TEST_F(MessagesDbProviderTest, UnreadableRowsAreSkippedAndLoggedByGuid) {
  SqlRow columns{{QStringLiteral("guid"), sqlText(QStringLiteral("100:{bad}"))},
                 {QStringLiteral("chatGuid"), sqlText(kChat)},
                 {QStringLiteral("sendDate"), sqlInt(kNowMs)}};
  ASSERT_TRUE(
      *runTask(db->insertOrUpdate(columns, QStringLiteral("100:{bad}"), QStringLiteral("messages"),
                                  QStringLiteral(R"({"guid":"100:{bad}","secret":"x"})"))));
  messages().saveChatMessage(message(QStringLiteral("100:{ok}"), kNowMs + 1));
  test::LogCapture logs;
  EXPECT_EQ(guids(*runTask(messages().loadMessagesForChat({.chatGuid = kChat}))),
            QStringList{QStringLiteral("100:{ok}")});
  EXPECT_TRUE(logs.contains(QStringLiteral("_queryAndCache: 100:{bad} => ")));
  EXPECT_FALSE(*runTask(messages().loadMessage(QStringLiteral("100:{bad}"))));
  EXPECT_TRUE(logs.contains(QStringLiteral(" for rep = 100:{bad}")));
  EXPECT_FALSE(logs.contains(QStringLiteral("secret")));
}

// Large results are decoded in worker threads while the event loop goes on.
// Rows read by their GUIDs, with a cold cache: committed ones, and what the loop's own open
// transaction has written or changed and no other connection sees yet.
TEST_F(MessagesDbProviderTest, MessagesByGuidAreTheRowsAsTheLoopsConnectionSeesThem) {
  const auto store = [&](const QString& guid, const QByteArray& content) {
    auto m = message(guid, kNowMs);
    m->chatMessageData->content = content;
    SqlRow columns = messageIndexColumns(*m, kNowMs);
    columns.set(QStringLiteral("data"),
                sqlBlob(*db->encryptDatabaseRepresentation(toJsonText(m->toJson()))));
    db->database()->execute(
        QStringLiteral("INSERT OR REPLACE") + insertStatement(u"messages", columns).mid(6),
        valuesOf(columns));
  };
  const auto contents = [&](const QStringList& guids) {
    std::map<QString, QByteArray> out;
    const auto loaded = runTask(messages().cacheMessages(guids, [] { return true; }));
    for (const auto& m : *loaded)
      out[m->guid()] = m->chatMessageData->content.value_or(QByteArray());
    return out;
  };
  const QString first = QStringLiteral("100:{first}");
  const QString second = QStringLiteral("100:{second}");
  const QString added = QStringLiteral("100:{added}");
  store(first, "first as committed");
  store(second, "second as committed");

  messages().initialize();
  EXPECT_EQ(contents({first, second, QStringLiteral("100:{nowhere}")}),
            (std::map<QString, QByteArray>{{first, "first as committed"},
                                           {second, "second as committed"}}));

  messages().initialize();
  SqliteTransaction transaction(*db->database());
  store(first, "first changed in the transaction");
  store(added, "added in the transaction");
  EXPECT_EQ(contents({first}),
            (std::map<QString, QByteArray>{{first, "first changed in the transaction"}}));
  EXPECT_EQ(contents({added}),
            (std::map<QString, QByteArray>{{added, "added in the transaction"}}));
  transaction.commit();
}

TEST_F(MessagesDbProviderTest, ALargeChatDecodesInOrderAndKeepsAMessageSavedMeanwhile) {
  constexpr int kCount = 1200;
  {
    SqliteTransaction transaction(*db->database());
    for (int i = 0; i < kCount; ++i) {
      const auto m =
          message(QStringLiteral("100:{m%1}").arg(i, 4, 10, QLatin1Char('0')), kNowMs + i);
      SqlRow columns = messageIndexColumns(*m, kNowMs);
      columns.set(QStringLiteral("data"),
                  sqlBlob(*db->encryptDatabaseRepresentation(toJsonText(m->toJson()))));
      db->database()->execute(insertStatement(u"messages", columns), [&] {
        SqlParams params;
        for (const auto& [name, value] : columns) params.push_back(value);
        return params;
      }());
    }
    // Not encrypted under the account's key.
    db->database()->execute(
        QStringLiteral("UPDATE messages SET data = ? WHERE guid = ?"),
        {sqlBlob(QByteArray(64, '\x5a')), sqlText(QStringLiteral("100:{m0007}"))});
    transaction.commit();
  }
  messages().initialize();  // a cold cache
  test::LogCapture logs;
  auto loading = messages().loadMessagesForChat({.chatGuid = kChat, .sortAsc = true});
  auto edited = message(QStringLiteral("100:{m0500}"), kNowMs + 500);
  edited->chatMessageData->content = QByteArray("edited while loading");
  messages().saveChatMessage(edited);

  const auto loaded = *runTask(std::move(loading));
  ASSERT_EQ(loaded.size(), size_t(kCount - 1));
  EXPECT_EQ(loaded.front()->guid(), QStringLiteral("100:{m0000}"));
  EXPECT_EQ(loaded[6]->guid(), QStringLiteral("100:{m0006}"));
  EXPECT_EQ(loaded[7]->guid(), QStringLiteral("100:{m0008}"));
  EXPECT_EQ(loaded.back()->guid(), QStringLiteral("100:{m1199}"));
  EXPECT_EQ(loaded[499], edited);
  EXPECT_EQ(messages().loadMessageSync(QStringLiteral("100:{m0500}"), false), edited);
  EXPECT_TRUE(
      logs.contains(QStringLiteral("_queryAndCache: Could not decrypt and convert 100:{m0007}")));

  // Marking them read rewrites every stored JSON in the same workers, the rest of it unchanged.
  sync();
  const auto before = stored(QStringLiteral("100:{m1100}"))->toJson();
  clock.setNowMicros((kNowMs + 60'000) * 1000);
  EXPECT_TRUE(*runTask(messages().markAllMessagesAsRead(kChat)));
  const auto readDate = DateTime::fromMillisecondsSinceEpoch(kNowMs + 60'000, true);
  for (const QString& guid : {QStringLiteral("100:{m0000}"), QStringLiteral("100:{m0500}"),
                              QStringLiteral("100:{m1100}")}) {
    SCOPED_TRACE(guid.toStdString());
    EXPECT_EQ(row(guid).integer(u"readDate"), kNowMs + 60'000);
    EXPECT_EQ(stored(guid)->readDate, readDate);
  }
  EXPECT_EQ(stored(QStringLiteral("100:{m0500}"))->chatMessageData->content,
            QByteArray("edited while loading"));
  Json after = stored(QStringLiteral("100:{m1100}"))->toJson();
  after["readDate"] = before["readDate"];
  EXPECT_EQ(after, before);
  EXPECT_EQ(row(QStringLiteral("100:{m0007}")).integer(u"readDate"), kNowMs + 60'000);
}

// Marking read edits each stored text where it can and encrypts again only from the first
// changed block: the data must still be exactly what encrypting the whole new text gives, with
// every other member as it was, for each form a stored text can take.
TEST_F(MessagesDbProviderTest, MarkingReadStoresWhatEncryptingTheWholeNewTextGives) {
  const auto own = message(QStringLiteral("100:{own}"), kNowMs);
  const Json compact = own->toJson();
  Json withoutMember = compact;
  withoutMember.erase("readDate");
  // Each member is its text, then every later one: the edit lands in different cipher blocks.
  Json shortText = Json::object();
  shortText["readDate"] = nullptr;
  shortText["guid"] = "100:{short}";
  struct Case {
    const char* name;
    QString guid;
    QString text;
  };
  const std::vector<Case> cases = {
      {"our own compact text", QStringLiteral("100:{compact}"), toJsonText(compact)},
      {"no read date member yet", QStringLiteral("100:{absent}"), toJsonText(withoutMember)},
      {"the member first, in the first block", QStringLiteral("100:{short}"),
       toJsonText(shortText)},
      {"spaced text, rewritten whole", QStringLiteral("100:{spaced}"),
       QString::fromStdString(compact.dump(1))},
  };
  for (const Case& c : cases) {
    db->database()->execute(
        QStringLiteral("INSERT INTO messages (guid, chatGuid, sendDate, readDate, isFromMe, data) "
                       "VALUES (?, ?, ?, 0, 0, ?)"),
        {sqlText(c.guid), sqlText(kChat), sqlInt(kNowMs),
         sqlBlob(*db->encryptDatabaseRepresentation(c.text))});
  }
  clock.setNowMicros((kNowMs + 5000) * 1000);
  EXPECT_TRUE(*runTask(messages().markAllMessagesAsRead(kChat)));
  const std::string readDate =
      DateTime::fromMillisecondsSinceEpoch(kNowMs + 5000, true).toIso8601String().toStdString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SqlRow stored = row(c.guid);
    EXPECT_EQ(stored.integer(u"readDate"), kNowMs + 5000);
    const auto text = db->decrypted(stored);
    ASSERT_TRUE(text);
    EXPECT_EQ(stored.blob(u"data"), db->encryptDatabaseRepresentation(*text));
    Json expected = Json::parse(c.text.toStdString());
    expected["readDate"] = readDate;
    EXPECT_EQ(Json::parse(text->toStdString()), expected);
  }
}

TEST_F(MessagesDbProviderTest, TheIndexRowsOfALongChatComeWholeAndInOrderAcrossTheirParts) {
  // Long enough for several parts handed to workers; the rows need no data for their index.
  constexpr int kCount = 2 * 8192 + 3;
  const auto guidOf = [](int i) { return QStringLiteral("100:{r%1}").arg(i, 5, 10, QChar('0')); };
  {
    SqliteTransaction transaction(*db->database());
    SqliteStatement insert = db->database()->prepare(QStringLiteral(
        "INSERT INTO messages (guid, chatGuid, sendDate, readDate, isFromMe, contentType) "
        "VALUES (?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < kCount; ++i) {
      insert.reset();
      insert.bindAll({sqlText(guidOf(i)), sqlText(i == 5 ? QStringLiteral("0:{other}") : kChat),
                      sqlInt(kNowMs + i), sqlInt(i % 3 == 0 ? kNowMs : 0), sqlInt(i % 2),
                      sqlInt(i % 7)});
      insert.step();
    }
    transaction.commit();
  }
  // Stepped in slices of 256 rows with the event loop running in between.
  MessagesDbProvider::setIndexSliceForTests(std::chrono::nanoseconds(0));
  int turns = 0;
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] { ++turns; });
  ticks.start(0);
  const auto all = *runTask(messages().loadIndexRowsForChat({.chatGuid = kChat}));
  ticks.stop();
  MessagesDbProvider::setIndexSliceForTests(std::chrono::milliseconds(4));
  EXPECT_GE(turns, kCount / 256 - 1);
  std::vector<int> expected;  // newest first, row 5 in another chat
  for (int i = kCount - 1; i >= 0; --i) {
    if (i != 5) expected.push_back(i);
  }
  ASSERT_EQ(all.size(), expected.size());
  // Every row once and in order; the columns of each row stay with its GUID.
  for (size_t at = 0; at < all.size(); ++at) {
    const int i = expected[at];
    const auto& entry = all[at];
    if (entry.guid != guidOf(i) || entry.sendDate.millisecondsSinceEpoch() != kNowMs + i ||
        entry.isReadByMe != (i % 3 == 0 || i % 2 == 1) || entry.isFromMe != (i % 2 == 1) ||
        entry.contentType != i % 7) {
      FAIL() << "row " << at << ": " << entry.guid.toStdString();
    }
  }
  const auto first = *runTask(messages().loadIndexRowsForChat({.chatGuid = kChat}, 3));
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[2].guid, guidOf(kCount - 3));

  // A caller that moves on after the first slice stops the stepping there, with no rows.
  MessagesDbProvider::setIndexSliceForTests(std::chrono::nanoseconds(0));
  int asked = 0;
  const std::function<bool()> stillWanted = [&] { return ++asked < 2; };
  const auto dropped =
      *runTask(messages().loadIndexRowsForChat({.chatGuid = kChat}, std::nullopt, stillWanted));
  MessagesDbProvider::setIndexSliceForTests(std::chrono::milliseconds(4));
  EXPECT_TRUE(dropped.empty());
  EXPECT_EQ(asked, 2);
}

// A chat's whole rows come from its covering index, in the order of the send date index (ties in
// row order), with the received unread ones marked; a file without that index is read as before.
TEST_F(MessagesDbProviderTest, AChatsRowsComeFromItsCoveringIndex) {
  struct Stored {
    const char* guid;
    qint64 at;
    bool unread;
    bool fromMe;
  };
  // In row order; b, c and d share a time.
  const std::vector<Stored> stored{{"100:{a}", 1, false, false}, {"100:{b}", 2, true, false},
                                   {"100:{d}", 2, false, true},  {"100:{c}", 2, true, false},
                                   {"100:{e}", 3, false, true},  {"100:{f}", 4, true, false}};
  {
    SqliteTransaction transaction(*db->database());
    SqliteStatement insert = db->database()->prepare(QStringLiteral(
        "INSERT INTO messages (guid, chatGuid, sendDate, readDate, isFromMe, contentType) "
        "VALUES (?, ?, ?, ?, ?, 0)"));
    for (const Stored& s : stored) {
      insert.reset();
      insert.bindAll({sqlText(QString::fromUtf8(s.guid)), sqlText(kChat), sqlInt(kNowMs + s.at),
                      sqlInt(s.unread ? 0 : kNowMs), sqlInt(s.fromMe ? 1 : 0)});
      insert.step();
    }
    insert.reset();
    insert.bindAll({sqlText(QStringLiteral("100:{other}")), sqlText(QStringLiteral("0:{other}")),
                    sqlInt(kNowMs + 2), sqlInt(0), sqlInt(0)});
    insert.step();
    transaction.commit();
  }
  const auto shown = [](const std::vector<MessagesDbProvider::IndexRow>& rows) {
    QStringList out;
    for (const auto& row : rows)
      out << row.guid + (row.isReadByMe ? QString() : QStringLiteral("*"));
    return out.join(u' ');
  };
  struct Case {
    const char* what;
    bool asc;
    std::optional<int> limit;
    bool withoutIndex;
    QString rows;
  };
  const std::vector<Case> cases{
      {"newest first", false, {}, false, "100:{f}* 100:{e} 100:{c}* 100:{d} 100:{b}* 100:{a}"},
      {"oldest first", true, {}, false, "100:{a} 100:{b}* 100:{d} 100:{c}* 100:{e} 100:{f}*"},
      {"the first rows", false, 3, false, "100:{f}* 100:{e} 100:{c}*"},
      {"without the index", false, {}, true, "100:{f}* 100:{e} 100:{c}* 100:{d} 100:{b}* 100:{a}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.withoutIndex) db->database()->execute(QStringLiteral("DROP INDEX chat_rows_index"));
    StatementLog log(*db->database());
    const auto rowsRead =
        *runTask(messages().loadIndexRowsForChat({.chatGuid = kChat, .sortAsc = c.asc}, c.limit));
    EXPECT_EQ(shown(rowsRead), c.rows);
    // The first screens read their few rows from the table, as before.
    if (c.withoutIndex || c.limit) continue;
    const auto read = std::find_if(
        log.statements.begin(), log.statements.end(),
        [](const QString& sql) { return sql.contains(QStringLiteral("contentType FROM")); });
    ASSERT_NE(read, log.statements.end());
    QStringList plan;
    for (const SqlRow& step : rows(QStringLiteral("EXPLAIN QUERY PLAN ") + *read, {sqlText(kChat)}))
      plan << step.text(u"detail").value_or(QString());
    EXPECT_TRUE(plan.join(u'|').contains(QStringLiteral("COVERING INDEX chat_rows_index")))
        << plan.join(u'|').toStdString();
  }
}

}  // namespace
}  // namespace mervo::messages_db_provider_test
