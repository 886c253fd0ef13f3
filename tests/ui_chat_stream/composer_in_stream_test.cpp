// The composer area's own composer in a chat stream: what is typed there is handed over, and
// the stream drops its reply and draft afterwards.
#include "application/screen_wiring.h"
#include "chat_stream_fixture.h"
#include "support/ui/ui_fixture.h"
#include "ui/broadcast/broadcast_list_widget.h"
#include "ui/broadcast/broadcastlist_stream_widget.h"
#include "ui/chat_stream/chat_stream_widget.h"
#include "ui/composer/composer_screens.h"
#include "ui/composer/message_configuration_widget.h"
#include "ui/composer/message_input_widget.h"
#include "ui/widgets/containers.h"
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

  // A private chat of three messages shown in the window, until its composer is there.
  void openStream(test::UiFixture& ui, test::FakeComposerServices& composerServices,
                  const std::shared_ptr<PrivateChat>& chat) {
    composerServices.chats[chat->guid()] = chat;
    saveMessages(chat->guid(), 3);
    widget = new ChatStreamWidget(chat, std::nullopt, provider.get());
    ui.pages->addWidget(widget);
    ui.pages->setCurrentWidget(widget);
    ASSERT_TRUE(test::waitUntil([&] {
      test::UiFixture::processEvents();
      return loaded(*provider) && widget->composer();
    }));
  }

  std::unique_ptr<ChatMessageProvider> provider;
  QPointer<ChatStreamWidget> widget;
};

TEST_F(ComposerInStreamTest, ATextTypedInTheStreamIsHandedOverAndTheDraftDropped) {
  test::UiFixture ui(Brightness::light, 900, 700);
  test::FakeComposerServices composerServices;
  auto chat = privateChat();
  ASSERT_NO_FATAL_FAILURE(openStream(ui, composerServices, chat));
  // The composer's frame rides on the sticky bottom bar.
  QWidget* shown = widget->composer();
  ASSERT_TRUE(qobject_cast<StickyBottomAppBar*>(shown));
  auto* composer = shown->findChild<MessageInputWidget*>();
  ASSERT_TRUE(composer);
  QTest::keyClicks(composer->textEdit(), "hi");
  test::UiFixture::processEvents();
  EXPECT_EQ(chat->draft, "hi");
  QTest::keyClick(composer->textEdit(), Qt::Key_Return);
  test::UiFixture::processEvents();
  EXPECT_EQ(composerServices.handOvers, QStringList{"text hi -> " + chat->guid()});
  EXPECT_FALSE(chat->draft);
  // The same composer stays, empty.
  EXPECT_EQ(widget->composer(), shown);
  EXPECT_EQ(composer->textEdit()->toPlainText(), "");
}

// Files dropped on the stream go to the send-attachments dialog once, though the stream redraws
// while they are handed over; it then forgets them and keeps its composer.
TEST_F(ComposerInStreamTest, DroppedFilesReachTheDialogOnceAndTheStreamForgetsThem) {
  test::UiFixture ui(Brightness::light, 900, 700);
  test::FakeComposerServices composerServices;
  auto chat = privateChat();
  ASSERT_NO_FATAL_FAILURE(openStream(ui, composerServices, chat));
  QWidget* composer = widget->composer();
  QPointer<ChatStreamPresenter> presenter = widget->presenter();
  composerServices.onPresent = [presenter] {
    if (presenter) presenter->_stateChanged();
  };
  const QStringList files{QStringLiteral("/tmp/a.png"), QStringLiteral("/tmp/b.pdf")};
  presenter->setDroppedFiles(files);
  for (int i = 0; i < 3; ++i) test::UiFixture::processEvents();
  ASSERT_EQ(composerServices.presented.size(), 1u);
  EXPECT_EQ(composerServices.presented.front().files, files);
  EXPECT_EQ(composerServices.presented.front().chats, QStringList{chat->guid()});
  EXPECT_FALSE(presenter->droppedFiles());
  EXPECT_EQ(widget->composer(), composer);
}

// Members without contacts, so the faces need nothing else.
class NoContactsBroadcastData : public BroadcastListData {
 public:
  std::vector<std::shared_ptr<BroadcastList>> bclList() const override { return {}; }
  std::shared_ptr<Chat> chatWithGuid(const QString&) const override { return nullptr; }
  std::shared_ptr<Contact> privateContactWithGuid(const QString&) const override { return nullptr; }
  std::shared_ptr<Contact> companyContactWithGuid(const QString&) const override { return nullptr; }
};

// Each change made on the options page reaches the send, also one that leaves the strip as it
// was; the text goes once to every member chat.
TEST_F(ComposerInStreamTest, ABroadcastListSendsWithTheOptionsLastChosen) {
  test::UiFixture ui(Brightness::light, 900, 700);
  test::FakeComposerServices composerServices;
  std::vector<std::shared_ptr<Chat>> members;
  QStringList guids;
  for (const QString& guid : {test::kChatA, test::kChatB, test::kChatC}) {
    auto chat = std::make_shared<PrivateChat>(guid, true);
    chat->draft = QStringLiteral("draft");
    composerServices.chats[guid] = chat;
    members.push_back(chat);
    guids << guid;
  }
  BroadcastListData::install(std::make_shared<NoContactsBroadcastData>());
  auto* stream = new BroadcastlistStreamWidget(QStringLiteral("Family"), members);
  ui.pages->addWidget(stream);
  ui.pages->setCurrentWidget(stream);
  test::UiFixture::processEvents();
  auto* composer = stream->findChild<MessageInputWidget*>();
  ASSERT_TRUE(composer);
  QTest::keyClicks(composer->textEdit(), "all");
  stream->_onSettingsPressed();
  test::UiFixture::processEvents();
  auto* page = ui.window.findChild<MessageConfigurationWidget*>();
  ASSERT_TRUE(page);
  page->presenter()->toggleProhibition(MessageConfigurationType::prohibitCopy);
  page->presenter()->toggleProhibition(MessageConfigurationType::prohibitSharing);
  test::UiFixture::processEvents();
  ui.navigator.pop();
  test::UiFixture::processEvents();
  EXPECT_EQ(stream->findChild<MessageInputWidget*>(), composer);
  QTest::keyClick(composer->textEdit(), Qt::Key_Return);
  test::UiFixture::processEvents();
  EXPECT_EQ(composerServices.handOvers, QStringList{"text all -> " + guids.join(',')});
  ASSERT_TRUE(composerServices.lastConfiguration);
  EXPECT_EQ(composerServices.lastConfiguration->prohibitCopying, true);
  EXPECT_EQ(composerServices.lastConfiguration->prohibitSharing, true);
  for (const auto& chat : members) EXPECT_FALSE(chat->draft) << chat->guid().toStdString();
  delete stream;
  BroadcastListData::install(nullptr);
}

}  // namespace
}  // namespace mervo::composer_in_stream_test
