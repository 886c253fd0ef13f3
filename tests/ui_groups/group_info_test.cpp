// The group page offscreen over the real chat controller and the account's outgoing queue (the
// runner kept out, so the queued records can be read): the rows by role, the confirmed member
// operations, the add-members flow with its invitation text, Save and the close question.
#include "application/screen_wiring.h"
#include "controller/chat_controller.h"
#include "controller/engine_fakes.h"
#include "controller/new_chat_flow.h"
#include "database/providers/outgoing_db_provider.h"
#include "functions/async.h"
#include "functions/date_texts.h"
#include "functions/name_directory.h"
#include "middleware/settings/settings_manager.h"
#include "model/account.h"
#include "model/group.h"
#include "platform/host_lookup.h"
#include "support/fake_core_platform.h"
#include "support/ui/dialog_options.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/account_app_bar.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/account/group_avatar_widget.h"
#include "ui/contacts/contact_ports.h"
#include "ui/contacts/select_contact_widget.h"
#include "ui/groups/create_new_group_widget.h"
#include "ui/groups/group_info_widget.h"
#include "ui/groups/group_member_list_widget.h"
#include "ui/groups/group_screens.h"
#include "ui/messages/starred_messages_widget.h"
#include "ui/root/screen_ports.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>

#include <cstdio>

#include <gtest/gtest.h>

#include <map>

namespace mervo::group_info_test {
namespace {

using test::runTask;

// Exercises the group page, its sheets and the creation of groups over a real chat controller,
// with the contacts and the platform faked. A test saves a group, opens the page on its GUID, then
// clicks or calls the page's methods and answers the alert that follows. The outcome is read from
// three places: the group object, the page's widgets and the outgoing records, which stay queued
// because the fixture keeps the runner out. Since operations and redraws run in the event loop,
// events are processed or a condition awaited before such checks.
const QString kAnna = QStringLiteral("0:{a1111111-2222-4222-8222-222222222222}");
const QString kBert = QStringLiteral("0:{b1111111-2222-4222-8222-222222222222}");
const QString kCora = QStringLiteral("0:{c1111111-2222-4222-8222-222222222222}");
const QString kDana = QStringLiteral("0:{d1111111-2222-4222-8222-222222222222}");

// Answers from a plain map that tests fill by GUID. There are no names for the current account,
// and an unknown GUID gives nullopt, so a missing entry shows up as a missing name and not as a
// made-up one.
class KnownNames final : public NameDirectory {
 public:
  std::optional<PersonNames> currentAccount() const override { return std::nullopt; }
  std::optional<PersonNames> contactFromMemoryMap(const QString& guid) const override {
    const auto found = names.find(guid);
    if (found == names.end()) return std::nullopt;
    // The one known name fills both the second and the last field; the two between them stay
    // empty.
    return PersonNames{guid, found->second, std::nullopt, std::nullopt, found->second};
  }
  std::map<QString, QString> names;
};

// Holds the contacts, the name directory and a counter of the page's change callbacks for the
// tests below. The chat controller is global, so what a test saves there lives until it is reset.
class GroupInfoTest : public test::FakedEngineTest {
 protected:
  void SetUp() override {
    FakedEngineTest::SetUp();
    // The runner stays out: the tests read the records it would send.
    ApplicationState::instance().setApplicationState(AppState::couplingDevice);
    // Each contact goes into three lookups: the contact memory, the map behind the member card
    // resolver and the name directory. A contact added to just one of them would be found by some
    // parts of the page and not by others.
    for (const auto& [guid, name] : std::vector<std::pair<QString, QString>>{
             {kAnna, "Anna"}, {kBert, "Bert"}, {kCora, "Cora"}, {kDana, "Dana"}}) {
      auto contact = std::make_shared<Contact>(guid, ContactFields{.nickname = name});
      models.contacts->memory[guid] = contact;
      known[guid] = contact;
      directory->names[guid] = name;
    }
    NameDirectory::setInstance(directory);
    // The resolver captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed. An unknown GUID resolves to null.
    MemberCardModel::setResolverForTests([this](const QString& guid) -> std::shared_ptr<Contact> {
      auto found = known.find(guid);
      return found == known.end() ? nullptr : found->second;
    });
  }
  void TearDown() override {
    MemberCardModel::setResolverForTests(nullptr);
    NameDirectory::setInstance(nullptr);
    ChatController::resetForTests();
    FakedEngineTest::TearDown();
  }

