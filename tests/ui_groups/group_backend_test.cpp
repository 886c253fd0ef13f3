// The group pages against the local backend with the real chat controller and queues: what the
// backend's journal receives for a created group (a double press of Create included) and for the
// group page's member changes and Save.
#include "api/service_fixture.h"
#include "application/engine_wiring.h"
#include "application/messaging_wiring.h"
#include "controller/chat_controller.h"
#include "controller/engine_ports.h"
#include "controller/outgoing_controller.h"
#include "database/database_manager.h"
#include "functions/async.h"
#include "model/account.h"
#include "model/contact.h"
#include "model/group.h"
#include "net/mervo/pb/group_service.pb.h"
#include "security/rsa_crypto.h"
#include "support/fake_model_services.h"
#include "support/rsa_pool.h"
#include "support/store_fixture.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/group_avatar_widget.h"
#include "ui/contacts/select_contact_widget.h"
#include "ui/groups/create_new_group_widget.h"
#include "ui/groups/group_info_widget.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/editable_field_widget.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

namespace mervo::group_backend_test {
namespace {

namespace pb = ::net::mervo::pb;

// Drives the group pages by clicks, typed text and direct calls, and checks which requests arrive
// at the local server. An operation goes from the page through the chat controller into the
// outgoing queue and from there to the server, whose journal the tests read by these method paths.
// Sending goes on in the background, so a test waits for the journal before it looks at a request.
// The journal is emptied once, at the end of the set-up, so counts within a test add up.
const std::string kCreate = "/net.mervo.pb.GroupService/CreateGroup";
const std::string kModify = "/net.mervo.pb.GroupService/ModifyGroup";
const std::string kSetInfo = "/net.mervo.pb.GroupService/SetGroupInfo";
const QString kAnna = QStringLiteral("0:{a2222222-2222-4222-8222-222222222222}");
const QString kBert = QStringLiteral("0:{b2222222-2222-4222-8222-222222222222}");
const QString kCora = QStringLiteral("0:{c2222222-2222-4222-8222-222222222222}");

class GroupBackendTest : public test::ServiceTest {
 protected:
  // The order matters: the account is signed in and its database opened before the services and
  // the chat controller's sources are installed, and the outgoing controller is created last.
  void SetUp() override {
    ServiceTest::SetUp();
    auto rsa = std::make_shared<RsaCrypto>();
    ASSERT_TRUE(test::takePooledRsaPair(*rsa));
    models.signIn(QString::fromLatin1(kAccount), rsa);
    for (const auto& [guid, name] : std::vector<std::pair<QString, QString>>{
             {kAnna, "Anna"}, {kBert, "Bert"}, {kCora, "Cora"}}) {
      auto contact = models.addContact(guid, name);
      // The contacts get their key from the same pair the account signs in with, so one pair from
      // the pool serves the whole fixture.
      test::FakeModelServices::giveRsaKey(*contact, *rsa);
    }
    database = env.openCurrentAccount(QString::fromLatin1(kAccount));
    ASSERT_TRUE(database);
    DatabaseManager::instance().reInitDatabaseProviders();
    installEngineServices();
    installChatControllerSources();
    signIn();
    OutgoingController::instance();
    // Cleared last, so requests caused by the set-up itself do not count in the tests.
    server->clearJournal();
  }
  // Goes backwards: the controllers are reset while their sources and ports are still installed,
  // and the base class tears down the rest at the end.
  void TearDown() override {
    OutgoingController::resetForTests();
    ChatController::resetForTests();
    uninstallChatControllerSources();
    setEnginePorts({});
    ServiceTest::TearDown();
  }
  // Waits for at least the given number of calls and then for the queue to become idle. The second
  // wait gives a surplus call time to arrive: with count 1 and two requests sent, this returns
  // true and the exact size check after it fails. It returns false when either wait runs out.
  bool journalHas(const std::string& method, std::size_t count) {
    return test::waitUntil([&] { return server->journal(method).size() >= count; }) &&
           test::waitUntil([] { return !OutgoingController::instance().active(); });
  }
  // Returns void because ASSERT_TRUE needs that, so a failed press ends this helper but not the
  // calling test. The events are processed so that the code waiting for the dialog's answer can go
  // on.
  static void press(AlertDialogButton button) {
    ASSERT_TRUE(AlertDialogService::instance().press(button));
    test::UiFixture::processEvents();
  }

