/*
 * Runs the chat stream widget against a test database and a real page stack, and checks its rows,
 * pinned strip, background picture, invitations and loading behaviour. Most tests store their
 * messages, put a widget on the pages with show(), and look at rows after settle() reports that
 * provider and presenter agree. Taps, swipes and menu choices end in one shared list of strings
 * that the tests compare. States that last less than one pass of the event loop are caught by
 * event filters and provider listeners, which must be in place before the events that cause them.
 * The widget works on a provider owned by the fixture, so it has to be deleted first.
 */
#include "ui/chat_stream/chat_stream_widget.h"

#include "chat_stream_fixture.h"
#include "database/sqlite.h"
#include "functions/date_texts.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/settings_manager.h"
#include "model/attachment.h"
#include "state/device_state.h"
#include "support/ui/fake_preview_files.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/chat_stream/chat_background.h"
#include "ui/chat_stream/chat_invitations.h"
#include "ui/chat_stream/chat_stream_actions.h"
#include "ui/chat_stream/mute_functions.h"
#include "ui/messages/date_chip_widget.h"
#include "ui/messages/message_view_parts.h"
#include "ui/messages/pinned_message_widget.h"
#include "ui/messages/preview_functions.h"
#include "ui/messages/tap_area.h"
#include "ui/messages/text_message_widget.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/slidable_row.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

namespace mervo::chat_stream_widget_test {
namespace {

using namespace std::chrono_literals;
using test::kGroupGuid;
using test::kPartner;

// Records what every screen's actions were asked for.
class RecordingActions {
 public:
  // The factory keeps a pointer to this recorder, so the recorder must stay at its address for as
  // long as the factory is installed. Each screen gets a proxy of its own, and all of them append
  // to the same list, which keeps the order across screens.
  RecordingActions() {
    ChatStreamActions::installFactory([this](ChatStreamPresenter*, QWidget*) {
      return std::unique_ptr<ChatStreamActions>(new Proxy(this));
    });
  }
  // Without this the next screen built in the process would call a lambda whose recorder is gone.
  ~RecordingActions() { ChatStreamActions::installFactory(nullptr); }
  QStringList calls;

 private:
  // The screen takes its actions as a unique_ptr and destroys them itself. The proxy therefore
  // holds just a pointer back, and the recorded calls outlive the screen.
  class Proxy : public ChatStreamActions {
   public:
    explicit Proxy(RecordingActions* owner) : _owner(owner) {}
    void messageTapped(std::shared_ptr<Chat>, int index, std::shared_ptr<ChatMessage> m,
                       QPointer<QWidget>) override {
      // Tests compare these entries literally, index before guid: a tap on m1 with index 0 gives
      // "tap 0 100:{m1}".
      _owner->calls << QStringLiteral("tap %1 %2").arg(index).arg(m->guid());
    }
    void messageLongPressed(std::shared_ptr<Chat>, int index, std::shared_ptr<ChatMessage> m,
                            QPointer<QWidget>) override {
      _owner->calls << QStringLiteral("longPress %1 %2").arg(index).arg(m->guid());
    }
    void attachmentTapped(std::shared_ptr<Chat>, int index,
                          std::shared_ptr<ChatMessage> m) override {
      _owner->calls << QStringLiteral("attachment %1 %2").arg(index).arg(m->guid());
    }
    void openContextMenu(std::shared_ptr<ChatMessage> m, QPointer<QWidget> content) override {
      // The QPointer is tested at the time of the call: "content" means a live widget was handed
      // over, "none" a null or already destroyed one.
      _owner->calls
          << QStringLiteral("menu %1 %2").arg(m->guid()).arg(content ? "content" : "none");
    }
    void performReply(std::shared_ptr<ChatMessage> m) override {
      _owner->calls << QStringLiteral("reply ") + m->guid();
    }
    void togglePinMessage(std::shared_ptr<ChatMessage> m) override {
      _owner->calls << QStringLiteral("pin ") + m->guid();
    }
    void startCall(std::shared_ptr<Chat>) override { _owner->calls << "call"; }
    void chatInfoButtonSelected(std::shared_ptr<Chat>) override { _owner->calls << "info"; }
    // Handing the area back unchanged keeps the layout under test free of an extra wrapper.
    QWidget* dropWidget(QWidget* area) override { return area; }

   private:
    RecordingActions* _owner;
  };
};

// The recorder is a member, so its factory is installed before SetUp() runs and is taken away
// after TearDown() has deleted the widget.
class ChatStreamWidgetTest : public test::ChatStreamTest {
 protected:
  void SetUp() override {
    ChatStreamTest::SetUp();
    provider = std::make_unique<ChatMessageProvider>();
  }
  void TearDown() override {
    // The widget holds a raw pointer to the provider, hence this order: widget, then the events
    // its deletion left behind, then the provider. Where a test has already deleted the widget,
    // the QPointer is null and the delete does nothing.
    delete widget.data();
    test::UiFixture::processEvents();
    provider.reset();
    ChatStreamTest::TearDown();
  }
  // Builds the widget on the fixture's provider and makes it the current page. One pass of events
  // follows, which is no promise that rows are loaded; use settle() for that. It overwrites the
  // widget pointer without deleting the earlier widget, so a test that shows a second chat deletes
  // the first one itself.
  ChatStreamWidget* show(test::UiFixture& ui, std::shared_ptr<Chat> chat) {
    widget = new ChatStreamWidget(std::move(chat), std::nullopt, provider.get());
    ui.pages->addWidget(widget);
    ui.pages->setCurrentWidget(widget);
    test::UiFixture::processEvents();
    return widget;
  }
  // Waits until the provider has loaded, the presenter has taken over its row count, and a list
  // exists. An empty chat needs no list, so zero rows pass without one. If the provider has 40
  // rows and the presenter still reports 0, the wait goes on. Returns false when the wait runs
  // out; the 50 ms afterwards pass in either case.
  bool settle(test::UiFixture& ui) {
    const bool ok = test::waitUntil([&] {
      test::UiFixture::processEvents();
      return loaded(*provider) && widget->presenter()->itemCount() == provider->rowCount() &&
             (provider->rowCount() == 0 || widget->list());
    });
    ui.advance(50ms);
    return ok;
  }
  // Finds just the rows that exist as widgets at this moment, which in a virtual list is a part of
  // the chat. Their order is that of the object tree, not of the screen, and the pointers go stale
  // when the list scrolls or rebuilds.
  QList<SlidableRow*> rows() const { return widget->findChildren<SlidableRow*>("messageRow"); }

