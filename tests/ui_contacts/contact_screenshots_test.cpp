// The contact screens over the realistic account's contacts in both themes, each state with what
// it is to show: the list (single, business tabs, deleted, blocked, search, slide actions), the
// contact page of a known, a blocked and a deleted contact, the editor as sheet and dialog, the
// add-contact page by every criterion with its "Not found" answer, the picker online and offline
// and the privacy page.
#include "controller/chat_controller.h"
#include "database/providers/contacts_db_provider.h"
#include "middleware/contact_fixture.h"
#include "model/private_chat.h"
#include "support/ui/realistic_account.h"
#include "support/ui/scoped_offline.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/account_app_bar.h"
#include "ui/contacts/add_contact_widget.h"
#include "ui/contacts/contact_list_entry_widget.h"
#include "ui/contacts/contact_list_widget.h"
#include "ui/contacts/contact_ports.h"
#include "ui/contacts/contact_widget.h"
#include "ui/contacts/edit_contact_widget.h"
#include "ui/contacts/privacy_and_security_settings.h"
#include "ui/contacts/select_contact_widget.h"
#include "ui/root/screen_ports.h"
#include "ui/shared/app_bar_state.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/slidable_row.h"

#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTabBar>
#include <QTest>
#include <QTextLayout>

namespace mervo::contact_screenshots_test {
namespace {

using test::UiFixture;

// Gives every test the realistic account in a clean process. SetUp saves its contacts into the
// contacts database and its chats into the ChatController, and puts the shared switches
// (AppBarState, business tenant, notification pages) into a known position; TearDown takes all of
// it back. The tests then build a page in a fresh UiFixture for each theme, check the texts it
// shows and write a grab of the window. The singletons outlive a UiFixture, so the tests also
// restore what they change between rounds.
class ContactScreenshotsTest : public test::ContactManagerFixture {
 protected:
  // The order matters: the contacts are in the database before rebuild() runs, and the chats are
  // saved after the ChatController's reset, so that they land in the instance the test will use.
  void SetUp() override {
    test::ContactManagerFixture::SetUp();
    AppBarState::resetForTests();
    ContactListState::setBusinessTenantForTests(false);
    ChatNotificationPages::install(&notificationPages);
    realistic = std::make_unique<test::ScopedRealisticAccount>();
    // Copies: the fixture's objects are shared by every test of the process.
    for (const auto& contact : realistic->account.contacts) {
      // A contact that cannot be saved ends SetUp here, and GoogleTest then skips the test body
      // but still runs TearDown.
      ASSERT_TRUE(ContactsDbProvider::instance().saveContact(Contact::fromJson(contact->toJson())));
      // Known to the server, so no page marks them as deleted accounts.
      users->users.insert(contact->guid(), contact);
    }
    rebuild();
    ChatController::resetForTests();
    for (const auto& chat : realistic->account.chats) ChatController::instance().saveChat(chat);
  }
  // Undoes SetUp with the base fixture last, as it was the first to be set up. The chats taken
  // from the account are dropped before the account itself.
  void TearDown() override {
    // A test that failed half-way may leave alerts open in the shared service. Each press answers
    // the top one, and the loop ends when none is left, so the next test starts without an alert.
    while (AlertDialogService::instance().topAlert()) {
      AlertDialogService::instance().press(AlertDialogButton::defaultButton);
    }
    ChatController::resetForTests();
    realistic.reset();
    // The installed pointer refers to a member of this fixture, which dies with the test, so it
    // has to be withdrawn here.
    ChatNotificationPages::install(nullptr);
    // The empty optional withdraws the override altogether, unlike the false in SetUp, which
    // forces a private account.
    ContactListState::setBusinessTenantForTests(std::nullopt);
    AppBarState::resetForTests();
    test::ContactManagerFixture::TearDown();
  }
  // Gives the manager's own object for the guid, not the one held by the realistic account. The
  // nickname has to exist in the account, as the lookup is dereferenced unchecked.
  std::shared_ptr<Contact> realisticContact(const QString& nickname) const {
    return manager().getContactFromMemoryMap(realistic->account.contact(nickname)->guid());
  }
  // Reads the titles in the order of rows(), so a comparison checks the sorting as well as the
  // selection. A null list gives no titles, and the comparison fails instead of crashing.
  static QStringList rowTitles(const SortedContactListWidget* list) {
    QStringList titles;
    if (!list) return titles;
    for (const auto* row : list->rows()) titles << row->titleLabel()->text();
    return titles;
  }
  // Makes the page the current one and runs the pending events, so that it is laid out before a
  // test reads or grabs it. The tests delete their pages themselves before they show the next one.
  static void show(UiFixture& ui, QWidget* page) {
    ui.pages->addWidget(page);
    ui.pages->setCurrentWidget(page);
    UiFixture::processEvents();
  }

