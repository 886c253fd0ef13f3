/*
 * Feeds Qt application states into an AppLifecycleSource and checks the steps it emits, then
 * checks how the presence of the web view runtime is decided, first from given paths and then for
 * the running process. The process-wide answer depends on an environment variable and on a forced
 * value, so the last test changes both and puts both back before it ends.
 */
#include "platform/app_lifecycle.h"
#include "platform/call_window.h"
#include "platform/web_view_runtime.h"
#include "support/task_helpers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::app_lifecycle_test {
namespace {

TEST(AppLifecycleTest, QtStatesGiveTheLifecycleStepsInOrder) {
  AppLifecycleSource source;
  QStringList steps;
  QObject::connect(&source, &AppLifecycleSource::lifecycleChanged,
                   [&](AppLifecycleState s) { steps << enumName(s); });
  QObject::connect(&source, &AppLifecycleSource::windowBlurred, [&] { steps << "blur"; });
  // One source runs through the whole table, so a row's expectation covers what its state adds
  // after the states of the rows above it.
  const std::vector<std::pair<Qt::ApplicationState, QStringList>> table = {
      {Qt::ApplicationActive, {"resumed"}},
      // The inactive step must come before the pause that the blur causes.
      {Qt::ApplicationInactive, {"inactive", "blur"}},
      {Qt::ApplicationHidden, {"hidden"}},
      {Qt::ApplicationSuspended, {"paused"}},
  };
  for (const auto& [state, expected] : table) {
    steps.clear();
    source.handleApplicationState(state);
    EXPECT_EQ(steps, expected) << int(state);
  }
}

TEST(WebViewRuntimeTest, NeedsAnExecutableHelperAndTheResources) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const WebViewRuntimeLocations locations{folder.filePath(QStringLiteral("QtWebEngineProcess")),
                                          folder.path()};
  EXPECT_FALSE(webViewRuntimePresent(locations));  // a folder without them

  QFile helper(locations.helperProcess);
  // Opening for writing and closing again is enough to create an empty file, and it has no execute
  // bit yet.
  ASSERT_TRUE(helper.open(QIODevice::WriteOnly));
  helper.close();
  QFile resources(folder.filePath(QStringLiteral("qtwebengine_resources.pak")));
  ASSERT_TRUE(resources.open(QIODevice::WriteOnly));
  resources.close();
  EXPECT_FALSE(webViewRuntimePresent(locations));  // the helper cannot run
  helper.setPermissions(helper.permissions() | QFileDevice::ExeOwner);
  EXPECT_TRUE(webViewRuntimePresent(locations));
  resources.remove();
  EXPECT_FALSE(webViewRuntimePresent(locations));
}

TEST(WebViewRuntimeTest, ProbesTheInstallationAtRunTimeUnlessForced) {
  // A null factory means there is no call window to run, and the probe must then say false as
  // well, so the comparison holds for either kind of build.
  const bool built = createPlatformCallWindowFactory() != nullptr;
  // scripts/setup installs Qt WebEngine with its helper and resources.
  EXPECT_EQ(test::runTask(isWebViewRuntimeAvailable()), built);
  // The variable changes after a first probe has already answered, so a remembered path or answer
  // would fail the checks that follow.
  qputenv("QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess");
  EXPECT_EQ(webViewRuntimeLocations().helperProcess,
            QStringLiteral("/nonexistent/QtWebEngineProcess"));
  EXPECT_EQ(test::runTask(isWebViewRuntimeAvailable()), false);
  // The forced value wins although the helper's path still leads nowhere.
  setWebViewRuntimeAvailableForTests(true);
  EXPECT_EQ(test::runTask(isWebViewRuntimeAvailable()), true);
  // An empty optional ends the forcing; left in place, it would decide the answer for later tests
  // in the same process.
  setWebViewRuntimeAvailableForTests(std::nullopt);
  qunsetenv("QTWEBENGINEPROCESS_PATH");
}

}  // namespace
}  // namespace mervo::app_lifecycle_test
