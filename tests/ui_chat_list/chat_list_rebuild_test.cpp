// The chat list drawn again over the same body: a reload or a search key keeps the rows, the
// pinned tiles and the parked rows that still show their chat, in their order.
#include "chat_list_widget_fixture.h"

namespace mervo::chat_list_widget_test {
namespace {

// The paints of each row's and pinned tile's widgets and the moves of the rows, by chat.
class RowPaints final : public QObject {
 public:
  RowPaints() { qApp->installEventFilter(this); }
  ~RowPaints() override { qApp->removeEventFilter(this); }
  std::map<QString, int> paints;
  std::map<QString, int> moves;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Move) {
      if (auto* frame = qobject_cast<SlidableRow*>(widget)) {
        if (auto* row = qobject_cast<ChatListEntryWidget*>(frame->child())) {
          ++moves[row->chat()->guid()];
        }
      }
    } else if (event->type() == QEvent::Paint) {
      for (QWidget* up = widget; up; up = up->parentWidget()) {
        if (auto* item = qobject_cast<ChatListItemWidget*>(up)) {
          ++paints[item->chat()->guid()];
          break;
        }
      }
    }
    return false;
  }
};

// A report that changes nothing a row or tile shows (the contacts' online states reach every
// row, tile and the list, which reloads) paints none; a chat whose badge changed gets a new
// row, and the rows below it stay where they are, unpainted.
TEST_F(ChatListWidgetTest, OnlyTheRowsThatChangedArePaintedAgain) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  auto pinned = rowChat(QStringLiteral("p"), QStringLiteral("Pinned"), 0,
                        chatListRepOf(QStringLiteral("news")), 0);
  pinned->pinPosition = 1;
  source.pinned = std::vector<std::shared_ptr<Chat>>{pinned};
  addNumberedChats(5);
  ChatListWidget* list = show(ui);
  ASSERT_EQ(list->rows().size(), 5);
  ASSERT_EQ(list->pinnedTiles().size(), 1);
  const QPointer<PinnedChatWidget> tile = list->pinnedTiles()[0];
  const int tileDraws = tile->draws();
  std::map<QString, QPointer<ChatListEntryWidget>> rows;
  for (ChatListEntryWidget* row : list->rows()) rows[row->chat()->guid()] = row;
  std::map<QString, int> draws;
  for (const auto& [guid, row] : rows) draws[guid] = row->draws();
  test::UiFixture::processEvents();
  {
    const RowPaints painted;
    const int reloads = source.refreshes;
    source.notify(QStringLiteral("contacts"));
    test::UiFixture::processEvents();
    EXPECT_GT(source.refreshes, reloads);
    EXPECT_EQ(painted.paints, (std::map<QString, int>{}));
    EXPECT_EQ(painted.moves, (std::map<QString, int>{}));
    for (const auto& [guid, row] : rows) {
      ASSERT_TRUE(row) << qPrintable(guid);
      EXPECT_EQ(row->draws(), draws[guid]) << qPrintable(guid);
    }
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->draws(), tileDraws);
  }
  const RowPaints painted;
  source.chats[1]->setUnreadCount(3);
  list->presenter().setNeedNewKey();
  list->presenter().rebuild();
  test::UiFixture::processEvents();
  EXPECT_FALSE(rows[QStringLiteral("chat-1")]);
  EXPECT_GE(painted.paints.count(QStringLiteral("chat-1")), 1u);
  EXPECT_EQ(painted.paints.size(), 1u);
  EXPECT_EQ(painted.moves.count(QStringLiteral("chat-2")), 0u);
  EXPECT_EQ(painted.moves.count(QStringLiteral("chat-3")), 0u);
}

