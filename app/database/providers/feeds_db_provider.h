// The feed tables. Feeds are switched off: nothing stores a feed, and single feed messages
// are only read (and kept in a plain memory cache).
#pragma once

#include "cache/dynamic_cache.h"
#include "database/providers/table_db_provider.h"

#include <optional>
#include <vector>

namespace mervo {

class FeedsDbProvider final : public TableDbProvider {
 public:
  static FeedsDbProvider& instance();

  // The FeedMessage JSON form; read once, then from the cache.
  QCoro::Task<std::optional<Json>> loadFeedMessage(QString guid);
  QCoro::Task<bool> saveFeeds(std::vector<Json> feeds);
  // Feeds are never stored: false.
  QCoro::Task<bool> saveFeed(Json feed);

  DynamicCache& feedMessageCache() { return *_feedMessageCache; }

 private:
  FeedsDbProvider();
  void bound(const std::shared_ptr<AccountDatabaseInstance>& previous) override;

  std::unique_ptr<DynamicCache> _feedMessageCache;
  ListenerId _databaseListener = 0;
};

}  // namespace mervo
