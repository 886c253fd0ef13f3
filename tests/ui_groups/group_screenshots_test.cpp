// The group creation page, the member card in its states (over ten members, the limit reached,
// a member's view without actions) and the group selection, over the realistic account in both
// themes, each with what it is to show.
#include "functions/name_directory.h"
#include "model/account.h"
#include "model/chat_message.h"
#include "model/contact.h"
#include "model/group.h"
#include "model/tenant.h"
#include "support/fake_identity_services.h"
#include "support/fake_model_services.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/account_app_bar.h"
#include "ui/account/group_avatar_widget.h"
#include "ui/chat_list/chat_list_entry_widget.h"
#include "ui/groups/create_new_group_widget.h"
#include "ui/groups/group_member_list_widget.h"
#include "ui/groups/select_group_widget.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui_chat_list/chat_list_fakes.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace mervo::group_screenshots_test {
namespace {

// Copies of the realistic chats, each with the row the store builds for its last message.
class RealisticGroupChats : public GroupSelectionSource {
 public:
  std::vector<std::shared_ptr<Chat>> filteredChats(std::optional<QString> filter) const override {
    std::vector<std::shared_ptr<Chat>> found;
    for (const auto& chat : chats) {
      if (!filter || chat->guid().isEmpty()) {
        found.push_back(chat);
        continue;
      }
      const auto group = std::dynamic_pointer_cast<Group>(chat);
      if (group && group->name && group->name->contains(*filter, Qt::CaseInsensitive)) {
        found.push_back(chat);
      }
    }
    return found;
  }
  std::vector<std::shared_ptr<Chat>> chats;
};

// The senders of the previews by the realistic account's names.
class RealisticNames final : public NameDirectory {
 public:
  std::optional<PersonNames> currentAccount() const override { return namesOf(account().account); }
  std::optional<PersonNames> contactFromMemoryMap(const QString& guid) const override {
    for (const auto& contact : account().contacts) {
      if (contact->guid() == guid) return namesOf(contact);
    }
    return std::nullopt;
  }

 private:
  static const test::RealisticAccount& account() { return test::RealisticAccount::instance(); }
  static PersonNames namesOf(const std::shared_ptr<Contact>& contact) {
    return {contact->guid(), contact->nickname(), contact->firstname(), contact->lastname(),
            contact->currentNickname()};
  }
};

class GroupScreenshotsTest : public ::testing::Test {
 protected:
  GroupScreenshotsTest() {
    MemberCardModel::setResolverForTests([this](const QString& guid) -> std::shared_ptr<Contact> {
      return realistic.account.contact(nicknameOf(guid));
    });
    groupChats.chats = test::realisticChatCopies();
    for (const auto& contact : realistic.account.contacts)
      listSource.contacts[contact->guid()] = contact;
    listSource.accountGuid = realistic.account.account->guid();
    GroupSelectionSource::install(&groupChats);
    ChatListSource::install(&listSource);
    NameDirectory::setInstance(std::make_shared<RealisticNames>());
  }
  ~GroupScreenshotsTest() override {
    NameDirectory::setInstance(nullptr);
    ChatListSource::install(nullptr);
    GroupSelectionSource::install(nullptr);
    MemberCardModel::setResolverForTests(nullptr);
    TenantConfiguration::setInstance(nullptr);
  }
  QString nicknameOf(const QString& guid) const {
    for (const auto& contact : realistic.account.contacts) {
      if (contact->guid() == guid) return contact->currentNickname();
    }
    return {};
  }
  QString guidOf(const QString& nickname) const {
    return realistic.account.contact(nickname)->guid();
  }
  static QStringList labelsOf(QWidget* widget, const QString& name) {
    QStringList texts;
    for (auto* label : widget->findChildren<QLabel*>(name)) texts << label->text();
    return texts;
  }
  static void show(test::UiFixture& ui, QWidget* page) {
    ui.pages->addWidget(page);
    ui.pages->setCurrentWidget(page);
    test::UiFixture::processEvents();
  }

