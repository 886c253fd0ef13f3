/*
 * Drives the list models behind the message screens (the chat stream, the unread and starred
 * pages, the attachments and the media viewer) against a real message store with a fixed clock.
 * Messages are saved through the shared messages provider; a model loads them asynchronously, so a
 * test waits for a notification or for the loaded state before it reads rows. Two fakes stand in
 * for the chat controller and the file records, and their gates can hold a load halfway. The later
 * tests use a chat of 450 messages, which loads in stages, and block the worker pool to act
 * between two of them.
 */
#include "database/account_generation.h"
#include "database/database_manager.h"
#include "database/providers/messages_db_provider.h"
#include "functions/async.h"
#include "middleware/providers/chat_message_provider.h"
#include "middleware/providers/file_message_provider.h"
#include "middleware/providers/list_model_services.h"
#include "middleware/providers/sectioned_providers.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "support/coroutine_gate.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <coroutine>
#include <ctime>
#include <map>
#include <set>

namespace mervo::list_models_test {
namespace {

using test::runTask;
using test::waitUntil;

const QString kChat = QStringLiteral("0:{chat}");
const QString kPartner = QStringLiteral("0:{partner}");

using Gate = test::CoroutineGate;

// Registers itself as the global chat source for as long as it lives. Chats have to be put into
// the map by hand, as an unknown guid gives null. Saving stores nothing and only records whether a
// notification was asked for.
class FakeChatController : public ChatControllerSource {
 public:
  FakeChatController() { ChatControllerSource::setInstance(this); }
  ~FakeChatController() override { ChatControllerSource::setInstance(nullptr); }

  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override {
    const auto it = chats.find(guid);
    return it == chats.end() ? nullptr : it->second;
  }
  bool saveChat(std::shared_ptr<Chat>, bool notify) override {
    saves << notify;
    return true;
  }
  QCoro::Task<qint64> recalculateTotalUnreadCount(std::optional<QString> chatGuid) override {
    // Counted before the wait, so a test can see that the count was asked for while the gate still
    // holds it back.
    ++recalculations;
    Gate::Awaiter wait = gate.wait();
    co_await wait;
    // The number comes from the real store and is read after the gate opens, so it reflects the
    // messages as they are at that moment.
    co_return co_await MessagesDbProvider::instance().numMessagesOfType(chatGuid, std::nullopt,
                                                                        std::nullopt, true);
  }
  QCoro::Task<bool> hasChatStarredMessages(std::shared_ptr<Chat>) override { co_return false; }
  QCoro::Task<bool> hasChatScheduledMessages(std::shared_ptr<Chat>) override { co_return false; }

  std::map<QString, std::shared_ptr<Chat>> chats;
  QList<bool> saves;
  int recalculations = 0;
  Gate gate;
};

// Answers with whatever guids a test put into owners, unsorted and with duplicates. The list is
// read after the gate, the load is counted before it.
class FakeFileRecords : public FileRecordSource {
 public:
  FakeFileRecords() { FileRecordSource::setInstance(this); }
  ~FakeFileRecords() override { FileRecordSource::setInstance(nullptr); }
  ChangeNotifier& notifier() override { return changes; }
  QStringList orphans() const override { return {}; }
  QCoro::Task<> addItemListener(QString, QString, CacheItemListener) override { co_return; }
  void removeItemListener(const QString&, const QString&) override {}
  QCoro::Task<std::vector<QString>> loadOwnerGuidsForReference(QString) override {
    ++loads;
    Gate::Awaiter wait = gate.wait();
    co_await wait;
    co_return owners;
  }
  Gate gate;
  ChangeNotifier changes;
  std::vector<QString> owners;
  int loads = 0;
};

// Local time of the fake clock's today (the zone is UTC in these tests).
qint64 todayAt(int hour, int minute = 0) {
  return DateTime::utc(2024, 3, 15, hour, minute).millisecondsSinceEpoch();
}

class ListModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The zone is set for every test, which also undoes the change made by the daylight-saving
    // test. tzset makes the C library take up the new value; setting the variable alone need not
    // reach its local time functions.
    qputenv("TZ", "UTC");
    tzset();
    const QString guid = test::newAccountGuid();
    db = env.openCurrentAccount(guid);
    ASSERT_TRUE(db);
    // Comes after the account is opened, so that the provider, which outlives the tests, starts
    // again on this account's store.
    MessagesDbProvider::instance().initialize();
    chat = std::make_shared<Chat>(kChat, true, ChatType::private_);
    controller.chats[kChat] = chat;
  }

  MessagesDbProvider& messages() { return MessagesDbProvider::instance(); }

  // Builds a plain text message with the guid 100:{name}, from the partner unless it is the user's
  // own, and read at the time it was sent if it counts as read. The caller gets the same object
  // that was saved, so a test can change its flags and save it again.
  std::shared_ptr<ChatMessage> save(const QString& name, qint64 sendMs, bool read = true,
                                    bool fromMe = false, const QString& chatGuid = kChat) {
    auto m = std::make_shared<ChatMessage>(chatGuid, QStringLiteral("100:{%1}").arg(name),
                                           ChatMessageType::regularMessage);
    m->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
    m->chatMessageData->content = name.toUtf8();
    if (!fromMe) m->senderGuid = kPartner;
    m->sendDate = DateTime::fromMillisecondsSinceEpoch(sendMs, true);
    if (read) m->readDate = m->sendDate;
    messages().saveChatMessage(m);
    return m;
  }

  // Rows as short tokens: the message name, "chip:<section>" or "sep".
  static QStringList tokens(const ChatMessageProvider& model) {
    QStringList out;
    // Each row adds exactly one token, so the size of the list is also the index of the row at
    // hand. The chip is read with false as second argument, which keeps the call from starting a
    // reload, and the cast is needed because that call is not const.
    for (const auto& [key, info] : model.rows()) {
      if (info.type == MessageType::separator) {
        out << QStringLiteral("sep");
      } else if (info.type == MessageType::dateChip) {
        out << QStringLiteral("chip:") +
                   enumName(
                       std::get<DateChip>(*const_cast<ChatMessageProvider&>(model).messageAtIndex(
                                              int(out.size()), false))
                           .section);
      } else {
        // Cuts the name out of the guid: "100:{u0}" has 8 characters, so mid(5, 2) leaves "u0".
        out << key.mid(5, key.size() - 6);
      }
    }
    return out;
  }

