// The contact screens over the real contact manager (recording fakes of its services) in an
// offscreen window: the picker, the list, the contact page with its poll, the editor, the
// add-contact page, the add menu and the privacy page (their screenshots:
// contact_screenshots_test).
#include "ui/contacts/contact_screens.h"

#include "application/screen_wiring.h"
#include "controller/chat_controller.h"
#include "functions/functions.h"
#include "middleware/contact_fixture.h"
#include "middleware/qrcode_functions.h"
#include "model/private_chat.h"
#include "support/fake_core_platform.h"
#include "support/log_capture.h"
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
#include "ui/shared/app_bar_state.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/slidable_row.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>

namespace mervo::test {
namespace {

// Shows the contact screens in an offscreen window and checks their widgets, the navigator depth,
// the contacts in the map and the database, and the calls that reach the fakes. The fixture plugs
// CountingUserCalls and RecordingMuteActions into the real manager, and known() seeds the contacts
// before a page is built. Sheets and questions are tasks that stay pending while they are open, so
// the tests hold or detach the task, act on the open page and then close it. processEvents serves
// results that need only one pass of the event loop; waitUntil keeps the loop running for later
// ones and returns false after five seconds. State shared by the process is put back in TearDown
// or at the end of the test that changed it.
bool waitUntil(const std::function<bool()>& condition) {
  return QTest::qWaitFor(condition, 5000);
}

// Counts the online-state queries.
class CountingUserCalls : public FakeUserCalls {
 public:
  int onlineQueries = 0;
  QCoro::Task<std::optional<QMap<QString, UserOnlineRecord>>> getUserOnlineStatus(
      QStringList guids) override {
    // Counted before the answer is awaited, so a query counts whatever the base fake replies.
    ++onlineQueries;
    auto answer = co_await FakeUserCalls::getUserOnlineStatus(std::move(guids));
    co_return answer;
  }
};

// Stands in for the chat side of mute and block. It notes each call as "mute <guid>" or "block
// <guid>" and leaves the contact untouched, so a change seen afterwards was made by the screen.
class RecordingMuteActions : public ContactMuteActions {
 public:
  QStringList calls;
  // The answer to the block question: true means blocked, and no value means the user cancelled.
  std::optional<bool> blockAnswer = true;
  QCoro::Task<> toggleMuteContact(QWidget*, std::shared_ptr<Contact> contact,
                                  std::function<void()> completion) override {
    calls << QStringLiteral("mute ") + contact->guid();
    // Completion runs at once, before the task ends, and may be empty.
    if (completion) completion();
    co_return;
  }
  QCoro::Task<std::optional<bool>> toggleBlockUser(QWidget*,
                                                   std::shared_ptr<Contact> contact) override {
    calls << QStringLiteral("block ") + contact->guid();
    const std::optional<bool> answer = blockAnswer;
    co_return answer;
  }
};

class ContactScreensTest : public ContactManagerFixture {
 protected:
  void SetUp() override {
    ContactManagerFixture::SetUp();
    AppBarState::resetForTests();
    // Replaces the fake set up by the base fixture, so this has to follow the base SetUp.
    manager().setUserCalls(counting);
    ContactMuteActions::install(&mute);
  }
  void TearDown() override {
    // The installed pointer refers to the member mute, which is destroyed with the fixture, so it
    // is cleared while the object still exists.
    ContactMuteActions::install(nullptr);
    // Clears the tenant override here, so a test that sets it needs no cleanup of its own, even
    // when an ASSERT ends it early.
    ContactListState::setBusinessTenantForTests(std::nullopt);
    AppBarState::resetForTests();
    ContactManagerFixture::TearDown();
  }
  // Stored contacts in the maps.
  std::shared_ptr<Contact> known(const QString& name, ContactFields fields = {}) {
    // The contact goes into storage first and the maps are then rebuilt from it. The caller gets
    // the object in the map, the one the screens share, and not the one that was stored.
    auto contact = storedContact(name, std::move(fields));
    rebuild();
    return manager().getContactFromMemoryMap(contact->guid());
  }
  static QStringList rowTitles(const std::vector<ContactListEntryWidget*>& rows) {
    QStringList titles;
    for (const auto* row : rows) titles << row->titleLabel()->text();
    return titles;
  }
  // Sends real key events to the focused line edit, so the search runs as it does for a user, and
  // then lets the list redraw.
  static void type(ContactSearchField* field, const QString& text) {
    field->entry()->lineEdit()->setFocus();
    QTest::keyClicks(field->entry()->lineEdit(), text);
    UiFixture::processEvents();
  }

