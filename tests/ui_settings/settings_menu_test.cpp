// The settings menu and its host, the general page and the extended page over a temporary
// account: choices in both layouts, the configuration refresh, the resets and the partner
// address saved on closing.
#include "settings_screens_fixture.h"

#include "build_settings.h"
#include "config/configuration_transport.h"
#include "config/globals.h"
#include "functions/locale_texts.h"
#include "generated/l10n/l10n.h"
#include "local_backend.h"
#include "middleware/preferences/preferences_manager.h"
#include "model/company_info.h"
#include "model/tenant.h"
#include "state/application_state.h"
#include "state/locale_controller.h"
#include "support/fake_configuration_transport.h"
#include "support/log_capture.h"
#include "support/ui/ui_fixture.h"
#include "ui/root/screen_ports.h"
#include "ui/settings/extended_settings.h"
#include "ui/settings/general_settings.h"
#include "ui/settings/settings_list_widget.h"
#include "ui/shared/bottom_bar_state.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"

#include <QLabel>

namespace mervo::settings_menu_test {
namespace {

using test::runTask;
using test::SettingsScreensTest;

QString trailingOf(QWidget* row) {
  auto* label =
      row ? row->findChild<QLabel*>(QStringLiteral("customListTileTrailingText")) : nullptr;
  return label ? label->text() : QStringLiteral("<none>");
}

// Runs the menu against a fake configuration transport, so a test can count the refreshes a tap
// causes without a server.
class SettingsMenuTest : public SettingsScreensTest {
 protected:
  // The base fixture goes first. The fake transport, the screen factory and a fresh bottom bar
  // state must all be in place before a test builds a menu, because the tests build theirs right
  // at the start and tap it at once.
  void SetUp() override {
    SettingsScreensTest::SetUp();
    transport = std::make_shared<test::FakeConfigurationTransport>();
    ConfigurationTransport::setInstanceForTests(transport);
    // The factory is handed the address of a fixture member. TearDown therefore has to clear it
    // before this object is destroyed, or the factory would be left with a dangling pointer.
    HomeScreenFactory::setInstance(&screens);
    BottomBarState::resetForTests();
  }
  // Undoes SetUp while the fixture's members still exist, and leaves the base class for last.
  void TearDown() override {
    HomeScreenFactory::setInstance(nullptr);
    // Outstanding calls are cancelled and the event loop is then run, so that whatever waits on
    // them can finish while the fake is still installed. Removing the fake first would let that
    // work run without it.
    transport->cancelAll();
    test::UiFixture::processEvents();
    ConfigurationTransport::setInstanceForTests(nullptr);
    BottomBarState::resetForTests();
    SettingsScreensTest::TearDown();
  }

  // Finds the widget to tap. The account entry has an object name of its own; each other entry is
  // an outer "settingsEntry_" widget with the tappable tile inside, so backup is looked up as
  // settingsEntry_backup and then settingsEntryTile. A missing entry gives null.
  static QWidget* entryOf(QWidget* menu, SettingsItem item) {
    if (item == SettingsItem::account) return find(menu, QStringLiteral("settingsAccountEntry"));
    QWidget* entry = find(menu, QStringLiteral("settingsEntry_") + settingsItemToString(item));
    return entry ? find(entry, QStringLiteral("settingsEntryTile")) : nullptr;
  }
  // Returns the outer entry widget, which knows whether it is selected, rather than the tile
  // entryOf() returns for tapping. The result is null if there is no such entry, and the callers
  // use it unchecked.
  static SettingsListEntryWidget* entryWidget(QWidget* menu, SettingsItem item) {
    return menu->findChild<SettingsListEntryWidget*>(QStringLiteral("settingsEntry_") +
                                                     settingsItemToString(item));
  }
  // Counts the notifications through the log, so this text has to match the logged message
  // exactly. If the wording changes there, the count stays at zero and the tests waiting for seven
  // fail.
  static int settingSelectedNotifications(const test::LogCapture& log) {
    return int(log.messagesAfter(LogLevel::Fine,
                                 QStringLiteral("_notifyListeners: applicationStateChanged - "
                                                "_settingSelected"))
                   .size());
  }