  // Both conditions are needed, since a model that has loaded once may already be marked for
  // another load.
  static bool loaded(const MessageListModel& model) { return model.isLoaded() && !model.isDirty(); }

  // Three in the afternoon of the fixed day. todayAt gives milliseconds, and the factor of 1000
  // turns them into the microseconds the clock takes.
  test::FakeClock clock{todayAt(15) * 1000};
  test::StoreEnvironment env;
  FakeChatController controller;
  std::shared_ptr<AccountDatabaseInstance> db;
  std::shared_ptr<Chat> chat;
};

// Rows run from the newest to the oldest. A chip stands below the messages of its section, and the
// separator below the oldest unread message.
TEST_F(ListModelsTest, TheChatStreamPutsChipsAndTheSeparatorWhereTheyBelong) {
  struct Msg {
    const char* name;
    qint64 sendMs;
    bool read;
  };
  const qint64 yesterday = todayAt(10) - 86'400'000;
  struct Case {
    const char* what;
    std::vector<Msg> messages;
    QStringList rows;
  };
  // In the first case u0 to u2 are unread, so the separator follows u2. With just the newest
  // message unread there is none. In the last case noon and nine fall into different sections of
  // today and get a chip each, while the two messages of yesterday share one without a section.
  const std::vector<Case> cases = {
      {"three unread above read ones, all this morning",
       {{"u0", todayAt(9, 5), false},
        {"u1", todayAt(9, 4), false},
        {"u2", todayAt(9, 3), false},
        {"r3", todayAt(9, 2), true},
        {"r4", todayAt(9, 1), true}},
       {"u0", "u1", "u2", "sep", "r3", "r4", "chip:morning"}},
      {"only the newest unread",
       {{"u0", todayAt(9, 5), false}, {"r1", todayAt(9, 4), true}, {"r2", todayAt(9, 3), true}},
       {"u0", "r1", "r2", "chip:morning"}},
      {"noon, morning and yesterday",
       {{"noon", todayAt(12), true},
        {"nine", todayAt(9), true},
        {"yday", yesterday, true},
        {"yday2", yesterday - 60'000, true}},
       {"noon", "chip:noonish", "nine", "chip:morning", "yday", "yday2", "chip:none"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one chat, so the messages of the previous case have to go first.
    ASSERT_TRUE(*runTask(messages().deleteMessagesOfChat(kChat)));
    for (const auto& m : c.messages) save(QLatin1String(m.name), m.sendMs, m.read);
    ChatMessageProvider model;
    int built = 0;
    // Listens before setChat, so that the first build can't be missed.
    const ChangeSubscription listening(&model, [&] { ++built; });
    model.setChat(chat);
    ASSERT_TRUE(waitUntil([&] { return built == 1; }));
    EXPECT_EQ(tokens(model), c.rows);
    EXPECT_FALSE(model.isLoading());
  }
}

// The day chips follow the local calendar across a daylight-saving change, on both sides of
// it and on the day itself.
TEST_F(ListModelsTest, TheChatStreamsDaysFollowTheZoneAcrossADaylightSavingChange) {
  qputenv("TZ", "Europe/Berlin");
  tzset();
  // Clocks went from 02:00 CET to 03:00 CEST on 31 March 2024 (01:00 UTC).
  const auto at = [](int day, int hour, int minute) {
    // Takes UTC; the comments beside the calls give the local time, which decides the day.
    return DateTime::utc(2024, 3, day, hour, minute).millisecondsSinceEpoch();
  };
  save(QStringLiteral("apr1"), at(31, 22, 30));    // 1 April 00:30 CEST
  save(QStringLiteral("late"), at(31, 21, 30));    // 31 March 23:30 CEST
  save(QStringLiteral("after"), at(31, 1, 30));    // 31 March 03:30 CEST
  save(QStringLiteral("before"), at(30, 23, 30));  // 31 March 00:30 CET
  save(QStringLiteral("sat"), at(30, 22, 30));     // 30 March 23:30 CET
  ChatMessageProvider model;
  int built = 0;
  const ChangeSubscription listening(&model, [&] { ++built; });
  model.setChat(chat);
  ASSERT_TRUE(waitUntil([&] { return built == 1; }));
  // The three messages of 31 March share one chip although the clock changed between them. A fixed
  // offset would fail either way: with one hour apr1 would fall on 31 March at 23:30, and with two
  // hours sat would move to 31 March at 00:30.
  EXPECT_EQ(tokens(model), (QStringList{"apr1", "chip:none", "late", "after", "before", "chip:none",
                                        "sat", "chip:none"}));
}

TEST_F(ListModelsTest, AnEmptyChatIsBuiltWithoutRowsAndWithoutCountingUnread) {
  ChatMessageProvider model;
  test::LogCapture logs;
  // Even an empty chat must notify, or a screen would wait for it forever; the unread count isn't
  // asked for because there is nothing to count.
  model.setChat(chat);
  ASSERT_TRUE(waitUntil([&] { return loaded(model); }));
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_TRUE(logs.contains(QStringLiteral("_notifyListeners: Message stream built")));
  EXPECT_EQ(controller.recalculations, 0);

  save(QStringLiteral("u"), todayAt(9), false);
  // Nobody tells the model to reload: the saved message reaches it through its listener. The two
  // rows are the message and its chip, and now the unread count is fetched once and put into the
  // chat. Both saves of the chat recorded below were made without a notification.
  ASSERT_TRUE(waitUntil([&] { return loaded(model) && model.rowCount() == 2; }));
  EXPECT_EQ(controller.recalculations, 1);
  EXPECT_EQ(chat->unread, 1);
  EXPECT_EQ(controller.saves, (QList<bool>{false, false}));
}

TEST_F(ListModelsTest, StarredModeDropsAnUnstarredRowAndPinsAreKept) {
  auto starred = save(QStringLiteral("s"), todayAt(9));
  starred->starred = true;
  starred->pinned = true;
  messages().saveChatMessage(starred);
  save(QStringLiteral("plain"), todayAt(10));
  ChatMessageProvider model;
  model.setChat(chat);
  ASSERT_TRUE(waitUntil([&] { return loaded(model); }));
  EXPECT_EQ(model.pinnedMessageCount(), 1);
  EXPECT_EQ(chat->pinnedMessageCount, 1);

  // The two modes exclude each other: turning starred on has to turn scheduled off.
  model.setScheduled(true);
  model.setStarred(true);
  EXPECT_FALSE(model.scheduled());
  // Of the two messages just the starred one stays, and its chip is the second row.
  ASSERT_TRUE(waitUntil([&] { return loaded(model) && model.rowCount() == 2; }));
  EXPECT_EQ(tokens(model), (QStringList{QStringLiteral("s"), QStringLiteral("chip:morning")}));

  QStringList reasons;
  // Starts after the loads, so that their messages can't be taken for those of the edits below.
  test::LogCapture logs;
  // An edit that keeps the row does not notify; the star's removal does.
  starred->chatMessageData->content = QByteArray("edited");
  messages().saveChatMessage(starred);
  // Waits for the line showing that the edit reached the model. Only then does the absence of a
  // notification mean anything.
  ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("_updateMessage: 100:{s}")); }));
  EXPECT_FALSE(logs.contains(QStringLiteral("_notifyListeners: _updateMessage")));
  starred->starred = false;
  starred->pinned = false;
  messages().saveChatMessage(starred);
  ASSERT_TRUE(waitUntil([&] {
    return logs.contains(QStringLiteral("_notifyListeners: _updateMessage 100:{s} at index = 0"));
  }));
  // Removing the star took the row out, and removing the pin in the same save brings the count
  // back to 0.
  EXPECT_EQ(model.pinnedMessageCount(), 0);
}

