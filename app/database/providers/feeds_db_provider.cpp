/*
 * Looks up single feed messages in the table feedmessages and keeps the decoded ones in memory,
 * while saving a feed is refused. The cache is created in bound, so a database must have been
 * bound before loadFeedMessage runs, which uses the cache pointer without a check.
 */
#include "database/providers/feeds_db_provider.h"

#include "functions/logger.h"

namespace mervo {
namespace {

const Logger feedsDbProviderLogger(QStringLiteral("FeedsDbProvider"));

}  // namespace

FeedsDbProvider& FeedsDbProvider::instance() {
  // Never destroyed: its timers and listeners must not outlive the event loop at exit.
  static FeedsDbProvider* provider = new FeedsDbProvider();
  return *provider;
}

FeedsDbProvider::FeedsDbProvider()
    : TableDbProvider(QStringLiteral("FeedsDbProvider"), &feedsDbProviderLogger) {
  initialize();
}

// The first binding creates the cache; later ones reset the same object, because its entries were
// read from the database bound before.
void FeedsDbProvider::bound(const std::shared_ptr<AccountDatabaseInstance>& /*previous*/) {
  _databaseListener.listen(
      _dbI.get(), [] { feedsDbProviderLogger.fine(QStringLiteral("_databaseChanged() called.")); });
  if (_feedMessageCache) {
    _feedMessageCache->reset();
  } else {
    _feedMessageCache = std::make_unique<DynamicCache>(QStringLiteral("FeedsDbProvider"));
  }
}

// A cached message is returned at once and without a notification. No database, a failed query, a
// missing row and an undecodable record all give null, and none of these is cached, so the next
// call queries the table again.
QCoro::Task<std::shared_ptr<FeedMessage>> FeedsDbProvider::loadFeedMessage(QString guid) {
  if (auto cached = _feedMessageCache->loadItemSync(guid)) {
    co_return std::static_pointer_cast<FeedMessage>(cached);
  }
  auto db = database();
  if (!db) co_return std::shared_ptr<FeedMessage>();
  std::vector<SqlRow> rows;
  try {
    rows = db->query(QStringLiteral("SELECT * FROM feedmessages WHERE guid = ? LIMIT 1"),
                     {sqlText(guid)});
  } catch (const SqliteError& error) {
    feedsDbProviderLogger.severe(QStringLiteral("loadSingleFeedMessage, error = '") +
                                 error.message() + QStringLiteral("', dbRep = ") + guid);
    co_return std::shared_ptr<FeedMessage>();
  }
  if (rows.empty()) co_return std::shared_ptr<FeedMessage>();
  auto json = _dbI->decryptedDataMap(rows.front());
  if (!json) co_return std::shared_ptr<FeedMessage>();
  std::shared_ptr<FeedMessage> message;
  try {
    message = FeedMessage::fromJson(*json);
  } catch (const MervoError& error) {
    feedsDbProviderLogger.severe(QStringLiteral("loadSingleFeedMessage, error = '") +
                                 error.message() + QStringLiteral("', dbRep = ") + guid);
    co_return std::shared_ptr<FeedMessage>();
  }
  _feedMessageCache->saveItemSync(guid, message, false, QString(), false);
  notifyListeners(QStringLiteral("Loaded feed message ") + guid);
  co_return message;
}

// Stops at the first feed that is refused. As saveFeed returns false, a list of one or more feeds
// gives false after the first, without a notification; only an empty list reaches the end,
// notifies and gives true.
QCoro::Task<bool> FeedsDbProvider::saveFeeds(std::vector<std::shared_ptr<Feed>> feeds) {
  for (auto& feed : feeds) {
    const bool saved = co_await saveFeed(feed);
    if (!saved) co_return false;
  }
  notifyListeners(QStringLiteral("Feeds saved"));
  co_return true;
}

QCoro::Task<bool> FeedsDbProvider::saveFeed(std::shared_ptr<Feed>) {
  feedsDbProviderLogger.warning(QStringLiteral("saveFeed: feeds are not stored"));
  co_return false;
}

}  // namespace mervo
