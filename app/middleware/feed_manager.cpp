/*
 * Serves feeds from an in-memory map, and reads stored feed messages and writes feeds through the
 * feeds provider. The fetching operations end at once, with false where they return a result.
 * Lookups and filters use the map alone, while saveFeed writes to the database alone: a feed saved
 * that way is not found by feedWithGuid unless the map holds it too.
 */
#include "middleware/feed_manager.h"

#include "config/application_configuration.h"
#include "database/providers/feeds_db_provider.h"
#include "database/store_hooks.h"
#include "functions/logger.h"

namespace mervo {
namespace {

const Logger feedManagerLogger(QStringLiteral("FeedManager"));

std::unique_ptr<FeedManager>& feedManagerSlot() {
  static std::unique_ptr<FeedManager> manager;
  return manager;
}

bool feedsAllowed() {
  return ApplicationConfiguration::instance().allowFeeds();
}

// Null without an open database.
FeedsDbProvider* feedsProvider(const char* operation) {
  // Catches DatabaseError and nothing else; other exceptions go on to the caller. The returned
  // pointer does not own the provider and must not be deleted.
  try {
    return &FeedsDbProvider::instance();
  } catch (const DatabaseError& e) {
    feedManagerLogger.warning(QString::fromLatin1(operation) + QStringLiteral(": ") +
                              QString::fromUtf8(e.what()));
    return nullptr;
  }
}

}  // namespace

FeedManager& FeedManager::instance() {
  auto& manager = feedManagerSlot();
  if (!manager) manager.reset(new FeedManager());
  return *manager;
}

void FeedManager::resetForTests() {
  // Puts a new instance in place at once; references taken from instance() before this call dangle
  // afterwards.
  feedManagerSlot().reset(new FeedManager());
}

// Feeds are never allowed in this build, so the server is never asked.

QCoro::Task<> FeedManager::initialize() {
  if (!feedsAllowed()) co_return;
}

QCoro::Task<> FeedManager::retrieveFeedMessage() {
  if (!feedsAllowed()) co_return;
}

QCoro::Task<bool> FeedManager::checkForNewFeedMessages(bool /*refreshed*/) {
  if (!feedsAllowed()) co_return false;
  co_return false;  // no feed server in this build
}

QCoro::Task<bool> FeedManager::loadAvailableFeeds() {
  const bool loaded = co_await _loadAvailableFeeds();
  co_return loaded;
}

QCoro::Task<bool> FeedManager::_loadAvailableFeeds() {
  if (!feedsAllowed()) co_return false;
  co_return false;  // no feed server in this build
}

QCoro::Task<> FeedManager::refreshFeeds(bool /*force*/) {
  if (!feedsAllowed()) co_return;
}

QCoro::Task<std::shared_ptr<FeedMessage>> FeedManager::getMessageWithGuid(QString guid) {
  FeedsDbProvider* feeds = feedsProvider("getMessageWithGuid");
  if (!feeds) co_return std::shared_ptr<FeedMessage>();
  std::shared_ptr<FeedMessage> message = co_await feeds->loadFeedMessage(std::move(guid));
  co_return message;
}

std::shared_ptr<Feed> FeedManager::feedWithGuid(const QString& guid) const {
  const auto* feed = _feeds.find(guid);
  // The shared pointer is copied out, so the caller's feed survives a later change of the map.
  return feed ? *feed : nullptr;
}

std::vector<std::shared_ptr<Feed>> FeedManager::getPinnedFeeds() const {
  std::vector<std::shared_ptr<Feed>> pinned;
  for (const auto& [guid, feed] : _feeds) {
    // Entries are dereferenced unchecked, so the map must not hold null feeds. By isPinned,
    // position 0 is pinned, while -1 and an unset position are not.
    if (isPinned(*feed)) pinned.push_back(feed);
  }
  return pinned;
}

// A feed must pass all three conditions. includePinned lets pinned feeds in beside the others
// rather than selecting them alone. An empty search text matches every guid, and "AB" finds
// "xab1".
std::vector<std::shared_ptr<Feed>> FeedManager::filteredFeeds(
    bool includePinned, const std::optional<QString>& searchText, bool onlySubscribed) const {
  std::vector<std::shared_ptr<Feed>> feeds;
  for (const auto& [guid, feed] : _feeds) {
    if (onlySubscribed && !feed->subscribed) continue;
    if (!includePinned && isPinned(*feed)) continue;
    // A feed carries no title here; the search looks at its guid.
    if (searchText && !feed->guid().contains(*searchText, Qt::CaseInsensitive)) continue;
    feeds.push_back(feed);
  }
  return feeds;
}

QCoro::Task<> FeedManager::saveFeed(std::shared_ptr<Feed> feed) {
  FeedsDbProvider* feeds = feedsProvider("saveFeed");
  if (!feeds) co_return;
  // The store gives false for a single feed; that is not passed on.
  std::vector<std::shared_ptr<Feed>> one{std::move(feed)};
  co_await feeds->saveFeeds(std::move(one));
}

QCoro::Task<> FeedManager::unpinFeed(std::shared_ptr<Feed> feed) {
  // The pin is cleared in memory before the provider is asked for, so without an open database the
  // feed object is unpinned though nothing is stored.
  feed->pinPosition.reset();
  FeedsDbProvider* feeds = feedsProvider("unpinFeed");
  if (!feeds) co_return;
  co_await feeds->saveFeed(std::move(feed));
}

void FeedManager::addFeedForTests(std::shared_ptr<Feed> feed) {
  // The guid is read before the move, since the evaluation order of a call's arguments is
  // unspecified and feed could already be empty.
  const QString guid = feed->guid();
  _feeds.insert(guid, std::move(feed));
}

}  // namespace mervo
