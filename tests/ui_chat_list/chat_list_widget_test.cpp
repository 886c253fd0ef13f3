// The chat list in an offscreen window over the fake source: the rows it draws, the tap that
// waits for the read marks, the home page's factory, and screenshots in both themes
// (build/ci/tests/screenshots/chat_list/). Redraws over the same body: chat_list_rebuild_test.
#include "chat_list_widget_fixture.h"

namespace mervo::chat_list_widget_test {
namespace {

// The two chats are handed over in the wrong order, "old" first, and the row checks expect "new"
// at index 0, so the test fails if the list keeps the source's order.
TEST_F(ChatListWidgetTest, SpinnerDuringTheFirstReloadThenSortedRowsWithTheirBadges) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  // The gate has to be closed before show(), because show() starts the first reload. With it open,
  // the chats could arrive before the spinner state is looked at.
  source.refreshGate.close();
  source.chats = {rowChat(QStringLiteral("old"), QStringLiteral("Old"), 0,
                          chatListRepOf(QStringLiteral("bye")), 3),
                  rowChat(QStringLiteral("new"), QStringLiteral("New"), 120,
                          chatListRepOf(QStringLiteral("hi")), 0)};
  ChatListWidget* list = show(ui);
  auto* body = list->body()->findChild<QScrollArea*>(QStringLiteral("chatListScroll"));
  ASSERT_TRUE(body);
  // The scroll area already exists as a child while the reload runs and is merely hidden, so the
  // test asks for its visibility and not for its absence.
  EXPECT_FALSE(body->isVisible()) << "the first reload shows the spinner";

  source.refreshGate.open();
  test::UiFixture::processEvents();
  ASSERT_EQ(list->rows().size(), 2);
  EXPECT_EQ(list->rows()[0]->chat()->guid(), QStringLiteral("new"));
  // The scroll area is looked up again and the earlier pointer is not reused: the body is replaced
  // once the chats have loaded, which can take the old scroll area with it.
  EXPECT_TRUE(list->body()->findChild<QScrollArea*>()->isVisible());
  auto* badge = list->rows()[0]->findChild<QLabel*>(QStringLiteral("chatListBadge"));
  ASSERT_TRUE(badge);
  EXPECT_TRUE(badge->isVisible());
  // "new" has 120 unread messages, more than the badge spells out, so the label reads "99+" and
  // not "120".
  EXPECT_EQ(badge->text(), QStringLiteral("99+"));
  // A row without unread messages still owns a badge label that is hidden. Code that looks for the
  // badge must therefore test its visibility, not whether it is found.
  EXPECT_FALSE(list->rows()[1]->findChild<QLabel*>(QStringLiteral("chatListBadge"))->isVisible());
  EXPECT_EQ(list->findChildren<QWidget*>(QStringLiteral("chatListEmptyRow")).size(), 2);
  EXPECT_FALSE(list->findChild<QLabel*>(QStringLiteral("chatListEmptyText")));
  // The counts are exact so that a listener added twice, for example once per rebuilt body, shows
  // up here. For the contacts the sum is 1 for the list plus 2 rows.
  EXPECT_EQ(source.listenerCount(QStringLiteral("controller")), 1);
  EXPECT_EQ(source.listenerCount(QStringLiteral("incoming")), 1);
  EXPECT_EQ(source.listenerCount(QStringLiteral("contacts")), 3) << "the list and each row";
  EXPECT_GE(source.shareChecks, 1) << "shared files are checked once no reload runs";

  // A redraw without a new key keeps the rows.
  const int builds = list->bodyBuilds();
  // A QPointer turns null when its widget is destroyed. Checking it after the notification shows
  // that this very row object survived, which an equal number of rows would not show.
  QPointer<ChatListEntryWidget> first = list->rows()[0];
  source.notify(QStringLiteral("controller"));
  test::UiFixture::processEvents();
  EXPECT_EQ(list->bodyBuilds(), builds);
  EXPECT_TRUE(first);

  // The count is read after the clock has moved five seconds and covers the whole test, the redraw
  // above included: the query has run by now, and it has run once.
  ui.advance(std::chrono::seconds(5));
  test::UiFixture::processEvents();
  EXPECT_EQ(source.permissionQueries, 1);
}

// The rows of one build read their contacts in one go before they are built, so that the first
// frame shows their names (the contacts' maps are rebuilt after it), and before each listens to
// its own. The pinned tiles read theirs too; a group has no contact of its own.
TEST_F(ChatListWidgetTest, TheRowsOfOneBuildReadTheirContactsTogetherBeforeTheyAreBuilt) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  // Each chat is handed the address of source.preloadedContacts, not a snapshot, so a preload made
  // after the chat was created can still be seen when its title is read.
  const auto contactChat = [this](const QString& guid, const QString& name, int daysAgo) {
    auto chat = std::make_shared<test::ContactTitledChat>(guid, name, &source.preloadedContacts);
    chat->chatListRep = chatListRepOf(QStringLiteral("hi"));
    chat->lastMessageDate = DateTime::now().toUtc().addDays(-daysAgo);
    return chat;
  };
  auto pinned = contactChat(QStringLiteral("p"), QStringLiteral("Pia"), 0);
  pinned->pinPosition = 1;
  source.pinned = std::vector<std::shared_ptr<Chat>>{pinned};
  source.chats = {contactChat(QStringLiteral("a"), QStringLiteral("Ann"), 0),
                  contactChat(QStringLiteral("b"), QStringLiteral("Bo"), 1),
                  rowChat(QStringLiteral("g"), QStringLiteral("Team"), 0,
                          chatListRepOf(QStringLiteral("yo")), 2)};
  // The type is changed after the chat is in the list and before show() reads it. As a group, "g"
  // must be missing from both the "preload" and the "listen" entries checked below.
  source.chats.back()->type = ChatType::group;
  ChatListWidget* list = show(ui);
  ASSERT_EQ(list->rows().size(), 3);
  ASSERT_TRUE(list->rows()[0]->listenersAdded());
  // The titles are collected before any further events are processed, so they are the names the
  // rows have right after show(). A later refresh cannot hide a row that was built without its
  // contact.
  QStringList titles;
  for (ChatListEntryWidget* row : list->rows()) {
    titles << row->findChild<QLabel*>(QStringLiteral("chatListTitle"))->text();
  }
  EXPECT_EQ(titles, QStringList({"Ann", "Bo", "Team"}));
  auto* tile = list->findChild<PinnedChatWidget*>();
  ASSERT_TRUE(tile);
  auto* tileTitle = tile->findChild<QLabel*>(QStringLiteral("pinnedChatTitle"));
  ASSERT_TRUE(tileTitle);
  EXPECT_EQ(tileTitle->text(), QStringLiteral("Pia"));