TEST_F(ListModelsTest, FiltersAndProbesReloadOnlyWhenTheyShould) {
  save(QStringLiteral("m"), todayAt(9));
  ChatMessageProvider model;
  int built = 0;
  const ChangeSubscription listening(&model, [&] { ++built; });
  model.setChat(chat);
  ASSERT_TRUE(waitUntil([&] { return built == 1; }));

  // With false as second argument an index outside the list, too high or negative, gives nothing
  // and leaves the model unmarked, so a caller can probe without setting off a load.
  EXPECT_FALSE(model.messageAtIndex(99, false));
  EXPECT_FALSE(model.messageAtIndex(-1, false));
  EXPECT_FALSE(model.isDirty());
  // An empty filter is the state already in force, and ABC is the same filter as abc because case
  // does not count. Just the middle one of the three calls reloads, which brings the count from 1
  // to 2.
  test::runVoidTask(model.loadFilteredMessages(QString()));
  test::runVoidTask(model.loadFilteredMessages(QStringLiteral("abc")));
  test::runVoidTask(model.loadFilteredMessages(QStringLiteral("ABC")));
  ASSERT_TRUE(waitUntil([&] { return built == 2; }));
  // Leaves the starred mode as it was and so needs no load. The read below the list's end uses the
  // default argument, which takes a missing row as a sign of a stale list and reloads: the third
  // build.
  model.setStarred(std::nullopt);
  EXPECT_FALSE(model.messageAtIndex(99));
  ASSERT_TRUE(waitUntil([&] { return built == 3; }));
}

TEST_F(ListModelsTest, SwitchingChatsRemovesTheListenersOfThePreviousOne) {
  auto m = save(QStringLiteral("m"), todayAt(9));
  ChatMessageProvider model;
  model.setChat(chat);
  ASSERT_TRUE(waitUntil([&] { return loaded(model); }));
  // Makes sure the first chat's message was followed at all; otherwise the check after the switch
  // would pass without a listener ever having been removed.
  ASSERT_TRUE(messages().cache().item(m->guid())->listenerKeys().contains(
      QStringLiteral("MessagesDbProvider-CMP")));
  model.setChat(std::make_shared<Chat>(QStringLiteral("0:{other}"), true, ChatType::private_));
  ASSERT_TRUE(waitUntil([&] { return loaded(model); }));
  EXPECT_EQ(messages().cache().item(m->guid())->listenerKeys(), QStringList{QStringLiteral("DC")});
}

TEST_F(ListModelsTest, AModelDestroyedWhileItsLoadIsPendingStaysClean) {
  // The chat needs a message, as an empty one never asks for the unread count and would not stop
  // at the gate.
  save(QStringLiteral("m"), todayAt(9), false);
  controller.gate.close();
  auto model = std::make_unique<ChatMessageProvider>();
  model->setChat(chat);
  ASSERT_TRUE(waitUntil([&] { return controller.gate.waiting() == 1; }));
  // The load is suspended inside the controller at this point, so its completion has to notice
  // that the model is gone instead of touching it.
  model.reset();
  controller.gate.open();
  // The completion resumed after the model was gone; a later change reaches nobody.
  auto m = messages().loadMessageSync(QStringLiteral("100:{m}"));
  ASSERT_TRUE(m);
  m->starred = true;
  messages().saveChatMessage(m);
  // No listener of the model is left on the message, neither one from before its end nor one added
  // by the resumed load.
  EXPECT_EQ(messages().cache().item(m->guid())->listenerKeys(), QStringList{QStringLiteral("DC")});
}