  // Saves a group with Anna, Bert and me as members and the owner as sole administrator. The tests
  // look at the returned pointer after the page has worked on the group, so they rely on the
  // controller keeping this very object.
  std::shared_ptr<Group> group(const QString& owner, GroupType type = GroupType::regular,
                               std::optional<QString> name = QStringLiteral("Team")) {
    const QString me = QString::fromLatin1(kMe);
    auto group = std::make_shared<Group>(kGroup, type, name, owner, QStringList{kAnna, kBert, me},
                                         QStringList{owner}, QStringList{}, QByteArray(32, 'k'),
                                         QByteArray(16, 'i'));
    // Keeps the owner among the members without a duplicate: with Anna or me as owner nothing is
    // added, with Cora the list would grow to four.
    if (!group->members.contains(owner)) group->members << owner;
    ChatController::instance().saveChat(group);
    return group;
  }
  // Shows a page for the fixed group GUID. The group must have been saved before, unless the test
  // wants the empty page. The callback counts the changes the page reports.
  GroupInfoWidget* open(test::UiFixture& ui) {
    auto* page = new GroupInfoWidget(kGroup, nullptr, [this] { ++changes; });
    ui.pages->addWidget(page);
    ui.pages->setCurrentWidget(page);
    test::UiFixture::processEvents();
    return page;
  }
  // Reads the stored records afresh at each call and runs the task to its end. Nothing is taken
  // out, so records of earlier steps are still included.
  std::vector<std::shared_ptr<OutgoingMessage>> queued() {
    return *runTask(OutgoingDbProvider::instance().loadOutgoingMessages());
  }
  // Processes events after the press, so the operation waiting for the answer can continue. False
  // means that the press was not accepted, for instance when no alert is open.
  static bool press(AlertDialogButton button) {
    const bool pressed = AlertDialogService::instance().press(button);
    test::UiFixture::processEvents();
    return pressed;
  }
  // Gives an empty string when no alert is open, so a comparison with an expected title fails
  // instead of reading through null.
  static QString topAlertTitle() {
    const auto alert = AlertDialogService::instance().topAlert();
    return alert ? alert->title : QString();
  }

  std::map<QString, std::shared_ptr<Contact>> known;
  std::shared_ptr<KnownNames> directory = std::make_shared<KnownNames>();
  int changes = 0;
};

// Who sees which rows: the owner deletes, a member leaves, a left member deletes, managed and
// restricted groups end without either; restricted ones also lack the privacy card.
TEST_F(GroupInfoTest, RowsByRoleAndType) {
  const QString me = QString::fromLatin1(kMe);
  struct Case {
    const char* name;
    QString owner;
    GroupType type;
    bool left;
    bool addRow;
    // The object name of the closing row the page should have; empty when it should have neither
    // delete nor leave.
    QString endRow;
  };
  const Case cases[] = {
      {"owner", me, GroupType::regular, false, true, "deleteGroupRow"},
      {"member", kAnna, GroupType::regular, false, false, "leaveGroupRow"},
      {"left member", kAnna, GroupType::regular, true, false, "deleteGroupRow"},
      {"managed owner", me, GroupType::managed, false, true, ""},
      {"restricted member", kAnna, GroupType::restricted, false, false, ""},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    test::UiFixture ui(500, 1200);
    auto team = group(one.owner, one.type);
    team->isLeft = one.left;
    GroupInfoWidget* page = open(ui);
    // Both rows are looked up in each case, so a page that shows the wrong one in addition to the
    // right one fails too.
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("deleteGroupRow")) != nullptr,
              one.endRow == "deleteGroupRow");
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("leaveGroupRow")) != nullptr,
              one.endRow == "leaveGroupRow");
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("resetPrivacyRow")));
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("privacyWidget")) != nullptr,
              one.type != GroupType::restricted);
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("chatPartnerPrivacyWidget")));
    ASSERT_TRUE(page->memberList());
    EXPECT_EQ(page->memberList()->addRow() != nullptr, one.addRow);
    EXPECT_EQ(page->memberList()->slidableRowOf(kAnna) != nullptr && one.owner == me, one.addRow);
    EXPECT_EQ(page->avatar()->nameField() != nullptr, one.addRow);
    // The next round saves another group under the same GUID, so this page and the controller's
    // state have to go first.
    delete page;
    ChatController::resetForTests();
  }
}