  // contactReads is one log of preloads and listens in the order they happened. The joined text
  // serves as the failure message, so a wrong order can be read directly from the test output.
  const QString reads = source.contactReads.join(QLatin1Char('|'));
  ASSERT_GE(source.contactReads.size(), 2) << reads.toStdString();
  // The pinned tiles preload first and the rows second, each as a single entry that names its
  // whole batch. One read per row would give "preload a" and "preload b" instead of "preload a,b".
  EXPECT_EQ(source.contactReads[0], QStringLiteral("preload p")) << reads.toStdString();
  EXPECT_EQ(source.contactReads[1], QStringLiteral("preload a,b")) << reads.toStdString();
  QStringList listened = source.contactReads.filter(QStringLiteral("listen "));
  // The order in which the widgets start to listen is not part of the rule, so the entries are
  // sorted before they are compared. What matters is their place relative to the preload, checked
  // in the loop below.
  listened.sort();
  EXPECT_EQ(listened, QStringList({"listen a", "listen b", "listen p"})) << reads.toStdString();
  for (const char* guid : {"a", "b"}) {
    // indexOf gives -1 for an entry that is missing, which would make a missing preload look
    // early. The comparison relies on the checks above, which find the preload at index 1 and the
    // "listen" entries present.
    EXPECT_LT(source.contactReads.indexOf(QStringLiteral("preload a,b")),
              source.contactReads.indexOf(QStringLiteral("listen ") + QLatin1String(guid)));
  }
}

TEST_F(ChatListWidgetTest, RowsFollowTheirChatUnderTheirOwnTagAndRedrawOnlyOnANewPreview) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  auto chat = rowChat(QStringLiteral("a"), QStringLiteral("Ann"), 0,
                      chatListRepOf(QStringLiteral("hi")), 0);
  source.chats = {chat};
  ChatListWidget* list = show(ui);
  ASSERT_EQ(list->rows().size(), 1);
  ChatListEntryWidget* row = list->rows()[0];
  ASSERT_TRUE(row->listenersAdded());
  EXPECT_TRUE(row->listenerTag().startsWith(QStringLiteral("CLEW#")));
  // The source files its item listeners under kind, listener tag and chat guid, joined with bars.
  // With the tag in the key, two widgets that show the same chat hold separate entries.
  const QString chatKey = QStringLiteral("chat|") + row->listenerTag() + QStringLiteral("|a");
  ASSERT_TRUE(source.itemListeners.count(chatKey));
  ASSERT_TRUE(source.itemListeners.count(QStringLiteral("contact|") + row->listenerTag() +
                                         QStringLiteral("|a")));

  // Not cached yet: nothing.
  const int draws = row->draws();
  const int reloads = source.refreshes;
  // The listener is called by hand in place of a notification from the source. source.cache has no
  // entry for "a" yet, so the row has nothing to compare with and must not draw again.
  source.itemListeners.at(chatKey)(QStringLiteral("a"));
  test::UiFixture::processEvents();
  EXPECT_EQ(row->draws(), draws);

  // The cached copy with a new preview: the row redraws and tells the list.
  auto stored = rowChat(QStringLiteral("a"), QStringLiteral("Ann"), 4,
                        chatListRepOf(QStringLiteral("news")), 0);
  // The cached chat is a new object with the same guid, as after a store, and not the instance the
  // row was built with. The row has to find it by guid.
  source.cache[QStringLiteral("a")] = stored;
  source.itemListeners.at(chatKey)(QStringLiteral("a"));
  test::UiFixture::processEvents();
  // The reload may have replaced the row widget, so the old pointer must not be used any more.
  // value(0) gives null for an empty list, which the next assertion reports without reading past
  // the end.
  row = list->rows().value(0);
  ASSERT_TRUE(row);
  EXPECT_EQ(source.refreshes, reloads + 1) << "the first change of a chat reloads the list";
}

// A send stores the chat with the new last message and notifies its item listeners; the row
// shows the sent text at the next frame, before, during and after the list's reload, and as the
// message goes from not sent to sent.
TEST_F(ChatListWidgetTest, ThePreviewShowsASentMessageAtTheNextFrame) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  auto chat = rowChat(QStringLiteral("a"), QStringLiteral("Ann"), 0,
                      chatListRepOf(QStringLiteral("hi")), 0);
  source.chats = {chat};
  ChatListWidget* list = show(ui);
  // The preview is read afresh on each call because a reload may swap the row. A missing row, a
  // missing line and a hidden line all give an empty string, so each of them fails the comparison
  // with the expected text.
  const auto preview = [&] {
    ChatListEntryWidget* row = rowOf(list, QStringLiteral("a"));
    auto* line = row ? row->findChild<ChatListPreviewLine*>() : nullptr;
    return line && line->isVisible() ? line->accessibleName() : QString();
  };
  ASSERT_EQ(preview(), QStringLiteral("hi"));

  source.refreshGate.close();  // the reload the change starts takes its time
  for (const bool sent : {false, true}) {
    // Each round makes a new representation with the same text; only isSent differs. The line must
    // show the text in both rounds, also when the second change alters nothing but the sending
    // state.
    auto rep = chatListRepOf(QStringLiteral("On my way"), false, true);
    rep->isSent = sent;
    chat->chatListRep = rep;
    chat->lastMessageDate = DateTime::now().toUtc();
    source.cache[QStringLiteral("a")] = chat;
    // The listeners are picked by kind and guid, leaving the tag open, so whichever widgets listen
    // to chat "a" at this moment are told. After a reload the tag may no longer be the one from
    // the start.
    for (const auto& [listenerKey, listener] : source.itemListeners) {
      if (listenerKey.startsWith(QStringLiteral("chat|")) &&
          listenerKey.endsWith(QStringLiteral("|a")))
        listener(QStringLiteral("a"));
    }
    // One step of 16 ms is about one frame at 60 Hz. The gate is still closed here, so the text
    // can only come from the row's own update and not from the reloaded list.
    ui.advance(std::chrono::milliseconds(16));
    EXPECT_EQ(preview(), QStringLiteral("On my way")) << "sent " << sent;
    // Opening the gate lets the held reload finish, and the text is checked again because the
    // reloaded rows must not fall back to "hi". The gate is closed afterwards so that the next
    // round starts under the same conditions.
    source.refreshGate.open();
    test::UiFixture::processEvents();
    ui.advance(std::chrono::milliseconds(16));
    EXPECT_EQ(preview(), QStringLiteral("On my way")) << "after the reload, sent " << sent;
    source.refreshGate.close();
  }
  source.refreshGate.open();
}

TEST_F(ChatListWidgetTest, ARowRedrawsOnlyForANewRepresentationAndLeavesNoListener) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  auto chat = rowChat(QStringLiteral("a"), QStringLiteral("Ann"), 0,
                      chatListRepOf(QStringLiteral("hi")), 0);
  // The row is built without a list, and its callback only counts. That separates what the row
  // reports from what a list would do with the report, such as reloading and replacing the row.
  int reports = 0;
  auto* row = new ChatListEntryWidget(
      chat, {}, false, false, {}, [&reports](std::shared_ptr<Chat>) { ++reports; }, &source);
  ui.pages->addWidget(row);
  test::UiFixture::processEvents();
  ASSERT_TRUE(row->listenersAdded());
  const QString key = QStringLiteral("chat|") + row->listenerTag() + QStringLiteral("|a");
  // The cache gets the same chat object the row already shows. The first notification still counts
  // as one report; from the second on, the representation is known and nothing happens.
  source.cache[QStringLiteral("a")] = chat;

  source.itemListeners.at(key)(QStringLiteral("a"));
  test::UiFixture::processEvents();
  EXPECT_EQ(reports, 1);
  // The number of draws is taken after the first report, since that one may have drawn the row.
  // Taken earlier, it would make the following equality fail for the wrong reason.
  const int draws = row->draws();
  source.itemListeners.at(key)(QStringLiteral("a"));
  test::UiFixture::processEvents();
  EXPECT_EQ(reports, 1) << "the same representation: nothing";
  EXPECT_EQ(row->draws(), draws);

  // The open conversation's list still loading: its notification changes nothing.
  source.conversationSettled = false;
  // The chat gets its new representation before either notification is sent. The first one is
  // ignored only because the conversation is not settled, and the second, with the same data,
  // brings the count from 1 to 2.
  chat->chatListRep = chatListRepOf(QStringLiteral("later"));
  source.notify(QStringLiteral("conversation"));
  test::UiFixture::processEvents();
  EXPECT_EQ(row->draws(), draws);
  source.conversationSettled = true;
  source.notify(QStringLiteral("conversation"));
  test::UiFixture::processEvents();
  EXPECT_EQ(reports, 2);
  EXPECT_GT(row->draws(), draws);

  // The tag is copied now because it is needed for the expected keys after the row has been
  // deleted.
  const QString tag = row->listenerTag();
  // Earlier removals are dropped from the log, so the comparison below sees just what the row's
  // destructor removes. It is exact in content and in order: a listener left behind would be
  // called on a deleted row.
  source.removed.clear();
  delete row;
  EXPECT_EQ(source.removed,
            (QStringList{QStringLiteral("conversation"), QStringLiteral("chat|") + tag,
                         QStringLiteral("contact|") + tag, QStringLiteral("contacts")}));
  EXPECT_TRUE(source.itemListeners.empty());
}

