// The account's chats (table chats) through the cache "ChatsDbProvider": saves only mark a
// chat dirty; the cache's saver writes it within about 5 seconds or before the next query.
#pragma once

#include "database/providers/cached_db_provider.h"
#include "model/chat.h"

#include <memory>
#include <vector>

namespace mervo {

class ChatsDbProvider final : public CachedDbProvider {
 public:
  static constexpr char kAllChatsKey[] = "chats=all";

  static ChatsDbProvider& instance();
  // Starts reading the chats' rows of the database file at `databasePath` before it opens, for
  // loadChats to decode once it has the keys.
  static void readAheadFrom(const QString& databasePath);

  // Marks the chat dirty and calls its item listeners.
  DynamicCacheItemPtr saveChat(std::shared_ptr<Chat> chat);
  // The row goes in the background; always true.
  QCoro::Task<bool> deleteChat(std::shared_ptr<Chat> chat);
  // The cached chat; without one, a background load starts and the result is null.
  std::shared_ptr<Chat> loadChatSync(const QString& guid);
  QCoro::Task<std::shared_ptr<Chat>> loadChat(QString guid);
  // Every chat in table order; the chat list sorts for itself.
  QCoro::Task<std::vector<std::shared_ptr<Chat>>> loadChats();

 private:
  ChatsDbProvider();
  DynamicCacheCallbacks cacheCallbacks() override;

  static QCoro::Task<CacheObject> load(ChatsDbProvider* self, QString guid);
  static QCoro::Task<bool> save(ChatsDbProvider* self, QString guid, std::shared_ptr<Chat> chat);
  static QCoro::Task<bool> remove(ChatsDbProvider* self, QString guid);
};

// The chat of a row by its type column: "system" and "private" as a PrivateChat, "group" as a
// Group. Throws JsonReadError for another type or a JSON that is not such a chat.
std::shared_ptr<Chat> readChatRow(const std::optional<QString>& type, const Json& json);

}  // namespace mervo
