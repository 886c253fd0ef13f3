// The contact list and the contact page against the local backend, with the real contact manager
// and the chat stream's block question: a block from a row's slide action reaches the backend
// through the outgoing queue, recover brings a deleted contact back without a question, and the
// page's online-state poll runs on the injectable clock, and only users are looked up.
#include "contact_backend_fixture.h"

#include "application/contact_wiring.h"
#include "application/engine_wiring.h"
#include "controller/engine_ports.h"
#include "controller/outgoing_controller.h"
#include "ui/contacts/contact_list_widget.h"
#include "ui/contacts/contact_ports.h"
#include "ui/contacts/contact_widget.h"
#include "ui/contacts/select_contact_widget.h"
#include "ui/root/screen_ports.h"
#include "ui/shared/app_bar_state.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/slidable_row.h"

#include "net/mervo/pb/user_service.pb.h"
#include "net/mervo/pb/user_status_service.pb.h"

#include <QLabel>
#include <QTest>

namespace mervo::contact_screens_backend_test {
namespace {

namespace pb = ::net::mervo::pb;
using test::runTask;

// Clicks through the contact screens and judges the outcome by the calls the local server wrote in
// its journal and by what the contact manager holds afterwards. Most of the tests first store
// Dora, a user the server knows, and build their page on that contact. AppBarState and the
// installed mute actions are shared by the whole process, so the fixture resets them around each
// test. Answers arrive later than the click or clock step that causes them, so the tests wait for
// a condition before they count, and clear the journal where setup calls would spoil the count.
const std::string kBlockCall = "/net.mervo.pb.UserService/BlockUser";
const std::string kUserInfoCall = "/net.mervo.pb.UserService/GetUserInfo";
const std::string kOnlineCall = "/net.mervo.pb.UserStatusService/GetUserOnlineStatus";

class ContactScreensBackendTest : public test::ContactBackendTest {
 protected:
  void SetUp() override {
    test::ContactBackendTest::SetUp();
    AppBarState::resetForTests();
  }
  // The first test installs a pointer to an object on its own stack. Clearing it here covers the
  // case where a failed ASSERT leaves that test early and the object is already gone.
  void TearDown() override {
    ContactMuteActions::install(nullptr);
    AppBarState::resetForTests();
    test::ContactBackendTest::TearDown();
  }
  // Dora as a stored contact, as the server describes her.
  std::shared_ptr<Contact> storeDora() {
    // A failed search, a missing entry and a failed store all come back as null, so callers wrap
    // this helper in ASSERT_TRUE.
    const auto result = runTask(ContactManager::instance().findContactOnServer(dora->guid()));
    const std::shared_ptr<Contact> found = result ? foundContact(*result, dora->guid()) : nullptr;
    if (!found) return nullptr;
    if (!runTask(ContactManager::instance().updateLocalContactEntry(found, true)).value_or(false)) {
      return nullptr;
    }
    // Pending events run before the read, and the caller gets the entry held in the memory map
    // rather than the object that came from the search.
    test::UiFixture::processEvents();
    return ContactManager::instance().getContactFromMemoryMap(dora->guid());
  }
  // The click target is the label's parent, since the label only carries the text. A null panel
  // gives null, so callers can pass startPanel() or endPanel() unchecked and assert once on the
  // result.
  static QWidget* actionLabelled(QWidget* panel, const QString& text) {
    if (!panel) return nullptr;
    for (QLabel* label : panel->findChildren<QLabel*>(QStringLiteral("slideableActionLabel"))) {
      if (label->text() == text) return label->parentWidget();
    }
    return nullptr;
  }
};

TEST_F(ContactScreensBackendTest, TheBlockSlideActionConfirmedReachesTheBackend) {
  installEngineServices();
  installContactServices();
  OutgoingController::instance();
  StreamContactMuteActions actions;
  // Only the address of this local object is handed over, so it must be uninstalled before the
  // test returns.
  ContactMuteActions::install(&actions);
  ASSERT_TRUE(storeDora());

  SelectContactOptions options;
  options.withBlockAction = true;
  auto* page = new SelectContactWidget(options);
  // The page is created beforehand and the builder only passes it on, which leaves the test a
  // pointer for looking up rows.
  auto sheet = floating_modal_widget::showFloatingModalBottomSheet(
      [page](Navigator*) -> QWidget* { return page; }, ui->window.centralWidget());
  test::UiFixture::processEvents();
  auto* row = page->findChild<SlidableRow*>();
  ASSERT_TRUE(row);
  QWidget* block = actionLabelled(row->startPanel(), QStringLiteral("Block"));
  ASSERT_TRUE(block);
  QTest::mouseClick(block, Qt::LeftButton);
  // The question does not have to be open when mouseClick returns, so the test waits for it before
  // reading the journal.
  ASSERT_TRUE(
      test::waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); }));
  EXPECT_TRUE(server->journal(kBlockCall).empty()) << "nothing before the answer";
  // alternateButton is the confirming answer here: the block call is expected only after this
  // press.
  AlertDialogService::instance().press(AlertDialogButton::alternateButton);
  ASSERT_TRUE(test::waitUntil([&] { return !server->journal(kBlockCall).empty(); }));
  const auto calls = server->journal(kBlockCall);
  // The wait above ends at the first call; this check also rules out a second one for the same
  // answer.
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].request<pb::BlockUserRequest>());
  EXPECT_EQ(calls[0].request<pb::BlockUserRequest>()->guid(), dora->guid().toStdString());
  EXPECT_TRUE(ContactManager::instance().getContactFromMemoryMap(dora->guid())->blocked());
  // The outgoing controller must be idle before it is reset below, otherwise the reset would fall
  // into a running send.
  ASSERT_TRUE(test::waitUntil([] { return !OutgoingController::instance().active(); }));

  ContactMuteActions::install(nullptr);
  OutgoingController::resetForTests();
  // These services are shared by the process: the set installed at the start is taken out, the
  // contact manager's services are installed again and the engine ports go back to an empty value.
  uninstallContactServices();
  installContactManagerServices();
  setEnginePorts({});
}

