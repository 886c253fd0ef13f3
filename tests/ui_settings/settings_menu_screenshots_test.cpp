// Screenshots of the settings menu beside the general page (two columns, 1280 × 800) in both
// themes and in every catalogue language, and of the backup and diagnostics pages, for a person
// to look at (build/ci/tests/screenshots/settings_menu/); nothing asserts on their pixels.
#include "settings_screens_fixture.h"

#include "functions/locale_texts.h"
#include "generated/l10n/l10n.h"
#include "support/ui/ui_fixture.h"
#include "ui/home/bottom_bar_state.h"
#include "ui/root/screen_ports.h"
#include "ui/settings/backup_restore_settings.h"
#include "ui/settings/doctor_widget.h"
#include "ui/settings/help_and_support_settings.h"
#include "ui/settings/settings_list_widget.h"

#include <QHBoxLayout>

namespace mervo::settings_menu_screenshots_test {
namespace {

using test::SettingsScreensTest;

struct MenuTheme {
  Brightness brightness;
  const char* name;
};
constexpr MenuTheme kMenuThemes[] = {{Brightness::light, "light"}, {Brightness::dark, "dark"}};

class SettingsMenuScreenshots : public SettingsScreensTest {
 protected:
  void SetUp() override {
    SettingsScreensTest::SetUp();
    HomeScreenFactory::setInstance(&screens);
  }
  void TearDown() override {
    TextCatalogue::setCurrent(nullptr);
    HomeScreenFactory::setInstance(nullptr);
    BottomBarState::resetForTests();
    SettingsScreensTest::TearDown();
  }

  // The menu in a list column of 400 beside the host, as the home page lays them out.
  static void shootColumns(test::UiFixture& ui, const QString& selected, const QString& name) {
    auto* columns = new QWidget;
    columns->setObjectName(QStringLiteral("columns"));
    columns->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(columns);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* menu = new SettingsListWidget([](std::optional<QString>) {}, selected);
    menu->setFixedWidth(400);
    row->addWidget(menu);
    row->addWidget(new SettingsWidget(settingsItemFromString(selected)), 1);
    ui.pages->addWidget(columns);
    ui.pages->setCurrentWidget(columns);
    test::UiFixture::processEvents();
    EXPECT_FALSE(test::writeGrab(&ui.window, QStringLiteral("settings_menu/") + name).isEmpty());
    ui.pages->removeWidget(columns);
    delete columns;
    test::UiFixture::processEvents();
  }
  static void shootPage(test::UiFixture& ui, QWidget* page, const QString& name) {
    ui.pages->addWidget(page);
    ui.pages->setCurrentWidget(page);
    for (int i = 0; i < 10; ++i) test::UiFixture::processEvents();
    EXPECT_FALSE(test::writeGrab(&ui.window, QStringLiteral("settings_menu/") + name).isEmpty());
    ui.pages->removeWidget(page);
    delete page;
    test::UiFixture::processEvents();
  }

  InstalledHomeScreens screens;
};

TEST_F(SettingsMenuScreenshots, MenuBesideTheGeneralPageAndTheMaintenancePages) {
  for (const MenuTheme& theme : kMenuThemes) {
    test::UiFixture ui(theme.brightness, 1280, 800);
    shootColumns(ui, QStringLiteral("general"), QStringLiteral("menu_general_%1").arg(theme.name));
    shootColumns(ui, QStringLiteral("extended"), QStringLiteral("menu_extended_%1").arg(theme.name));
    shootColumns(ui, QStringLiteral("helpAndSupport"),
                 QStringLiteral("menu_help_%1").arg(theme.name));
    // The whole menu, with the diagnostics entry selected.
    ui.window.resize(1280, 1300);
    shootColumns(ui, QStringLiteral("doctor"), QStringLiteral("menu_doctor_%1").arg(theme.name));
    ui.window.resize(1000, 1100);
    shootPage(ui, new BackupRestoreSettings, QStringLiteral("backup_%1").arg(theme.name));
    ui.window.resize(1000, 1700);
    shootPage(ui, new DoctorWidget, QStringLiteral("doctor_%1").arg(theme.name));
  }
}

TEST_F(SettingsMenuScreenshots, MenuBesideTheGeneralPageInEveryLanguage) {
  test::UiFixture ui(Brightness::light, 1280, 800);
  for (const intl::Locale& locale : l10n::SDelegate::supportedLocales()) {
    TextCatalogue::setCurrent(l10n::lookupS(locale));
    shootColumns(ui, QStringLiteral("general"),
                 QStringLiteral("languages/menu_general_") + locale.languageCode);
  }
}

}  // namespace
}  // namespace mervo::settings_menu_screenshots_test
