/*
 * Runs the tray service against a fake tray, window and clock, and checks its icon, menu, clicks
 * and quit. Blinking and the quit's waiting time both hang on the clock, so a test moves them by
 * advancing it. The quit path is followed through one shared list, window.calls, into which the
 * window, the fake caches and the exit handler write, so that their order can be compared.
 */
#include "ui/shared/tray_service.h"
#include "cache/cache_sync_registry.h"
#include "functions/async.h"
#include "functions/clock.h"
#include "platform/desktop_window.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace mervo::tray_service_test {
namespace {

class TrayServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopWindow::setInstance(&window);
    TrayService::instance().setTray(&tray);
    // Replaces the real exit, which would end the test process. It writes to window.calls as well
    // as exitCodes, so the exit can be placed after the syncs and the close.
    setExitApplicationForTests([this](int code) {
      exitCodes << code;
      window.calls << "exit";
    });
  }
  void TearDown() override {
    setExitApplicationForTests(nullptr);
    // The tray and window are members of the fixture, so the singletons must drop them before it
    // is destroyed.
    TrayService::instance().setTray(nullptr);
    DesktopWindow::setInstance(nullptr);
  }
  test::FakeClock clock;
  test::FakeSystemTray tray;
  test::FakeDesktopWindow window;
  QList<int> exitCodes;
};

TEST_F(TrayServiceTest, InitSetsNormalIconTooltipAndFixedMenu) {
  ASSERT_TRUE(test::runVoidTask(TrayService::instance().init(QString())));
  EXPECT_EQ(tray.icons, QStringList{kTrayNormalIcon});
  EXPECT_EQ(tray.toolTip, QStringLiteral("mervo"));
  // The separator counts as an entry, so Quit is at index 2.
  ASSERT_EQ(tray.menu.size(), 3);
  EXPECT_EQ(tray.menu[0].key, QStringLiteral("show"));
  EXPECT_EQ(tray.menu[0].label, QStringLiteral("Show"));
  EXPECT_TRUE(tray.menu[1].separator && tray.menu[1].disabled);
  EXPECT_EQ(tray.menu[2].label, QStringLiteral("Quit"));
}

// A blink chain sets the attention icon at once and then changes it every 500 ms: attention at 0,
// normal at 500, attention at 1000. Visibility is looked at during a step, so a chain sets one
// more icon after the window appears and then ends.
TEST_F(TrayServiceTest, BlinksWhileHiddenAndStopsAtTheStepThatFindsItVisible) {
  setWindowVisible(false);
  runDetached(TrayService::instance().setTrayIcon(true, false), "blink");
  EXPECT_EQ(tray.icons, QStringList{kTrayAttentionIcon});
  clock.advance(std::chrono::milliseconds(500));
  clock.advance(std::chrono::milliseconds(500));
  EXPECT_EQ(tray.icons, (QStringList{kTrayAttentionIcon, kTrayNormalIcon, kTrayAttentionIcon}));
  // A second request runs a chain of its own.
  runDetached(TrayService::instance().setTrayIcon(true, false), "blink");
  tray.icons.clear();
  clock.advance(std::chrono::milliseconds(500));
  // One icon from each of the two chains; the second request did not replace the first.
  EXPECT_EQ(tray.icons.size(), 2);
  setWindowVisible(true);
  tray.icons.clear();
  clock.advance(std::chrono::milliseconds(500));
  EXPECT_EQ(tray.icons.size(), 2);  // each chain's last step
  clock.advance(std::chrono::milliseconds(2000));
  EXPECT_EQ(tray.icons.size(), 2);
  // Both chains have ended and left no timer behind.
  EXPECT_EQ(clock.activeTimerCount(), 0u);

  // Visible: no chain at all.
  tray.icons.clear();
  runDetached(TrayService::instance().setTrayIcon(true, false), "blink");
  clock.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(tray.icons, QStringList{kTrayAttentionIcon});
}

TEST_F(TrayServiceTest, BlinkingEndsAtTheQuitInsteadOfSpinning) {
  setWindowVisible(false);
  runDetached(TrayService::instance().setTrayIcon(true, false), "blink");
  runDetached(TrayService::instance().setTrayIcon(true, false), "blink");
  // From here a sleep no longer holds its waiter back. A chain that kept going would set icons
  // without pause, so it has to stop when its sleep is ended.
  Clock::endSleeps();
  tray.icons.clear();
  // Gives a chain that failed to stop plenty of turns to show itself in the icon list.
  for (int pass = 0; pass < 20; ++pass) QCoreApplication::processEvents();
  // The ended state belongs to the clock class, not to this test's clock, so it has to be undone
  // for later tests.
  Clock::resetSleepsForTests();
  EXPECT_TRUE(tray.icons.isEmpty()) << tray.icons.size();
  EXPECT_EQ(Clock::pendingSleeps(), 0u);
  EXPECT_EQ(clock.activeTimerCount(), 0u);
}

