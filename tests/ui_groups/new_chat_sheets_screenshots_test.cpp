// The new-chat flow's sheets as a user reaches them over the realistic account's contacts, in
// both themes: "New chat" from the app bar, its "New group" row to the member selection, two
// contacts chosen, and "Next" to the creation page; each sheet whole on a 1000 px window.
#include "application/screen_wiring.h"
#include "controller/new_chat_flow.h"
#include "database/providers/contacts_db_provider.h"
#include "functions/async.h"
#include "middleware/contact_fixture.h"
#include "model/group.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/account_app_bar.h"
#include "ui/contacts/contact_list_entry_widget.h"
#include "ui/contacts/select_contact_widget.h"
#include "ui/groups/create_new_group_widget.h"
#include "ui/groups/group_member_list_widget.h"
#include "ui/groups/group_screens.h"
#include "ui/widgets/containers.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace mervo::new_chat_sheets_test {
namespace {

using test::UiFixture;

// Seeds the realistic account's contacts into the contact database and the user map, then plays
// the new-chat flow once per theme as a user would. Each pass starts the flow without waiting for
// it, clicks from sheet to sheet, lets events run after every click, and grabs the window at four
// stages. The sheets are reached through the installed group screens, so those must be in place
// before the flow starts and must be removed before the account they show is dropped.
class NewChatSheetsScreenshotsTest : public test::ContactManagerFixture {
 protected:
  void SetUp() override {
    test::ContactManagerFixture::SetUp();
    realistic = std::make_unique<test::ScopedRealisticAccount>();
    // Copies: the fixture's objects are shared by every test of the process.
    for (const auto& contact : realistic->account.contacts) {
      // The trip through JSON gives the database a contact object of its own. A failed save ends
      // SetUp here, before the rebuild and the screens; googletest then skips the test body but
      // still runs TearDown.
      ASSERT_TRUE(ContactsDbProvider::instance().saveContact(Contact::fromJson(contact->toJson())));
      users->users.insert(contact->guid(), contact);
    }
    // Has to follow the loop, so that the rebuild sees every contact just inserted.
    rebuild();
    installGroupScreens();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: screens first, then the account, and the base fixture last.
    uninstallGroupScreens();
    realistic.reset();
    test::ContactManagerFixture::TearDown();
  }
  static NavigatorNewChatScreens* screens() {
    // Gives null when no screens are installed or when they are of another kind, which is why the
    // first use in the test checks the pointer before calling through it.
    return dynamic_cast<NavigatorNewChatScreens*>(NewChatScreens::current());
  }
  // The widget lies whole inside the window.
  static void expectInView(UiFixture& ui, QWidget* widget, const char* what) {
    // A fatal assertion in a helper leaves only the helper, so a null widget is reported under its
    // label and the calling test goes on.
    ASSERT_TRUE(widget) << what;
    const QRect shown(widget->mapTo(&ui.window, QPoint(0, 0)), widget->size());
    EXPECT_TRUE(widget->isVisible() && ui.window.rect().contains(shown))
        << what << " at " << shown.y() << ".." << shown.bottom();
  }
  static ContactListEntryWidget* rowOf(SelectContactWidget* picker, const QString& title) {
    for (auto* row : picker->rows()) {
      if (row->titleLabel()->text() == title) return row;
    }
    // A missing title is no failure yet; expectInView or the caller's assertion reports the null.
    return nullptr;
  }

  std::unique_ptr<test::ScopedRealisticAccount> realistic;
};

TEST_F(NewChatSheetsScreenshotsTest, NewChatThenNewGroupThenNext) {
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
    // Built inside the loop, so each theme gets a window of its own and nothing of the light pass
    // can show up in the dark grabs.
    UiFixture ui(brightness, 500, 1000);
    auto* home = new QWidget;
    ui.pages->addWidget(home);
    // The flow is started but not awaited, because it needs the clicks that this same function
    // makes further down.
    runDetached(NewChatFlow::newChat(home), QStringLiteral("test.newChat"));
    UiFixture::processEvents();
    ASSERT_TRUE(screens() && screens()->contactSheet());
    auto* newChat = qobject_cast<SelectContactWidget*>(screens()->contactSheet());
    ASSERT_TRUE(newChat);
    EXPECT_EQ(newChat->findChild<AccountAppBar*>()->titleLabel()->text(), "New chat");
    auto* groupRow = newChat->findChild<CustomListTile*>(QStringLiteral("newChatRow_group"));
    expectInView(ui, groupRow, "the new group row");
    expectInView(ui, newChat->findChild<QWidget*>(QStringLiteral("newChatRow_broadcast")),
                 "the broadcast row");
    expectInView(ui, rowOf(newChat, QStringLiteral("Anna Berg")), "the first contact");
    test::writeGrab(&ui.window, test::themedGrabName("groups/new_chat", brightness));

    // One click both closes this sheet and opens the member selection once events have run;
    // newChat and groupRow are not touched after this point.
    QTest::mouseClick(groupRow, Qt::LeftButton);
    UiFixture::processEvents();
    EXPECT_FALSE(screens()->contactSheet()) << "the new chat sheet closes";
    auto* members = qobject_cast<SelectContactWidget*>(screens()->memberSelection());
    ASSERT_TRUE(members);
    EXPECT_EQ(members->findChild<AccountAppBar*>()->titleLabel()->text(), "New group");
    ASSERT_TRUE(members->actionButton());
    // The button reads "Skip" while nobody is chosen and "Next" after the two clicks below.
    EXPECT_EQ(members->actionButton()->text(), "Skip");
    expectInView(ui, members->actionButton(), "the action button");
    expectInView(ui, members->addContactRow(), "the add contact row");
    test::writeGrab(&ui.window, test::themedGrabName("groups/new_group_members", brightness));

    for (const char* name : {"Anna Berg", "Bruno Costa"}) {
      // Looked up by title right before its click, so no row pointer is held across the event
      // processing of the click before.
      auto* row = rowOf(members, QString::fromUtf8(name));
      ASSERT_TRUE(row) << name;
      QTest::mouseClick(row, Qt::LeftButton);
      UiFixture::processEvents();
    }
    ASSERT_TRUE(members->actionButton());
    EXPECT_EQ(members->actionButton()->text(), "Next");
    test::writeGrab(&ui.window,
                    test::themedGrabName("groups/new_group_members_chosen", brightness));

    members->actionButton()->click();
    UiFixture::processEvents();
    auto* page = ui.window.findChild<CreateNewGroupWidget*>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->appBar()->titleLabel()->text(), "New group");
    // List equality is order-sensitive: the chosen contacts come in the order of the clicks, and
    // the account's own guid comes last.
    EXPECT_EQ(page->builder().members(),
              (QStringList{realistic->account.contact("Anna Berg")->guid(),
                           realistic->account.contact("Bruno Costa")->guid(),
                           realistic->account.account->guid()}));
    expectInView(ui, page->createButton(), "the create button");
    expectInView(ui, page->invitationField(), "the invitation field");
    test::writeGrab(&ui.window, test::themedGrabName("groups/new_group_create", brightness));
    while (ui.navigator.depth() > 0) ui.navigator.pop();
    // Lets the popped pages finish while the window still exists; it is destroyed at the end of
    // this pass.
    UiFixture::processEvents();
  }
}

}  // namespace
}  // namespace mervo::new_chat_sheets_test
