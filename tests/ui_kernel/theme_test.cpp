/*
 * Checks how the theme mode is chosen, stored and announced, how the base themes are cached, and
 * how the slider's tick marks are drawn. ThemeController holds the mode and PlatformTheme answers
 * from it; in system mode the answer comes from the platform's colour scheme. Fakes stand in for
 * the store and the scheme, and must be installed before the controller is first used, since it
 * reads its mode when it is created.
 */
#include "platform/color_scheme.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "ui/theme/platform_theme.h"
#include "ui/theme/slider_tick_mark.h"
#include "ui/theme/theme_controller.h"

#include <gtest/gtest.h>

namespace mervo::theme_test {
namespace {

class FakeThemeModeStore : public ThemeModeStore {
 public:
  std::optional<QString> stored;
  // When false, a flush is still logged in events but not counted, which models settings that have
  // no account to go to.
  bool accountLoaded = true;
  int writes = 0;
  int flushes = 0;
  // One log for the store's calls and the test's own "notify" entries, so that their order can be
  // compared as a single list.
  QStringList events;
  // Goes through the real text conversion, so a test can put any text into stored and see what
  // mode comes of it.
  ThemeMode themeMode() const override { return themeModeFromText(stored); }
  void setThemeMode(ThemeMode mode) override {
    ++writes;
    stored = themeModeText(mode);
    events << "set";
  }
  QCoro::Task<> flushSettings(bool shouldNotify) override {
    // The controller has told its listeners before it saves, so the flush must not be asked to
    // notify again.
    EXPECT_FALSE(shouldNotify);
    events << "flush";
    if (accountLoaded) ++flushes;
    co_return;
  }
};

class FakeColorScheme : public SystemColorScheme {
 public:
  bool dark = false;
  bool prefersDark() const override { return dark; }
};

class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops a controller left from earlier, so that the next instance() call builds one that reads
    // the fake store.
    ThemeController::resetForTests();
    ThemeModeStore::setInstance(store);
    SystemColorScheme::setInstance(scheme);
  }
  void TearDown() override {
    ThemeController::resetForTests();
    ThemeModeStore::setInstance(nullptr);
    SystemColorScheme::setInstance(nullptr);
  }
  // The test keeps its own handle on each fake, to change its fields while the fake is installed.
  std::shared_ptr<FakeThemeModeStore> store = std::make_shared<FakeThemeModeStore>();
  std::shared_ptr<FakeColorScheme> scheme = std::make_shared<FakeColorScheme>();
};

TEST_F(ThemeTest, ChatStreamAppBarColour) {
  EXPECT_EQ(PlatformTheme::chatStreamAppBarColor(mervoLightTheme())->rgba(), 0xE4F9FAFB);
  EXPECT_EQ(PlatformTheme::chatStreamAppBarColor(mervoDarkTheme())->rgba(), 0xC8000000);
  MervoTheme bare = mervoLightTheme();
  // With no app bar background there is nothing to derive from, and the result is empty instead of
  // a default colour.
  bare.appBarBackground.reset();
  EXPECT_FALSE(PlatformTheme::chatStreamAppBarColor(bare));
}

TEST_F(ThemeTest, SystemModeFollowsThePlatformLayer) {
  auto& theme = PlatformTheme::instance();
  EXPECT_EQ(ThemeController::instance().mode(), ThemeMode::system);
  EXPECT_FALSE(theme.isDarkMode());
  EXPECT_FALSE(theme.themeColorsOf().isDark());
  // The scheme changes without any notification, so the new answers show that it is asked again at
  // each call and not remembered.
  scheme->dark = true;
  EXPECT_TRUE(theme.isDarkMode());
  EXPECT_TRUE(theme.themeColorsOf().isDark());
  EXPECT_EQ(theme.chatStreamAppBarColor()->rgba(), 0xC8000000);
}

TEST_F(ThemeTest, SetModeNotifiesBeforeTheWriteAndNotForTheSameMode) {
  // The capture must exist before instance() is first called, because creating the controller logs
  // the starting mode.
  test::LogCapture logs;
  auto& controller = ThemeController::instance();
  EXPECT_EQ(logs.messagesAfter(LogLevel::Fine, "_mode => "), QStringList{"system"});
  int notified = 0;
  const ChangeSubscription listening(&controller, [&] {
    ++notified;
    store->events << "notify";
  });
  ASSERT_TRUE(test::runVoidTask(controller.setMode(ThemeMode::system)));
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(store->writes, 0);
  ASSERT_TRUE(test::runVoidTask(controller.setMode(ThemeMode::dark)));
  EXPECT_EQ(store->events, (QStringList{"notify", "set", "flush"}));
  EXPECT_EQ(store->stored, "dark");
  EXPECT_TRUE(PlatformTheme::instance().isDarkMode());
  // The request for the mode already in force is logged too, although it neither notifies nor
  // writes.
  EXPECT_EQ(logs.messagesAfter(LogLevel::Fine, "setMode: => "), (QStringList{"system", "dark"}));

  // Without an account nothing reaches any preferences, but the mode is in force.
  store->accountLoaded = false;
  ASSERT_TRUE(test::runVoidTask(controller.setMode(ThemeMode::light)));
  EXPECT_EQ(store->flushes, 1);
  EXPECT_EQ(controller.mode(), ThemeMode::light);
}