TEST_F(ChatListWidgetTest, PinnedTilesAboveTheRowsOpenTheirChatAfterTheReadMarks) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  std::vector<std::shared_ptr<Chat>> pinned;
  for (int i = 0; i < 3; ++i) {
    auto chat = rowChat(QStringLiteral("p%1").arg(i), QStringLiteral("Pinned %1").arg(i),
                        i == 1 ? 4 : 0, chatListRepOf(QStringLiteral("news")), 0);
    // The positions run against the order of creation: p0 gets 2, p1 gets 1 and p2 gets 0. The
    // tiles must therefore appear as p2, p1, p0, which a row that ignores pinPosition would not
    // give.
    chat->pinPosition = 2 - i;
    pinned.push_back(chat);
  }
  source.pinned = pinned;
  ChatListWidget* list = show(ui);
  const QList<PinnedChatWidget*> tiles = list->pinnedTiles();
  ASSERT_EQ(tiles.size(), 3);
  auto* row = list->findChild<PinnedChatsRow*>();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->tiles()[0]->chat()->guid(), QStringLiteral("p2")) << "by pin position";
  EXPECT_FALSE(list->findChild<QLabel*>(QStringLiteral("chatListEmptyText")));
  // Index 1 is p1, the only chat created with unread messages (4). It is the tile that must show
  // both the badge and the preview card.
  PinnedChatWidget* unread = row->tiles()[1];
  EXPECT_TRUE(unread->findChild<QLabel*>(QStringLiteral("chatListBadge"))->isVisible());
  EXPECT_TRUE(unread->findChild<QWidget*>(QStringLiteral("pinnedPreviewCard"))->isVisible());
  EXPECT_FALSE(row->tiles()[0]->findChild<QLabel*>(QStringLiteral("chatListBadge"))->isVisible());
  EXPECT_TRUE(unread->listenerTag().startsWith(QStringLiteral("PCW#")));

  // With the mark gate closed, the tap stays between marking the chat as read and selecting it. An
  // empty selection here and "p1" after the gate opens prove the order of the two steps.
  source.markGate.close();
  click(unread);
  EXPECT_TRUE(selectedGuids.isEmpty());
  source.markGate.open();
  test::UiFixture::processEvents();
  EXPECT_EQ(selectedGuids, QStringList{QStringLiteral("p1")});

  // A short drag at once, without a long press: the tile moves and the chats are renumbered.
  source.calls.clear();
  // The last tile is p0. It is dragged from its own centre to the centre of the first tile, and
  // the target is converted from the row's coordinates into the tile's own, because mouse events
  // carry positions local to their receiver.
  PinnedChatWidget* last = row->tiles()[2];
  const QPointF grab(last->width() / 2.0, last->height() / 2.0);
  const QPointF target = last->mapFrom(row, row->tiles()[0]->geometry().center());
  QMouseEvent press(QEvent::MouseButtonPress, grab, last->mapToGlobal(grab), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(last, &press);
  // As in a real move event, the changed button is NoButton while the held buttons still contain
  // the left one. A handler that tells a drag by the held buttons needs exactly this combination.
  QMouseEvent move(QEvent::MouseMove, target, last->mapToGlobal(target), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(last, &move);
  // The release point is again the tile's centre, but its global position is computed after the
  // move and so follows the tile to where it is now.
  const QPointF dropped(last->width() / 2.0, last->height() / 2.0);
  QMouseEvent release(QEvent::MouseButtonRelease, dropped, last->mapToGlobal(dropped),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(last, &release);
  test::UiFixture::processEvents();
  // Dropping p0 in front turns p2, p1, p0 into p0, p2, p1. All three chats are saved with
  // positions 0, 1 and 2, since the move shifts the two others as well.
  EXPECT_EQ(source.calls,
            (QStringList{QStringLiteral("saveChat p0 0"), QStringLiteral("saveChat p2 1"),
                         QStringLiteral("saveChat p1 2")}))
      << "a drop is not a tap";
  // The one entry is "p1" from the tap before the drag. A drop that also counted as a tap would
  // add a second.
  EXPECT_EQ(selectedGuids.size(), 1);
}

TEST_F(ChatListWidgetTest, SearchFieldFiltersFromTwoCharactersAndAPressInTheListTakesItsFocus) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  source.chats = {rowChat(QStringLiteral("a"), QStringLiteral("Ann"), 0, nullptr, 0)};
  ChatListWidget* list = show(ui);
  QLineEdit* field = list->searchField()->entry()->lineEdit();
  ASSERT_TRUE(field);
  field->setFocus();
  // The number of reloads is taken before the first character, so the next check can tell that one
  // character neither enters the search mode nor starts a reload.
  const int reloads = source.refreshes;
  field->setText(QStringLiteral("A"));
  test::UiFixture::processEvents();
  EXPECT_FALSE(list->presenter().inSearchMode()) << "one character reports nothing";
  EXPECT_EQ(source.refreshes, reloads);
  field->setText(QStringLiteral("An"));
  test::UiFixture::processEvents();
  EXPECT_TRUE(list->presenter().inSearchMode());
  EXPECT_EQ(source.filters.back(), QStringLiteral("An"));
  ASSERT_TRUE(field->hasFocus());

  // The search has reloaded the list, so the row is fetched only now. A row pointer taken before
  // the search might belong to a widget that no longer exists.
  ASSERT_EQ(list->rows().size(), 1);
  ChatListEntryWidget* row = list->rows()[0];
  const QPointF at(4, 4);
  // Only a press is sent, without a release. The search field has to lose its focus on the press
  // itself and not when a tap is completed.
  QMouseEvent press(QEvent::MouseButtonPress, at, row->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(row, &press);
  EXPECT_FALSE(field->hasFocus());
}

// A long list draws its first screens of rows at once and the others as it scrolls to them:
// in the end every chat has one row, in the sorted order, with one divider between two rows,
// and a press in a late row takes the search field's focus like any other.
TEST_F(ChatListWidgetTest, ALongListBuildsItsLaterRowsAsItScrollsToThem) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  constexpr int kChats = 150;
  addNumberedChats(kChats);
  ChatListWidget* list = show(ui);
  // The next screens are built a few rows per turn once the first is drawn.
  ASSERT_TRUE(test::waitUntil([&] { return list->rows().size() >= 24; }));
  test::UiFixture::processEvents();
  // This count is taken before any scrolling. That it is below 150 shows that the later rows wait;
  // otherwise the loop below would have nothing to do and the test would prove little.
  const int first = int(list->rows().size());
  EXPECT_LT(first, kChats);
  auto* scroll = list->body()->findChild<QScrollArea*>(QStringLiteral("chatListScroll"));
  ASSERT_TRUE(scroll);
  // Each new batch of rows can make the content taller, so the maximum is read again at every
  // step. The limit of 100 steps ends the test with a failed size check if the list stops
  // building, where an open loop would hang.
  for (int step = 0; step < 100 && list->rows().size() < kChats; ++step) {
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    test::UiFixture::processEvents();
  }
  const QList<ChatListEntryWidget*> rows = list->rows();
  ASSERT_EQ(rows.size(), kChats);
  for (int i = 0; i < kChats; ++i) {
    // Chat "chat-i" must be row i. Equal numbers alone would not reveal a batch that was appended
    // twice while another was skipped, or one put in the wrong place.
    EXPECT_EQ(rows[i]->chat()->guid(), QStringLiteral("chat-%1").arg(i)) << i;
  }
  // 150 rows have 149 gaps. A divider lost or doubled where two batches meet changes this number.
  EXPECT_EQ(list->findChildren<QWidget*>(QStringLiteral("chatListDivider")).size(), kChats - 1);
  // processEvents() need not deliver deferred deletions, so they are sent explicitly. Without
  // this, a placeholder for pending rows that was already given to deleteLater() could still be
  // found as a child.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(list->findChild<QWidget*>(QStringLiteral("chatListPendingRows")));

  list->searchField()->entry()->lineEdit()->setFocus();
  ASSERT_TRUE(list->searchField()->entry()->lineEdit()->hasFocus());
  QWidget* late = rows.back();
  const QPointF at(late->width() / 2.0, late->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, late->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(late, &press);
  EXPECT_FALSE(list->searchField()->entry()->lineEdit()->hasFocus());
}

// The first frame of a long list holds the rows that fill its screen and no more; the next
// screens are built after it.
TEST_F(ChatListWidgetTest, TheFirstFrameOfALongListBuildsOnlyTheRowsItShows) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  constexpr int kChats = 150;
  addNumberedChats(kChats);
  // The list is created by hand and no events are processed until the filter below is installed.
  // Otherwise the first paint could be over before anything watches for it.
  auto* list = new ChatListWidget([](QString) {}, std::nullopt, &source);
  ui.pages->addWidget(list);
  ui.pages->setCurrentWidget(list);
  // The list's body is replaced once its chats have loaded: the content painted first counts.
  struct AtFirstPaint : QObject {
    ChatListWidget* list = nullptr;
    // -1 means that no paint of the content has been seen yet. It also makes the filter record
    // only the first one, because rows is 0 or more from then on.
    int rows = -1;
    int lowestRowEnd = 0;
    int viewport = 0;
    // An application-wide filter sees an event before its receiver does, so the rows are counted
    // just before the content paints itself. Returning false lets the paint go on as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint && rows < 0 &&
          watched->objectName() == QLatin1String("chatListContent")) {
        const QList<ChatListEntryWidget*> built = list->rows();
        rows = int(built.size());
        for (ChatListEntryWidget* row : built) {
          // The row sits inside a slidable wrapper, and it is the wrapper that has a position in
          // the content. The row's own y() would be relative to the wrapper and useless for
          // finding the lowest end.
          const QWidget* slidable = row->parentWidget();
          lowestRowEnd = std::max(lowestRowEnd, slidable->y() + slidable->height());
        }
        viewport =
            list->findChild<QScrollArea*>(QStringLiteral("chatListScroll"))->viewport()->height();
      }
      return false;
    }
  } atFirstPaint;
  atFirstPaint.list = list;
  qApp->installEventFilter(&atFirstPaint);
  test::UiFixture::processEvents();
  qApp->removeEventFilter(&atFirstPaint);
  // This guards the next check: if no paint was seen, lowestRowEnd and viewport are both still 0
  // and "greater or equal" would hold without any row.
  ASSERT_GT(atFirstPaint.rows, 0);
  // The two bounds belong together. The rows must reach at least the bottom edge of the viewport,
  // so no gap is painted, and yet be fewer than the 24 that are built soon afterwards.
  EXPECT_GE(atFirstPaint.lowestRowEnd, atFirstPaint.viewport);
  EXPECT_LT(atFirstPaint.rows, 24);
  EXPECT_TRUE(test::waitUntil([&] { return list->rows().size() >= 24; }));
  test::UiFixture::processEvents();
  // Nothing has scrolled, so the list must stop after the next screens. Building on until all 150
  // rows exist would pass the wait above but fail here.
  EXPECT_LT(list->rows().size(), kChats);
}