TEST_F(TrayServiceTest, ClicksShowAndHideTheWindow) {
  setWindowVisible(true);
  tray.leftClick();
  EXPECT_FALSE(isWindowVisible());
  tray.leftClick();
  EXPECT_TRUE(isWindowVisible());
  setWindowVisible(false);
  tray.clickMenuItem("show");
  tray.clickMenuItem("other");
  // The first click hides, the second shows and focuses, and the menu's show does the same again;
  // the unknown key adds nothing. setWindowVisible changes the state without being recorded.
  EXPECT_EQ(window.calls, (QStringList{"hide", "show", "focus", "show", "focus"}));
  EXPECT_TRUE(isWindowVisible());
}

// A cache whose sync can succeed, report failure or take a given time. It writes into a list it
// does not own, and does so after the delay, so an entry means the sync got to its end.
class FakeCache : public CacheSyncer {
 public:
  FakeCache(QString name, QStringList* log, bool ok = true, int delayMs = 0)
      : _name(std::move(name)), _log(log), _ok(ok), _delayMs(delayMs) {}
  QString cacheName() const override { return _name; }
  QCoro::Task<bool> syncCache() override {
    // Sleeps on the shared clock, so the fake clock decides when the sync goes on.
    if (_delayMs) co_await Clock::instance().sleep(std::chrono::milliseconds(_delayMs));
    *_log << "sync " + _name;
    co_return bool(_ok);
  }

 private:
  QString _name;
  QStringList* _log;
  bool _ok;
  int _delayMs;
};

TEST_F(TrayServiceTest, QuitSyncsTheCachesBeforeCloseAndExitsWithZero) {
  test::LogCapture capture;
  FakeCache chats("chats", &window.calls);
  // Reports failure: the quit logs a warning that names this cache and carries on to the exit.
  FakeCache messages("messages", &window.calls, /*ok=*/false);
  auto& registry = CacheSyncRegistry::instance();
  registry.add(&chats);
  registry.add(&messages);
  registry.setDatabaseOpenCheck([] { return true; });
  setWindowVisible(true);
  ASSERT_TRUE(test::runVoidTask(TrayService::instance().onTrayMenuItemClick("quit")));
  EXPECT_FALSE(isWindowVisible());
  // The caches are synced in the order they were added, before the window may close and the
  // process exits.
  EXPECT_EQ(window.calls, (QStringList{"sync chats", "sync messages", "preventClose=0", "exit"}));
  EXPECT_EQ(exitCodes, QList<int>{0});
  EXPECT_TRUE(capture.messages(LogLevel::Warning).join('\n').contains("messages"));

  // Without an open database nothing is synced.
  window.calls.clear();
  registry.setDatabaseOpenCheck([] { return false; });
  ASSERT_TRUE(test::runVoidTask(TrayService::instance().onTrayMenuItemClick("quit")));
  EXPECT_EQ(window.calls, (QStringList{"preventClose=0", "exit"}));
  // The registry outlives the test and refers to these locals, so they are taken out before they
  // go.
  registry.remove(&chats);
  registry.remove(&messages);
}

// The sync needs 60 seconds and the quit gives up after 5: at 4999 ms it still waits, one
// millisecond later it is done. It still exits with 0 and leaves a warning.
TEST_F(TrayServiceTest, QuitWaitsAtMostFiveSecondsForTheCaches) {
  test::LogCapture capture;
  FakeCache slow("files", &window.calls, true, /*delayMs=*/60000);
  auto& registry = CacheSyncRegistry::instance();
  registry.add(&slow);
  registry.setDatabaseOpenCheck([] { return true; });
  bool done = false;
  auto quit = [](bool* done) -> QCoro::Task<> {
    co_await TrayService::instance().onTrayMenuItemClick("quit");
    *done = true;
  };
  // Runs up to its first wait and returns; advancing the clock then carries it further.
  quit(&done);
  clock.advance(std::chrono::milliseconds(4999));
  EXPECT_FALSE(done);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(done);
  EXPECT_EQ(exitCodes, QList<int>{0});
  EXPECT_FALSE(capture.messages(LogLevel::Warning).isEmpty());
  // Leaving the registry does not end the sync, which still sleeps and uses this local cache. The
  // clock is therefore run past its end while slow exists.
  registry.remove(&slow);
  clock.advance(std::chrono::milliseconds(60000));  // the late sync ends harmlessly
}

}  // namespace
}  // namespace mervo::tray_service_test