  SettingsChatNotificationPages notificationPages;
  // Held by pointer so that it starts after the base SetUp and ends before the base TearDown,
  // which a plain member could not do.
  std::unique_ptr<test::ScopedRealisticAccount> realistic;
};

// By last name ("Ibsen" before "Ivanov"), the name without one by its display name.
const QStringList kPrivateTitles{"Anna Berg",    "Bruno Costa",   "Chloé Dubois",
                                 "Emma Fischer", "Felix Graf",    "Greta Hansen",
                                 "Hugo Ibsen",   "Dmitri Ivanov", "李明"};

// One list widget goes through the plain view, the search, the row panes, the deleted and the
// blocked view, then a second one shows the business tabs. The filters live in AppBarState and not
// in the widget, so each step puts its filter back before the next.
TEST_F(ContactScreenshotsTest, TheListInEveryView) {
  const auto anna = realisticContact(QStringLiteral("Anna Berg"));
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    UiFixture ui(brightness, 500, 800);
    // The round before ended with the business tenant on and a contact count in AppBarState; both
    // would carry over into this theme without the two resets.
    AppBarState::resetForTests();
    ContactListState::setBusinessTenantForTests(false);
    // The second argument is the guid of the selected contact. Anna sorts first, which is why the
    // front row is expected to be selected below.
    auto* list = new ContactListWidget([](QString) {}, anna->guid());
    show(ui, list);
    // Sorted by last name; the blocked, the deleted and the company contact are elsewhere.
    ASSERT_TRUE(list->singleList());
    // Holds both when there is no tab bar at all and when there is a hidden one.
    EXPECT_FALSE(list->tabBar() && list->tabBar()->isVisible()) << "no tabs outside a business";
    EXPECT_EQ(rowTitles(list->singleList()), kPrivateTitles);
    EXPECT_TRUE(list->singleList()->rows().front()->selected());
    // No bundled face has "李明": the system's CJK face draws it, a glyph for each character.
    const QLabel* chinese = list->singleList()->rows().back()->titleLabel();
    // A QLabel does not tell which font draws its text, so the same text is laid out again in the
    // label's font and the glyph runs are read from that.
    QTextLayout layout(chinese->text(), chinese->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // A run has a single font, so one run means that the same face draws both characters. Glyph
    // index 0 is a font's "missing" glyph, hence the check for it further down.
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs[0].rawFont().familyName().startsWith(QStringLiteral("Noto Sans CJK")))
        << runs[0].rawFont().familyName().toStdString();
    EXPECT_EQ(runs[0].glyphIndexes().size(), 2);
    EXPECT_FALSE(runs[0].glyphIndexes().contains(0u)) << "a missing glyph";
    test::writeGrab(&ui.window, test::themedGrabName("contacts/contact_list", brightness));

    // A search: only the matching rows.
    list->searchField()->entry()->lineEdit()->setText(QStringLiteral("en"));
    UiFixture::processEvents();
    EXPECT_EQ(rowTitles(list->singleList()), (QStringList{"Greta Hansen", "Hugo Ibsen"}));
    test::writeGrab(&ui.window, test::themedGrabName("contacts/contact_list_search", brightness));
    // The whole list has to be back before the panes are tested, as Anna's row is taken there as
    // the first one found.
    list->searchField()->entry()->lineEdit()->clear();
    UiFixture::processEvents();

    // Opens a pane of the row, grabs it, and says what its actions read.
    const auto openPane = [&](SlidableRow* row, bool start, const QString& name) {
      start ? row->openStartPane() : row->openEndPane();
      ui.advance(SlidableRow::kSettleDuration);
      QStringList texts;
      QWidget* panel = start ? row->startPanel() : row->endPanel();
      for (auto* label : panel->findChildren<QLabel*>(QStringLiteral("slideableActionLabel"))) {
        texts << label->text();
      }
      test::writeGrab(&ui.window, test::themedGrabName(name, brightness));
      row->close();
      ui.advance(SlidableRow::kSettleDuration);
      return texts;
    };
    // Both panes of Anna's row: block on the start, mute and delete on the end.
    auto* row = list->singleList()->findChild<SlidableRow*>();
    ASSERT_TRUE(row);
    EXPECT_EQ(openPane(row, true, "contacts/contact_list_start_pane"), QStringList{"Block"});
    EXPECT_EQ(openPane(row, false, "contacts/contact_list_end_pane"),
              (QStringList{"Mute", "Delete"}));

    // The deleted view, then the blocked one.
    AppBarState::instance().setStateValue(StateKey::hideDeletedContacts, false);
    UiFixture::processEvents();
    ASSERT_TRUE(list->singleList());
    EXPECT_EQ(rowTitles(list->singleList()), QStringList{"Jonas Keller"});
    auto* deleted = list->singleList()->findChild<SlidableRow*>();
    ASSERT_TRUE(deleted);
    EXPECT_EQ(openPane(deleted, false, "contacts/contact_list_deleted"),
              (QStringList{"Mute", "Recover"}));
    // The deleted filter goes back on before the blocked one is lifted, so that only one special
    // view is asked for at a time.
    AppBarState::instance().setStateValue(StateKey::hideDeletedContacts, true);
    AppBarState::instance().setStateValue(StateKey::hideBlockedContacts, false);
    UiFixture::processEvents();
    ASSERT_TRUE(list->singleList());
    EXPECT_EQ(rowTitles(list->singleList()), QStringList{"Ines Jansen"});
    auto* blocked = list->singleList()->findChild<SlidableRow*>();
    ASSERT_TRUE(blocked);
    EXPECT_EQ(openPane(blocked, true, "contacts/contact_list_blocked"), QStringList{"Unblock"});
    AppBarState::instance().setStateValue(StateKey::hideBlockedContacts, true);
    UiFixture::processEvents();
    // Goes only after both filters are back on, so the business list below starts with deleted and
    // blocked contacts hidden.
    delete list;

    // A business account: the private and the company tab.
    ContactListState::setBusinessTenantForTests(true);
    auto* business = new ContactListWidget([](QString) {}, anna->guid());
    show(ui, business);
    ASSERT_TRUE(business->privateList() && business->tabBar());
    EXPECT_EQ(business->tabBar()->tabText(0), "Private");
    EXPECT_EQ(business->tabBar()->tabText(1), "N.A.");
    EXPECT_EQ(rowTitles(business->privateList()), kPrivateTitles);
    test::writeGrab(&ui.window, test::themedGrabName("contacts/contact_list_private", brightness));
    business->tabBar()->setCurrentIndex(1);
    // Qt emits tabBarClicked for a mouse press and not for setCurrentIndex(), so the click is
    // signalled by hand to reach whatever listens for it.
    Q_EMIT business->tabBar()->tabBarClicked(1);
    UiFixture::processEvents();
    EXPECT_EQ(rowTitles(business->companyList()), QStringList{"Karin Lund"});
    // The shared count belongs to the tab in view: 1 for Karin Lund, where the private tab lists
    // nine.
    EXPECT_EQ(AppBarState::instance().stateValue(StateKey::currentNumberOfContacts), QVariant(1));
    test::writeGrab(&ui.window, test::themedGrabName("contacts/contact_list_company", brightness));
    delete business;
  }
}

// Three pages follow one another in each theme: a known contact with all its parts, a blocked one
// without the button row, and a deleted one that still shows its name.
TEST_F(ContactScreenshotsTest, TheContactPageOfAKnownABlockedAndADeletedContact) {
  const auto anna = realisticContact(QStringLiteral("Anna Berg"));
  const auto ines = realisticContact(QStringLiteral("Ines Jansen"));
  const auto jonas = realisticContact(QStringLiteral("Jonas Keller"));
  // Ines and Jonas each get a private chat for their pages. This is done once, before the loop, as
  // the ChatController keeps the chats through both themes.
  ChatController::instance().saveChat(std::make_shared<PrivateChat>(ines->guid(), true));
  ChatController::instance().saveChat(std::make_shared<PrivateChat>(jonas->guid(), true));
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    UiFixture ui(brightness, 500, 1100);
    auto* page = new ContactWidget(anna->guid(), false, true);
    show(ui, page);
    EXPECT_EQ(page->appBar()->titleLabel()->text(), "Anna Berg");
    auto* chat = page->findChild<QWidget*>(QStringLiteral("contactChatButton"));
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->isVisible());
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("mediaAndMessages")));
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("NotificationSettings")))
        << "the chat's notification settings";
    test::writeGrab(&ui.window, test::themedGrabName("contacts/contact_page", brightness));
    delete page;

    auto* blockedPage = new ContactWidget(ines->guid());
    show(ui, blockedPage);
    // The button row must not exist at all on a blocked contact's page, not merely be hidden. The
    // block row stays and offers the way back.
    EXPECT_FALSE(blockedPage->findChild<ContactButtonRowWidget*>()) << "no row when blocked";
    auto* unblock = blockedPage->findChild<CustomListTile*>(QStringLiteral("contactBlockRow"));
    ASSERT_TRUE(unblock);
    EXPECT_EQ(unblock->titleLabel()->text(), "Unblock user");
    test::writeGrab(&ui.window, test::themedGrabName("contacts/contact_page_blocked", brightness));
    delete blockedPage;

    auto* deletedPage = new ContactWidget(jonas->guid());
    show(ui, deletedPage);
    EXPECT_EQ(deletedPage->appBar()->titleLabel()->text(), "Jonas Keller");
    test::writeGrab(&ui.window, test::themedGrabName("contacts/contact_page_deleted", brightness));
    delete deletedPage;
  }
}