TEST_F(ChatListWidgetTest, TheFrameAfterTheFirstReloadPaintsItsRows) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  source.refreshGate.close();
  addNumberedChats(3);
  ChatListWidget* list = show(ui);
  ASSERT_TRUE(list->rows().isEmpty() || !list->rows().front()->isVisible()) << "the spinner";

  // Whatever the window paints first once the chats are there holds their rows.
  struct AtNextFrame : QObject {
    ChatListWidget* list = nullptr;
    // The optional has three outcomes: empty if no frame was seen, false for a frame without
    // visible rows, and true for one with them. The first two are told apart by the has_value()
    // assertion.
    std::optional<bool> rowsShown;
    bool eventFilter(QObject* watched, QEvent* event) override {
      // UpdateRequest is the event that makes a window repaint its changed areas, so the state at
      // this moment is what the frame will show. isWidgetType() must come before the cast, as the
      // filter sees events of objects that are no widgets too.
      if (event->type() == QEvent::UpdateRequest && !rowsShown && watched->isWidgetType() &&
          static_cast<QWidget*>(watched)->isWindow()) {
        const QList<ChatListEntryWidget*> rows = list->rows();
        rowsShown = !rows.isEmpty() && rows.front()->isVisible();
      }
      return false;
    }
  } atNextFrame;
  atNextFrame.list = list;
  qApp->installEventFilter(&atNextFrame);
  // The spinner's turns ask for frames: one is due when the chats arrive.
  list->update();
  // The gate is opened from within the event loop, with a frame already asked for by update().
  // Only the first frame is recorded, so a list that paints once more before its rows are in place
  // fails.
  QMetaObject::invokeMethod(
      qApp, [this] { source.refreshGate.open(); }, Qt::QueuedConnection);
  test::UiFixture::processEvents();
  qApp->removeEventFilter(&atNextFrame);
  ASSERT_TRUE(atNextFrame.rowsShown.has_value());
  EXPECT_TRUE(*atNextFrame.rowsShown);
  EXPECT_EQ(list->rows().size(), 3);
  EXPECT_EQ(source.contactRefreshes, 1) << "the contacts' map once the rows are drawn";
}

TEST_F(ChatListWidgetTest, WithoutChatsTheWelcomeText) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  ChatListWidget* list = show(ui);
  // The label exists only when there is nothing to list. Other tests check that it is missing with
  // ordinary chats and also with pinned chats alone.
  auto* text = list->findChild<QLabel*>(QStringLiteral("chatListEmptyText"));
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->text().startsWith(QStringLiteral("Welcome to mervo2.")));
  EXPECT_TRUE(list->rows().isEmpty());
}