TEST_F(ChatListWidgetTest, ARebuiltListKeepsTheRowsThatLookTheSame) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  auto anna = rowChat(QStringLiteral("a"), QStringLiteral("Anna"), 1,
                      chatListRepOf(QStringLiteral("hi")), 0);
  auto ben = rowChat(QStringLiteral("b"), QStringLiteral("Ben"), 2,
                     chatListRepOf(QStringLiteral("yo")), 1);
  auto cleo = rowChat(QStringLiteral("c"), QStringLiteral("Cleo"), 3,
                      chatListRepOf(QStringLiteral("hey")), 2);
  source.chats = {anna, ben, cleo};
  ChatListWidget* list = show(ui);
  ASSERT_EQ(list->rows().size(), 3);
  const QPointer<ChatListEntryWidget> annaRow = rowOf(list, QStringLiteral("a"));
  const QPointer<ChatListEntryWidget> benRow = rowOf(list, QStringLiteral("b"));
  const QPointer<ChatListEntryWidget> cleoRow = rowOf(list, QStringLiteral("c"));

  ben->setUnreadCount(5);
  source.chats = {anna, ben};
  const int builds = list->bodyBuilds();
  list->presenter().setNeedNewKey();
  list->presenter().rebuild();
  test::UiFixture::processEvents();
  ASSERT_EQ(list->bodyBuilds(), builds + 1);
  ASSERT_EQ(list->rows().size(), 2);
  EXPECT_EQ(list->rows()[0], annaRow.data()) << "the same look: kept";
  EXPECT_FALSE(benRow) << "a new badge: built again";
  ASSERT_TRUE(cleoRow) << "kept aside for a list that shows Cleo again";
  EXPECT_FALSE(cleoRow->isVisible());
  const auto chatListeners = [&] {
    return std::count_if(source.itemListeners.begin(), source.itemListeners.end(),
                         [](const auto& entry) { return entry.first.startsWith(u"chat|"); });
  };
  EXPECT_EQ(chatListeners(), 2) << "a parked row does not listen";
  auto* badge = list->rows()[1]->findChild<QLabel*>(QStringLiteral("chatListBadge"));
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->text(), QStringLiteral("5"));
  EXPECT_EQ(list->findChildren<QWidget*>(QStringLiteral("chatListDivider")).size(), 1);

  const QPointF at(40, 20);
  QMouseEvent press(QEvent::MouseButtonPress, at, annaRow->mapToGlobal(at), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(annaRow, &press);
  test::UiFixture::processEvents();
  ASSERT_TRUE(test::chooseDialogOption(ui.navigator, l10n::S::current()->markAllChatsAsRead()));
  test::UiFixture::processEvents();
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  ASSERT_TRUE(test::waitUntil([&] { return source.calls.size() >= 4; }));
  test::UiFixture::processEvents();
  EXPECT_EQ(source.calls,
            (QStringList{QStringLiteral("markChatRead a"), QStringLiteral("marked a"),
                         QStringLiteral("markChatRead b"), QStringLiteral("marked b")}))
      << "Cleo is no longer listed";
}

