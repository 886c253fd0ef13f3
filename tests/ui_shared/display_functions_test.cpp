/*
 * Checks the shared display helpers: duration texts, colour changes, code text style, widget
 * capture, app info and log export, the tray's badge count and the prompt that resets a chat's
 * appearance. Tests that touch files share a fixture that points the platform directories into a
 * temporary folder. Most coroutines are run to their end in place, but the prompt's is started
 * detached, because the test must press a button while it waits. The theme, tray, file sharing and
 * chat services are process-wide, so tests that replace or change them put them back afterwards.
 */
#include "ui/shared/display_functions.h"
#include "config/application_configuration.h"
#include "config/globals.h"
#include "functions/async.h"
#include "functions/color_functions.h"
#include "functions/errors.h"
#include "functions/file_functions.h"
#include "functions/package_info.h"
#include "generated/l10n/l10n.h"
#include "platform/desktop_window.h"
#include "state/application_state.h"
#include "support/fake_platform.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/shared/tray_service.h"
#include "ui/shared/widget_ports.h"
#include "ui/theme/bundled_fonts.h"
#include "ui/theme/color_math.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"

#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace mervo::display_functions_test {
namespace {

using namespace std::chrono_literals;
namespace uf = ui_functions;

TEST(DisplayFunctionsTest, Durations) {
  struct Case {
    qint64 value;
    NiceFormatDurationType type;
    const char* text;
  };
  const Case cases[] = {
      {0, NiceFormatDurationType::time, "None"},
      {45, NiceFormatDurationType::time, "45 seconds"},
      {60, NiceFormatDurationType::time, "1 minute"},
      {90, NiceFormatDurationType::time, "1 minutes"},
      {120, NiceFormatDurationType::time, "2 minutes"},
      {0, NiceFormatDurationType::date, "Off"},
      {1, NiceFormatDurationType::date, "One day"},
      {7, NiceFormatDurationType::date, "One week"},
      {14, NiceFormatDurationType::date, "0 Months"},
      {30, NiceFormatDurationType::date, "One month"},
      {90, NiceFormatDurationType::date, "3 Months"},
      {365, NiceFormatDurationType::date, "One year"},
      {400, NiceFormatDurationType::date, "1 Years"},
      {730, NiceFormatDurationType::date, "2 Years"},
  };
  for (const auto& c : cases) {
    // Date cases count days, but the function takes seconds for both types: 7 becomes 604800
    // seconds and must come back as "One week". The type also picks the word for zero, "None" for
    // a time and "Off" for a date.
    const auto seconds = c.type == NiceFormatDurationType::time
                             ? std::chrono::seconds(c.value)
                             : std::chrono::seconds(std::chrono::days(c.value));
    EXPECT_EQ(uf::nicelyFormattedDuration(nullptr, seconds, c.type), QString::fromUtf8(c.text))
        << c.value;
  }
}

TEST(DisplayFunctionsTest, ColoursFromCssAndLightness) {
  // Six digits give an opaque colour, while eight carry the alpha first, so 80FF0000 keeps alpha
  // 0x80. The leading # is optional, and digits that aren't hexadecimal throw.
  EXPECT_EQ(colorFromCssColor(QStringLiteral("#FF0000"))->rgba(), 0xFFFF0000u);
  EXPECT_EQ(colorFromCssColor(QStringLiteral("80FF0000"))->rgba(), 0x80FF0000u);
  EXPECT_EQ(colorFromCssColor(QStringLiteral("#80FF0000"))->rgba(), 0x80FF0000u);
  EXPECT_THROW(colorFromCssColor(QStringLiteral("#GGHHII")), FormatError);

  // The colour is half transparent so that the alpha check means something: darkening must change
  // the lightness and leave the alpha at 0x80.
  const QColor teal = QColor::fromRgba(0x80129177);
  const QColor dark = uf::darkenColorBy(teal, 1);
  EXPECT_DOUBLE_EQ(toHsl(dark).lightness, 0);
  EXPECT_EQ(dark.alpha(), 0x80);
  EXPECT_DOUBLE_EQ(toHsl(uf::darkenColorBy(teal, 2)).lightness, 0);  // negative factor: 0
  // Starts from lightness 0.8, close enough to the top that the default step reaches it; the
  // result must be exactly 1.
  const QColor light = colorWithLightness(QColor::fromRgba(0xFF129177), 0.8);
  EXPECT_DOUBLE_EQ(toHsl(uf::lightenColorBy(light)).lightness, 1);
}

TEST(DisplayFunctionsTest, TanCodeStyleInBothThemes) {
  test::UiFixture ui;
  // The mode change is a coroutine and has to finish before the style is read, or the colour could
  // still be the other theme's.
  ASSERT_TRUE(test::runVoidTask(ThemeController::instance().setMode(ThemeMode::dark)));
  auto dark = uf::tanCodeStyle(&ui.window);
  EXPECT_EQ(dark.color.rgba(), 0xFFF4F5F7u);
  // Without a second argument the base size of 24 is scaled by 1.75, giving 42; the later call
  // passes 1.0 and gets the plain 24.
  EXPECT_DOUBLE_EQ(logicalPixelSize(dark.font), 24 * 1.75);
  EXPECT_EQ(dark.font.weight(), QFont::DemiBold);
  EXPECT_EQ(dark.font.families().value(0), QStringLiteral("Source Code Pro"));
  loadBundledFonts();
  // QFontInfo reports the font Qt really matched, not the one asked for, so the bundled fonts must
  // be loaded before it is made.
  const QFontInfo face(dark.font);  // the bundled face, not a stand-in
  EXPECT_EQ(face.family(), QStringLiteral("Source Code Pro"));
  EXPECT_EQ(face.styleName(), QStringLiteral("Semibold"));
  ASSERT_TRUE(test::runVoidTask(ThemeController::instance().setMode(ThemeMode::light)));
  auto light = uf::tanCodeStyle(&ui.window, 1.0);
  EXPECT_EQ(light.color.rgba(), 0xFF0F0F0Fu);
  EXPECT_DOUBLE_EQ(logicalPixelSize(light.font), 24);
  // The theme controller is shared by the whole process, so the mode set here must not reach later
  // tests.
  ThemeController::resetForTests();
}

// Gives each test its own directories under a temporary folder, which QTemporaryDir removes with
// the fixture. Whatever a test installs or sets globally is undone in TearDown(), which also runs
// when an ASSERT has ended the test early.
class FileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    // The directories are set before the file functions start, so that these work inside the
    // temporary folder and not in the user's own.
    setPlatformDirectoriesForTests(PlatformDirectories{root.filePath(QStringLiteral("support")),
                                                       root.filePath(QStringLiteral("cache")),
                                                       root.filePath(QStringLiteral("tmp"))});
    // A task that gives no result counts as false here, and a fatal failure in SetUp() keeps the
    // test body from running.
    ASSERT_TRUE(test::runTask(ovInitFileFunctions()).value_or(false));
  }
  void TearDown() override {
    FileSharing::install(nullptr);
    resetFileFunctionsForTests();
    setPlatformDirectoriesForTests(std::nullopt);
    setCurrentPackageInfo(std::nullopt);
  }
  QTemporaryDir root;
};

