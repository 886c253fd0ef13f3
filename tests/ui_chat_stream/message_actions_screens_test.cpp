#include "database/providers/messages_db_provider.h"
#include "message_actions_fixture.h"
#include "model/broadcastlist.h"
#include "support/ui/ui_fixture.h"
#include "ui/broadcast/broadcast_list_widget.h"
#include "ui/broadcast/broadcastlist_stream_widget.h"
#include "ui/calls/incoming_call_widget.h"
#include "ui/chat_stream/chat_drop_region.h"
#include "ui/chat_stream/chat_stream_widget.h"
#include "ui/chat_stream/select_chat_widget.h"
#include "ui/conversation/conversation_screens.h"
#include "ui/widgets/containers.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

namespace mervo::message_actions_screens_test {
namespace {

using namespace std::chrono_literals;
using test::kPartner;

class MessageActionScreenshotsTest : public test::MessageActionsTest {
 protected:
  // The members' contacts from the test's models.
  class ModelContacts : public BroadcastListData {
   public:
    explicit ModelContacts(MessageActionScreenshotsTest* test) : _test(test) {}
    std::shared_ptr<Contact> privateContactWithGuid(const QString& guid) const override {
      return _test->contactsByGuid.count(guid) ? _test->contactsByGuid.at(guid) : nullptr;
    }

   private:
    MessageActionScreenshotsTest* _test;
  };
  std::map<QString, std::shared_ptr<Contact>> contactsByGuid;

  void SetUp() override {
    MessageActionsTest::SetUp();
    std::shared_ptr<test::FakeMessageEngine> shared = engine;
    ChatStreamActions::installFactory([shared](ChatStreamPresenter* p, QWidget* screen) {
      return std::unique_ptr<ChatStreamActions>(new MessageActions(p, screen, shared));
    });
    SelectChatSources sources;
    sources.chatWithGuid = [this](const QString& guid) { return chats->chatWithGuid(guid); };
    sources.hasGroups = [] { return true; };
    sources.hasBroadcastLists = [] { return false; };
    SelectChatSources::install(sources);
    BroadcastListData::install(std::make_shared<ModelContacts>(this));
  }
  void TearDown() override {
    delete widget.data();
    test::UiFixture::processEvents();
    SelectChatSources::install(std::nullopt);
    BroadcastListData::install(nullptr);
    ChatStreamActions::installFactory(nullptr);
    MessageActionsTest::TearDown();
  }
  bool settle(test::UiFixture& ui) {
    const bool ok = test::waitUntil([&] {
      test::UiFixture::processEvents();
      return loaded(*provider) && widget->presenter()->itemCount() == provider->rowCount() &&
             widget->list();
    });
    ui.advance(100ms);
    return ok;
  }
  QPointer<ChatStreamWidget> widget;
};

TEST_F(MessageActionScreenshotsTest, ScreenshotsInBothThemes) {
  saveMessages(kPartner, 12);
  auto chat = privateChat();
  std::vector<std::shared_ptr<Chat>> members;
  const QStringList names{"Anna Berg", "Ben Olsen", "Cleo Marin", "Dario Vitale", "Eva Lind"};
  for (int i = 0; i < names.size(); ++i) {
    const QString guid = QStringLiteral("0:{%1aaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa}").arg(i);
    auto member = std::make_shared<PrivateChat>(guid, true);
    contactsByGuid[guid] = models.addContact(guid, names[i]);
    addChat(member);
    members.push_back(member);
  }
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const QString theme = dark ? "dark" : "light";
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 1000, 760);
    widget = new ChatStreamWidget(chat, std::nullopt, provider.get());
    ui.pages->addWidget(widget);
    ui.pages->setCurrentWidget(widget);
    ASSERT_TRUE(settle(ui));
    auto* actions = dynamic_cast<MessageActions*>(widget->actions());
    ASSERT_NE(actions, nullptr);

