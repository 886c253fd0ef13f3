// The member card and the group creation page offscreen and the new-chat sheets of the real
// screens (their screenshots: group_screenshots_test).
#include "application/screen_wiring.h"
#include "controller/new_chat_flow.h"
#include "functions/async.h"
#include "model/account.h"
#include "model/contact.h"
#include "model/tenant.h"
#include "platform/host_lookup.h"
#include "state/device_state.h"
#include "support/fake_core_platform.h"
#include "support/fake_identity_services.h"
#include "support/fake_model_services.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/account_app_bar.h"
#include "ui/account/group_avatar_widget.h"
#include "ui/contacts/select_contact_widget.h"
#include "ui/groups/create_new_group_widget.h"
#include "ui/groups/group_member_list_widget.h"
#include "ui/groups/group_screens.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/slidable_row.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace mervo {
namespace {

// Drives the member card, the creation page and the new-chat sheets with simulated clicks and key
// presses, then compares what they display with what their callbacks or builder have recorded.
// Contacts put into the fixture's map reach the member card through a resolver installed by a
// static setter, so a test adds its contacts before building a widget. That resolver, the tenant
// configuration and, in the derived fixture, the host lookup and device state outlive a single
// test, so the destructors reset them. The tenant class here answers with the ident "ba", and
// installing it makes the group type cards appear.
class BusinessTenant : public TenantConfiguration {
 public:
  Tenant tenant() const override { return Tenant::fromIdent(QStringLiteral("ba")); }
};

class GroupPagesTest : public ::testing::Test {
 protected:
  GroupPagesTest() {
    // The title checks compare the app bar with these two texts, so they are set here and do not
    // depend on the fake catalogue's own content.
    models.catalogue->texts[QStringLiteral("newGroup")] = QStringLiteral("New group");
    models.catalogue->texts[QStringLiteral("newAnnouncementGroup")] =
        QStringLiteral("New announcement group");
    for (const auto& [key, text] : std::vector<std::pair<const char*, const char*>>{
             {"groupTypeRegular", "Regular group"},
             {"groupTypeAnnouncement", "Announcement group"},
             {"groupTypeRegularDescription",
              "End-to-end encrypted. Up to 100 members. Every member can write."},
             {"groupTypeAnnouncementDescription",
              "End-to-end encrypted. Up to 100 members. Only admins can write."}}) {
      models.catalogue->texts[QString::fromLatin1(key)] = QString::fromLatin1(text);
    }
    identity.directory->account = me;
    // The resolver captures this and reads the map at each lookup, so contacts added after
    // construction are found too. A GUID missing from the map resolves to null.
    MemberCardModel::setResolverForTests([this](const QString& guid) -> std::shared_ptr<Contact> {
      auto found = contacts.find(guid);
      return found == contacts.end() ? nullptr : found->second;
    });
  }
  ~GroupPagesTest() override {
    // The destructor body runs before the members are destroyed, so the resolver is gone before
    // the map it reads. Resetting the tenant here and not at the end of a test also covers a test
    // that a fatal assertion ends early.
    MemberCardModel::setResolverForTests(nullptr);
    TenantConfiguration::setInstance(nullptr);
  }
  // The GUID is derived from the nickname, "Anna" giving 0:{Anna}, so adding the same nickname
  // twice replaces the first contact.
  QString addContact(const QString& nickname) {
    const QString guid = QStringLiteral("0:{%1}").arg(nickname);
    contacts[guid] = std::make_shared<Contact>(guid, ContactFields{.nickname = nickname});
    return guid;
  }
  // Opens the pane and presses its one action.
  static void pressSlideAction(test::UiFixture& ui, SlidableRow* row, bool start) {
    if (start) {
      row->openStartPane();
    } else {
      row->openEndPane();
    }
    // Lets the slide's settle time pass, so that the pane stands open when its action is looked up
    // and clicked.
    ui.advance(SlidableRow::kSettleDuration);
    QWidget* pane = start ? row->startPanel() : row->endPanel();
    auto* action = pane->findChild<QWidget*>(QStringLiteral("slideableAction"));
    // A fatal assertion returns from this helper alone; the calling test carries on with its next
    // line.
    ASSERT_TRUE(action);
    QTest::mouseClick(action, Qt::LeftButton);
    test::UiFixture::processEvents();
  }
  static void typeInto(EditableFieldWidget* field, const QString& text) {
    // Selecting everything and pressing Backspace empties the field first, then the text arrives
    // key by key. Going from "Tea" to "Te" therefore passes through an empty field and "T", as
    // with a real user.
    field->lineEdit()->selectAll();
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(field->lineEdit(), text);
    test::UiFixture::processEvents();
  }
  static QStringList labelsOf(QWidget* widget, const QString& name) {
    QStringList texts;
    // findChildren searches the whole subtree, so labels nested inside the rows are found as well.
    for (auto* label : widget->findChildren<QLabel*>(name)) texts << label->text();
    return texts;
  }