TEST_F(FileFixture, CaptureOfAShownWidgetIsAJpegFile) {
  test::UiFixture ui(300, 200);
  auto* label = new QLabel(QStringLiteral("invite"), &ui.window);
  label->resize(120, 40);
  label->show();
  // There are two layers of optional, one from running the task and one from the capture; value_or
  // folds them, so an unfinished task and an empty capture both fail the next check.
  const auto bytes = test::runTask(uf::captureWidgetToJpg(label)).value_or(std::nullopt);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(QImage::fromData(*bytes, "JPG").isNull(), false);
  const auto path = test::runTask(uf::captureWidgetToJpgFile(label)).value_or(std::nullopt);
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->endsWith(QStringLiteral("/invite.jpg")));
  // The `file` tool judges the content and not the .jpg ending, and -b leaves the path out so that
  // the output begins with the type. The tool must be installed: if it can't start,
  // waitForFinished() gives false.
  QProcess file;
  file.start(QStringLiteral("file"), {QStringLiteral("-b"), *path});
  ASSERT_TRUE(file.waitForFinished(5000));
  EXPECT_TRUE(file.readAllStandardOutput().startsWith("JPEG image data"));
}

TEST_F(FileFixture, CaptureOfAHiddenWidgetGivesNothing) {
  // Made before the capture so that the warning is recorded.
  test::LogCapture logs;
  // Never shown, so the capture must give no path, write no invite.jpg to the cache directory and
  // log its warning exactly once.
  QWidget hidden;
  const auto path = test::runTask(uf::captureWidgetToJpgFile(&hidden)).value_or(std::nullopt);
  EXPECT_FALSE(path.has_value());
  EXPECT_FALSE(QFile::exists(*ovGetCacheDirectory() + QStringLiteral("/invite.jpg")));
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("captureWidgetToJpg: No context!")), 1);
}