TEST_F(ContactScreensBackendTest,
       RecoverOfTheOnlyDeletedContactAsksNothingAndShowsThePrivateContacts) {
  ASSERT_TRUE(storeDora());
  ASSERT_TRUE(test::runVoidTask(ContactManager::instance().deleteContact(dora->guid())));
  // Deleting only marks the contact. The entry stays in the map with deleted() set, which is what
  // leaves a row to recover.
  ASSERT_TRUE(ContactManager::instance().getContactFromMemoryMap(dora->guid())->deleted());
  auto* list = new ContactListWidget([](QString) {}, std::nullopt);
  ui->pages->addWidget(list);
  ui->pages->setCurrentWidget(list);
  // Switching this state off brings up the view of deleted contacts, where Dora's is the only row,
  // so the first SlidableRow found is hers.
  AppBarState::instance().setStateValue(StateKey::hideDeletedContacts, false);
  test::UiFixture::processEvents();
  ASSERT_TRUE(test::waitUntil([&] { return list->singleList() != nullptr; }));
  auto* row = list->singleList()->findChild<SlidableRow*>();
  ASSERT_TRUE(row);
  QWidget* recover = actionLabelled(row->endPanel(), QStringLiteral("Recover"));
  ASSERT_TRUE(recover);
  QTest::mouseClick(recover, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] {
    return !ContactManager::instance().getContactFromMemoryMap(dora->guid())->deleted();
  }));
  EXPECT_FALSE(AlertDialogService::instance().topAlert());
  // This tenant shows one list: back on the private contacts, with Dora among them.
  ASSERT_TRUE(test::waitUntil([&] {
    // The list can be between two views while the wait polls, so singleList() is checked for null
    // each time before its rows are read.
    return list->presenter().values().filterType == FilterContactType::private_ &&
           list->singleList() && !list->singleList()->rows().empty();
  }));
  EXPECT_EQ(list->singleList()->rows().size(), 1u);
  // The test had set this to false; recovering switched it back.
  EXPECT_TRUE(AppBarState::instance().boolStateValue(StateKey::hideDeletedContacts));
  // Reads the database as well, since the map alone would not show that the recovery was stored.
  const std::shared_ptr<Contact> stored =
      runTask(ContactManager::instance().getContactFromDb(dora->guid())).value_or(nullptr);
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->deleted());
}