TEST_F(ListModelsTest, UnreadAndStarredPagesOpenTogetherBothGetTheirCallbacks) {
  // The archived chat and the unconfirmed one each get an unread message, which must stay off the
  // unread page. The star message is unread as well, but the unread page leaves starred ones out.
  auto other = std::make_shared<Chat>(QStringLiteral("0:{archived}"), true, ChatType::private_);
  other->isArchived = true;
  controller.chats[other->guid()] = other;
  controller.chats[QStringLiteral("0:{unconfirmed}")] =
      std::make_shared<Chat>(QStringLiteral("0:{unconfirmed}"), false, ChatType::private_);
  save(QStringLiteral("unread"), todayAt(9), false);
  save(QStringLiteral("read"), todayAt(8));
  save(QStringLiteral("archived"), todayAt(9), false, false, other->guid());
  save(QStringLiteral("unconfirmed"), todayAt(9), false, false, QStringLiteral("0:{unconfirmed}"));
  auto star = save(QStringLiteral("star"), todayAt(7), false);
  star->starred = true;
  messages().saveChatMessage(star);

  // Held by pointer so that it can close before the other page does. It is also created first,
  // which makes it the first to hear of a new message.
  auto starredPage = std::make_unique<SectionedMessageProvider>(true, false);
  SectionedMessageProvider unread(false, true);
  ASSERT_TRUE(waitUntil([&] { return loaded(unread) && loaded(*starredPage); }));
  // Flattens the sections into one list of guids, in page order.
  auto listed = [](const SectionedMessageProvider& page) {
    QStringList out;
    for (const auto& [chatGuid, entries] : page.sections().list) {
      for (const auto& entry : entries) out << entry.first;
    }
    return out;
  };
  // No archived, unconfirmed or starred message on the unread page.
  EXPECT_EQ(listed(unread), QStringList{QStringLiteral("100:{unread}")});
  EXPECT_EQ(listed(*starredPage), QStringList{QStringLiteral("100:{star}")});
  // The tag is part of the key under which a page listens to a message. With equal tags one page
  // would take the other's place on a message both of them follow.
  EXPECT_NE(unread.listenerTag(), starredPage->listenerTag());

  // A new message is an orphan: the starred page, first to hear of it, follows it; the unread
  // page lists it and follows it once it shows the row. Neither replaces the other.
  auto fresh = save(QStringLiteral("fresh"), todayAt(10), false);
  ASSERT_TRUE(waitUntil([&] { return loaded(unread) && listed(unread).size() == 2; }));
  // Reading the row is what makes the unread page follow the message, so both keys can be expected
  // below.
  ASSERT_TRUE(unread.messageAtIndex(0, kChat));
  ASSERT_TRUE(waitUntil([&] { return loaded(unread) && loaded(*starredPage); }));
  const QString unreadKey = QStringLiteral("MessagesDbProvider-") + unread.listenerTag();
  const QString starredKey = QStringLiteral("MessagesDbProvider-") + starredPage->listenerTag();
  EXPECT_EQ(messages().cache().item(fresh->guid())->listenerKeys(),
            (QStringList{starredKey, unreadKey}));

  // Starring it reaches both pages through their item listeners alone.
  fresh->starred = true;
  messages().saveChatMessage(fresh);
  // One save moves the message between the pages: the starred page grows to two entries, and the
  // unread page drops it although it is still unread.
  ASSERT_TRUE(waitUntil([&] {
    return loaded(unread) && loaded(*starredPage) && listed(*starredPage).size() == 2 &&
           listed(unread).size() == 1;
  }));

  // The starred page closes and takes only its own listener.
  starredPage.reset();
  EXPECT_EQ(messages().cache().item(fresh->guid())->listenerKeys(), QStringList{unreadKey});
  // Without its star the message is unread and nothing else, so it returns to the unread page. The
  // remaining page has to hear this through its own listener, as the starred one is closed.
  fresh->starred = false;
  messages().saveChatMessage(fresh);
  ASSERT_TRUE(waitUntil([&] { return loaded(unread) && listed(unread).size() == 2; }));

  // Everything read: after the provider's next notification the unread page is empty.
  ASSERT_TRUE(*runTask(messages().markAllMessagesAsRead(kChat)));
  // Saved, already read, into the archived chat, so it can't appear on the unread page itself. Its
  // one use is to make the provider notify, upon which the page finds nothing unread.
  save(QStringLiteral("elsewhere"), todayAt(11), true, false, other->guid());
  ASSERT_TRUE(waitUntil([&] { return loaded(unread) && listed(unread).isEmpty(); }));
}

TEST_F(ListModelsTest, AClosedStarredViewIsNeverCalledBack) {
  auto star = save(QStringLiteral("star"), todayAt(7));
  star->starred = true;
  messages().saveChatMessage(star);
  {
    // The block ends the view's life while the message is still cached. The save after it must
    // find no listener of the view.
    StarredMessageProvider view(chat);
    ASSERT_TRUE(waitUntil([&] { return loaded(view); }));
    ASSERT_EQ(view.messages().size(), 1u);
  }
  star->starred = false;
  messages().saveChatMessage(star);
  EXPECT_EQ(messages().cache().item(star->guid())->listenerKeys(),
            QStringList{QStringLiteral("DC")});

  test::LogCapture logs;
  // A chat without starred messages must still report that loading ended, or the view could not
  // tell empty from pending.
  StarredMessageProvider empty(
      std::make_shared<Chat>(QStringLiteral("0:{none}"), true, ChatType::private_));
  ASSERT_TRUE(waitUntil([&] {
    return logs.contains(QStringLiteral("_notifyListeners: Starred messages loaded for 0:{none}"));
  }));
  EXPECT_TRUE(empty.messages().empty());
}

TEST_F(ListModelsTest, MediaAndDocumentsAreGroupedByMonthNewestFirst) {
  // Saves twice because save makes plain text messages; the second save stores the type that the
  // page selects by.
  auto media = [&](const QString& name, qint64 ms, MessageContentType type) {
    auto m = save(name, ms);
    m->chatMessageData->contentType = type;
    messages().saveChatMessage(m);
  };
  media(QStringLiteral("feb"), DateTime::utc(2024, 2, 10).millisecondsSinceEpoch(),
        MessageContentType::albumImage);
  media(QStringLiteral("mar1"), DateTime::utc(2024, 3, 1, 9).millisecondsSinceEpoch(),
        MessageContentType::albumVideo);
  media(QStringLiteral("mar9"), DateTime::utc(2024, 3, 9).millisecondsSinceEpoch(),
        MessageContentType::sticker);
  media(QStringLiteral("doc"), DateTime::utc(2024, 3, 2).millisecondsSinceEpoch(),
        MessageContentType::attachment);
  // The sticker counts as media beside the image and the video, the attachment doesn't. March
  // therefore holds mar9 and mar1 in this order, and February follows with one entry.
  SectionedAttachmentProvider page(chat, SectionedAttachmentType::media);
  ASSERT_TRUE(waitUntil([&] { return loaded(page); }));
  ASSERT_EQ(page.months().list.size(), 2u);
  EXPECT_EQ(page.months().list[0].first, DateTime::local(2024, 3));
  ASSERT_EQ(page.months().list[0].second.size(), 2u);
  EXPECT_EQ(page.months().list[0].second[0].first, QStringLiteral("100:{mar9}"));
  EXPECT_EQ(page.months().list[1].first, DateTime::local(2024, 2));

  page.setType(SectionedAttachmentType::documents);
  page.setIsDirty(false);
  // Only the document is left after the change of type, so the two months shrink to March alone.
  ASSERT_TRUE(waitUntil([&] { return loaded(page) && page.months().list.size() == 1u; }));
  EXPECT_EQ(page.months().list[0].second[0].first, QStringLiteral("100:{doc}"));
  EXPECT_TRUE(page.messageWithGuid(QStringLiteral("100:{doc}")));
}