TEST_F(GroupInfoTest, WithoutTheGroupEmptyAndWithoutAccountTheErrorText) {
  test::UiFixture ui(500, 900);
  // No group has been saved yet, so the page finds nothing for its GUID and builds neither bar nor
  // list.
  GroupInfoWidget* empty = open(ui);
  EXPECT_FALSE(empty->appBar());
  EXPECT_FALSE(empty->memberList());

  group(QString::fromLatin1(kMe));
  // The group exists from here on, so the missing account is the sole reason for the error text.
  models.signOut();
  GroupInfoWidget* page = open(ui);
  auto* error = page->findChild<QLabel*>(QStringLiteral("missingAccount"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text(), QStringLiteral("ERROR: missing my account"));
}

// The owner's member operations: each asks first; Cancel changes nothing; the confirmed ones
// change the group and queue one modify-group record each.
TEST_F(GroupInfoTest, OwnerMemberOperationsAreConfirmedAndQueued) {
  test::UiFixture ui(500, 1200);
  auto team = group(QString::fromLatin1(kMe));
  GroupInfoWidget* page = open(ui);

  // Detached because toggleAdmin stays suspended until its question is answered; waiting for it
  // here would keep the test from ever pressing a button.
  runDetached(page->toggleAdmin(kAnna), QStringLiteral("test.admin"));
  test::UiFixture::processEvents();
  EXPECT_EQ(topAlertTitle(), QStringLiteral("Make admin"));
  EXPECT_EQ(AlertDialogService::instance().topAlert()->message,
            QStringLiteral("Are you sure you want to make 'Anna' an admin of the group 'Team'?"));
  // The default button is Cancel in these questions and the alternate one confirms.
  ASSERT_TRUE(press(AlertDialogButton::defaultButton));
  EXPECT_FALSE(team->administrators.contains(kAnna));
  EXPECT_TRUE(queued().empty());

  runDetached(page->toggleAdmin(kAnna), QStringLiteral("test.admin"));
  test::UiFixture::processEvents();
  ASSERT_TRUE(press(AlertDialogButton::alternateButton));
  // The press merely lets the operation go on; the change to the group may come some turns of the
  // event loop later, hence the wait.
  EXPECT_TRUE(test::waitUntil([&] { return team->administrators.contains(kAnna); }));

  // The same call now has the opposite effect, because Anna is an administrator by this point. The
  // title of the question shows which way it goes.
  runDetached(page->toggleAdmin(kAnna), QStringLiteral("test.admin"));
  test::UiFixture::processEvents();
  EXPECT_EQ(topAlertTitle(), QStringLiteral("Dismiss admin"));
  ASSERT_TRUE(press(AlertDialogButton::alternateButton));
  EXPECT_TRUE(test::waitUntil([&] { return !team->administrators.contains(kAnna); }));

  runDetached(page->removeMember(kBert), QStringLiteral("test.remove"));
  test::UiFixture::processEvents();
  EXPECT_EQ(topAlertTitle(), QStringLiteral("Remove member"));
  EXPECT_EQ(AlertDialogService::instance().topAlert()->message,
            QStringLiteral("Are you sure you want to remove Bert from the group Team?"));
  ASSERT_TRUE(press(AlertDialogButton::alternateButton));
  EXPECT_TRUE(test::waitUntil([&] { return !team->members.contains(kBert); }));

  const auto records = queued();
  // Four questions were asked but three confirmed: the cancelled one left no record. The records
  // are in the order of confirmation, so the index tells the operation.
  ASSERT_EQ(records.size(), 3u);
  for (const auto& record : records) {
    EXPECT_EQ(record->type, OutgoingMessageType::modifyGroupMessage);
    ASSERT_TRUE(record->modifyGroupMessage);
  }
  EXPECT_EQ(records[0]->modifyGroupMessage->addedAdmins, QStringList{kAnna});
  EXPECT_EQ(records[1]->modifyGroupMessage->removedAdmins, QStringList{kAnna});
  EXPECT_EQ(records[2]->modifyGroupMessage->removedMembers, QStringList{kBert});
  EXPECT_GT(changes, 0);
  test::UiFixture::processEvents();
  // Bert is gone from the group, so the refreshed list must have no row for him.
  EXPECT_FALSE(page->memberList()->slidableRowOf(kBert)) << "the card follows the group";
}

// Two contacts through the selection sheet and the confirmation: one modify-group record with
// both and the invitation text; a second run shows the text typed in the first; no choice, no
// question.
TEST_F(GroupInfoTest, AddMembersKeepsTheInvitationAndQueuesOneChange) {
  test::UiFixture ui(500, 1200);
  // Saved without a name, so the texts below have to show the hourglass where the group's name
  // would stand.
  auto team = group(QString::fromLatin1(kMe), GroupType::regular, std::nullopt);
  GroupInfoWidget* page = open(ui);
  // Opening the page may already have reported changes, so the count is compared with its value
  // from just before the call.
  const int before = changes;
  page->addMembers();
  test::UiFixture::processEvents();
  EXPECT_GT(changes, before) << "a change is marked right after the sheet opens";
  auto* sheet = qobject_cast<SelectContactWidget*>(page->addMembersSheet());
  ASSERT_TRUE(sheet);
  auto* sheetBar = sheet->findChild<AccountAppBar*>();
  ASSERT_TRUE(sheetBar);
  EXPECT_EQ(sheetBar->titleLabel()->text(), QStringLiteral("⏳: Add members"));
  auto* field = sheet->findChild<CustomTextEntryWidget*>(QStringLiteral("invitationField"));
  ASSERT_TRUE(field && field->textEdit());
  QTest::keyClicks(field->textEdit(), QStringLiteral("Welcome"));
  sheet->onContactSelected(kCora);
  sheet->onContactSelected(kDana);
  ASSERT_TRUE(sheet->actionButton());
  EXPECT_EQ(sheet->actionButton()->text(), QStringLiteral("Done"));
  sheet->actionButton()->click();
  test::UiFixture::processEvents();
  EXPECT_FALSE(page->addMembersSheet());
  EXPECT_EQ(topAlertTitle(), QStringLiteral("Add member"));
  // The question ends with the group's name in quotes, so comparing the end is enough to see the
  // placeholder.
  EXPECT_TRUE(AlertDialogService::instance().topAlert()->message.endsWith(QStringLiteral("'⏳'?")));
  ASSERT_TRUE(press(AlertDialogButton::alternateButton));
  // Dana was chosen last, so her arrival is awaited before the records are read.
  ASSERT_TRUE(test::waitUntil([&] { return team->members.contains(kDana); }));

  const auto records = queued();
  // Both contacts must travel in one record; a record for each of them would give 2 here.
  ASSERT_EQ(records.size(), 1u);
  ASSERT_TRUE(records[0]->modifyGroupMessage);
  EXPECT_EQ(records[0]->modifyGroupMessage->addedMembers, (QStringList{kCora, kDana}));
  EXPECT_EQ(records[0]->modifyGroupMessage->invitationMessage, QStringLiteral("Welcome"));

  page->addMembers();
  test::UiFixture::processEvents();
  sheet = qobject_cast<SelectContactWidget*>(page->addMembersSheet());
  ASSERT_TRUE(sheet);
  field = sheet->findChild<CustomTextEntryWidget*>(QStringLiteral("invitationField"));
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text(), QStringLiteral("Welcome"));
  EXPECT_FALSE(sheet->listedGuids().contains(kCora)) << "members are not offered";
  // Called directly, as if the selection had been confirmed with nobody chosen; it has to end
  // without raising a question.
  runDetached(page->reallyAddMembers(), QStringLiteral("test.add"));
  test::UiFixture::processEvents();
  EXPECT_FALSE(AlertDialogService::instance().topAlert()) << "nothing chosen, nothing asked";
}

