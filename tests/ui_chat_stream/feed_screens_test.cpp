#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/feeds/feed_widgets.h"

#include <gtest/gtest.h>

namespace mervo::feed_screens_test {
namespace {

class RecordingFeedServices : public FeedScreenServices {
 public:
  void selectFeedsTab() override { calls << "selectFeedsTab"; }
  QCoro::Task<bool> loadAvailableFeeds() override {
    calls << "loadAvailableFeeds";
    co_return loaded;
  }
  QCoro::Task<bool> checkForNewFeedMessages(bool force) override {
    calls << QStringLiteral("checkForNewFeedMessages %1").arg(force);
    co_return false;
  }
  QCoro::Task<> refreshFeeds(bool force) override {
    calls << QStringLiteral("refreshFeeds %1").arg(force);
    co_return;
  }
  QStringList calls;
  bool loaded = false;
};

TEST(FeedScreens, TheListSelectsFeedsAndLoadsTheSelectorRefreshesWhenNothingLoaded) {
  test::UiFixture ui(Brightness::light, 800, 600);
  auto services = std::make_shared<RecordingFeedServices>();
  FeedScreenServices::install(services);
  {
    FeedListWidget list(nullptr, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return services->calls.size() == 3; }));
    EXPECT_EQ(services->calls, (QStringList{"selectFeedsTab", "loadAvailableFeeds",
                                            "checkForNewFeedMessages 0"}));
    EXPECT_EQ(list.redraws(), 1);  // only the check redraws: nothing was loaded
  }
  services->calls.clear();
  {
    FeedSelectorWidget selector;
    ASSERT_TRUE(test::waitUntil([&] { return services->calls.size() == 2; }));
    EXPECT_EQ(services->calls, (QStringList{"loadAvailableFeeds", "refreshFeeds 0"}));
    EXPECT_FALSE(selector.loading());
    EXPECT_FALSE(selector.refreshing());
  }
  services->calls.clear();
  services->loaded = true;
  {
    FeedSelectorWidget selector;
    ASSERT_TRUE(test::waitUntil([&] { return !selector.loading(); }));
    test::UiFixture::processEvents();
    EXPECT_EQ(services->calls, QStringList{"loadAvailableFeeds"});
  }
  FeedInfoWidget info;
  EXPECT_EQ(info.sectionCount(), 0);
  FeedScreenServices::install(nullptr);
}

}  // namespace
}  // namespace mervo::feed_screens_test