TEST_F(ChatListWidgetTest, ATapWaitsForTheReadMarksEvenWhenTheReloadReplacesTheRow) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  source.chats = {rowChat(QStringLiteral("a"), QStringLiteral("Ann"), 2,
                          chatListRepOf(QStringLiteral("hi")), 0)};
  ChatListWidget* list = show(ui);
  ASSERT_EQ(list->rows().size(), 1);

  source.markGate.close();
  click(list->rows()[0]);
  // The read marks are requested during the click itself, while the selection comes only after
  // they are done. Checking both with the gate closed fixes this order.
  EXPECT_EQ(source.calls, QStringList{QStringLiteral("markChatRead a")});
  EXPECT_TRUE(selectedGuids.isEmpty()) << "selection waits for the read marks";
  source.markGate.open();
  test::UiFixture::processEvents();
  EXPECT_EQ(selectedGuids, QStringList{QStringLiteral("a")});
  EXPECT_TRUE(list->rows()[0]->isSelected());

  // The save of markChatRead reloads the list meanwhile: the row is gone, the selection comes.
  source.markGate.close();
  QPointer<ChatListEntryWidget> tapped = list->rows()[0];
  // The hook runs while the chat is being marked as read and reports it as changed, which starts a
  // reload in the middle of the tap. The rest of the tap then has to work without the row that
  // began it.
  source.onMarkRead = [this, list] { list->presenter()._chatItemChanged(source.chats[0]); };
  click(tapped);
  test::UiFixture::processEvents();
  EXPECT_FALSE(tapped) << "the reload replaced the row";
  source.markGate.open();
  test::UiFixture::processEvents();
  // There is one entry for each of the two taps. A tap that gave up because its row was gone would
  // leave only the first "a".
  EXPECT_EQ(selectedGuids, (QStringList{QStringLiteral("a"), QStringLiteral("a")}));
}

TEST_F(ChatListWidgetTest, AnOpenAndLaterChangesRedrawOnlyTheRowsTheyChange) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  addNumberedChats(3);
  // chat-0 gets unread messages so that the later check for a missing badge means something: the
  // badge must go away through the tap, without a reload.
  source.chats[0]->setUnreadCount(2);
  // The cache shares its chat objects with source.chats. When the row looks up its chat, it finds
  // the representation it already shows, so the notices below carry no new preview.
  for (const auto& chat : source.chats) source.cache[chat->guid()] = chat;
  ChatListWidget* list = show(ui, QStringLiteral("chat-1"));
  ASSERT_EQ(list->rows().size(), 3);
  const int builds = list->bodyBuilds();
  const int reloads = source.refreshes;
  // These pointers identify the row widgets, not just their chats. They tell whether a row was
  // kept or replaced by a new one with the same content.
  const QPointer<ChatListEntryWidget> second = rowOf(list, QStringLiteral("chat-1"));
  const QPointer<ChatListEntryWidget> third = rowOf(list, QStringLiteral("chat-2"));
  ASSERT_TRUE(second->isSelected());

  // The open: the tapped row takes the highlight from the selected one, and the open
  // conversation's notices with previews already shown reload nothing.
  click(rowOf(list, QStringLiteral("chat-0")));
  source.notify(QStringLiteral("conversation"));
  test::UiFixture::processEvents();
  EXPECT_EQ(selectedGuids, QStringList{QStringLiteral("chat-0")});
  EXPECT_EQ(source.refreshes, reloads);
  EXPECT_EQ(list->bodyBuilds(), builds);
  ASSERT_TRUE(rowOf(list, QStringLiteral("chat-0")));
  EXPECT_TRUE(rowOf(list, QStringLiteral("chat-0"))->isSelected());
  EXPECT_FALSE(rowOf(list, QStringLiteral("chat-0"))->description().badge);
  ASSERT_TRUE(second);
  // The row that loses the selection must itself stay alive and only drop its highlight. That is
  // why the pointer is asserted first and the state read through it.
  EXPECT_FALSE(second->isSelected());
  EXPECT_FALSE(second->description().highlight);

  // New previews in the same order: the reload of the first change, then the entry update of
  // the next, each rebuild only the changed row.
  for (const QString& text : {QStringLiteral("first news"), QStringLiteral("more news")}) {
    auto stored =
        rowChat(QStringLiteral("chat-1"), QStringLiteral("Chat 1"), 1, chatListRepOf(text), 1);
    // Both places get the new copy because the two rounds take different ways: the first change
    // reloads the list from the source, and the second updates just the entry.
    source.chats[1] = stored;
    source.cache[QStringLiteral("chat-1")] = stored;
    list->presenter()._chatItemChanged(stored);
    test::UiFixture::processEvents();
    EXPECT_EQ(list->bodyBuilds(), builds) << text.toStdString();
    EXPECT_EQ(rowOf(list, QStringLiteral("chat-2")), third.data()) << text.toStdString();
    ChatListEntryWidget* row = rowOf(list, QStringLiteral("chat-1"));
    ASSERT_TRUE(row);
    auto* preview = row->findChild<ChatListPreviewLine*>();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->preview().text, text);
  }
  // Two changes were reported but only the first one reloads, so the total is one more than before
  // and not two.
  EXPECT_EQ(source.refreshes, reloads + 1);

  // A change that moves the chat below another builds the body anew.
  auto older = rowChat(QStringLiteral("chat-1"), QStringLiteral("Chat 1"), 0,
                       chatListRepOf(QStringLiteral("old")), 5);
  // The braces copy the three pointers before the assignment replaces the vector, so reading
  // source.chats on the right side is fine. The result puts chat-1 behind chat-2.
  source.chats = {source.chats[0], source.chats[2], older};
  source.cache[QStringLiteral("chat-1")] = older;
  list->presenter()._chatItemChanged(older);
  test::UiFixture::processEvents();
  EXPECT_EQ(list->bodyBuilds(), builds + 1);
  // The rows are ordered by their y position in the list, since the map sorts by key. This checks
  // what is on the screen, independent of the order rows() returns; two rows at the same height
  // would collapse into one and fail the comparison.
  std::map<int, QString> byTop;
  for (ChatListEntryWidget* row : list->rows()) {
    byTop[row->mapTo(list, QPoint()).y()] = row->chat()->guid();
  }
  QStringList order;
  for (const auto& [top, guid] : byTop) order << guid;
  EXPECT_EQ(order, (QStringList{QStringLiteral("chat-0"), QStringLiteral("chat-2"),
                                QStringLiteral("chat-1")}));
}

