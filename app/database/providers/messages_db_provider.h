// The account's chat messages (table messages) behind the write-back cache "MessagesDbProvider":
// filtered and sorted queries, the light MessageInfo rows of the message lists, counts, marking a
// chat read and re-keying a message when the server assigns its GUID. Every change of the cache
// is passed on to this provider's own listeners as "_cacheChanged".
#pragma once

#include "cache/dynamic_cache.h"
#include "database/providers/table_db_provider.h"
#include "model/content_type.h"
#include "model/message_info.h"

#include <QFuture>
#include <QHash>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mervo {

class ChatMessage;

class MessagesDbProvider final : public TableDbProvider {
 public:
  struct MessageQuery {
    std::optional<QString> chatGuid;
    std::optional<int> maxResults;
    std::optional<bool> pinned;
    std::optional<bool> scheduled;
    bool sortAsc = false;
    std::optional<bool> starred;
    bool unread = false;
    bool useCached = true;
  };

  struct InfoQuery {
    std::optional<QString> chatGuid;
    std::vector<MessageContentType> contentTypes;
    std::optional<qint64> flag;
    std::optional<bool> scheduled;
    bool sortAsc = false;
    std::optional<bool> starred;
    bool unread = false;
  };

  // One list row: the message GUID with its descriptor, in query order.
  using MessageInfoEntry = std::pair<QString, MessageInfo>;

  // A list row as the index columns give it: nothing is decrypted.
  struct IndexRow {
    QString guid;
    DateTime sendDate;
    // The stored code of the content type (contentTypeAsInt).
    int contentType = 0;
    // False only for a received message not read yet.
    bool isReadByMe = true;
    bool isFromMe = true;
  };

  static MessagesDbProvider& instance();

  // The write-back cache takes part in the database manager's write-all step.
  bool hasCache() const override { return true; }
  QCoro::Task<bool> syncCache() override;
  bool hasDirtyObjects() const override { return _cache->hasDirtyItems(); }
  QStringList unsavedKeys() const override { return _cache->unsavedKeys(); }
  void markUnsaved(const QStringList& keys) override { _cache->markUnsaved(keys); }

  DynamicCacheItemPtr saveChatMessage(std::shared_ptr<ChatMessage> message);
  QCoro::Task<std::shared_ptr<ChatMessage>> loadMessage(QString guid, bool notify = false);
  // Never reads the table; without a cached message it starts a background load (notifying)
  // when asked to.
  std::shared_ptr<ChatMessage> loadMessageSync(const QString& guid, bool withAutoReload = true);
  QCoro::Task<bool> deleteMessage(std::shared_ptr<ChatMessage> message);
  // Database errors reach the caller as SqliteError.
  QCoro::Task<bool> deleteMessagesOfChat(QString chatGuid);
  // The model keeps a GUID for life, so the message is re-keyed as a renamed copy, which
  // replaces it in the cache and is returned; a message the cache does not hold changes nothing
  // in the store (null for a null message).
  // A new GUID equal to the message's changes nothing and gives the message itself.
  QCoro::Task<std::shared_ptr<ChatMessage>> changeMessageGuid(std::shared_ptr<ChatMessage> message,
                                                              QString newGuid);
  // Writes the cached message to the table now, ahead of the write-back; true when it is there.
  QCoro::Task<bool> writeMessage(QString guid);

  // For a message that did not load: whether its row is gone, or there but unreadable, or
  // whether that cannot be told now (no database, a database error).
  enum class StoredRow { present, absent, unknown };
  StoredRow storedRow(const QString& guid);

