/*
 * Checks the interface language from the picker's rows to the locale that a start uses. The name
 * functions are called directly with a language and an interface language, while the controller
 * tests follow one change through its steps: the locale is stored, the strings are loaded, then
 * listeners are told. The controller, the device locales and the settings source are shared by the
 * process, so each test sets the ones it depends on or relies on the fixture's fresh start.
 */
#include "application/locale_controller.h"

#include "app_test_env.h"
#include "application/settings_hooks.h"
#include "support/fake_settings_hooks.h"

namespace mervo {
namespace {

using LocaleControllerTest = test::AppTestEnv;

TEST_F(LocaleControllerTest, PickerRowsForGerman) {
  const auto rows =
      getLanguageInfoListByLanguageCode(QStringLiteral("de"), QStringLiteral("System"));
  // One row for the system's language plus 15 supported languages.
  ASSERT_EQ(rows.size(), 16);
  // The system row has no locale, which is how a caller tells it from a real language; both its
  // names are the label passed in.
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
  // Starts at 1 because row 0 has no locale to dereference. The rows follow the order of the
  // supported codes and not the translated names: "Tschechisch" (cs) stands before "Deutsch" (de).
  for (qsizetype i = 1; i < rows.size(); ++i) order << *rows[i].locale;
  EXPECT_EQ(order, supportedLanguages());
}

TEST_F(LocaleControllerTest, UnknownInterfaceLanguageUsesTheCzechRow) {
  const auto rows =
      getLanguageInfoListByLanguageCode(QStringLiteral("nl"), QStringLiteral("Systeem"));
  ASSERT_EQ(rows.size(), 16);
  // There are no Dutch names, so the translated column falls back to Czech, while the native names
  // stay as they are. Rows 2 and 4 are de and en, after cs and el.
  EXPECT_EQ(rows[2].name, QStringLiteral("Němčina"));
  EXPECT_EQ(rows[4].name, QStringLiteral("Angličtina"));
  EXPECT_EQ(rows[4].nativeName, QStringLiteral("English"));
}

TEST_F(LocaleControllerTest, LanguageNames) {
  EXPECT_EQ(getLanguageName(QStringLiteral("uk"), QStringLiteral("hu")), QStringLiteral("Ukrán"));
  EXPECT_EQ(getLanguageName(QStringLiteral("xx"), QStringLiteral("en")), QStringLiteral("Unknown"));
  // Unlike the picker's list, a single look-up does not fall back to Czech: an interface language
  // without names gives "Unknown", just as an unknown language does.
  EXPECT_EQ(getLanguageName(QStringLiteral("de"), QStringLiteral("nl")), QStringLiteral("Unknown"));
  EXPECT_EQ(getLanguageName(QStringLiteral("de"), QStringLiteral("ru")),
            QStringLiteral("немецкий"));
  // The old code for Hebrew becomes the current one, and the region is dropped.
  EXPECT_EQ(canonicalLanguageCode(QStringLiteral("iw_IL")), QStringLiteral("he"));
}

TEST_F(LocaleControllerTest, SetLocaleSetsTheFormattingDefaultAndNotifiesOnce) {
  auto& controller = LocaleController::instance();
  EXPECT_EQ(controller.locale(), QStringLiteral("en"));
  EXPECT_FALSE(controller.loadedS());
  int notified = 0;
  controller.addListener([&] { ++notified; });
  // Only the first entry counts as the primary locale, so en_US plays no part.
  setDeviceLocalesForTests(QStringList{QStringLiteral("de_AT"), QStringLiteral("en_US")});
  ASSERT_TRUE(test::runVoidTask(controller.setLocale(primaryDeviceLocale())));
  EXPECT_EQ(controller.locale(), QStringLiteral("de_AT"));
  EXPECT_EQ(AppLocale::current(), QStringLiteral("de_AT"));
  EXPECT_EQ(LocaleController::lastFormattingLocale(), QStringLiteral("de_AT"));
  EXPECT_TRUE(controller.loadedS());
  // "de-at" differs from the current locale only in separator and case, so it counts as the same
  // one and the listener is not called a second time.
  ASSERT_TRUE(test::runVoidTask(controller.setLocale(QStringLiteral("de-at"))));
  EXPECT_EQ(notified, 1);
}

TEST_F(LocaleControllerTest, UnsupportedLocaleFailsAfterSettingItWithoutNotifying) {
  auto& controller = LocaleController::instance();
  // Loads Swedish first, so there are strings that the failed change can be shown to leave in
  // place. The listener is added afterwards and so counts the failed change alone.
  ASSERT_TRUE(test::runVoidTask(controller.setLocale(QStringLiteral("sv"))));
  const auto swedish = controller.loadedS();
  int notified = 0;
  controller.addListener([&] { ++notified; });
  EXPECT_THROW(test::runVoidTask(controller.setLocale(QStringLiteral("nl"))), MervoError);
  // The new locale is stored before its strings are loaded, so the failure leaves nl as the locale
  // beside the Swedish strings. Callers that catch the error must expect this mix.
  EXPECT_EQ(controller.locale(), QStringLiteral("nl"));
  EXPECT_EQ(AppLocale::current(), QStringLiteral("nl"));
  EXPECT_EQ(controller.loadedS(), swedish);
  EXPECT_EQ(notified, 0);
  try {
    test::runTask(loadS(QStringLiteral("nl")));
  } catch (const MervoError& e) {
    EXPECT_TRUE(e.message().startsWith(
        QStringLiteral("S.delegate failed to load unsupported locale \"nl\".")));
  }
}

TEST_F(LocaleControllerTest, PrimaryDeviceLocaleWithoutListIsEnglish) {
  setDeviceLocalesForTests(QStringList{});
  // An empty device list gives a usable locale and no error.
  EXPECT_EQ(primaryDeviceLocale(), QStringLiteral("en"));
}

}  // namespace
}  // namespace mervo

namespace mervo {
namespace {

TEST_F(LocaleControllerTest, TheStartLocaleIsTheUsersChoiceElseTheDevicesFirst) {
  setDeviceLocalesForTests(QStringList{QStringLiteral("de_AT")});
  EXPECT_EQ(initialInterfaceLocale(), QStringLiteral("de_AT"));
  ASSERT_TRUE(test::runTask(PreferencesManager::instance().setString(
      QString::fromLatin1(LocaleSettingsSource::kSelectedLocaleKey), QStringLiteral("sv"))));
  EXPECT_EQ(initialInterfaceLocale(), QStringLiteral("sv"));
  auto fake = std::make_shared<test::FakeLocaleSettings>();
  // The preference still holds sv, yet the answer returns to de_AT: once a settings source is
  // installed, its choice counts and not the stored string, and this fake has made none.
  LocaleSettingsSource::setInstance(fake);
  EXPECT_EQ(initialInterfaceLocale(), QStringLiteral("de_AT"));
  // The instance is global, so the fake is removed before other tests can meet it.
  LocaleSettingsSource::setInstance(nullptr);
}

}  // namespace
}  // namespace mervo
