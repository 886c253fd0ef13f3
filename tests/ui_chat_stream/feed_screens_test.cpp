/*
 * Checks the feed list and the feed selector against a fake service object that writes down each
 * request and a feed manager filled by hand. A test installs the services before it creates a
 * widget, since the widgets start loading by themselves, and then waits for the recorded calls or
 * for the widget's own state. Feeds with a pin position appear as tiles in the list and the others
 * as rows, while the selector shows both kinds. Services, feed manager, host lookup and device
 * state are global, so each test puts back the ones it changed before it ends.
 */
#include "middleware/feed_manager.h"
#include "model/feed.h"
#include "platform/host_lookup.h"
#include "state/device_state.h"
#include "support/fake_core_platform.h"
#include "support/task_helpers.h"
#include "support/ui/realistic_account.h"
#include "support/ui/ui_fixture.h"
#include "ui/feeds/feed_widgets.h"
#include "ui/widgets/reorderable_wrap.h"
#include "ui/widgets/slidable_row.h"

#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace mervo::feed_screens_test {
namespace {

// Each request is appended to `calls` in the order it arrives, so a test can compare the whole
// sequence. Nothing is loaded or stored; `loaded` is merely the answer to loadAvailableFeeds.
class RecordingFeedServices : public FeedScreenServices {
 public:
  void selectFeedsTab() override { calls << "selectFeedsTab"; }
  QCoro::Task<bool> loadAvailableFeeds() override {
    calls << "loadAvailableFeeds";
    co_return loaded;
  }
  QCoro::Task<bool> checkForNewFeedMessages(bool force) override {
    // The flag is written as a number, so an unforced check reads "checkForNewFeedMessages 0".
    calls << QStringLiteral("checkForNewFeedMessages %1").arg(force);
    co_return false;
  }
  QCoro::Task<> refreshFeeds(bool force) override {
    calls << QStringLiteral("refreshFeeds %1").arg(force);
    co_return;
  }
  QCoro::Task<> initialize() override {
    calls << "initialize";
    co_return;
  }
  QCoro::Task<> saveFeed(std::shared_ptr<Feed> feed) override {
    // Reads the pin position without testing it, so only a feed that has one may be saved through
    // this fake.
    calls << QStringLiteral("saveFeed %1 %2").arg(feed->guid()).arg(*feed->pinPosition);
    co_return;
  }
  QCoro::Task<> unpinFeed(std::shared_ptr<Feed> feed) override {
    // Changes the feed as well as recording the call, so a test that unpins a feed and wants it
    // pinned later has to set the position again.
    feed->pinPosition.reset();
    calls << QStringLiteral("unpinFeed ") + feed->guid();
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
    // The inner scopes destroy each widget before the record is cleared for the next one, which
    // keeps the calls of one widget out of the next one's list.
    FeedListWidget list(nullptr, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return services->calls.size() == 3; }));
    EXPECT_EQ(services->calls,
              (QStringList{"selectFeedsTab", "loadAvailableFeeds", "checkForNewFeedMessages 0"}));
    EXPECT_EQ(list.redraws(), 1);  // only the check redraws: nothing was loaded
  }
  services->calls.clear();
  {
    FeedSelectorWidget selector;
    ASSERT_TRUE(test::waitUntil([&] { return services->calls.size() == 2; }));
    // With `loaded` false the selector goes on to an unforced refresh after the load; the case
    // below, with `loaded` true, must stop after the load.
    EXPECT_EQ(services->calls, (QStringList{"loadAvailableFeeds", "refreshFeeds 0"}));
    EXPECT_FALSE(selector.loading());
    EXPECT_FALSE(selector.refreshing());
  }
  services->calls.clear();
  services->loaded = true;
  {
    FeedSelectorWidget selector;
    ASSERT_TRUE(test::waitUntil([&] { return !selector.loading(); }));
    // Gives a refresh that should not happen the chance to run and show up in the calls before
    // they are compared.
    test::UiFixture::processEvents();
    EXPECT_EQ(services->calls, QStringList{"loadAvailableFeeds"});
  }
  FeedInfoWidget info(std::make_shared<Feed>(QStringLiteral("f")), nullptr);
  EXPECT_EQ(info.sectionCount(), 0);
  FeedScreenServices::install(nullptr);
}

// Makes a subscribed feed and registers it with the global manager, from which the widgets take
// it. Without `pin` it becomes a row of the list, with one a tile at that position.
std::shared_ptr<Feed> feed(const QString& guid, std::optional<qint64> pin = std::nullopt) {
  auto made = std::make_shared<Feed>(guid);
  made->subscribed = true;
  made->pinPosition = pin;
  FeedManager::instance().addFeedForTests(made);
  return made;
}