// Records the lock screen flag at the moment of sharing, since afterwards the test can only see
// that it has been cleared again.
class FakeSharing : public FileSharing {
 public:
  QCoro::Task<> shareFile(QString path) override {
    paths << path;
    // Read inside the call: a later look would miss a flag that is set just for the duration of
    // the share.
    lockPassive << ApplicationState::instance().lockScreenSuppressed();
    co_return;
  }
  QStringList paths;
  QList<bool> lockPassive;
};

TEST_F(FileFixture, AppInfoMenuAndLogExport) {
  test::UiFixture ui;
  auto* button = uf::getAppInfoMenu(&ui.window);
  EXPECT_EQ(button->toolTip(), QStringLiteral("Application info"));
  // The menu opens 45 pixels below the button's top left corner, in global coordinates.
  EXPECT_EQ(button->menuPosition(), button->mapToGlobal(QPoint(0, 45)));
  QMenu* menu = button->buildMenu();
  const auto actions = menu->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_FALSE(actions[0]->isEnabled());
  auto* title = menu->findChild<QLabel*>(QStringLiteral("appInfoMenuTitle"));
  ASSERT_TRUE(title);
  // No package info is set yet, so the version and build fall back to 1.0.0 and 1. Once it is set,
  // further down, the same pattern gives "mervo 2.3.4 (77)".
  EXPECT_EQ(title->text(),
            ApplicationConfiguration::instance().appName() + QStringLiteral(" 1.0.0 (1)"));

  FakeSharing sharing;
  FileSharing::install(&sharing);
  // Without file functions there is no log path: nothing shared, the flag cleared anyway.
  resetFileFunctionsForTests();
  EXPECT_TRUE(test::runVoidTask(uf::exportLog()));
  EXPECT_TRUE(sharing.paths.isEmpty());
  EXPECT_FALSE(ApplicationState::instance().lockScreenSuppressed());

  // Starts the file functions again after the reset; the directories from SetUp() still apply, and
  // without this ovGetLogDirectory() would have no path to give.
  ASSERT_TRUE(test::runTask(ovInitFileFunctions()).value_or(false));
  const QString logs = *ovGetLogDirectory();
  QFile day(logs + QStringLiteral("/day.log"));
  ASSERT_TRUE(day.open(QIODevice::WriteOnly));
  day.write("line\n");
  // Closing writes the buffered line to disk before the export looks at the directory.
  day.close();
  auto* tile = menu->findChild<CustomListTile*>(QStringLiteral("appInfoMenuExportLog"));
  ASSERT_TRUE(tile);
  EXPECT_TRUE(test::runVoidTask(uf::exportLog()));
  // One entry means one share in total, as the attempt without a log path added none, and true
  // means the flag was up while it ran.
  EXPECT_EQ(sharing.lockPassive, QList<bool>{true});
  EXPECT_FALSE(ApplicationState::instance().lockScreenSuppressed());

  setCurrentPackageInfo(PackageInfo{QStringLiteral("mervo"), QStringLiteral("net.mervo.app"),
                                    QStringLiteral("2.3.4"), QStringLiteral("77")});
  EXPECT_EQ(uf::appInfoText(), QStringLiteral("mervo 2.3.4 (77)"));
}

TEST(DisplayFunctionsTest, BadgeCountDrivesTheTray) {
  test::UiFixture ui;
  test::FakeSystemTray tray;
  TrayService::instance().setTray(&tray);
  EXPECT_TRUE(test::runVoidTask(uf::updateBadgeCount(0)));
  // A count of 0 sets the plain icon once; it is kept to compare with the icons that follow.
  ASSERT_EQ(tray.icons.size(), 1);
  const QString plain = tray.icons.last();
  ui.advance(2000ms);
  EXPECT_EQ(tray.icons.size(), 1);  // no blinking

  EXPECT_TRUE(test::runVoidTask(uf::updateBadgeCount(3)));
  const QString attention = tray.icons.last();
  EXPECT_NE(attention, plain);
  ui.advance(500ms);
  // At least three icons by now: the plain one, the attention one for the count of 3, and the
  // plain one again after half a second.
  ASSERT_GE(tray.icons.size(), 3);
  EXPECT_EQ(tray.icons.last(), plain);  // blinking
  setWindowVisible(true);               // ends the blink chain
  // Lets a blink step that is still pending run out while the fake tray is installed, since the
  // tray is a local and is taken out next.
  ui.advance(500ms);
  TrayService::instance().setTray(nullptr);
}

