// The chat list's states beside its filled list, over the realistic account, in both themes
// (build/ci/tests/screenshots/chat_list/): the first load, a search, and a group row whose last
// sender is not known yet.
#include "chat_list_fakes.h"

#include "model/chat_message_data.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/chat_list/chat_list_entry_widget.h"
#include "ui/chat_list/chat_list_widget.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/custom_text_entry_widget.h"

#include <QLineEdit>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace mervo::chat_list_states_test {
namespace {

// Draws the whole chat list over copies of the realistic account and saves a screenshot of each
// state in the light and the dark theme. The fixture installs one fake source before a list is
// made, and the scenes of the test share it. Each scene therefore opens its own window and sets
// the source's chats before it calls show, which runs the pending events so that the rows can be
// checked at once.
class ChatListStatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FrameScheduler::resetForTests();
    ChatListSource::install(&source);
    for (const auto& contact : realistic.account.contacts) {
      source.contacts[contact->guid()] = contact;
    }
    source.accountGuid = realistic.account.account->guid();
  }
  void TearDown() override {
    // Uninstalled here because the source is a member and is destroyed right after, which would
    // leave the installed pointer dangling.
    ChatListSource::install(nullptr);
    FrameScheduler::resetForTests();
  }
  ChatListWidget* show(test::UiFixture& ui) {
    auto* list = new ChatListWidget([](QString) {}, std::nullopt, &source);
    ui.pages->addWidget(list);
    ui.pages->setCurrentWidget(list);
    test::UiFixture::processEvents();
    return list;
  }
  // Reads the preview's accessible name instead of its drawn text. A row without a preview gives
  // an empty string, so the comparison fails instead of crashing.
  static QString previewOf(ChatListEntryWidget* row) {
    const auto* preview = row->findChild<QWidget*>(QStringLiteral("chatListPreview"));
    return preview ? preview->accessibleName() : QString();
  }

  test::ScopedRealisticAccount realistic;
  test::FakeChatListSource source;
};

TEST_F(ChatListStatesTest, FirstLoadSearchAndAnUnknownGroupSender) {
  // Taken once for both themes, so a scene must not change these chats; the last scene edits
  // copies of its own.
  const std::vector<std::shared_ptr<Chat>> all = test::realisticChatCopies();
  for (const auto& [brightness, theme] :
       {std::pair{Brightness::light, "light"}, std::pair{Brightness::dark, "dark"}}) {
    SCOPED_TRACE(theme);
    {
      // The first reload still running: the spinner, no rows.
      test::UiFixture ui(brightness, 420, 640);
      source.chats = all;
      // Closed before show, since show already runs events and the reload would otherwise finish
      // before the loading state is checked.
      source.refreshGate.close();
      ChatListWidget* list = show(ui);
      auto* scroll = list->body()->findChild<QScrollArea*>(QStringLiteral("chatListScroll"));
      ASSERT_TRUE(scroll);
      // The scroll area exists during the load but is hidden. The pointer is not used after the
      // gate opens.
      EXPECT_FALSE(scroll->isVisible());
      EXPECT_FALSE(
          test::writeGrab(&ui.window, QStringLiteral("chat_list/loading_%1").arg(theme)).isEmpty());
      source.refreshGate.open();
      test::UiFixture::processEvents();
      // The body is built anew with the rows.
      EXPECT_EQ(list->rows().size(), int(all.size()));
    }
    {
      // "an" typed: the chats whose title holds it, as the controller's filter gives them.
      test::UiFixture ui(brightness, 420, 640);
      source.chats = all;
      ChatListWidget* list = show(ui);
      std::vector<std::shared_ptr<Chat>> found;
      for (const auto& chat : all) {
        if (chat->title().contains(QStringLiteral("an"), Qt::CaseInsensitive))
          found.push_back(chat);
      }
      // Without a match the row count and the loop below would pass without checking a title.
      ASSERT_FALSE(found.empty());
      // Swapped after the full list is shown and before the text is typed, so that the reload
      // started by the key finds only the matching chats.
      source.chats = found;
      QLineEdit* field = list->searchField()->entry()->lineEdit();
      field->setFocus();
      field->setText(QStringLiteral("an"));
      test::UiFixture::processEvents();
      EXPECT_TRUE(list->presenter().inSearchMode());
      EXPECT_EQ(list->rows().size(), int(found.size()));
      for (ChatListEntryWidget* row : list->rows()) {
        EXPECT_TRUE(row->chat()->title().contains(QStringLiteral("an"), Qt::CaseInsensitive));
      }
      EXPECT_FALSE(
          test::writeGrab(&ui.window, QStringLiteral("chat_list/search_%1").arg(theme)).isEmpty());
    }
    {
      // A new member's message in the hikers' group before the member is a contact: "⏳".
      test::UiFixture ui(brightness, 420, 640);
      auto hikers = test::chatTitled(all, QStringLiteral("Weekend hikers"));
      ASSERT_TRUE(hikers);
      // The trip through JSON yields a separate message, so the new sender and text do not reach
      // the shared chats.
      auto stranger = ChatMessage::fromJson(hikers->lastMessage->toJson());
      stranger->senderGuid = QStringLiteral("0:{5eed0000-0000-4000-8000-000000000777}");
      stranger->chatMessageData->content = QByteArray("Hi all, Felix added me. See you Saturday!");
      auto copy = Group::fromJson(hikers->toJson());
      // The message and its rep are replaced together: the preview is described from the rep,
      // which would otherwise not match the new message.
      copy->lastMessage = stranger;
      copy->chatListRep =
          std::make_shared<ChatListRep>(chat_list_rep::chatMessageListRep(*stranger));
      source.chats = {copy};
      ChatListWidget* list = show(ui);
      ASSERT_EQ(list->rows().size(), 1);
      // The sender is not among the source's contacts, so the hourglass takes the place of the
      // name in the group prefix.
      EXPECT_EQ(previewOf(list->rows()[0]),
                QStringLiteral("⏳: Hi all, Felix added me. See you Saturday!"));
      EXPECT_FALSE(
          test::writeGrab(&ui.window, QStringLiteral("chat_list/unknown_sender_%1").arg(theme))
              .isEmpty());
    }
  }
}

}  // namespace
}  // namespace mervo::chat_list_states_test