  test::FakeModelServices models;
  test::IdentityServicesFixture identity;
  test::ScopedRealisticAccount realistic;
  RealisticGroupChats groupChats;
  test::FakeChatListSource listSource;
};

TEST_F(GroupScreenshotsTest, TheCreationPageWithTwoMembers) {
  const QString me = realistic.account.account->guid();
  // Two without a picture: their initials in the 36 px circles.
  const QStringList members{guidOf(QStringLiteral("Anna Berg")),
                            guidOf(QStringLiteral("Bruno Costa")),
                            guidOf(QStringLiteral("Dmitri Ivanov"))};
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    test::UiFixture ui(brightness, 500, 1100);
    auto* page = new CreateNewGroupWidget(members, nullptr, GroupType::regular);
    show(ui, page);
    QTest::keyClicks(page->avatar()->nameField()->lineEdit(), QStringLiteral("Weekend hikers"));
    test::UiFixture::processEvents();
    EXPECT_TRUE(page->createButton()->isEnabled());
    EXPECT_EQ(page->builder().members(), (QStringList{members[0], members[1], members[2], me}));
    EXPECT_EQ(labelsOf(page->memberList(), QStringLiteral("memberRowTitle")),
              (QStringList{"Anna Berg", "Bruno Costa", "Dmitri Ivanov", "Eva Lindqvist"}));
    // The invitation field's hint sits inside its box.
    auto* invitation = page->invitationField();
    ASSERT_TRUE(invitation && invitation->textEdit());
    EXPECT_GE(invitation->textEdit()->height(),
              invitation->textEdit()->fontMetrics().lineSpacing() + 12);
    test::writeGrab(page, test::themedGrabName("groups/create_group", brightness));
  }
}

TEST_F(GroupScreenshotsTest, TheMemberCardOverTenAtTheLimitAndForAMember) {
  const QString me = realistic.account.account->guid();
  QStringList everyone{me};
  for (const auto& contact : realistic.account.contacts) everyone << contact->guid();
  ASSERT_EQ(everyone.size(), 13);
  struct Case {
    const char* name;
    QStringList members;
    QString owner;
    GroupType type;
    int rows;
    bool actions;
    const char* footer;
  };
  const Case cases[] = {
      {"groups/member_card_over_ten", everyone, me, GroupType::regular, 5, true,
       "13 of max. 100 members"},
      {"groups/member_card_limit", everyone.mid(0, 10), me, GroupType::channel, 10, true,
       "10 of max. 10 members. Limit reached. No more members can be added."},
      {"groups/member_card_member", everyone.mid(0, 4), everyone[1], GroupType::regular, 4, false,
       "4 of max. 100 members"},
  };
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    for (const Case& one : cases) {
      SCOPED_TRACE(one.name);
      test::UiFixture ui(brightness, 500, 900);
      GroupMemberListOptions options;
      options.members = one.members;
      options.administrators = {one.owner};
      options.ownerGuid = one.owner;
      options.groupType = one.type;
      if (one.actions) options.onAddMembers = [] {};
      options.onRemoveMember = [](QString) {};
      options.onToggleAdmin = [](QString) {};
      // In a page's column, as the group pages hold it.
      auto* column = new QWidget;
      auto* layout = new QVBoxLayout(column);
      auto* card = new GroupMemberListWidget(options);
      layout->addWidget(card);
      layout->addStretch(1);
      show(ui, column);
      EXPECT_EQ(int(card->memberRows().size()), one.rows);
      EXPECT_EQ(card->showAllRow() != nullptr, one.members.size() > 10);
      EXPECT_EQ(card->model().footer(), QString::fromUtf8(one.footer));
      EXPECT_EQ(card->model().actionsOffered(), one.actions);
      if (one.actions) {
        ASSERT_TRUE(card->addRow());
        EXPECT_EQ(card->addRow()->isEnabled(),
                  one.members.size() < 10 || one.type != GroupType::channel);
      }
      test::writeGrab(column, test::themedGrabName(one.name, brightness));
    }
  }
}

TEST_F(GroupScreenshotsTest, TheGroupSelectionWithOneChosenAndASearch) {
  const auto hikers = realistic.account.group(QStringLiteral("Weekend hikers"));
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    test::UiFixture ui(brightness, 500, 700);
    auto chosen = std::make_shared<QSet<QString>>(QSet<QString>{hikers->guid()});
    auto* page = new SelectGroupWidget({[](const QSet<QString>&) {}, chosen, {}});
    show(ui, page);
    EXPECT_EQ(page->listedGuids().size(), 4);
    EXPECT_TRUE(page->selection().contains(hikers->guid()));
    // Each sender by the short name of the contact, as the chat list names them.
    QStringList previews;
    for (auto* preview : page->findChildren<QWidget*>(QStringLiteral("chatListPreview")))
      previews << preview->accessibleName();
    EXPECT_EQ(previews, (QStringList{"Emma: @Eva Lindqvist can you bring the first-aid kit?",
                                     "Bruno: Dinner on Sunday at ours?",
                                     "Karin: The launch moves to the 28th; only admins post here.",
                                     "Anna: November: The Left Hand of Darkness"}));
    test::writeGrab(page, test::themedGrabName("groups/select_group", brightness));
    page->searchField()->lineEdit()->setText(QStringLiteral("book"));
    test::UiFixture::processEvents();
    EXPECT_EQ(page->listedGuids(),
              QStringList{realistic.account.group(QStringLiteral("Book club"))->guid()});
    test::writeGrab(page, test::themedGrabName("groups/select_group_search", brightness));
  }
}

}  // namespace
}  // namespace mervo::group_screenshots_test