// A name changed and changed back is no change; Save writes the edits, queues the group info
// and closes; the close question's Cancel keeps the edits and Discard closes without saving.
TEST_F(GroupInfoTest, SaveAndTheCloseQuestion) {
  test::UiFixture ui(500, 1200);
  auto team = group(QString::fromLatin1(kMe));
  auto* host = new QWidget;
  ui.pages->addWidget(host);
  runDetached(showGroupInfoSheet(host, kGroup), QStringLiteral("test.sheet"));
  test::UiFixture::processEvents();
  auto* page = ui.window.findChild<GroupInfoWidget*>();
  ASSERT_TRUE(page);
  EditableFieldWidget* name = page->avatar()->nameField();
  ASSERT_TRUE(name);
  // Empties the field and types the text. The lambda captures the variable name by reference, so
  // once the variable points to the field of the second page, the same lambda types there.
  auto type = [&](const QString& text) {
    name->lineEdit()->selectAll();
    QTest::keyClick(name->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(name->lineEdit(), text);
    test::UiFixture::processEvents();
  };
  type(QStringLiteral("Team!"));
  EXPECT_TRUE(page->edits().changed());
  // The Save button exists only while the edits differ from the group: it is there for "Team!" and
  // gone again for "Team".
  EXPECT_TRUE(page->saveButton());
  EXPECT_EQ(page->appBar()->titleLabel()->text(), QStringLiteral("Team!"));
  type(QStringLiteral("Team"));
  EXPECT_FALSE(page->edits().changed());
  EXPECT_FALSE(page->saveButton());

  type(QStringLiteral("Garden"));
  // Detached, because closing with unsaved edits waits for the answer to its question.
  runDetached(page->closePressed(), QStringLiteral("test.close"));
  test::UiFixture::processEvents();
  EXPECT_EQ(topAlertTitle(), QStringLiteral("Discard changes"));
  // Cancel has to leave both the sheet and the typed name as they were.
  ASSERT_TRUE(press(AlertDialogButton::defaultButton));
  ASSERT_TRUE(ui.window.findChild<GroupInfoWidget*>());
  EXPECT_TRUE(page->edits().changed());
  EXPECT_EQ(page->edits().name(), QStringLiteral("Garden"));

  ASSERT_TRUE(page->saveButton());
  page->saveButton()->click();
  // Save closes the sheet by itself, without the question. The pointer to the page must not be
  // used after this wait.
  ASSERT_TRUE(test::waitUntil([&] { return !ui.window.findChild<GroupInfoWidget*>(); }));
  EXPECT_EQ(team->name, QStringLiteral("Garden"));
  const auto records = queued();
  // One record in total: typing, undoing and the cancelled close queued nothing.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->type, OutgoingMessageType::updateGroupInfoMessage);

  // Discard: the group keeps its name.
  runDetached(showGroupInfoSheet(host, kGroup), QStringLiteral("test.sheet"));
  test::UiFixture::processEvents();
  page = ui.window.findChild<GroupInfoWidget*>();
  ASSERT_TRUE(page);
  name = page->avatar()->nameField();
  type(QStringLiteral("Other"));
  runDetached(page->closePressed(), QStringLiteral("test.close"));
  test::UiFixture::processEvents();
  // Discard is the other button, beside the default one that cancels.
  ASSERT_TRUE(press(AlertDialogButton::otherButton));
  EXPECT_TRUE(test::waitUntil([&] { return !ui.window.findChild<GroupInfoWidget*>(); }));
  // The name is still the one saved before, not "Other".
  EXPECT_EQ(team->name, QStringLiteral("Garden"));
}

// The page reads the group again at each refresh: after leaving, the avatar is read-only and
// the delete row replaces leave.
TEST_F(GroupInfoTest, LeavingShowsAfterTheNextRefresh) {
  test::UiFixture ui(500, 1200);
  auto team = group(kAnna);
  team->administrators << QString::fromLatin1(kMe);
  GroupInfoWidget* page = open(ui);
  EXPECT_TRUE(page->avatar()->nameField()) << "an administrator edits the name";
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("leaveGroupRow")));
  // Set on the object behind the page's back, so the page can learn of it only by reading the
  // group again in refresh().
  team->isLeft = true;
  page->refresh();
  test::UiFixture::processEvents();
  EXPECT_FALSE(page->avatar()->nameField());
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("leaveGroupRow")));
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("deleteGroupRow")));
}

