// Screenshots of the settings menu beside the general page (two columns, 1280 × 800) in both
// themes and in every catalogue language, and of the backup and diagnostics pages, over the
// realistic account, for a person to look at (build/ci/tests/screenshots/settings_menu/); each
// asserts the texts and widgets its state shows.
#include "settings_screens_fixture.h"

#include "build_settings.h"
#include "functions/locale_texts.h"
#include "generated/l10n/l10n.h"
#include "support/ui/ui_fixture.h"
#include "ui/root/screen_ports.h"
#include "ui/settings/backup_restore_settings.h"
#include "ui/settings/doctor_widget.h"
#include "ui/settings/help_and_support_settings.h"
#include "ui/settings/settings_list_widget.h"
#include "ui/shared/bottom_bar_state.h"
#include "ui/widgets/editable_field_widget.h"

#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace mervo::settings_menu_screenshots_test {
namespace {

using test::RealisticSettingsScreensTest;

// Every text the labels under `root` show, in child order.
QStringList textsUnder(QWidget* root) {
  QStringList texts;
  if (!root) return texts;
  // The search covers all descendants. isVisibleTo leaves out labels hidden somewhere below the
  // root but does not depend on whether the root itself is on screen.
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (label->isVisibleTo(root) && !label->text().isEmpty()) texts << label->text();
  }
  return texts;
}

QString trailingOf(QWidget* root, const QString& row) {
  QWidget* tile = root->findChild<QWidget*>(row);
  auto* label =
      tile ? tile->findChild<QLabel*>(QStringLiteral("customListTileTrailingText")) : nullptr;
  return label ? label->text() : QStringLiteral("<none>");
}

struct MenuTheme {
  Brightness brightness;
  const char* name;
};
constexpr MenuTheme kMenuThemes[] = {{Brightness::light, "light"}, {Brightness::dark, "dark"}};

// Both helpers follow the same steps: put the widget in the fixture's pages, let events run, check
// it, write the image, then take it out and delete it. The window is therefore free for the next
// shot, and one fixture serves many.
class SettingsMenuScreenshots : public test::RealisticMenuScreensTest {
 protected:
  static void shootColumns(test::UiFixture& ui, const QString& selected, const QString& name,
                           const std::function<void(QWidget* menu, QWidget* page)>& check) {
    QWidget* columns = menuBesideHost(selected);
    ui.pages->addWidget(columns);
    ui.pages->setCurrentWidget(columns);
    test::UiFixture::processEvents();
    // The two columns are looked up by object name, so a check receives null for one that is not
    // there. The check runs before the image is written.
    check(columns->findChild<QWidget*>(QStringLiteral("settingsListWidget")),
          columns->findChild<QWidget*>(QStringLiteral("settingsWidget")));
    EXPECT_FALSE(test::writeGrab(&ui.window, QStringLiteral("settings_menu/") + name).isEmpty());
    // Taking a widget out of the pages does not delete it, so it is deleted by hand; the events
    // after that let the window settle before the next shot.
    ui.pages->removeWidget(columns);
    delete columns;
    test::UiFixture::processEvents();
  }
  // Takes ownership of the page: callers pass a new widget and must not use it after the call.
  static void shootPage(test::UiFixture& ui, QWidget* page, const QString& name,
                        const std::function<void(QWidget*)>& check) {
    ui.pages->addWidget(page);
    ui.pages->setCurrentWidget(page);
    // Ten rounds instead of one, so that work which queues further work gets several turns before
    // the check looks at the page.
    for (int i = 0; i < 10; ++i) test::UiFixture::processEvents();
    check(page);
    EXPECT_FALSE(test::writeGrab(&ui.window, QStringLiteral("settings_menu/") + name).isEmpty());
    ui.pages->removeWidget(page);
    delete page;
    test::UiFixture::processEvents();
  }
};

// The strongest contrast of any pixel of `widget` with its background (the colour at its left
// edge, half way down): the proposed backup password must read at least as well as body text.
double strongestContrast(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  // The sample lies 24 pixels in from the left, so the widget must be wider than that and show
  // plain background at that spot; text there would turn the measurement round.
  const QRgb background = image.pixel(24, image.height() / 2);
  // A ratio of 1 means equal colours, so a widget without any visible text returns 1 and fails the
  // caller's limit.
  double best = 1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // The alpha byte is set to full, so every compared pixel counts as opaque. Taking the
      // maximum ignores the paler pixels at the smoothed edges of letters.
      best = std::max(best, test::contrastRatio(background, image.pixel(x, y) | 0xFF000000U));
    }
  }
  return best;
}

// QFontInfo gives the size of the font really used, also where the font was set in points and
// QFont::pixelSize would return -1. Here -1 means that the row or its title was not found.
int titlePixels(QWidget* root, const QString& row) {
  QWidget* tile = root->findChild<QWidget*>(row);
  auto* title = tile ? tile->findChild<QLabel*>(QStringLiteral("customListTileTitle")) : nullptr;
  return title ? QFontInfo(title->font()).pixelSize() : -1;
}

// The menu names the own account and marks the one entry of `selected`.
void expectMenu(QWidget* menu, const QString& selected) {
  EXPECT_TRUE(textsUnder(menu->findChild<QWidget*>(QStringLiteral("settingsAccountEntry")))
                  .contains(QStringLiteral("Eva Lindqvist")));
  // Gathers every marked entry, so the comparison fails when none is marked and also when a second
  // one is. Entries are told apart by object name, such as "settingsEntry_general", which does not
  // depend on the language.
  QStringList marked;
  for (auto* entry : menu->findChildren<SettingsListEntryWidget*>()) {
    if (entry->selected()) marked << entry->objectName();
  }
  EXPECT_EQ(marked, QStringList{QStringLiteral("settingsEntry_") + selected});
}

