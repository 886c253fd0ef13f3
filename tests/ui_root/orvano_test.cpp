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
#include "ui/root/orvano.h"
#include "ui/root/window_geometry.h"
#include "ui/root/window_listener.h"
#include "ui/widgets/alert_dialog.h"

#include <QHash>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace mervo::orvano_test {
namespace {

class FakeDoublePreferences : public DoublePreferences {
 public:
  QHash<QString, double> values;
  QStringList writes;
  std::optional<double> getDouble(const QString& key) const override {
    if (!values.contains(key)) return std::nullopt;
    return values.value(key);
  }
  QCoro::Task<bool> setDouble(QString key, double value) override {
    writes << key;
    values.insert(key, value);
    co_return true;
  }
};

TEST(WindowGeometryTest, DefaultsAndCentringNeedBothEdges) {
  FakeDoublePreferences preferences;
  WindowOptions options = windowOptionsFrom(preferences);
  EXPECT_EQ(options.size, QSizeF(1536, 1024));
  EXPECT_EQ(options.minimumSize, QSizeF(768, 512));
  EXPECT_TRUE(options.centred());
  preferences.values[kWindowDx] = 40.5;
  EXPECT_TRUE(windowOptionsFrom(preferences).centred());
  preferences.values[kWindowDy] = 30;
  preferences.values[kWindowWidth] = 900;
  options = windowOptionsFrom(preferences);
  ASSERT_FALSE(options.centred());
  EXPECT_EQ(*options.position, QPointF(40.5, 30));
  EXPECT_EQ(options.size, QSizeF(900, 1024));
}

TEST(WindowListenerTest, EveryMoveAndResizeStoresAndCloseHidesWhilePrevented) {
  FakeDoublePreferences preferences;
  test::FakeDesktopWindow window;
  DesktopWindow::setInstance(&window);
  WindowListener listener(&preferences);
  ASSERT_TRUE(test::runVoidTask(listener.onWindowEvent("moved")));
  window.extent = QSizeF(1000, 700);
  ASSERT_TRUE(test::runVoidTask(listener.onWindowEvent("resize")));
  window.extent = QSizeF(1001, 701);
  ASSERT_TRUE(test::runVoidTask(listener.onWindowEvent("resize")));
  EXPECT_EQ(preferences.writes, (QStringList{kWindowDx, kWindowDy, kWindowWidth, kWindowHeight,
                                             kWindowWidth, kWindowHeight}));
  EXPECT_EQ(preferences.values[kWindowWidth], 1001.0);
  EXPECT_EQ(preferences.values[kWindowDy], 20.0);

  setWindowVisible(true);
  ASSERT_TRUE(test::runVoidTask(listener.onWindowEvent("close")));
  EXPECT_FALSE(isWindowVisible());
  EXPECT_EQ(window.calls, QStringList{"hide"});
  window.preventClose = false;
  window.calls.clear();
  ASSERT_TRUE(test::runVoidTask(listener.onWindowEvent("close")));
  EXPECT_TRUE(window.calls.isEmpty());
  DesktopWindow::setInstance(nullptr);
}

TEST(OrvanoTest, RoutesTitleAndTheRefusingLockScope) {
  FakeDoublePreferences preferences;
  setWebViewRuntimeAvailableForTests(true);
  Orvano root(&preferences);
  root.start();
  EXPECT_EQ(root.window()->windowTitle(), QStringLiteral("mervo2"));
  EXPECT_EQ(Navigator::root(), &root.navigator());
  EXPECT_EQ(root.navigator().routeNames(), QStringList{"/"});
  EXPECT_EQ(root.window()->pageStack()->currentWidget()->objectName(), QStringLiteral("homePage"));
  for (const QString& route : {kRouteAuthentication, kRouteLockScreen}) {
    runDetached(root.navigator().pushNamed(route), "push");
    EXPECT_FALSE(root.navigator().maybePop()) << route.toStdString();
    EXPECT_TRUE(root.navigator().pop());
  }
  runDetached(root.navigator().pushNamed(kRouteConfiguration), "push");
  EXPECT_TRUE(root.navigator().maybePop());
  EXPECT_EQ(supportedLocales().first(), QStringLiteral("cs"));
  EXPECT_EQ(supportedLocales().size(), 15);
  setWebViewRuntimeAvailableForTests(std::nullopt);
}

TEST(OrvanoTest, TheMainWindowIsMadeHiddenWithItsRequestAndMayBeDestroyedFromOutside) {
  FakeDoublePreferences preferences;
  QList<MainWindow*> announced;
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
  setExitApplicationForTests([&](int code) { exits << code; });
  Orvano root(&preferences);
  root.start();
  ASSERT_TRUE(
      test::waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); }));
  EXPECT_EQ(AlertDialogService::instance().topAlert()->title,
            QStringLiteral("Webview2 is missing"));
  EXPECT_FALSE(root.navigator().maybePop());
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
  setDeviceLocalesForTests(QStringList{"de_AT"});
  Orvano root(&preferences);
  root.start();
  ASSERT_TRUE(test::waitUntil([] { return LocaleController::instance().locale() == "de_AT"; }));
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
