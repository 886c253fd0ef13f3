// A group's info as the chat stream's title opens it: the group page in the floating sheet, for a
// group the user administers and for one the user only belongs to.
#include "application/screen_wiring.h"
#include "controller/chat_controller.h"
#include "conversation_fixture.h"
#include "model/group.h"
#include "support/ui/realistic_account.h"
#include "support/ui/realistic_names.h"
#include "support/ui/shown_texts.h"
#include "ui/chat_info/chat_info_widget.h"
#include "ui/contacts/contact_ports.h"
#include "ui/conversation/chat_stream_title_widget.h"
#include "ui/conversation/conversation_screens.h"
#include "ui/groups/group_info_widget.h"
#include "ui/groups/group_member_list_widget.h"
#include "ui/groups/group_rules.h"
#include "ui/root/screen_ports.h"

#include <QPushButton>

namespace mervo::group_chat_info_test {
namespace {

// Clicks the chat title of a stored group and inspects the sheet that opens. The fixture installs
// the process-wide hooks the page relies on and removes them again, including those the test body
// sets, so nothing leaks into the next test.
class GroupChatInfoTest : public test::ConversationTest {
 protected:
  void SetUp() override {
    ConversationTest::SetUp();
    installConversationScreens();
    // Only the address is handed over, so the member must live as long as the installation.
    // TearDown withdraws it before the fixture is destroyed.
    ChatNotificationPages::install(&notificationPages);
  }
  void TearDown() override {
    ChatNotificationPages::install(nullptr);
    // The resolver and the name directory are set in the test body but cleared here, so they go
    // away even when a failed ASSERT leaves the test early. The resolver captures the fixture and
    // must not outlive it.
    MemberCardModel::setResolverForTests(nullptr);
    NameDirectory::setInstance(nullptr);
    ChatController::resetForTests();
    uninstallConversationScreens();
    ConversationTest::TearDown();
  }

  SettingsChatNotificationPages notificationPages;
};

TEST_F(GroupChatInfoTest, TheAdminsAndAMembersSheetInBothThemes) {
  test::ScopedRealisticAccount realistic;
  const auto& account = realistic.account;
  for (const auto& contact : account.contacts) contacts->contacts[contact->guid()] = contact;
  // Members are looked up in the fake contact store filled just above. An unknown GUID gives null.
  MemberCardModel::setResolverForTests([this](const QString& guid) -> std::shared_ptr<Contact> {
    const auto found = contacts->contacts.find(guid);
    return found == contacts->contacts.end() ? nullptr : found->second;
  });
  NameDirectory::setInstance(std::make_shared<test::RealisticNames>());
  struct Case {
    const char* group;
    const char* grab;
    QStringList members;
    bool admin;  // adds members; a member leaves instead
  };
  // The members stand in alphabetical order and the whole list is compared, so a missing, extra or
  // misplaced row fails the test.
  const Case cases[] = {
      {"Weekend hikers",
       "conversation/group_chat_info_admin",
       {"Anna Berg", "Chloé Dubois", "Emma Fischer", "Eva Lindqvist", "Felix Graf"},
       true},
      {"Family",
       "conversation/group_chat_info_member",
       {"Anna Berg", "Bruno Costa", "Eva Lindqvist"},
       false},
  };
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    for (const Case& one : cases) {
      SCOPED_TRACE(one.grab);
      test::UiFixture ui(brightness, 1000, 1400);
      // A copy with keys, as a joined group is stored.
      const auto shown = account.group(QString::fromUtf8(one.group));
      auto stored = std::make_shared<Group>(
          shown->guid(), shown->groupType, shown->name, shown->ownerGuid, shown->members,
          shown->administrators, shown->writers, QByteArray(32, 'k'), QByteArray(16, 'i'));
      // The group goes both into the controller and into the fixture's chats, before the title
      // that shows it is built.
      ChatController::instance().saveChat(stored);
      addChat(stored);
      ChatTitleOptions options;
      options.chat = stored;
      auto* title = new ChatStreamTitleWidget(options, ui.pages);
      ui.pages->addWidget(title);
      ui.pages->setCurrentWidget(title);
      test::UiFixture::processEvents();
      // Taken before the click, so the check after it shows that exactly one route was added.
      const int depth = ui.navigator.depth();
      auto* button = title->findChild<QPushButton*>(QStringLiteral("chatTitleButton"));
      ASSERT_TRUE(button);
      button->click();
      ui.advance(std::chrono::milliseconds(300));
      ASSERT_EQ(ui.navigator.depth(), depth + 1);
      auto* info = ui.window.findChild<ChatInfoWidget*>();
      ASSERT_TRUE(info);
      auto* page = qobject_cast<GroupInfoWidget*>(info->page());
      ASSERT_TRUE(page && page->memberList());
      QStringList members;
      // Labels are picked by object name, so other labels inside the list do not mix with the
      // members' names.
      for (auto* label :
           page->memberList()->findChildren<QLabel*>(QStringLiteral("memberRowTitle"))) {
        members << label->text();
      }
      EXPECT_EQ(members, one.members);
      // The two rows exclude each other here: the administered group has the add row and no leave
      // row, the other group the reverse.
      EXPECT_EQ(page->memberList()->addRow() != nullptr, one.admin);
      EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("leaveGroupRow")) != nullptr, !one.admin);
      EXPECT_TRUE(test::shownTexts(page).contains(QString::fromUtf8(one.group)))
          << test::shownTexts(page).join('|').toStdString();
      EXPECT_FALSE(test::writeGrab(topRoute(ui),
                                   QString::fromLatin1(one.grab) + (brightness == Brightness::dark
                                                                        ? QStringLiteral("_dark")
                                                                        : QStringLiteral("_light")))
                       .isEmpty());
      ui.navigator.pop();
      // The sheet gets time to close before the title that opened it is deleted. The controller is
      // then reset so that the next of the four rounds starts without this group.
      ui.advance(std::chrono::milliseconds(300));
      delete title;
      ChatController::resetForTests();
    }
  }
}

}  // namespace
}  // namespace mervo::group_chat_info_test
