// Screenshots of the settings states that the page screenshots leave out, over the realistic
// account in both themes (build/ci/tests/screenshots/settings_states/): the general page with
// an update and a company, the backup page with an archive to export, the diagnostics' marks
// and progress circles, the choice dialogs, the archived chats (list, search, none, and the
// menu's card), the appearance page and the menu in one column, the backup page while a backup
// runs and the blocked-users sheet. Each asserts what its state shows.
#include "settings_screens_fixture.h"

#include "application/screen_wiring.h"
#include "config/application_configuration.h"
#include "controller/chat_controller.h"
#include "controller/file_controller.h"
#include "database/account_directories.h"
#include "database/providers/contacts_db_provider.h"
#include "functions/async.h"
#include "middleware/backup_restore_manager.h"
#include "middleware/contact_manager.h"
#include "middleware/preferences/preferences_manager.h"
#include "model/company_info.h"
#include "model/private_chat.h"
#include "model/tenant.h"
#include "support/ui/ui_fixture.h"
#include "ui/contacts/select_contact_widget.h"
#include "ui/root/screen_ports.h"
#include "ui/settings/appearance_settings_page.h"
#include "ui/settings/archived_chats.h"
#include "ui/settings/backup_restore_settings.h"
#include "ui/settings/data_and_storage_settings.h"
#include "ui/settings/doctor_widget.h"
#include "ui/settings/general_settings.h"
#include "ui/settings/messaging_settings.h"
#include "ui/settings/notification_settings.h"
#include "ui/settings/settings_list_widget.h"
#include "ui/setup/change_desktop_password_widget.h"
#include "ui/shared/bottom_bar_state.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/custom_text_entry_widget.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/navigator.h"
#include "ui_chat_list/chat_list_fakes.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

namespace mervo::settings_states_screenshots_test {
namespace {

// Brings the settings pages into states that need preparation, checks what they show and writes a
// picture per state and theme. The state is set before the page is built, mostly in objects shared
// by the whole process: the configuration, the contact, backup and chat managers, and the
// installed sources. Plain pages go through shoot, while tests that must tap a row to open a
// dialog or sheet, or that go through several phases, open the page and grab the window
// themselves. What a test sets is put back at its end or in TearDown, so that it does not reach
// the next test.
struct StateTheme {
  Brightness brightness;
  const char* name;
};
constexpr StateTheme kStateThemes[] = {{Brightness::light, "light"}, {Brightness::dark, "dark"}};

// Collects the text of labels below the root, in whatever state the window is: isVisibleTo asks
// whether a label would show if the root did. Hidden and empty labels are left out, and so is text
// that a widget other than a label draws. The root must not be null.
QStringList labelsUnder(QWidget* root) {
  QStringList texts;
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (label->isVisibleTo(root) && !label->text().isEmpty()) texts << label->text();
  }
  return texts;
}

class SettingsStatesScreenshots : public test::RealisticMenuScreensTest {
 protected:
  // Runs after a failed assertion too, which leaves a test before its last lines. The sources and
  // flags are cleared first, while the account and settings that the base class takes down still
  // exist.
  void TearDown() override {
    // The installed sources are local objects of one test, so their addresses must not stay behind
    // for the next.
    ChatListSource::install(nullptr);
    ArchivedChatsSource::install(nullptr);
    ApplicationConfiguration::instance().setUpdateInfoForTests(std::nullopt);
    // The diagnostics test sets this flag by hand without starting any work, so no work would
    // clear it.
    ContactManager::instance().isDeduplicating = false;
    ChatController::resetForTests();
    RealisticMenuScreensTest::TearDown();
  }

