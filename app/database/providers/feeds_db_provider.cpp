#include "database/providers/feeds_db_provider.h"

#include "functions/logger.h"

namespace mervo {
namespace {

const Logger logger(QStringLiteral("FeedsDbProvider"));

void readFeedMessage(const Json& message) {
  JsonReader(message, "FeedMessage").requiredText("guid");
}

}  // namespace

FeedsDbProvider& FeedsDbProvider::instance() {
  // Never destroyed: its timers and listeners must not outlive the event loop at exit.
  static FeedsDbProvider* provider = new FeedsDbProvider();
  return *provider;
}

FeedsDbProvider::FeedsDbProvider() : TableDbProvider(QStringLiteral("FeedsDbProvider"), &logger) {
  initialize();
}

void FeedsDbProvider::bound(const std::shared_ptr<AccountDatabaseInstance>& previous) {
  if (previous) previous->removeListener(_databaseListener);
  _databaseListener =
      _dbI->addListener([] { logger.fine(QStringLiteral("_databaseChanged() called.")); });
  if (_feedMessageCache) {
    _feedMessageCache->reset();
  } else {
    _feedMessageCache = std::make_unique<DynamicCache>(QStringLiteral("FeedsDbProvider"));
  }
}

QCoro::Task<std::optional<Json>> FeedsDbProvider::loadFeedMessage(QString guid) {
  if (auto cached = _feedMessageCache->loadItemSync(guid)) {
    co_return *std::static_pointer_cast<Json>(cached);
  }
  auto db = database();
  if (!db) co_return std::nullopt;
  std::vector<SqlRow> rows;
  try {
    rows = db->query(QStringLiteral("SELECT * FROM feedmessages WHERE guid = ? LIMIT 1"),
                     {sqlText(guid)});
  } catch (const SqliteError& error) {
    logger.severe(QStringLiteral("loadSingleFeedMessage, error = '") + error.message() +
                  QStringLiteral("', dbRep = ") + guid);
    co_return std::nullopt;
  }
  if (rows.empty()) co_return std::nullopt;
  auto json = _dbI->decryptedDataMap(rows.front());
  if (!json) co_return std::nullopt;
  try {
    readFeedMessage(*json);
  } catch (const JsonReadError& error) {
    logger.severe(QStringLiteral("loadSingleFeedMessage, error = '") + error.message() +
                  QStringLiteral("', dbRep = ") + guid);
    co_return std::nullopt;
  }
  _feedMessageCache->saveItemSync(guid, std::make_shared<Json>(*json), false, QString(), false);
  notifyListeners(QStringLiteral("Loaded feed message ") + guid);
  co_return json;
}

QCoro::Task<bool> FeedsDbProvider::saveFeeds(std::vector<Json> feeds) {
  for (Json& feed : feeds) {
    if (!co_await saveFeed(std::move(feed))) co_return false;
  }
  notifyListeners(QStringLiteral("Feeds saved"));
  co_return true;
}

QCoro::Task<bool> FeedsDbProvider::saveFeed(Json) {
  logger.warning(QStringLiteral("saveFeed: feeds are not stored"));
  co_return false;
}

}  // namespace mervo