TEST_F(ContactScreensBackendTest,
       ThePageAsksTheOnlineStateAt5And35And65SecondsAndNoneAfterClosing) {
  ASSERT_TRUE(storeDora());
  // Storing Dora already made server calls; only those of the page should count.
  server->clearJournal();
  const auto queries = [&] { return server->journal(kOnlineCall).size(); };
  auto* page = new ContactWidget(dora->guid());
  ui->pages->addWidget(page);
  ui->pages->setCurrentWidget(page);
  test::UiFixture::processEvents();
  // Stops 100 ms short of the first poll, which is due at 5 seconds.
  ui->advance(std::chrono::milliseconds(4900));
  EXPECT_EQ(queries(), 0u);
  for (std::size_t expected : {1u, 2u, 3u}) {
    // The first round adds 100 ms to the 4900 and reaches 5 s; the next two add 30 s each and
    // reach 35 s and 65 s.
    ui->advance(expected == 1u ? std::chrono::milliseconds(100) : std::chrono::seconds(30));
    // The clock is stepped by hand but the call still has to travel to the server. The wait
    // accepts the expected count or more, and the next line then demands it exactly.
    ASSERT_TRUE(test::waitUntil([&] { return queries() >= expected; })) << expected;
    EXPECT_EQ(queries(), expected);
    EXPECT_EQ(server->journal(kOnlineCall)
                  .back()
                  .request<pb::GetUserOnlineStatusRequest>()
                  ->user_guids(0),
              dora->guid().toStdString());
  }
  EXPECT_EQ(ContactManager::instance().getContactFromMemoryMap(dora->guid())->accountId(),
            dora->accountId())
      << "a user the backend knows keeps the account ID";
  delete page;
  // With 30 seconds between polls, a timer that outlived the page would have fired in this span.
  ui->advance(std::chrono::seconds(65));
  test::UiFixture::processEvents();
  EXPECT_EQ(queries(), 3u) << "none after closing";
}

TEST_F(ContactScreensBackendTest, AnUnknownUserIsMarkedAndACompanyContactIsNotLookedUp) {
  // Stores a contact directly, without asking the server, so that a GUID the server has never seen
  // can still have a page.
  const auto stored = [](const QString& guid, ContactType type) {
    auto contact =
        std::make_shared<Contact>(guid, ContactFields{.accountId = QStringLiteral("ABCD1234"),
                                                      .nickname = QStringLiteral("Someone"),
                                                      .contactType = type});
    EXPECT_TRUE(*runTask(ContactManager::instance().updateLocalContactEntry(contact, false)));
    test::UiFixture::processEvents();
  };
  const QString unknown = QStringLiteral("0:{99999999-9999-4999-8999-999999999991}");
  const QString firm = QStringLiteral("0:{99999999-9999-4999-8999-999999999992}");
  stored(unknown, ContactType::unspecified);
  stored(firm, ContactType::company);
  server->clearJournal();
  const auto lookups = [&] { return server->journal(kUserInfoCall).size(); };

  auto* page = new ContactWidget(unknown);
  ui->pages->addWidget(page);
  ui->pages->setCurrentWidget(page);
  // The stored ABCD1234 is replaced by dashes once the server has answered that there is no such
  // user.
  ASSERT_TRUE(test::waitUntil([&] {
    return ContactManager::instance().getContactFromMemoryMap(unknown)->accountId() == "--------";
  })) << "the backend knows no user with this GUID";
  EXPECT_EQ(lookups(), 1u);
  delete page;
  auto* company = new ContactWidget(firm);
  ui->pages->addWidget(company);
  ui->pages->setCurrentWidget(company);
  test::UiFixture::processEvents();
  // Nothing can be waited for when no call is expected, so events and a short clock step give a
  // wrong lookup the chance to start before the count is read.
  ui->advance(std::chrono::milliseconds(100));
  EXPECT_EQ(lookups(), 1u) << "a company contact is not looked up";
  EXPECT_EQ(ContactManager::instance().getContactFromMemoryMap(firm)->accountId(), "ABCD1234");
  delete company;
}

}  // namespace
}  // namespace mervo::contact_screens_backend_test
