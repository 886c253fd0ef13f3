/*
 * Opens the message context menu panel as a dialog route and checks its placement, keyboard and
 * mouse handling, and its effect on the message view already in the stream. Entries built by the
 * fixture append their index to a shared list when run, so a test sees which entries ran and in
 * what order. Closing goes through a callback that removes the panel's route, which the tests
 * observe as the navigator's depth returning to its earlier value. Events must be processed after
 * each push, pop or key, and time advanced before the geometry of the finished animation is read.
 */
#include "conversation_fixture.h"
#include "functions/async.h"
#include "support/ui/realistic_account.h"
#include "ui/chat_stream/chat_stream_widget.h"
#include "ui/conversation/message_context_menu_panel.h"
#include "ui/kernel/shared_colors.h"
#include "ui/messages/message_view_base.h"

#include <QFontMetricsF>
#include <QTest>

namespace mervo::context_menu_test {
namespace {

using namespace std::chrono_literals;

class ContextMenuTest : public test::ConversationTest {
 protected:
  // The count may be at most 5, the length of the title and icon lists, because both are indexed
  // without a check. Delete has index 3, so entries(4) includes the red title and entries(2) does
  // not.
  std::vector<MessageContextMenuItem> entries(int count) {
    std::vector<MessageContextMenuItem> list;
    const QStringList titles{"Reply", "Copy", "Forward", "Delete", "Info"};
    const QStringList icons{"reply", "copy", "forward", "delete", "info"};
    for (int i = 0; i < count; ++i) {
      MessageContextMenuItem item;
      item.title = titles[i];
      item.icon = icons[i];
      if (item.title == "Delete") item.titleColor = QColor(0xFFF44336);
      item.action = [this, i] { ran << i; };
      list.push_back(std::move(item));
    }
    return list;
  }
  // Pushes the panel as the chat stream does: a dialog route over the window.
  BaseMessageContextMenuDetails* open(test::UiFixture& ui, MessageContextMenuDetails details) {
    // The close callback is handed to the panel's constructor, before a pointer to the panel
    // exists. Both lambdas therefore share this holder, which is filled right after construction.
    // As a QPointer it turns null when the panel is destroyed, so a late close does nothing.
    auto holder = std::make_shared<QPointer<QWidget>>();
    Navigator* navigator = &ui.navigator;
    RouteBuilder builder = [details, holder, navigator](const QVariant&) -> QWidget* {
      auto* panel = new BaseMessageContextMenuDetails(details, [holder, navigator] {
        if (*holder) navigator->removeRouteOf(*holder);
      });
      *holder = panel;
      return panel;
    };
    // The push is started without waiting for its result, since the route stays open until the
    // test closes it. Processing events afterwards gives the navigator the chance to run the
    // builder that fills the holder.
    runDetached(navigator->push(QStringLiteral("messageContextMenu"), builder,
                                RouteOptions{RouteKind::dialog, false}),
                QStringLiteral("test"));
    test::UiFixture::processEvents();
    // Null if the builder has not run by now, which is why tests assert on the result before using
    // it.
    return qobject_cast<BaseMessageContextMenuDetails*>(holder->data());
  }
  MessageContextMenuDetails details(int count, bool fromMe) {
    MessageContextMenuDetails d;
    d.items = entries(count);
    d.chat = privateChat();
    d.message = textMessage(QStringLiteral("100:{m1}"), fromMe);
    d.position = QPointF(700, 300);
    d.size = QSizeF(240, 56);
    return d;
  }
  void press(QWidget* panel, Qt::Key key) {
    QTest::keyClick(panel, key);
    test::UiFixture::processEvents();
  }
  // Indexes of the entries that ran, in order. The list is not cleared between panels of one test,
  // so later expectations include earlier runs.
  QList<int> ran;
};

TEST_F(ContextMenuTest, PlacementAndCardSize) {
  // The wide window gives a fractional inset. Widget positions are whole pixels, so the received
  // message's card is expected at x 471 at the end of this test.
  EXPECT_DOUBLE_EQ(message_context_menu_panel::leftInset(1600), 471.2);
  EXPECT_DOUBLE_EQ(message_context_menu_panel::leftInset(700), 36);

  test::UiFixture ui(Brightness::light, 1600, 900);
  auto* own = open(ui, details(4, true));
  ASSERT_NE(own, nullptr);
  // The expected height is computed from the font the panel really uses, so the check holds
  // whatever font the machine supplies. The tolerance of 1 absorbs rounding to whole pixels.
  const QFont font =
      PlatformTheme::instance().fontOf(own, PlatformTheme::instance().themeOf(own).text.bodyMedium);
  const double line = QFontMetricsF(font).lineSpacing();
  EXPECT_EQ(own->card()->width(), 200);
  EXPECT_NEAR(own->card()->height(), 5 * line + 80, 1);
  // The card stands under the preview: at the right of the content for an own message.
  ui.advance(120ms);
  EXPECT_FALSE(own->animating());
  // QRect::right() is x + width - 1, hence the + 1. With a width of 200 the card spans 1364 to
  // 1564, which leaves the margin of 36 in a window of 1600.
  EXPECT_EQ(own->card()->geometry().right() + 1, 1600 - 36);
  EXPECT_GE(own->card()->y(), own->preview()->geometry().bottom());
  // The preview is built through the factory that SetUp installed, so the recorder holds exactly
  // one entry, with the small preview type and index 0.
  ASSERT_EQ(views->built.size(), 1u);
  EXPECT_EQ(views->built.front().messagePreviewType, MessagePreviewType::small);
  EXPECT_EQ(views->built.front().index, 0);
  // The first panel is removed before the second opens, so own must not be used from here on.
  ui.navigator.pop();
  test::UiFixture::processEvents();

  auto* received = open(ui, details(4, false));
  ui.advance(120ms);
  EXPECT_EQ(received->card()->x(), 471);
}

TEST_F(ContextMenuTest, KeysMoveTheHighlightAndRunTheEntry) {
  test::UiFixture ui(Brightness::dark, 1600, 900);
  const int depth = ui.navigator.depth();
  auto* panel = open(ui, details(4, true));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->indexSelected(), 0);
  EXPECT_EQ(panel->_buildBoxDecoration(0), selectedRowColor(true));
  EXPECT_FALSE(panel->_buildBoxDecoration(1));
  // Right moves forward like Down, and Left moves back like Up: the index goes 0, 1, 0 and then
  // wraps to 3.
  press(panel, Qt::Key_Right);
  EXPECT_EQ(panel->indexSelected(), 1);
  press(panel, Qt::Key_Left);
  press(panel, Qt::Key_Up);
  EXPECT_EQ(panel->indexSelected(), 3);  // from the first to the last
  press(panel, Qt::Key_Down);
  EXPECT_EQ(panel->indexSelected(), 0);  // and back
  press(panel, Qt::Key_Down);
  // The highlight is on 1 after the last Down. Space runs that entry and also closes the panel, so
  // the depth is back at its starting value.
  press(panel, Qt::Key_Space);
  EXPECT_EQ(ran, QList<int>{1});
  EXPECT_EQ(ui.navigator.depth(), depth);

