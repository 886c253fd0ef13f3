// The feed tables. Feeds are switched off: nothing stores a feed, and single feed messages
// are only read (and kept in a plain memory cache).
#pragma once

#include "cache/dynamic_cache.h"
#include "database/providers/table_db_provider.h"
#include "model/feed.h"
#include "model/feed_message.h"

#include <memory>

#include <optional>
#include <vector>

namespace mervo {

class FeedsDbProvider final : public TableDbProvider {
 public:
  static FeedsDbProvider& instance();

  // Read once, then from the cache; null when there is none.
  QCoro::Task<std::shared_ptr<FeedMessage>> loadFeedMessage(QString guid);
  QCoro::Task<bool> saveFeeds(std::vector<std::shared_ptr<Feed>> feeds);
  // Feeds are never stored: false.
  QCoro::Task<bool> saveFeed(std::shared_ptr<Feed> feed);

 private:
  FeedsDbProvider();
  void bound(const std::shared_ptr<AccountDatabaseInstance>& previous) override;

  std::unique_ptr<DynamicCache> _feedMessageCache;
  ChangeSubscription _databaseListener;
};

}  // namespace mervo
