/*
 * Tests the root of the application without a real desktop: how stored window values become a
 * placement, how window events are stored or turned into hiding and quitting, and what the root
 * does at start with its routes, main window, web view check, links and locale. Preferences live
 * in an in-memory fake that also records the order of writes. The window, the tray, the exit
 * function and the locales are replaced through process-wide setters. Each test therefore installs
 * its fakes before the object under test runs and takes them out at its end, since many of them
 * are locals of the test.
 */
#include "ui/root/orvano.h"
#include "functions/async.h"
#include "platform/app_links.h"
#include "platform/desktop_window.h"
#include "platform/web_view_runtime.h"
#include "state/device_state.h"
#include "state/locale_controller.h"
#include "support/fake_platform.h"
#include "support/fake_state_services.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "ui/root/main_window.h"
#include "ui/root/window_geometry.h"
#include "ui/root/window_listener.h"
#include "ui/shared/tray_service.h"
#include "ui/widgets/alert_dialog.h"

#include <QHash>
#include <QMargins>

#include <QStackedWidget>
#include <cmath>

#include <gtest/gtest.h>

namespace mervo::orvano_test {
namespace {

// Keeps the doubles in memory. A test can seed values directly, which leaves writes untouched, so
// writes lists only what the code under test stored.
class FakeDoublePreferences : public DoublePreferences {
 public:
  QHash<QString, double> values;
  QStringList writes;
  // A missing key gives nullopt and not 0, so the caller can tell an unset position from one
  // stored at the screen's edge.
  std::optional<double> getDouble(const QString& key) const override {
    if (!values.contains(key)) return std::nullopt;
    return values.value(key);
  }
  QCoro::Task<bool> setDouble(QString key, double value) override {
    // The key is recorded even when the value is the same as before, so repeated writes can be
    // counted.
    writes << key;
    values.insert(key, value);
    co_return true;
  }
};

// The stored values are read one by one, each with its own default: with only the width stored as
// 900, the size becomes 900 x 1024. The position is the exception, as it needs both edges.
TEST(WindowGeometryTest, DefaultsAndCentringNeedBothEdges) {
  FakeDoublePreferences preferences;
  WindowOptions options = windowOptionsFrom(preferences);
  EXPECT_EQ(options.size, QSizeF(1536, 1024));
  EXPECT_EQ(options.minimumSize, QSizeF(768, 512));
  EXPECT_TRUE(options.centred());
  // One edge alone does not make a position: with only the x value of 40.5 stored the window is
  // still centred.
  preferences.values[kWindowDx] = 40.5;
  EXPECT_TRUE(windowOptionsFrom(preferences).centred());
  preferences.values[kWindowDy] = 30;
  preferences.values[kWindowWidth] = 900;
  options = windowOptionsFrom(preferences);
  ASSERT_FALSE(options.centred());
  EXPECT_EQ(*options.position, QPointF(40.5, 30));
  EXPECT_EQ(options.size, QSizeF(900, 1024));
}

// The screen's available area: the window and its frame fit inside; the Part's size and centring
// stay where they fit.
TEST(WindowGeometryTest, TheWindowIsFittedIntoTheScreensAvailableArea) {
  const QMargins noFrame;
  // The margins run left, top, right, bottom, so this frame adds 2 to the width and 29 to the
  // height.
  const QMargins titleBar(1, 28, 1, 1);
  const auto centred = [](QSizeF size) {
    WindowOptions options;
    options.size = size;
    return options;
  };
  const auto at = [](QPointF position, QSizeF size) {
    WindowOptions options;
    options.size = size;
    options.position = position;
    return options;
  };
  // Sizes are without the frame, positions are those of the frame's corner. Centred in 1920 x
  // 1080, 1536 x 1024 starts at (1920 - 1536) / 2 = 192 and (1080 - 1024) / 2 = 28. With the title
  // bar in 1600 x 972 the height shrinks to 972 - 29 = 943 and the left edge is (1600 - 1538) / 2
  // = 31. Half off the right edge, 802 wide with its frame, it moves back to 1280 - 802 = 478. In
  // the damaged row NaN becomes 0, 1e300 is held at 800 - 700 = 100 and the width of -5 becomes 1.
  const struct {
    const char* name;
    WindowOptions options;
    QRect available;
    QMargins frame;
    WindowPlacement expected;
  } cases[] = {
      {"fits: 1536 x 1024 centred",
       centred({1536, 1024}),
       QRect(0, 0, 1920, 1080),
       noFrame,
       {{192, 28}, {1536, 1024}, {768, 512}}},
      {"1600 x 1000 with a panel and a title bar",
       centred({1536, 1024}),
       QRect(0, 28, 1600, 972),
       titleBar,
       {{31, 28}, {1536, 943}, {768, 512}}},
      {"1280 x 800",
       centred({1536, 1024}),
       QRect(0, 0, 1280, 800),
       titleBar,
       {{0, 0}, {1278, 771}, {768, 512}}},
      {"smaller than the minimum",
       centred({1536, 1024}),
       QRect(0, 0, 640, 480),
       noFrame,
       {{0, 0}, {640, 480}, {640, 480}}},
      {"restored from a larger screen",
       at({1500, 900}, {1900, 1150}),
       QRect(0, 0, 1280, 800),
       noFrame,
       {{0, 0}, {1280, 800}, {768, 512}}},
      {"restored half off the right edge",
       at({1000, 100}, {800, 600}),
       QRect(0, 0, 1280, 800),
       titleBar,
       {{478, 100}, {800, 600}, {768, 512}}},
      {"restored above the top",
       at({100, -50}, {800, 600}),
       QRect(0, 0, 1280, 800),
       noFrame,
       {{100, 0}, {800, 600}, {768, 512}}},
      {"restored inside: unchanged",
       at({40.4, 30}, {900, 600}),
       QRect(0, 0, 1280, 800),
       noFrame,
       {{40, 30}, {900, 600}, {768, 512}}},
      {"second screen to the right",
       at({2000, 100}, {900, 600}),
       QRect(1920, 0, 1280, 800),
       noFrame,
       {{2000, 100}, {900, 600}, {768, 512}}},
      {"a damaged stored value",
       at({std::nan(""), 1e300}, {-5, 700}),
       QRect(0, 0, 1280, 800),
       noFrame,
       {{0, 100}, {1, 700}, {768, 512}}},
  };
  // The trace names the failing row, as the expectations are the same lines for the whole table.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowPlacement placement = placeWindow(c.options, c.available, c.frame);
    EXPECT_EQ(placement.frameTopLeft, c.expected.frameTopLeft);
    EXPECT_EQ(placement.size, c.expected.size);
    EXPECT_EQ(placement.minimumSize, c.expected.minimumSize);
    // Checks the fit apart from the table's numbers: the size grown by the frame's margins must
    // lie inside the available area.
    const QRect outer(placement.frameTopLeft, placement.size.grownBy(c.frame));
    EXPECT_TRUE(c.available.contains(outer));
  }
}

TEST(WindowListenerTest, EveryMoveAndResizeStoresAndCloseHidesWhilePrevented) {
  FakeDoublePreferences preferences;
  test::FakeDesktopWindow window;
  DesktopWindow::setInstance(&window);
  test::FakeSystemTray tray;
  TrayService::instance().setTray(&tray);
  WindowListener listener(&preferences);
  // A move writes the two position keys and a resize the two size keys; neither event touches the
  // other pair.
  ASSERT_TRUE(test::runVoidTask(listener.onWindowEvent("moved")));
  window.extent = QSizeF(1000, 700);
  ASSERT_TRUE(test::runVoidTask(listener.onWindowEvent("resize")));
  // A change of one pixel is enough for a second write of both size keys, so nothing is held back
  // or merged between events.
  window.extent = QSizeF(1001, 701);
  ASSERT_TRUE(test::runVoidTask(listener.onWindowEvent("resize")));
  EXPECT_EQ(preferences.writes, (QStringList{kWindowDx, kWindowDy, kWindowWidth, kWindowHeight,
                                             kWindowWidth, kWindowHeight}));
  EXPECT_EQ(preferences.values[kWindowWidth], 1001.0);
  EXPECT_EQ(preferences.values[kWindowDy], 20.0);

  // The visible flag is shared by the process, so it is set here to give the close event something
  // to clear.
  setWindowVisible(true);
  ASSERT_TRUE(test::runVoidTask(listener.onWindowEvent("close")));
  EXPECT_FALSE(isWindowVisible());
  EXPECT_EQ(window.calls, QStringList{"hide"});
  // With close prevention off the listener leaves the window alone and does not hide it.
  window.preventClose = false;
  window.calls.clear();
  ASSERT_TRUE(test::runVoidTask(listener.onWindowEvent("close")));
  EXPECT_TRUE(window.calls.isEmpty());
  // The tray and the window are locals of this test, so the shared pointers to them are cleared
  // before they go out of scope.
  TrayService::instance().setTray(nullptr);
  DesktopWindow::setInstance(nullptr);
}

// Hidden without a tray icon the window could never come back: closing it quits as the tray's
// Quit does (caches written, close prevention off, exit code 0). So does a tray that went away.
TEST(WindowListenerTest, WithoutATrayClosingTheWindowQuits) {
  FakeDoublePreferences preferences;
  test::FakeDesktopWindow window;
  DesktopWindow::setInstance(&window);
  QList<int> exitCodes;
  // The exit is also noted among the window's calls, so that one list shows the order: close
  // prevention off first, then the exit.
  setExitApplicationForTests([&](int code) {
    exitCodes << code;
    window.calls << "exit";
  });
  test::FakeSystemTray tray;
  WindowListener listener(&preferences);
  for (const bool trayGone : {false, true}) {
    SCOPED_TRACE(trayGone ? "the tray went away" : "no tray at all");
    // The first round leaves close prevention off and both lists filled, so each round starts by
    // setting them back.
    window.calls.clear();
    window.preventClose = true;
    exitCodes.clear();
    tray.available = false;
    // The first round has no tray object at all; the second has one that reports itself
    // unavailable. Both must end in quitting.
    TrayService::instance().setTray(trayGone ? &tray : nullptr);
    setWindowVisible(true);
    ASSERT_TRUE(test::runVoidTask(listener.onWindowEvent("close")));
    EXPECT_EQ(window.calls, (QStringList{"preventClose=0", "exit"}));
    EXPECT_EQ(exitCodes, QList<int>{0});
    EXPECT_FALSE(isWindowVisible());
  }
  TrayService::instance().setTray(nullptr);
  setExitApplicationForTests(nullptr);
  DesktopWindow::setInstance(nullptr);
}

TEST(OrvanoTest, RoutesTitleAndTheRefusingLockScope) {
  FakeDoublePreferences preferences;
  // The runtime is said to be there, because a missing one raises the alert tested further down,
  // which refuses maybePop() too.
  setWebViewRuntimeAvailableForTests(true);
  Orvano root(&preferences);
  root.start();
  EXPECT_EQ(root.window()->windowTitle(), QStringLiteral("mervo2"));
  EXPECT_EQ(Navigator::root(), &root.navigator());
  EXPECT_EQ(root.navigator().routeNames(), QStringList{"/"});
  EXPECT_EQ(root.window()->pageStack()->currentWidget()->objectName(), QStringLiteral("homePage"));
  // maybePop() asks the route and is refused, while pop() removes it regardless. That pop also
  // brings the stack back to home before the next route is pushed.
  for (const QString& route : {kRouteAuthentication, kRouteLockScreen}) {
    runDetached(root.navigator().pushNamed(route), "push");
    EXPECT_FALSE(root.navigator().maybePop()) << route.toStdString();
    EXPECT_TRUE(root.navigator().pop());
  }
  // The counterpart of the loop above: an ordinary route lets itself be closed.
  runDetached(root.navigator().pushNamed(kRouteConfiguration), "push");
  EXPECT_TRUE(root.navigator().maybePop());
  EXPECT_EQ(supportedLocales().first(), QStringLiteral("cs"));
  EXPECT_EQ(supportedLocales().size(), 15);
  setWebViewRuntimeAvailableForTests(std::nullopt);
}

TEST(OrvanoTest, TheMainWindowIsMadeHiddenWithItsRequestAndMayBeDestroyedFromOutside) {
  FakeDoublePreferences preferences;
  QList<MainWindow*> announced;
  // Set before the root is made, because the window is announced during the root's construction
  // and a later handler would miss it.
  setMainWindowCreatedHandler([&announced](MainWindow* window) { announced << window; });
  {
    Orvano root(&preferences);
    ASSERT_EQ(announced, QList<MainWindow*>{root.window()});
    MainWindow* window = root.window();
    EXPECT_TRUE(window->isHidden());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("mervo2"));
    EXPECT_EQ(window->geometry(), QRect(10, 10, 1280, 720));
    root.start();
    EXPECT_TRUE(window->isHidden());  // only the start-up's ready step shows it
    // Afterwards the root must report no window, and it must not use the old pointer when its
    // scope ends.
    delete window;
    EXPECT_EQ(root.window(), nullptr);
    EXPECT_TRUE(DeviceState::isTabletOrDesktop());  // asks the root's layout without a window
  }  // and the root's own end does not delete it again
  setMainWindowCreatedHandler(nullptr);
}

