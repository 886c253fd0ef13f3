// The feeds. They are switched off: the configuration never allows them, so nothing fetches
// feeds or their items or puts a feed into the map, and the operations that would talk to the
// feed server only consult the configuration. The map operations still work on a filled map,
// and stored feed items can still be read.
#pragma once

#include "functions/ordered_map.h"
#include "model/feed.h"
#include "model/feed_message.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class FeedManager {
 public:
  static FeedManager& instance();
  // A fresh instance replaces the process one; for tests.
  static void resetForTests();

  QCoro::Task<> initialize();
  QCoro::Task<> retrieveFeedMessage();
  // The flag (set after a refresh or a change of subscriptions) is not looked at.
  QCoro::Task<bool> checkForNewFeedMessages(bool refreshed = false);
  QCoro::Task<bool> loadAvailableFeeds();
  QCoro::Task<> refreshFeeds(bool force);

  // The stored feed item; null when there is none or no open database.
  QCoro::Task<std::shared_ptr<FeedMessage>> getMessageWithGuid(QString guid);
  std::shared_ptr<Feed> feedWithGuid(const QString& guid) const;
  // Map order, unsorted.
  std::vector<std::shared_ptr<Feed>> getPinnedFeeds() const;
  std::vector<std::shared_ptr<Feed>> filteredFeeds(bool includePinned,
                                                   const std::optional<QString>& searchText,
                                                   bool onlySubscribed) const;
  QCoro::Task<> saveFeed(std::shared_ptr<Feed> feed);
  QCoro::Task<> unpinFeed(std::shared_ptr<Feed> feed);
  bool hasFeeds() const { return !_feeds.empty(); }

  static bool isPinned(const Feed& feed) { return feed.pinPosition && *feed.pinPosition >= 0; }

  // Nothing in this build fills the map; tests do.
  void addFeedForTests(std::shared_ptr<Feed> feed);

 private:
  FeedManager() = default;
  QCoro::Task<bool> _loadAvailableFeeds();

  OrderedMap<QString, std::shared_ptr<Feed>> _feeds;
};

}  // namespace mervo