// The same editor is shown in its two forms: for Anna as a sheet over her contact page, and for
// Felix as a dialog of its own.
TEST_F(ContactScreenshotsTest, TheEditorAsSheetAndAsDialog) {
  const auto anna = realisticContact(QStringLiteral("Anna Berg"));
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    UiFixture ui(brightness, 500, 1000);
    auto* page = new ContactWidget(anna->guid());
    show(ui, page);
    // The result is kept and not waited for, since the sheet stays open until the pop() below.
    auto editing = showEditContactSheet(page, anna, false);
    UiFixture::processEvents();
    // The sheet lies on the navigator above the page, so the editor is searched for there and not
    // among the page's children.
    auto* editor = ui.navigator.currentWidget()->findChild<EditContactWidget*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->appBar()->titleLabel()->text(), "Anna Berg");
    // The sheet opens as high as its content allows: the nickname field whole and in view.
    auto* nickname = editor->findChild<QWidget*>(QStringLiteral("editContactNickname"));
    ASSERT_TRUE(nickname);
    EXPECT_GE(nickname->height(), 44);
    // findChild would also find a field that is squeezed or cut off. Its corner is therefore
    // mapped to window coordinates, and the whole rectangle has to lie within the window.
    const QRect shown(nickname->mapTo(&ui.window, QPoint(0, 0)), nickname->size());
    EXPECT_TRUE(ui.window.rect().contains(shown)) << "at " << shown.y();
    test::writeGrab(&ui.window, test::themedGrabName("contacts/edit_contact", brightness));
    // The sheet was opened from the page, so it is closed before the page is deleted.
    ui.navigator.pop();
    UiFixture::processEvents();
    delete page;

    // The trip through JSON gives the dialog a contact of its own, so nothing it does reaches the
    // account's shared object.
    const auto found = Contact::fromJson(realistic->account.contact("Felix Graf")->toJson());
    auto dialogShown = EditContactDialog::show(found, contactSheetShade(&ui.window), true);
    UiFixture::processEvents();
    // Here the dialog itself is the navigator's current widget, so a cast is enough; it gives null
    // if something else is on top.
    auto* dialog = qobject_cast<EditContactDialog*>(ui.navigator.currentWidget());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("editContactDialogTitle"))->text(),
              "Felix Graf");
    test::writeGrab(&ui.window, test::themedGrabName("contacts/edit_contact_dialog", brightness));
    dialog->dismiss();
    UiFixture::processEvents();
  }
}

