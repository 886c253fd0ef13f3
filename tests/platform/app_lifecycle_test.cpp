#include "platform/app_lifecycle.h"
#include "platform/call_window.h"
#include "platform/web_view_runtime.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo {
namespace {

TEST(AppLifecycleTest, QtStatesGiveTheLifecycleStepsInOrder) {
  AppLifecycleSource source;
  QStringList steps;
  QObject::connect(&source, &AppLifecycleSource::lifecycleChanged,
                   [&](AppLifecycleState s) { steps << enumName(s); });
  QObject::connect(&source, &AppLifecycleSource::windowBlurred, [&] { steps << "blur"; });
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

TEST(WebViewRuntimeTest, FollowsTheBuildUnlessForced) {
  // Present exactly when the build has the web-view window.
  const bool built = createPlatformCallWindowFactory() != nullptr;
  EXPECT_EQ(test::runTask(isWebViewRuntimeAvailable()), built);
  setWebViewRuntimeAvailableForTests(!built);
  EXPECT_EQ(test::runTask(isWebViewRuntimeAvailable()), !built);
  setWebViewRuntimeAvailableForTests(std::nullopt);
}

}  // namespace
}  // namespace mervo