// A message picked among the group's starred messages closes that sheet, then is handed over.
TEST_F(GroupInfoTest, AStarredMessagePickedClosesItsSheetFirst) {
  test::UiFixture ui(500, 1200);
  group(QString::fromLatin1(kMe));
  auto* host = new QWidget;
  ui.pages->addWidget(host);
  QStringList picked;
  // Starts at a value no open sheet can give, so the depth check fails if the callback is not
  // called.
  int depthWhenPicked = -1;
  // The callback notes the depth at the moment it is called. A depth read after the events had run
  // could not tell whether the starred sheet closed before the hand-over or after it.
  runDetached(showGroupInfoSheet(host, kGroup,
                                 [&](QString guid) {
                                   picked << guid;
                                   depthWhenPicked = ui.navigator.depth();
                                 }),
              QStringLiteral("test.sheet"));
  test::UiFixture::processEvents();
  auto* page = ui.window.findChild<GroupInfoWidget*>();
  ASSERT_TRUE(page);
  // Taken with the group sheet open; the starred sheet must add exactly one to it and have taken
  // it back when the message is handed over.
  const int depthOfPage = ui.navigator.depth();
  auto* starredRow = page->findChild<CustomListTile*>(QStringLiteral("star"));
  ASSERT_TRUE(starredRow);
  // A click outside the sheet's visible part would reach its barrier.
  page->findChild<QScrollArea*>(QStringLiteral("groupInfoScroll"))->ensureWidgetVisible(starredRow);
  test::UiFixture::processEvents();
  QTest::mouseClick(starredRow, Qt::LeftButton);
  test::UiFixture::processEvents();
  auto* starred = ui.window.findChild<StarredMessagesWidget*>();
  ASSERT_TRUE(starred);
  EXPECT_EQ(ui.navigator.depth(), depthOfPage + 1);
  auto message = std::make_shared<ChatMessage>(kGroup, QStringLiteral("100:{starred}"),
                                               ChatMessageType::regularMessage);
  // The message was never stored; it is passed straight to the tap handler, so the test does not
  // depend on what the starred list loads.
  starred->_messageTapped(message, QPointF());
  test::UiFixture::processEvents();
  EXPECT_EQ(picked, QStringList{QStringLiteral("100:{starred}")});
  EXPECT_EQ(depthWhenPicked, depthOfPage) << "the starred sheet closed before the hand-over";
  EXPECT_TRUE(ui.window.findChild<GroupInfoWidget*>());
}