  test::FakeModelServices models;
  test::IdentityServicesFixture identity;
  // Member initialisers run before the constructor body, so the account exists when the body hands
  // it to the directory.
  std::shared_ptr<Account> me = std::make_shared<Account>(
      QStringLiteral("0:{me}"), OVKeyPairMap{}, ContactFields{.nickname = QStringLiteral("Me")});
  std::map<QString, std::shared_ptr<Contact>> contacts;
};

// Eleven contacts and the own account make 12 members, too many for the short card: it starts with
// five rows and a row that shows all. Clicking that row brings up all 12 and removes it.
TEST_F(GroupPagesTest, MemberCardSlideActionsCallTheOperationsAndShowAllExpands) {
  test::UiFixture ui(500, 900);
  QStringList members;
  for (int i = 0; i < 11; ++i)
    members << addContact(QStringLiteral("Member %1").arg(i, 2, 10, QLatin1Char('0')));
  members << me->guid();
  QStringList removed;
  QStringList toggled;
  GroupMemberListOptions options;
  options.members = members;
  options.ownerGuid = me->guid();
  options.onAddMembers = [] {};
  // Both callbacks just record the GUID and leave the member list alone. That is why the row of
  // members[0] still exists after the remove action and the expanded card counts 12.
  options.onRemoveMember = [&](QString guid) { removed << guid; };
  options.onToggleAdmin = [&](QString guid) { toggled << guid; };
  auto* list = new GroupMemberListWidget(options);
  ui.pages->addWidget(list);
  ui.pages->setCurrentWidget(list);
  test::UiFixture::processEvents();

  EXPECT_EQ(list->memberRows().size(), 5u);
  ASSERT_TRUE(list->showAllRow());
  ASSERT_TRUE(list->addRow());
  EXPECT_TRUE(list->addRow()->isEnabled());
  ASSERT_TRUE(list->slidableRowOf(members[0]));
  pressSlideAction(ui, list->slidableRowOf(members[0]), true);
  EXPECT_EQ(toggled, QStringList{members[0]});
  // The row is looked up again, so the test does not rely on the same widget surviving the first
  // action.
  ASSERT_TRUE(list->slidableRowOf(members[0]));
  pressSlideAction(ui, list->slidableRowOf(members[0]), false);
  EXPECT_EQ(removed, QStringList{members[0]});
  EXPECT_FALSE(list->slidableRowOf(me->guid())) << "the own row offers nothing";

  QTest::mouseClick(list->showAllRow(), Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_EQ(list->memberRows().size(), 12u);
  EXPECT_FALSE(list->showAllRow());
}

TEST_F(GroupPagesTest, CreationPageEnablesCreateByNameAndFollowsTheType) {
  // Set before the page is built, because the page gets its type cards with this tenant; the test
  // below leaves it out and finds none.
  TenantConfiguration::setInstance(std::make_shared<BusinessTenant>());
  test::UiFixture ui(500, 900);
  const QString anna = addContact(QStringLiteral("Anna"));
  auto* page = new CreateNewGroupWidget({anna}, nullptr, GroupType::regular);
  ui.pages->addWidget(page);
  ui.pages->setCurrentWidget(page);
  test::UiFixture::processEvents();

  // Only Anna was passed in; the builder has added the own GUID behind her.
  EXPECT_EQ(page->builder().members(), (QStringList{anna, me->guid()}));
  EXPECT_FALSE(page->createButton()->isEnabled());
  ASSERT_TRUE(page->typeCard());
  ASSERT_TRUE(page->typeHelpCard());
  auto* field = page->avatar()->nameField();
  ASSERT_TRUE(field);
  // Create needs three characters. The third step drops back from three to two to show that the
  // button is disabled again and does not stay enabled once reached.
  for (const auto& [name, enabled] :
       std::vector<std::pair<QString, bool>>{{QStringLiteral("Te"), false},
                                             {QStringLiteral("Tea"), true},
                                             {QStringLiteral("Te"), false},
                                             {QStringLiteral("Team"), true}}) {
    typeInto(field, name);
    EXPECT_EQ(page->createButton()->isEnabled(), enabled) << name.toStdString();
  }
  EXPECT_EQ(page->appBar()->titleLabel()->text(), QStringLiteral("New group"));
  auto* announcement = page->findChild<QWidget*>(QStringLiteral("groupTypeRow_announcement"));
  ASSERT_TRUE(announcement);
  QTest::mouseClick(announcement, Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_EQ(page->builder().type(), GroupType::announcement);
  EXPECT_EQ(page->appBar()->titleLabel()->text(), QStringLiteral("New announcement group"));

  // The own row has no actions; Anna's makes her an administrator without a question.
  EXPECT_FALSE(page->memberList()->slidableRowOf(me->guid()));
  ASSERT_TRUE(page->memberList()->slidableRowOf(anna));
  pressSlideAction(ui, page->memberList()->slidableRowOf(anna), true);
  EXPECT_EQ(page->builder().administrators(), QStringList{anna});
  // Anna's subtitle has changed after the press, so the card was refreshed from the builder's
  // administrators.
  EXPECT_EQ(labelsOf(page->memberList(), QStringLiteral("memberRowSubtitle")),
            (QStringList{"Admin", "Owner (You)"}));
}

// The type passed to the constructor still decides the title, even though there is no card to
// choose it with.
TEST_F(GroupPagesTest, WithoutABusinessTenantNoTypeCards) {
  test::UiFixture ui(500, 900);
  auto* page = new CreateNewGroupWidget({}, nullptr, GroupType::announcement);
  ui.pages->addWidget(page);
  test::UiFixture::processEvents();
  EXPECT_FALSE(page->typeCard());
  EXPECT_FALSE(page->typeHelpCard());
  EXPECT_EQ(page->appBar()->titleLabel()->text(), QStringLiteral("New announcement group"));
}

class NewChatScreensTest : public GroupPagesTest {
 protected:
  NewChatScreensTest() {
    // The base constructor and the hostLookup initialiser have both run by now, so the fake is
    // ready to be installed.
    HostLookup::setInstanceForTests(hostLookup);
    installGroupScreens();
  }
  // The base destructor runs after this one, so the resolver and the tenant are reset last.
  ~NewChatScreensTest() override {
    uninstallGroupScreens();
    DeviceState::resetForTests();
    HostLookup::setInstanceForTests(nullptr);
  }
  std::shared_ptr<test::FakeHostLookup> hostLookup = std::make_shared<test::FakeHostLookup>();
};

TEST_F(NewChatScreensTest, TheNewChatSheetShowsItsRowsAndCloses) {
  test::UiFixture ui(500, 900);
  auto* home = new QWidget;
  ui.pages->addWidget(home);
  // Started detached so that the test can go on and operate the sheet itself; processing events
  // then lets the sheet appear before it is looked up.
  runDetached(NewChatFlow::newChat(home), QStringLiteral("test.newChat"));
  test::UiFixture::processEvents();
  // The cast gives access to the open sheets, and yields null if installGroupScreens() did not put
  // this implementation in place.
  auto* screens = dynamic_cast<NavigatorNewChatScreens*>(NewChatScreens::current());
  ASSERT_TRUE(screens);
  ASSERT_TRUE(screens->contactSheet());
  EXPECT_TRUE(screens->contactSheet()->findChild<QWidget*>(QStringLiteral("newChatRow_group")));
  EXPECT_TRUE(screens->contactSheet()->findChild<QWidget*>(QStringLiteral("newChatRow_broadcast")));
  screens->closeContactSheet();
  test::UiFixture::processEvents();
  EXPECT_FALSE(screens->contactSheet());
}

TEST_F(NewChatScreensTest, NewGroupThenSkipOpensTheCreationPageWithoutMembers) {
  test::UiFixture ui(500, 900);
  auto* home = new QWidget;
  ui.pages->addWidget(home);
  runDetached(NewChatFlow::_createNewGroup(home, GroupType::regular),
              QStringLiteral("test.createNewGroup"));
  test::UiFixture::processEvents();
  auto* screens = dynamic_cast<NavigatorNewChatScreens*>(NewChatScreens::current());
  ASSERT_TRUE(screens);
  ASSERT_TRUE(screens->memberSelection());
  auto* selection = qobject_cast<SelectContactWidget*>(screens->memberSelection());
  ASSERT_TRUE(selection && selection->actionButton());
  // With no contact selected the action button reads "Skip", and pressing it leads on to the
  // creation page.
  EXPECT_EQ(selection->actionButton()->text(), QStringLiteral("Skip"));
  selection->actionButton()->click();
  test::UiFixture::processEvents();
  auto* page = ui.window.findChild<CreateNewGroupWidget*>();
  ASSERT_TRUE(page);
  // Skipping hands over no contacts, so the own GUID is the sole member.
  EXPECT_EQ(page->builder().members(), QStringList{me->guid()});
  EXPECT_EQ(page->appBar()->titleLabel()->text(), QStringLiteral("New group"));
}

}  // namespace
}  // namespace mervo