TEST_F(ListModelsTest, TheMediaViewerSortsOldestFirstAndPrefetchesTheLastRow) {
  FakeFileRecords files;
  auto downloaded = save(QStringLiteral("dl"), todayAt(9));
  // Without a send date the message has to be placed by its download date, 08:00, ahead of the one
  // sent at 12:00.
  downloaded->sendDate.reset();
  downloaded->downloadDate = DateTime::fromMillisecondsSinceEpoch(todayAt(8), true);
  messages().saveChatMessage(downloaded);
  save(QStringLiteral("late"), todayAt(12));
  ASSERT_TRUE(*runTask(messages().cache().syncCache()));
  // Unsorted, with one guid that has no message and one given twice. The viewer sorts the message
  // it can't find to the front and keeps the duplicate, so there are four rows and the last index
  // is 3.
  files.owners = {QStringLiteral("100:{late}"), QStringLiteral("100:{gone}"),
                  QStringLiteral("100:{dl}"), QStringLiteral("100:{late}")};
  FileMessageProvider viewer;
  viewer.setChat(chat);
  ASSERT_TRUE(waitUntil([&] { return loaded(viewer); }));
  EXPECT_EQ(viewer.messageGuids(),
            (std::vector<QString>{QStringLiteral("100:{gone}"), QStringLiteral("100:{dl}"),
                                  QStringLiteral("100:{late}"), QStringLiteral("100:{late}")}));
  test::LogCapture logs;
  viewer.prefetch(-1);
  EXPECT_TRUE(logs.contains(QStringLiteral("prefetch: -1 < 0")));
  // An index past the end is reported in the log, together with the last index, and does not fail.
  viewer.prefetch(10);
  EXPECT_TRUE(logs.contains(QStringLiteral("prefetch: 10 > lastIndex -> 3")));
  EXPECT_TRUE(viewer.messageAtIndex(3, false));

  const int loads = files.loads;
  // Keeps the reload set off by the first unknown guid from finishing, so the second lookup comes
  // while it is still running. Two misses must cost one load, which the counter shows.
  files.gate.close();
  EXPECT_EQ(viewer.indexOfMessageGuid(QStringLiteral("100:{unknown}")), -1);
  EXPECT_EQ(viewer.indexOfMessageGuid(QStringLiteral("100:{unknown}")), -1);
  files.gate.open();
  ASSERT_TRUE(waitUntil([&] { return loaded(viewer); }));
  EXPECT_EQ(files.loads, loads + 1);
}

// ---- the chat stream of a long chat: first rows, then all rows, then the fill of the cache

// Keeps every thread of the workers' pool busy until released, so that a decode queued meanwhile
// waits: what happens "during the fill" happens at a known point.
class PoolHold {
 public:
  // The pool's jobs use the semaphore of this object, so they have to be finished before it goes,
  // also when a failed assertion ends a test early.
  ~PoolHold() { release(); }
  void hold() {
    // One job for each thread the pool may run. Each waits for a permit that isn't there yet, so
    // once they all run no thread is left for a decode.
    _count = workerPool().maxThreadCount();
    for (int i = 0; i < _count; ++i) {
      _busy.push_back(QtConcurrent::run(&workerPool(), [this] { _gate.acquire(); }));
    }
  }
  // Hands out exactly one permit per job, waits until all have taken theirs and resets the count.
  // A second call then releases none; a permit left over would let a job of the next hold run
  // straight through.
  void release() {
    _gate.release(_count);
    for (auto& future : _busy) future.waitForFinished();
    _busy.clear();
    _count = 0;
  }

 private:
  QSemaphore _gate;
  int _count = 0;
  std::vector<QFuture<void>> _busy;
};

class LongChatTest : public ListModelsTest {
 protected:
  // More than twice the 200 messages of the first stage, so an unread message at position 300 lies
  // beyond the first rows.
  static constexpr int kCount = 450;

  static QString name(int position) { return QStringLiteral("m%1").arg(position); }
  static QString guidAt(int position) { return QStringLiteral("100:{m%1}").arg(position); }

  // Position 0 is the newest; all of them this early afternoon, so no chip between them. The
  // messages are written and the cache starts cold, as when a chat is opened after a start.
  // Written as rows in one transaction: saving each through the cache costs a commit apiece.
  void saveChat(const std::set<int>& unread) {
    auto& sql = *db->database();
    SqliteTransaction transaction(sql);
    for (int i = 0; i < kCount; ++i) {
      ChatMessage m(kChat, guidAt(i), ChatMessageType::regularMessage);
      m.chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
      m.chatMessageData->content = name(i).toUtf8();
      m.senderGuid = kPartner;
      // One second apart, counting back from 14:30:00: position 449 was sent at 14:22:31, which is
      // still the same section of the day.
      m.sendDate = DateTime::fromMillisecondsSinceEpoch(todayAt(14, 30) - qint64(i) * 1000, true);
      if (!unread.contains(i)) m.readDate = m.sendDate;
      SqlRow columns = messageIndexColumns(m, todayAt(15));
      // The JSON is encrypted as the provider would store it, because the fill has to decrypt
      // these rows.
      columns.set(QStringLiteral("data"),
                  sqlBlob(*db->encryptDatabaseRepresentation(toJsonText(m.toJson()))));
      sql.execute(insertStatement(u"messages", columns), valuesOf(columns));
    }
    transaction.commit();
    // Needed after writing past the provider: it starts anew and finds the rows in the store, with
    // nothing of them cached.
    messages().initialize();
  }

  // Counts by chat, since the cache is shared by all chats. An entry may be without a message
  // object and is then left out.
  int cachedOf(const QString& chatGuid) {
    int count = 0;
    for (const QString& key : messages().cache().keys()) {
      const auto message = messages().cache().item(key)->objectAs<ChatMessage>();
      if (message && message->chatGuid == chatGuid) ++count;
    }
    return count;
  }

  static int separatorAt(const ChatMessageProvider& model) {
    for (int i = 0; i < model.rowCount(); ++i) {
      if (model.rows()[std::size_t(i)].second.type == MessageType::separator) return i;
    }
    return -1;
  }