  // Shared with the manager; the test keeps its own reference to read the counts and to set the
  // answers.
  std::shared_ptr<CountingUserCalls> counting = std::make_shared<CountingUserCalls>();
  RecordingMuteActions mute;
};

TEST_F(ContactScreensTest, PickerListsNeitherOwnNorSystemNorExcludedAndHandsOverSingleTaps) {
  UiFixture ui(800, 700);
  known("Anna");
  const auto bob = known("Bob");
  known("Carl");
  storedContact(QStringLiteral("Self"), ContactFields{.contactType = ContactType::own});
  LogCapture logs;
  QList<QStringList> handed;
  // Captured by reference, so changing it later changes what the handler replies to the next tap.
  bool answer = false;
  SelectContactOptions options;
  options.excludedGuids = {bob->guid()};
  options.onContactsSelected = [&](QStringList guids) -> QCoro::Task<bool> {
    handed << guids;
    co_return answer;
  };
  auto* page = new SelectContactWidget(options);
  auto sheet = floating_modal_widget::showFloatingModalBottomSheet(
      [page](Navigator*) -> QWidget* { return page; }, ui.window.centralWidget());
  UiFixture::processEvents();
  // Bob is excluded by GUID and Self has the type own, which leaves two of the four stored names.
  EXPECT_EQ(rowTitles(page->rows()), (QStringList{"Anna", "Carl"}));
  type(page->searchField(), QStringLiteral("car"));
  EXPECT_EQ(rowTitles(page->rows()), QStringList{"Carl"});
  const QString carl = page->listedGuids().first();
  // Taken after the search, whose own redraws must not count towards the comparison below.
  const int draws = page->draws();
  page->onContactSelected(carl);
  UiFixture::processEvents();
  // The handler answered false, so the page is still open and can be tapped again.
  EXPECT_EQ(handed, QList<QStringList>{{carl}});
  EXPECT_EQ(page->draws(), draws) << "single selection with a handler does not redraw";
  // The log holds exactly one such message, with Carl's GUID after the prefix.
  EXPECT_EQ(logs.messagesAfter(LogLevel::Info, QStringLiteral("selectedContactIds: ")),
            QStringList{carl});
  // Tapping it again reports an empty list; the answer true closes the page.
  answer = true;
  page->onContactSelected(carl);
  UiFixture::processEvents();
  EXPECT_EQ(handed.last(), QStringList{});
  EXPECT_EQ(ui.navigator.depth(), 0);
}

TEST_F(ContactScreensTest, PickerMultiSelectionButtonAndOfflineAddContactRow) {
  UiFixture ui(800, 700);
  const auto anna = known("Anna");
  QList<QStringList> changes;
  int actions = 0;
  SelectContactOptions options;
  options.multiSelect = true;
  options.showAddContact = true;
  options.withBlockAction = true;
  options.actionTitle = QStringLiteral("Next");
  options.onSelectionChanged = [&](QStringList guids) { changes << guids; };
  options.onAction = [&] { ++actions; };
  auto* page = new SelectContactWidget(options);
  auto sheet = floating_modal_widget::showFloatingModalBottomSheet(
      [page](Navigator*) -> QWidget* { return page; }, ui.window.centralWidget());
  UiFixture::processEvents();
  EXPECT_EQ(page->actionButton()->text(), QStringLiteral("Next"));
  // Without a selection the action cannot be pressed; the first selected contact enables it below.
  EXPECT_FALSE(page->actionButton()->isEnabled());
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("addContactLabel"))->text(), "Add contact");
  EXPECT_TRUE(page->findChild<SlidableRow*>()) << "online, the row offers block";
  // In multi selection a tap reports through onSelectionChanged, and the page waits for the button
  // instead of closing.
  page->onContactSelected(anna->guid());
  UiFixture::processEvents();
  EXPECT_EQ(changes, QList<QStringList>{{anna->guid()}});
  EXPECT_TRUE(page->actionButton()->isEnabled());
  QTest::mouseClick(page->actionButton(), Qt::LeftButton);
  UiFixture::processEvents();
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(ui.navigator.depth(), 0) << "the page closes before the action";