  // Shared with ConfigurationTransport; the fixture keeps its own handle to read the recorded
  // requests and to cancel them in TearDown.
  std::shared_ptr<test::FakeConfigurationTransport> transport;
  InstalledHomeScreens screens;
};

// At a width of 1280 a choice is reported through the callback and nothing is pushed on the
// navigator; the test at 600 covers the other layout. Every entry of the model is tapped once, in
// the model's order.
TEST_F(SettingsMenuTest, TwoColumnsNameTheChoiceAndRefreshTheConfigurationOnlyForFlaggedEntries) {
  test::UiFixture ui(1280, 800);
  QStringList chosen;
  auto* menu = new SettingsListWidget(
      [&chosen](std::optional<QString> name) { chosen << name.value_or("<none>"); },
      QStringLiteral("backup"), &ui.window);
  menu->resize(400, 1400);
  menu->show();
  EXPECT_EQ(BottomBarState::instance().selectedBottomBarItem(), BottomBarItem::settings);
  // Only the entry named by the selection is drawn selected.
  for (auto* entry : menu->findChildren<SettingsListEntryWidget*>()) {
    // Comparing the two booleans checks both directions at once: the backup entry must be selected
    // and each other entry must not be.
    EXPECT_EQ(entry->selected(), entry->objectName() == QStringLiteral("settingsEntry_backup"))
        << entry->objectName().toStdString();
  }
  // Capturing starts after the menu is built and before the first tap, so the count at the end
  // covers the taps alone.
  test::LogCapture log;
  std::size_t requests = 0;
  // The number of requests expected so far, raised by one for each flagged entry. After the third
  // flagged entry, for example, the transport must hold exactly three.
  int refreshed = 0;
  // A copy: each choice gives the menu a new model.
  const QList<SettingsMenuCard> cards = menu->model().cards();
  for (const SettingsMenuCard& card : cards) {
    for (const SettingsMenuEntry& entry : card) {
      SCOPED_TRACE(settingsItemToString(entry.item).toStdString());
      tap(entryOf(menu, entry.item));
      // Stops here if the tap reported nothing, because last() on an empty list is not allowed.
      ASSERT_FALSE(chosen.isEmpty());
      EXPECT_EQ(chosen.last(), settingsItemToString(entry.item));
      // The chosen entry is highlighted, and no other.
      for (auto* shown : menu->findChildren<SettingsListEntryWidget*>()) {
        EXPECT_EQ(shown->selected(), shown->objectName() == QStringLiteral("settingsEntry_") +
                                                                settingsItemToString(entry.item))
            << shown->objectName().toStdString();
      }
      // Must be raised before the wait below, which ends as soon as the requests catch up with it.
      // For an entry without the flag the two numbers are already equal, so the loop body does not
      // run and the check expects no additional request.
      if (entry.refreshesConfiguration) ++refreshed;
      // The fake's calls fail at once; the notification follows failures too.
      for (int i = 0; i < 20 && transport->requests.size() < std::size_t(refreshed); ++i) {
        test::UiFixture::processEvents();
      }
      // Equality rather than a minimum, so a second request for the same tap fails as well as a
      // missing one.
      EXPECT_EQ(transport->requests.size(), std::size_t(refreshed));
      requests = transport->requests.size();
    }
  }
  // A fixed number on purpose: the loop takes its expectations from the model's own flags, so a
  // flag lost from the model would go unnoticed without it.
  EXPECT_EQ(requests, 7u);
  // A notification may come some event rounds after its request. The wait stops at seven or after
  // 20 rounds, so a missing one ends in a failed check and not in a hang.
  for (int i = 0; i < 20 && settingSelectedNotifications(log) < 7; ++i) {
    test::UiFixture::processEvents();
  }
  EXPECT_EQ(settingSelectedNotifications(log), 7);
  // None of the taps pushed a page: in this layout the callback is the only way out.
  EXPECT_EQ(ui.navigator.depth(), 0);
}

// The menu over the real configuration fetch, against the local backend's configuration service.
class SettingsMenuBackendTest : public SettingsScreensTest {
 protected:
  // The order matters: the port can only be taken from a server that has started, and certificate,
  // port and configurator have to be set before a menu asks for the configuration. The server
  // object is created before the assertion, so TearDown, which gtest also runs after a fatal
  // failure here, has something to stop.
  void SetUp() override {
    SettingsScreensTest::SetUp();
    backend::BackendOptions options;
    // The one client the server is told about carries the same secrets as the build settings.
    options.clients = {{build_settings::kClientSecret, build_settings::kServerSecret}};
    server = std::make_unique<backend::LocalBackend>(options);
    ASSERT_TRUE(server->start());
    // Makes the server's own certificate authority the root certificate for the connection;
    // TearDown takes it back with std::nullopt.
    Globals::setRootCertificateBytesForTests(QByteArray::fromStdString(server->caCertificatePem()));
    ApplicationConfiguration::setConfigServerPortForTests(server->port());
    ApplicationConfiguration::instance().setConfigurator(std::make_shared<Mervo2Config>());
    HomeScreenFactory::setInstance(&screens);
    BottomBarState::resetForTests();
  }
  // Pending events run while the server is still up. After that it is stopped, and the port and
  // certificate overrides are removed so that later tests in the process do not inherit them.
  void TearDown() override {
    HomeScreenFactory::setInstance(nullptr);
    test::UiFixture::processEvents();
    BottomBarState::resetForTests();
    server->stop();
    ApplicationConfiguration::setConfigServerPortForTests(std::nullopt);
    Globals::setRootCertificateBytesForTests(std::nullopt);
    SettingsScreensTest::TearDown();
  }
  // Counts on the server's side, by the full method path. It therefore sees the calls that really
  // arrived, not those the client meant to send.
  std::size_t fetches() const {
    return server->journal("/net.mervo.pb.ConfigurationService/GetConfiguration").size();
  }