// Keys that narrow and widen the search take the drawn list in place: a chat listed again gets
// the very row it had while that row still shows it as it is, a chat that changed meanwhile
// gets a new row, the rows stand in the sort order, and clearing the field shows the whole list
// again from its top, as a new list would.
TEST_F(ChatListWidgetTest, SearchKeysNarrowAndWidenTheDrawnListInPlace) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  source.matchTitles = true;
  const QStringList names{QStringLiteral("Anna"), QStringLiteral("Ben"),   QStringLiteral("Annika"),
                          QStringLiteral("Cleo"), QStringLiteral("Hanna"), QStringLiteral("Dan")};
  for (int i = 0; i < int(names.size()); ++i) {
    source.chats.push_back(
        rowChat(names[i].toLower(), names[i], 0, chatListRepOf(QStringLiteral("hi")), i));
  }
  for (int i = 0; i < 30; ++i) {
    source.chats.push_back(rowChat(QStringLiteral("chat-%1").arg(i),
                                   QStringLiteral("Chat %1").arg(i), 0,
                                   chatListRepOf(QStringLiteral("text")), 10 + i));
  }
  ChatListWidget* list = show(ui);
  ASSERT_TRUE(test::waitUntil([&] { return list->rows().size() >= 24; }));
  std::map<QString, QPointer<ChatListEntryWidget>> first;
  for (ChatListEntryWidget* row : list->rows()) first[row->chat()->guid()] = row;
  auto* scroll = list->body()->findChild<QScrollArea*>(QStringLiteral("chatListScroll"));
  ASSERT_TRUE(scroll);
  scroll->verticalScrollBar()->setValue(200);
  test::UiFixture::processEvents();
  const QPointer<QWidget> body = list->body();
  const auto shown = [&] {
    test::UiFixture::processEvents();
    QStringList titles;
    int lastTop = -1;
    for (ChatListEntryWidget* row : list->rows()) {
      titles << row->chat()->title();
      EXPECT_TRUE(row->isVisible()) << row->chat()->title().toStdString();
      EXPECT_GT(row->parentWidget()->y(), lastTop) << row->chat()->title().toStdString();
      lastTop = row->parentWidget()->y();
    }
    return titles;
  };
  QLineEdit* field = list->searchField()->entry()->lineEdit();
  const int builds = list->bodyBuilds();

  field->setText(QStringLiteral("an"));
  EXPECT_EQ(shown(), (QStringList{QStringLiteral("Anna"), QStringLiteral("Annika"),
                                  QStringLiteral("Hanna"), QStringLiteral("Dan")}));
  EXPECT_EQ(list->bodyBuilds(), builds + 1);
  EXPECT_EQ(list->body(), body.data()) << "the drawn list takes the rows";
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
  for (ChatListEntryWidget* row : list->rows()) {
    EXPECT_EQ(row, first[row->chat()->guid()].data()) << row->chat()->title().toStdString();
  }
  EXPECT_EQ(list->findChildren<QWidget*>(QStringLiteral("chatListDivider")).size(), 3);

  field->setText(QStringLiteral("ann"));
  EXPECT_EQ(shown(), (QStringList{QStringLiteral("Anna"), QStringLiteral("Annika"),
                                  QStringLiteral("Hanna")}));
  // Dan's chat changes while no row of the list shows it.
  const std::shared_ptr<Chat> dan = source.chats[5];
  dan->setUnreadCount(4);
  field->setText(QStringLiteral("an"));
  EXPECT_EQ(shown(), (QStringList{QStringLiteral("Anna"), QStringLiteral("Annika"),
                                  QStringLiteral("Hanna"), QStringLiteral("Dan")}));
  EXPECT_EQ(list->rows()[2], first[QStringLiteral("hanna")].data());
  ChatListEntryWidget* danRow = list->rows()[3];
  EXPECT_NE(danRow, first[QStringLiteral("dan")].data()) << "a new badge: built again";
  auto* badge = danRow->findChild<QLabel*>(QStringLiteral("chatListBadge"));
  ASSERT_TRUE(badge);
  EXPECT_TRUE(badge->isVisible());
  EXPECT_EQ(badge->text(), QStringLiteral("4"));

  // Clearing reloads the whole list: the rows shown before come back as they were.
  field->clear();
  ASSERT_TRUE(test::waitUntil([&] { return list->rows().size() >= 24; }));
  const QStringList all = shown();
  ASSERT_GE(all.size(), 24);
  for (int i = 0; i < int(all.size()); ++i) {
    EXPECT_EQ(all[i], source.chats[std::size_t(i)]->title()) << i;
  }
  EXPECT_EQ(list->body(), body.data());
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
  for (ChatListEntryWidget* row : list->rows()) {
    if (row->chat()->guid() == QStringLiteral("dan") || !first.count(row->chat()->guid())) continue;
    EXPECT_EQ(row, first[row->chat()->guid()].data()) << row->chat()->title().toStdString();
  }
  EXPECT_EQ(list->findChildren<QWidget*>(QStringLiteral("chatListDivider")).size(),
            list->rows().size() - 1);
}

