// The add-contact page against the local backend, with the real account and contact managers:
// another user found by the account ID that registration gave it, and the own ID not found.
#include "contact_backend_fixture.h"

#include "ui/contacts/add_contact_widget.h"
#include "ui/contacts/edit_contact_widget.h"

#include <QPushButton>

namespace mervo::add_contact_page_backend_test {
namespace {

using test::runTask;

class AddContactPageBackendTest : public test::ContactBackendTest {
 protected:
  // Starts the sheet as a detached task and pumps events once, so the page has to be on the
  // navigator by then. It is found as a child of the current widget, and a missing page comes back
  // as null, which is why each test asserts the result before using it.
  AddContactWidget* openPage() {
    runDetached(showAddContactSheet(ui->window.centralWidget()), QStringLiteral("add sheet"));
    test::UiFixture::processEvents();
    QWidget* top = ui->navigator.currentWidget();
    return top ? top->findChild<AddContactWidget*>() : nullptr;
  }
};

TEST_F(AddContactPageBackendTest, AnAccountIdOpensTheEditorWhoseSaveAddsTheContact) {
  AddContactWidget* page = openPage();
  ASSERT_TRUE(page);
  const QString id = dora->accountId();
  ASSERT_EQ(id.size(), 8);
  // Seven characters and nine characters must leave the button off, and only the exact eight turn
  // it on. The full ID comes last so that the page still holds it when the search starts.
  for (const QString& text : {id.left(7), id + QStringLiteral("X"), id}) {
    page->emailOrAccountIdChanged(text);
    test::UiFixture::processEvents();
    EXPECT_EQ(page->form()->searchButton()->isEnabled(), text.size() == 8) << text.toStdString();
  }
  runDetached(page->performSearch(), QStringLiteral("search"));
  EditContactWidget* editor = nullptr;
  // The search runs detached and the editor opens some time later, so the test polls the
  // navigator. The lambda keeps the pointer it found in editor for the save below.
  ASSERT_TRUE(test::waitUntil([&] {
    QWidget* top = ui->navigator.currentWidget();
    editor = top ? top->findChild<EditContactWidget*>() : nullptr;
    return editor != nullptr;
  }));
  ASSERT_TRUE(test::runVoidTask(editor->saveContact()));
  test::UiFixture::processEvents();
  const std::shared_ptr<Contact> added =
      ContactManager::instance().getContactFromMemoryMap(dora->guid());
  ASSERT_TRUE(added);
  EXPECT_EQ(added->accountId(), id);
}

TEST_F(AddContactPageBackendTest, TheOwnAccountIdIsNotFound) {
  AddContactWidget* page = openPage();
  ASSERT_TRUE(page);
  page->emailOrAccountIdChanged(account->accountId());
  test::UiFixture::processEvents();
  // The own ID has the right length, so the button is on and the refusal has to come from the
  // search itself.
  ASSERT_TRUE(page->form()->searchButton()->isEnabled());
  runDetached(page->performSearch(), QStringLiteral("search"));
  ASSERT_TRUE(
      test::waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); }));
  EXPECT_EQ(AlertDialogService::instance().topAlert()->title, QStringLiteral("Not found"));
}

}  // namespace
}  // namespace mervo::add_contact_page_backend_test
