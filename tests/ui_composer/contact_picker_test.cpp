// The contact picker over the real contact manager: which contacts it lists, the lone search
// field, a tap's report, and its sheet closed by the pick; with screenshots in both themes.
#include "ui/composer/contact_picker.h"
#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "middleware/contact_fixture.h"
#include "support/ui/realistic_account.h"
#include "support/ui/shown_texts.h"
#include "support/ui/ui_fixture.h"
#include "ui/contacts/contact_list_entry_widget.h"
#include "ui/widgets/custom_text_entry_widget.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace mervo::contact_picker_test {
namespace {

// Joins the real contact manager with a test window. Contacts written to the database reach the
// manager through rebuild(), so a test stores them first, rebuilds, and only then creates the
// picker.
class ContactPickerTest : public test::ContactManagerFixture {
 protected:
  QStringList listedGuids(const ContactPicker& picker) const {
    QStringList guids;
    // Without a list the result is empty too, the same as for a list without rows, so a test that
    // cares about the difference checks list() itself.
    if (!picker.list()) return guids;
    for (const ContactListEntryWidget* row : picker.list()->rows()) guids << row->contact()->guid();
    return guids;
  }

  test::UiFixture ui{Brightness::light, 700, 700};
};

TEST_F(ContactPickerTest, ListsOnlyTheAccountsOtherPrivateContactsInOrder) {
  // Zoe is stored before Adam but expected after him, which shows that the list is sorted and does
  // not follow the order of storing.
  auto zoe = storedContact(QStringLiteral("Zoe"));
  auto adam = storedContact(QStringLiteral("Adam"));
  storedContact(QStringLiteral("Boss"), ContactFields{.contactType = ContactType::company});
  rebuild();
  // Confirms that the company contact was loaded, so its absence from the picker comes from
  // filtering and not from missing data.
  ASSERT_FALSE(manager().companyContacts().empty());
  QStringList picked;
  ContactPicker picker(QStringLiteral("Pick"), [&picked](QString guid) { picked << guid; });
  ASSERT_TRUE(picker.list());
  EXPECT_FALSE(picker.searchField());
  EXPECT_EQ(listedGuids(picker), (QStringList{adam->guid(), zoe->guid()}));
  for (const ContactListEntryWidget* row : picker.list()->rows()) EXPECT_FALSE(row->selected());
  EXPECT_EQ(picker.findChild<QLabel*>(QStringLiteral("contactPickerTitle"))->text(), "Pick");

  // The row needs a size and a place on screen before a simulated click can hit it. Row 1 is Zoe,
  // after Adam in row 0.
  picker.resize(400, 600);
  picker.show();
  test::UiFixture::processEvents();
  QTest::mouseClick(picker.list()->rows()[1], Qt::LeftButton);
  EXPECT_EQ(picked, QStringList{zoe->guid()});
}

TEST_F(ContactPickerTest, OwnAndSystemEntriesAloneGiveAnEmptyList) {
  // The system contact is stored with the private type, so it lands among the manager's private
  // contacts and has to be recognised by its guid.
  ContactFields fields;
  fields.accountId = QStringLiteral("00000000");
  fields.firstname = QStringLiteral("Service");
  fields.profileKey = QByteArray(32, 'k');
  fields.contactType = ContactType::private_;
  ASSERT_TRUE(ContactsDbProvider::instance().saveContact(
      std::make_shared<Contact>(QString::fromLatin1(ContactManager::kSystemContactGuid), fields)));
  rebuild();
  // The own account and the system contact.
  ASSERT_EQ(manager().privateContacts().size(), 2u);
  ContactPicker picker(QStringLiteral("Pick"), [](QString) {});
  ASSERT_TRUE(picker.list());
  // The manager's private contacts decide between list and search field, not the rows left after
  // filtering. Two filtered-out contacts therefore give an empty list, and no search field.
  EXPECT_TRUE(picker.list()->rows().empty());
  EXPECT_FALSE(picker.searchField());
}

TEST_F(ContactPickerTest, WithoutPrivateContactsOnlyTheSearchFieldShowsAndFiltersNothing) {
  // The memory map has not been filled.
  ASSERT_TRUE(manager().privateContacts().empty());
  // The picker is created without a rebuild(), so the manager has no private contacts and the
  // search field takes the place of the list.
  ContactPicker picker(QStringLiteral("Pick"), [](QString) {});
  ASSERT_TRUE(picker.searchField());
  EXPECT_FALSE(picker.list());
  picker.show();
  QLineEdit* line = picker.searchField()->entry()->lineEdit();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->placeholderText(), l10n::S::current()->search());
  QTest::keyClicks(line, QStringLiteral("ad"));
  test::UiFixture::processEvents();
  // Typing does not bring a list into being; the picker stays with the lone field it started with.
  EXPECT_FALSE(picker.list());
  EXPECT_TRUE(picker.searchField());
}