TEST_F(ContactScreenshotsTest, AddingAContactByEveryCriterionAndTheNotFoundAnswer) {
  // An empty answer instead of a found contact: the search succeeds but yields nobody, which is
  // what leads to the "Not found" alert.
  users->searchAnswer = QMap<QString, std::shared_ptr<Contact>>{};
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    UiFixture ui(brightness, 800, 1000);
    auto sheet = showAddContactSheet(ui.window.centralWidget());
    UiFixture::processEvents();
    auto* page = ui.navigator.currentWidget()->findChild<AddContactWidget*>();
    ASSERT_TRUE(page);
    // No option is chosen first, so the page starts with the account id. The text has eight
    // characters, the length that makes an id valid and enables the button.
    page->emailOrAccountIdChanged(QStringLiteral("MKPL7Z2Q"));
    UiFixture::processEvents();
    EXPECT_TRUE(page->form()->searchButton()->isEnabled());
    test::writeGrab(&ui.window, test::themedGrabName("contacts/add_contact", brightness));
    page->optionChanged(AccountIdentificationOption::phone);
    UiFixture::processEvents();
    // Typed as a user does, so that the entry shows the number.
    auto* number = page->form()->entry()->findChild<QLineEdit*>();
    ASSERT_TRUE(number);
    QTest::keyClicks(number, QStringLiteral("1701234999"));
    UiFixture::processEvents();
    // The dial code is kept apart from the number. Nobody typed "+49" here: it is what the entry
    // starts with.
    EXPECT_EQ(page->criteria().number(), "1701234999");
    EXPECT_EQ(page->criteria().dialCode(), "+49");
    test::writeGrab(&ui.window, test::themedGrabName("contacts/add_contact_phone", brightness));
    // The option is switched before the address is set, because switching empties the values
    // entered so far.
    page->optionChanged(AccountIdentificationOption::email);
    page->emailOrAccountIdChanged(QStringLiteral("nora.petersen@example.org"));
    UiFixture::processEvents();
    EXPECT_TRUE(page->form()->searchButton()->isEnabled());
    test::writeGrab(&ui.window, test::themedGrabName("contacts/add_contact_email", brightness));

    // Started without waiting for its end, as the alert it brings up is answered only further
    // down. The wait after it runs the event loop until the alert is there, for five seconds at
    // most.
    runDetached(page->performSearch(), QStringLiteral("test"));
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return AlertDialogService::instance().topAlert().has_value(); }, 5000));
    EXPECT_EQ(AlertDialogService::instance().topAlert()->title, "Not found");
    UiFixture::processEvents();
    // The alert's barrier over the sheet's shade: near black around the alert in both themes.
    test::GrabOptions shades;
    // The waiver covers the whole picture, but for this one grab only; the other grabs of the test
    // keep the full set of rules.
    shades.waivers << test::LookWaiver{test::LookRule::themeBand, QStringLiteral("*"),
                                       QStringLiteral("two barriers, the sheet's and the alert's")};
    test::writeGrab(&ui.window, test::themedGrabName("contacts/add_contact_not_found", brightness),
                    shades);
    // The alert service is shared by both rounds, so the alert is answered before the sheets are
    // popped and none is left for the next theme.
    AlertDialogService::instance().press(AlertDialogButton::defaultButton);
    UiFixture::processEvents();
    while (ui.navigator.depth() > 0) ui.navigator.pop();
    UiFixture::processEvents();
  }
}

