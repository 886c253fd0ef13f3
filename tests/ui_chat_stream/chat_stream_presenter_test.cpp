/*
 * Drives ChatStreamPresenter without its widgets, on the fakes and the database of ChatStreamTest.
 * A test saves chats and messages, calls open(), acts through the presenter's handlers and then
 * reads its getters or the strings logged by the fakes and the scroller. Getters show the state of
 * the last build, so many checks come after rebuild(). Work that the presenter queues or detaches
 * needs processEvents() or waitUntil(), and delays pass only when the fake clock is advanced.
 */
#include "ui/chat_stream/chat_stream_presenter.h"
#include "functions/async.h"

#include "chat_stream_fixture.h"
#include "controller/voip_call_manager.h"
#include "functions/date_texts.h"
#include "support/log_capture.h"
#include "support/ui/ui_fixture.h"
#include "ui/shared/app_bar_state.h"
#include "ui/shared/progress_indicator.h"
#include "ui/widgets/containers.h"

#include <QApplication>

namespace mervo::chat_stream_presenter_test {
namespace {

using namespace std::chrono_literals;
using test::kGroupGuid;
using test::kMe;
using test::kPartner;

// A list that reaches its target at once.
class InstantScroller : public ChatStreamScroller {
 public:
  // Claims a list is there, so the presenter does not have to wait for one before it scrolls.
  bool attached() const override { return true; }
  void animateToOffset(double offset, std::chrono::milliseconds duration,
                       std::function<void()> done) override {
    // The target and the duration go into one string, such as "offset 0 in 500". `done` then runs
    // before this call returns, so whatever follows the scroll is finished without any waiting.
    calls << QStringLiteral("offset %1 in %2").arg(offset).arg(duration.count());
    if (done) done();
  }
  void animateToIndex(int index, double delta, std::chrono::milliseconds duration,
                      std::function<void()> done) override {
    calls << QStringLiteral("index %1 %2 in %3").arg(index).arg(delta).arg(duration.count());
    if (done) done();
  }
  QStringList calls;
};

class ChatStreamPresenterTest : public test::ChatStreamTest {
 protected:
  // The base comes first: the message provider is made only after the account database is open and
  // the services are installed.
  void SetUp() override {
    ChatStreamTest::SetUp();
    provider = std::make_unique<ChatMessageProvider>();
  }
  void TearDown() override {
    // Presenters hold the provider as a raw pointer and take their listeners off it when they go,
    // so both must be gone before it. The base follows last, because it uninstalls the services.
    presenter.reset();
    other.reset();
    provider.reset();
    // The inset provider is static and would otherwise carry one test's keyboard height into the
    // next.
    StickyBottomAppBar::setBottomInsetProvider(nullptr);
    ChatStreamTest::TearDown();
  }
  // Opens the screen and runs its first build and the work after it.
  ChatStreamPresenter& open(std::shared_ptr<Chat> chat,
                            std::optional<QString> messageGuid = std::nullopt) {
    FrameScheduler::instance().setRootAttached(true);
    // The new presenter is built before the assignment destroys the old one. A test that opens a
    // second screen calls presenter.reset() first, so that the two never overlap.
    presenter = std::make_unique<ChatStreamPresenter>(chat, messageGuid, provider.get());
    presenter->setScroller(&scroller);
    presenter->initState();
    presenter->rebuild();
    // Runs what the first build has queued, so a test can check its effects right after open().
    QApplication::processEvents();
    return *presenter;
  }
  bool loadedAndBuilt() {
    if (!waitLoaded(*provider)) return false;
    // Changes queued by the load are delivered first, so the rebuild already includes them.
    QApplication::processEvents();
    presenter->rebuild();
    return true;
  }

