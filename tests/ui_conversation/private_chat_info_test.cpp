/*
 * Drives a private chat's info page: muting, resetting the chat's settings, the question before
 * clearing, the way to the contact page and the jump to a starred message. The page reports back
 * through two callbacks, one for changed chat settings and one for a selected message, and the
 * tests count or collect these reports. Depending on the test it is shown in a floating sheet, as
 * a page of its own, or through a tap on the chat title. Routes open and close through the event
 * loop, so events are processed before the navigator's depth is read.
 */
#include "application/screen_wiring.h"
#include "conversation_fixture.h"
#include "functions/async.h"
#include "support/ui/realistic_account.h"
#include "ui/contacts/contact_widget.h"
#include "ui/conversation/chat_stream_title_widget.h"
#include "ui/conversation/conversation_screens.h"
#include "ui/conversation/private_chat_info_widget.h"
#include "ui/messages/starred_messages_widget.h"
#include "ui/widgets/containers.h"

#include <QPushButton>

namespace mervo::private_chat_info_test {
namespace {

using test::kPartner;

class PrivateChatInfoTest : public test::ConversationTest {
 protected:
  void SetUp() override {
    ConversationTest::SetUp();
    installConversationScreens();
    chat = privateChat();
    // The partner is put into the fake store under his GUID. It is the same object as the
    // fixture's, so a later change to partner is visible to the page.
    contacts->contacts[kPartner] = partner;
  }
  void TearDown() override {
    uninstallConversationScreens();
    ConversationTest::TearDown();
  }
  // The page in a floating sheet, as the title opens it.
  PrivateChatInfoWidget* open(const QString& guid = kPartner) {
    // Both callbacks write into the fixture, so a test reads the results from chatChanges and
    // selected.
    ChatInfoCallbacks callbacks;
    callbacks.onChatChanged = [this] { ++chatChanges; };
    callbacks.onMessageSelected = [this](QString guid) { selected << guid; };
    auto holder = std::make_shared<QPointer<PrivateChatInfoWidget>>();
    // The page is created only when the sheet runs this builder, so a shared holder carries the
    // pointer out. It stays null if the builder has not run by the time events are processed.
    DialogBuilder builder = [holder, callbacks, guid](Navigator*) -> QWidget* {
      auto* page = new PrivateChatInfoWidget(guid, callbacks);
      *holder = page;
      return page;
    };
    runDetached(floating_modal_widget::showFloatingModalBottomSheet(builder, nullptr),
                QStringLiteral("test"));
    test::UiFixture::processEvents();
    return holder->data();
  }
  static QStringList labelTexts(QWidget* root) {
    QStringList texts;
    for (auto* label : root->findChildren<QLabel*>()) texts << label->text();
    return texts;
  }