  auto lookup = std::make_shared<FakeHostLookup>();
  // With every host lookup failing, the connectivity check finds no network. The device state is
  // reset first, so that nothing learned earlier hides the result.
  lookup->standing = FakeHostLookup::failure();
  HostLookup::setInstanceForTests(lookup);
  DeviceState::resetForTests();
  runTask(DeviceState::instance().checkConnectivity(QStringLiteral("main.example"), true, false));
  ASSERT_FALSE(DeviceState::instance().online());
  // A second picker with the same options shows what depends on the network alone: the text of the
  // add row and the slide action.
  auto* offline = new SelectContactWidget(options);
  auto second = floating_modal_widget::showFloatingModalBottomSheet(
      [offline](Navigator*) -> QWidget* { return offline; }, ui.window.centralWidget());
  UiFixture::processEvents();
  EXPECT_EQ(offline->findChild<QLabel*>(QStringLiteral("addContactLabel"))->text(),
            "Add contact (no network)");
  QTest::mouseClick(offline->addContactRow(), Qt::LeftButton);
  UiFixture::processEvents();
  // The depth of 1 is the picker itself.
  EXPECT_EQ(ui.navigator.depth(), 1) << "offline the row opens nothing";
  EXPECT_FALSE(offline->findChild<SlidableRow*>());
  // The fake lookup is removed before the state is reset, so later tests start with neither the
  // fake nor the offline result.
  HostLookup::setInstanceForTests(nullptr);
  DeviceState::resetForTests();
}

TEST_F(ContactScreensTest, ListOfABusinessAccountTabsAndTheRecoveredLastDeletedContact) {
  // Must be set before the list is built: a business tenant gets separate private and company
  // lists under tabs, where the local backend's tenant has one list.
  ContactListState::setBusinessTenantForTests(true);
  UiFixture ui(500, 700);
  known("Anna");
  known("Bert", ContactFields{.lastname = QStringLiteral("Adler")});
  // Deleted from the start, so it is absent from both tabs and shows only in the deleted view
  // further down.
  const auto gone = known("Gone", ContactFields{.deleted = true});
  known("Cora", ContactFields{.contactType = ContactType::company});
  std::optional<QString> tapped;
  auto* list = new ContactListWidget([&](QString guid) { tapped = guid; }, std::nullopt);
  ui.pages->addWidget(list);
  ui.pages->setCurrentWidget(list);
  UiFixture::processEvents();
  ASSERT_TRUE(list->privateList());
  // "ANNA" before the stored last name "Adler": capitals first.
  EXPECT_EQ(rowTitles(list->privateList()->rows()), (QStringList{"Anna", "Bert Adler"}));
  EXPECT_EQ(rowTitles(list->companyList()->rows()), QStringList{"Cora"});
  EXPECT_EQ(list->tabBar()->tabText(1), "N.A.");
  // The number follows the tab in front: Anna and Bert here, and only Cora after the switch below.
  EXPECT_EQ(AppBarState::instance().stateValue(StateKey::currentNumberOfContacts), QVariant(2));
  list->tabBar()->setCurrentIndex(1);
  // QTabBar emits tabBarClicked for a mouse press but not for setCurrentIndex, so the test sends
  // the signal itself to complete the click.
  Q_EMIT list->tabBar()->tabBarClicked(1);
  UiFixture::processEvents();
  EXPECT_EQ(AppBarState::instance().stateValue(StateKey::currentNumberOfContacts), QVariant(1));

  // Delete asks first; a tap beside the question closes it without deleting.
  auto* companyRow = list->companyList()->findChild<SlidableRow*>();
  ASSERT_TRUE(companyRow && companyRow->endPanel());
  const auto labels =
      companyRow->endPanel()->findChildren<QLabel*>(QStringLiteral("slideableActionLabel"));
  ASSERT_EQ(labels.size(), 2) << "mute and delete, online";
  EXPECT_EQ(labels.first()->text(), "Mute");
  EXPECT_EQ(labels.last()->text(), "Delete");
  QTest::mouseClick(labels.last()->parentWidget(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); }));
  const AlertRequest question = *AlertDialogService::instance().topAlert();
  EXPECT_EQ(question.title, "Delete contact");
  EXPECT_TRUE(question.barrierDismissible);
  EXPECT_TRUE(AlertDialogService::instance().tapBarrier());
  UiFixture::processEvents();
  // Cora is still in the manager's company list, so closing the question deleted nothing.
  EXPECT_FALSE(manager().filteredContacts(FilterContactType::company).empty());

  // The deleted view, then recover on its only row: no question, back to the private contacts.
  AppBarState::instance().setStateValue(StateKey::hideDeletedContacts, false);
  UiFixture::processEvents();
  ASSERT_TRUE(list->singleList());
  ASSERT_EQ(rowTitles(list->singleList()->rows()), QStringList{"Gone"});
  auto* slidable = list->singleList()->findChild<SlidableRow*>();
  ASSERT_TRUE(slidable && slidable->endPanel());
  // The labels are fetched again, because this panel belongs to another row in another view than
  // the one used above.
  auto* recover =
      slidable->endPanel()->findChildren<QLabel*>(QStringLiteral("slideableActionLabel")).last();
  EXPECT_EQ(recover->text(), "Recover");
  QWidget* action = recover->parentWidget();
  QTest::mouseClick(action, Qt::LeftButton);
  // Looks the contact up by GUID on each poll, so the check does not depend on the map still
  // holding the object in gone.
  ASSERT_TRUE(
      waitUntil([&] { return !manager().getContactFromMemoryMap(gone->guid())->deleted(); }));
  EXPECT_FALSE(AlertDialogService::instance().topAlert());
  // The deleted view was a single list; a private list being there again shows that the tabs are
  // back.
  ASSERT_TRUE(waitUntil([&] { return list->privateList() != nullptr; }));
  EXPECT_TRUE(AppBarState::instance().boolStateValue(StateKey::hideDeletedContacts));
}