TEST_F(SettingsMenuScreenshots, MenuBesideTheGeneralPageAndTheMaintenancePages) {
  const QString version = data().versionText();
  const QString device = data().deviceName();
  for (const MenuTheme& theme : kMenuThemes) {
    // A fixture per theme: the window sizes set further down last only until the next theme starts
    // again at 1280 × 800.
    test::UiFixture ui(theme.brightness, 1280, 800);
    shootColumns(ui, QStringLiteral("general"), QStringLiteral("menu_general_%1").arg(theme.name),
                 [&](QWidget* menu, QWidget* page) {
                   expectMenu(menu, QStringLiteral("general"));
                   EXPECT_EQ(trailingOf(page, QStringLiteral("appVersionRow")), version);
                   EXPECT_EQ(trailingOf(page, QStringLiteral("deviceNameRow")), device);
                   EXPECT_EQ(trailingOf(page, QStringLiteral("retentionRow")),
                             QStringLiteral("One month"));
                   // The red rows are the size of the others.
                   const int rowSize = titlePixels(page, QStringLiteral("termsRow"));
                   // Rules out the -1 of a missing row; without this, three missing rows would
                   // compare as equal and pass.
                   EXPECT_GT(rowSize, 0);
                   EXPECT_EQ(titlePixels(page, QStringLiteral("resetToGlobalRow")), rowSize);
                   EXPECT_EQ(titlePixels(page, QStringLiteral("resetToDefaultsRow")), rowSize);
                 });
    shootColumns(ui, QStringLiteral("extended"), QStringLiteral("menu_extended_%1").arg(theme.name),
                 [](QWidget* menu, QWidget* page) {
                   expectMenu(menu, QStringLiteral("extended"));
                   EXPECT_TRUE(textsUnder(page).contains(QStringLiteral("Extended settings")));
                 });
    shootColumns(
        ui, QStringLiteral("helpAndSupport"), QStringLiteral("menu_help_%1").arg(theme.name),
        [](QWidget* menu, QWidget* page) {
          expectMenu(menu, QStringLiteral("helpAndSupport"));
          const QStringList texts = textsUnder(page);
          EXPECT_TRUE(texts.contains(QStringLiteral("FAQ")));
          EXPECT_TRUE(texts.contains(QStringLiteral("You can reach our customer service at %1.")
                                         .arg(QString::fromUtf8(build_settings::kSupportEmail))));
          for (const QString& text : texts) {
            EXPECT_FALSE(text.contains(QStringLiteral("localhost"))) << text.toStdString();
          }
        });
    // The whole menu, with the diagnostics entry selected.
    ui.window.resize(1280, 1300);
    shootColumns(ui, QStringLiteral("doctor"), QStringLiteral("menu_doctor_%1").arg(theme.name),
                 [](QWidget* menu, QWidget* page) {
                   expectMenu(menu, QStringLiteral("doctor"));
                   EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("permissionsCard")));
                 });
    ui.window.resize(1000, 1100);
    shootPage(ui, new BackupRestoreSettings, QStringLiteral("backup_%1").arg(theme.name),
              [](QWidget* page) {
                auto* last = page->findChild<QLabel*>(QStringLiteral("backupLastLine"));
                // A failed ASSERT leaves only this lambda, so the helper still writes the image
                // and deletes the page.
                ASSERT_TRUE(last);
                EXPECT_TRUE(last->text().startsWith(QStringLiteral("Last: -")))
                    << last->text().toStdString();
                EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("dicePasswordRow")));
                // The export row must be absent in the same state in which the last line shows a
                // dash, that is, without an archive.
                EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("exportBackupRow")));
                auto* field =
                    page->findChild<EditableFieldWidget*>(QStringLiteral("backupPasswordField"));
                ASSERT_TRUE(field);
                // The proposed password appears as the field's placeholder, not as its text, and
                // is nine characters long.
                EXPECT_EQ(field->lineEdit()->placeholderText().size(), 9);
                // 4.5 to 1 is the lowest contrast WCAG accepts at level AA for text of normal
                // size; placeholders are often drawn paler than that.
                EXPECT_GE(strongestContrast(field), 4.5);
              });
    ui.window.resize(1000, 1700);
    shootPage(ui, new DoctorWidget, QStringLiteral("doctor_%1").arg(theme.name), [](QWidget* page) {
      for (const char* row :
           {"deduplicateRow", "vacuumRow", "importFilesRow", "clearCacheRow", "clearLogsRow"}) {
        // The row name is added to the message because the loop would otherwise not show which of
        // the five is missing.
        EXPECT_TRUE(page->findChild<QWidget*>(QString::fromLatin1(row))) << row;
      }
    });
  }
}

TEST_F(SettingsMenuScreenshots, MenuBesideTheGeneralPageInEveryLanguage) {
  test::UiFixture ui(Brightness::light, 1280, 800);
  for (const intl::Locale& locale : l10n::SDelegate::supportedLocales()) {
    // The catalogue is switched before the expected text is read and before the columns are built,
    // so both come from the same language.
    TextCatalogue::setCurrent(l10n::lookupS(locale));
    const QString general = l10n::S::current()->settingsGeneral();
    shootColumns(ui, QStringLiteral("general"),
                 QStringLiteral("languages/menu_general_") + locale.languageCode,
                 [&general](QWidget* menu, QWidget* page) {
                   // Works in every language because it looks for the account's own name and for
                   // object names, neither of which is translated.
                   expectMenu(menu, QStringLiteral("general"));
                   EXPECT_TRUE(textsUnder(page).contains(general));
                 });
  }
}

}  // namespace
}  // namespace mervo::settings_menu_screenshots_test