TEST_F(ChatListWidgetTest, APressHeldStillOpensTheSecondaryClickMenuAndIsNoTap) {
  using namespace std::chrono_literals;
  test::UiFixture ui(Brightness::light, 1000, 700);
  source.chats = {rowChat(QStringLiteral("a"), QStringLiteral("Ann"), 2,
                          chatListRepOf(QStringLiteral("hi")), 0)};
  ChatListWidget* list = show(ui);
  ASSERT_EQ(list->rows().size(), 1);
  const QStringList menu{l10n::S::current()->markAllChatsAsRead()};
  // After a release no button is held any more, so the held buttons are empty there and equal to
  // the given button otherwise. Events are processed after each step, which lets a menu open
  // before the next check.
  const auto send = [](QWidget* row, QEvent::Type type, QPointF at, Qt::MouseButton button) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, at, row->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(row, &event);
    test::UiFixture::processEvents();
  };
  const QPointF at(40, 20);

  // The secondary click's menu, for comparison.
  send(list->rows()[0], QEvent::MouseButtonPress, at, Qt::RightButton);
  // The menu opened by the right button is checked first and then closed. The long press is
  // compared with the same list of texts, so the two ways cannot drift apart.
  EXPECT_EQ(test::dialogOptionTexts(ui.navigator), menu);
  ui.navigator.pop();
  test::UiFixture::processEvents();

  send(list->rows()[0], QEvent::MouseButtonPress, at, Qt::LeftButton);
  // The clock stops 1 ms short of the limit and then moves exactly onto it. The menu must be
  // absent at the first point and present at the second, which pins the delay to kLongPress.
  ui.advance(ChatListEntryWidget::kLongPress - 1ms);
  EXPECT_TRUE(test::dialogOptionTexts(ui.navigator).isEmpty());
  ui.advance(1ms);
  EXPECT_EQ(test::dialogOptionTexts(ui.navigator), menu);
  send(list->rows()[0], QEvent::MouseButtonRelease, at, Qt::LeftButton);
  EXPECT_TRUE(source.calls.isEmpty()) << "the release after a long press is no tap";
  EXPECT_TRUE(selectedGuids.isEmpty());
  ui.navigator.pop();
  test::UiFixture::processEvents();

  // A press that moves (a swipe) is neither a long press nor a tap; a short press is a tap.
  send(list->rows()[0], QEvent::MouseButtonPress, at, Qt::LeftButton);
  // The pointer moves 30 pixels sideways while pressed. This has to cancel the long press, so the
  // full second that follows opens no menu, and it must also keep the release from counting as a
  // tap.
  send(list->rows()[0], QEvent::MouseMove, at + QPointF(30, 0), Qt::LeftButton);
  ui.advance(1s);
  EXPECT_TRUE(test::dialogOptionTexts(ui.navigator).isEmpty());
  send(list->rows()[0], QEvent::MouseButtonRelease, at + QPointF(30, 0), Qt::LeftButton);
  send(list->rows()[0], QEvent::MouseButtonPress, at, Qt::LeftButton);
  ui.advance(100ms);
  send(list->rows()[0], QEvent::MouseButtonRelease, at, Qt::LeftButton);
  // Time goes on after the release to show that the short press has stopped its timer. A timer
  // left running would open the menu now, with no button held.
  ui.advance(1s);
  EXPECT_TRUE(test::dialogOptionTexts(ui.navigator).isEmpty());
  // The count covers all presses of the test: the long one, the swipe and the short one. Only the
  // last may ask for read marks.
  EXPECT_EQ(source.calls.filter(QStringLiteral("markChatRead")).size(), 1)
      << "only the short press is a tap";
  EXPECT_EQ(selectedGuids, QStringList{QStringLiteral("a")});
}

TEST_F(ChatListWidgetTest, TheHighlightFollowsTheWindowWidth) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  source.chats = {rowChat(QStringLiteral("a"), QStringLiteral("Ann"), 0, nullptr, 0)};
  ChatListWidget* list = show(ui, QStringLiteral("a"));
  ASSERT_EQ(list->rows().size(), 1);
  EXPECT_TRUE(list->rows()[0]->description().highlight);
  ui.setWidth(400);
  // The row is told to refresh by hand, as the highlight is worked out when the row describes
  // itself. At 1000 wide the selected row is highlighted, at 400 it is not; the limit lies
  // somewhere between and is not fixed here.
  list->rows()[0]->_stateChanged();
  test::UiFixture::processEvents();
  EXPECT_FALSE(list->rows()[0]->description().highlight);
}

TEST_F(ChatListWidgetTest, TheHomePageGetsTheChatList) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  InstalledHomeScreens screens;
  std::optional<QString> chosen;
  // The factory returns a plain pointer to a widget without a parent, so the test has to own it.
  // The unique_ptr deletes it at the end of the test, also when an assertion returns early.
  std::unique_ptr<QWidget> widget(
      screens.chatList([&chosen](std::optional<QString> id) { chosen = id; }, QStringLiteral("x")));
  auto* list = qobject_cast<ChatListWidget*>(widget.get());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->objectName(), QStringLiteral("chatListWidget"));
  EXPECT_EQ(list->presenter().selectedItemId(), QStringLiteral("x"));
  // The selection is triggered on the presenter directly, without a row or read marks. It only has
  // to show that the callback given to the factory is the one the list calls.
  list->presenter()._onChatSelected(QStringLiteral("y"));
  EXPECT_EQ(chosen, QStringLiteral("y"));
}

TEST_F(ChatListWidgetTest, ScreenshotsInBothThemes) {
  test::ScopedRealisticAccount realistic;
  std::vector<std::shared_ptr<Chat>> chats = test::realisticChatCopies();
  // Pinned: a group and a private chat, in this order.
  std::vector<std::shared_ptr<Chat>> pinned;
  for (const char* title : {"Family", "Emma Fischer"}) {
    auto chat = test::chatTitled(chats, QString::fromUtf8(title));
    ASSERT_TRUE(chat) << title;
    // The position is the number of chats pinned so far, so "Family" gets 0 and "Emma Fischer" 1.
    chat->pinPosition = int(pinned.size());
    pinned.push_back(chat);
    if (chat->type == ChatType::group) {
      // Unread: its tile shows the preview card.
      chat->unread = 2;
      // The representation is held by a shared pointer, so it is copied and the copy is changed.
      // Setting isRead in place would alter it for every other holder.
      auto rep = std::make_shared<ChatListRep>(*chat->getchatListRep());
      rep->isRead = false;
      chat->chatListRep = rep;
    }
    // A pinned chat is taken out of the ordinary ones, otherwise it would appear both as a tile
    // and as a row and the row count below would be wrong.
    chats.erase(std::find(chats.begin(), chats.end(), chat));
  }
  // An invitation of a contact who has not written yet, at the end.
  chats.push_back(std::make_shared<PrivateChat>(
      realistic.account.contact(QStringLiteral("Felix Graf"))->guid(), false));
  source.chats = chats;
  source.pinned = pinned;
  for (const auto& contact : realistic.account.contacts) source.contacts[contact->guid()] = contact;
  source.accountGuid = realistic.account.account->guid();
  // The selected chat is looked up after the pinned ones were removed, so it is certain to be
  // among the rows and not among the tiles.
  const QString selected = test::chatTitled(chats, QStringLiteral("Dmitri Ivanov"))->guid();
  for (const auto& [brightness, name] :
       {std::pair{Brightness::light, "light"}, std::pair{Brightness::dark, "dark"}}) {
    test::UiFixture ui(brightness, 420, 640);
    ChatListWidget* list = show(ui, selected);
    ASSERT_EQ(list->rows().size(), int(chats.size()));
    QStringList previews;
    for (ChatListEntryWidget* row : list->rows()) {
      const auto* preview = row->findChild<QWidget*>(QStringLiteral("chatListPreview"));
      // Rows without a preview line are left out. The others are written as "title | preview", so
      // one comparison ties each text to the chat it belongs to.
      if (preview)
        previews << row->chat()->title() + QStringLiteral(" | ") + preview->accessibleName();
    }
    // A group's line names its sender by the first word of the contact's nickname.
    EXPECT_TRUE(previews.contains(
        QStringLiteral("Weekend hikers | Emma: @Eva Lindqvist can you bring the first-aid kit?")))
        << previews.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(previews.contains(QStringLiteral(
        "Project Aurora | Karin: The launch moves to the 28th; only admins post here.")))
        << previews.join(QLatin1Char('\n')).toStdString();
    // The hourglass must not appear in any preview, so a screenshot never shows a text that is
    // still waiting to be resolved.
    EXPECT_TRUE(previews.filter(QStringLiteral("⏳")).isEmpty())
        << previews.join(QLatin1Char('\n')).toStdString();
    auto* tiles = list->findChild<PinnedChatsRow*>();
    ASSERT_TRUE(tiles);
    ASSERT_EQ(tiles->tiles().size(), 2);
    EXPECT_EQ(tiles->tiles()[0]->chat()->title(), QStringLiteral("Family"));
    {
      // The unread tile's preview card: over its avatar's top left, 48 to 0.7 of the tile wide.
      PinnedChatWidget* family = tiles->tiles()[0];
      auto* card = family->findChild<QWidget*>(QStringLiteral("pinnedPreviewCard"));
      auto* avatar = family->findChild<QWidget*>(QStringLiteral("pinnedChatAvatar"));
      ASSERT_TRUE(card && avatar);
      EXPECT_TRUE(card->isVisible());
      EXPECT_EQ(card->pos(), avatar->pos());
      EXPECT_GE(card->width(), 48);
      // The upper limit depends on the tile: one 100 pixels wide allows a card of at most 70. The
      // cast cuts off fractions, so a limit of 73.5 counts as 73.
      EXPECT_LE(card->width(), int(0.7 * family->width()));
      EXPECT_LE(card->height(), 48);
      EXPECT_FALSE(
          tiles->tiles()[1]->findChild<QWidget*>(QStringLiteral("pinnedPreviewCard"))->isVisible());
    }
    EXPECT_TRUE(list->findChild<QLabel*>(QStringLiteral("chatListInvitation")));
    EXPECT_FALSE(
        test::writeGrab(&ui.window, QStringLiteral("chat_list/chat_list_%1").arg(name)).isEmpty());
    ui.setWidth(1000);
    test::UiFixture::processEvents();
    // The rebuild needs a new key, because a redraw without one keeps the existing rows. They
    // would then go into the wide screenshot still drawn for the width of 420.
    list->presenter().setNeedNewKey();
    list->presenter().rebuild();
    test::UiFixture::processEvents();
    EXPECT_FALSE(
        test::writeGrab(&ui.window, QStringLiteral("chat_list/chat_list_wide_%1").arg(name))
            .isEmpty());
  }
}