  std::unique_ptr<backend::LocalBackend> server;
  InstalledHomeScreens screens;
};

// Checks the same seven flagged entries as the fake transport test, but with real answers, taking
// one choice at a time so that each notification can be matched to its fetch.
TEST_F(SettingsMenuBackendTest,
       EachFlaggedEntryFetchesTheConfigurationOnceAndNotifiesAfterTheAnswer) {
  test::UiFixture ui(1280, 800);
  QStringList chosen;
  auto* menu = new SettingsListWidget(
      [&chosen](std::optional<QString> name) { chosen << name.value_or("<none>"); },
      QStringLiteral("general"), &ui.window);
  menu->resize(400, 1400);
  menu->show();
  test::LogCapture log;
  std::size_t flagged = 0;
  // Evaluated anew on each poll of the wait below, so it has to read the log each time instead of
  // keeping a number.
  const auto notified = [&] {
    return std::size_t(
        log.messagesAfter(LogLevel::Fine,
                          QStringLiteral("_notifyListeners: applicationStateChanged - "
                                         "_settingSelected"))
            .size());
  };
  const QList<SettingsMenuCard> cards = menu->model().cards();
  for (const SettingsMenuCard& card : cards) {
    for (const SettingsMenuEntry& entry : card) {
      SCOPED_TRACE(settingsItemToString(entry.item).toStdString());
      // Looks the entry up in two steps, so the assertion can tell a missing entry from a missing
      // tile. The account entry is tapped directly, since it has no inner tile.
      QWidget* shown =
          find(menu, entry.item == SettingsItem::account
                         ? QStringLiteral("settingsAccountEntry")
                         : QStringLiteral("settingsEntry_") + settingsItemToString(entry.item));
      ASSERT_TRUE(shown);
      if (entry.item != SettingsItem::account)
        shown = find(shown, QStringLiteral("settingsEntryTile"));
      tap(shown);
      // Raised before the wait, which needs both counts to equal it. An entry without the flag
      // leaves it alone, and the wait then holds only if neither a fetch nor a notification was
      // added.
      if (entry.refreshesConfiguration) ++flagged;
      // Each answer, then its notification, before the next choice.
      ASSERT_TRUE(test::waitUntil([&] { return fetches() == flagged && notified() == flagged; }));
      EXPECT_EQ(chosen.last(), settingsItemToString(entry.item));
    }
  }
  // Guards against a model without flags, for which the waits above would all hold at zero.
  EXPECT_EQ(flagged, 7u);
  // Nothing comes late.
  test::UiFixture::processEvents();
  // Read again after one more round of events, which would bring in a fetch still on its way.
  EXPECT_EQ(fetches(), 7u);
  EXPECT_EQ(ApplicationConfiguration::instance().configurationData().mainServer.port,
            server->port());
}

// At a width of 600 the tap opens the page on the navigator instead of calling back, so the
// selection the menu was built with must survive.
TEST_F(SettingsMenuTest, OneColumnPushesTheHostAndLeavesTheSelection) {
  test::UiFixture ui(600, 800);
  int selections = 0;
  auto* menu = new SettingsListWidget([&selections](std::optional<QString>) { ++selections; },
                                      QStringLiteral("general"), &ui.window);
  menu->resize(600, 1400);
  menu->show();
  tap(entryOf(menu, SettingsItem::extended));
  EXPECT_EQ(selections, 0);
  // The cast gives null when the top widget is of another type or there is none, and the assertion
  // then ends the test before host is used.
  auto* host = qobject_cast<SettingsWidget*>(ui.navigator.currentWidget());
  ASSERT_TRUE(host);
  EXPECT_EQ(host->item(), SettingsItem::extended);
  ASSERT_TRUE(host->page());
  EXPECT_EQ(host->page()->objectName(), QStringLiteral("ExtendedSettings"));
  // The menu's highlight stays where it was.
  EXPECT_TRUE(entryWidget(menu, SettingsItem::general)->selected());
  EXPECT_FALSE(entryWidget(menu, SettingsItem::extended)->selected());
  EXPECT_TRUE(transport->requests.empty());
}

// Feeds names to the screen factory and checks the page by its object name. The table also fixes
// the fallbacks: upper and lower case do not matter for "General", an absent name means the
// general page, and items without a page of their own get the placeholder.
TEST_F(SettingsMenuTest, TheHostShowsTheItemsPageOrItsPlaceholder) {
  test::UiFixture ui(1280, 800);
  struct Case {
    std::optional<QString> name;
    QString page;
  };
  const Case cases[] = {
      {QStringLiteral("general"), QStringLiteral("GeneralSettings")},
      {QStringLiteral("General"), QStringLiteral("GeneralSettings")},
      {std::nullopt, QStringLiteral("GeneralSettings")},
      {QStringLiteral("backup"), QStringLiteral("BackupRestoreSettings")},
      {QStringLiteral("doctor"), QStringLiteral("DoctorWidget")},
      {QStringLiteral("helpAndSupport"), QStringLiteral("HelpAndSupportSettings")},
      {QStringLiteral("messaging"), QStringLiteral("MessagingSettings")},
      {QStringLiteral("chatFolders"), QStringLiteral("emptyScaffold")},
      {QStringLiteral("stickers"), QStringLiteral("emptyScaffold")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.value_or("<absent>").toStdString());
    // The factory takes a plain string, so an absent name goes in as an empty one. That host is
    // then replaced by one built from the absent value itself, and reset() deletes the first. The
    // pointer owns the host because it has no parent here.
    std::unique_ptr<QWidget> host(screens.settingsWidget(c.name.value_or(QString())));
    if (!c.name) host.reset(new SettingsWidget(settingsItemFromString(c.name)));
    auto* settingsHost = qobject_cast<SettingsWidget*>(host.get());
    ASSERT_TRUE(settingsHost);
    ASSERT_TRUE(settingsHost->page());
    EXPECT_EQ(settingsHost->page()->objectName(), c.page);
    if (c.page == QStringLiteral("emptyScaffold")) {
      // The item's title only.
      QStringList texts;
      // Collects each label that has text, at any depth. Comparing the whole list with a list of
      // one proves that the placeholder shows nothing besides the title.
      for (auto* label : host->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) texts << label->text();
      }
      EXPECT_EQ(texts, QStringList{settingsItemTitle(settingsItemFromString(c.name))});
    }
  }
}

// Removes the account before the host is built, since the page is chosen during construction:
// host.page() is already set on the next line. Likewise the log capture has to exist first to see
// the warning.
TEST_F(SettingsMenuTest, WithoutAnAccountTheHostIsEmptyAndWarns) {
  identity.directory->account.reset();
  test::LogCapture log;
  SettingsWidget host(SettingsItem::general);
  // Even without an account there is a page object, so code that reads page() does not meet a null
  // here.
  ASSERT_TRUE(host.page());
  EXPECT_EQ(host.page()->objectName(), QStringLiteral("settingsNoAccountPage"));
  EXPECT_EQ(
      log.messagesAfter(LogLevel::Warning, QStringLiteral("build: no current account")).size(), 1);
}

using GeneralSettingsTest = SettingsScreensTest;

// Checks the topmost alert and then presses one of its buttons. The assertion leaves only this
// helper, not the calling test, so after a missing alert the caller runs on with the failure
// recorded.
void press(AlertDialogButton button, const QString& title, const QString& message) {
  const auto alert = AlertDialogService::instance().topAlert();
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->title, title);
  EXPECT_EQ(alert->message, message);
  EXPECT_TRUE(AlertDialogService::instance().press(button));
  // The page acts on the answer after the press has returned; these rounds give it time to do so
  // before the caller looks at the settings.
  for (int i = 0; i < 5; ++i) test::UiFixture::processEvents();
}