  QCoro::Task<std::vector<std::shared_ptr<ChatMessage>>> loadMessagesForChat(MessageQuery query);
  // A chat's unread count (no other filter) is kept from its first read on: it writes nothing
  // and reads no rows.
  QCoro::Task<int> numMessagesOfType(std::optional<QString> chatGuid,
                                     std::optional<bool> scheduled = std::nullopt,
                                     std::optional<bool> starred = std::nullopt,
                                     bool unread = false);
  QCoro::Task<std::vector<MessageInfoEntry>> loadMessageInfoForChat(InfoQuery query);
  // The rows of the info query's filters from the index columns alone, in its order, at most
  // `limit` of them; dirty cached messages are written first, so that their rows are current.
  // Database errors give no rows (logged). A long index lets the event loop run every slice,
  // and gives no rows once `stillWanted` says no after one (its caller moved on).
  QCoro::Task<std::vector<IndexRow>> loadIndexRowsForChat(
      InfoQuery query, std::optional<int> limit = std::nullopt,
      std::function<bool()> stillWanted = nullptr);
  static void setIndexSliceForTests(std::chrono::nanoseconds slice);
  // Brings the messages into the cache: those it holds stay as they are (they are at least as
  // new as their rows), the others are read and decoded in worker threads and enter clean and
  // without notification, unless `stillWanted` says no once they are decoded (a chat or account
  // switch meanwhile). Rows rewritten while they were decoded are read again. Gives the cached
  // messages of the GUIDs, in no particular order; GUIDs without a readable row are left out.
  QCoro::Task<std::vector<std::shared_ptr<ChatMessage>>> cacheMessages(
      QStringList guids, std::function<bool()> stillWanted);
  // Reads what the chat's first screens read (its newest `rows` index rows and the rows of the
  // newest `messages`) on a connection of its own in a worker, so that opening the chat finds
  // those pages in the system's cache rather than waiting for the disk on the event loop. Nothing
  // is decoded or cached. The worker's end; none when no database is open.
  std::optional<QFuture<void>> warmFirstScreens(const QString& chatGuid, int rows, int messages);
  // The cached message, else its row read and decoded now (one row, on the calling thread).
  std::shared_ptr<ChatMessage> loadMessageNow(const QString& guid);
  // Database errors reach the caller as SqliteError.
  QCoro::Task<bool> markAllMessagesAsRead(QString chatGuid);

  QCoro::Task<> addItemListener(QString tag, QString guid, CacheItemListener listener);
  QCoro::Task<> addSharedItemListener(QString tag, QString guid, SharedCacheItemListener listener);
  void removeItemListener(const QString& tag, const QString& guid);
  const QStringList& orphans() const { return _cache->orphans(); }
  DynamicCache& cache() { return *_cache; }

  // The query keys under which results are cached. Unlike a bare filter list they also tell a
  // limited query and a flag passed as false apart: ":pinned=false", ":max=1".
  static QString messageQueryKey(const MessageQuery& query);
  static QString infoQueryKey(const InfoQuery& query);

  // The stored readDate of a message without one.
  static constexpr qint64 kNoReadDate = 0;

 protected:
  void bound(const std::shared_ptr<AccountDatabaseInstance>& previous) override;

 private:
  MessagesDbProvider();

  QCoro::Task<std::vector<std::shared_ptr<ChatMessage>>> queryAndCache(QString sql,
                                                                       SqlParams params,
                                                                       QString queryKey,
                                                                       bool useCached);
  QCoro::Task<CacheObject> loadRow(QString guid);
  std::shared_ptr<ChatMessage> readRow(const QString& guid);
  QCoro::Task<bool> saveRow(QString guid, CacheObject object);
  QCoro::Task<bool> removeRow(QString guid);
  void dropIndexKeys(const std::function<bool(const QString&)>& which);
  // The chat's unread GUIDs, read once from the table with the unwritten messages laid over;
  // null without a database or after a database error.
  const QSet<QString>* unreadOfChat(const QString& chatGuid);
  void trackUnread(const ChatMessage& message);
  void forgetUnread(const QString& chatGuid, const QString& guid);

  std::unique_ptr<DynamicCache> _cache;
  ChangeSubscription _cacheListener;
  // Advances with every write that bypasses the cache, so that rows decoded meanwhile are known
  // to be stale.
  quint64 _rowWrites = 0;
  // The unread messages of each chat whose count was asked for, kept as messages are saved,
  // deleted, re-keyed and read: counting the rows would first write every dirty message, one
  // commit each, and then walk all of the chat's unread rows, for every message that arrives.
  QHash<QString, QSet<QString>> _unreadByChat;
};

// The index columns a message is stored with, at the time `nowMs` of the write.
SqlRow messageIndexColumns(const ChatMessage& message, qint64 nowMs);

}  // namespace mervo