TEST_F(ContactScreensTest, ContactPagePollsTheOnlineStateAndMarksAnAccountTheServerLacks) {
  UiFixture ui(800, 900);
  const auto anna = known("Anna");
  const auto firm = known("Firm", ContactFields{.contactType = ContactType::company});
  {
    auto* page = new ContactWidget(anna->guid());
    ui.pages->addWidget(page);
    ui.pages->setCurrentWidget(page);
    // The fake has no user for Anna's GUID, so opening the page is enough to replace her account
    // ID with dashes.
    ASSERT_TRUE(waitUntil([&] {
      return manager().getContactFromMemoryMap(anna->guid())->accountId() == "--------";
    })) << "the server knows no user with this GUID";
    EXPECT_EQ(counting->userInfoCalls.size(), 1);
    // Four seconds in, nothing has been asked. The steps that follow reach 5, 35 and 65 seconds,
    // with one query at each.
    ui.advance(std::chrono::seconds(4));
    EXPECT_EQ(counting->onlineQueries, 0);
    ui.advance(std::chrono::seconds(1));
    EXPECT_EQ(counting->onlineQueries, 1);
    ui.advance(std::chrono::seconds(30));
    EXPECT_EQ(counting->onlineQueries, 2);
    ui.advance(std::chrono::seconds(30));
    EXPECT_EQ(counting->onlineQueries, 3);
    delete page;
  }
  // Long enough for two more polls if a timer had outlived the page.
  ui.advance(std::chrono::seconds(60));
  EXPECT_EQ(counting->onlineQueries, 3) << "none after closing";
  auto* company = new ContactWidget(firm->guid());
  UiFixture::processEvents();
  // The one lookup still counted is Anna's.
  EXPECT_EQ(counting->userInfoCalls.size(), 1) << "a company contact is not looked up";
  delete company;
  // Unknown GUID: the placeholder title and no sections.
  auto* unknown = new ContactWidget(QStringLiteral("0:{99999999-9999-4999-8999-999999999999}"));
  // Read straight after construction, with no events processed: the page has its placeholder title
  // from the start.
  EXPECT_EQ(unknown->appBar()->titleLabel()->text(), QStringLiteral("⏳"));
  EXPECT_FALSE(unknown->findChild<ContactInfoWidget*>());
  delete unknown;
}