  std::unique_ptr<ChatMessageProvider> provider;
  QPointer<ChatStreamWidget> widget;
  RecordingActions actions;
};

TEST_F(ChatStreamWidgetTest, TheNewestRowStandsAtTheBottomAndSwipesLeaveRowsInPlace) {
  test::UiFixture ui(Brightness::light, 900, 700);
  saveMessages(kPartner, 40);
  show(ui, privateChat());
  ASSERT_TRUE(settle(ui));
  VirtualListView* list = widget->list();
  ASSERT_TRUE(list);
  // The list counts from the newest message: offset 0 is the bottom and row 0 the latest row.
  EXPECT_EQ(list->offset(), 0);
  QWidget* newest = list->rowWidget(0);
  ASSERT_TRUE(newest);
  // QRect::bottom() is y + height - 1, so a row flush with the lower edge ends at viewport height
  // - 1.
  EXPECT_EQ(newest->geometry().bottom(), list->viewport()->height() - 1);
  // 40 messages are stored; fewer created rows show that the list builds just what it needs.
  EXPECT_LT(int(list->createdRows().size()), 40);
  ASSERT_TRUE(widget->composer());

  auto all = rows();
  ASSERT_FALSE(all.isEmpty());
  SlidableRow* row = all.front();
  ASSERT_TRUE(row->startPanel());
  ASSERT_TRUE(row->endPanel());
  // A full swipe to either side runs the action and leaves the row.
  row->dragStart(QPointF(10, 10));
  // Dragging from x = 10 to 5 px short of the right edge uncovers the start panel, whose action is
  // the context menu.
  row->dragUpdate(QPointF(row->width() - 5, 10));
  row->dragEnd();
  // Gives the row time to run its action and come to rest, so that a dismissal would be visible by
  // now.
  ui.advance(1500ms);
  EXPECT_FALSE(row->dismissed());
  EXPECT_EQ(actions.calls.filter("menu").size(), 1);
  // The same drag mirrored uncovers the end panel, whose action is the reply.
  row->dragStart(QPointF(row->width() - 5, 10));
  row->dragUpdate(QPointF(5, 10));
  row->dragEnd();
  ui.advance(1500ms);
  EXPECT_FALSE(row->dismissed());
  EXPECT_EQ(actions.calls.filter("reply").size(), 1);
}

TEST_F(ChatStreamWidgetTest, AReadOnlyChatHasNoComposerNoActionsAndOnlyTheMenuSwipe) {
  test::UiFixture ui(Brightness::light, 900, 700);
  auto g = group();
  // Set before show(), so that the first build already sees a group the user has left.
  g->isLeft = true;
  saveMessages(kGroupGuid, 5);
  show(ui, g);
  ASSERT_TRUE(settle(ui));
  EXPECT_FALSE(widget->composer());
  EXPECT_TRUE(widget->findChildren<QToolButton*>("callButton").isEmpty());
  EXPECT_TRUE(widget->findChildren<QToolButton*>("multiActionButton").isEmpty());
  auto all = rows();
  ASSERT_FALSE(all.isEmpty());
  // The start panel carries the menu and stays; the end panel carries the reply, which a chat
  // without a composer cannot offer.
  for (SlidableRow* row : all) {
    EXPECT_TRUE(row->startPanel());
    EXPECT_FALSE(row->endPanel());
  }
}

TEST_F(ChatStreamWidgetTest, InvitationsAcceptAndBlockAfterAsking) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  auto chat = privateChat(/*confirmed=*/false);
  // No settle() is needed in this test: the invitation stands after show() alone, without any
  // rows.
  show(ui, chat);
  ASSERT_TRUE(widget->findChild<PrivateChatInvitationWidget*>());
  EXPECT_FALSE(widget->composer());
  auto* block = widget->findChild<QPushButton*>("blockButton");
  ASSERT_TRUE(block);
  block->click();
  test::UiFixture::processEvents();
  ASSERT_TRUE(AlertDialogService::instance().topAlert());
  // The default button is the one that backs out: after it neither the contact nor the chat
  // service has been called.
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
  test::UiFixture::processEvents();
  EXPECT_TRUE(contacts->calls.isEmpty());
  EXPECT_TRUE(chats->calls.isEmpty());
  // The first dialog is closed, so a second click has to ask again before the alternate button
  // confirms.
  block->click();
  test::UiFixture::processEvents();
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  // The calls come some time after the button press. Blocking takes two of them, one to block the
  // user and one to reject the chat.
  ASSERT_TRUE(test::waitUntil([&] { return !chats->calls.isEmpty(); }));
  EXPECT_EQ(contacts->calls, QStringList{"blockUser " + kPartner});
  EXPECT_EQ(chats->calls, QStringList{"rejectChat " + kPartner});

  // Cleared so that the next wait cannot be satisfied by the rejection. Accepting goes through
  // without a dialog to answer.
  chats->calls.clear();
  widget->findChild<QPushButton*>("acceptButton")->click();
  ASSERT_TRUE(test::waitUntil([&] { return !chats->calls.isEmpty(); }));
  EXPECT_EQ(chats->calls, QStringList{"confirmChat " + kPartner});
}

TEST_F(ChatStreamWidgetTest, InvitationButtonsKeepTheirOrderPerLayout) {
  // The two widths lie on either side of the layout break at 750 px. At 749 the buttons are
  // stacked as accept, reject, block; at 750 they stand in a row from left to right as block,
  // reject, accept, with accept at least 150 px wide.
  for (const int width : {749, 750}) {
    SCOPED_TRACE(width);
    test::UiFixture ui(Brightness::light, width, 700);
    auto* buttons = accept_reject_block_buttons::acceptRejectBlockButtons(
        nullptr, "accept", "reject", [] {}, [] {}, [] {});
    buttons->resize(width, 200);
    buttons->show();
    test::UiFixture::processEvents();
    auto* accept = buttons->findChild<QPushButton*>("acceptButton");
    auto* reject = buttons->findChild<QPushButton*>("rejectButton");
    auto* block = buttons->findChild<QPushButton*>("blockButton");
    if (width >= 750) {
      EXPECT_LT(block->x(), reject->x());
      EXPECT_LT(reject->x(), accept->x());
      EXPECT_GE(accept->width(), 150);
    } else {
      EXPECT_LT(accept->y(), reject->y());
      EXPECT_LT(reject->y(), block->y());
    }
    // The buttons were made without a parent, so nobody else deletes them.
    delete buttons;
  }
  // The results are percentages of the row's width. In the wide layout a short text gets 30 and a
  // very long one stops at 70. In the narrow layout the long one may take 85, and the short one
  // gets 18 at 600 px.
  EXPECT_EQ(SimpleMessageWidget::bubbleShare(30, 1600, true), 30);
  EXPECT_EQ(SimpleMessageWidget::bubbleShare(5000, 1600, true), 70);
  EXPECT_EQ(SimpleMessageWidget::bubbleShare(30, 600, false), 18);
  EXPECT_EQ(SimpleMessageWidget::bubbleShare(5000, 600, false), 85);
}

TEST_F(ChatStreamWidgetTest, InvitationTextsFollowThePrivacySettings) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  auto chat = privateChat(false);
  auto first = std::make_shared<ChatMessage>(kPartner, QStringLiteral("100:{first}"),
                                             ChatMessageType::regularMessage);
  first->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
  first->chatMessageData->content = QByteArray("Hello there");
  chat->lastMessage = first;
  // This stays on for both widgets below. What differs between them is the last constructor
  // argument, and with it whether the message bubble is built.
  settings->hideInitial = true;
  PrivateChatInvitationWidget hidden(chat, first, {}, true);
  EXPECT_FALSE(hidden.findChild<SimpleMessageWidget*>());
  PrivateChatInvitationWidget shown(chat, first, {}, false);
  EXPECT_TRUE(shown.findChild<SimpleMessageWidget*>());

  auto g = group(false);
  // With nothing known about the inviter the label shows an hourglass, and without an invitation
  // text there is no bubble.
  GroupInvitationWidget unknown(g, {}, false);
  EXPECT_TRUE(unknown.inviterLabel()->text().contains(QStringLiteral("⏳")));
  EXPECT_FALSE(unknown.findChild<SimpleMessageWidget*>());
}