// Shows the picker's sheet as the composer does; `result` gets its answer.
QCoro::Task<> pickInto(QWidget* context, std::optional<std::optional<QString>>* result) {
  // The nested optional has three states: the outer one is empty while the sheet is open, the
  // inner one is empty when it was closed without a choice, and otherwise it holds the guid.
  // `result` must outlive this task, so callers close the sheet before their variable goes out of
  // scope.
  auto picking = contact_picker::pickContact(context, QStringLiteral("Select mervo contact"));
  *result = co_await std::move(picking);
}

TEST_F(ContactPickerTest, PickContactClosesItsSheetAndReportsTheGuid) {
  // The realistic account's contacts, stored as copies: the manager keeps what it loads.
  test::ScopedRealisticAccount realistic;
  for (const auto& contact : realistic.account.contacts)
    ASSERT_TRUE(ContactsDbProvider::instance().saveContact(Contact::fromJson(contact->toJson())));
  rebuild();
  const auto anna = realistic.account.contact(QStringLiteral("Anna Berg"));
  auto* home = new QWidget();
  ui.pages->addWidget(home);
  // The two themes also take the two ways out: the dark round closes the sheet without a choice,
  // the light round picks a contact.
  for (const Brightness brightness : {Brightness::dark, Brightness::light}) {
    ui.useTheme(brightness);
    std::optional<std::optional<QString>> result;
    runDetached(pickInto(home, &result), QStringLiteral("pickContact"));
    test::UiFixture::processEvents();
    auto* picker = ui.window.findChild<ContactPicker*>();
    ASSERT_TRUE(picker);
    // A route name shows that the picker sits in a sheet managed by the navigator, not merely
    // somewhere in the window.
    ASSERT_FALSE(ui.navigator.routeNameOf(picker).isEmpty());
    ASSERT_TRUE(picker->list());
    ASSERT_FALSE(picker->list()->rows().empty());
    const QStringList texts = test::shownTexts(picker);
    EXPECT_TRUE(texts.contains("Select mervo contact"));
    EXPECT_TRUE(texts.contains("Anna Berg")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Emma Fischer"));
    test::writeGrab(ui.navigator.currentWidget(),
                    QStringLiteral("composer/contact_picker_") +
                        (brightness == Brightness::dark ? "dark" : "light"));
    if (brightness == Brightness::dark) {
      // Closed without a choice: none.
      ui.navigator.pop();
      test::UiFixture::processEvents();
      // The task has finished, so the outer optional is set, while the inner one is empty because
      // nobody was picked.
      ASSERT_TRUE(result.has_value());
      EXPECT_FALSE(*result);
      continue;
    }
    // Taken while the sheet is open, so after the pick a depth lower by exactly one means that the
    // sheet closed and nothing else did.
    const int depth = ui.navigator.depth();
    ContactListEntryWidget* annaRow = nullptr;
    // The row is found by guid, so the test does not depend on where the contact stands in the
    // sorted list.
    for (ContactListEntryWidget* row : picker->list()->rows())
      if (row->contact()->guid() == anna->guid()) annaRow = row;
    ASSERT_TRUE(annaRow);
    QTest::mouseClick(annaRow, Qt::LeftButton);
    // The answer arrives through the event loop once the sheet has closed, so the test waits up to
    // two seconds instead of checking right after the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 2000));
    EXPECT_EQ(*result, anna->guid());
    EXPECT_EQ(ui.navigator.depth(), depth - 1);
  }
}

// An account without private contacts: the lone search field.
TEST_F(ContactPickerTest, ScreenshotsOfTheSearchFieldAlone) {
  test::ScopedRealisticAccount realistic;
  // The account's contacts are not written to the database here, unlike in the test above, so the
  // manager has none to list.
  ASSERT_TRUE(manager().privateContacts().empty());
  auto* home = new QWidget();
  ui.pages->addWidget(home);
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    ui.useTheme(brightness);
    std::optional<std::optional<QString>> result;
    runDetached(pickInto(home, &result), QStringLiteral("pickContact"));
    test::UiFixture::processEvents();
    auto* picker = ui.window.findChild<ContactPicker*>();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->searchField());
    EXPECT_FALSE(picker->list());
    const QStringList texts = test::shownTexts(picker);
    EXPECT_TRUE(texts.contains("Select mervo contact"));
    EXPECT_TRUE(texts.contains(l10n::S::current()->search())) << texts.join('|').toStdString();
    test::writeGrab(ui.navigator.currentWidget(),
                    QStringLiteral("composer/contact_picker_search_") +
                        (brightness == Brightness::dark ? "dark" : "light"));
    ui.navigator.pop();
    // Lets the task finish while `result` still exists; it writes through a pointer to this
    // variable, which ends with the loop round.
    test::UiFixture::processEvents();
    EXPECT_TRUE(result.has_value());
  }
}

}  // namespace
}  // namespace mervo::contact_picker_test