  // Shows `page` as the window's route and writes what the window shows.
  static void shoot(test::UiFixture& ui, QWidget* page, const QString& name,
                    const std::function<void(QWidget*)>& check,
                    const test::GrabOptions& options = {}) {
    // The page comes ready-made here, so this pointer tells whether the route's builder ran and
    // whether the page is still alive after the events.
    QPointer<QWidget> shown;
    runDetached(ui.navigator.push(
                    QStringLiteral("settingsState"),
                    [&shown, page](const QVariant&) {
                      shown = page;
                      return page;
                    },
                    RouteOptions{}),
                QStringLiteral("screenshot"));
    // Work done in one round can post events for the next, so a single round might grab a
    // half-filled page.
    for (int i = 0; i < 5; ++i) test::UiFixture::processEvents();
    ASSERT_TRUE(shown);
    // Runs before the grab, so whatever the check does to the page is in the picture; the archive
    // search types its text here.
    check(shown);
    EXPECT_FALSE(
        test::writeGrab(&ui.window, QStringLiteral("settings_states/") + name, options).isEmpty());
    ui.navigator.pop();
    test::UiFixture::processEvents();
  }
  // The account's backup archive, `size` bytes, as an earlier backup left it.
  void writeBackupArchive(qsizetype size) {
    // The name is derived from the open account's GUID, so the file lies where the backup page of
    // this account looks for it.
    const auto archive = ovGetBackupFileName(own->guid());
    ASSERT_TRUE(archive);
    // Opening a file for writing does not create its directory. mkpath also succeeds when the
    // directory is already there.
    QDir().mkpath(QFileInfo(*archive).absolutePath());
    QFile file(*archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Filler, not a real archive: the tests need its presence and size. The file is closed, and so
    // written out, when the function returns.
    file.write(QByteArray(size, 'z'));
  }
  // Archived copies of two of the realistic chats, for the controller's cache.
  std::vector<std::shared_ptr<Chat>> archiveTwo() {
    // A call makes new chat objects for the same two contacts, so marking them archived leaves the
    // realistic account's own chats as they were.
    std::vector<std::shared_ptr<Chat>> chats;
    for (const char* name : {"Emma Fischer", "Dmitri Ivanov"}) {
      auto chat =
          std::make_shared<PrivateChat>(data().contact(QString::fromUtf8(name))->guid(), true);
      chat->isArchived = true;
      chats.push_back(chat);
    }
    return chats;
  }
};

TEST_F(SettingsStatesScreenshots, GeneralPageWithAnUpdateAndTheCompanyCard) {
  // Version and build are joined on the page: 1.17.0 and 3100 are expected as "1.17.0 (3100)".
  UpdateInfo update;
  update.version = QStringLiteral("1.17.0");
  update.build = 3100;
  update.description = QStringLiteral("## What's new\n\n- Faster start");
  ApplicationConfiguration::instance().setUpdateInfoForTests(update);
  ApplicationConfiguration::instance().setTenantForTests(
      QString::fromLatin1(Tenant::kBusinessIdent));
  auto company = std::make_shared<CompanyInfo>(QStringLiteral("company-1"));
  company->setName(QStringLiteral("Northwind Traders"));
  company->setDisclaimer(QStringLiteral("For work use only."));
  company->setTac(QStringLiteral("# Terms"));
  // SetUp replaced this pointer with the account manager's current account, so the company set
  // here is the one the page reads.
  own->setCompanyInfo(company);
  for (const StateTheme& theme : kStateThemes) {
    test::UiFixture ui(theme.brightness, 1000, 1100);
    shoot(ui, new GeneralSettings, QStringLiteral("general_update_company_%1").arg(theme.name),
          [](QWidget* page) {
            const QStringList texts = labelsUnder(page);
            // The list compares whole strings, so the sentence must be the complete text of one
            // label, not a part of a longer one.
            EXPECT_TRUE(texts.contains(QStringLiteral("Software update available.")));
            EXPECT_TRUE(texts.contains(QStringLiteral("1.17.0 (3100)")));
            EXPECT_TRUE(texts.contains(QStringLiteral("Northwind Traders")));
            EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("organizationDisclaimerRow")));
            EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("organizationTacRow")));
            EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("retentionCard")));
          });
  }
  // The account object is shared with the account manager, so the company is taken off it once
  // both themes are done.
  own->setCompanyInfo(nullptr);
}