// Covers the page for the default tenant: no company card, no update card, and one month as the
// retention text.
TEST_F(GeneralSettingsTest, DefaultTenantRetentionVersionAndLanguage) {
  test::UiFixture ui(1000, 1600);
  auto* page = new GeneralSettings(&ui.window);
  page->resize(1000, 1600);
  page->show();
  EXPECT_EQ(trailingOf(find(page, QStringLiteral("retentionRow"))), l10n::S::current()->oneMonth());
  EXPECT_FALSE(find(page, QStringLiteral("companyCard")));
  EXPECT_FALSE(find(page, QStringLiteral("softwareUpdateCard")));
  EXPECT_EQ(trailingOf(find(page, QStringLiteral("languageRow"))), QStringLiteral("System"));
  // Both parts absent give the fallback 1.0.0 (1); with both given they are joined as version and
  // build number, so 2.3.4 and 567 become 2.3.4 (567).
  EXPECT_EQ(GeneralSettings::versionText(std::nullopt, std::nullopt), QStringLiteral("1.0.0 (1)"));
  EXPECT_EQ(GeneralSettings::versionText(QStringLiteral("2.3.4"), QStringLiteral("567")),
            QStringLiteral("2.3.4 (567)"));
}

// The tenant and the company information are set before the page is created, and each half of the
// test builds a new page, so the rows are checked as construction lays them out.
TEST_F(GeneralSettingsTest, ABusinessTenantShowsTheCompanyCardWithItsFilledRowsOnly) {
  ApplicationConfiguration::instance().setTenantForTests(
      QString::fromLatin1(Tenant::kBusinessIdent));
  auto company = std::make_shared<CompanyInfo>(QStringLiteral("company-1"));
  company->setName(QStringLiteral("Acme Ltd"));
  company->setDisclaimer(QStringLiteral("Work use only."));
  // Set but empty, in contrast to the disclaimer: the row depends on there being text, not on the
  // value having been assigned.
  company->setTac(QString());
  account->setCompanyInfo(company);
  test::UiFixture ui(1000, 1600);
  auto* page = new GeneralSettings(&ui.window);
  page->resize(1000, 1600);
  page->show();
  const auto s = l10n::S::current();
  auto* card = qobject_cast<GroupedWidget*>(find(page, QStringLiteral("companyCard")));
  ASSERT_TRUE(card);
  // For a business tenant the retention row sits inside the company card, so the separate card
  // must be gone.
  EXPECT_FALSE(find(page, QStringLiteral("retentionCard")));
  ASSERT_TRUE(card->titleLabel());
  EXPECT_EQ(card->titleLabel()->text(), s->aboutOrganization());
  EXPECT_EQ(trailingOf(find(card, QStringLiteral("organizationNameRow"))), "Acme Ltd");
  EXPECT_TRUE(find(card, QStringLiteral("organizationDisclaimerRow")));
  EXPECT_FALSE(find(card, QStringLiteral("organizationTacRow"))) << "an empty text has no row";
  // The business tenant keeps messages for 90 days.
  EXPECT_EQ(ApplicationConfiguration::instance().messageRetentionDays(), 90);
  // The row must follow the tenant's 90 days; the one month text the default tenant shows would be
  // wrong here.
  EXPECT_NE(trailingOf(find(card, QStringLiteral("retentionRow"))), s->oneMonth());
  delete page;

  // Without company information the card still stands, its name row empty.
  account->setCompanyInfo(nullptr);
  page = new GeneralSettings(&ui.window);
  page->show();
  ASSERT_TRUE(find(page, QStringLiteral("companyCard")));
  EXPECT_EQ(trailingOf(find(page, QStringLiteral("organizationNameRow"))), QString());
  EXPECT_FALSE(find(page, QStringLiteral("organizationDisclaimerRow")));
  delete page;
}

