// The switched-off feeds: no network, the map operations over a map the test fills, and the
// feed items of account A's store.
#include "middleware/feed_manager.h"

#include "api/grpc/grpc_channel.h"
#include "contact_fixture.h"
#include "state/application_state.h"
#include "state/state_services.h"

#include <gtest/gtest.h>

namespace mervo::feed_manager_test {
namespace {

using test::runTask;
using test::runVoidTask;

// Every remote call asks these first; a feed operation must not.
class NoNetworkServices : public StateServices {
 public:
  // ADD_FAILURE marks the test as failed but lets it run on, so the operation still gets an answer
  // and further forbidden questions in the same run are reported too.
  bool configurationComplete() const override {
    ADD_FAILURE() << "a feed operation asked for the client configuration";
    return false;
  }
  bool interceptorAvailable() const override {
    ADD_FAILURE() << "a feed operation asked for the backend";
    return false;
  }
  bool deviceOnline() const override {
    ADD_FAILURE() << "a feed operation asked whether the device is online";
    return false;
  }
  QCoro::Task<bool> checkConnectivity(QString, bool, bool) override {
    ADD_FAILURE() << "a feed operation checked the connectivity";
    co_return false;
  }
};

// Runs the feed manager on the contact fixture's account with the network services replaced by
// ones that fail the test when asked.
class FeedManagerTest : public test::ContactManagerFixture {
 protected:
  void SetUp() override {
    test::ContactManagerFixture::SetUp();
    FeedManager::resetForTests();
    // Installed by address: the fixture keeps ownership, so TearDown has to take it out again
    // before this member is destroyed.
    StateServices::setInstance(&network);
  }
  void TearDown() override {
    StateServices::setInstance(nullptr);
    FeedManager::resetForTests();
    test::ContactManagerFixture::TearDown();
  }
  static FeedManager& feeds() { return FeedManager::instance(); }
  // Adds a feed straight to the manager's map and returns the same object, so a test can watch
  // later changes to it. Without a pin argument the feed has no position at all, which differs
  // from position 0.
  static std::shared_ptr<Feed> feed(const QString& guid, bool subscribed,
                                    std::optional<qint64> pin = std::nullopt) {
    auto item = std::make_shared<Feed>(guid);
    item->subscribed = subscribed;
    item->pinPosition = pin;
    feeds().addFeedForTests(item);
    return item;
  }
  static QStringList guids(const std::vector<std::shared_ptr<Feed>>& list) {
    QStringList out;
    for (const auto& item : list) out << item->guid();
    return out;
  }

  NoNetworkServices network;
};

TEST_F(FeedManagerTest, NothingTouchesTheNetworkOrTheMap) {
  EXPECT_FALSE(*runTask(feeds().checkForNewFeedMessages(true)));
  EXPECT_FALSE(*runTask(feeds().loadAvailableFeeds()));
  ASSERT_TRUE(runVoidTask(feeds().refreshFeeds(true)));
  ASSERT_TRUE(runVoidTask(feeds().initialize()));
  ASSERT_TRUE(runVoidTask(feeds().retrieveFeedMessage()));
  EXPECT_EQ(callsInFlight(), 0U);
  EXPECT_FALSE(feeds().hasFeeds());
  EXPECT_FALSE(feeds().feedWithGuid(QStringLiteral("f1")));
  EXPECT_TRUE(feeds().getPinnedFeeds().empty());
  // The two rounds cover all four combinations of the flags: unequal ones without a search text,
  // equal ones with it.
  for (const bool flag : {false, true}) {
    EXPECT_TRUE(feeds().filteredFeeds(flag, std::nullopt, !flag).empty());
    EXPECT_TRUE(feeds().filteredFeeds(flag, QStringLiteral("f"), flag).empty());
  }
}

TEST_F(FeedManagerTest, AStoredFeedMessageIsFound) {
  // The row is written directly to the account's database, with the guid both as key column and
  // inside the JSON, because no feed operation here would fetch a message.
  SqlRow columns{{QStringLiteral("guid"), sqlText(QStringLiteral("fm1"))}};
  const auto database = AccountManager::instance().currentAccount()->database();
  ASSERT_TRUE(*runTask(database->insertOrUpdate(columns, QStringLiteral("fm1"),
                                                QStringLiteral("feedmessages"),
                                                QStringLiteral(R"({"guid":"fm1","title":"t"})"))));
  const auto message = *runTask(feeds().getMessageWithGuid(QStringLiteral("fm1")));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->guid(), QStringLiteral("fm1"));
  // An unknown guid gives an empty result rather than an error.
  EXPECT_FALSE(*runTask(feeds().getMessageWithGuid(QStringLiteral("fm2"))));
}

TEST_F(FeedManagerTest, PinnedAndFilteredFeeds) {
  // Positions 1, -1 and 0 plus a feed without any: 0 counts as pinned, and "news" stays ahead of
  // "first" despite its higher number, so the position does not sort the list.
  const auto pinned = feed(QStringLiteral("news"), true, 1);
  feed(QStringLiteral("negative"), true, -1);
  feed(QStringLiteral("first"), true, 0);
  feed(QStringLiteral("other"), false);
  EXPECT_TRUE(feeds().hasFeeds());
  EXPECT_EQ(feeds().feedWithGuid(QStringLiteral("news")), pinned);
  // Map order; a negative position is not pinned.
  EXPECT_EQ(guids(feeds().getPinnedFeeds()), (QStringList{"news", "first"}));
  // With the first flag false the unsubscribed "other" is left out; with the last one true so are
  // the pinned "news" and "first". Only "negative" passes both.
  EXPECT_EQ(guids(feeds().filteredFeeds(false, std::nullopt, true)), QStringList{"negative"});
  EXPECT_EQ(guids(feeds().filteredFeeds(true, std::nullopt, false)),
            (QStringList{"news", "negative", "first", "other"}));
  // The search ignores case: "NE" finds "news" and "negative", and neither "first" nor "other"
  // contains it.
  EXPECT_EQ(guids(feeds().filteredFeeds(true, QStringLiteral("NE"), false)),
            (QStringList{"news", "negative"}));

  // Unpinning clears the position on the shared object, so "news" leaves the pinned list and
  // passes the unpinned filter, in its old place before "negative".
  ASSERT_TRUE(runVoidTask(feeds().unpinFeed(pinned)));
  EXPECT_FALSE(pinned->pinPosition);
  EXPECT_EQ(guids(feeds().getPinnedFeeds()), QStringList{"first"});
  EXPECT_EQ(guids(feeds().filteredFeeds(false, std::nullopt, true)),
            (QStringList{"news", "negative"}));
  // Checks only that saving runs to its end without asking the network services.
  ASSERT_TRUE(runVoidTask(feeds().saveFeed(pinned)));
}

}  // namespace
}  // namespace mervo::feed_manager_test