TEST_F(SettingsStatesScreenshots, BackupWithAnArchiveToExport) {
  // Written once for both themes, since showing the page and grabbing it leave the file in place.
  writeBackupArchive(48213);
  for (const StateTheme& theme : kStateThemes) {
    test::UiFixture ui(theme.brightness, 1000, 1000);
    shoot(ui, new BackupRestoreSettings, QStringLiteral("backup_export_%1").arg(theme.name),
          [](QWidget* page) {
            EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("exportBackupRow")));
            auto* last = page->findChild<QLabel*>(QStringLiteral("backupLastLine"));
            ASSERT_TRUE(last);
            // Compares the end of the line alone, which holds the size of the file written above;
            // what stands before it is left open.
            EXPECT_TRUE(last->text().endsWith(QStringLiteral(" (48213 bytes)")))
                << last->text().toStdString();
          });
  }
}

TEST_F(SettingsStatesScreenshots, DiagnosticsWithMarksAndARunningDeduplication) {
  // One permission is stored as granted and one as refused, so that a single picture holds both
  // marks.
  ASSERT_TRUE(*test::runTask(PreferencesManager::instance().setBool(
      QStringLiteral("PermStatus.Permission.camera"), true)));
  ASSERT_TRUE(*test::runTask(PreferencesManager::instance().setBool(
      QStringLiteral("PermStatus.Permission.microphone"), false)));
  // Sets the flag without starting a deduplication, so the row stays in its running state for as
  // long as both pictures take.
  ContactManager::instance().isDeduplicating = true;
  for (const StateTheme& theme : kStateThemes) {
    test::UiFixture ui(theme.brightness, 1000, 1700);
    shoot(ui, new DoctorWidget, QStringLiteral("doctor_marks_%1").arg(theme.name),
          [](QWidget* page) {
            // Limited to the permissions card, so that a mark elsewhere on the page cannot satisfy
            // the check.
            const QStringList texts =
                labelsUnder(page->findChild<QWidget*>(QStringLiteral("permissionsCard")));
            EXPECT_TRUE(texts.contains(QStringLiteral("✅")));
            EXPECT_TRUE(texts.contains(QStringLiteral("🚫")));
            // The circle is looked for inside this row, because a circle at another row would say
            // nothing about the deduplication.
            QWidget* dedup = page->findChild<QWidget*>(QStringLiteral("deduplicateRow"));
            ASSERT_TRUE(dedup);
            EXPECT_TRUE(dedup->findChild<QWidget*>(QStringLiteral("doctorProgress")));
          });
  }
}