TEST_F(ChatStreamWidgetTest, TheScheduledButtonShowsWithScheduledMessagesAndSwitchesItsFilter) {
  test::UiFixture ui(Brightness::light, 900, 700);
  saveMessages(kPartner, 3);
  show(ui, privateChat());
  ASSERT_TRUE(settle(ui));
  EXPECT_FALSE(widget->scheduledButton());

  // The page stack lives on through the whole test, so the first widget has to go before show()
  // puts a second one on the same provider.
  delete widget.data();
  auto later = MessagesDbProvider::instance().loadMessageNow("100:{m2}");
  ASSERT_TRUE(later);
  // One day ahead in microseconds: 86400 * 1000000 = 86400000000, which does not fit into 32 bits,
  // hence the LL.
  later->shippingDate = DateTime::fromMicrosecondsSinceEpoch(
      DateTime::nowUtc().microsecondsSinceEpoch() + 86400LL * 1000000, true);
  MessagesDbProvider::instance().saveChatMessage(later);
  source.scheduled = true;
  show(ui, privateChat());
  ASSERT_TRUE(settle(ui));
  ASSERT_TRUE(widget->presenter()->provider().hasScheduledMessages());
  QToolButton* button = widget->scheduledButton();
  ASSERT_TRUE(button);
  EXPECT_EQ(button->property("iconName").toString(), "waiting");
  EXPECT_EQ(button->y(), 104);
  // QRect::right() is x + width - 1; the further 2 is the gap between the button and the body's
  // right edge.
  EXPECT_EQ(button->geometry().right(), widget->body()->width() - 1 - 2);
  button->click();
  EXPECT_TRUE(widget->presenter()->filterScheduled());
  // The button is looked up anew on each round, because switching the filter may build another one
  // and leave the earlier pointer dangling.
  ASSERT_TRUE(test::waitUntil([&] {
    test::UiFixture::processEvents();
    return widget->scheduledButton() &&
           widget->scheduledButton()->property("iconName").toString() == "waiting_solid";
  }));
}

TEST_F(ChatStreamWidgetTest, PinnedCardsTapTheirMessageAndOfferUnpin) {
  test::UiFixture ui(Brightness::light, 900, 700);
  saveMessages(kPartner, 3);
  // The message is changed and stored before show(), so the strip is there from the first settled
  // build.
  auto pinned = MessagesDbProvider::instance().loadMessageNow("100:{m1}");
  ASSERT_TRUE(pinned);
  pinned->pinned = true;
  MessagesDbProvider::instance().saveChatMessage(pinned);
  show(ui, privateChat());
  ASSERT_TRUE(settle(ui));
  ASSERT_TRUE(widget->pinnedStrip());
  auto cards = widget->pinnedStrip()->findChildren<TapArea*>("pinnedCard");
  ASSERT_EQ(cards.size(), 1);
  EXPECT_EQ(cards.front()->width(), 92);
  cards.front()->tap();
  // The one pinned message is reported with index 0.
  EXPECT_EQ(actions.calls, QStringList{"tap 0 100:{m1}"});
  // Calls the long press handler directly instead of holding a mouse button for the time a long
  // press takes. The option dialog then opens as the navigator's current widget.
  cards.front()->callbacks().onLongPress();
  test::UiFixture::processEvents();
  auto options = ui.navigator.currentWidget()->findChildren<QWidget*>("dialogOption");
  ASSERT_EQ(options.size(), 1);
  EXPECT_EQ(options.front()->accessibleName(), l10n::S::current()->contextMenuUnpin());
  // Both events are needed, since a tap is complete only with the release. As Qt does it, the
  // pressed button is still in the button state of the press and no longer in that of the release.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(options.front(), &press);
  QApplication::sendEvent(options.front(), &release);
  // The option acts after its dialog is done, not within the click, so the second entry has to be
  // waited for. The first is the tap from above.
  ASSERT_TRUE(test::waitUntil([&] { return actions.calls.size() == 2; }));
  EXPECT_EQ(actions.calls.last(), "pin 100:{m1}");
}

TEST_F(ChatStreamWidgetTest, PinnedCardsShareTheWindowUpTo92PxAndScrollOnTheStripsBar) {
  saveMessages(kPartner, 10);
  auto chat = privateChat();
  // One strip layout: how many messages are pinned in total, how wide each card must then be, and
  // whether the scroll bar shows.
  struct Case {
    int pinned;
    int cardWidth;
    bool scrolls;
  };
  // At 600 px: 92 px up to six cards, then 600 / n; with 4 px after each card, narrowed cards
  // overflow the strip.
  int pinnedSoFar = 0;
  // The width is min(92, 600 / n) in whole pixels: 600 / 6 = 100 is capped to 92, 600 / 7 gives 85
  // and 600 / 10 gives 60. With the gaps, 6 * 96 = 576 fits into 600, while 7 * 89 = 623 and 10 *
  // 64 = 640 do not.
  for (const Case c :
       {Case{1, 92, false}, Case{6, 92, false}, Case{7, 85, true}, Case{10, 60, true}}) {
    SCOPED_TRACE(c.pinned);
    // Pins add up in the database from case to case, so just the missing ones are set: m0, then m1
    // to m5, then m6, then m7 to m9. The cases must therefore stay in ascending order.
    for (; pinnedSoFar < c.pinned; ++pinnedSoFar) {
      auto m = MessagesDbProvider::instance().loadMessageNow(
          QStringLiteral("100:{m%1}").arg(pinnedSoFar));
      ASSERT_TRUE(m);
      m->pinned = true;
      MessagesDbProvider::instance().saveChatMessage(m);
    }
    // A new window for each case, made after the pins are stored, so that the strip is laid out
    // from scratch at 600 px.
    test::UiFixture ui(Brightness::light, 600, 700);
    show(ui, chat);
    ASSERT_TRUE(settle(ui));
    auto* strip = qobject_cast<PinnedStripBackdrop*>(widget->pinnedStrip());
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->height(), 100);
    auto cards = strip->findChildren<PinnedMessageCard*>();
    ASSERT_EQ(cards.size(), c.pinned);
    // findChildren() does not promise an order from left to right; sorting by x makes the index
    // the card's place in the strip.
    std::sort(cards.begin(), cards.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    for (int i = 0; i < c.pinned; ++i) {
      // Each card takes its width plus 4 px: among seven cards of 85 px, the fourth starts at 3 *
      // 89 = 267.
      EXPECT_EQ(cards[i]->geometry(), QRect(i * (c.cardWidth + 4), 0, c.cardWidth, 92));
      EXPECT_EQ(cards[i]->tile()->size(), cards[i]->size());
      EXPECT_EQ(cards[i]->property("elevation").toDouble(), 3);
    }
    QScrollBar* bar = strip->scrollBar();
    ASSERT_TRUE(bar);
    // isVisibleTo() asks whether the bar is shown within the strip, whatever the state of the
    // windows above it.
    EXPECT_EQ(bar->isVisibleTo(strip), c.scrolls);
    // Over the cards' lower edge, above the divider.
    EXPECT_EQ(bar->geometry(), QRect(0, 100 - 2 - 10, 600, 10));
    if (c.scrolls) {
      // Scrolled to the end, the last card's own 4 px gap closes the strip: its right edge plus 4
      // falls on the viewport's right edge.
      bar->setValue(bar->maximum());
      // The cards sit in a content widget that moves inside the viewport, hence two steps up from
      // a card.
      const QWidget* viewport = cards.back()->parentWidget()->parentWidget();
      EXPECT_EQ(cards.back()->mapTo(viewport, QPoint(c.cardWidth + 4, 0)).x(), viewport->width());
    }
    if (c.pinned == 10) {
      // A wider window widens the cards without a new build.
      ui.setWidth(900);
      test::UiFixture::processEvents();
      // 900 / 10 = 90, still below the 92 px cap. The card is read through the pointer taken
      // before the resize, so it is the same card that has grown.
      EXPECT_EQ(cards.front()->width(), 90);
    }
    // Deleted while this case's window still stands, because the next case makes its own window
    // and widget.
    delete widget.data();
    test::UiFixture::processEvents();
  }
}