  std::shared_ptr<PrivateChat> chat;
  int chatChanges = 0;
  QStringList selected;
};

TEST_F(PrivateChatInfoTest, MuteTogglesTheButtonAndTellsTheChatStream) {
  test::UiFixture ui(Brightness::light, 1000, 900);
  auto* page = open();
  ASSERT_NE(page, nullptr);
  const auto s = this->s();
  auto* row = page->findChild<QWidget*>(QStringLiteral("contactButtonRow"));
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(labelTexts(row).contains(s->mute()));
  // The button only opens a dialog with the durations. The mute is requested once an option is
  // chosen there.
  page->_contactActionButtonClicked(InfoButton::mute);
  test::UiFixture::processEvents();
  ASSERT_TRUE(test::chooseDialogOption(ui.navigator, s->mutePermanently()));
  // The fake records the call as text: the partner's GUID, true for muting, and none where no end
  // date is given.
  EXPECT_EQ(contacts->calls, QStringList{"muteUser " + kPartner + " true none"});
  EXPECT_EQ(chatChanges, 1);
  EXPECT_TRUE(page->settingsChanged());
  // The engine stores the mute; the next draw shows the unmute button.
  partner->mutePermanently();
  page->_stateChanged();
  test::UiFixture::processEvents();
  // Looked up again rather than reused, since a redraw may have replaced the row.
  row = page->findChild<QWidget*>(QStringLiteral("contactButtonRow"));
  EXPECT_TRUE(labelTexts(row).contains(s->unmute()));
  EXPECT_EQ(chatChanges, 2);  // once set, every redraw tells the stream

  // The chat button does nothing; without a cached chat nothing runs.
  contacts->calls.clear();
  page->_contactActionButtonClicked(InfoButton::chat);
  // With the chats emptied, the mute button finds no chat to act on. The list of calls therefore
  // stays empty after both clicks.
  chats->chats.clear();
  page->_contactActionButtonClicked(InfoButton::mute);
  test::UiFixture::processEvents();
  EXPECT_TRUE(contacts->calls.isEmpty());
}

TEST_F(PrivateChatInfoTest, ResetClearAndContactDetails) {
  test::UiFixture ui(Brightness::light, 1000, 900);
  // As a page of its own: the rows are clicked without a sheet's barrier around them.
  ChatInfoCallbacks callbacks;
  callbacks.onChatChanged = [this] { ++chatChanges; };
  auto* page = new PrivateChatInfoWidget(kPartner, callbacks);
  ui.pages->addWidget(page);
  ui.pages->setCurrentWidget(page);
  test::UiFixture::processEvents();
  // Both settings are on by default, so one toggle each switches them off. The assertion makes
  // sure that the reset has something to undo.
  settingsStore().toggleShouldShowOnlineStatusForChat(chat.get());
  settingsStore().toggleShowAvatarInChat(chat.get());
  ASSERT_FALSE(settingsStore().getShouldShowOnlineStatusForChat(chat.get()));
  test::clickAt(page->findChild<QWidget*>(QStringLiteral("resetPrivacyRow")), QPointF(20, 10));
  test::UiFixture::processEvents();
  EXPECT_TRUE(settingsStore().getShouldShowOnlineStatusForChat(chat.get()));
  EXPECT_TRUE(settingsStore().getShowAvatarInChat(chat.get()));
  // Two settings were restored, but the stream is told once, not per setting.
  EXPECT_EQ(chatChanges, 1);

  const int depth = ui.navigator.depth();
  test::clickAt(page->findChild<QWidget*>(QStringLiteral("clearChatRow")), QPointF(20, 10));
  test::UiFixture::processEvents();
  EXPECT_EQ(ui.navigator.depth(), depth + 1);  // the question first
  // Nothing is reported while the question is open, because the chat has not been cleared yet.
  EXPECT_EQ(chatChanges, 1);
  // Dismisses the question without confirming it, which also brings the depth back for the next
  // check.
  ui.navigator.pop();
  test::UiFixture::processEvents();

  test::clickAt(page->findChild<QWidget*>(QStringLiteral("contactDetailsRow")), QPointF(20, 10));
  test::UiFixture::processEvents();
  ASSERT_EQ(ui.navigator.depth(), depth + 1);
  auto* contactPage = ui.window.findChild<ContactWidget*>();
  ASSERT_NE(contactPage, nullptr);
  EXPECT_EQ(contactPage->presenter().contactGuid(), kPartner);
  // The flags are the reverse of those for a page opened from a message's participants: here the
  // button row is hidden and no chat button is offered.
  EXPECT_TRUE(contactPage->presenter().flags().hideButtonRow);
  EXPECT_FALSE(contactPage->presenter().flags().showChatButton);
}

TEST_F(PrivateChatInfoTest, AStarredMessageClosesBothSheetsAndScrollsTheStream) {
  test::UiFixture ui(Brightness::light, 1000, 900);
  QStringList scrolledTo;
  ChatTitleOptions options;
  options.chat = chat;
  options.onMessageSelected = [&](QString guid) { scrolledTo << guid; };
  auto* title = new ChatStreamTitleWidget(options);
  ui.pages->addWidget(title);
  ui.pages->setCurrentWidget(title);
  test::UiFixture::processEvents();
  // The depth before the sheets is the reference: the info sheet adds one route and the starred
  // messages add a second.
  const int depth = ui.navigator.depth();
  title->tap();
  test::UiFixture::processEvents();
  auto* page = ui.window.findChild<PrivateChatInfoWidget*>();
  ASSERT_NE(page, nullptr);
  page->_mediaAndMessagesSelected(MediaAndMessages::starredMessages, chat);
  test::UiFixture::processEvents();
  ASSERT_EQ(ui.navigator.depth(), depth + 2);
  auto* starred = ui.window.findChild<StarredMessagesWidget*>();
  ASSERT_NE(starred, nullptr);
  // One tap has to close both sheets, so the depth drops by two, and hand the message's GUID
  // through the page to the title's callback.
  starred->_messageTapped(textMessage(QStringLiteral("100:{starred}"), false), QPointF());
  test::UiFixture::processEvents();
  EXPECT_EQ(ui.navigator.depth(), depth);
  EXPECT_EQ(scrolledTo, QStringList{"100:{starred}"});
}

TEST_F(PrivateChatInfoTest, ScreenshotsInBothThemes) {
  // Anna's page: verified, online, with a picture and a status line.
  test::ScopedRealisticAccount realistic;
  const auto anna = realistic.account.contact(QStringLiteral("Anna Berg"));
  contacts->contacts[anna->guid()] = anna;
  // The chat must be known under Anna's GUID before her page opens. The JSON round trip gives the
  // test its own copy.
  addChat(PrivateChat::fromJson(realistic.account.chat(anna->guid())->toJson()));
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    test::UiFixture ui(brightness, 1000, 1400);
    auto* page = open(anna->guid());
    ASSERT_NE(page, nullptr);
    test::UiFixture::processEvents();
    const QStringList texts = labelTexts(page);
    EXPECT_TRUE(texts.contains(QStringLiteral("Anna Berg"))) << texts.join(", ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Out hiking 🥾")))
        << texts.join(", ").toStdString();
    // The grab takes the whole top route, so the picture shows the sheet around the page as well.
    EXPECT_FALSE(test::writeGrab(topRoute(ui), brightness == Brightness::dark
                                                   ? "conversation/private_chat_info_dark"
                                                   : "conversation/private_chat_info_light")
                     .isEmpty());
  }
}

}  // namespace
}  // namespace mervo::private_chat_info_test