// Starts with global values and values for two chats, then goes through refusing, the narrower
// reset and the full reset on one page, each step building on the state the last one left.
TEST_F(GeneralSettingsTest, ResetsAskFirstAndOnlyTheAlternateButtonActs) {
  test::UiFixture ui(1000, 1600);
  // The outer star unwraps what runTask() returns and the assertion then checks the setter's own
  // result, so a task that ran but failed to store is caught too.
  ASSERT_TRUE(*runTask(settings().setAppFont(AppFont::ubuntu)));
  ASSERT_TRUE(*runTask(settings().setAppFontSize(6)));
  settings().setThemeMode(ThemeMode::dark);
  // These two values belong to single chats. Their keys contain "->" in the map, which is how the
  // test tells them from global ones.
  settings().setBackgroundImageTypeForChat(BackgroundImageType::none, &chat);
  settings().setChatBubbleTypeForChat(3, &other);
  flush();
  // Taken after the flush, as the reference for a refused reset. The next check makes sure chat
  // keys are really there; without them the later test for their absence would prove nothing.
  const QString before = mapText();
  ASSERT_TRUE(before.contains(QStringLiteral("->")));
  auto* page = new GeneralSettings(&ui.window);
  page->resize(1000, 1600);
  page->show();
  const auto s = l10n::S::current();

  // Goes through both rows with the default button first. Each must ask with its own title and
  // message, and the map must afterwards equal the earlier text.
  for (const char* row : {"resetToGlobalRow", "resetToDefaultsRow"}) {
    tap(find(page, QString::fromLatin1(row)));
    const bool global = QLatin1String(row) == QLatin1String("resetToGlobalRow");
    press(AlertDialogButton::defaultButton, global ? s->resetToGlobal() : s->resetToDefaults(),
          global ? s->resetAllToGlobalsMessage() : s->resetAllToDefaultsMessage());
    EXPECT_EQ(mapText(), before);
  }

  // Reject last changes: every chat key goes, the global ones stay.
  tap(find(page, QStringLiteral("resetToGlobalRow")));
  // Set to zero only now, after the setup and the refused resets, and not again later. The single
  // notification expected at the end therefore covers both resets and the closing together.
  notifications = 0;
  press(AlertDialogButton::alternateButton, s->resetToGlobal(), s->resetAllToGlobalsMessage());
  EXPECT_FALSE(mapText().contains(QStringLiteral("->")));
  // The global dark theme survives this reset. It falls back to system only with the full one
  // below.
  EXPECT_EQ(settings().themeMode(), ThemeMode::dark);
  EXPECT_FALSE(document().contains(QStringLiteral("->")));
  EXPECT_EQ(notifications, 0);

  // Reset to defaults: the map is empty; font, size and language stay.
  tap(find(page, QStringLiteral("resetToDefaultsRow")));
  press(AlertDialogButton::alternateButton, s->resetToDefaults(), s->resetAllToDefaultsMessage());
  // The map is fully empty, yet the font and size set at the start are still returned below, so
  // the full reset does not reach them.
  EXPECT_EQ(mapText(), QStringLiteral("{}"));
  EXPECT_EQ(settings().themeMode(), ThemeMode::system);
  EXPECT_EQ(settings().getAppFont(), AppFont::ubuntu);
  EXPECT_EQ(settings().getAppFontSize(), 6);
  EXPECT_EQ(notifications, 0);

  // Closing the page tells the other screens, with a notifying flush.
  delete page;
  // Ends at the first notification or after 20 rounds. One is expected in total: the resets above
  // stayed silent, and closing the page reports them together.
  for (int i = 0; i < 20 && notifications == 0; ++i) test::UiFixture::processEvents();
  EXPECT_EQ(notifications, 1);
}

