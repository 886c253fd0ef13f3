// Screenshots of the message lists the settings host shows, over the realistic account in both
// themes (build/ci/tests/screenshots/settings_states/): the unread messages under the host's app
// bar, with the chats' own titles as section headers, and the starred messages.
#include "application/screen_wiring.h"
#include "settings_screens_fixture.h"

#include "model/chat.h"
#include "model/chat_message.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/account_app_bar.h"
#include "ui/conversation/chat_stream_title_widget.h"
#include "ui/conversation/conversation_screens.h"
#include "ui/groups/sectioned_messages_page.h"
#include "ui/groups/starred_flagged_messages_widget.h"
#include "ui/groups/unread_messages_widget.h"

#include <QLabel>

#include <map>

namespace mervo::settings_message_lists_test {
namespace {

// The realistic chats' messages, sectioned by chat: the starred ones, or each chat's newest
// received ones as many as its unread count.
class RealisticSections final : public MessageSectionsSource {
 public:
  // Picks each chat's messages and fills the three containers together, so every message guid in a
  // section can be found again in _messages and every section's chat in _chats. Nothing changes
  // them afterwards.
  RealisticSections(const test::RealisticAccount& account, bool starred) {
    for (const auto& chat : account.chats) {
      const auto messages = account.messages.value(chat->guid());
      std::vector<std::shared_ptr<ChatMessage>> picked;
      if (starred) {
        for (const auto& message : messages) {
          if (message->starred) picked.push_back(message);
        }
      } else {
        // A chat without an unread count is treated as having none, and so gets no section.
        const qint64 unread = chat->unread.value_or(0);
        // Walks from the end of the list and stops once enough are picked. Given received A, sent
        // B, received C and received D with an unread count of 2, it takes D, then C, and skips
        // nothing it needs.
        for (auto it = messages.crbegin(); it != messages.crend() && qint64(picked.size()) < unread;
             ++it) {
          // Messages without a sender guid are the account's own and do not count towards the
          // unread number. Inserting at the front restores the list's order after the backward
          // walk, so D and then C end up as C, D.
          if ((*it)->senderGuid) picked.insert(picked.begin(), *it);
        }
      }
      // Leaves before anything is stored, so there is no section, and no header, without messages.
      if (picked.empty()) continue;
      _chats[chat->guid()] = chat;
      for (const auto& message : picked) {
        MessageInfo info;
        info.messageGuid = message->guid();
        info.chatGuid = chat->guid();
        info.isFromMe = !message->senderGuid;
        _messages[message->guid()] = message;
        // Unlike std::map::at, this has to create the section when the chat's first message
        // arrives, since nothing else adds one.
        _sections.at(chat->guid()).emplace_back(message->guid(), info);
      }
    }
  }
  // The page can listen here, but this source does not notify by itself: its content is final
  // after construction.
  ChangeNotifier& notifier() override { return _notes; }
  bool isLoaded() const override { return true; }
  const Sections<QString>& sections() const override { return _sections; }
  // An unknown chat or an index outside the section gives null, with negative values caught before
  // the conversion to an unsigned index.
  std::shared_ptr<ChatMessage> messageAtIndex(int index, const QString& chatGuid) override {
    const auto* entries = _sections.find(chatGuid);
    if (!entries || index < 0 || index >= int(entries->size())) return nullptr;
    return _messages[(*entries)[std::size_t(index)].first];
  }
  // Finishes at once, in line with isLoaded(): the messages were gathered in the constructor.
  QCoro::Task<> loadMessages() override { co_return; }
  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override {
    const auto found = _chats.find(guid);
    return found == _chats.end() ? nullptr : found->second;
  }
  // Does nothing, so showing a page leaves the realistic account's unread counts as they are for
  // the next picture.
  QCoro::Task<> markChatRead(std::shared_ptr<Chat>) override { co_return; }
  int sectionCount() const { return int(_sections.list.size()); }

 private:
  ChangeNotifier _notes;
  Sections<QString> _sections;
  std::map<QString, std::shared_ptr<ChatMessage>> _messages;
  std::map<QString, std::shared_ptr<Chat>> _chats;
};

class SettingsMessageListsScreenshots : public test::RealisticMenuScreensTest {
 protected:
  void SetUp() override {
    RealisticMenuScreensTest::SetUp();
    installConversationScreens();
    // The factory keeps a pointer to this fixture and writes the section count of the newest
    // source into it, which the test compares with the headers. TearDown must therefore clear it
    // before the fixture goes.
    setMessageSectionsSourceFactory([this](bool starred, bool) {
      auto source = std::make_shared<RealisticSections>(data(), starred);
      sections = source->sectionCount();
      return source;
    });
  }
  void TearDown() override {
    setMessageSectionsSourceFactory(nullptr);
    uninstallConversationScreens();
    RealisticMenuScreensTest::TearDown();
  }
  // Overwritten each time a source is made, so it describes the page built last.
  int sections = 0;
};

// Takes four pictures, two lists in two themes, each with a host of its own; the theme is fixed
// when the window fixture is created.
TEST_F(SettingsMessageListsScreenshots, UnreadUnderTheHostsAppBarAndTheStarredMessages) {
  for (const bool dark : {false, true}) {
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 700, 1000);
    for (const SettingsItem item : {SettingsItem::unreadMessages, SettingsItem::starredMessages}) {
      auto* host = new SettingsWidget(item);
      ui.pages->addWidget(host);
      ui.pages->setCurrentWidget(host);
      // Several rounds, so that loading and layout can settle before the headers are counted and
      // the window is grabbed.
      for (int i = 0; i < 5; ++i) test::UiFixture::processEvents();
      auto* bar = host->findChild<AccountAppBar*>();
      ASSERT_TRUE(bar);
      EXPECT_EQ(bar->titleLabel()->text(), item == SettingsItem::unreadMessages
                                               ? QStringLiteral("Unread messages")
                                               : QStringLiteral("Starred messages"));
      // Without this check, no sections and no headers would count as a match below.
      EXPECT_GT(sections, 0);
      // Each header is the conversation's title of its chat, with the avatar.
      const auto headers = host->findChildren<QWidget*>(QStringLiteral("sectionHeader"));
      ASSERT_EQ(headers.size(), sections);
      for (QWidget* header : headers) {
        EXPECT_TRUE(header->findChild<ChatStreamTitleWidget*>())
            << header->property("chatGuid").toString().toStdString();
      }
      // The file name joins list and theme, as in settings_states/host_unread_dark, so no picture
      // overwrites another. An empty result counts as a failed write.
      EXPECT_FALSE(test::writeGrab(&ui.window, QStringLiteral("settings_states/%1_%2")
                                                   .arg(item == SettingsItem::unreadMessages
                                                            ? QStringLiteral("host_unread")
                                                            : QStringLiteral("starred"),
                                                        theme))
                       .isEmpty());
      // Taken out and deleted before the next item, so each grab shows only its own host.
      ui.pages->removeWidget(host);
      delete host;
      test::UiFixture::processEvents();
    }
  }
}

}  // namespace
}  // namespace mervo::settings_message_lists_test