    // The menu over the newest (sent) message and over a received one, as the conversation
    // screens draw it.
    installConversationScreens();
    for (const auto& [guid, name] : {std::pair<QString, QString>{"100:{m9}", "menu_sent_"},
                                     std::pair<QString, QString>{"100:{m10}", "menu_received_"}}) {
      auto message = MessagesDbProvider::instance().loadMessageNow(guid);
      ASSERT_TRUE(message);
      const int index = provider->indexOfMessageGuid(guid);
      ASSERT_GE(index, 0);
      actions->openContextMenu(message, widget->contentOfRow(index));
      ui.advance(100ms);
      EXPECT_EQ(ui.navigator.currentRouteName(), "messageContextMenu");
      EXPECT_FALSE(
          test::writeGrab(ui.navigator.currentWidget(), "chat_actions/" + name + theme).isEmpty());
      ui.navigator.pop();
      ui.advance(50ms);
    }
    uninstallConversationScreens();

    // The drop overlay for 3 and for 11 files.
    auto* region = widget->findChild<ChatDropRegion*>();
    ASSERT_NE(region, nullptr);
    for (const int count : {3, 11}) {
      QMimeData data;
      QList<QUrl> urls;
      for (int i = 0; i < count; ++i)
        urls << QUrl::fromLocalFile(QStringLiteral("/tmp/f%1").arg(i));
      data.setUrls(urls);
      QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(region, &enter);
      ui.advance(250ms);
      EXPECT_FALSE(
          test::writeGrab(widget, QStringLiteral("chat_actions/drop_%1_").arg(count) + theme)
              .isEmpty());
      QDragLeaveEvent leave;
      QApplication::sendEvent(region, &leave);
      ui.advance(250ms);
    }

    // The forwarding picker with the message's preview.
    auto forwarded = MessagesDbProvider::instance().loadMessageNow("100:{m10}");
    runDetached(actions->_forwardMessage(forwarded), QStringLiteral("test"));
    ASSERT_TRUE(
        test::waitUntil([&] { return ui.window.findChild<SelectChatWidget*>() != nullptr; }));
    ui.advance(100ms);
    EXPECT_FALSE(
        test::writeGrab(ui.navigator.currentWidget(), "chat_actions/forward_picker_" + theme)
            .isEmpty());
    ui.navigator.pop();
    ui.advance(50ms);

    // The broadcast stream with five faces.
    DialogBuilder builder = [members](Navigator*) -> QWidget* {
      return new BroadcastlistStreamWidget(QStringLiteral("Team update"), members);
    };
    runDetached(floating_modal_widget::showFloatingModalBottomSheet(builder, widget),
                QStringLiteral("test"));
    ui.advance(300ms);
    auto* stream = ui.window.findChild<BroadcastlistStreamWidget*>();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->faces()->shownIds().size(), 5);
    EXPECT_FALSE(
        test::writeGrab(ui.navigator.currentWidget(), "chat_actions/broadcast_stream_" + theme)
            .isEmpty());
    ui.navigator.pop();
    ui.advance(50ms);

    // The call prompt once its card has grown.
    auto caller = models.addContact(kPartner, QStringLiteral("Partner with a long nickname"));
    runDetached(ui.navigator.push(
                    QStringLiteral("/incomingCall"),
                    [caller](const QVariant&) -> QWidget* {
                      return new IncomingCallWidget(caller, nullptr, nullptr);
                    },
                    RouteOptions{RouteKind::dialog, true}),
                QStringLiteral("test"));
    ui.advance(300ms);
    EXPECT_FALSE(test::writeGrab(ui.navigator.currentWidget(), "chat_actions/call_prompt_" + theme)
                     .isEmpty());
    ui.navigator.pop();
    ui.advance(50ms);
    delete widget.data();
    test::UiFixture::processEvents();
  }
}

}  // namespace
}  // namespace mervo::message_actions_screens_test