// A muted group offers Unmute in red; pressing it unmutes through the controller and redraws.
TEST_F(GroupInfoTest, TheMuteRowUnmutesAMutedGroup) {
  test::UiFixture ui(500, 1200);
  auto team = group(QString::fromLatin1(kMe));
  team->muteEndDate = kMutePermanentDate();
  GroupInfoWidget* page = open(ui);
  auto* label = page->findChild<QLabel*>(QStringLiteral("groupMuteLabel"));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), QStringLiteral("Unmute group"));
  page->buttonPressed(InfoButton::mute);
  test::UiFixture::processEvents();
  // Pressing mute opens a choice first; the group stays muted until this option is taken.
  ASSERT_TRUE(test::chooseDialogOption(ui.navigator, QStringLiteral("Unmute group")));
  // A muted group has an end date, even a permanently muted one, so an absent date means unmuted.
  ASSERT_TRUE(test::waitUntil([&] { return !team->muteEndDate; }));
  test::UiFixture::processEvents();
  // Looked up again, because the redraw may have replaced the label found before.
  label = page->findChild<QLabel*>(QStringLiteral("groupMuteLabel"));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), QStringLiteral("Mute group"));
}

// The reset row resets the group's privacy values at once, without a dialog.
TEST_F(GroupInfoTest, ResetPrivacyWithoutDialog) {
  test::UiFixture ui(500, 1200);
  auto team = group(QString::fromLatin1(kMe));
  SettingsManager& settings = SettingsManager::instance();
  const bool global = settings.getShouldShowTypingIndicatorsForChat();
  // Gives the group a value of its own, opposite to the general one. If that is true, the group
  // has false here and must read true again after the reset; the test works for either start
  // value.
  settings.toggleShouldShowTypingIndicatorsForChat(team.get());
  ASSERT_EQ(settings.getShouldShowTypingIndicatorsForChat(team.get()), !global);
  GroupInfoWidget* page = open(ui);
  auto* reset = page->findChild<CustomListTile*>(QStringLiteral("resetPrivacyRow"));
  ASSERT_TRUE(reset);
  QTest::mouseClick(reset, Qt::LeftButton);
  test::UiFixture::processEvents();
  EXPECT_FALSE(AlertDialogService::instance().topAlert());
  EXPECT_EQ(settings.getShouldShowTypingIndicatorsForChat(team.get()), global);
}