TEST_F(ContactScreensTest, ContactPageButtonsAndFlags) {
  UiFixture ui(800, 900);
  const auto anna = known("Anna");
  QList<InfoButton> asked;
  // The callback sees the button first, and its true answer means that it has dealt with the
  // press. With these flags the page has no edit button, while the default page in the next test
  // has one.
  auto* page = new ContactWidget(anna->guid(), false, true, [&](QString, InfoButton button) {
    asked << button;
    return true;
  });
  ui.pages->addWidget(page);
  UiFixture::processEvents();
  EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("contactEditButton")));
  ASSERT_TRUE(page->findChild<ContactButtonRowWidget*>());
  // Goes through the presenter instead of a click and runs the task to its end, so the result can
  // be checked on the next line.
  runVoidTask(page->presenter().buttonPressed(page, InfoButton::chat));
  EXPECT_EQ(asked, QList<InfoButton>{InfoButton::chat});
  runVoidTask(page->presenter().toggleBlockUnblock(page));
  UiFixture::processEvents();
  EXPECT_EQ(mute.calls, QStringList{QStringLiteral("block ") + anna->guid()});
  // The recording fake only answered true; the page turned that answer into the contact's blocked
  // flag.
  EXPECT_TRUE(page->presenter().contact()->blocked());
  EXPECT_FALSE(page->findChild<ContactButtonRowWidget*>()) << "a blocked contact has no row";
  EXPECT_EQ(
      page->findChild<CustomListTile*>(QStringLiteral("contactBlockRow"))->titleLabel()->text(),
      "Unblock user");
  delete page;
}

TEST_F(ContactScreensTest, MuteReadsTheStoredContactAndBlockCancelledChangesNothing) {
  UiFixture ui(800, 900);
  const auto anna = known("Anna");
  auto* page = new ContactWidget(anna->guid());
  ui.pages->addWidget(page);
  UiFixture::processEvents();
  ASSERT_TRUE(page->findChild<QPushButton*>(QStringLiteral("contactEditButton")));
  // This page was built without a button callback, so the press goes on to the installed mute
  // actions.
  runVoidTask(page->presenter().buttonPressed(page, InfoButton::mute));
  EXPECT_EQ(mute.calls, QStringList{QStringLiteral("mute ") + anna->guid()});
  // An empty answer stands for a cancelled question, which the page must not take for a yes or a
  // no.
  mute.blockAnswer.reset();
  runVoidTask(page->presenter().toggleBlockUnblock(page));
  EXPECT_FALSE(page->presenter().contact()->blocked());
  delete page;
}

TEST_F(ContactScreensTest, EditContactDialogDismissesWithoutAskingAndSavesTheEmbeddedEdits) {
  UiFixture ui(900, 900);
  // The card is made but not stored, so loaded() finds nothing unless the dialog saves it.
  const auto card = makeContact(QStringLiteral("Erik"));
  auto showing = EditContactDialog::show(card, contactSheetShade(&ui.window), true);
  UiFixture::processEvents();
  auto* dialog = qobject_cast<EditContactDialog*>(ui.navigator.currentWidget());
  ASSERT_TRUE(dialog);
  EXPECT_LE(dialog->panel()->width(), EditContactDialog::kMaxWidth);
  dialog->page()->nicknameChanged(QStringLiteral("Rick"));
  // The title follows the nickname while it is being typed, before anything is saved.
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("editContactDialogTitle"))->text(), "Rick");
  dialog->dismiss();
  UiFixture::processEvents();
  EXPECT_EQ(ui.navigator.depth(), 0);
  EXPECT_FALSE(AlertDialogService::instance().topAlert());
  // Dismissing drops the edit without a question and without storing the contact.
  EXPECT_FALSE(loaded(card->guid()));

  auto again = EditContactDialog::show(card, contactSheetShade(&ui.window), true);
  UiFixture::processEvents();
  // The pointer is fetched anew, since the first dialog was closed by dismiss().
  dialog = qobject_cast<EditContactDialog*>(ui.navigator.currentWidget());
  ASSERT_TRUE(dialog);
  dialog->page()->nicknameChanged(QStringLiteral("Rick"));
  runVoidTask(dialog->save());
  UiFixture::processEvents();
  EXPECT_EQ(ui.navigator.depth(), 0);
  ASSERT_TRUE(loaded(card->guid()));
  EXPECT_EQ(loaded(card->guid())->localNickname(), QStringLiteral("Rick"));
  // The editor works on a copy: the stored contact has the new nickname, while the card it was
  // opened with has none.
  EXPECT_FALSE(card->localNickname()) << "the viewer's object stays as it was";
}