  test::StoreEnvironment env;
  test::FakeModelServices models;
  std::shared_ptr<AccountDatabaseInstance> database;
};

TEST_F(GroupBackendTest, ADoublePressOfCreateSendsOneCreateGroup) {
  test::UiFixture ui(500, 1200);
  auto* page = new CreateNewGroupWidget({kAnna}, nullptr, GroupType::regular);
  ui.pages->addWidget(page);
  ui.pages->setCurrentWidget(page);
  test::UiFixture::processEvents();
  QTest::keyClicks(page->avatar()->nameField()->lineEdit(), QStringLiteral("Garden club"));
  QTest::keyClicks(page->invitationField()->textEdit(), QStringLiteral("Join us"));
  test::UiFixture::processEvents();
  page->createButton()->click();
  page->createButton()->click();
  // The third start bypasses the button, whose click() does nothing once it is disabled. So the
  // guard against a second run has to hold in _performCreate itself.
  runDetached(page->_performCreate(), QStringLiteral("test.create"));
  ASSERT_TRUE(journalHas(kCreate, 1));
  test::UiFixture::processEvents();
  const auto calls = server->journal(kCreate);
  ASSERT_EQ(calls.size(), 1u);
  const auto* request = calls[0].request<pb::CreateGroupRequest>();
  EXPECT_EQ(request->owner_guid(), std::string(kAccount));
  // One invitation for two members: the owner is not invited to the own group.
  ASSERT_EQ(request->member_invitations_size(), 1);
  EXPECT_EQ(request->member_invitations(0).recipient_guid(), kAnna.toStdString());
  // Checks that an invitation text was sent along, not what it says.
  EXPECT_TRUE(request->member_invitations(0).has_invitation_message());
}

// On the group page as owner: two members added through the selection and the confirmation go
// out in one ModifyGroup with the invitation; a removal and an administrator follow; a rename
// and Save send the group info.
TEST_F(GroupBackendTest, TheOwnersOperationsReachTheBackend) {
  const QString me = QString::fromLatin1(kAccount);
  const QString guid = QStringLiteral("7:{33333333-3333-4333-8333-333333333333}");
  auto team = std::make_shared<Group>(
      guid, GroupType::regular, QStringLiteral("Team"), me, QStringList{kAnna, me}, QStringList{me},
      QStringList{kAnna, me}, QByteArray(32, 'k'), QByteArray(16, 'i'));
  team->confirmed = true;
  // Must be saved before the sheet opens, because the page is given the GUID alone.
  ChatController::instance().saveChat(team);
  test::UiFixture ui(500, 1200);
  auto* host = new QWidget;
  ui.pages->addWidget(host);
  // Started detached, because the sheet has to stay open while the test works on it. The page is
  // then looked up in the window, as the call hands none back here.
  runDetached(showGroupInfoSheet(host, guid), QStringLiteral("test.sheet"));
  test::UiFixture::processEvents();
  auto* page = ui.window.findChild<GroupInfoWidget*>();
  ASSERT_TRUE(page);

  page->addMembers();
  test::UiFixture::processEvents();
  auto* sheet = qobject_cast<SelectContactWidget*>(page->addMembersSheet());
  ASSERT_TRUE(sheet);
  auto* field = sheet->findChild<CustomTextEntryWidget*>(QStringLiteral("invitationField"));
  ASSERT_TRUE(field);
  QTest::keyClicks(field->textEdit(), QStringLiteral("Welcome"));
  sheet->onContactSelected(kBert);
  sheet->onContactSelected(kCora);
  sheet->actionButton()->click();
  test::UiFixture::processEvents();
  // The alternate button is the one that confirms; the request can be expected only after this
  // press.
  press(AlertDialogButton::alternateButton);
  ASSERT_TRUE(journalHas(kModify, 1));
  {
    const auto calls = server->journal(kModify);
    ASSERT_EQ(calls.size(), 1u);
    const auto* request = calls[0].request<pb::ModifyGroupRequest>();
    ASSERT_EQ(request->new_member_invitations_size(), 2);
    // The invitations keep the order of selection, Bert before Cora.
    EXPECT_EQ(request->new_member_invitations(0).recipient_guid(), kBert.toStdString());
    EXPECT_EQ(request->new_member_invitations(1).recipient_guid(), kCora.toStdString());
    EXPECT_TRUE(request->new_member_invitations(0).has_invitation_message());
  }

  runDetached(page->removeMember(kBert), QStringLiteral("test.remove"));
  test::UiFixture::processEvents();
  press(AlertDialogButton::alternateButton);
  // The journal still holds the earlier call, so the second ModifyGroup is awaited with count 2
  // and the next with 3. Waiting here before the next operation also fixes the order in which the
  // requests are read below.
  ASSERT_TRUE(journalHas(kModify, 2));
  runDetached(page->toggleAdmin(kAnna), QStringLiteral("test.admin"));
  test::UiFixture::processEvents();
  press(AlertDialogButton::alternateButton);
  ASSERT_TRUE(journalHas(kModify, 3));
  {
    const auto calls = server->journal(kModify);
    ASSERT_EQ(calls.size(), 3u);
    // Index 0 is the addition checked above, 1 the removal and 2 the new administrator.
    const auto* removal = calls[1].request<pb::ModifyGroupRequest>();
    ASSERT_EQ(removal->removed_members_size(), 1);
    EXPECT_EQ(removal->removed_members(0), kBert.toStdString());
    const auto* admin = calls[2].request<pb::ModifyGroupRequest>();
    ASSERT_EQ(admin->new_admins_size(), 1);
    EXPECT_EQ(admin->new_admins(0), kAnna.toStdString());
  }

  EditableFieldWidget* name = page->avatar()->nameField();
  ASSERT_TRUE(name);
  // With the old name selected, the typed text replaces it; otherwise the keys would be added to
  // "Team".
  name->lineEdit()->selectAll();
  QTest::keyClicks(name->lineEdit(), QStringLiteral("Garden"));
  test::UiFixture::processEvents();
  ASSERT_TRUE(page->saveButton());
  page->saveButton()->click();
  ASSERT_TRUE(journalHas(kSetInfo, 1));
  EXPECT_EQ(server->journal(kSetInfo)[0].request<pb::SetGroupInfoRequest>()->group_guid(),
            guid.toStdString());
  // Save also closes the sheet, though not within the click, hence the wait until the page is
  // gone.
  EXPECT_TRUE(test::waitUntil([&] { return !ui.window.findChild<GroupInfoWidget*>(); }));
}

}  // namespace
}  // namespace mervo::group_backend_test