// Creation over the real controller: a double press of Create still queues one create-group
// record (with its invitation text); from the new-chat flow, New group and Skip open the page
// without members and Create closes both sheets.
TEST_F(GroupInfoTest, CreateQueuesOneGroupAndClosesBothSheets) {
  auto hostLookup = std::make_shared<test::FakeHostLookup>();
  HostLookup::setInstanceForTests(hostLookup);
  installGroupScreens();
  {
    // The inner scope destroys the fixture and its widgets before the screens are uninstalled
    // below.
    test::UiFixture ui(500, 1200);
    auto* home = new QWidget;
    ui.pages->addWidget(home);
    // The flow waits for the user's choice of members, so it runs detached while the test plays
    // the user.
    runDetached(NewChatFlow::_createNewGroup(home, GroupType::regular),
                QStringLiteral("test.createNewGroup"));
    test::UiFixture::processEvents();
    // The concrete type is needed for memberSelection(), through which the test reaches the open
    // sheet and later sees that it has closed.
    auto* screens = dynamic_cast<NavigatorNewChatScreens*>(NewChatScreens::current());
    ASSERT_TRUE(screens);
    auto* selection = qobject_cast<SelectContactWidget*>(screens->memberSelection());
    ASSERT_TRUE(selection && selection->actionButton());
    // Pressed with nobody selected, which the flow accepts as skipping: the page opens with me as
    // the sole member.
    selection->actionButton()->click();
    test::UiFixture::processEvents();
    auto* page = ui.window.findChild<CreateNewGroupWidget*>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->builder().members(), QStringList{QString::fromLatin1(kMe)});
    EditableFieldWidget* name = page->avatar()->nameField();
    ASSERT_TRUE(name);
    QTest::keyClicks(name->lineEdit(), QStringLiteral("Garden club"));
    ASSERT_TRUE(page->invitationField()->textEdit());
    QTest::keyClicks(page->invitationField()->textEdit(), QStringLiteral("Join us"));
    test::UiFixture::processEvents();
    // The button has to be enabled by the typed name before the runs are started, since
    // _performCreate is then called without going through it.
    ASSERT_TRUE(page->createButton()->isEnabled());
    // Two presses before the first run has ended.
    runDetached(page->_performCreate(), QStringLiteral("test.create"));
    // Started before any events are processed, so the second run meets the first one unfinished
    // wherever that had to wait.
    runDetached(page->_performCreate(), QStringLiteral("test.create"));
    ASSERT_TRUE(test::waitUntil([&] { return !ui.window.findChild<CreateNewGroupWidget*>(); }));
    test::UiFixture::processEvents();
    EXPECT_FALSE(screens->memberSelection()) << "the member selection closed with the page";
    // Neither sheet may be left on the navigator: page and selection are both closed.
    EXPECT_EQ(ui.navigator.depth(), 0);

    const auto records = queued();
    // Without a guard both runs would queue a group and this would be 2.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->type, OutgoingMessageType::createGroupMessage);
    ASSERT_TRUE(records[0]->createGroupMessage);
    EXPECT_EQ(records[0]->createGroupMessage->invitationMessage, QStringLiteral("Join us"));
  }
  // Takes down the global state this test set up, so the next test starts without these screens
  // and without the fake host lookup.
  uninstallGroupScreens();
  DeviceState::resetForTests();
  HostLookup::setInstanceForTests(nullptr);
}