  // Opens the chat and holds the pool inside the given notification, before the fill goes on.
  void open(ChatMessageProvider& model, int stopAt) {
    // The pool is held inside the callback itself. If the test did it after waiting, the event
    // loop might already have let a decode through. Since the counter belongs to the fixture, a
    // test that opens a second model has to set it back to 0 first.
    opened.listen(&model, [this, stopAt] {
      if (++builds == stopAt) pool.hold();
    });
    model.setChat(chat);
    ASSERT_TRUE(waitUntil([&] { return builds == stopAt; }));
  }

  int builds = 0;
  PoolHold pool;
  ChangeSubscription opened;
};

TEST_F(LongChatTest, TheFirstRowsStandBeforeTheFillWithTheirSeparatorAndUnreadCount) {
  struct Case {
    const char* what;
    std::set<int> unread;
    int firstSeparator;
    int allSeparator;
  };
  // In the second case positions 0 and 1 are among the first rows, yet no separator shows there:
  // it belongs below the oldest unread message, position 300, and so appears at row 301 once the
  // whole index is in.
  const std::vector<Case> cases = {
      {"unread at the top", {0, 1, 2}, 3, 3},
      {"one unread beyond the first screens", {0, 1, 300}, -1, 301},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(*runTask(messages().deleteMessagesOfChat(kChat)));
    saveChat(c.unread);
    builds = 0;
    ChatMessageProvider model;
    struct Seen {
      int rows;
      int separator;
      bool filled;
      int cached;
      qint64 unread;
      bool firstPageReady;
    };
    // Snapshots taken inside each notification, because the model has moved on by the time the
    // test can look at it.
    std::vector<Seen> seen;
    const ChangeSubscription listening(&model, [&] {
      bool ready = true;
      // The first 50 rows must have their messages ready when the first notification comes, so
      // that a screen can draw them without waiting.
      for (int i = 0; i < 50; ++i) {
        ready = ready && model.itemKeys().contains(*model.messageGuidAtIndex(i));
      }
      seen.push_back({model.rowCount(), separatorAt(model), model.isFilled(), cachedOf(kChat),
                      chat->unread.value_or(-1), ready});
    });
    model.setChat(chat);
    ASSERT_TRUE(waitUntil([&] { return model.isFilled(); }));
    // One notification for the first rows and one for the whole index; the fill that follows makes
    // none of its own.
    ASSERT_EQ(seen.size(), 2u);
    // The first stage has 202 rows in the first case (200 messages, separator, chip) and 201 in
    // the second, where the separator isn't there yet.
    const int separators = c.firstSeparator >= 0 ? 1 : 0;
    // A few screens of rows, a final chip, and the messages of the first screen.
    EXPECT_EQ(seen[0].rows, 200 + separators + 1);
    EXPECT_EQ(seen[0].separator, c.firstSeparator);
    EXPECT_FALSE(seen[0].filled);
    EXPECT_LT(seen[0].cached, kCount);
    EXPECT_TRUE(seen[0].firstPageReady);
    // Expects 3 in both cases: the unread count covers the whole chat, though the second case has
    // just two unread messages in its first rows.
    EXPECT_EQ(seen[0].unread, qint64(c.unread.size()));
    EXPECT_EQ(seen[1].rows, kCount + 2);
    EXPECT_EQ(seen[1].separator, c.allSeparator);
    // The row above the separator is the oldest unread message. The set is sorted, so its last
    // element is that position: 2 or 300.
    EXPECT_EQ(*model.messageGuidAtIndex(c.allSeparator - 1), guidAt(*c.unread.rbegin()));
    // Filled: every message cached, followed and shown.
    EXPECT_EQ(cachedOf(kChat), kCount);
    EXPECT_TRUE(messages()
                    .cache()
                    .item(guidAt(kCount - 1))
                    ->listenerKeys()
                    .contains(QStringLiteral("MessagesDbProvider-CMP")));
    // The separator moves the messages below it down by one, so position 449 stands at row 450 and
    // the chip at 451.
    EXPECT_EQ(std::get<std::shared_ptr<ChatMessage>>(*model.messageAtIndex(kCount))->guid(),
              guidAt(kCount - 1));
    EXPECT_FALSE(model.isDirty());
  }
}

TEST_F(LongChatTest, TheWholeIndexTellsWhichOfTheFirstRowsStayed) {
  // Unread at the top keeps the separator among the first rows; an unread one beyond them
  // takes it out of the first rows and puts it further up.
  for (const std::set<int>& unread : {std::set<int>{0, 1, 2}, std::set<int>{0, 1, 300}}) {
    SCOPED_TRACE(unread.size() == 3 ? "separator at the top" : "separator beyond");
    ASSERT_TRUE(*runTask(messages().deleteMessagesOfChat(kChat)));
    saveChat(unread);
    ChatMessageProvider model;
    std::vector<std::pair<quint64, int>> seen;  // generation and rows at each notification
    const ChangeSubscription listening(
        &model, [&] { seen.emplace_back(model.rowsGeneration(), model.rowCount()); });
    model.setChat(chat);
    ASSERT_TRUE(waitUntil([&] { return model.isFilled(); }));
    ASSERT_EQ(seen.size(), 2u);
    // With the separator at the top the first stage has 202 rows, of which 201 stay; otherwise it
    // has 201, of which 200 stay.
    const auto [first, firstRows] = seen[0];
    // All but the first rows' final chip, which the whole index replaces by older messages.
    EXPECT_EQ(model.unchangedRowsSince(first), firstRows - 1);
    EXPECT_EQ(model.unchangedRowsSince(model.rowsGeneration()), model.rowCount());
    // Another chat has none of them.
    auto other = std::make_shared<Chat>(QStringLiteral("0:{other}"), true, ChatType::private_);
    controller.chats[other->guid()] = other;
    model.setChat(other);
    // Neither a generation that belongs to the previous chat nor one that has not been given out
    // yet may claim any rows: a view that trusted them would keep rows that are no longer there.
    EXPECT_EQ(model.unchangedRowsSince(seen[1].first), 0);
    EXPECT_EQ(model.unchangedRowsSince(model.rowsGeneration() + 1), 0);
  }
}