TEST_F(ChatListWidgetTest, APinnedSystemChatKeepsItsOwnRowAmongTheTiles) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  auto system =
      std::make_shared<TitledChat>(QStringLiteral("0:{00000000-0000-0000-0000-000000000000}"),
                                   QStringLiteral("Mervo"), true, ChatType::system);
  system->chatListRep = chatListRepOf(QStringLiteral("Welcome"));
  system->pinPosition = 0;
  auto anna = rowChat(QStringLiteral("a"), QStringLiteral("Anna Berg"), 0,
                      chatListRepOf(QStringLiteral("Hi")), 0);
  anna->pinPosition = 1;
  source.pinned = {system, anna};
  ChatListWidget* list = show(ui);
  auto* row = list->findChild<PinnedChatsRow*>();
  ASSERT_TRUE(row);
  // tileWidgets() counts everything in the pinned row, tiles() only the ordinary pinned tiles. The
  // system chat makes them differ, 2 against 1, so index 0 of tiles() is index 1 of tileWidgets().
  ASSERT_EQ(row->tileWidgets().size(), 2);
  // The cast gives null for any other widget class, so it checks that the system chat is drawn by
  // its own kind of row even when it is pinned.
  auto* systemTile = qobject_cast<SystemChatListEntryWidget*>(row->tileWidgets()[0]);
  ASSERT_TRUE(systemTile) << "the system chat is drawn by its own row";
  ASSERT_EQ(row->tiles().size(), 1);
  EXPECT_EQ(row->tiles()[0]->chat()->guid(), QStringLiteral("a"));
  click(systemTile);
  test::UiFixture::processEvents();
  EXPECT_EQ(selectedGuids.value(0), system->guid());
}

TEST_F(ChatListWidgetTest, RowsSwipeOpenToTheirActionPanesInBothThemes) {
  // The chats are made once and shown by both themes' lists. Their dates, today, one day ago and
  // two days ago, fix the order of rows that the indexes below rely on.
  auto anna = rowChat(QStringLiteral("a"), QStringLiteral("Anna Berg"), 3,
                      chatListRepOf(QStringLiteral("Are you coming tonight?")), 0);
  auto ben = rowChat(QStringLiteral("b"), QStringLiteral("Ben Kraus"), 0,
                     chatListRepOf(QStringLiteral("Call me")), 1);
  auto system =
      std::make_shared<TitledChat>(QStringLiteral("0:{00000000-0000-0000-0000-000000000000}"),
                                   QStringLiteral("Mervo"), true, ChatType::system);
  system->chatListRep = chatListRepOf(QStringLiteral("Welcome"));
  system->lastMessageDate = DateTime::now().toUtc().addDays(-2);
  system->lastModified = DateTime::now().toUtc();
  source.chats = {anna, ben, system};
  for (const auto& [brightness, name] :
       {std::pair{Brightness::light, "light"}, std::pair{Brightness::dark, "dark"}}) {
    test::UiFixture ui(brightness, 420, 400);
    ChatListWidget* list = show(ui);
    // The system chat has a slidable wrapper as well, so there are 3 wrappers but only 2 entries
    // in rows(). Its missing start panel is what sets it apart here.
    const QList<SlidableRow*> rows = list->body()->findChildren<SlidableRow*>();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0]->startPanel());
    EXPECT_TRUE(rows[1]->startPanel());
    EXPECT_FALSE(rows[2]->startPanel());  // the system chat, drawn by its own row
    auto* systemRow = list->body()->findChild<SystemChatListEntryWidget*>();
    ASSERT_TRUE(systemRow);
    EXPECT_EQ(list->rows().size(), 2);
    auto* systemTitle = systemRow->findChild<QLabel*>(QStringLiteral("chatListTitle"));
    ASSERT_TRUE(systemTitle);
    // The system row takes its title from the application's configuration. The name given to the
    // chat above is not what is shown.
    EXPECT_EQ(systemTitle->text(), ApplicationConfiguration::instance().tenantUsername());
    click(systemRow);
    EXPECT_EQ(selectedGuids.value(0), system->guid());
    rows[0]->openStartPane();
    ui.advance(SlidableRow::kSettleDuration);
    // Opening another row closes the first (one group, "CHAT").
    rows[1]->openEndPane();
    // The clock is moved by the full settle time, so both movements, the one opening and the one
    // closing, have ended before the state is read. Earlier the ratio would be somewhere between 0
    // and -0.8.
    ui.advance(SlidableRow::kSettleDuration);
    EXPECT_FALSE(rows[0]->isOpen());
    // The sign of the ratio tells the side: an open end pane is negative. The value is compared as
    // a final state, so a pane that stops short fails.
    EXPECT_DOUBLE_EQ(rows[1]->ratio(), -0.8);
    EXPECT_EQ(rows[1]->groupTag(), QStringLiteral("CHAT"));
    EXPECT_FALSE(
        test::writeGrab(&ui.window, QStringLiteral("chat_list/chat_list_end_pane_%1").arg(name))
            .isEmpty());
    rows[0]->openStartPane();
    ui.advance(SlidableRow::kSettleDuration);
    EXPECT_FALSE(
        test::writeGrab(&ui.window, QStringLiteral("chat_list/chat_list_start_pane_%1").arg(name))
            .isEmpty());
  }
}