// Draws the page as owner and as plain member in the light and the dark theme, checks the rows and
// writes a picture of each. The avatar's colours are then read from the saved picture, so the
// check covers what was painted and not merely what was asked for.
TEST_F(GroupInfoTest, ScreenshotsOfTheOwnersAndAMembersPageInBothThemes) {
  SettingsChatNotificationPages notificationPages;
  ChatNotificationPages::install(&notificationPages);
  test::ScopedRealisticAccount realistic;
  const auto& account = realistic.account;
  // Replaces the resolver from SetUp, whose contacts do not occur in this account. It refers to
  // the local account, so it is useful no longer than this test; TearDown removes it.
  MemberCardModel::setResolverForTests([&account](const QString& guid) -> std::shared_ptr<Contact> {
    for (const auto& contact : account.contacts) {
      if (contact->guid() == guid) return contact;
    }
    return nullptr;
  });
  // The names come from the same contacts as the resolver, so titles and cards agree.
  auto names = std::make_shared<KnownNames>();
  for (const auto& contact : account.contacts) {
    names->names[contact->guid()] = contact->currentNickname();
  }
  NameDirectory::setInstance(names);
  struct Case {
    const char* group;
    const char* grab;
    QStringList titles;
    bool addRow;
  };
  // The titles are compared in order. The flag covers two rows: the owner's page has the add row
  // and no leave row, the member's page the other way round.
  const Case cases[] = {
      {"Weekend hikers",
       "groups/group_info",
       {"Anna Berg", "Chloé Dubois", "Emma Fischer", "Eva Lindqvist", "Felix Graf"},
       true},
      {"Family", "groups/group_info_member", {"Anna Berg", "Bruno Costa", "Eva Lindqvist"}, false},
  };
  for (const bool dark : {false, true}) {
    for (const Case& one : cases) {
      SCOPED_TRACE(one.grab);
      // A new window for each theme and group, tall enough that the page can be grabbed at length.
      test::UiFixture ui(dark ? Brightness::dark : Brightness::light, 500, 1950);
      // A copy with keys, as a joined group is stored.
      const auto shown = account.group(QString::fromUtf8(one.group));
      auto stored = std::make_shared<Group>(
          shown->guid(), shown->groupType, shown->name, shown->ownerGuid, shown->members,
          shown->administrators, shown->writers, QByteArray(32, 'k'), QByteArray(16, 'i'));
      ChatController::instance().saveChat(stored);
      auto* page = new GroupInfoWidget(stored->guid(), nullptr, [] {});
      ui.pages->addWidget(page);
      ui.pages->setCurrentWidget(page);
      test::UiFixture::processEvents();
      ASSERT_TRUE(page->memberList());
      QStringList titles;
      for (auto* label :
           page->memberList()->findChildren<QLabel*>(QStringLiteral("memberRowTitle"))) {
        titles << label->text();
      }
      EXPECT_EQ(titles, one.titles);
      EXPECT_EQ(page->memberList()->addRow() != nullptr, one.addRow);
      EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("leaveGroupRow")) != nullptr, !one.addRow);
      const QString path =
          test::writeGrab(page, QString::fromLatin1(one.grab) +
                                    (dark ? QStringLiteral("_dark") : QStringLiteral("_light")));
      ASSERT_FALSE(path.isEmpty());
      // The picture as drawn: white initials on the name's colour (lightened in the dark), whose
      // middle stop is the colour itself; the contrast is the palette's, printed for the record.
      const QImage shot(path);
      const QWidget* box = page->avatar()->pictureBox();
      // The box is mapped to the page's coordinates because the page is what was grabbed. They are
      // used as pixel positions below, which needs one image pixel per unit.
      const QRect circle(box->mapTo(page, QPoint(0, 0)), box->size());
      const QColor fill = PlatformTheme::instance().themeColorsOf(page).colorForContactInitial(
          QString::fromUtf8(one.group));
      // Samples the fill beside the text, at half height and an eighth of the width from the left.
      // For a box 80 wide that is offset 10, while the text area searched below starts at offset
      // 19.
      const QRgb middle = shot.pixel(circle.left() + circle.width() / 8, circle.center().y());
      // The differences of the three channels are added up, so 2 in each still passes; this leaves
      // room for rounding in the gradient.
      EXPECT_LE(std::abs(qRed(middle) - fill.red()) + std::abs(qGreen(middle) - fill.green()) +
                    std::abs(qBlue(middle) - fill.blue()),
                6)
          << std::hex << middle << " for " << fill.rgb();
      // Starts from the fill and keeps the lightest pixel found. The edges of the letters are
      // blends of both colours, so one fully covered pixel is enough to give the true ink.
      QRgb ink = middle;
      // The middle part of the circle, half its width and a third of its height. For a box of 80
      // by 80 this is 40 by 26 pixels from offset (19, 26), well inside the circle, so nothing of
      // the background around it is searched.
      const QRect text =
          QRect(0, 0, circle.width() / 2, circle.height() / 3)
              .translated(circle.center() - QPoint(circle.width() / 4, circle.height() / 6));
      for (int y = text.top(); y <= text.bottom(); ++y) {
        for (int x = text.left(); x <= text.right(); ++x) {
          if (qGray(shot.pixel(x, y)) > qGray(ink)) ink = shot.pixel(x, y);
        }
      }
      // The mask drops the alpha byte, so just red, green and blue have to be at their maximum.
      EXPECT_EQ(ink & 0xFFFFFFu, 0xFFFFFFu) << "white initials";
      std::printf("%s: initials on 0x%06X at %.2f:1\n", one.grab, unsigned(middle & 0xFFFFFFu),
                  test::contrastRatio(ink, middle));
      delete page;
      // The second theme saves the same groups under the same GUIDs, so the controller is emptied
      // between rounds.
      ChatController::resetForTests();
    }
  }
  // The installed object is a local of this test, so the global pointer is cleared before it goes
  // out of scope.
  ChatNotificationPages::install(nullptr);
}

}  // namespace
}  // namespace mervo::group_info_test