TEST_F(LongChatTest, AHeldWholeIndexFollowsTheFirstRowsOnlyOnceReleasedOrAfterItsBound) {
  saveChat({});
  for (const bool released : {true, false}) {
    SCOPED_TRACE(released ? "released" : "bound");
    ChatMessageProvider model;
    std::vector<int> rows;
    const ChangeSubscription listening(&model, [&] { rows.push_back(model.rowCount()); });
    // Set before the chat, so that it covers the first load. The bound of a minute means that just
    // the release can explain the early end in the first run; in the second nobody releases and
    // the 200 ms have to do it.
    model.holdWholeIndex(released ? std::chrono::minutes(1) : std::chrono::milliseconds(200));
    model.setChat(chat);
    ASSERT_TRUE(waitUntil([&] { return !rows.empty(); }));
    // Held: turns of the event loop bring no whole index.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(rows, std::vector<int>{201});
    if (released) model.releaseWholeIndex();
    ASSERT_TRUE(waitUntil([&] { return model.isFilled(); }));
    EXPECT_EQ(rows.back(), kCount + 1);
  }
}

TEST_F(LongChatTest, AnUnfilledRowIsReadAtOnceAndAMessageSavedMeanwhileIsKept) {
  saveChat({});
  ChatMessageProvider model;
  // Stops at the second notification: the list has all its rows, while the older messages are not
  // in the cache yet.
  open(model, 2);
  ASSERT_FALSE(model.isFilled());
  ASSERT_FALSE(messages().cache().item(guidAt(440)));
  test::LogCapture logs;
  // Every pool thread is blocked, so this message can't come from a worker and has to be read on
  // the spot. No message is unread here, so there is no separator and row 440 is position 440.
  const auto element = model.messageAtIndex(440);
  ASSERT_TRUE(element && std::holds_alternative<std::shared_ptr<ChatMessage>>(*element));
  EXPECT_EQ(std::get<std::shared_ptr<ChatMessage>>(*element)->guid(), guidAt(440));
  EXPECT_TRUE(messages().cache().item(guidAt(440)));
  EXPECT_FALSE(model.isDirty());
  EXPECT_FALSE(logs.contains(QStringLiteral("messageAtIndex: Failed for index = 440")));

  // Its row was read by the fill and waits to be decoded; the newer message must stay.
  auto changed = std::make_shared<ChatMessage>(kChat, guidAt(300), ChatMessageType::regularMessage);
  changed->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
  changed->chatMessageData->content = QByteArray("changed");
  changed->senderGuid = kPartner;
  // The date is the one the stored message has, so the row keeps its place and just the content
  // differs.
  changed->sendDate = DateTime::fromMillisecondsSinceEpoch(todayAt(14, 30) - 300'000, true);
  changed->readDate = changed->sendDate;
  messages().saveChatMessage(changed);
  pool.release();
  ASSERT_TRUE(waitUntil([&] { return loaded(model) && model.isFilled(); }));
  // Compares pointers, not texts: the decode of the older row finishes after the save and must not
  // put its own object in place of the newer one.
  EXPECT_EQ(messages().cache().item(guidAt(300))->objectAs<ChatMessage>(), changed);
  EXPECT_EQ(std::get<std::shared_ptr<ChatMessage>>(
                *model.messageAtIndex(model.indexOfMessageGuid(guidAt(300)))),
            changed);
  EXPECT_EQ(cachedOf(kChat), kCount);
}

TEST_F(LongChatTest, AChatOrAccountSwitchDuringTheFillKeepsTheOldOneOutOfTheCache) {
  const QString otherAccount = test::newAccountGuid();
  const auto otherDb =
      runTask(DatabaseManager::instance().databaseForAccount(test::testAccountInfo(otherAccount)))
          .value_or(nullptr);
  ASSERT_TRUE(otherDb);
  // Kept so that the first account can be made current again after the switch, for the store to be
  // left as the fixture set it up.
  const QString firstAccount = *env.accounts.currentGuid;
  for (const bool accountSwitch : {false, true}) {
    SCOPED_TRACE(accountSwitch ? "account switch" : "chat switch");
    ASSERT_TRUE(*runTask(messages().deleteMessagesOfChat(kChat)));
    saveChat({});
    builds = 0;
    ChatMessageProvider model;
    open(model, 2);
    // What the first stage had cached by now. After a chat switch the number must stay here; if it
    // grew, the old chat's fill would have gone on.
    const int before = cachedOf(kChat);
    ASSERT_LT(before, kCount);
    if (accountSwitch) {
      // The steps of an account change: the other store becomes current, the generation moves on,
      // and the provider starts anew. A batch decoded for the old account arrives after all this
      // and must be dropped, hence the 0 expected below.
      env.accounts.makeCurrent(otherAccount, otherDb);
      AccountGeneration::advance();
      messages().initialize();
    } else {
      model.setChat(std::make_shared<Chat>(QStringLiteral("0:{other}"), true, ChatType::private_));
    }
    pool.release();
    // Finishes the decoding itself, while its results still have to be delivered by the event
    // loop. Without both steps the check could run before a late batch had its chance to arrive.
    workerPool().waitForDone();
    // The decoded batch comes back through the event loop.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(cachedOf(kChat), accountSwitch ? 0 : before);
    // The other chat is empty and filled at once; the previous one stays unfilled.
    EXPECT_EQ(model.isFilled(), !accountSwitch);
    if (accountSwitch) {
      env.accounts.makeCurrent(firstAccount, db);
      AccountGeneration::advance();
      messages().initialize();
    }
  }
}

TEST_F(LongChatTest, ARowThatDoesNotDecryptLeavesTheListOnceTheFillMeetsIt) {
  saveChat({});
  // Two whole blocks, so the length alone doesn't give the row away and decryption has to refuse
  // it. It is written to the table directly, with nothing of the message cached, so the fill is
  // the first to meet it.
  db->database()->execute(QStringLiteral("UPDATE messages SET data = ? WHERE guid = ?"),
                          {sqlBlob(QByteArray(32, 'x')), sqlText(guidAt(300))});
  ChatMessageProvider model;
  model.setChat(chat);
  ASSERT_TRUE(waitUntil([&] { return model.isFilled() && loaded(model); }));
  EXPECT_EQ(model.indexOfMessageGuid(guidAt(300)), -1);
  // 449 messages and the chip. The row was listed at first, because the index is built without
  // decrypting the data.
  EXPECT_EQ(model.rowCount(), kCount - 1 + 1);
  EXPECT_EQ(cachedOf(kChat), kCount - 1);
}

TEST_F(LongChatTest, MarkingReadDuringTheFillReachesEveryMessageWithoutAReload) {
  std::set<int> all;
  for (int i = 0; i < kCount; ++i) all.insert(i);
  // Every message starts unread, so one missed by the marking would show in the count below.
  saveChat(all);
  ChatMessageProvider model;
  open(model, 2);
  // The newest messages are cached, the rows of the others wait to be decoded.
  ASSERT_TRUE(*runTask(messages().markAllMessagesAsRead(kChat)));
  // The waiting decodes hold rows read before the marking, without a read date. Their messages
  // must not enter the cache as unread.
  pool.release();
  ASSERT_TRUE(waitUntil([&] { return model.isFilled(); }));
  EXPECT_EQ(cachedOf(kChat), kCount);
  int unread = 0;
  for (int i = 0; i < kCount; ++i) {
    unread += messages().cache().item(guidAt(i))->objectAs<ChatMessage>()->readDate ? 0 : 1;
  }
  EXPECT_EQ(unread, 0);
  // Still the two notifications of opening the chat: marking 450 messages as read did not rebuild
  // the list.
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(*runTask(messages().numMessagesOfType(kChat, std::nullopt, std::nullopt, true)), 0);
}

// The provider's window for one test.
struct WindowScope {
  // The window is a static setting shared by all models, so the destructor puts the default back,
  // also when an assertion leaves the test early. It has to be declared before the model that is
  // to use it.
  explicit WindowScope(const ChatMessageProvider::Window& window) {
    ChatMessageProvider::setWindowForTests(window);
  }
  ~WindowScope() { ChatMessageProvider::setWindowForTests({}); }
};

// A chat longer than the window: the messages of the rows read and of their neighbours stay, the
// ones read longest ago go (with their listeners) and come back when their rows are read again,
// without a reload; a message a screen still holds is the same object when its row is read again.
TEST_F(LongChatTest, ALongChatHoldsOnlyAWindowOfItsMessages) {
  constexpr ChatMessageProvider::Window window{.fill = 100, .held = 120, .reach = 20};
  const WindowScope scope(window);
  saveChat({});
  ChatMessageProvider model;
  int notified = 0;
  const ChangeSubscription listening(&model, [&] { ++notified; });
  model.setChat(chat);
  ASSERT_TRUE(waitUntil([&] { return model.isFilled() && loaded(model); }));
  EXPECT_FALSE(model.holdsWholeChat());
  // The fill stops at its limit of 100 messages, although the list itself has all its rows.
  EXPECT_EQ(cachedOf(kChat), window.fill);
  const int builds = notified;

  // Stands for a screen that goes on showing this message: the pointer keeps the object alive
  // while its row is left far behind.
  const auto shown = std::get<std::shared_ptr<ChatMessage>>(*model.messageAtIndex(5));
  // With these numbers 120 + 2 * 20 + 1 = 161: the messages held, those within reach on either
  // side of the row read, and the row itself.
  const int bound = window.held + 2 * window.reach + 1;
  for (const bool up : {true, false, true}) {
    SCOPED_TRACE(up ? "up" : "down");
    int most = 0;
    for (int step = 0; step < kCount; ++step) {
      // Going down starts where the way up ended, at row 449, so each turn begins among messages
      // that were read last.
      const int i = up ? step : kCount - 1 - step;
      const auto element = model.messageAtIndex(i);
      ASSERT_TRUE(element && std::holds_alternative<std::shared_ptr<ChatMessage>>(*element)) << i;
      EXPECT_EQ(std::get<std::shared_ptr<ChatMessage>>(*element)->guid(), guidAt(i));
      // Lets the work queued by each read run, and the highest count is taken at every step, so a
      // short excess in the middle of a pass is noticed too.
      QCoreApplication::processEvents();
      most = std::max(most, cachedOf(kChat));
    }
    EXPECT_LE(most, bound);
    EXPECT_LE(model.heldMessageCount(), bound);
  }
  EXPECT_FALSE(model.isDirty());
  // Messages that leave the cache and come back are no change of the list, so no notification has
  // been added since the fill.
  EXPECT_EQ(notified, builds);
  // The newest rows were read longest ago.
  EXPECT_FALSE(messages().cache().item(guidAt(0)));
  EXPECT_FALSE(model.listenedMessageGuids().contains(guidAt(0)));
  // The passes above ended at row 449, so row 5 was read long ago like row 0. It is still found
  // because shown holds it, and it must be that object, or an edit would miss the one on the
  // screen.
  EXPECT_EQ(messages().cache().item(guidAt(5))->objectAs<ChatMessage>(), shown);
  EXPECT_EQ(std::get<std::shared_ptr<ChatMessage>>(*model.messageAtIndex(5)), shown);
  // A message that had left is read again from the store when its row is asked for.
  EXPECT_EQ(std::get<std::shared_ptr<ChatMessage>>(*model.messageAtIndex(0))->guid(), guidAt(0));
}

// Rows read one after another, as a scroll reads them: the messages ahead are asked for while
// the rows read are still held, so that each row's message is in the cache before it is read.
TEST_F(LongChatTest, AScrollFindsTheMessagesAheadReadAlready) {
  constexpr ChatMessageProvider::Window window{.fill = 100, .held = 200, .reach = 20};
  const WindowScope scope(window);
  saveChat({});
  ChatMessageProvider model;
  model.setChat(chat);
  ASSERT_TRUE(waitUntil([&] { return model.isFilled() && loaded(model); }));
  ASSERT_FALSE(model.holdsWholeChat());
  for (const bool up : {true, false}) {
    SCOPED_TRACE(up ? "up" : "down");
    for (int step = 0; step < kCount; ++step) {
      const int i = up ? step : kCount - 1 - step;
      // Waits for the cache before touching the row. messageAtIndex would read a missing message
      // on the spot, so calling it first would hide that nothing had been read ahead.
      ASSERT_TRUE(waitUntil([&] { return messages().cache().item(guidAt(i)) != nullptr; },
                            std::chrono::milliseconds(2000)))
          << i;
      const auto element = model.messageAtIndex(i);
      ASSERT_TRUE(element && std::holds_alternative<std::shared_ptr<ChatMessage>>(*element)) << i;
      EXPECT_EQ(std::get<std::shared_ptr<ChatMessage>>(*element)->guid(), guidAt(i));
    }
    // The same bound as for the smaller window, here 200 + 2 * 20 + 1 = 241: reading ahead must
    // not let the held messages pile up.
    EXPECT_LE(model.heldMessageCount(), window.held + 2 * window.reach + 1);
  }
  EXPECT_FALSE(model.isDirty());
}

}  // namespace
}  // namespace mervo::list_models_test