// A rebuilt list (as for a filter key) keeps the rows that would look the same and builds again
// those whose chat changed; a kept row's long press names the chats of the list it is in now.
TEST_F(ChatListWidgetTest, AGroupRowChecksItsTrustOnlyOnceItIsPainted) {
  // The test separates building a row from painting it. The list first exists without being shown,
  // where the row is there but the trust status is still unset; only after the list becomes the
  // current page may the status be filled in.
  test::UiFixture ui(Brightness::light, 420, 400);
  // A restricted group is trusted without reading its members: the check ends at once.
  auto group = std::make_shared<Group>(QStringLiteral("1:{cccccccc-2222-4333-8444-555555555555}"),
                                       GroupType::restricted, QStringLiteral("Team"), QString(),
                                       QStringList{}, QStringList{}, QStringList{}, std::nullopt,
                                       std::nullopt);
  group->lastMessageDate = DateTime::now().toUtc();
  group->lastModified = DateTime::now().toUtc();
  source.chats = {group};
  // The list has no parent and is not shown, so processing events builds its row but paints
  // nothing. Adding it to the pages later gives it a parent, which then owns it.
  auto* list = new ChatListWidget([](QString) {}, std::nullopt, &source);
  test::UiFixture::processEvents();
  ASSERT_EQ(list->rows().size(), 1);
  EXPECT_FALSE(group->calculatedTrustStatus.has_value()) << "a row not drawn checks nothing";
  ui.pages->addWidget(list);
  ui.pages->setCurrentWidget(list);
  test::UiFixture::processEvents();
  EXPECT_EQ(group->calculatedTrustStatus, TrustStatus::verified);
}

}  // namespace
}  // namespace mervo::chat_list_widget_test

namespace mervo::chat_list_row_loading_test {
namespace {

TEST(ChatListRowLoading, ARowWithoutRepresentationLoadsItsLastMessageOnceAndRedraws) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  // The scheduler is a single shared instance, so whatever an earlier test left in it is cleared
  // first. This test does not use the fixture class and has to prepare the scheduler itself.
  FrameScheduler::resetForTests();
  FrameScheduler::instance().setRootAttached(true);
  // The source is declared before the rows on purpose: local objects are destroyed in reverse
  // order, and a row removes its listeners from the source in its destructor.
  test::FakeChatListSource source;
  source.lastMessageRep = test::chatListRepOf(QStringLiteral("loaded text"));
  auto chat = std::make_shared<test::TitledChat>(QStringLiteral("0:{row}"), QStringLiteral("Row"));
  ChatListEntryWidget row(chat, nullptr, false, false, nullptr, nullptr, &source);
  test::UiFixture::processEvents();
  // The load is logged by guid, and the comparison is exact, so a second load for the same row,
  // for instance at its redraw, would fail.
  EXPECT_EQ(source.lastMessageLoads, QStringList{"0:{row}"});
  auto* line = row.findChild<ChatListPreviewLine*>();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->preview().text, QStringLiteral("loaded text"));
  // With a representation nothing is loaded.
  ChatListEntryWidget second(chat, nullptr, false, false, nullptr, nullptr, &source);
  // The second row shares the chat, which the test never gives a representation itself. That no
  // further load happens shows that the first one left its result on the chat.
  test::UiFixture::processEvents();
  EXPECT_EQ(source.lastMessageLoads.size(), 1);
}

}  // namespace
}  // namespace mervo::chat_list_row_loading_test

namespace mervo::chat_list_preview_lines_test {
namespace {

// Pixels of the second text line that differ from the empty corner of the line.
int secondLineInk(const QString& text) {
  ChatListPreviewLine line(test::chatListRepOf(text), false, false);
  // The size hint is two lines high, so half of it is one line. The widget is set to twice the
  // halved value, which keeps the border exact for odd heights: a hint of 37 gives 18 and a height
  // of 36.
  const int lineHeight = line.sizeHint().height() / 2;
  line.resize(300, 2 * lineHeight);
  const QImage image = line.grab().toImage();
  // The bottom right corner stands for the background, so the tested texts must be short enough to
  // leave it free. Comparing with a real pixel avoids fixing the colour of a theme.
  const QRgb empty = image.pixel(image.width() - 1, image.height() - 1);
  int ink = 0;
  // The scan starts at the height of the first line, so only the second is counted. It takes
  // widget and image pixels as the same, which holds at a device pixel ratio of 1.
  for (int y = lineHeight; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) ink += image.pixel(x, y) != empty ? 1 : 0;
  }
  return ink;
}

TEST(ChatListPreviewLines, ALineBreakOfTheTextStartsTheSecondLine) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  // The same two words without a line break serve as the control. They fit into 300 pixels, so ink
  // in the next check can come only from the break and not from wrapping.
  EXPECT_EQ(secondLineInk(QStringLiteral("Top Bottom")), 0) << "a short text takes one line";
  EXPECT_GT(secondLineInk(QStringLiteral("Top\nBottom")), 0);
  EXPECT_GT(secondLineInk(QStringLiteral("Top\n\nBottom\nand more")), 0)
      << "empty lines and later lines join the second line";
}

// A preview that ends in an emoji stays on one line wherever its text fits the line.
TEST(ChatListPreviewLines, AnEmojiAtTheEndWrapsOnlyWhereTheTextDoesNotFit) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  // The emojis differ in how they are made up: some are one code point, others have a variation
  // selector or a skin tone added. One visible sign then spans several UTF-16 units, which is
  // where measured and painted widths can disagree.
  for (const char* text : {"Thank you so much \u2764\uFE0F", "Just bought the tickets \U0001F3AB",
                           "Ok \U0001F44D\U0001F3FD", "See you \U0001F600"}) {
    const QString preview = QString::fromUtf8(text);
    ChatListPreviewLine line(test::chatListRepOf(preview), false, false);
    // What the text takes on one line, shaped as the painter shapes it.
    QTextLayout reference(preview, line.textFont());
    // The reference line gets 5000 pixels, far more than these texts need, so it cannot wrap and
    // its natural width is the width of the whole text. It uses the widget's own font, or the two
    // would not be comparable.
    reference.beginLayout();
    QTextLine only = reference.createLine();
    only.setLineWidth(5000);
    reference.endLayout();
    const qreal needed = only.naturalTextWidth();
    int oneLine = 0;
    for (int width = 100; width <= 400; width += 3) {
      // The widget is resized at the narrow widths too, although nothing is checked there. It thus
      // goes from wrapped to unwrapped with the same object, and a line count kept from a narrower
      // width would be noticed.
      line.resize(width, line.sizeHint().height());
      // Widths are whole pixels while the text's is a fraction, so it is rounded up with one pixel
      // to spare. For a need of 150.3 the limit is 152: the step at 151 is skipped and 154 is the
      // first one checked.
      if (width < std::ceil(needed) + 1) continue;
      ++oneLine;
      EXPECT_EQ(line.lineCount(), 1) << text << " at " << width << " for " << needed;
    }
    // If no width had been wide enough, the loop would have checked nothing and the test would
    // pass empty. This makes sure that each text was tested at least once.
    EXPECT_GT(oneLine, 0) << text;
  }
}

}  // namespace
}  // namespace mervo::chat_list_preview_lines_test