// A search after a scroll through a long list keeps a bounded number of rows aside and deletes
// the others over the next turns; the whole list comes back in its order when cleared.
TEST_F(ChatListWidgetTest, ANarrowSearchAfterALongScrollKeepsBoundedRowsAside) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  constexpr int kChats = 150;
  source.matchTitles = true;
  addNumberedChats(kChats);
  ChatListWidget* list = show(ui);
  auto* scroll = list->body()->findChild<QScrollArea*>(QStringLiteral("chatListScroll"));
  ASSERT_TRUE(scroll);
  for (int step = 0; step < 100 && list->rows().size() < kChats; ++step) {
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    test::UiFixture::processEvents();
  }
  ASSERT_EQ(list->rows().size(), kChats);
  QLineEdit* field = list->searchField()->entry()->lineEdit();
  field->setText(QStringLiteral("Chat 149"));
  const auto alive = [&] { return list->findChildren<ChatListEntryWidget*>().size(); };
  EXPECT_TRUE(test::waitUntil([&] { return alive() <= 96 + 1; }));
  ASSERT_EQ(list->rows().size(), 1);
  EXPECT_EQ(list->rows()[0]->chat()->guid(), QStringLiteral("chat-149"));

  field->clear();
  ASSERT_TRUE(test::waitUntil([&] { return list->rows().size() >= 24; }));
  const QList<ChatListEntryWidget*> rows = list->rows();
  for (int i = 0; i < int(rows.size()); ++i) {
    EXPECT_EQ(rows[i]->chat()->guid(), QStringLiteral("chat-%1").arg(i)) << i;
  }
}

// A key that lists chats whose rows were never built shows them top down over a few turns:
// at each turn the rows shown are the first of the filtered chats in their order, with no gap,
// until they fill the view; clearing the field brings the whole list back with its selection.
TEST_F(ChatListWidgetTest, AKeyListingUnbuiltChatsFillsTheViewInOrder) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  source.matchTitles = true;
  addNumberedChats(30);
  for (int i = 30; i < 60; ++i) {
    source.chats.push_back(rowChat(QStringLiteral("late-%1").arg(i),
                                   QStringLiteral("Late %1").arg(i), 0,
                                   chatListRepOf(QStringLiteral("text")), i));
  }
  ChatListWidget* list = show(ui, QStringLiteral("chat-1"));
  ASSERT_TRUE(test::waitUntil([&] { return list->rows().size() >= 24; }));
  for (ChatListEntryWidget* row : list->rows()) {
    ASSERT_FALSE(row->chat()->guid().startsWith(QStringLiteral("late"))) << "built before";
  }
  auto* scroll = list->body()->findChild<QScrollArea*>(QStringLiteral("chatListScroll"));
  ASSERT_TRUE(scroll);
  const int view = scroll->viewport()->height();
  // The rows shown, checked to be the first `expected` in order, each below the one before.
  const auto shownInOrder = [&](const std::vector<QString>& expected) {
    const QList<ChatListEntryWidget*> rows = list->rows();
    EXPECT_LE(std::size_t(rows.size()), expected.size());
    int bottom = 0;
    for (int i = 0; i < int(rows.size()) && std::size_t(i) < expected.size(); ++i) {
      EXPECT_EQ(rows[i]->chat()->guid(), expected[std::size_t(i)]) << i;
      EXPECT_TRUE(rows[i]->isVisible()) << i;
      const QWidget* frame = rows[i]->parentWidget();
      EXPECT_GE(frame->y(), bottom) << i;
      bottom = frame->y() + frame->height();
    }
    return bottom;
  };
  std::vector<QString> late;
  for (int i = 30; i < 60; ++i) late.push_back(QStringLiteral("late-%1").arg(i));

  QLineEdit* field = list->searchField()->entry()->lineEdit();
  field->setText(QStringLiteral("late"));
  int bottom = 0;
  for (int turn = 0; turn < 40 && bottom < view; ++turn) {
    QApplication::processEvents();
    bottom = shownInOrder(late);
  }
  EXPECT_GE(bottom, view) << "the view is filled";
  ASSERT_TRUE(test::waitUntil([&] { return list->rows().size() >= 24; }));
  shownInOrder(late);

  field->clear();
  ASSERT_TRUE(test::waitUntil(
      [&] { return list->rows().size() >= 24 && list->rows()[0]->chat()->guid() == "chat-0"; }));
  std::vector<QString> all;
  for (const auto& chat : source.chats) all.push_back(chat->guid());
  shownInOrder(all);
  EXPECT_EQ(list->presenter().selectedItemId(), QStringLiteral("chat-1"));
  ChatListEntryWidget* selected = rowOf(list, QStringLiteral("chat-1"));
  ASSERT_TRUE(selected);
  EXPECT_TRUE(selected->isSelected());
  EXPECT_FALSE(rowOf(list, QStringLiteral("chat-0"))->isSelected());
}