// Plays a mouse drag of one tile onto another. All events go to the dragged tile, as Qt delivers
// them to the widget that holds the mouse, with positions in that tile's coordinates.
void drag(QWidget* tile, QWidget* onto) {
  auto send = [tile](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    // A move event names no button of its own and reports the held one only in `buttons`; press
    // and release name the left button.
    QMouseEvent event(type, at, tile->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(tile, &event);
  };
  const QPointF grab(tile->width() / 2.0, tile->height() / 2.0);
  send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
  // geometry() is in the parent's coordinates, so the centre is mapped from there into the dragged
  // tile. This needs both tiles to have the same parent.
  const QPointF target = tile->mapFrom(tile->parentWidget(), onto->geometry().center());
  send(QEvent::MouseMove, target, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, QPointF(tile->width() / 2.0, tile->height() / 2.0),
       Qt::NoButton);
}

TEST(FeedScreens, TheListShowsPinnedTilesAndRowsWithTheirSwipeActions) {
  test::UiFixture ui(Brightness::light, 900, 700);
  auto services = std::make_shared<RecordingFeedServices>();
  FeedScreenServices::install(services);
  FeedManager::resetForTests();
  feed(QStringLiteral("news"));
  feed(QStringLiteral("sport"));
  // The pinned feeds are added as 1, 0, 2, so the tiles are in order only if the list sorts them
  // by position.
  feed(QStringLiteral("p1"), 1);
  feed(QStringLiteral("p0"), 0);
  feed(QStringLiteral("p2"), 2);
  QStringList selected;
  // Online has to come first, because the failing lookup installed for the second round stays
  // until the end of the test.
  for (const bool online : {true, false}) {
    if (!online) {
      auto lookup = std::make_shared<test::FakeHostLookup>();
      lookup->standing = test::FakeHostLookup::failure();
      HostLookup::setInstanceForTests(lookup);
      // The state is dropped and the check run again, so that the failing lookup decides whether
      // the device is online.
      DeviceState::resetForTests();
      test::runTask(
          DeviceState::instance().checkConnectivity(QStringLiteral("main.example"), true, false));
      ASSERT_FALSE(DeviceState::instance().online());
    }
    auto* list = new FeedListWidget([&](QString guid) { selected << guid; },
                                    QStringLiteral("sport"), ui.pages);
    ui.pages->addWidget(list);
    ui.pages->setCurrentWidget(list);
    ASSERT_TRUE(test::waitUntil([&] { return list->redraws() >= 1; }));
    test::UiFixture::processEvents();
    // Online, or with feeds, new ones can be subscribed.
    EXPECT_TRUE(list->findChild<QWidget*>(QStringLiteral("editAction")));
    QList<SlidableRow*> rows = list->findChildren<SlidableRow*>();
    ASSERT_EQ(rows.size(), 2) << "pinned feeds are tiles, not rows";
    EXPECT_EQ(rows[0]->groupTag(), QStringLiteral("FEEDLIST"));
    rows[0]->openEndPane();
    // The pane opens with an animation, so the clock is moved by its full length before the panel
    // is read.
    ui.advance(SlidableRow::kSettleDuration);
    QStringList labels;
    for (QLabel* label : rows[0]->endPanel()->findChildren<QLabel*>()) labels << label->text();
    // Unsubscribing is offered only while online; clearing the messages is offered in both rounds.
    EXPECT_EQ(labels.contains(l10n::S::current()->unsubscribeFeed()), online);
    EXPECT_TRUE(labels.contains(l10n::S::current()->clearFeedMessages()));
    if (online) {
      // Pinned tiles in pin order; dragging the last to the front renumbers all three.
      auto* wrap = list->findChild<ReorderableWrap*>(QStringLiteral("pinnedFeeds"));
      ASSERT_TRUE(wrap);
      ASSERT_EQ(wrap->tileWidgets().size(), 3);
      services->calls.clear();
      // The order p0, p1, p2 becomes p2, p0, p1 once the last tile is dropped on the first, and
      // the feeds are saved in that order with positions 0, 1 and 2.
      drag(wrap->tileWidgets()[2], wrap->tileWidgets()[0]);
      ASSERT_TRUE(test::waitUntil([&] { return services->calls.size() == 3; }));
      EXPECT_EQ(services->calls, (QStringList{"saveFeed p2 0", "saveFeed p0 1", "saveFeed p1 2"}));
      // Pinning a pinned feed unpins it.
      services->calls.clear();
      runDetached(list->_togglePin(FeedManager::instance().feedWithGuid("p1")), "test");
      ASSERT_TRUE(test::waitUntil([&] { return !services->calls.isEmpty(); }));
      EXPECT_EQ(services->calls.front(), QStringLiteral("unpinFeed p1"));
      // The fake has cleared the position of p1. Without it the offline round would find three
      // rows instead of the two it asserts.
      FeedManager::instance().feedWithGuid("p1")->pinPosition = 1;
    }
    // Removed by hand, as the pages would otherwise keep the list of the first round beside that
    // of the second.
    delete list;
  }
  HostLookup::setInstanceForTests(nullptr);
  DeviceState::resetForTests();
  FeedManager::resetForTests();
  FeedScreenServices::install(nullptr);
}

TEST(FeedScreens, ScreenshotsInBothThemes) {
  // Over the realistic account, but with feeds of the shot's own: feeds are switched off, so the
  // account holds none, and a feed carries nothing but its GUID to show.
  test::ScopedRealisticAccount realistic;
  // Feeds count as loaded here, so the selector shows its rows without asking for a refresh.
  auto services = std::make_shared<RecordingFeedServices>();
  services->loaded = true;
  FeedScreenServices::install(services);
  FeedManager::resetForTests();
  feed(QStringLiteral("news"));
  feed(QStringLiteral("sport"));
  feed(QStringLiteral("weather"), 0);
  feed(QStringLiteral("markets"), 1);
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    test::UiFixture ui(brightness, 900, 600);
    const QString name = brightness == Brightness::light ? "light" : "dark";
    auto* list = new FeedListWidget(nullptr, QStringLiteral("sport"), ui.pages);
    ui.pages->addWidget(list);
    ui.pages->setCurrentWidget(list);
    ASSERT_TRUE(test::waitUntil([&] { return list->redraws() >= 1; }));
    test::UiFixture::processEvents();
    const QList<SlidableRow*> rows = list->findChildren<SlidableRow*>();
    ASSERT_EQ(rows.size(), 2) << "the pinned two are tiles";
    rows.front()->openEndPane();
    ui.advance(SlidableRow::kSettleDuration);
    QStringList actions;
    for (QLabel* label : rows.front()->endPanel()->findChildren<QLabel*>()) {
      actions << label->text();
    }
    EXPECT_TRUE(actions.contains(l10n::S::current()->clearFeedMessages()))
        << actions.join(", ").toStdString();
    EXPECT_EQ(
        list->findChild<ReorderableWrap*>(QStringLiteral("pinnedFeeds"))->tileWidgets().size(), 2);
    EXPECT_FALSE(test::writeGrab(&ui.window, "feeds/feed_list_" + name).isEmpty());
    // Left running while the selector it opens is inspected and grabbed; the pop below takes the
    // selector away again.
    runDetached(list->_editSubscriptions(), "test");
    ASSERT_TRUE(test::waitUntil([&] {
      auto* selector = ui.window.findChild<FeedSelectorWidget*>();
      return selector && !selector->loading();
    }));
    test::UiFixture::processEvents();
    // Two rows and two tiles of the list make four rows here.
    EXPECT_EQ(ui.window.findChild<FeedSelectorWidget*>()
                  ->findChildren<QWidget*>(QStringLiteral("feedRow"))
                  .size(),
              4)
        << "pinned feeds are listed too";
    EXPECT_FALSE(test::writeGrab(&ui.window, "feeds/feed_selector_" + name).isEmpty());
    ui.navigator.pop();
    test::UiFixture::processEvents();
  }
  FeedManager::resetForTests();
  FeedScreenServices::install(nullptr);
}