using ExtendedSettingsTest = SettingsScreensTest;

// Gives std::nullopt when nothing is stored, which the test needs to tell a removed entry from one
// that merely equals the built-in address.
std::optional<QString> storedTrellanAddress() {
  return PreferencesManager::instance().getString(QStringLiteral("kTrellanBaseUrl"));
}

// Closing the page trims the stored address and drops it when it equals the built-in one, so only
// a real deviation stays in the preferences.
TEST_F(ExtendedSettingsTest, ClosingNormalisesTheStoredAddressAndTheSwitchIsFixed) {
  const QString builtIn = QString::fromLatin1(build_settings::kTrellanBaseUrl);
  struct Case {
    std::optional<QString> stored;
    std::optional<QString> afterClose;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {builtIn + QStringLiteral(" "), std::nullopt},
      {QStringLiteral("https://other.invalid:9443 "), QStringLiteral("https://other.invalid:9443")},
      {QStringLiteral("https://other.invalid:9443"), QStringLiteral("https://other.invalid:9443")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<none>").toStdString());
    auto& preferences = PreferencesManager::instance();
    if (c.stored) {
      ASSERT_TRUE(*runTask(preferences.setString(QStringLiteral("kTrellanBaseUrl"), *c.stored)));
    } else {
      // The preferences carry over from one case to the next, so an absent value has to be
      // produced by removing the entry.
      ASSERT_TRUE(*runTask(preferences.removeEntry(QStringLiteral("kTrellanBaseUrl"))));
    }
    // The second round opens the page on what the first one left, so closing again must change
    // nothing more.
    for (int round = 0; round < 2; ++round) {
      {
        // The page lives only in this inner block, and its end is the closing under test. The
        // stored address is read afterwards, once some event rounds have let the save run.
        ExtendedSettings page;
        auto* row = find(&page, QStringLiteral("backgroundServiceRowSwitch"));
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->isEnabled());
      }
      for (int i = 0; i < 5; ++i) test::UiFixture::processEvents();
      EXPECT_EQ(storedTrellanAddress(), c.afterClose);
    }
  }
}

}  // namespace
}  // namespace mervo::settings_menu_test