TEST_F(SettingsStatesScreenshots, TheLifetimeAndTheDownloadChoiceDialogs) {
  // Flips the stored setting once for both themes, and the same call after the loop flips it back.
  // Inside the loop a single call would give the two themes different states.
  settings().toggleSendSelfDestructingMessagesOnlyForChat();
  // One dialog to open: the page that holds the row, the row to tap, the picture's name, the exact
  // number of choices and the title. A null title means that the title is not compared.
  struct Dialog {
    std::function<QWidget*()> page;
    const char* row;
    const char* name;
    int options;
    const char* title;
  };
  const Dialog dialogs[] = {
      {[] { return new MessagingSettings(nullptr); }, "ttlRow", "lifetime_dialog", 7, nullptr},
      {[] { return new DataAndStorageSettings; }, "videosRow", "download_choice_dialog", 4,
       "Videos"},
  };
  for (const StateTheme& theme : kStateThemes) {
    test::UiFixture ui(theme.brightness, 1000, 800);
    for (const Dialog& d : dialogs) {
      QPointer<QWidget> page;
      // Pushed by hand instead of through shoot, since the dialog opens on top of the page and
      // both have to be popped afterwards.
      runDetached(ui.navigator.push(
                      QStringLiteral("settingsState"),
                      [&page, &d](const QVariant&) {
                        page = d.page();
                        return page.data();
                      },
                      RouteOptions{}),
                  QStringLiteral("screenshot"));
      test::UiFixture::processEvents();
      ASSERT_TRUE(page);
      // tap fails on a null widget, so a renamed row is reported here. It sends a mouse release at
      // the row's middle and runs the events that follow.
      tap(page->findChild<QWidget*>(QString::fromLatin1(d.row)));
      for (int i = 0; i < 3; ++i) test::UiFixture::processEvents();
      // Searched under the navigator's current widget, so a dialog that did not become the top
      // route is not found.
      QWidget* dialog = ui.navigator.currentWidget()->findChild<QWidget*>("choiceDialog");
      ASSERT_TRUE(dialog) << d.name;
      // An exact count: seven lifetimes and four download choices, so an added or dropped choice
      // fails the test.
      EXPECT_EQ(dialog->findChildren<QWidget*>("choiceOption").size(), d.options) << d.name;
      if (d.title) {
        EXPECT_EQ(dialog->findChild<QLabel*>("simpleDialogTitle")->text(),
                  QString::fromLatin1(d.title));
      }
      EXPECT_FALSE(test::writeGrab(&ui.window, QStringLiteral("settings_states/%1_%2")
                                                   .arg(QLatin1String(d.name), theme.name))
                       .isEmpty());
      // The first pop closes the dialog, the second one the page below it, which leaves the window
      // ready for the next entry.
      ui.navigator.pop();
      test::UiFixture::processEvents();
      ui.navigator.pop();
      test::UiFixture::processEvents();
    }
  }
  settings().toggleSendSelfDestructingMessagesOnlyForChat();
}

// The controller's archived chats, for the page and the menu.
class ControllerArchive final : public ArchivedChatsSource {
 public:
  // Filled and emptied by the test between shots, while the installed source stays the same
  // object.
  std::vector<std::shared_ptr<Chat>> chats;
  std::vector<std::shared_ptr<Chat>> archivedChats(std::optional<QString> filter) const override {
    std::vector<std::shared_ptr<Chat>> found;
    for (const auto& chat : chats) {
      // Without a filter all chats pass, and an empty filter has the same effect, since any title
      // contains the empty string. Case is ignored: "emma" finds "Emma Fischer".
      if (!filter || chat->title().contains(*filter, Qt::CaseInsensitive)) found.push_back(chat);
    }
    return found;
  }
  // Completes without changing the list; the test shows archived chats and does not take one out.
  QCoro::Task<> unarchiveChat(std::shared_ptr<Chat>) override { co_return; }
  QString tenantUsername() const override { return QStringLiteral("Mervo"); }
};