TEST_F(ContactScreensTest, DiscardLeavesTheSharedContactAndSaveStoresTheVerifiedCopy) {
  UiFixture ui(800, 900);
  const auto anna = known("Anna");
  // Starts out untrusted, so that the editor's verified mark would be noticed if it leaked into
  // the shared contact.
  anna->setTrustStatus(TrustStatus::untrusted);
  auto* contactPage = new ContactWidget(anna->guid());
  ui.pages->addWidget(contactPage);
  ui.pages->setCurrentWidget(contactPage);
  UiFixture::processEvents();

  // Returns the pending task along with the editor; the binding in each block below holds both
  // until that block ends.
  const auto open = [&] {
    auto editing = showEditContactSheet(contactPage, anna, true);
    UiFixture::processEvents();
    auto* editor = ui.navigator.currentWidget()->findChild<EditContactWidget*>();
    EXPECT_TRUE(editor);
    return std::make_pair(std::move(editing), editor);
  };
  {
    auto [editing, editor] = open();
    editor->nicknameChanged(QStringLiteral("Annie"));
    editor->imagePicked(QByteArray("a-new-picture"));
    EXPECT_EQ(editor->appBar()->titleLabel()->text(), "Annie");
    // Detached because closePressed waits for the answer to its question. Running it to the end
    // here would leave the test no chance to press a button.
    runDetached(editor->closePressed(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); }));
    EXPECT_EQ(AlertDialogService::instance().topAlert()->title, "Discard changes");
    // otherButton is the answer that discards: the editor closes and leaves no sheet open.
    EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::otherButton));
    UiFixture::processEvents();
    EXPECT_EQ(ui.navigator.depth(), 0);
  }
  // The name, the picture and the trust status were all changed in the editor's copy, so each is
  // checked on the shared object.
  const auto shared = manager().getContactFromMemoryMap(anna->guid());
  EXPECT_EQ(shared->currentNickname(), "Anna");
  EXPECT_FALSE(shared->localProfileImage());
  EXPECT_EQ(shared->trustStatus(), TrustStatus::untrusted);
  EXPECT_EQ(loaded(anna->guid())->trustStatus(), TrustStatus::untrusted);
  {
    auto [editing, editor] = open();
    editor->nicknameChanged(QStringLiteral("Annie"));
    runVoidTask(editor->saveContact());
    UiFixture::processEvents();
  }
  // The sheet was opened with its last argument true, so saving also marks the contact as
  // verified.
  EXPECT_EQ(loaded(anna->guid())->trustStatus(), TrustStatus::verified);
  EXPECT_EQ(loaded(anna->guid())->localNickname(), QStringLiteral("Annie"));
  // The contact page beneath was never reopened; it picks up the new name by itself some time
  // after the save.
  ASSERT_TRUE(waitUntil([&] { return contactPage->appBar()->titleLabel()->text() == "Annie"; }));
  delete contactPage;
}

TEST_F(ContactScreensTest, AddContactSearchesAndOpensTheEditorOrSaysNotFound) {
  UiFixture ui(800, 900);
  const auto found = makeContact(QStringLiteral("Dora"));
  counting->searchAnswer = QMap<QString, std::shared_ptr<Contact>>{{found->guid(), found}};
  auto sheet = showAddContactSheet(ui.window.centralWidget());
  UiFixture::processEvents();
  auto* page = ui.navigator.currentWidget()->findChild<AddContactWidget*>();
  ASSERT_TRUE(page);
  // Only eight characters make a searchable account ID: seven and nine leave the button disabled.
  // The valid one comes last, so it is still entered when the search starts.
  for (const auto& [id, enabled] : std::vector<std::pair<QString, bool>>{
           {"DORAXXX", false}, {"DORAXXXXX", false}, {"DORAXXXX", true}}) {
    page->emailOrAccountIdChanged(id);
    UiFixture::processEvents();
    EXPECT_EQ(page->form()->searchButton()->isEnabled(), enabled) << id.toStdString();
  }
  // The search ends when the editor it opened closes.
  runDetached(page->performSearch(), QStringLiteral("test"));
  EditContactWidget* editor = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    // There may be no current widget for a moment while one sheet gives way to the other, hence
    // the null check on every poll.
    editor = ui.navigator.currentWidget()
                 ? ui.navigator.currentWidget()->findChild<EditContactWidget*>()
                 : nullptr;
    return editor != nullptr;
  })) << "the editor replaces the add-contact sheet";
  ASSERT_EQ(counting->searches.size(), 1);
  // Still one sheet: the editor took the place of the search page and was not stacked on it.
  EXPECT_EQ(ui.navigator.depth(), 1);
  runVoidTask(editor->saveContact());
  UiFixture::processEvents();
  EXPECT_TRUE(manager().getContactFromMemoryMap(found->guid()));

  // The own account's answer is "Not found".
  auto second = showAddContactSheet(ui.window.centralWidget());
  UiFixture::processEvents();
  page = ui.navigator.currentWidget()->findChild<AddContactWidget*>();
  // The server does return a match here, but it carries accountA, the user's own account, and the
  // page treats that as no result.
  auto own =
      std::make_shared<Contact>(accountA, ContactFields{.accountId = QStringLiteral("AAAAAAAA")});
  counting->searchAnswer = QMap<QString, std::shared_ptr<Contact>>{{accountA, own}};
  page->emailOrAccountIdChanged(QStringLiteral("AAAAAAAA"));
  UiFixture::processEvents();
  runDetached(page->performSearch(), QStringLiteral("test"));
  ASSERT_TRUE(waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); }));
  EXPECT_EQ(AlertDialogService::instance().topAlert()->title, "Not found");
  // Answers the message so that the detached search can finish and no alert stays open.
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
}

