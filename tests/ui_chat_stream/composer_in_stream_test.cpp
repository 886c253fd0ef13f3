// The composer area's own composer in a chat stream: what is typed there is handed over, and
// the stream drops its reply and draft afterwards.
#include "chat_stream_fixture.h"
#include "support/ui/ui_fixture.h"
#include "ui/chat_stream/chat_stream_widget.h"
#include "ui/composer/composer_screens.h"
#include "ui/composer/message_input_widget.h"
#include "ui_composer/composer_fixture.h"

#include <QTest>
#include <QTextEdit>

namespace mervo::composer_in_stream_test {
namespace {

using namespace std::chrono_literals;

class ComposerInStreamTest : public test::ChatStreamTest {
 protected:
  void SetUp() override {
    ChatStreamTest::SetUp();
    installComposerScreens();
    provider = std::make_unique<ChatMessageProvider>();
  }
  void TearDown() override {
    delete widget.data();
    test::UiFixture::processEvents();
    provider.reset();
    uninstallComposerScreens();
    ChatStreamTest::TearDown();
  }

  std::unique_ptr<ChatMessageProvider> provider;
  QPointer<ChatStreamWidget> widget;
};

TEST_F(ComposerInStreamTest, ATextTypedInTheStreamIsHandedOverAndTheDraftDropped) {
  test::UiFixture ui(Brightness::light, 900, 700);
  test::FakeComposerServices composerServices;
  auto chat = privateChat();
  composerServices.chats[chat->guid()] = chat;
  saveMessages(chat->guid(), 3);
  widget = new ChatStreamWidget(chat, std::nullopt, provider.get());
  ui.pages->addWidget(widget);
  ui.pages->setCurrentWidget(widget);
  ASSERT_TRUE(test::waitUntil([&] {
    test::UiFixture::processEvents();
    return loaded(*provider) && widget->composer();
  }));
  auto* composer = qobject_cast<MessageInputWidget*>(widget->composer());
  ASSERT_TRUE(composer);
  QTest::keyClicks(composer->textEdit(), "hi");
  test::UiFixture::processEvents();
  EXPECT_EQ(chat->draft, "hi");
  QTest::keyClick(composer->textEdit(), Qt::Key_Return);
  test::UiFixture::processEvents();
  EXPECT_EQ(composerServices.handOvers, QStringList{"text hi -> " + chat->guid()});
  EXPECT_FALSE(chat->draft);
  // The same composer stays, empty.
  EXPECT_EQ(widget->composer(), composer);
  EXPECT_EQ(composer->textEdit()->toPlainText(), "");
}

}  // namespace
}  // namespace mervo::composer_in_stream_test