TEST_F(SettingsStatesScreenshots, ArchivedChatsListedSearchedAndNoneAndTheMenusCard) {
  ControllerArchive archive;
  ArchivedChatsSource::install(&archive);
  // The entries find their partners (name, picture) among the realistic contacts.
  test::FakeChatListSource list;
  for (const auto& contact : data().contacts) list.contacts[contact->guid()] = contact;
  list.accountGuid = own->guid();
  ChatListSource::install(&list);
  for (const StateTheme& theme : kStateThemes) {
    test::UiFixture ui(theme.brightness, 1000, 800);
    // The light pass leaves two chats in the list, so the dark one must empty it before the page
    // for no chats is built.
    archive.chats.clear();
    shoot(ui, new ArchivedChats, QStringLiteral("archived_none_%1").arg(theme.name),
          [](QWidget* page) {
            EXPECT_TRUE(labelsUnder(page).contains(QStringLiteral("You have no archived chats.")));
          });
    archive.chats = archiveTwo();
    shoot(ui, new ArchivedChats, QStringLiteral("archived_list_%1").arg(theme.name),
          [](QWidget* page) {
            // The cast holds because shoot hands the check the very page it was given.
            EXPECT_EQ(static_cast<ArchivedChats*>(page)->rows().size(), 2u);
            EXPECT_TRUE(labelsUnder(page).contains(QStringLiteral(
                "Archived chats are automatically unarchived when a new message arrives in that "
                "chat.")));
          });
    shoot(ui, new ArchivedChats, QStringLiteral("archived_search_%1").arg(theme.name),
          [](QWidget* page) {
            auto* archived = static_cast<ArchivedChats*>(page);
            // Of the two archived chats, Emma Fischer contains the typed text and Dmitri Ivanov
            // does not, so one row remains. The events must run before the rows are counted.
            QTest::keyClicks(archived->searchField()->lineEdit(), QStringLiteral("emma"));
            test::UiFixture::processEvents();
            ASSERT_EQ(archived->rows().size(), 1u);
            EXPECT_TRUE(archived->searchField()->isVisible());
          });
  }
  // The menu lists the card once a chat is archived.
  for (const auto& chat : archiveTwo()) ChatController::instance().saveChat(chat);
  ASSERT_TRUE(ChatController::instance().hasArchivedChats());
  for (const StateTheme& theme : kStateThemes) {
    test::UiFixture ui(theme.brightness, 1280, 1300);
    // The menu takes 400 of the 1280 and the page gets the rest. The source still holds the two
    // chats of the last pass, which fill that page.
    QWidget* columns = menuBesideHost(QStringLiteral("archivedChats"));
    shoot(ui, columns, QStringLiteral("menu_archived_%1").arg(theme.name), [](QWidget* shown) {
      auto* entry =
          shown->findChild<SettingsListEntryWidget*>(QStringLiteral("settingsEntry_archivedChats"));
      ASSERT_TRUE(entry);
      // The selection comes from the name given to menuBesideHost; nothing is tapped.
      EXPECT_TRUE(entry->selected());
      EXPECT_EQ(shown->findChild<ArchivedChats*>()->rows().size(), 2u);
    });
  }
}

TEST_F(SettingsStatesScreenshots, AppearanceInOneColumn) {
  test::GrabOptions sampleCut;
  sampleCut.waivers << test::LookWaiver{test::LookRule::cutText, QStringLiteral("sampleBubbleText"),
                                        QStringLiteral("a rich-text sample is at most 120 high")};
  for (const StateTheme& theme : kStateThemes) {
    // At 600 wide the page is in its one-column form, which the checks tell by its rows: the emoji
    // row is there and the row for sending with Shift, present at 1000, is not.
    test::UiFixture ui(theme.brightness, 600, 2700);
    shoot(
        ui, new AppearanceSettings, QStringLiteral("appearance_one_column_%1").arg(theme.name),
        [](QWidget* page) {
          EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("emojiSelectorRow")));
          EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("shiftToSendRow")));
          auto* row = page->findChild<QWidget*>(QStringLiteral("bubbleTypeRow"));
          auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
          ASSERT_TRUE(row && scroll);
          // The same rule as on the wide page: a viewport of 600 would give a row of 550.
          EXPECT_EQ(row->width(), scroll->viewport()->width() - 50);
        },
        sampleCut);
  }
}

TEST_F(SettingsStatesScreenshots, TheMenuInOneColumn) {
  for (const StateTheme& theme : kStateThemes) {
    test::UiFixture ui(theme.brightness, 700, 1300);
    // Counts calls of the menu's selection callback. It must still be zero after the shot, because
    // building and showing the menu is no choice by the user.
    int selections = 0;
    // The home page of one column has made no selection yet.
    auto* menu = new SettingsListWidget([&selections](std::optional<QString>) { ++selections; },
                                        std::nullopt);
    shoot(ui, menu, QStringLiteral("menu_one_column_%1").arg(theme.name), [](QWidget* shown) {
      EXPECT_EQ(shown->width(), 700);
      auto* account = shown->findChild<QWidget*>(QStringLiteral("settingsAccountEntry"));
      ASSERT_TRUE(account);
      EXPECT_TRUE(labelsUnder(account).contains(QStringLiteral("Eva Lindqvist")));
      // The cards take the column's width, as the list column of two would not.
      auto* general =
          shown->findChild<SettingsListEntryWidget*>(QStringLiteral("settingsEntry_general"));
      ASSERT_TRUE(general);
      // Tells the two layouts apart: the list column beside a page is fixed at 400, so a card
      // wider than 600 can only be in the full-width menu.
      EXPECT_GT(general->width(), 600);
      // This test saves no archived chat in the controller, unlike the one that shows the menu
      // beside the archive.
      EXPECT_FALSE(
          shown->findChild<SettingsListEntryWidget*>(QStringLiteral("settingsEntry_archivedChats")))
          << "no card without an archived chat";
      for (auto* entry : shown->findChildren<SettingsListEntryWidget*>()) {
        EXPECT_FALSE(entry->selected()) << entry->objectName().toStdString();
      }
    });
    EXPECT_EQ(selections, 0);
  }
}

