/*
 * Tests how an interface language is chosen, loaded and named. A switch goes through
 * LocaleController::setLocale(), which loads the texts, moves the shared defaults for locale,
 * formatting and text catalogue, and notifies subscribers. Languages without texts of their own
 * read English, whereas the picker's translated names fall back to Czech. The controller, the
 * device locale list and the settings source are shared state, so tests set the device locales
 * they depend on before asking for a locale.
 */
#include "state/locale_controller.h"

#include "config/app_test_env.h"
#include "config/settings_hooks.h"
#include "functions/file_types.h"
#include "functions/intl.h"
#include "generated/l10n/l10n.h"
#include "support/fake_settings_hooks.h"
#include "support/log_capture.h"

namespace mervo::locale_controller_test {
namespace {

using LocaleControllerTest = test::AppTestEnv;

// One row for the system setting plus 15 languages. The order is that of supportedLanguages(), not
// of the translated names: Tschechisch (cs) stands before Deutsch (de).
TEST_F(LocaleControllerTest, PickerRowsForGerman) {
  const auto rows =
      getLanguageInfoListByLanguageCode(QStringLiteral("de"), QStringLiteral("System"));
  ASSERT_EQ(rows.size(), 16);
  EXPECT_EQ(rows[0],
            (LanguageInfo{std::nullopt, QStringLiteral("System"), QStringLiteral("System")}));
  EXPECT_EQ(rows[1], (LanguageInfo{QStringLiteral("cs"), QStringLiteral("Tschechisch"),
                                   QStringLiteral("Čeština")}));
  EXPECT_EQ(rows[2], (LanguageInfo{QStringLiteral("de"), QStringLiteral("Deutsch"),
                                   QStringLiteral("Deutsch")}));
  EXPECT_EQ(rows[3], (LanguageInfo{QStringLiteral("el"), QStringLiteral("Griechisch"),
                                   QStringLiteral("Ελληνικά")}));
  EXPECT_EQ(rows[15], (LanguageInfo{QStringLiteral("uk"), QStringLiteral("Ukrainisch"),
                                    QStringLiteral("українська")}));
  QStringList order;
  // Starts at 1 because row 0, the system entry, has no locale to dereference.
  for (qsizetype i = 1; i < rows.size(); ++i) order << *rows[i].locale;
  EXPECT_EQ(order, supportedLanguages());
}

// Dutch has no set of translated names, so the name column turns Czech. Native names do not depend
// on the interface language and stay as they are.
TEST_F(LocaleControllerTest, UnknownInterfaceLanguageUsesTheCzechRow) {
  const auto rows =
      getLanguageInfoListByLanguageCode(QStringLiteral("nl"), QStringLiteral("Systeem"));
  ASSERT_EQ(rows.size(), 16);
  EXPECT_EQ(rows[2].name, QStringLiteral("Němčina"));
  EXPECT_EQ(rows[4].name, QStringLiteral("Angličtina"));
  EXPECT_EQ(rows[4].nativeName, QStringLiteral("English"));
}

// The first argument is the language to name, the second the language to name it in. If either is
// not known the result is "Unknown", without the picker's fallback to Czech.
// canonicalLanguageCode() turns the old code iw into he and drops the region.
TEST_F(LocaleControllerTest, LanguageNames) {
  EXPECT_EQ(getLanguageName(QStringLiteral("uk"), QStringLiteral("hu")), QStringLiteral("Ukrán"));
  EXPECT_EQ(getLanguageName(QStringLiteral("xx"), QStringLiteral("en")), QStringLiteral("Unknown"));
  EXPECT_EQ(getLanguageName(QStringLiteral("de"), QStringLiteral("nl")), QStringLiteral("Unknown"));
  EXPECT_EQ(getLanguageName(QStringLiteral("de"), QStringLiteral("ru")),
            QStringLiteral("немецкий"));
  EXPECT_EQ(canonicalLanguageCode(QStringLiteral("iw_IL")), QStringLiteral("he"));
}

TEST_F(LocaleControllerTest, SetLocaleSetsTheFormattingDefaultAndNotifiesOnce) {
  auto& controller = LocaleController::instance();
  EXPECT_EQ(controller.locale(), QStringLiteral("en"));
  EXPECT_FALSE(controller.loadedS());
  int notified = 0;
  const ChangeSubscription listening(&controller, [&] { ++notified; });
  setDeviceLocalesForTests(QStringList{QStringLiteral("de_AT"), QStringLiteral("en_US")});
  ASSERT_TRUE(test::runVoidTask(controller.setLocale(primaryDeviceLocale())));
  EXPECT_EQ(controller.locale(), QStringLiteral("de_AT"));
  EXPECT_EQ(AppLocale::current(), QStringLiteral("de_AT"));
  EXPECT_EQ(LocaleController::lastFormattingLocale(), QStringLiteral("de_AT"));
  EXPECT_TRUE(controller.loadedS());
  // Once separator and case are evened out, de-at equals de_AT, so this call changes nothing and
  // notified stays at 1.
  ASSERT_TRUE(test::runVoidTask(controller.setLocale(QStringLiteral("de-at"))));
  EXPECT_EQ(notified, 1);
}

TEST_F(LocaleControllerTest, ALanguageOutsideTheCatalogueReadsEnglish) {
  auto& controller = LocaleController::instance();
  // Swedish has its own texts; loading it first lets the loop show that English replaces the
  // previous texts instead of leaving them in place.
  ASSERT_TRUE(test::runVoidTask(controller.setLocale(QStringLiteral("sv"))));
  EXPECT_EQ(l10n::S::current()->localeName(), QStringLiteral("sv"));
  EXPECT_EQ(intl::defaultLocale(), QStringLiteral("sv"));
  EXPECT_TRUE(intl::messageLookup()->localeExists(QStringLiteral("sv")));
  int notified = 0;
  // Subscribed after the switch to sv, so the 3 expected below belong to the loop. Each name
  // differs from the locale before it, which is enough for a notification although the texts are
  // English each time.
  const ChangeSubscription listening(&controller, [&] { ++notified; });
  for (const char* name : {"nl", "ja_JP", "C"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(test::runVoidTask(controller.setLocale(QString::fromLatin1(name))));
    const auto loaded = std::dynamic_pointer_cast<const l10n::S>(controller.loadedS());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->localeName(), QStringLiteral("en"));
    EXPECT_EQ(TextCatalogue::current().text(u"thisDevice"), QStringLiteral("This device"));
    // Calling loadS() directly gives English too, so the fallback does not depend on the
    // controller.
    const auto direct =
        std::dynamic_pointer_cast<const l10n::S>(*test::runTask(loadS(QString::fromLatin1(name))));
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->localeName(), QStringLiteral("en"));
  }
  EXPECT_EQ(notified, 3);
  // The requested locale is kept, in lower case, even though its texts are English.
  EXPECT_EQ(AppLocale::current(), QStringLiteral("c"));
  // The C locale's application catalogue name; its table is English.
  EXPECT_EQ(intl::defaultLocale(), QStringLiteral("c"));
}

// What the listeners redraw reads in the new language, the attachments' file kinds too.
TEST_F(LocaleControllerTest, ListenersReadTheFileKindsOfTheNewLanguage) {
  auto& controller = LocaleController::instance();
  std::optional<QString> seen;
  // The text is read inside the notification, so the test fails if setLocale() notifies before the
  // catalogue has changed.
  const ChangeSubscription listening(&controller,
                                     [&] { seen = fileType2Desc(QStringLiteral(".zip")); });
  ASSERT_TRUE(test::runVoidTask(controller.setLocale(QStringLiteral("de"))));
  EXPECT_EQ(seen, QStringLiteral("ZIP-Komprimierung"));
  ASSERT_TRUE(test::runVoidTask(controller.setLocale(QStringLiteral("fr_CA"))));
  EXPECT_EQ(seen, QStringLiteral("Compression ZIP"));
  ASSERT_TRUE(test::runVoidTask(controller.setLocale(QStringLiteral("en"))));
  EXPECT_EQ(seen, QStringLiteral("ZIP compression"));
  resetFileTypesForTests();
}

TEST_F(LocaleControllerTest, PrimaryDeviceLocaleWithoutListIsEnglish) {
  setDeviceLocalesForTests(QStringList{});
  EXPECT_EQ(primaryDeviceLocale(), QStringLiteral("en"));
}

// "C" and "POSIX" (LANG=C.UTF-8) and languages outside the catalogue are no device locale: the
// interface is English, not the Czech of the picker's first row.
TEST_F(LocaleControllerTest, CPosixAndUnsupportedDeviceLocalesCountAsNone) {
  // The first usable entry wins and keeps its region: of nl_NL, sv_SE, de the Dutch is passed
  // over, sv_SE is taken and de is not reached. With no usable entry the result is en.
  const struct {
    QStringList device;
    const char* primary;
  } cases[] = {
      {{"c"}, "en"},
      {{"C"}, "en"},
      {{"POSIX"}, "en"},
      {{"nl_NL"}, "en"},
      {{"c", "de_AT"}, "de_AT"},
      {{"nl_NL", "sv_SE", "de"}, "sv_SE"},
      {{"en_US"}, "en_US"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device.join(',').toStdString());
    setDeviceLocalesForTests(c.device);
    EXPECT_EQ(primaryDeviceLocale(), QString::fromLatin1(c.primary));
  }
}

TEST_F(LocaleControllerTest, AnUnsupportedLocaleIsLoggedInTheClientsOwnWords) {
  test::LogCapture capture;
  // Falling back is not a failure: the task still yields texts, and the single warning quotes the
  // locale asked for.
  ASSERT_TRUE(test::runTask(loadS(QStringLiteral("c"))));
  const QStringList warnings = capture.messages(LogLevel::Warning);
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_EQ(warnings.first(),
            QStringLiteral("loadS: no texts for the locale \"c\", using English"));
}

}  // namespace
}  // namespace mervo::locale_controller_test

namespace mervo::locale_controller_test {
namespace {

// A stored choice goes before the device list: with de_AT on the device, storing sv gives sv.
TEST_F(LocaleControllerTest, TheStartLocaleIsTheUsersChoiceElseTheDevicesFirst) {
  setDeviceLocalesForTests(QStringList{QStringLiteral("de_AT")});
  EXPECT_EQ(initialInterfaceLocale(), QStringLiteral("de_AT"));
  ASSERT_TRUE(test::runTask(PreferencesManager::instance().setString(
      QString::fromLatin1(LocaleSettingsSource::kSelectedLocaleKey), QStringLiteral("sv"))));
  EXPECT_EQ(initialInterfaceLocale(), QStringLiteral("sv"));
  auto fake = std::make_shared<test::FakeLocaleSettings>();
  LocaleSettingsSource::setInstance(fake);
  // The fake source offers no choice, so the device's de_AT returns although sv is still in the
  // preferences. The choice is read through whichever source is installed.
  EXPECT_EQ(initialInterfaceLocale(), QStringLiteral("de_AT"));
  LocaleSettingsSource::setInstance(nullptr);
}

}  // namespace
}  // namespace mervo::locale_controller_test