namespace mervo::settings_menu_account_test {
namespace {

class SettingsMenuAccountTest : public test::RealisticMenuScreensTest {
 protected:
  static QString shownName(QWidget* menu) {
    auto* name = menu->findChild<QLabel*>(QStringLiteral("avatarName"));
    return name ? name->text() : QStringLiteral("<none>");
  }
};

// Uses one menu from start to end, so a changed name can only come from the menu following the
// saved account.
TEST_F(SettingsMenuAccountTest, TheAccountEntryFollowsASavedNameWithoutARebuild) {
  test::UiFixture ui(1280, 800);
  auto* menu =
      new SettingsListWidget([](std::optional<QString>) {}, QStringLiteral("general"), &ui.window);
  menu->resize(400, 800);
  menu->show();
  test::UiFixture::processEvents();
  EXPECT_EQ(shownName(menu), QStringLiteral("Eva Lindqvist"));
  // A save of something the row does not show leaves it alone; a new name shows at once.
  own->setEmail(QStringLiteral("eva@example.org"));
  ASSERT_TRUE(*test::runTask(AccountManager::instance().saveCurrentAccountToDb(true)));
  EXPECT_EQ(shownName(menu), QStringLiteral("Eva Lindqvist"));
  // Setting the nickname changes the account object; the save that follows is what the row is
  // checked against.
  own->setNickname(QStringLiteral("Eva L."));
  ASSERT_TRUE(*test::runTask(AccountManager::instance().saveCurrentAccountToDb(true)));
  test::UiFixture::processEvents();
  EXPECT_EQ(shownName(menu), QStringLiteral("Eva L."));
  delete menu;
}

}  // namespace
}  // namespace mervo::settings_menu_account_test