TEST_F(SettingsStatesScreenshots, BackupWhileABackupRuns) {
  // An archive from before: its rows would show but for the running backup.
  writeBackupArchive(1024);
  auto& manager = BackupRestoreManager::instance();
  // Sets the state alone; no backup is started, so it cannot finish between the two pictures.
  manager.setBackupActiveForTests(true);
  for (const StateTheme& theme : kStateThemes) {
    test::UiFixture ui(theme.brightness, 1000, 900);
    shoot(ui, new BackupRestoreSettings, QStringLiteral("backup_running_%1").arg(theme.name),
          [](QWidget* page) {
            EXPECT_TRUE(static_cast<BackupRestoreSettings*>(page)->isBackupRunning());
            auto* progress = page->findChild<QWidget*>(QStringLiteral("backupProgress"));
            ASSERT_TRUE(progress);
            EXPECT_TRUE(progress->isVisible());
            // Inside the password card, clear of its bottom edge.
            auto* card = page->findChild<QWidget*>(QStringLiteral("backupCard"));
            ASSERT_TRUE(card);
            // The circle's position is relative to its own parent, so it is mapped into the card
            // before the two are compared.
            const QRect circle(progress->mapTo(card, QPoint(0, 0)), progress->size());
            // The bottom of a QRect is its top plus its height less one. A circle of 40 at 100
            // ends at 139, and the card must then be at least 147 high.
            EXPECT_LE(circle.bottom() + 8, card->height()) << circle.bottom();
            EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("backupPasswordField")));
            EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("backupInfo")));
            for (const char* row :
                 {"dicePasswordRow", "includeAttachmentsRow", "backupFileRow", "exportBackupRow"}) {
              // These rows must be absent altogether, not just hidden, even though an archive lies
              // on disk.
              EXPECT_FALSE(page->findChild<QWidget*>(QString::fromLatin1(row))) << row;
            }
          });
  }
  // The TearDown above does not touch this manager, so the test ends the running state itself.
  manager.setBackupActiveForTests(false);
  BackupRestoreManager::resetForTests();
}

// The server as it knows the realistic contacts, and the users it names as blocked.
class BlockedUsers final : public ContactUserCalls {
 public:
  // The realistic contacts by GUID. They are the fixture's shared objects, which is why
  // getUserInfo answers with copies made through JSON.
  QMap<QString, std::shared_ptr<Contact>> users;
  QStringList blocked;
  QCoro::Task<ContactSearchResult> getUserInfo(QStringList guids) override {
    QList<std::shared_ptr<Contact>> found;
    for (const QString& guid : guids) {
      // An unknown GUID is skipped, so the answer can hold fewer contacts than were asked for.
      if (const auto user = users.value(guid)) found << Contact::fromJson(user->toJson());
    }
    ContactSearchResult result;
    result.contacts = found;
    co_return result;
  }
  QCoro::Task<std::optional<QMap<QString, std::shared_ptr<Contact>>>> searchUser(
      QList<UserInfoRequest>) override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<QStringList>> getBlockedUsers() override {
    // A copy: co_return would move the member away.
    const QStringList answer = blocked;
    co_return answer;
  }
  QCoro::Task<std::optional<QMap<QString, UserOnlineRecord>>> getUserOnlineStatus(
      QStringList) override {
    co_return std::nullopt;
  }
};

