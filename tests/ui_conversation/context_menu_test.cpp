#include "conversation_fixture.h"
#include "functions/async.h"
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
    auto holder = std::make_shared<QPointer<QWidget>>();
    Navigator* navigator = &ui.navigator;
    RouteBuilder builder = [details, holder, navigator](const QVariant&) -> QWidget* {
      auto* panel = new BaseMessageContextMenuDetails(details, [holder, navigator] {
        if (*holder) navigator->removeRouteOf(*holder);
      });
      *holder = panel;
      return panel;
    };
    runDetached(navigator->push(QStringLiteral("messageContextMenu"), builder,
                                RouteOptions{RouteKind::dialog, false}),
                QStringLiteral("test"));
    test::UiFixture::processEvents();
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
  QList<int> ran;
};

TEST_F(ContextMenuTest, PlacementAndCardSize) {
  EXPECT_DOUBLE_EQ(message_context_menu_panel::leftInset(1600), 471.2);
  EXPECT_DOUBLE_EQ(message_context_menu_panel::leftInset(700), 36);

  test::UiFixture ui(Brightness::light, 1600, 900);
  auto* own = open(ui, details(4, true));
  ASSERT_NE(own, nullptr);
  const QFont font =
      PlatformTheme::instance().fontOf(own, PlatformTheme::instance().themeOf(own).text.bodyMedium);
  const double line = QFontMetricsF(font).lineSpacing();
  EXPECT_EQ(own->card()->width(), 200);
  EXPECT_NEAR(own->card()->height(), 5 * line + 80, 1);
  // The card stands under the preview: at the right of the content for an own message.
  ui.advance(120ms);
  EXPECT_FALSE(own->animating());
  EXPECT_EQ(own->card()->geometry().right() + 1, 1600 - 36);
  EXPECT_GE(own->card()->y(), own->preview()->geometry().bottom());
  ASSERT_EQ(views->built.size(), 1u);
  EXPECT_EQ(views->built.front().messagePreviewType, MessagePreviewType::small);
  EXPECT_EQ(views->built.front().index, 0);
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
  press(panel, Qt::Key_Right);
  EXPECT_EQ(panel->indexSelected(), 1);
  press(panel, Qt::Key_Left);
  press(panel, Qt::Key_Up);
  EXPECT_EQ(panel->indexSelected(), 3);  // from the first to the last
  press(panel, Qt::Key_Down);
  EXPECT_EQ(panel->indexSelected(), 0);  // and back
  press(panel, Qt::Key_Down);
  press(panel, Qt::Key_Space);
  EXPECT_EQ(ran, QList<int>{1});
  EXPECT_EQ(ui.navigator.depth(), depth);

  // At once: Return runs the first entry.
  panel = open(ui, details(4, true));
  press(panel, Qt::Key_Return);
  EXPECT_EQ(ran, (QList<int>{1, 0}));
  EXPECT_EQ(ui.navigator.depth(), depth);

  // Without entries: no highlight, Enter only closes.
  panel = open(ui, details(0, false));
  EXPECT_EQ(panel->indexSelected(), -1);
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
  test::clickAt(panel, QPointF(10, 10));
  EXPECT_TRUE(ran.isEmpty());
  EXPECT_EQ(ui.navigator.depth(), depth);

  panel = open(ui, details(4, false));
  ui.advance(120ms);
  const auto rows = panel->card()->findChildren<QWidget*>(QStringLiteral("messageContextMenuItem"));
  ASSERT_EQ(rows.size(), 4);
  test::clickAt(rows[2], QPointF(20, 10));
  EXPECT_EQ(ran, QList<int>{2});
  EXPECT_EQ(ui.navigator.depth(), depth);

  // Without a message: the card alone.
  MessageContextMenuDetails bare = details(2, false);
  bare.message.reset();
  views->built.clear();
  panel = open(ui, bare);
  EXPECT_TRUE(views->built.empty());
  EXPECT_EQ(panel->card()->width(), 200);
}

TEST_F(ContextMenuTest, ThePreviewLeavesTheStreamsViewRegistered) {
  MessageViewFactory::install(nullptr);  // the real message views
  test::UiFixture ui(Brightness::light, 1600, 900);
  MessageContextMenuDetails d = details(2, false);
  MessagesDbProvider::instance().saveChatMessage(d.message);
  auto* streamView = qobject_cast<MessageViewBase*>(
      chat_stream_functions::messageWidget(d.chat, d.message, 3, MessageViewOptions{}));
  ASSERT_NE(streamView, nullptr);
  ui.pages->addWidget(streamView);
  test::UiFixture::processEvents();
  ASSERT_TRUE(streamView->listenersRegistered());

  auto* panel = open(ui, d);
  ui.advance(120ms);
  ASSERT_NE(qobject_cast<MessageViewBase*>(panel->preview()), nullptr);
  ui.navigator.pop();
  test::UiFixture::processEvents();

  const int builds = streamView->buildCount();
  auto changed = textMessage(d.message->guid(), false, QStringLiteral("hello again"));
  MessagesDbProvider::instance().saveChatMessage(changed);
  test::UiFixture::processEvents();
  EXPECT_GT(streamView->buildCount(), builds);
  EXPECT_EQ(streamView->message(), changed);
}

TEST_F(ContextMenuTest, ScreenshotsInBothThemes) {
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    test::UiFixture ui(brightness, 1600, 900);
    auto* chatPage = new QLabel(QStringLiteral("a chat with its messages"));
    chatPage->setAlignment(Qt::AlignCenter);
    chatPage->setStyleSheet(QStringLiteral("background: #88aadd; font-size: 40px"));
    ui.pages->addWidget(chatPage);
    ui.pages->setCurrentWidget(chatPage);
    test::UiFixture::processEvents();
    auto* panel = open(ui, details(4, brightness == Brightness::dark));
    ui.advance(50ms);
    EXPECT_TRUE(panel->animating());
    test::writeGrab(panel, brightness == Brightness::dark
                               ? "conversation/context_menu_opening_dark"
                               : "conversation/context_menu_opening_light");
    ui.advance(120ms);
    EXPECT_FALSE(test::writeGrab(panel, brightness == Brightness::dark
                                            ? "conversation/context_menu_dark"
                                            : "conversation/context_menu_light")
                     .isEmpty());
  }
}

}  // namespace
}  // namespace mervo::context_menu_test
