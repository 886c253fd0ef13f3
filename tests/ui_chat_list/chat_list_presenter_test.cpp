// The chat list's rules without a window: sort order, search, reloads on notifications and row
// changes, the body's parts and the listeners.
#include "chat_list_fakes.h"

#include "functions/date_time.h"
#include "ui/chat_list/chat_list_presenter.h"
#include "ui/chat_list/chat_list_row.h"
#include "ui/kernel/frame_scheduler.h"

#include <QApplication>

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace mervo::chat_list_presenter_test {
namespace {

using test::FakeChatListSource;
using test::TitledChat;

// The guid doubles as the title, so the tests can name a chat by one string in both roles.
std::shared_ptr<Chat> chatNamed(const QString& guid) {
  return std::make_shared<TitledChat>(guid, guid);
}

// Handling one event can post another, as when a finished reload asks for a redraw, so the queue
// is run several times. The number of passes is fixed and nothing waits for time to go by; work
// behind a closed gate stays held.
void settle() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

QStringList guidsOf(const std::vector<std::shared_ptr<Chat>>& chats) {
  QStringList guids;
  for (const auto& chat : chats) guids << chat->guid();
  return guids;
}

// The key is the earlier of the last message's date and the last change. "january" has 10 January
// and 10 March, so it sorts by 10 January; a chat that is deleted or has no message date gets the
// 1970 key.
TEST(ChatListSort, NewestFirstByTheEarlierDateDeletedAndUndatedLast) {
  const DateTime jan = DateTime::utc(2026, 1, 10, 12);
  const DateTime feb = DateTime::utc(2026, 2, 10, 12);
  const DateTime mar = DateTime::utc(2026, 3, 10, 12);
  auto undated = chatNamed(QStringLiteral("undated"));
  undated->lastMessageDate.reset();
  undated->lastModified.reset();
  auto onlyModified = chatNamed(QStringLiteral("onlyModified"));  // no message: key 1970
  onlyModified->lastMessageDate.reset();
  onlyModified->lastModified = mar;
  auto january = chatNamed(QStringLiteral("january"));
  january->lastMessageDate = jan;
  january->lastModified = mar;
  auto february = chatNamed(QStringLiteral("february"));
  february->lastMessageDate = feb;
  february->lastModified = mar;
  // A send date in the future: the last change decides.
  auto future = chatNamed(QStringLiteral("future"));
  // The earlier of 1 January 2099 and 20 February 2026 is the latter, which puts this chat just
  // ahead of "february" with 10 February instead of on top for decades.
  future->lastMessageDate = DateTime::utc(2099, 1, 1);
  future->lastModified = DateTime::utc(2026, 2, 20);
  auto deleted = chatNamed(QStringLiteral("deleted"));
  // Both dates are the newest used here, so only the deleted flag can account for this chat's
  // place at the end.
  deleted->lastMessageDate = mar;
  deleted->lastModified = mar;
  deleted->isDeleted = true;

  // The fallback key is in local time, so the expected value is built with `local` too; in a zone
  // away from UTC, the UTC start of 1970 would be another instant.
  EXPECT_EQ(chatListSortKey(*deleted), DateTime::local(1970));
  EXPECT_EQ(chatListSortKey(*undated), DateTime::local(1970));
  EXPECT_EQ(chatListSortKey(*onlyModified), DateTime::local(1970));
  EXPECT_EQ(chatListSortKey(*future), DateTime::utc(2026, 2, 20));

  std::vector<std::shared_ptr<Chat>> chats{undated, january,  deleted,
                                           future,  february, onlyModified};
  sortChatsForList(chats);
  const QStringList sorted = guidsOf(chats);
  // Only the first three places are checked exactly. The other three chats share the 1970 key, so
  // the dates set no order among them and the checks below ask for membership alone.
  EXPECT_EQ(sorted.mid(0, 3), (QStringList{QStringLiteral("future"), QStringLiteral("february"),
                                           QStringLiteral("january")}));
  EXPECT_TRUE(QStringList(sorted.mid(3)).contains(QStringLiteral("deleted")));
  EXPECT_TRUE(QStringList(sorted.mid(3)).contains(QStringLiteral("undated")));
}

TEST(ChatListSort, PinnedByPositionEqualPositionsKeepTheirOrder) {
  std::vector<std::shared_ptr<Chat>> pinned;
  for (const auto& [guid, position] :
       std::vector<std::pair<QString, qint64>>{{QStringLiteral("c"), 2},
                                               {QStringLiteral("a"), 0},
                                               {QStringLiteral("b1"), 1},
                                               {QStringLiteral("b2"), 1}}) {
    auto chat = chatNamed(guid);
    chat->pinPosition = position;
    pinned.push_back(chat);
  }
  // "b1" and "b2" both hold position 1 and must leave in the order they came in, which needs a
  // stable sort. The input c, a, b1, b2 becomes a, b1, b2, c.
  sortPinnedChats(pinned);
  EXPECT_EQ(guidsOf(pinned), (QStringList{QStringLiteral("a"), QStringLiteral("b1"),
                                          QStringLiteral("b2"), QStringLiteral("c")}));
}

TEST(ChatListSearch, FilterCountsUtf16UnitsAndIsNotTrimmed) {
  EXPECT_EQ(chatListSearchFilter(QString()), std::nullopt);
  EXPECT_EQ(chatListSearchFilter(QStringLiteral("a")), std::nullopt);
  EXPECT_EQ(chatListSearchFilter(QStringLiteral("ab")), QStringLiteral("ab"));
  // The space counts as one of the two units. Trimming first would leave "a", one unit, and the
  // search would not start.
  EXPECT_EQ(chatListSearchFilter(QStringLiteral(" a")), QStringLiteral(" a"));
  // One emoji is two UTF-16 code units.
  EXPECT_EQ(chatListSearchFilter(QStringLiteral("😀")), QStringLiteral("😀"));
}

class ChatListPresenterTest : public ::testing::Test {
 protected:
  // The scheduler's state is shared by the whole process, so it is cleared on both sides of a test
  // to keep a frame asked for in one from running in the next.
  void SetUp() override { FrameScheduler::resetForTests(); }
  void TearDown() override { FrameScheduler::resetForTests(); }

  // A presenter whose first reload has finished and whose first body is built.
  std::unique_ptr<ChatListPresenter> loaded() {
    auto presenter = std::make_unique<ChatListPresenter>(
        source, [this](QString guid) { selected << guid; }, std::nullopt);
    // The order matters: `initState` starts the reload, `settle` lets it finish, and only then
    // does `rebuild` build a body from the loaded chats. The tests take their baseline counts
    // after this.
    presenter->initState();
    settle();
    presenter->rebuild();
    return presenter;
  }

  FakeChatListSource source;
  QStringList selected;
};

TEST_F(ChatListPresenterTest, FirstReloadClearsInitialLoadAndAsksForANewBody) {
  // The gate must close before `initState`, which starts the reload at once; otherwise the reload
  // could finish before the loading flags are checked.
  source.refreshGate.close();
  source.chatCount = 3;
  ChatListPresenter presenter(source, {}, QStringLiteral("sel"));
  presenter.initState();
  EXPECT_TRUE(presenter.reloadingChatList());
  EXPECT_TRUE(presenter.initialLoad());
  // The first build makes generation 1 and uses up the request for a new key. The second finds no
  // request and keeps generation 1, so the completed reload brings it to 2.
  presenter.rebuild();
  EXPECT_TRUE(presenter.bodyIsNew());
  EXPECT_FALSE(presenter.needNewKey());
  presenter.rebuild();
  EXPECT_FALSE(presenter.bodyIsNew()) << "a redraw without a new key keeps the body";
  // The source counts a reload before it waits at the gate, so a count still at 1 shows that the
  // second request never reached the source.
  presenter._stateChanged();
  EXPECT_EQ(source.refreshes, 1) << "a second reload while one runs is dropped";

  source.refreshGate.open();
  settle();
  EXPECT_FALSE(presenter.reloadingChatList());
  EXPECT_FALSE(presenter.initialLoad());
  EXPECT_EQ(presenter.bodyGeneration(), 2) << "the completion redraws under a new key";
  EXPECT_EQ(presenter.chatCount(), 3);
  EXPECT_EQ(presenter.selectedItemId(), QStringLiteral("sel"));
}

TEST_F(ChatListPresenterTest, SearchFiltersFromTwoUnitsAndResetsBelow) {
  auto presenter = loaded();
  // Loading has already cost a reload and some builds, so the checks are made against these
  // baselines and not against zero.
  const int before = source.refreshes;
  const int generation = presenter->bodyGeneration();

  // Each key filters the loaded chats at once, without reading them again.
  presenter->_searchChanged(QStringLiteral("ab"));
  EXPECT_TRUE(presenter->inSearchMode());
  // The new key is only requested here; the redraw that `settle` lets through takes it up and
  // raises the generation by one.
  EXPECT_TRUE(presenter->needNewKey());
  settle();
  EXPECT_EQ(source.refreshes, before);
  EXPECT_EQ(presenter->bodyGeneration(), generation + 1);
  EXPECT_EQ(source.filters.back(), QStringLiteral("ab"));
  presenter->_searchChanged(QStringLiteral("abc"));
  settle();
  EXPECT_EQ(source.refreshes, before);
  EXPECT_EQ(presenter->bodyGeneration(), generation + 2);
  EXPECT_EQ(source.filters.back(), QStringLiteral("abc"));

  // Back to one character (the field reports it since the text before had two): reset.
  presenter->_searchChanged(QStringLiteral("a"));
  EXPECT_FALSE(presenter->inSearchMode());
  EXPECT_EQ(presenter->searchText(), QString());
  // The reload starts inside the call, before any event is run, but the unfiltered read is checked
  // only after `settle`.
  EXPECT_EQ(source.refreshes, before + 1);
  settle();
  EXPECT_EQ(source.filters.back(), std::nullopt);

  presenter->_searchChanged(QStringLiteral("😀"));
  settle();
  EXPECT_EQ(source.filters.back(), QStringLiteral("😀"));

  // The clear button reports "".
  presenter->_searchChanged(QString());
  EXPECT_FALSE(presenter->inSearchMode());
  // The two reloads are the two returns to fewer than two units, "a" and the cleared field. The
  // emoji search between them added none.
  EXPECT_EQ(source.refreshes, before + 2);
}

TEST_F(ChatListPresenterTest, ControllerNotificationsReloadOnANewCountIncludingZero) {
  auto presenter = loaded();
  const int before = source.refreshes;
  // The listeners have to be registered before the first `notify`, which calls only those present
  // and does nothing for a name without any.
  presenter->_handleListeners();

  struct Step {
    int count;
    bool reloads;
  };
  // Unchanged only redraws; a new count reloads; a drop to 0 reloads too, so the row of a
  // deleted last chat does not stay.
  const Step steps[] = {{0, false}, {2, true}, {2, false}, {0, true}, {0, false}};
  // The loaded count is 0. The steps go 0 to 0, 0 to 2, 2 to 2, 2 to 0 and 0 to 0, so two of the
  // five reload and this ends at `before` + 2.
  int expected = before;
  for (const Step& step : steps) {
    // The new count must be in place before the notification, because the presenter compares it
    // while handling that notification.
    source.chatCount = step.count;
    const int builds = presenter->buildCount();
    source.notify(QStringLiteral("controller"));
    settle();
    if (step.reloads) ++expected;
    EXPECT_EQ(source.refreshes, expected) << "count " << step.count;
    EXPECT_EQ(presenter->lastChatCount(), step.count);
    EXPECT_GT(presenter->buildCount(), builds) << "every notification redraws";
  }
  source.notify(QStringLiteral("incoming"));
  settle();
  EXPECT_EQ(source.refreshes, expected) << "the incoming runner's notification is the same rule";
  source.notify(QStringLiteral("contacts"));
  settle();
  // The count is still 0 here, so this reload comes from the contact change itself and not from
  // the rule about counts.
  EXPECT_EQ(source.refreshes, expected + 1) << "a contact change reloads";
}

TEST_F(ChatListPresenterTest, FirstChangeOfAChatReloadsLaterOnesUpdateItsEntry) {
  auto presenter = loaded();
  const int before = source.refreshes;
  auto a = chatNamed(QStringLiteral("a"));
  auto b = chatNamed(QStringLiteral("b"));

  presenter->_chatItemChanged(a);
  settle();
  EXPECT_EQ(source.refreshes, before + 1);
  // Building uses up any pending request for a new key, so `needNewKey()` below can only come from
  // the next change.
  presenter->rebuild();

  presenter->_chatItemChanged(a);
  // The whole log is compared: a single entry shows that the first change of "a" went straight to
  // a reload without asking for its entry to be refreshed.
  EXPECT_EQ(source.calls, QStringList{QStringLiteral("refreshChatListItem a")});
  EXPECT_EQ(source.refreshes, before + 1);
  EXPECT_TRUE(presenter->needNewKey());
  settle();

  // Not in the cache yet: a full reload.
  source.refreshItemAnswer = false;
  presenter->_chatItemChanged(a);
  settle();
  EXPECT_EQ(source.refreshes, before + 2);

  presenter->_chatItemChanged(b);
  settle();
  EXPECT_EQ(source.refreshes, before + 3);
  // Both entries come from the later changes of "a", one answered true and one false. The first
  // change of "b" reloads without asking, as the rule is kept per chat.
  EXPECT_EQ(source.calls.size(), 2);
}

TEST_F(ChatListPresenterTest, ALaterChangeThatKeepsTheOrderPatchesTheBody) {
  auto dated = [](const QString& guid, int daysAgo) {
    auto chat = chatNamed(guid);
    chat->lastMessageDate = DateTime::utc(2024, 6, 10).addDays(-daysAgo);
    // Later than every message date used here, so the sort key, the earlier of the two dates, is
    // always the message date.
    chat->lastModified = DateTime::utc(2024, 7, 1);
    return chat;
  };
  struct Case {
    int daysAgo;  // of the changed chat "b", listed between 0 and 4 days ago
    bool search;
    bool patched;
  };
  // Ties and moves past a neighbour need the controller's order; a filter may drop the chat.
  const Case cases[] = {
      {1, false, true}, {3, false, true}, {0, false, false}, {5, false, false}, {1, true, false}};
  // "b" starts 2 days back, between "a" at 0 and "c" at 4. At 1 or 3 days it stays strictly
  // between them and is patched; at 0 it ties with "a", and at 5 it falls behind "c", so both need
  // a new body. The last case would keep its place too, but a search is active.
  for (const Case& c : cases) {
    source.chats = {dated(QStringLiteral("a"), 0), dated(QStringLiteral("b"), 2),
                    dated(QStringLiteral("c"), 4)};
    auto presenter = loaded();
    if (c.search) {
      // No title holds "bb", yet the source still lists all three chats because `matchTitles` is
      // off. What prevents the patch is therefore the search itself and not a missing row.
      presenter->_searchChanged(QStringLiteral("bb"));
      settle();
    }
    presenter->_chatItemChanged(source.chats[1]);  // the first change reloads
    settle();
    presenter->rebuild();
    const int generation = presenter->bodyGeneration();
    const int reloads = source.refreshes;

    auto changed = dated(QStringLiteral("b"), c.daysAgo);
    // The change comes as a new object under the same guid, while `source.chats` keeps the old
    // one. The new pointer can thus appear in the body only through the patch, not by listing the
    // source's chats again.
    source.cache[QStringLiteral("b")] = changed;
    presenter->_chatItemChanged(changed);
    EXPECT_EQ(presenter->needNewKey(), !c.patched) << c.daysAgo;
    settle();
    presenter->rebuild();
    EXPECT_EQ(source.refreshes, reloads) << c.daysAgo;
    // A patch leaves the generation alone; any other case raises it by exactly one, and neither
    // kind adds a reload.
    EXPECT_EQ(presenter->bodyGeneration(), generation + (c.patched ? 0 : 1)) << c.daysAgo;
    if (c.patched) {
      EXPECT_EQ(presenter->body().rows[1], changed);
      EXPECT_EQ(presenter->body().allListed[1], changed) << "mark all as read takes it too";
    }
    // The presenter goes, and what it left in the event queue is run, before the next case sets up
    // the same source again.
    presenter.reset();
    settle();
  }
}

TEST_F(ChatListPresenterTest, BodyPinnedRowIsUnfilteredEmptyTextOnlyWithoutAnyChat) {
  auto presenter = loaded();
  ChatListBody body = presenter->describeBody();
  EXPECT_TRUE(body.showEmptyText);
  EXPECT_FALSE(body.pinned);
  EXPECT_TRUE(body.rows.empty());

  auto pinnedChat = chatNamed(QStringLiteral("p"));
  pinnedChat->pinPosition = 0;
  source.pinned = std::vector<std::shared_ptr<Chat>>{pinnedChat};
  // The filter matches no chat and `chats` is empty as well, so whatever the body now holds comes
  // from the pinned chats, which the search does not touch.
  presenter->_searchChanged(QStringLiteral("nothing matches"));
  settle();
  body = presenter->describeBody();
  EXPECT_FALSE(body.showEmptyText);
  ASSERT_TRUE(body.pinned);
  EXPECT_EQ(body.pinned->size(), 1u);

  auto older = chatNamed(QStringLiteral("older"));
  older->lastMessageDate = DateTime::utc(2026, 1, 1);
  auto newer = chatNamed(QStringLiteral("newer"));
  newer->lastMessageDate = DateTime::utc(2026, 2, 1);
  // Listed oldest first on purpose: `rows` has to be sorted to newest first, while `allListed`
  // keeps the source's order, and only unequal orders can tell the two apart. The search is still
  // on, but the source ignores it without `matchTitles`.
  source.chats = {older, newer};
  body = presenter->describeBody();
  EXPECT_EQ(guidsOf(body.rows), (QStringList{QStringLiteral("newer"), QStringLiteral("older")}));
  // Mark-all goes through the controller's order, then the pinned chats.
  EXPECT_EQ(guidsOf(body.allListed),
            (QStringList{QStringLiteral("older"), QStringLiteral("newer"), QStringLiteral("p")}));
}

TEST_F(ChatListPresenterTest, TheContactMapWaitsForTheFirstFrameWithTheChats) {
  source.refreshGate.close();
  ChatListPresenter presenter(source, {}, std::nullopt);
  presenter.initState();
  presenter.rebuild();
  // A false answer means the contact map is still to be loaded, so the call has to be repeated
  // after a later frame. The listeners are registered on the way all the same, so a notification
  // during the first reload is not missed.
  EXPECT_FALSE(presenter.afterFrame()) << "the spinner's frame: the first reload runs";
  EXPECT_EQ(source.listeners.size(), 3u) << "the listeners do not wait";
  EXPECT_EQ(source.contactRefreshes, 0);

  source.refreshGate.open();
  settle();
  ASSERT_FALSE(presenter.initialLoad());
  EXPECT_TRUE(presenter.afterFrame());
  EXPECT_EQ(source.contactRefreshes, 1);
  // Repeating the call is harmless: the contact map is loaded once per presenter.
  presenter.afterFrame();
  EXPECT_EQ(source.contactRefreshes, 1);
}

TEST_F(ChatListPresenterTest, ListenersRegisterOnceAndARemovalNeverRegisters) {
  {
    ChatListPresenter early(source, {}, std::nullopt);
    // Passing true asks for removal. With nothing registered yet it must not fall through to
    // registering, and the presenter's end just below must not either.
    early._handleListeners(true);
    EXPECT_TRUE(source.listeners.empty());
  }
  EXPECT_TRUE(source.listeners.empty()) << "disposed before its first frame: nothing registered";

  auto presenter = loaded();
  EXPECT_TRUE(presenter->afterFrame());
  EXPECT_EQ(source.listeners.size(), 3u);
  EXPECT_EQ(source.contactRefreshes, 1) << "the contact map reloads after the first frame";
  presenter->afterFrame();
  EXPECT_EQ(source.contactRefreshes, 1);
  presenter->_handleListeners(true);
  // The removals log themselves as they run, so this fixes their order as well as their number; a
  // second removal of one listener would show as an extra entry.
  EXPECT_EQ(source.removed, (QStringList{QStringLiteral("contacts"), QStringLiteral("controller"),
                                         QStringLiteral("incoming")}));
  // Removal does not clear this flag: it says that registration once took place, not that
  // listeners exist now.
  EXPECT_TRUE(presenter->listenersAdded());
  presenter->_handleListeners();
  EXPECT_TRUE(source.listeners.empty()) << "a removed screen does not register again";
}

TEST_F(ChatListPresenterTest, SelectingTheSelectedChatReportsAgainWithoutRedraw) {
  auto presenter = loaded();
  presenter->_onChatSelected(QStringLiteral("a"));
  settle();
  // Taken after the first selection has settled, so its redraw is not counted against the second
  // one.
  const int builds = presenter->buildCount();
  presenter->_onChatSelected(QStringLiteral("a"));
  settle();
  EXPECT_EQ(selected, (QStringList{QStringLiteral("a"), QStringLiteral("a")}));
  EXPECT_EQ(presenter->buildCount(), builds);
  EXPECT_EQ(presenter->selectedItemId(), QStringLiteral("a"));
}

TEST_F(ChatListPresenterTest, PinnedDropsRenumberOneAfterTheOtherUnderTheLock) {
  auto presenter = loaded();
  auto order = std::make_shared<std::vector<std::shared_ptr<Chat>>>();
  for (const char* guid : {"a", "b", "c", "d"}) {
    auto chat = chatNamed(QString::fromLatin1(guid));
    chat->pinPosition = 7;  // gaps and duplicates from earlier pins and unpins
    order->push_back(chat);
  }
  // The lock is busy: both drops wait, then run in the order they came.
  AsyncMutexLocker busy = presenter->pinnedReorderLock().tryLock();
  ASSERT_TRUE(busy.ownsLock());
  auto first = presenter->_reorderPinned(order, 3, 0);
  // The indices apply to the order at the time the drop runs, not when it was asked for. The first
  // turns a b c d into d a b c, so index 3 is then "c", and moving it to 1 gives d c a b. Run the
  // other way round, the drops would move other chats.
  auto second = presenter->_reorderPinned(order, 3, 1);
  EXPECT_EQ(presenter->pinnedReorderLock().waiterCount(), 2u);
  EXPECT_TRUE(source.calls.isEmpty());
  busy.unlock();
  settle();
  EXPECT_EQ(guidsOf(*order), (QStringList{QStringLiteral("d"), QStringLiteral("c"),
                                          QStringLiteral("a"), QStringLiteral("b")}));
  // Each drop saves all four chats, even those whose position did not change: "d" is written with
  // 0 both times. The saves of the two drops do not mix, because the second waits for the lock
  // until the first is done.
  EXPECT_EQ(source.calls,
            (QStringList{QStringLiteral("saveChat d 0"), QStringLiteral("saveChat a 1"),
                         QStringLiteral("saveChat b 2"), QStringLiteral("saveChat c 3"),
                         QStringLiteral("saveChat d 0"), QStringLiteral("saveChat c 1"),
                         QStringLiteral("saveChat a 2"), QStringLiteral("saveChat b 3")}));
  // The equal sevens are gone: after a drop each position is the chat's index, from 0 without
  // gaps.
  for (int i = 0; i < 4; ++i) EXPECT_EQ((*order)[i]->pinPosition, i);
  EXPECT_FALSE(presenter->pinnedReorderLock().isLocked());
}

}  // namespace
}  // namespace mervo::chat_list_presenter_test