TEST_F(SettingsStatesScreenshots, TheBlockedUsersSheet) {
  // Starts from an empty manager. The order matters from here on: the contacts are saved and the
  // calls are set before the refresh, which works from them.
  ContactManager::resetForTests();
  auto users = std::make_shared<BlockedUsers>();
  for (const auto& contact : data().contacts) {
    // Copies: the fixture's objects are shared by every test of the process.
    ASSERT_TRUE(ContactsDbProvider::instance().saveContact(Contact::fromJson(contact->toJson())));
    users->users.insert(contact->guid(), contact);
  }
  const QString ines = data().contact(QStringLiteral("Ines Jansen"))->guid();
  // One blocked user among all the contacts, so a sheet that lists everybody fails the comparison
  // below.
  users->blocked = QStringList{ines};
  ContactManager::instance().setUserCalls(users);
  ASSERT_TRUE(test::runVoidTask(ContactManager::instance().refreshContactsMemoryMap(false)));
  for (const StateTheme& theme : kStateThemes) {
    test::UiFixture ui(theme.brightness, 1000, 900);
    auto* host = new SettingsWidget(SettingsItem::privacyAndSecurity);
    // The page goes straight into the window's pages and not onto the navigator, so the sheet is
    // the one route to pop later.
    ui.pages->addWidget(host);
    ui.pages->setCurrentWidget(host);
    test::UiFixture::processEvents();
    tap(host->findChild<QWidget*>(QStringLiteral("blockedUsersRow")));
    for (int i = 0; i < 5; ++i) test::UiFixture::processEvents();
    EXPECT_TRUE(ui.navigator.routeNames().contains(QStringLiteral("floatingSheet")));
    // Looked up from the window, because the sheet is a route of its own and not a part of the
    // page that opened it.
    auto* picker = ui.window.findChild<SelectContactWidget*>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->listedGuids(), QStringList{ines});
    const QStringList texts = labelsUnder(picker);
    EXPECT_TRUE(texts.contains(QStringLiteral("Blocked users")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Ines Jansen")));
    EXPECT_FALSE(test::writeGrab(&ui.window,
                                 QStringLiteral("settings_states/blocked_users_%1").arg(theme.name))
                     .isEmpty());
    ui.navigator.pop();
    test::UiFixture::processEvents();
    // Taking a page out of the stack does not delete it, so that is done by hand. The sheet is
    // popped first, as it was opened from this page.
    ui.pages->removeWidget(host);
    delete host;
    test::UiFixture::processEvents();
  }
  ContactManager::resetForTests();
}

TEST_F(SettingsStatesScreenshots, TheNotificationSoundSheet) {
  // The application's own screens, the sound sheet among them.
  installScreenPorts();
  for (const StateTheme& theme : kStateThemes) {
    test::UiFixture ui(theme.brightness, 1000, 900);
    QPointer<QWidget> page;
    runDetached(ui.navigator.push(
                    QStringLiteral("settingsState"),
                    [&page](const QVariant&) {
                      page = new NotificationsAndSoundsSettings;
                      return page.data();
                    },
                    RouteOptions{}),
                QStringLiteral("screenshot"));
    test::UiFixture::processEvents();
    ASSERT_TRUE(page);
    // This row opens the sheet through the installed screens, so they have to be in place before
    // it is tapped.
    QWidget* row = page->findChild<QWidget*>(QStringLiteral("soundRow"));
    ASSERT_TRUE(row);
    tap(row);
    for (int i = 0; i < 5; ++i) test::UiFixture::processEvents();
    // The route's name proves that a sheet opened; without this check the picture could show the
    // bare page unnoticed.
    EXPECT_TRUE(ui.navigator.routeNames().contains(QStringLiteral("floatingSheet")));
    EXPECT_FALSE(test::writeGrab(&ui.window,
                                 QStringLiteral("settings_states/sound_sheet_%1").arg(theme.name))
                     .isEmpty());
    // Two routes are open, the sheet above the page, and each needs its own pop.
    ui.navigator.pop();
    test::UiFixture::processEvents();
    ui.navigator.pop();
    test::UiFixture::processEvents();
  }
  uninstallScreenPorts();
  // Puts the fixture's screens back as its SetUp had them, after the application's own were taken
  // out.
  HomeScreenFactory::setInstance(&screens);
}

// The stored application password is "old secret".
class KnownPassword final : public DesktopPasswordStore {
 public:
  QCoro::Task<bool> verifyApplicationPassword(QString password) override {
    // An exact comparison, so "guess" is refused. The other two calls succeed at once, which
    // leaves the old password as the one thing that decides the outcome.
    co_return password == QStringLiteral("old secret");
  }
  QCoro::Task<bool> currentAccountCryptoReadable() override { co_return true; }
  QCoro::Task<bool> changeApplicationPassword(QString) override { co_return true; }
};

TEST_F(SettingsStatesScreenshots, PasswordChangeBothPhasesAndTheWrongPassword) {
  for (const StateTheme& theme : kStateThemes) {
    test::UiFixture ui(theme.brightness, 1000, 800);
    QPointer<ChangeDesktopPasswordWidget> page;
    runDetached(ui.navigator.push(
                    QStringLiteral("ChangeDesktopPasswordWidget"),
                    [&page](const QVariant&) {
                      page = new ChangeDesktopPasswordWidget(std::make_shared<KnownPassword>());
                      return page.data();
                    },
                    RouteOptions{}),
                QStringLiteral("screenshot"));
    test::UiFixture::processEvents();
    ASSERT_TRUE(page);
    const auto type = [](EditableFieldWidget* field, const QString& text) {
      // The same field is filled three times in a pass, and typed keys are added to what is there.
      // Without clearing, "guess" would follow "old secret".
      field->lineEdit()->clear();
      QTest::keyClicks(field->lineEdit(), text);
      test::UiFixture::processEvents();
    };
    const auto shot = [&ui, &theme](const char* state) {
      EXPECT_FALSE(test::writeGrab(&ui.window, QStringLiteral("settings_states/password_%1_%2")
                                                   .arg(QLatin1String(state), theme.name))
                       .isEmpty());
    };
    type(page->oldPasswordField(), QStringLiteral("old secret"));
    EXPECT_TRUE(page->verifyButton()->isVisible());
    // Typing the right password is not enough: the fields for the new one stay hidden until the
    // button has been pressed and the password verified.
    EXPECT_FALSE(page->newPasswordField()->isVisible());
    shot("current");

    type(page->oldPasswordField(), QStringLiteral("guess"));
    QTest::mouseClick(page->verifyButton(), Qt::LeftButton);
    test::UiFixture::processEvents();
    EXPECT_TRUE(page->wrongPasswordText()->isVisible());
    EXPECT_EQ(page->wrongPasswordText()->text(), QStringLiteral("Wrong password!"));
    shot("wrong");

    ui.advance(std::chrono::seconds(3));
    type(page->oldPasswordField(), QStringLiteral("old secret"));
    QTest::mouseClick(page->verifyButton(), Qt::LeftButton);
    test::UiFixture::processEvents();
    // A precondition for the rest: the new password's fields belong to the second phase, which
    // starts once the old password is verified.
    ASSERT_TRUE(page->presenter()->oldPasswordVerified());
    type(page->newPasswordField(), QStringLiteral("new secret"));
    // One letter short of "new secret", so the two entries differ and the mismatch text has to
    // appear.
    type(page->newPasswordCopyField(), QStringLiteral("new secre"));
    EXPECT_TRUE(page->newPasswordField()->isVisible());
    EXPECT_TRUE(page->mismatchText()->isVisible());
    shot("new");
    ui.navigator.pop();
    test::UiFixture::processEvents();
  }
}

}  // namespace
}  // namespace mervo::settings_states_screenshots_test