TEST(FeedScreens, TheSelectorShowsProgressNoFeedsOrItsRows) {
  test::UiFixture ui(Brightness::light, 900, 700);
  auto services = std::make_shared<RecordingFeedServices>();
  services->loaded = true;
  FeedScreenServices::install(services);
  FeedManager::resetForTests();
  {
    FeedSelectorWidget selector;
    // Looked up before any event is processed, while the load started by the selector is still
    // unfinished.
    EXPECT_TRUE(selector.findChild<QWidget*>(QStringLiteral("feedSelectorProgress")));
    ASSERT_TRUE(test::waitUntil([&] { return !selector.loading(); }));
    test::UiFixture::processEvents();
    auto* none = selector.findChild<QLabel*>(QStringLiteral("feedSelectorEmpty"));
    ASSERT_TRUE(none);
    // The load succeeded but the manager was reset and holds no feed, so the text stands in place
    // of the rows.
    EXPECT_EQ(none->text(), QStringLiteral("No Feeds"));
  }
  feed(QStringLiteral("news"));
  feed(QStringLiteral("pinned"), 0);
  {
    FeedSelectorWidget selector;
    ASSERT_TRUE(test::waitUntil([&] { return !selector.loading(); }));
    test::UiFixture::processEvents();
    EXPECT_EQ(selector.findChildren<QWidget*>(QStringLiteral("feedRow")).size(), 2)
        << "pinned feeds are listed too";
  }
  FeedManager::resetForTests();
  FeedScreenServices::install(nullptr);
}

}  // namespace
}  // namespace mervo::feed_screens_test