  // At once: Return runs the first entry.
  panel = open(ui, details(4, true));
  // No time is advanced between opening and this key, so the panel must accept keys before its
  // opening animation has finished.
  press(panel, Qt::Key_Return);
  EXPECT_EQ(ran, (QList<int>{1, 0}));
  EXPECT_EQ(ui.navigator.depth(), depth);

  // Without entries: no highlight, Enter only closes.
  panel = open(ui, details(0, false));
  EXPECT_EQ(panel->indexSelected(), -1);
  // With no entries there is no index to wrap to, so the selection has to stay at -1 instead of
  // moving to 0.
  press(panel, Qt::Key_Down);
  EXPECT_EQ(panel->indexSelected(), -1);
  press(panel, Qt::Key_Enter);
  EXPECT_EQ(ui.navigator.depth(), depth);
  EXPECT_EQ(ran.size(), 2);
}

TEST_F(ContextMenuTest, ClicksOnARowAndBesideTheCard) {
  test::UiFixture ui(Brightness::light, 1600, 900);
  const int depth = ui.navigator.depth();
  auto* panel = open(ui, details(4, false));
  ui.advance(120ms);
  // The card starts at x 471 in this window, so the point (10, 10) lies beside it: the panel
  // closes and no entry runs.
  test::clickAt(panel, QPointF(10, 10));
  EXPECT_TRUE(ran.isEmpty());
  EXPECT_EQ(ui.navigator.depth(), depth);

  panel = open(ui, details(4, false));
  ui.advance(120ms);
  const auto rows = panel->card()->findChildren<QWidget*>(QStringLiteral("messageContextMenuItem"));
  ASSERT_EQ(rows.size(), 4);
  // Row 2 is Forward. The index in the result shows that each row kept its own entry's action.
  test::clickAt(rows[2], QPointF(20, 10));
  EXPECT_EQ(ran, QList<int>{2});
  EXPECT_EQ(ui.navigator.depth(), depth);

  // Without a message: the card alone.
  MessageContextMenuDetails bare = details(2, false);
  bare.message.reset();
  // The two panels opened above recorded their previews, so the list is emptied first to make the
  // check below speak only for the bare panel.
  views->built.clear();
  panel = open(ui, bare);
  EXPECT_TRUE(views->built.empty());
  EXPECT_EQ(panel->card()->width(), 200);
}

TEST_F(ContextMenuTest, ThePreviewLeavesTheStreamsViewRegistered) {
  MessageViewFactory::install(nullptr);  // the real message views
  test::UiFixture ui(Brightness::light, 1600, 900);
  MessageContextMenuDetails d = details(2, false);
  // The message is stored before the stream's view is built. The later save under the same GUID
  // then counts as a change to a message that is already shown.
  MessagesDbProvider::instance().saveChatMessage(d.message);
  auto* streamView = qobject_cast<MessageViewBase*>(
      chat_stream_functions::messageWidget(d.chat, d.message, 3, MessageViewOptions{}));
  ASSERT_NE(streamView, nullptr);
  ui.pages->addWidget(streamView);
  test::UiFixture::processEvents();
  // Without this premise the final check would prove nothing, because a view that never listened
  // could not lose its registration.
  ASSERT_TRUE(streamView->listenersRegistered());

  auto* panel = open(ui, d);
  ui.advance(120ms);
  // The preview is a real message view too, so two views of one message exist at this moment.
  // Closing the panel takes the preview away and must leave the other view listening.
  ASSERT_NE(qobject_cast<MessageViewBase*>(panel->preview()), nullptr);
  ui.navigator.pop();
  test::UiFixture::processEvents();

  // The count is taken after the panel has closed, so a higher number later can only come from the
  // saved change and not from the preview's coming or going.
  const int builds = streamView->buildCount();
  auto changed = textMessage(d.message->guid(), false, QStringLiteral("hello again"));
  MessagesDbProvider::instance().saveChatMessage(changed);
  test::UiFixture::processEvents();
  EXPECT_GT(streamView->buildCount(), builds);
  // Shared pointers compare by address, so the view must hold the newly saved object and not
  // merely one with equal text.
  EXPECT_EQ(streamView->message(), changed);
}

TEST_F(ContextMenuTest, ScreenshotsInBothThemes) {
  // Over Anna's stream with its real views: her message, then the user's own one.
  test::ScopedRealisticAccount realistic;
  MessageViewFactory::install(nullptr);
  const auto& account = realistic.account;
  states->account = account.account->guid();
  const auto anna = account.contact(QStringLiteral("Anna Berg"));
  contacts->contacts[anna->guid()] = anna;
  const auto chat = test::saveRealisticChat(anna->guid(), {});
  addChat(chat);
  ChatMessageProvider provider;
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    const bool dark = brightness == Brightness::dark;
    test::UiFixture ui(brightness, 1600, 900);
    QPointer<ChatStreamWidget> stream = new ChatStreamWidget(chat, std::nullopt, &provider);
    ui.pages->addWidget(stream);
    ui.pages->setCurrentWidget(stream);
    // Loading finishes through the event loop, so events are pumped inside the condition. The
    // stream's list must exist as well before the menu is opened over it.
    ASSERT_TRUE(test::waitUntil([&] {
      test::UiFixture::processEvents();
      return loaded(provider) && stream->list();
    }));
    ui.advance(100ms);
    MessageContextMenuDetails d;
    d.items = entries(4);
    d.chat = chat;
    d.message = MessagesDbProvider::instance().loadMessageNow(
        account.message(dark ? QStringLiteral("edited") : QStringLiteral("unread"))->guid());
    ASSERT_TRUE(d.message);
    d.position = QPointF(dark ? 1100 : 520, 760);
    d.size = QSizeF(240, 56);
    auto* panel = open(ui, d);
    // After 50 ms the panel is still animating, which gives the picture of the opening. The
    // further 120 ms bring the total to 170, past the 120 ms at which the first test finds the
    // animation over.
    ui.advance(50ms);
    EXPECT_TRUE(panel->animating());
    test::writeGrab(panel, dark ? "conversation/context_menu_opening_dark"
                                : "conversation/context_menu_opening_light");
    ui.advance(120ms);
    QStringList texts;
    for (const auto* label : panel->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Reply"))) << texts.join(", ").toStdString();
    EXPECT_FALSE(test::writeGrab(panel, dark ? "conversation/context_menu_dark"
                                             : "conversation/context_menu_light")
                     .isEmpty());
    ui.navigator.pop();
    // The provider outlives both rounds, so this round's stream is deleted before the next one is
    // built on the same provider.
    delete stream.data();
    test::UiFixture::processEvents();
  }
}

}  // namespace
}  // namespace mervo::context_menu_test