// The sum of the colour steps between horizontal neighbours: smaller once blurred.
qint64 roughness(const QImage& image) {
  // Each fourth line is enough, but within a line no column may be skipped, since blur shows
  // between direct neighbours. Neighbours of (10, 10, 10) and (13, 8, 10) add 3 + 2 + 0 = 5. An
  // image less than two pixels wide gives 0.
  qint64 sum = 0;
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 1; x < image.width(); ++x) {
      const QRgb a = image.pixel(x - 1, y);
      const QRgb b = image.pixel(x, y);
      sum += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
    }
  }
  return sum;
}
// Adds up the grey values on a grid of each fourth pixel in both directions. It is a sum and not a
// mean, so two results compare only for images of the same size.
qint64 brightness(const QImage& image) {
  qint64 sum = 0;
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) sum += qGray(image.pixel(x, y));
  }
  return sum;
}

// Adds a background picture and two pinned messages to the stream fixture. The kind of background
// is set in two places, the fixture's settings and the real SettingsManager, and both must say
// system for the picture to be used.
class ChatPictureTest : public ChatStreamWidgetTest {
 protected:
  void SetUp() override {
    ChatStreamWidgetTest::SetUp();
    // The manager is a singleton, so a choice left by an earlier test would otherwise decide the
    // picture here. TearDown() resets it again for the tests that follow.
    SettingsManager::resetForTests();
    // The picture itself is the real settings' system background.
    SettingsManager::instance().setBackgroundImageTypeForChat(BackgroundImageType::system);
    SettingsManager::instance().setBackgroundImageForChat(QStringLiteral("002.jpg"));
    settings->background = BackgroundImageType::system;
    saveMessages(kPartner, 12);
    for (const char* guid : {"100:{m10}", "100:{m7}"}) {
      auto pinned = MessagesDbProvider::instance().loadMessageNow(QString::fromLatin1(guid));
      ASSERT_TRUE(pinned);
      pinned->pinned = true;
      MessagesDbProvider::instance().saveChatMessage(pinned);
    }
  }
  void TearDown() override {
    // The base deletes the widget first; the settings it may read are reset after that.
    ChatStreamWidgetTest::TearDown();
    SettingsManager::resetForTests();
  }
  // Null when there is no strip or when it is a widget of another type, so tests assert it before
  // use.
  PinnedStripBackdrop* strip() const {
    return qobject_cast<PinnedStripBackdrop*>(widget->pinnedStrip());
  }
};

TEST_F(ChatPictureTest, TheListLiesOnTheChatsPictureBlurredOnceAndDarkenedOnlyInTheDark) {
  test::UiFixture ui(Brightness::dark, 900, 700);
  settings->blur = true;
  settings->darken = true;
  show(ui, privateChat());
  ASSERT_TRUE(settle(ui));
  ChatStreamPresenter* presenter = widget->presenter();
  // The same asset is loaded apart from the presenter, to have an independent size to compare
  // with.
  const QImage asset =
      ovAssetImageNamed(QStringLiteral("backgrounds/002.jpg"), Qt::KeepAspectRatio, 0);
  ASSERT_FALSE(asset.isNull());
  EXPECT_EQ(presenter->backgroundImage().size(), asset.size());
  // Kept as a reference for the check on the pixel address below. Comparing constBits() tells a
  // stored image from a second blur with equal pixels, and constBits() does not detach the shared
  // data.
  const QImage& blurred = presenter->blurredBackgroundImage();
  EXPECT_EQ(blurred.size(), asset.size());
  EXPECT_NE(blurred, presenter->backgroundImage());
  // One blur per loaded image, not one per build.
  EXPECT_EQ(presenter->blurredBackgroundImage().constBits(), blurred.constBits());
  // The argument says whether the theme is dark. The setting is on in both calls, yet it takes
  // effect for the dark theme alone.
  EXPECT_TRUE(presenter->darkenBackground(true));
  EXPECT_FALSE(presenter->darkenBackground(false));

  // With blur off the getter hands out the plain picture's own pixel data, without a copy.
  settings->blur = false;
  EXPECT_EQ(presenter->blurredBackgroundImage().constBits(),
            presenter->backgroundImage().constBits());
  settings->background = BackgroundImageType::none;
  // Changing the setting does not drop the loaded picture; the presenter has to load again.
  // Without a picture there is nothing to darken, even with the setting on and a dark theme.
  presenter->_loadBackgroundImage();
  EXPECT_TRUE(presenter->backgroundImage().isNull());
  EXPECT_FALSE(presenter->darkenBackground(true));
}

TEST_F(ChatPictureTest, ThePinnedStripLiesOnThePictureVeiledByThemeAndAlwaysBlurred) {
  // The strip blurs its picture whatever the list's blur setting says. Anna's chat of the
  // realistic account, two of her texts pinned.
  test::ScopedRealisticAccount realistic;
  const auto anna = realistic.account.contact(QStringLiteral("Anna Berg"));
  // Account, partner and contact map all have to point at the realistic account before the chat is
  // shown, since they otherwise hold the fixture's own people.
  states->account = realistic.account.account->guid();
  partner = anna;
  contacts->contacts[anna->guid()] = anna;
  const auto chat =
      test::saveRealisticChat(anna->guid(), {QStringLiteral("text"), QStringLiteral("emoji")});
  addChat(chat);
  // Collected per theme, so that the two grounds can be compared with each other after the loop.
  std::map<Brightness, qint64> lightness;
  for (const Brightness theme : {Brightness::light, Brightness::dark}) {
    SCOPED_TRACE(theme == Brightness::dark ? "dark" : "light");
    test::UiFixture ui(theme, 900, 700);
    show(ui, chat);
    ASSERT_TRUE(settle(ui));
    ASSERT_TRUE(strip());
    ASSERT_TRUE(strip()->hasImage());
    EXPECT_EQ(strip()->findChildren<TapArea*>("pinnedCard").size(), 2);
    const QImage ground = strip()->ground();
    ASSERT_EQ(ground.size(), strip()->size());
    // The yardstick: the unblurred, unveiled picture in the strip's size, drawn the way a covering
    // background lies.
    QImage sharp(strip()->size(), QImage::Format_ARGB32_Premultiplied);
    {
      // The painter must be finished before the image is read, which the inner block ensures.
      QPainter painter(&sharp);
      const QImage& image = widget->presenter()->backgroundImage();
      // Scales until the strip is covered and centres the overhang. A picture of 1600 x 900 on a
      // strip of 900 x 100 becomes 900 x 506 and starts at y = (100 - 506) / 2 = -203.
      const QSize scaled = image.size().scaled(sharp.size(), Qt::KeepAspectRatioByExpanding);
      painter.drawImage(QRect(QPoint((sharp.width() - scaled.width()) / 2,
                                     (sharp.height() - scaled.height()) / 2),
                              scaled),
                        image);
    }
    EXPECT_LT(roughness(ground), roughness(sharp) / 2);
    lightness[theme] = brightness(ground);
    // Veiled with black in the dark theme, with white in the light one.
    EXPECT_EQ(theme == Brightness::dark, lightness[theme] < brightness(sharp));
    // What the strip shows beside its cards is that ground.
    const QImage shown = strip()->grab().toImage();
    // Two cards with their gaps end at 2 * 96 = 192 px, so a pixel 2 px from the right edge lies
    // well beside them.
    EXPECT_EQ(shown.pixel(shown.width() - 2, 50), ground.pixel(ground.width() - 2, 50));
    // For a person to look at.
    EXPECT_FALSE(test::writeGrab(widget, QStringLiteral("chat_stream/pinned_strip_picture_") +
                                             (theme == Brightness::dark ? "dark" : "light"))
                     .isEmpty());
    delete widget.data();
    test::UiFixture::processEvents();
  }
  // Each ground was compared with the plain picture above; this compares the two themes directly.
  EXPECT_LT(lightness[Brightness::dark], lightness[Brightness::light]);
}