namespace mervo::chat_list_loading_test {
namespace {

using test::FakeChatListSource;

TEST(ChatListLoading, OpeningSelectsTheChatsTabStartsTheServicesAndReloadsOnce) {
  FrameScheduler::resetForTests();
  FakeChatListSource source;
  // With the gate closed the reload from `initState` is still running when the next one is asked
  // for, so the second is dropped and the count stays at 1.
  source.refreshGate.close();
  ChatListPresenter presenter(source, {}, std::nullopt);
  presenter.initState();
  presenter._reloadChatList();
  EXPECT_EQ(source.chatsTabSelections, 1);
  EXPECT_EQ(source.messageServiceStarts, 1);
  EXPECT_EQ(source.refreshes, 1);
  // The held reload is let through and its events are run while presenter and source still exist;
  // the scheduler is then cleared so that no frame is left for the next test.
  source.refreshGate.open();
  QApplication::processEvents();
  FrameScheduler::resetForTests();
}

TEST(ChatListLoading, ShortenedNameStopsAtTheSpaceTenUnitsOrBeforeAHalfPair) {
  // The space is the twelfth unit, beyond the limit, so the cut falls after ten units; in "Al
  // Smith" the space comes first and ends the name after two.
  EXPECT_EQ(shortenedName(QStringLiteral("Alexandrina Smith")), QStringLiteral("Alexandrin"));
  EXPECT_EQ(shortenedName(QStringLiteral("Al Smith")), QStringLiteral("Al"));
  // The tenth unit starts a surrogate pair: cut before it.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  // Nine letters and the emoji's two units make eleven. A cut after ten would leave half a pair,
  // which is no valid character, so the result has only nine units.
  EXPECT_EQ(shortenedName(QStringLiteral("abcdefghi") + emoji + QStringLiteral("x")),
            QStringLiteral("abcdefghi"));
  // Eight letters and the emoji's two units make exactly ten, so the pair fits whole and only the
  // "x" goes.
  EXPECT_EQ(shortenedName(QStringLiteral("abcdefgh") + emoji + QStringLiteral("x")),
            QStringLiteral("abcdefgh") + emoji);
}

}  // namespace
}  // namespace mervo::chat_list_loading_test