namespace mervo::settings_menu_language_test {
namespace {

// Restores the language as well as the screens, because a locale or catalogue left behind would
// give later tests in the same process German texts.
class SettingsLanguageTest : public test::SettingsScreensTest {
 protected:
  void SetUp() override {
    SettingsScreensTest::SetUp();
    HomeScreenFactory::setInstance(&screens);
  }
  void TearDown() override {
    HomeScreenFactory::setInstance(nullptr);
    BottomBarState::resetForTests();
    LocaleController::resetForTests();
    TextCatalogue::setCurrent(nullptr);
    SettingsScreensTest::TearDown();
  }
  InstalledHomeScreens screens;
};

// Both widgets are built in English and kept through the change, so the German texts must come
// from redrawing them and not from building them again.
TEST_F(SettingsLanguageTest, ANewLanguageRedrawsTheMenuAndTheShownPageAtOnce) {
  test::UiFixture ui(1280, 800);
  auto* menu =
      new SettingsListWidget([](std::optional<QString>) {}, QStringLiteral("general"), &ui.window);
  auto* general = new GeneralSettings(&ui.window);
  test::UiFixture::processEvents();
  const auto entryTitle = [menu](const char* item) {
    auto* entry = menu->findChild<QWidget*>(QStringLiteral("settingsEntry_") + QLatin1String(item));
    auto* title =
        entry ? entry->findChild<QLabel*>(QStringLiteral("customListTileTitle")) : nullptr;
    return title ? title->text() : QStringLiteral("<none>");
  };
  EXPECT_EQ(general->titleLabel()->text(), QStringLiteral("General"));
  EXPECT_EQ(entryTitle("appearance"), QStringLiteral("Appearance"));

  ASSERT_TRUE(test::runVoidTask(LocaleController::instance().setLocale(QStringLiteral("de"))));
  test::UiFixture::processEvents();
  EXPECT_EQ(general->titleLabel()->text(), QStringLiteral("Allgemein"));
  EXPECT_EQ(entryTitle("appearance"), QStringLiteral("Darstellung"));
  // The raw label text is compared, so the ampersand must appear exactly once.
  EXPECT_EQ(entryTitle("dataAndStorage"), QStringLiteral("Daten & Speicher"));
  delete general;
  delete menu;
}

}  // namespace
}  // namespace mervo::settings_menu_language_test