// Notes the text of every label of that name that is shown.
class ShownRows : public QObject {
 public:
  // Installed on the application, the filter sees the events of widgets that do not exist yet when
  // the test starts watching.
  explicit ShownRows(QString name) : _name(std::move(name)) { qApp->installEventFilter(this); }
  ~ShownRows() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A label can come into view by being shown itself or by being put into another parent, so
    // both events count. One label may be noted twice; the tests rely on the first text, not on
    // the number.
    if ((event->type() == QEvent::Show || event->type() == QEvent::ParentChange) &&
        watched->objectName() == _name) {
      if (auto* label = qobject_cast<QLabel*>(watched)) texts << label->text();
    }
    // False passes the event on, so watching does not change what the widgets do.
    return false;
  }
  QStringList texts;

 private:
  QString _name;
};

TEST_F(ChatStreamWidgetTest, ALongChatsWholeIndexKeepsTheDrawnListAndAddsTheOlderRows) {
  test::UiFixture ui(Brightness::light, 900, 700);
  saveMessages(kPartner, 450);
  // Written, and a cold cache as after a start: the first rows wait for their messages.
  ASSERT_TRUE(test::runTask(MessagesDbProvider::instance().syncCache()).value_or(false));
  // The messages are written out first, so that they can be read back from the database once the
  // cache is empty.
  MessagesDbProvider::instance().initialize();
  // The first rows are drawn as soon as they come, before the whole index follows.
  QPointer<VirtualListView> firstList;
  int firstRows = 0;
  // Not made through show(), which processes events at once: the first rows could come and be
  // overtaken before the listener is there.
  widget = new ChatStreamWidget(privateChat(), std::nullopt, provider.get());
  // Acts once, on the state between no rows and the whole index. It rebuilds within the
  // notification, because the rest of the index might arrive before the next regular build.
  // Afterwards firstList is set and further notifications return early.
  ChangeSubscription listener(provider.get(), [&] {
    if (firstList || provider->rowCount() == 0 || provider->rowCount() >= 450) return;
    widget->presenter()->rebuild();
    firstList = widget->list();
    if (firstList) firstRows = firstList->rowCount();
  });
  ui.pages->addWidget(widget);
  ui.pages->setCurrentWidget(widget);
  // The count passes 450 because the list holds more rows than the chat has messages.
  ASSERT_TRUE(test::waitUntil([&] {
    test::UiFixture::processEvents();
    return widget->list() && widget->list()->rowCount() > 450;
  }));
  listener.stop();
  ASSERT_TRUE(firstList) << "the first rows were not drawn on their own";
  EXPECT_LT(firstRows, 450);
  // The same list object took in the older rows; a new one would lose the scroll position and the
  // rows already drawn.
  EXPECT_EQ(widget->list(), firstList.data());
  EXPECT_EQ(widget->list()->rowCount(), provider->rowCount());
  // Older rows are no arrival.
  widget->list()->jumpTo(500);
  ui.advance(50ms);
  // Rows added at the old end must not be taken for new messages, so the scrolled list shows the
  // small button.
  EXPECT_EQ(widget->presenter()->floatingButton(), ChatStreamPresenter::FloatingButton::small);
  // The oldest rows are there to scroll to.
  widget->list()->jumpTo(widget->list()->maxOffset());
  ui.advance(50ms);
  // The last index is the oldest row. It has a widget only if the list really reaches that far.
  EXPECT_TRUE(widget->list()->rowWidget(provider->rowCount() - 1));
}

// Runs `painted` after each paint of the widget.
class PaintSpy : public QObject {
 public:
  // An event filter is called ahead of the watched widget's own handler, so the callback runs as
  // the paint event is delivered, and the event then goes on to the widget.
  PaintSpy(QWidget* widget, std::function<void()> painted) : _painted(std::move(painted)) {
    widget->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) _painted();
    return false;
  }

 private:
  std::function<void()> _painted;
};

TEST_F(ChatStreamWidgetTest, ALongChatsWholeIndexWaitsForTheFirstFrameOfItsRows) {
  test::UiFixture ui(Brightness::light, 900, 700);
  saveMessages(kPartner, 450);
  // A page behind the current one: built, not shown.
  auto* front = new QWidget();
  ui.pages->addWidget(front);
  ui.pages->setCurrentWidget(front);
  widget = new ChatStreamWidget(privateChat(), std::nullopt, provider.get());
  ui.pages->addWidget(widget);
  // `painted` is set by the spy further down, and the listener copies it at the moment the whole
  // index is there. If the index came before a paint with rows, the copy would be false.
  bool paintedBeforeIndex = false;
  bool painted = false;
  ChangeSubscription listener(provider.get(), [&] {
    if (provider->rowCount() > 450) paintedBeforeIndex = painted;
  });
  ASSERT_TRUE(test::waitUntil([&] {
    test::UiFixture::processEvents();
    return loaded(*provider) && widget->list();
  }));
  // Loading has ended by now; the extra passes give the index every chance to arrive too early.
  for (int i = 0; i < 20; ++i) test::UiFixture::processEvents();
  // The first screens wait for the list to be drawn.
  EXPECT_LT(provider->rowCount(), 450);
  // Installed before the page becomes current, or the first paint would be missed. A paint of a
  // list without rows does not count, hence the look at rowsBuilt().
  PaintSpy spy(widget->list()->viewport(), [&] { painted = widget->list()->rowsBuilt() > 0; });
  ui.pages->setCurrentWidget(widget);
  ASSERT_TRUE(test::waitUntil([&] {
    test::UiFixture::processEvents();
    return provider->rowCount() > 450;
  }));
  listener.stop();
  EXPECT_TRUE(paintedBeforeIndex);
}

TEST_F(ChatStreamWidgetTest, RowsAreBuiltOnceAtTheirWindowsWidth) {
  test::UiFixture ui(Brightness::light, 900, 700);
  // No root width to fall back on: a view made before it is placed would measure the screen.
  DeviceState::setRootLayoutContextProvider(nullptr);
  // On a screen exactly 900 px wide, a row measured by the screen would look right and the test
  // would prove nothing.
  ASSERT_NE(QGuiApplication::primaryScreen()->availableGeometry().width(), 900);
  saveMessages(kPartner, 120);
  show(ui, privateChat());
  ASSERT_TRUE(settle(ui));
  VirtualListView* list = widget->list();
  ASSERT_TRUE(list);
  // Queried afresh on each call, because scrolling makes new views and removes old ones.
  const auto views = [&] { return widget->findChildren<TextMessageWidget*>(); };
  const auto expectBuiltOnce = [&](const char* where) {
    // An ASSERT in a lambda leaves only the lambda. The check for an empty list keeps the loop
    // below from passing without having looked at a view.
    ASSERT_FALSE(views().isEmpty()) << where;
    for (const TextMessageWidget* view : views()) EXPECT_EQ(view->buildCount(), 1) << where;
  };
  expectBuiltOnce("first screen");
  // Rows made while scrolling, as well as the first screen's.
  const int built = list->rowsBuilt();
  list->jumpTo(list->maxOffset() / 2);
  ui.advance(50ms);
  // Makes sure that the jump built new rows; otherwise the second check would repeat the first.
  ASSERT_GT(list->rowsBuilt(), built);
  expectBuiltOnce("scrolled");
}