TEST_F(ContactScreensTest, AddMenuStaysBeneathTheAddContactSheet) {
  UiFixture ui(800, 900);
  // Shared with the manager, so the test can ask menuOpen() while the manager uses the same
  // object.
  auto screens = std::make_shared<NavigatorContactScreens>();
  manager().setScreens(screens);
  // The task stays pending for as long as the menu is open, and is run to its end only after the
  // last pop.
  auto pressing = manager().contactMenuButtonPressed();
  UiFixture::processEvents();
  ASSERT_EQ(ui.navigator.depth(), 1);
  auto* add =
      ui.navigator.currentWidget()->findChild<QWidget*>(QStringLiteral("contactMenuAddContact"));
  ASSERT_TRUE(add);
  QTest::mouseClick(add, Qt::LeftButton);
  UiFixture::processEvents();
  // The sheet lies on top of the menu, unlike the editor that replaced the search sheet in the
  // test above.
  EXPECT_EQ(ui.navigator.depth(), 2);
  EXPECT_TRUE(ui.navigator.currentWidget()->findChild<AddContactWidget*>());
  // The first pop takes away the sheet alone; the second one further down closes the menu.
  ui.navigator.pop();
  UiFixture::processEvents();
  EXPECT_EQ(ui.navigator.depth(), 1) << "the menu is seen again";
  EXPECT_TRUE(screens->menuOpen());
  ui.navigator.pop();
  // Waits for the manager to finish with the closed menu before menuOpen() is read.
  ASSERT_TRUE(runVoidTask(std::move(pressing)));
  EXPECT_FALSE(screens->menuOpen());
}

TEST_F(ContactScreensTest, InvitationLinkOpensTheEditorThatStoresTheContactVerified) {
  UiFixture ui(800, 900);
  // Lets the manager open real screens, so the invitation ends in an editor the test can find.
  // Taken out again on the last line.
  installContactScreens();
  // The text is never used as a real key. What matters is that the contact found by the search
  // carries the same bytes whose hash goes into the link.
  const QByteArray key = "<RSAKeyValue><Modulus>inviter</Modulus></RSAKeyValue>";
  OVPublicKeyMap keys;
  keys.insert(OVKeyType::rsa, OVKey(OVKeyType::rsa, key));
  auto inviter = std::make_shared<Contact>(
      ovNewGuid(GuidType::account),
      ContactFields{.accountId = QStringLiteral("INVITER1"), .publicKeyMap = keys});
  counting->searchAnswer = QMap<QString, std::shared_ptr<Contact>>{{"k", inviter}};
  // The payload names the inviter's account ID and the base64 SHA-256 hash of the key, which ties
  // the link to that one key.
  const QString payload =
      "p=1&c=0&i=INVITER1&s=" +
      ovByteListToBase64String(QCryptographicHash::hash(key, QCryptographicHash::Sha256));
  // Base64 text can hold +, / and =, which have a meaning of their own in a query, so it is
  // percent-encoded. The check value is taken over the plain payload, before either encoding.
  const QString link =
      qrcode_functions::invitationLinkPrefix() + "/mervo2?p=" +
      qrcode_functions::percentEncodeComponent(ovByteListToBase64String(payload.toUtf8())) +
      "&q=" + qrcode_functions::invitationCheckValue(payload);
  runDetached(manager().processInvitation(link), QStringLiteral("test"));
  EditContactWidget* editor = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    QWidget* top = ui.navigator.currentWidget();
    editor = top ? top->findChild<EditContactWidget*>() : nullptr;
    return editor != nullptr;
  }));
  // Nobody ticked anything in the editor: the mark comes with the invitation, and saving turns it
  // into the stored trust status.
  EXPECT_TRUE(editor->edit().markAsVerified());
  runVoidTask(editor->saveContact());
  UiFixture::processEvents();
  ASSERT_TRUE(loaded(inviter->guid()));
  EXPECT_EQ(loaded(inviter->guid())->trustStatus(), TrustStatus::verified);
  uninstallContactScreens();
}