TEST_F(ContactScreenshotsTest, ThePickerOnlineAndOfflineAndThePrivacyPage) {
  // Both live outside the loop because the lambda below fills them: the task of the open sheet has
  // to outlast the call, and the picker is handed out this way while the lambda returns the
  // label's text.
  QCoro::Task<QVariant> pickerSheet;
  SelectContactWidget* shownPicker = nullptr;
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    UiFixture ui(brightness, 500, 1000);
    SelectContactOptions options;
    options.multiSelect = true;
    options.showAddContact = true;
    options.title = QStringLiteral("New group");
    options.onSkip = []() -> QCoro::Task<bool> { co_return false; };
    // Each call opens a new sheet with a new picker, so the row is read once as built online and
    // once as built offline. The caller pops the sheet.
    const auto addRowText = [&] {
      auto* picker = new SelectContactWidget(options);
      pickerSheet = floating_modal_widget::showFloatingModalBottomSheet(
          [picker](Navigator*) -> QWidget* { return picker; }, ui.window.centralWidget());
      UiFixture::processEvents();
      shownPicker = picker;
      return picker->findChild<QLabel*>(QStringLiteral("addContactLabel"))->text();
    };
    EXPECT_EQ(addRowText(), "Add contact");
    SelectContactWidget* picker = shownPicker;
    QStringList listed;
    // The order differs from the contact list: Dmitri Ivanov comes before Emma Fischer here, but
    // after Hugo Ibsen there. The blocked Ines and the deleted Jonas are not offered.
    for (const QString& guid : picker->listedGuids()) {
      listed << manager().getContactFromMemoryMap(guid)->currentNickname();
    }
    // By display name, company contacts too.
    EXPECT_EQ(listed, (QStringList{"Anna Berg", "Bruno Costa", "Chloé Dubois", "Dmitri Ivanov",
                                   "Emma Fischer", "Felix Graf", "Greta Hansen", "Hugo Ibsen",
                                   "Karin Lund", "李明"}));
    test::writeGrab(&ui.window, test::themedGrabName("contacts/select_contact", brightness));
    ui.navigator.pop();
    UiFixture::processEvents();

    // The app counts as offline for as long as this object lives. It is created before the second
    // picker and released after its sheet is closed, so the next theme starts online again.
    auto offlineHold = std::make_unique<test::ScopedOffline>();
    EXPECT_EQ(addRowText(), "Add contact (no network)");
    // Offline the row is drawn at half opacity, as a disabled control.
    test::GrabOptions halfOpacity;
    // Only the contrast of this one label is excused; the rest of the picture is still checked.
    halfOpacity.waivers << test::LookWaiver{test::LookRule::contrast,
                                            QStringLiteral("addContactLabel"),
                                            QStringLiteral("the offline row is disabled")};
    test::writeGrab(&ui.window, test::themedGrabName("contacts/select_contact_offline", brightness),
                    halfOpacity);
    ui.navigator.pop();
    UiFixture::processEvents();
    offlineHold.reset();

    // The blocked list is filled before the page is built, so that the page finds one blocked
    // contact.
    users->blocked = QStringList{realisticContact(QStringLiteral("Ines Jansen"))->guid()};
    auto* privacy = new PrivacyAndSecuritySettings;
    // The page is longer than the picker, so the window is made taller before it is shown and
    // grabbed.
    ui.window.resize(500, 1600);
    show(ui, privacy);
    EXPECT_TRUE(privacy->findChild<CustomListTile*>(QStringLiteral("showAvatarRow")));
    test::writeGrab(&ui.window, test::themedGrabName("contacts/privacy", brightness));
    delete privacy;
  }
}

}  // namespace
}  // namespace mervo::contact_screenshots_test