// Notes each row the stream's list makes: the list's width when the row was placed in it, and
// the restyles the row went through after.
class PlacedRows : public QObject {
 public:
  PlacedRows() { qApp->installEventFilter(this); }
  ~PlacedRows() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* row = qobject_cast<QWidget*>(watched);
    // Rows are children of the list's viewport, so the list with the known name is two levels up.
    // Qt sends ParentChange after the move, so parentWidget() is already the new parent.
    QWidget* viewport = row ? row->parentWidget() : nullptr;
    if (event->type() == QEvent::ParentChange && viewport && viewport->parentWidget() &&
        viewport->parentWidget()->objectName() == QLatin1String("chatStreamList")) {
      // The width counts as it is at the moment of placing; a later resize does not alter the
      // entry. The keys serve as identities and are not dereferenced.
      widths[row] = viewport->width();
    } else if (event->type() == QEvent::StyleChange && widths.contains(row)) {
      // Only style changes after the placing are counted, since the row has to be in the map
      // already.
      ++restyles;
    }
    return false;
  }
  QHash<QObject*, int> widths;
  int restyles = 0;
};

// The first open after a start: the messages are not cached yet, so the stream draws its body
// again once they are read, in a shown stream. Its rows are made in their place at the list's
// width, not in the detached body, which its placing would restyle and its width measure again.
TEST_F(ChatStreamWidgetTest, ABodyMadeAgainInAShownStreamMakesItsRowsInPlace) {
  test::UiFixture ui(Brightness::light, 900, 700);
  saveMessages(kPartner, 60);
  ASSERT_TRUE(test::runTask(MessagesDbProvider::instance().syncCache()).value_or(false));
  MessagesDbProvider::instance().initialize();
  // In place before the stream exists, so that the first row is caught as well.
  PlacedRows placed;
  show(ui, privateChat());
  ASSERT_TRUE(settle(ui));
  VirtualListView* list = widget->list();
  ASSERT_TRUE(list);
  // Without a noted row the loop below would pass unchecked.
  ASSERT_FALSE(placed.widths.isEmpty());
  // Iterating a QHash yields its values, here the widths, and as_const keeps the loop from
  // detaching it. A row made in a body not yet placed would have noted another width.
  for (const int width : std::as_const(placed.widths)) EXPECT_EQ(width, list->viewport()->width());
  EXPECT_EQ(placed.restyles, 0);
  EXPECT_FALSE(rows().isEmpty());
}

// Read ahead once the chat list is drawn, the first screens' messages wait in the cache: the
// chat's first open after a start then lists its rows in its first body, as a later open does,
// and draws no body again.
TEST_F(ChatStreamWidgetTest, AChatWarmedForItsFirstOpenListsItsRowsAtOnce) {
  test::UiFixture ui(Brightness::light, 900, 700);
  saveMessages(kPartner, 260);
  ASSERT_TRUE(test::runTask(MessagesDbProvider::instance().syncCache()).value_or(false));
  MessagesDbProvider::instance().initialize();
  // With false as its second argument the lookup gives null for a message that is not in the
  // cache. The helper relies on that to tell cached from merely stored.
  const auto cached = [](int i) {
    return MessagesDbProvider::instance().loadMessageSync(QStringLiteral("100:{m%1}").arg(i),
                                                          false) != nullptr;
  };
  // The newest message must be missing first, or finding it later would say nothing about the
  // warm-up.
  ASSERT_FALSE(cached(259));
  ChatMessageProvider::warmUpFirstOpen(kPartner);
  ASSERT_TRUE(test::waitUntil([&] {
    // The messages run from m0, the oldest, to m259. Having both m259 and m160 means that the
    // newest 100 are covered, while m100 is the 160th from the end and stays unread.
    test::UiFixture::processEvents();
    return cached(259) && cached(160);
  }));
  // The first screens' messages, not the whole chat's.
  EXPECT_FALSE(cached(100));
  // The list is asked for straight after construction, before any event is processed: rows found
  // here came from the cache.
  widget = new ChatStreamWidget(privateChat(), std::nullopt, provider.get());
  QPointer<VirtualListView> list = widget->list();
  ASSERT_TRUE(list);
  ui.pages->addWidget(widget);
  ui.pages->setCurrentWidget(widget);
  ASSERT_TRUE(settle(ui));
  // The same list after settling means that the body was not built a second time.
  EXPECT_EQ(widget->list(), list.data());
  EXPECT_FALSE(rows().isEmpty());
}

TEST_F(ChatStreamWidgetTest, ARowThatCannotBeReadShowsLoadingUntilTheProviderReplacesIt) {
  test::UiFixture ui(Brightness::light, 900, 700);
  // Beyond the first screens, whose messages come with the rows.
  saveMessages(kPartner, 130);
  show(ui, privateChat());
  ASSERT_TRUE(settle(ui));
  // The index must be complete before the unreadable row is slipped in, so that the row enters
  // with the reload below and not with the first fill.
  ASSERT_TRUE(test::waitUntil([&] { return provider->isFilled(); }));
  // An older message whose stored row does not decrypt (yet).
  const QString old = QStringLiteral("100:{old}");
  // Copies the stored row of m0 under a new guid, dated 1000 earlier and with 32 bytes of 'x' as
  // data. The three placeholders are bound in order: new guid, data, source guid. As this goes
  // straight to the database, nobody is notified and the row waits for the next reload.
  db->database()->execute(
      QStringLiteral("INSERT INTO messages (guid, hash, chatGuid, sendDate, readDate, contentType, "
                     "starred, flag, pinned, timed, scheduled, isFromMe, data) SELECT ?, hash, "
                     "chatGuid, sendDate - 1000, readDate, contentType, starred, flag, pinned, "
                     "timed, scheduled, isFromMe, ? FROM messages WHERE guid = ?"),
      {sqlText(old), sqlBlob(QByteArray(32, 'x')), sqlText(QStringLiteral("100:{m0}"))});
  const auto loadingRows = [&] { return widget->findChildren<QLabel*>("rowLoading"); };
  int notifications = 0;
  // The list is looked at where the row is, as soon as the rows list it.
  ChangeSubscription listener(provider.get(), [&] {
    // Counted for the check further down that the provider falls silent.
    ++notifications;
    if (provider->indexOfMessageGuid(old) >= 0 && widget->list())
      widget->list()->jumpTo(widget->list()->maxOffset());
  });
  // Rows come and go between two looks at the list: each one shown is noted.
  ShownRows shown("rowLoading");
  // A new message arrives and the list reloads.
  saveText(kPartner, QStringLiteral("100:{new}"), "new", DateTime::utc(2024, 3, 15, 12));
  // The loading row may already be gone when this looks, so the wait is on the noted texts and not
  // on the widgets.
  ASSERT_TRUE(test::waitUntil([&] {
    test::UiFixture::processEvents();
    return !shown.texts.isEmpty();
  }));
  EXPECT_EQ(shown.texts.front(), l10n::S::current()->statusLoading());

  // The provider gives the row up once it has tried it, and then stays quiet.
  ASSERT_TRUE(test::waitUntil([&] {
    test::UiFixture::processEvents();
    return loaded(*provider) && provider->isFilled() && loadingRows().isEmpty();
  }));
  EXPECT_EQ(provider->indexOfMessageGuid(old), -1);
  // A provider that kept retrying the row would notify again within the 500 ms that follow.
  const int settled = notifications;
  ui.advance(500ms);
  test::UiFixture::processEvents();
  EXPECT_EQ(notifications, settled);

  // Saved readable, it comes back as a message row.
  saveText(kPartner, old, "readable now", DateTime::utc(2024, 3, 15, 8));
  // Saving under the same guid replaces the unreadable row, and the index has to list it again
  // without being asked.
  ASSERT_TRUE(test::waitUntil([&] {
    test::UiFixture::processEvents();
    return loaded(*provider) && provider->indexOfMessageGuid(old) >= 0;
  }));
  // The row belongs at the old end, and the list gives it a widget only when it is scrolled there.
  widget->list()->jumpTo(widget->list()->maxOffset());
  ui.advance(50ms);
  EXPECT_TRUE(loadingRows().isEmpty());
  EXPECT_TRUE(widget->list()->rowWidget(provider->indexOfMessageGuid(old)));
  // The listener's lambda refers to locals of this test, so it is stopped before they go out of
  // scope.
  listener.stop();
}