TEST_F(ThemeTest, ReloadTakesTheStoredModeAndNotifiesOnlyOnAChange) {
  auto& controller = ThemeController::instance();
  int notified = 0;
  const ChangeSubscription listening(&controller, [&] { ++notified; });
  store->stored = "dark";
  EXPECT_EQ(controller.reload(), ThemeMode::dark);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(controller.reload(), ThemeMode::dark);
  EXPECT_EQ(notified, 1);
  // Matching is exact, so "Dark" is as unknown as "auto" and falls back to system. Only the first
  // of the three changes the mode, from dark to system, which brings the count to 2; the rest
  // leave it there.
  for (const char* text : {"Dark", "auto", ""}) {
    store->stored = QString::fromLatin1(text);
    EXPECT_EQ(controller.reload(), ThemeMode::system) << text;
  }
  store->stored.reset();
  EXPECT_EQ(controller.reload(), ThemeMode::system);
  EXPECT_EQ(notified, 2);
}

TEST_F(ThemeTest, BaseThemesKeepTheCompanyColoursOfTheirFirstUse) {
  CustomColors::resetForTests();
  // Earlier tests may have built the base themes already, and the company accent is taken only
  // when they are built.
  resetBaseThemesForTests();
  AppTheme company = CustomColors::defaultTheme();
  company.accentColor = QColor::fromRgba(0xFF123456);
  CustomColors::instance().setTheme(company);
  EXPECT_EQ(mervoLightTheme().bottomBarSelected.rgba(), 0xFF123456);
  EXPECT_EQ(mervoLightTheme().schemePrimary.rgba(), 0xFF123456);
  CustomColors::resetForTests();
  // The cached theme keeps the old accent while the palette, read afresh on the next line, is back
  // at its default.
  EXPECT_EQ(mervoLightTheme().bottomBarSelected.rgba(), 0xFF123456);
  EXPECT_EQ(LightThemeColors::instance().accentColor().rgba(), 0xFF129177);
  // The text theme is applied at every call.
  setTextThemeProvider([] { return TextTheme{QStringLiteral("Lato"), 18}; });
  EXPECT_EQ(mervoDarkTheme().text.bodyMedium, 18);
  setTextThemeProvider(nullptr);
  EXPECT_EQ(mervoDarkTheme().text.bodyMedium, 14);
  EXPECT_EQ(mervoDarkTheme().listRowSelected.rgba(), 0xFF393C40);
  EXPECT_EQ(mervoLightTheme().listRowSelected.rgba(), 0xFFD2D5D9);
  // Drops the light theme built with the company accent, so later tests do not get it.
  resetBaseThemesForTests();
}

TEST(SliderTickMarkTest, ALineTenLongAndFourWideActiveUnderTheThumb) {
  SliderTickColors colors{Qt::green, Qt::gray, Qt::darkGreen, Qt::darkGray, 4};
  // The size is half the track height both ways: a height of 4 gives 2 by 2.
  EXPECT_EQ(OrvanoSliderTickMarkShape::getPreferredSize(colors), QSizeF(2, 2));
  const auto under =
      OrvanoSliderTickMarkShape::tickMark({50, 10}, colors, 1.0, Qt::LeftToRight, {50, 10});
  ASSERT_TRUE(under);
  EXPECT_TRUE(under->active);
  EXPECT_EQ(under->color, QColor(Qt::green));
  EXPECT_DOUBLE_EQ(under->line.length(), 10);
  EXPECT_DOUBLE_EQ(under->width, 4);
  // The mark at 60 lies beyond the thumb at 50, so it is inactive from left to right; a mark level
  // with the thumb, as above, counts as active. Right to left, the same two positions make it
  // active.
  const auto right =
      OrvanoSliderTickMarkShape::tickMark({60, 10}, colors, 0.0, Qt::LeftToRight, {50, 10});
  EXPECT_FALSE(right->active);
  EXPECT_EQ(right->color, QColor(Qt::darkGray));
  EXPECT_TRUE(
      OrvanoSliderTickMarkShape::tickMark({60, 10}, colors, 1, Qt::RightToLeft, {50, 10})->active);
  // A track without height gets no mark at all, not one of zero width.
  colors.trackHeight = 0;
  EXPECT_FALSE(OrvanoSliderTickMarkShape::tickMark({0, 0}, colors, 1, Qt::LeftToRight, {0, 0}));
}

}  // namespace
}  // namespace mervo::theme_test