// One object stands in for both services, so the test can check that the chat handed out by the
// lookup is the very one that gets reset.
class FakeChats : public ChatLookup, public AppearanceSettingsReset {
 public:
  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override {
    looked << guid;
    return guid == QStringLiteral("known") ? chat : nullptr;
  }
  QCoro::Task<> resetAppearanceSettings(std::shared_ptr<Chat> c) override {
    resets << c;
    co_return;
  }
  // The test needs a chat only as a distinct, non-null pointer, so an int provides the address. It
  // must never be read as a Chat, and the deleter casts back so that the int is freed as what it
  // is.
  std::shared_ptr<Chat> chat = std::shared_ptr<Chat>(
      reinterpret_cast<Chat*>(new int(1)), [](Chat* p) { delete reinterpret_cast<int*>(p); });
  // Mutable because the lookup that fills it is const.
  mutable QStringList looked;
  QList<std::shared_ptr<Chat>> resets;
};

// The mark is set only after the awaited prompt has ended, so `done` covers the answer, the reset
// and the callback. The pointers lead to the test's locals, which must outlive the coroutine.
QCoro::Task<> askThenMark(int* callbacks, bool* done) {
  std::function<void()> onReset = [callbacks] { ++*callbacks; };
  co_await uf::askResetAppearance(QStringLiteral("known"), std::move(onReset));
  *done = true;
}

TEST(DisplayFunctionsTest, ResetCardAsksThenResetsThenCallsBack) {
  test::UiFixture ui;
  FakeChats chats;
  ChatLookup::install(&chats);
  AppearanceSettingsReset::install(&chats);
  int callbacks = 0;
  QStringList order;

  auto* card = uf::resetAppearanceWidget(QStringLiteral("known"), &ui.window, [&] { ++callbacks; });
  auto* tile = card->findChild<CustomListTile*>(QStringLiteral("resetAppearanceEntry"));
  ASSERT_TRUE(tile);

  // Cancel: nothing.
  bool done = false;
  // Starts the prompt, presses one button and lets the coroutine finish. Events are processed
  // before the press so the alert is up, and after it so the waiting coroutine can go on. A failed
  // ASSERT leaves only this lambda, not the test.
  auto run = [&](AlertDialogButton press) {
    done = false;
    runDetached(askThenMark(&callbacks, &done), QStringLiteral("test"));
    test::UiFixture::processEvents();
    const auto alert = AlertDialogService::instance().topAlert();
    ASSERT_TRUE(alert.has_value());
    EXPECT_EQ(alert->title, l10n::S::current()->resetAppearanceSettingsToGlobal());
    ASSERT_EQ(alert->buttons.size(), 2);
    EXPECT_FALSE(alert->buttons[0].destructive);
    EXPECT_TRUE(AlertDialogService::instance().press(press));
    test::UiFixture::processEvents();
  };
  // The default button is the one that cancels: the prompt ends, but nothing is reset and the
  // callback isn't called.
  run(AlertDialogButton::defaultButton);
  EXPECT_TRUE(done);
  EXPECT_EQ(callbacks, 0);
  EXPECT_TRUE(chats.resets.isEmpty());

  // The alternate button confirms, giving one reset and one callback; both counts started at zero
  // because the cancelled run added nothing.
  run(AlertDialogButton::alternateButton);
  EXPECT_TRUE(done);
  EXPECT_EQ(callbacks, 1);
  ASSERT_EQ(chats.resets.size(), 1);
  EXPECT_EQ(chats.resets[0], chats.chat);
  delete card;
  // Both services point at `chats`, a local, so they are cleared before it goes out of scope.
  ChatLookup::install(nullptr);
  AppearanceSettingsReset::install(nullptr);
}

}  // namespace
}  // namespace mervo::display_functions_test