TEST_F(ChatListWidgetTest, ARebuiltListKeepsItsPinnedTilesWhileTheyLookTheSame) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  std::vector<std::shared_ptr<Chat>> pinned;
  for (int i = 0; i < 2; ++i) {
    auto chat = rowChat(QStringLiteral("p%1").arg(i), QStringLiteral("Pinned %1").arg(i), 0,
                        chatListRepOf(QStringLiteral("news")), 0);
    chat->pinPosition = i + 1;
    pinned.push_back(chat);
  }
  source.pinned = pinned;
  addNumberedChats(3);
  ChatListWidget* list = show(ui);
  const QPointer<PinnedChatsRow> row = list->findChild<PinnedChatsRow*>();
  ASSERT_TRUE(row);
  const QPointer<PinnedChatWidget> first = row->tiles()[0];
  const QPointer<PinnedChatWidget> second = row->tiles()[1];
  const int draws = first->draws();
  const std::vector<std::shared_ptr<Chat>> all = source.chats;
  // As a filter key does: other rows, the same pinned chats.
  const auto rebuild = [&](std::size_t rows) {
    source.chats.assign(all.begin(), all.begin() + std::ptrdiff_t(rows));
    const int builds = list->bodyBuilds();
    list->presenter().setNeedNewKey();
    list->presenter().rebuild();
    test::UiFixture::processEvents();
    EXPECT_EQ(list->bodyBuilds(), builds + 1);
  };

  // The pinned row moves into the new list whole, shown and tappable.
  rebuild(1);
  ASSERT_TRUE(row);
  EXPECT_EQ(list->findChild<PinnedChatsRow*>(), row.data());
  EXPECT_TRUE(list->body()->isAncestorOf(row));
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->draws(), draws);
  EXPECT_EQ(list->pinnedTiles().size(), 2);
  click(second);
  EXPECT_EQ(selectedGuids, QStringList{QStringLiteral("p1")});

  // The same rows again are taken in place: the tiles stay and draw nothing new, unless their
  // chat's fields changed.
  for (const qint64 unread : {0, 2}) {
    pinned[1]->setUnreadCount(unread);
    const int builds = list->bodyBuilds();
    const int before = second->draws();
    list->presenter().setNeedNewKey();
    list->presenter().rebuild();
    test::UiFixture::processEvents();
    EXPECT_EQ(list->bodyBuilds(), builds);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->draws(), draws) << unread;
    EXPECT_EQ(second->draws() > before, unread > 0) << unread;
  }
  // The redrawn tile's card holds both lines of its preview.
  auto* card = second->findChild<QWidget*>(QStringLiteral("pinnedPreviewCard"));
  ASSERT_TRUE(card && card->isVisible());
  auto* line = card->findChild<ChatListPreviewLine*>();
  ASSERT_TRUE(line);
  EXPECT_GE(card->height(), line->sizeHint().height());
  pinned[1]->setUnreadCount(0);

  // A tile that would look different (a new unread count) and a row held by a drag: new tiles.
  pinned[0]->setUnreadCount(3);
  rebuild(2);
  EXPECT_FALSE(row) << "built again";
  auto* kept = list->findChild<PinnedChatsRow*>();
  ASSERT_TRUE(kept);
  auto* badge = kept->tiles()[0]->findChild<QLabel*>(QStringLiteral("chatListBadge"));
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->text(), QStringLiteral("3"));
  const QPointer<PinnedChatsRow> held = kept;
  PinnedChatWidget* tile = kept->tiles()[1];
  const QPointF at(tile->width() / 2.0, tile->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, tile->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tile, &press);
  rebuild(3);
  EXPECT_FALSE(held);
  EXPECT_EQ(list->pinnedTiles().size(), 2);
}

}  // namespace
}  // namespace mervo::chat_list_widget_test