TEST_F(ContactScreensTest, PrivacyPageResetBlockedUsersAndTheDocumentOnClose) {
  UiFixture ui(800, 1400);
  const auto blocked = known("Blocky", ContactFields{.blocked = true});
  // The list of blocked users is answered by the fake server, so the GUID has to be set there as
  // well as on the stored contact.
  counting->blocked = QStringList{blocked->guid()};
  SettingsManager& settings = SettingsManager::instance();
  auto* page = new PrivacyAndSecuritySettings;
  ui.pages->addWidget(page);
  ui.pages->setCurrentWidget(page);
  UiFixture::processEvents();
  // Finds the switch anew on every call, because a toggle redraws the page and a pointer kept from
  // before may no longer be valid. A missing row gives null.
  const auto rowSwitch = [&](const QString& name) {
    auto* row = page->findChild<CustomListTile*>(name);
    return row ? row->findChild<QCheckBox*>() : nullptr;
  };
  ASSERT_TRUE(rowSwitch("showAvatarRow"));
  // A toggle redraws the page where the user had scrolled to.
  ui.window.resize(800, 500);
  UiFixture::processEvents();
  page->body()->verticalScrollBar()->setValue(300);
  rowSwitch("showAvatarRow")->toggle();
  UiFixture::processEvents();
  EXPECT_EQ(page->body()->verticalScrollBar()->value(), 300);
  ui.window.resize(800, 1400);
  UiFixture::processEvents();
  rowSwitch("showDisplayNameRow")->toggle();
  UiFixture::processEvents();
  // Both switches were on and were toggled once each. The null argument asks for the general
  // setting rather than that of one chat.
  EXPECT_FALSE(settings.getShowAvatarInChat(nullptr));
  EXPECT_FALSE(settings.getShouldShowDisplayNameForChat(nullptr));
  runDetached(page->resetPressed(), QStringLiteral("test"));
  ASSERT_TRUE(waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); }));
  EXPECT_EQ(AlertDialogService::instance().topAlert()->title, "Default settings");
  // Confirms the reset. The display name comes back on, while the avatar switch stays as the user
  // left it.
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  UiFixture::processEvents();
  EXPECT_TRUE(settings.getShouldShowDisplayNameForChat(nullptr));
  EXPECT_FALSE(settings.getShowAvatarInChat(nullptr)) << "the reset leaves the partner switches";

  runDetached(page->blockedUsersPressed(), QStringLiteral("test"));
  ASSERT_TRUE(waitUntil([&] { return ui.navigator.depth() == 1; }));
  auto* picker = ui.navigator.currentWidget()->findChild<SelectContactWidget*>();
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->listedGuids(), QStringList{blocked->guid()});
  // The contact page opens on top of the picker, which makes two levels; closing it uncovers the
  // list again.
  picker->onContactSelected(blocked->guid());
  ASSERT_TRUE(waitUntil([&] { return ui.navigator.depth() == 2; }));
  EXPECT_TRUE(ui.navigator.currentWidget()->findChild<ContactWidget*>());
  ui.navigator.pop();
  UiFixture::processEvents();
  EXPECT_EQ(ui.navigator.depth(), 1) << "the list of blocked users stays open";
  ui.navigator.pop();

  delete page;
  UiFixture::processEvents();
  // Throws away the settings held in memory and loads them afresh, so the avatar value checked
  // below can only come from what was stored by the time the page had closed.
  SettingsManager::resetForTests();
  ASSERT_TRUE(runVoidTask(SettingsManager::instance().initializeSettings()));
  EXPECT_FALSE(SettingsManager::instance().getShowAvatarInChat(nullptr));
}

}  // namespace
}  // namespace mervo::test