  // Declared before the presenters, and therefore destroyed after them even where TearDown did not
  // reset them.
  std::unique_ptr<ChatMessageProvider> provider;
  InstantScroller scroller;
  std::unique_ptr<ChatStreamPresenter> presenter;
  std::unique_ptr<ChatStreamPresenter> other;
};

// What counts is the identity of the chat object, not its unread count: one object is marked once,
// however often the notifier fires.
TEST_F(ChatStreamPresenterTest, AnUnreadConfirmedChatIsMarkedReadOnce) {
  auto chat = privateChat();
  chat->setUnreadCount(2);
  open(chat);
  EXPECT_EQ(chats->calls, QStringList{"markChatRead " + kPartner});
  // The same chat object again: no reset, no second marking.
  chat->setUnreadCount(1);
  // The lookup returns the same object with a count of 1, and still no second call is logged.
  chats->changes.notifyListeners("test");
  EXPECT_EQ(chats->calls.size(), 1);
  // Another object of the chat resets the screen, which marks that one read.
  auto replaced = std::make_shared<PrivateChat>(kPartner, true);
  replaced->setUnreadCount(3);
  // Only the presenter's source gets the new object, with the same guid as the old one. The
  // notification makes the presenter fetch it and take it over.
  chats->chats[kPartner] = replaced;
  chats->changes.notifyListeners("test");
  EXPECT_EQ(chats->calls.size(), 2);
  EXPECT_EQ(presenter->chat(), replaced);
}

// Covers both kinds of invitation: accepting a private chat keeps the screen open, rejecting a
// group leaves it.
TEST_F(ChatStreamPresenterTest, InvitationsShowTheirPageAndMarkNothing) {
  auto chat = privateChat(/*confirmed=*/false);
  chat->setUnreadCount(1);
  open(chat);
  EXPECT_EQ(presenter->invitationPage(), InvitationPage::privateChat);
  EXPECT_FALSE(presenter->showsComposer());
  // The chat has one unread message, so an empty log shows that being unconfirmed is what prevents
  // the marking.
  EXPECT_TRUE(chats->calls.isEmpty());

  presenter->_acceptChat();
  // The accept runs detached and may finish after _acceptChat() returns, hence the wait.
  ASSERT_TRUE(test::waitUntil([&] { return chats->calls.size() == 1; }));
  EXPECT_EQ(chats->calls, QStringList{"confirmChat " + kPartner});
  presenter->rebuild();
  EXPECT_EQ(presenter->invitationPage(), InvitationPage::none);

  auto g = group(/*confirmed=*/false);
  // A second presenter on the same provider, so the group's page can be checked while the first
  // screen still exists.
  other = std::make_unique<ChatStreamPresenter>(g, std::nullopt, provider.get());
  other->initState();
  other->rebuild();
  EXPECT_EQ(other->invitationPage(), InvitationPage::group);
  // The stream lies over the home route; a reject returns there.
  test::UiFixture ui;
  for (const QString& name : {QStringLiteral("/"), QStringLiteral("/chat")})
    ui.navigator.addRoute(name, [](const QVariant&) { return new QWidget(); });
  // The pushes run detached because the test is no coroutine. The depth of 2 confirms that both
  // routes are in place before the reject has to pop one.
  runDetached(ui.navigator.pushNamed(QStringLiteral("/")), QStringLiteral("test"));
  runDetached(ui.navigator.pushNamed(QStringLiteral("/chat")), QStringLiteral("test"));
  ASSERT_EQ(ui.navigator.depth(), 2);
  bool left = false;
  // Connected before the reject, so the signal cannot be missed. It also marks the end of the
  // detached work, after which the logs are complete.
  QObject::connect(other.get(), &ChatStreamPresenter::leftChat, [&] { left = true; });
  other->_rejectChat();
  ASSERT_TRUE(test::waitUntil([&] { return left; }));
  EXPECT_TRUE(chats->calls.contains("rejectChat " + kGroupGuid));
  // Rejecting a group takes two calls: one on the chats, checked above, and one telling the
  // server.
  EXPECT_EQ(servers->calls, QStringList{"declineInvitation " + kGroupGuid});
  EXPECT_EQ(ui.navigator.routeNames(), QStringList{QStringLiteral("/")});
}

TEST_F(ChatStreamPresenterTest, ReadOnlyChatsHaveNoComposerActionsOrReplySwipe) {
  struct Case {
    const char* name;
    // A factory instead of a finished chat, so each one is made when its turn comes. The last case
    // also clears the account, which would spoil the earlier cases if it happened up front.
    std::function<std::shared_ptr<Chat>()> make;
  };
  const std::vector<Case> cases = {
      {"left group",
       [&] {
         auto g = group();
         g->isLeft = true;
         return std::shared_ptr<Chat>(g);
       }},
      {"archived chat",
       [&] {
         auto c = privateChat();
         c->isArchived = true;
         return std::shared_ptr<Chat>(c);
       }},
      {"deleted chat",
       [&] {
         auto c = privateChat();
         c->isDeleted = true;
         return std::shared_ptr<Chat>(c);
       }},
      {"system chat",
       [&] {
         // A plain Chat has no builder in the fixture, so it is registered by hand. It takes the
         // place of the private chat that earlier cases stored under the same guid.
         auto c = std::make_shared<Chat>(kPartner, true, ChatType::system);
         addChat(c);
         return std::shared_ptr<Chat>(c);
       }},
      {"group without account",
       [&] {
         states->account.reset();
         return std::shared_ptr<Chat>(group());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restored in each round, so no case depends on what another one did to the account.
    states->account = kMe;
    auto chat = c.make();
    saveMessages(chat->guid(), 3);
    ChatStreamPresenter& p = open(chat);
    ASSERT_TRUE(loadedAndBuilt());
    EXPECT_TRUE(p.readOnly());
    EXPECT_FALSE(p.showsComposer());
    EXPECT_TRUE(p.titleActions().empty());
    // The spacing follows the writable test only: archived and deleted chats pass it.
    EXPECT_EQ(p.bottomSpacing(), p.passesWritableTest() ? 0 : 56);
    // Rows can be day chips, which the loop skips. Without this flag the swipe check would pass on
    // a list that has no message row at all.
    bool sawMessage = false;
    for (int i = 0; i < provider->rowCount(); ++i) {
      const ChatStreamRow row = p.rowAt(i);
      if (row.kind != ChatStreamRow::Kind::message) continue;
      sawMessage = true;
      EXPECT_FALSE(row.replyPane);
    }
    EXPECT_TRUE(sawMessage);
    // Ends this screen before the next round opens another on the same provider.
    presenter.reset();
  }
  states->account = kMe;
  // The counterpart: a normal chat has the composer and no extra spacing, so the checks above do
  // not merely hold for every chat.
  auto writable = privateChat();
  ChatStreamPresenter& p = open(writable);
  EXPECT_FALSE(p.readOnly());
  EXPECT_TRUE(p.showsComposer());
  EXPECT_EQ(p.bottomSpacing(), 0);
  // A bottom inset gives the spacing in any case.
  StickyBottomAppBar::setBottomInsetProvider([] { return 30; });
  // The chat is unchanged; the inset alone moves the spacing from 0 to 56.
  EXPECT_EQ(p.bottomSpacing(), 56);
}

TEST_F(ChatStreamPresenterTest, TypingSendsTheWritingStatusOnceAndResetsIt) {
  auto chat = privateChat();
  open(chat);
  // Two keystrokes, one request: the second finds the status already sent and only keeps the timer
  // going.
  presenter->_onMessageEntered("h");
  presenter->_onMessageEntered("he");
  QApplication::processEvents();
  EXPECT_EQ(servers->calls, QStringList{"setIsWriting " + kPartner});
  clock.advance(5s);  // re-arms without sending again
  // Ten seconds have passed with text still in the composer: no reset went out and the timer runs
  // on.
  clock.advance(5s);
  EXPECT_EQ(servers->calls.size(), 1);
  EXPECT_TRUE(presenter->typingTimerActive());
  // Emptying the composer sends the reset at once instead of leaving it to the timer.
  presenter->_onMessageEntered("");
  QApplication::processEvents();
  EXPECT_EQ(servers->calls,
            (QStringList{"setIsWriting " + kPartner, "resetIsWriting " + kPartner}));

  // After sending, the timer sends the reset within 5 s.
  servers->calls.clear();
  presenter->_onMessageEntered("x");
  presenter->_onSendMessage();
  EXPECT_FALSE(chat->draft.has_value());
  // One millisecond short of the 5 s there is still only the setIsWriting call; the next
  // millisecond brings the reset.
  clock.advance(4999ms);
  EXPECT_EQ(servers->calls.size(), 1);
  clock.advance(1ms);
  QApplication::processEvents();
  EXPECT_EQ(servers->calls,
            (QStringList{"setIsWriting " + kPartner, "resetIsWriting " + kPartner}));
  EXPECT_FALSE(presenter->typingTimerActive());

  // A group, or the setting off: nothing.
  servers->calls.clear();
  presenter.reset();
  open(group());
  presenter->_onMessageEntered("g");
  // Changed while the group is open, then the private chat is opened anew, so that screen starts
  // with the setting already off.
  settings->typing = false;
  presenter.reset();
  open(chat);
  presenter->_onMessageEntered("p");
  // Twice the timer's period, so a delayed reset would show up in the log as well.
  clock.advance(10s);
  QApplication::processEvents();
  EXPECT_TRUE(servers->calls.isEmpty());
}

// The chat's settings ask for self-destructing messages, but the presenter makes the matching
// options only once there is text to send.
TEST_F(ChatStreamPresenterTest, DefaultSendOptionsOnlyWhileTheComposerHoldsText) {
  settings->selfDestructOnly = true;
  settings->ttl = 30;
  open(privateChat());
  presenter->rebuild();
  EXPECT_FALSE(presenter->messageConfiguration());
  presenter->_onMessageEntered("x");
  presenter->rebuild();
  // ASSERT rather than EXPECT, since the lines below look into the optional values.
  ASSERT_TRUE(presenter->messageConfiguration());
  ASSERT_TRUE(presenter->messageConfiguration()->destructionInfo);
  EXPECT_EQ(presenter->messageConfiguration()->destructionInfo->ttl, 30);
  // Only the duration of 30 is set. No fixed point in time is filled in while the message is
  // unsent.
  EXPECT_FALSE(presenter->messageConfiguration()->destructionInfo->destructionTime);
  // Pending options take the scrolled-away state away; an empty composer drops them.
  presenter->_onMessageEntered("");
  presenter->rebuild();
  EXPECT_FALSE(presenter->messageConfiguration());
}

TEST_F(ChatStreamPresenterTest, RedrawsWaitForTheBuildAndListenersGoWithTheScreen) {
  FrameScheduler::instance().setRootAttached(true);
  {
    // Destroyed before its first build: nothing was registered.
    ChatStreamPresenter early(privateChat(), std::nullopt, provider.get());
    // initState() alone registers nothing; registration belongs to the first build. The block ends
    // here and destroys the presenter, and the two checks after it find no listeners.
    early.initState();
  }
  EXPECT_FALSE(chats->changes.hasListeners());
  EXPECT_FALSE(provider->hasListeners());

  open(privateChat());
  ASSERT_TRUE(presenter->listenersAdded());
  EXPECT_TRUE(chats->changes.hasListeners());
  // The count before the refresh; the checks below compare with it, since open() has already
  // built.
  const int builds = presenter->buildCount();
  {
    // While the scope lives, a build counts as running. A refresh asked for inside it is held back
    // and carried out once when the scope ends: `builds` inside, `builds + 1` after.
    BuildScope scope;
    presenter->_refresh();
    EXPECT_EQ(presenter->buildCount(), builds);
  }
  EXPECT_EQ(presenter->buildCount(), builds + 1);
  // Two of the four notifiers checked next are process-wide, so a listener left on them would
  // outlive the screen and reach into later tests.
  presenter->dispose();
  EXPECT_FALSE(chats->changes.hasListeners());
  EXPECT_FALSE(provider->hasListeners());
  EXPECT_FALSE(VoipCallManager::instance().hasListeners());
  EXPECT_FALSE(AppBarState::instance().hasListeners());
  presenter->_refresh();
  EXPECT_EQ(presenter->buildCount(), builds + 1);  // dropped after disposal
}

// A row registers the presenter's tag on the cached message when it is read. Disposal has to find
// those messages again even though the provider may show other rows by then.
TEST_F(ChatStreamPresenterTest, DisposalRemovesExactlyItsOwnRowRegistrations) {
  auto chat = privateChat();
  saveMessages(kPartner, 6);
  open(chat);
  ASSERT_TRUE(loadedAndBuilt());
  for (int i = 0; i < provider->rowCount(); ++i) presenter->rowAt(i);
  ASSERT_FALSE(presenter->registeredMessageGuids().isEmpty());
  // A copy, as it is still needed after disposal to check each message the presenter had
  // registered on.
  const QSet<QString> mine = presenter->registeredMessageGuids();
  // Another screen's registrations on the same messages.
  other = std::make_unique<ChatStreamPresenter>(chat, std::nullopt, provider.get());
  // rowAt() registers without initState() or a build, so this presenter needs nothing more to
  // leave its tags.
  for (int i = 0; i < provider->rowCount(); ++i) other->rowAt(i);
  // A search changes the provider's rows before disposal.
  presenter->scrolled(300);
  presenter->rebuild();
  // Only "message 5" matches, so most registered messages are no longer among the rows. A disposal
  // that walked the current rows would leave their tags behind.
  presenter->_searchChanged("message 5");
  ASSERT_TRUE(test::waitUntil([&] { return loaded(*provider) && provider->rowCount() < 6; }));
  QApplication::processEvents();

  DynamicCache& cache = MessagesDbProvider::instance().cache();
  // Joins the tags of one message with commas. A message that is no longer cached gives an empty
  // string, so it fails the checks that expect a tag.
  auto tagsOf = [&](const QString& guid) {
    auto item = cache.item(guid);
    return item ? item->listenerKeys().join(',') : QString();
  };
  for (const QString& guid : mine) {
    EXPECT_TRUE(tagsOf(guid).contains(presenter->listenerTag())) << guid.toStdString();
  }
  // Taken before disposal, so the checks do not depend on a disposed presenter.
  const QString myTag = presenter->listenerTag();
  presenter->dispose();
  for (const QString& guid : mine) {
    // The tag is looked for before a comma and at the end, not anywhere. A plain search for a tag
    // "a1" would also hit another screen's "a12".
    EXPECT_FALSE(tagsOf(guid).contains(myTag + ",")) << guid.toStdString();
    EXPECT_FALSE(tagsOf(guid).endsWith(myTag)) << guid.toStdString();
    EXPECT_TRUE(tagsOf(guid).contains(other->listenerTag())) << guid.toStdString();
  }
}

// Row 0 is the newest message. Its previous message would be a newer one and is missing; its next
// message is the older neighbour.
TEST_F(ChatStreamPresenterTest, RowsNewestFirstWithTheirNeighboursAndHighlight) {
  auto chat = privateChat();
  saveMessages(kPartner, 5);
  open(chat);
  ASSERT_TRUE(loadedAndBuilt());
  EXPECT_EQ(presenter->itemCount(), provider->rowCount());
  EXPECT_FALSE(presenter->listPending());
  EXPECT_TRUE(presenter->alwaysShowChild());
  const ChatStreamRow newest = presenter->rowAt(0);
  ASSERT_EQ(newest.kind, ChatStreamRow::Kind::message);
  EXPECT_EQ(newest.message->guid(), "100:{m4}");
  EXPECT_FALSE(newest.previousMessage);
  ASSERT_TRUE(newest.nextMessage);
  EXPECT_EQ(newest.nextMessage->guid(), "100:{m3}");
  EXPECT_TRUE(newest.replyPane);

  // Not among the rows: no scroll, no highlight.
  presenter->_onMessageSelected("100:{nothere}");
  EXPECT_TRUE(scroller.calls.isEmpty());
  EXPECT_FALSE(presenter->highlightedMessageGuid());
  presenter->_onMessageSelected("100:{m1}");
  // Asked from the provider, because day chips take up rows too and the index is not simply the
  // message's distance from the newest.
  const int index = provider->indexOfMessageGuid("100:{m1}");
  EXPECT_EQ(scroller.calls, QStringList{QStringLiteral("index %1 -500 in 1500").arg(index)});
  EXPECT_TRUE(presenter->rowAt(index).highlighted);
  EXPECT_FALSE(presenter->rowAt(0).highlighted);
  EXPECT_EQ(presenter->highlightColor(true).alpha(), 64);
  EXPECT_EQ(presenter->highlightColor(false).alpha(), 96);
  // rgb() leaves the alpha out, so this compares the colour alone; the two opacities are checked
  // above.
  EXPECT_EQ(presenter->highlightColor(false).rgb(), QColor(0xF8, 0xC7, 0x42).rgb());

  // A citation and a destruction setting leave room under the newest row.
  presenter->_onMessageEntered("typing");
  // The text was entered first, because an empty composer drops pending options and the space with
  // them.
  presenter->setCitation(CitationContent{}, ChatMessageDirection::toMe);
  EXPECT_EQ(presenter->rowAt(0).spacerHeight, 72);
  MessageConfiguration configuration;
  configuration.destructionInfo = DestructionInfo{};
  presenter->setMessageConfiguration(configuration);
  // The room adds up: 72 for the citation and 64 more for the destruction setting make 136. Older
  // rows get none.
  EXPECT_EQ(presenter->rowAt(0).spacerHeight, 136);
  EXPECT_EQ(presenter->rowAt(1).spacerHeight, 0);
}

// The message to show is passed on as soon as the list is loaded, but its selection waits another
// 200 ms on the clock.
TEST_F(ChatStreamPresenterTest, AMessageToShowIsSelectedAfterTheListLoads) {
  auto chat = privateChat();
  saveMessages(kPartner, 4);
  open(chat, QStringLiteral("100:{m0}"));
  ASSERT_TRUE(loadedAndBuilt());
  QApplication::processEvents();
  // Already cleared although nothing has scrolled yet, so later builds do not start a second
  // selection.
  EXPECT_FALSE(presenter->messageGuidToShow());
  EXPECT_TRUE(scroller.calls.isEmpty());
  clock.advance(200ms);
  EXPECT_EQ(presenter->highlightedMessageGuid(), QStringLiteral("100:{m0}"));
  // The selection scrolls once and highlights the same message, as a tap on it would.
  EXPECT_EQ(scroller.calls.size(), 1);
}

TEST_F(ChatStreamPresenterTest, ScrollingAwayOpensTheSearchAndShortTextsLeaveTheListUnfiltered) {
  auto chat = privateChat();
  saveMessages(kPartner, 8);
  open(chat);
  ASSERT_TRUE(loadedAndBuilt());
  // Includes the day chip, so it is compared with later row counts and not with the 8 saved
  // messages.
  const int all = provider->rowCount();
  // The limit is an offset of 200: at 199 the search stays closed, at 200 it opens.
  presenter->scrolled(199);
  presenter->rebuild();
  EXPECT_FALSE(presenter->showSearchWidget());
  presenter->scrolled(200);
  QApplication::processEvents();
  presenter->rebuild();
  EXPECT_TRUE(presenter->showSearchWidget());
  EXPECT_TRUE(presenter->inSearchMode());
  EXPECT_EQ(presenter->floatingButton(), ChatStreamPresenter::FloatingButton::small);
  EXPECT_FALSE(presenter->showsComposer() && presenter->inSearchMode() &&
               presenter->titleActions() ==
                   std::vector<TitleAction>{TitleAction::call});  // no call while searching

  // One or two characters: the text is dropped and the list stays unfiltered.
  presenter->_searchChanged("me");
  // Waits for any reload the text may have caused; otherwise the count could be read while rows
  // are still changing.
  ASSERT_TRUE(test::waitUntil([&] { return loaded(*provider); }));
  EXPECT_EQ(provider->rowCount(), all);
  EXPECT_TRUE(presenter->currentSearchString().isEmpty());
  // Three characters filter, as typed.
  presenter->scrolled(0);
  // Going to 0 and away again opens the search afresh after the short text was dropped.
  presenter->scrolled(300);
  presenter->rebuild();
  presenter->_searchChanged("message 7");
  // The loaded state alone could still be that of the old query, so the wait also asks for fewer
  // rows.
  ASSERT_TRUE(test::waitUntil([&] { return loaded(*provider) && provider->rowCount() < all; }));
  EXPECT_TRUE(presenter->inSearchMode());
  // Back near the newest message a search of 3 or more stays.
  presenter->scrolled(0);
  presenter->rebuild();
  EXPECT_TRUE(presenter->inSearchMode());
  EXPECT_TRUE(presenter->showSearchWidget());

  // Scrolling to the bottom leaves the search, then scrolls in 500 ms.
  presenter->_scrollToBottom();
  // The search is left first and the scroll follows later, so the log stays empty for a while
  // after the call.
  ASSERT_TRUE(test::waitUntil([&] { return !scroller.calls.isEmpty(); }));
  EXPECT_EQ(scroller.calls.last(), "offset 0 in 500");
  EXPECT_FALSE(presenter->inSearchMode());
  EXPECT_TRUE(presenter->currentSearchString().isEmpty());
}

// The button changes only for a message that arrives while the reader is away from the newest one.
TEST_F(ChatStreamPresenterTest, NewMessagesWhileScrolledAwayGiveTheRedButton) {
  auto chat = privateChat();
  saveMessages(kPartner, 3);
  open(chat);
  ASSERT_TRUE(loadedAndBuilt());
  presenter->scrolled(500);
  presenter->rebuild();
  EXPECT_EQ(presenter->floatingButton(), ChatStreamPresenter::FloatingButton::small);
  auto m = std::make_shared<ChatMessage>(kPartner, QStringLiteral("100:{new}"),
                                         ChatMessageType::regularMessage);
  m->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
  m->chatMessageData->content = QByteArray("new");
  m->senderGuid = kPartner;
  // Two hours after the saved ones, which end at 09:02, so this message becomes the newest row on
  // the same day and adds no second chip.
  m->sendDate = DateTime::utc(2024, 3, 15, 11);
  m->readDate = m->sendDate;
  MessagesDbProvider::instance().saveChatMessage(m);
  ASSERT_TRUE(test::waitUntil([&] {
    // The item count follows a build, so each try of the wait rebuilds first.
    presenter->rebuild();
    return presenter->itemCount() == 5;  // three messages, a day chip and the new one
  }));
  EXPECT_TRUE(presenter->newMessagesArrived());
  EXPECT_EQ(presenter->floatingButton(), ChatStreamPresenter::FloatingButton::newMessages);
  presenter->_onNewMessageButton();
  EXPECT_FALSE(presenter->newMessagesArrived());
  // Returning near the newest message clears it too.
  presenter->scrolled(500);
  // An offset of 100 is below the limit of 200, so the screen counts as being at the newest
  // messages again.
  presenter->scrolled(100);
  EXPECT_FALSE(presenter->scrolledAway());
  EXPECT_EQ(presenter->floatingButton(), ChatStreamPresenter::FloatingButton::none);
}

// The presenter's flags and the provider's filters have to change together, so both are checked
// after each toggle.
TEST_F(ChatStreamPresenterTest, FiltersSwitchEachOtherOff) {
  open(privateChat());
  presenter->_toggleFilterStarred();
  EXPECT_TRUE(presenter->filterStarred());
  EXPECT_EQ(provider->starred(), true);
  presenter->_toggleFilterScheduled();
  EXPECT_TRUE(presenter->filterScheduled());
  EXPECT_FALSE(presenter->filterStarred());
  // The provider's filter is a three-way value. Off means nullopt, which leaves it out of the
  // query; false would ask for messages without a star.
  EXPECT_EQ(provider->starred(), std::nullopt);
  EXPECT_EQ(provider->scheduled(), true);
  presenter->_toggleFilterStarred();
  EXPECT_FALSE(presenter->filterScheduled());
  EXPECT_EQ(provider->scheduled(), std::nullopt);
  // The same toggle a second time switches the filter off and leaves the list unfiltered.
  presenter->_toggleFilterStarred();
  EXPECT_EQ(provider->starred(), std::nullopt);
}

TEST_F(ChatStreamPresenterTest, TitleBarActionsFollowTheDeviceAndTheCallState) {
  auto chat = privateChat();
  open(chat);
  // In the default state, online and with calls enabled, the call button stands alone.
  EXPECT_EQ(presenter->titleActions(), std::vector<TitleAction>{TitleAction::call});
  EXPECT_TRUE(presenter->callButtonEnabled());
  states->avc = true;
  // A running call disables the button.
  EXPECT_FALSE(presenter->callButtonEnabled());
  states->isOnline = false;
  // Offline, the network sign takes the place of the call button.
  EXPECT_EQ(presenter->titleActions(), std::vector<TitleAction>{TitleAction::noNetwork});
  // One hour ahead in microseconds. The LL matters: 3600 times 1000000 is 3,600,000,000, more than
  // a 32-bit int can hold.
  partner->setMuteEndDate(DateTime::fromMicrosecondsSinceEpoch(
      DateTime::nowUtc().microsecondsSinceEpoch() + 3600LL * 1000000, true));
  EXPECT_EQ(presenter->titleActions(),
            (std::vector<TitleAction>{TitleAction::noNetwork, TitleAction::multiAction}));
  states->calls = false;
  states->isOnline = true;
  // Online again but with calls disabled, neither the call button nor the network sign is left.
  // The mute still gives the multi-action button.
  EXPECT_EQ(presenter->titleActions(), std::vector<TitleAction>{TitleAction::multiAction});
}

TEST_F(ChatStreamPresenterTest, MultiActionButtonByItsReasons) {
  auto chat = privateChat();
  open(chat);
  EXPECT_EQ(presenter->multiActionButton().kind, MultiActionButton::Kind::none);
  partner->setMuteEndDate(DateTime::fromMicrosecondsSinceEpoch(
      DateTime::nowUtc().microsecondsSinceEpoch() + 3600LL * 1000000, true));
  const MultiActionButton muted = presenter->multiActionButton();
  EXPECT_EQ(muted.kind, MultiActionButton::Kind::muted);
  EXPECT_EQ(muted.icon, "muted");
  // With muting as the only reason there is one option and the button shows that reason directly
  // instead of a menu.
  EXPECT_EQ(presenter->multiActionOptions().size(), 1u);

  // A private chat without a contact counts as muted.
  auto lonely = std::make_shared<PrivateChat>(
      QStringLiteral("0:{55555555-5555-4555-8555-555555555555}"), true);
  addChat(lonely);
  // No initState() or build: the muted state is worked out from the chat and its contact when
  // asked.
  other = std::make_unique<ChatStreamPresenter>(lonely, std::nullopt, provider.get());
  EXPECT_TRUE(other->isChatMuted());

  // A group whose mute ended is not muted, and its end is cleared on the object.
  auto g = group();
  // One second in the past, so the mute has just run out.
  g->muteEndDate = DateTime::fromMicrosecondsSinceEpoch(
      DateTime::nowUtc().microsecondsSinceEpoch() - 1000000, true);
  ChatStreamPresenter forGroup(g, std::nullopt, provider.get());
  EXPECT_FALSE(forGroup.isChatMuted());
  // Asking whether the group is muted has this side effect; the end date was still set before
  // isChatMuted() ran.
  EXPECT_FALSE(g->muteEndDate);
}

TEST_F(ChatStreamPresenterTest, MutedWithPinnedMessagesGivesTheMenuOfTwoOptions) {
  auto chat = privateChat();
  saveMessages(kPartner, 2);
  // The stored message is loaded, pinned and saved again before the screen opens, so the
  // provider's first load already finds the pin.
  auto pinned = MessagesDbProvider::instance().loadMessageNow("100:{m1}");
  ASSERT_TRUE(pinned);
  pinned->pinned = true;
  MessagesDbProvider::instance().saveChatMessage(pinned);
  partner->setMuteEndDate(kMutePermanentDate());
  open(chat);
  ASSERT_TRUE(loadedAndBuilt());
  ASSERT_TRUE(provider->hasPinnedMessages());
  const MultiActionButton button = presenter->multiActionButton();
  // Two reasons at once, the pinned messages and the mute, turn the single button into a menu with
  // the pinned strip first.
  EXPECT_EQ(button.kind, MultiActionButton::Kind::menu);
  EXPECT_EQ(button.icon, "menu_circle");
  const auto options = presenter->multiActionOptions();
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].action, MultiActionOption::Action::togglePinnedStrip);
  EXPECT_EQ(options[0].icon, "pin_solid");
  EXPECT_EQ(options[1].action, MultiActionOption::Action::unmute);
  presenter->runMultiActionOption(MultiActionOption::Action::togglePinnedStrip, nullptr);
  // The fake starts with the strip open, so one toggle closes it. The option's icon then changes
  // from the solid pin to the plain one.
  EXPECT_FALSE(settings->pinnedOpen);
  EXPECT_EQ(presenter->multiActionOptions()[0].icon, "pin");
}

TEST_F(ChatStreamPresenterTest, ACitationOfADeletedMessageShowsNothing) {
  open(privateChat());
  std::vector<std::shared_ptr<ChatMessage>> shown;
  QObject::connect(presenter.get(), &ChatStreamPresenter::citedMessageLoaded,
                   [&](std::shared_ptr<ChatMessage> m) { shown.push_back(m); });
  // No such message is in the fake, so the lookup gives null and citedMessageLoaded must not fire.
  presenter->_highlightCitedMessage("100:{gone}");
  auto cited = std::make_shared<ChatMessage>(kPartner, QStringLiteral("100:{cited}"),
                                             ChatMessageType::regularMessage);
  messages->messages[cited->guid()] = cited;
  presenter->_highlightCitedMessage(cited->guid());
  // Both lookups must have run. Waiting for the shown message alone could end before the first
  // lookup had its chance to emit something wrong.
  ASSERT_TRUE(test::waitUntil([&] { return messages->lookups.size() == 2 && !shown.empty(); }));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.front(), cited);
}

TEST_F(ChatStreamPresenterTest, AKeyboardInsetOrPendingOptionsBringTheListBack) {
  open(privateChat());
  presenter->scrolled(400);
  presenter->rebuild();
  EXPECT_TRUE(presenter->scrolledAway());
  // An inset above 100 counts as an open keyboard. At 101 the next build drops the scrolled-away
  // state; at 100, tried further down, it stays.
  StickyBottomAppBar::setBottomInsetProvider([] { return 101; });
  presenter->rebuild();
  EXPECT_FALSE(presenter->scrolledAway());
  // A changed inset gives the body a new key.
  const quint64 key = presenter->bodyKey();
  presenter->didChangeMetrics(101);
  QApplication::processEvents();
  EXPECT_GT(presenter->bodyKey(), key);
  EXPECT_EQ(presenter->inputHeight(), 101);
  StickyBottomAppBar::setBottomInsetProvider([] { return 100; });
  // Through 0 and away again, because the inset has taken the scrolled-away state back.
  presenter->scrolled(0);
  presenter->scrolled(400);
  presenter->rebuild();
  EXPECT_TRUE(presenter->scrolledAway());
  presenter->_onMessageEntered("x");
  // A citation counts as pending options just like a destruction setting, provided the composer
  // holds text.
  presenter->setCitation(CitationContent{}, ChatMessageDirection::fromMe);
  presenter->rebuild();
  EXPECT_FALSE(presenter->scrolledAway());
}

// These rules are static functions, so they run without the fixture, a database or an open screen.
TEST(ChatStreamRulesTest, PinnedCardsAndTaps) {
  for (int n = 1; n <= 10; ++n) {
    // The strip's width is shared evenly with a limit of 92. At 600 wide, six cards would get 100
    // and are held at 92, while seven get about 85.7.
    EXPECT_DOUBLE_EQ(ChatStreamPresenter::pinnedCardWidth(600, n), std::min(600.0 / n, 92.0));
  }
  auto message = [](MessageContentType type) {
    auto m = std::make_shared<ChatMessage>(kPartner, QStringLiteral("100:{p}"),
                                           ChatMessageType::regularMessage);
    m->chatMessageData = std::make_shared<ChatMessageData>(type);
    return m;
  };
  EXPECT_TRUE(ChatStreamPresenter::pinnedTapIsMessageTap(*message(MessageContentType::plainText)));
  EXPECT_TRUE(ChatStreamPresenter::pinnedTapIsMessageTap(*message(MessageContentType::vCard)));
  EXPECT_TRUE(ChatStreamPresenter::pinnedTapIsMessageTap(*message(MessageContentType::location)));
  EXPECT_FALSE(
      ChatStreamPresenter::pinnedTapIsMessageTap(*message(MessageContentType::attachment)));
  auto vanishing = message(MessageContentType::attachment);
  // The attachment from above with destruction info added: a vanishing message takes the message's
  // own tap whatever its type.
  vanishing->chatMessageData->destructionInfo = DestructionInfo{};
  EXPECT_TRUE(ChatStreamPresenter::pinnedTapIsMessageTap(*vanishing));
}

// The edit, the planned time and the destruction setting can each be taken back alone, without
// touching the text or the others.
TEST_F(ChatStreamPresenterTest, SummaryRowCallbacksLeaveTheComposerText) {
  open(privateChat());
  presenter->textController()->setText("draft text");
  auto edited = std::make_shared<ChatMessage>(kPartner, QStringLiteral("100:{e}"),
                                              ChatMessageType::regularMessage);
  presenter->setEditedMessage(edited);
  presenter->cancelEditing();
  EXPECT_FALSE(presenter->editedMessage());
  EXPECT_EQ(presenter->textController()->text(), "draft text");
  // Tells the presenter that the composer holds text, the condition for keeping pending options.
  presenter->_onMessageEntered("draft text");
  MessageConfiguration configuration;
  configuration.destructionInfo = DestructionInfo{};
  configuration.shippingDate = DateTime::nowUtc();
  presenter->setMessageConfiguration(configuration);
  // Clears only the shipping date; the destruction setting stays until it is removed by its own
  // call.
  presenter->removeScheduledTime();
  EXPECT_FALSE(presenter->messageConfiguration()->shippingDate);
  EXPECT_TRUE(presenter->messageConfiguration()->destructionInfo);
  presenter->removeSelfDestruction();
  EXPECT_FALSE(presenter->messageConfiguration()->destructionInfo);
}

}  // namespace
}  // namespace mervo::chat_stream_presenter_test