TEST(OrvanoTest, MissingWebViewRuntimeShowsAnAlertWhoseButtonQuits) {
  FakeDoublePreferences preferences;
  setWebViewRuntimeAvailableForTests(false);
  QList<int> exits;
  // Records the code and returns, so pressing the button does not end the test process.
  setExitApplicationForTests([&](int code) { exits << code; });
  Orvano root(&preferences);
  root.start();
  // The alert comes up some time after start(), so its presence is waited for and asserted before
  // its title is read.
  ASSERT_TRUE(
      test::waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); }));
  EXPECT_EQ(AlertDialogService::instance().topAlert()->title,
            QStringLiteral("Webview2 is missing"));
  EXPECT_FALSE(root.navigator().maybePop());
  // The alert refuses maybePop(), so the button is the way out, and it ends the application with
  // code 0.
  EXPECT_TRUE(AlertDialogService::instance().press(kAlertDefaultButton));
  EXPECT_EQ(exits, QList<int>{0});
  setExitApplicationForTests(nullptr);
  setWebViewRuntimeAvailableForTests(std::nullopt);
}

TEST(OrvanoTest, OpenedLinksReachTheApplicationStateAndTheLocaleIsSet) {
  test::FakeStateServices services;
  test::LogCapture capture;
  FakeDoublePreferences preferences;
  setWebViewRuntimeAvailableForTests(true);
  // The locales must be in place before start(), which takes the locale from them.
  setDeviceLocalesForTests(QStringList{"de_AT"});
  Orvano root(&preferences);
  root.start();
  ASSERT_TRUE(test::waitUntil([] { return LocaleController::instance().locale() == "de_AT"; }));
  // Both links are logged or handled by their path: the invite one reaches the state services, the
  // other leaves only its line in the log.
  AppLinks::instance().deliver("https://inv.example/invite?p=1");
  AppLinks::instance().deliver("https://inv.example/elsewhere?p=1");
  ASSERT_TRUE(test::waitUntil([&] { return !services.calls.isEmpty(); }));
  EXPECT_EQ(services.calls, QStringList{"invitation https://inv.example/invite?p=1"});
  EXPECT_TRUE(capture.messages(LogLevel::Fine)
                  .contains("appLinks: uri = https://inv.example/elsewhere?p=1"));
  setDeviceLocalesForTests(std::nullopt);
  setWebViewRuntimeAvailableForTests(std::nullopt);
}

}  // namespace
}  // namespace mervo::orvano_test