// Keeps the order of the labels; each pointer must be valid.
QStringList textsOf(const QList<RoundedTextLabel*>& labels) {
  QStringList texts;
  for (const auto* label : labels) texts << label->text();
  return texts;
}

// For a person to look at.
TEST_F(ChatStreamWidgetTest, ScreenshotsInBothThemes) {
  // One account serves both themes. What the loop changes on it, such as a mute date, is taken
  // back before the next theme, or the dark pictures would start from another state.
  test::ScopedRealisticAccount realistic;
  const auto anna = realistic.account.contact(QStringLiteral("Anna Berg"));
  states->account = realistic.account.account->guid();
  partner = anna;
  contacts->contacts[anna->guid()] = anna;
  const auto chat = test::saveRealisticChat(
      anna->guid(), {QStringLiteral("text"), QStringLiteral("image"), QStringLiteral("file-pdf")});
  addChat(chat);
  auto previews = std::make_shared<test::FakePreviewFiles>();
  // The previews get a generated picture, so the image tile has a thumbnail to show without any
  // real file.
  previews->preview = test::RealisticAccount::picture(480, 320, 11);
  setPreviewFileServices(previews);
  // The tiles find the partner behind their messages.
  BubbleHooks hooks = bubbleHooks();
  // The hooks are copied and one is replaced, so the others keep working as the fixture set them.
  hooks.contactFromMemoryMap = [](const QString& guid) {
    return services::contactFromMemoryMap(guid);
  };
  setBubbleHooks(hooks);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const QString theme = dark ? "dark" : "light";
    {
      test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 1000, 760);
      show(ui, chat);
      ASSERT_TRUE(settle(ui));
      ASSERT_TRUE(widget->pinnedStrip());
      // The thumbnail arrives after the rows have settled. A picture taken earlier would show the
      // tile without its image.
      ASSERT_TRUE(test::waitUntil([&] {
        test::UiFixture::processEvents();
        const auto tiles =
            widget->pinnedStrip()->findChildren<ImageOrVideoPinnedMessageWidgetContent*>();
        return std::any_of(tiles.begin(), tiles.end(),
                           [](auto* tile) { return !tile->isHidden() && tile->showsThumbnail(); });
      }));
      EXPECT_EQ(widget->pinnedStrip()->findChildren<TapArea*>("pinnedCard").size(), 3);
      EXPECT_TRUE(widget->list()->findChildren<QLabel*>(QStringLiteral("dateChip")).isEmpty())
          << "no bare date labels";
      EXPECT_FALSE(test::writeGrab(widget, "chat_stream/stream_" + theme).isEmpty());

      // Scrolled back through the history: the title becomes the search field.
      widget->list()->jumpTo(600);
      ui.advance(50ms);
      EXPECT_TRUE(widget->presenter()->inSearchMode());
      EXPECT_TRUE(widget->findChild<VersatileSearchWidget*>());
      // Further back: the chips of this evening's parts, in the colours against the theme.
      const QList<DateChipWidget*> chips = widget->list()->findChildren<DateChipWidget*>();
      // Guards the loop below, which would pass without a single chip.
      ASSERT_FALSE(chips.isEmpty());
      const auto colours = date_chip_rules::chipColors(dark);
      QList<RoundedTextLabel*> chipLabels;
      for (auto* chip : chips) {
        chipLabels << chip->label();
        EXPECT_EQ(chip->label()->background(), colours.background);
        EXPECT_EQ(chip->label()->foreground(), colours.text);
      }
      for (const QString& text : textsOf(chipLabels)) EXPECT_FALSE(text.isEmpty());
      EXPECT_FALSE(test::writeGrab(widget, "chat_stream/search_" + theme).isEmpty());
      // Back to the newest row, so that the dialogs are pictured over the same view as the first
      // picture.
      widget->list()->jumpTo(0);
      ui.advance(50ms);

      // Muted with pinned messages: the menu button and its dialog.
      anna->setMuteEndDate(kMutePermanentDate());
      // The mute date was set on the contact directly, so the presenter is told by hand to take it
      // up.
      widget->presenter()->_stateChanged();
      ui.advance(50ms);
      widget->showMultiActionOptions();
      ui.advance(50ms);
      // The dialog's veil lies over the pinned picture, whose dark hills show through.
      test::GrabOptions veiled;
      // Lifts a single look rule, and only for the dialog; the other rules still apply to these
      // pictures.
      veiled.waivers << test::LookWaiver{test::LookRule::themeBand,
                                         QStringLiteral("platformDialog"),
                                         QStringLiteral("the pinned picture under the veil")};
      EXPECT_FALSE(
          test::writeGrab(ui.navigator.currentWidget(), "chat_stream/multi_action_" + theme, veiled)
              .isEmpty());
      // Each dialog is popped before the next one opens; otherwise currentWidget() would belong to
      // a stack of dialogs.
      ui.navigator.pop();
      ui.advance(50ms);
      anna->setMuteEndDate(std::nullopt);

      // Started detached, because the test has to go on and look at the dialog while it is open.
      runDetached(mute_functions::toggleMuteChat(widget.data(), chat, nullptr), "mute");
      ui.advance(50ms);
      EXPECT_FALSE(
          test::writeGrab(ui.navigator.currentWidget(), "chat_stream/mute_dialog_" + theme, veiled)
              .isEmpty());
      ui.navigator.pop();
      ui.advance(50ms);
      // Already muted: the dialog says for how long, or that it is for good, and offers unmute.
      for (const bool permanent : {false, true}) {
        anna->setMuteEndDate(permanent ? kMutePermanentDate()
                                       : DateTime::nowUtc().addSeconds(2 * 3600));
        runDetached(mute_functions::toggleMuteChat(widget.data(), chat, nullptr), "mute");
        ui.advance(50ms);
        QStringList texts;
        for (const auto* label : ui.navigator.currentWidget()->findChildren<QLabel*>())
          texts << label->text();
        // The expected text is filled in here as the dialog should do it: 2 * 3600 seconds ahead
        // must read as "2 Hours". Only the start is compared, so the label may go on after it.
        const QString expected =
            permanent ? l10n::S::current()->mutedPermanently()
                      : QString(l10n::S::current()->mutedUntil())
                            .replace(QStringLiteral("%s"), QStringLiteral("2 Hours"));
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& text) {
          return text.startsWith(expected);
        })) << texts.join(" | ").toStdString();
        EXPECT_FALSE(test::writeGrab(ui.navigator.currentWidget(),
                                     QStringLiteral("chat_stream/muted_%1_%2")
                                         .arg(permanent ? "permanent" : "until", theme),
                                     veiled)
                         .isEmpty());
        ui.navigator.pop();
        ui.advance(50ms);
      }
      // Unmuted again for the next theme, which pictures the chat before any muting.
      anna->setMuteEndDate(std::nullopt);
      delete widget.data();
      test::UiFixture::processEvents();
    }
    {
      // Chloé's three unread messages under the separator, above them her forwarded one.
      test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 1000, 760);
      // Saved anew: opening the chat marked them read.
      const auto chloe = test::saveRealisticChat(
          realistic.account.contact(QStringLiteral("Chloé Dubois"))->guid(), {});
      addChat(chloe);
      show(ui, chloe);
      ASSERT_TRUE(settle(ui));
      const auto separators = widget->list()->findChildren<LastReadSeparatorWidget*>();
      // Several unread messages share one separator above the first of them.
      ASSERT_EQ(separators.size(), 1);
      EXPECT_EQ(separators[0]->label()->text(), QStringLiteral("Unread messages"));
      EXPECT_FALSE(test::writeGrab(widget, "chat_stream/stream_unread_" + theme).isEmpty());
      delete widget.data();
      test::UiFixture::processEvents();
    }
    // One width just below the layout break at 750 px and one far above it, so both arrangements
    // of the buttons are pictured.
    for (const int width : {749, 1600}) {
      test::UiFixture ui(dark ? Brightness::dark : Brightness::light, width, 760);
      // Felix has not been answered yet: his first message waits for the user's consent.
      const auto felix = realistic.account.contact(QStringLiteral("Felix Graf"));
      auto invited = std::make_shared<PrivateChat>(felix->guid(), false);
      auto first = std::make_shared<ChatMessage>(invited->guid(), QStringLiteral("100:{hi}"),
                                                 ChatMessageType::regularMessage);
      first->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
      first->chatMessageData->content = QByteArray("Hello, may I write to you?");
      first->senderGuid = felix->guid();
      // Dated from the account's own clock and not the machine's, so the age shown stays the same
      // from run to run.
      first->sendDate = realistic.account.now().addSeconds(-600);
      invited->lastMessage = first;
      addChat(invited);
      show(ui, invited);
      // As in the tests above, an invitation needs no settle(): it is built from the chat alone.
      ASSERT_TRUE(widget->findChild<QWidget*>(QStringLiteral("privateChatInvitationWidget")));
      const auto* text = widget->findChild<QLabel*>(QStringLiteral("simpleMessageText"));
      ASSERT_TRUE(text);
      EXPECT_EQ(text->text(), QStringLiteral("Hello, may I write to you?"));
      EXPECT_TRUE(widget->findChild<QWidget*>(QStringLiteral("acceptButton")));
      // A short text still takes the smallest share of the row; the bar is the theme's.
      const auto* simple = widget->findChild<SimpleMessageWidget*>();
      ASSERT_TRUE(simple);
      // At 1600 px the short text gets exactly the smallest share, 1600 * 30 / 100 = 480 px. At
      // 749 px only a lower bound is checked, 749 * 15 / 100 = 112 px in whole numbers.
      if (width >= 750) {
        EXPECT_EQ(simple->bubble()->width(), width * 30 / 100);
      } else {
        EXPECT_GE(simple->bubble()->width(), width * 15 / 100);
      }
      const auto* bar = widget->findChild<QWidget*>(QStringLiteral("invitationAppBar"));
      const auto* title = widget->findChild<QLabel*>(QStringLiteral("invitationTitle"));
      ASSERT_TRUE(bar && title);
      EXPECT_EQ(bar->height(), 56);
      // The title is centred on the whole bar, whatever stands beside it. The 4 px leave room for
      // rounding.
      EXPECT_NEAR(title->mapTo(bar, title->rect().center()).x(), bar->width() / 2, 4);
      EXPECT_FALSE(
          test::writeGrab(
              widget, QStringLiteral("chat_stream/invitation_private_%1_%2").arg(width).arg(theme))
              .isEmpty());
      delete widget.data();
      // Anna invites the user into a group of her own.
      auto g = std::make_shared<Group>(QStringLiteral("0:{5eed0000-0000-4000-8000-000000000299}"),
                                       GroupType::regular, QStringLiteral("Choir on Thursdays"),
                                       anna->guid(), QStringList{anna->guid()}, QStringList{},
                                       QStringList{}, std::nullopt, std::nullopt);
      // Unconfirmed is what makes the stream show the invitation in place of the messages.
      g->confirmed = false;
      g->inviterName = anna->nickname();
      GroupInvitation invitation;
      invitation.invitationMessage = QStringLiteral("We sing on Thursdays at seven, join us!");
      invitation.sendDate = realistic.account.now().addSeconds(-3600);
      g->invitation = invitation;
      addChat(g);
      show(ui, g);
      const auto* inviter = widget->findChild<QLabel*>(QStringLiteral("groupInviter"));
      ASSERT_TRUE(inviter);
      EXPECT_TRUE(inviter->text().contains(QStringLiteral("Anna Berg")))
          << inviter->text().toStdString();
      EXPECT_FALSE(
          test::writeGrab(
              widget, QStringLiteral("chat_stream/invitation_group_%1_%2").arg(width).arg(theme))
              .isEmpty());
      // The next invitation uses the same window, so this widget goes first, as show() would
      // merely forget it.
      delete widget.data();
      // Karin invites without a word: the inviter's line alone, no message bubble.
      auto quiet = std::make_shared<Group>(
          QStringLiteral("0:{5eed0000-0000-4000-8000-000000000300}"), GroupType::regular,
          QStringLiteral("Hiking gear swap"), anna->guid(), QStringList{anna->guid()},
          QStringList{}, QStringList{}, std::nullopt, std::nullopt);
      quiet->confirmed = false;
      quiet->inviterName = QStringLiteral("Karin Lund");
      // An invitation with a date but no text, unlike the one before. The buttons must still be
      // there.
      GroupInvitation silent;
      silent.sendDate = realistic.account.now().addSeconds(-7200);
      quiet->invitation = silent;
      addChat(quiet);
      show(ui, quiet);
      ASSERT_TRUE(widget->findChild<QLabel*>(QStringLiteral("groupInviter")));
      EXPECT_FALSE(widget->findChild<SimpleMessageWidget*>());
      EXPECT_TRUE(widget->findChild<QWidget*>(QStringLiteral("acceptButton")));
      EXPECT_FALSE(
          test::writeGrab(
              widget,
              QStringLiteral("chat_stream/invitation_group_silent_%1_%2").arg(width).arg(theme))
              .isEmpty());
      delete widget.data();
      test::UiFixture::processEvents();
    }
  }
  // Both are global, so they are put back for the tests that follow, which expect neither the fake
  // previews nor the changed hook.
  setPreviewFileServices(nullptr);
  setBubbleHooks(std::nullopt);
}

}  // namespace
}  // namespace mervo::chat_stream_widget_test
