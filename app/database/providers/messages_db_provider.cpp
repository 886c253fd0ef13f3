#include "database/providers/messages_db_provider.h"

#include "database/database_schema.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "model/chat_message.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace mervo {
namespace {

const Logger messagesDbProviderLogger(QStringLiteral("MessagesDbProvider"));

const QString kTable = QStringLiteral("messages");

std::shared_ptr<ChatMessage> asMessage(const CacheObject& object) {
  return std::static_pointer_cast<ChatMessage>(object);
}

QString flagMarker(const char* name, const std::optional<bool>& value) {
  if (!value) return {};
  QString marker = QLatin1Char(':') + QLatin1String(name);
  if (!*value) marker += QStringLiteral("=false");
  return marker;
}

QString sortMarker(bool sortAsc) {
  return sortAsc ? QStringLiteral(":sort=ASC") : QStringLiteral(":sort=DESC");
}

// The filters both queries share, joined with AND; values go into `params`.
QStringList commonFilters(const std::optional<QString>& chatGuid, SqlParams& params) {
  QStringList where;
  if (chatGuid) {
    where << QStringLiteral("chatGuid = ?");
    params.push_back(sqlText(*chatGuid));
  }
  return where;
}

void addFlagFilter(QStringList& where, SqlParams& params, const char* column,
                   const std::optional<bool>& value) {
  if (!value) return;
  // A set flag marks few rows, which its own index finds at once; the chat's send date index
  // would walk the whole chat to save the sort of those few.
  if (*value && !where.isEmpty() && where.front() == QLatin1String("chatGuid = ?")) {
    where.front() = QStringLiteral("+chatGuid = ?");
  }
  where << QLatin1String(column) + QStringLiteral(" = ?");
  params.push_back(sqlBool(*value));
}

// Received and not read; rows stored without isFromMe count as received.
const QString& kUnreadFilter = unreadMessagesCondition();

// The message as kUnreadFilter sees its row once written.
bool storedAsUnread(const ChatMessage& message) {
  const qint64 readDate = message.readDate ? message.readDate->millisecondsSinceEpoch()
                                           : MessagesDbProvider::kNoReadDate;
  return readDate < 1 && !message.isFromMe();
}

void placeUnread(QSet<QString>& unread, const QString& guid, const ChatMessage& message) {
  if (storedAsUnread(message)) {
    unread.insert(guid);
  } else {
    unread.remove(guid);
  }
}

// By send date. The unread rows of a chat are few and their partial index finds them; ordered
// by the plain column, SQLite would rather walk the chat's date index to save the sort, through
// every row of a long chat. The "+" leaves the order to a sort of the rows found.
QString orderClause(const QStringList& where, bool sortAsc) {
  const QString column =
      where.contains(kUnreadFilter) ? QStringLiteral("+sendDate") : QStringLiteral("sendDate");
  return QStringLiteral(" ORDER BY ") + column +
         (sortAsc ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
}

QString selectStatement(const QStringList& where, bool sortAsc) {
  QString sql = QStringLiteral("SELECT * FROM messages");
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
  sql += orderClause(where, sortAsc);
  return sql;
}

// For a write that touches most pages of a long chat. The rows are written in row order, so
// each table page is dirtied once and may go to the log as soon as the writes have left it;
// the cache needs room for the pages written again and again (the indexes'), not for the
// whole file: a cache of the file's size made the first rewrite after the messages arrived
// allocate and fault in about as much memory as the file (140 MB for a 150 MB file) without
// writing less to the log. The connection's own size comes back afterwards.
class LargerPageCache {
 public:
  explicit LargerPageCache(SqliteDatabase& db) : _db(db) {
    _previous = db.query(QStringLiteral("PRAGMA cache_size")).front().integer(u"cache_size");
    // PRAGMA takes no parameters; the value is our own integer.
    db.execute(QStringLiteral("PRAGMA cache_size = -%1").arg(kCacheKiB));
  }
  ~LargerPageCache() {
    if (!_previous) return;
    try {
      _db.execute(QStringLiteral("PRAGMA cache_size = %1").arg(*_previous));
    } catch (const SqliteError& error) {
      messagesDbProviderLogger.warning(QStringLiteral("cache_size: ") + error.message());
    }
  }
  LargerPageCache(const LargerPageCache&) = delete;
  LargerPageCache& operator=(const LargerPageCache&) = delete;

 private:
  static constexpr int kCacheKiB = 16 * 1024;
  SqliteDatabase& _db;
  std::optional<qint64> _previous;
};

QCoro::Task<> loadInBackground(MessagesDbProvider* provider, QString guid) {
  co_await provider->loadMessage(guid, true);
}

}  // namespace

SqlRow messageIndexColumns(const ChatMessage& message, qint64 nowMs) {
  const bool regular = message.type == ChatMessageType::regularMessage;
  MessageContentType contentType = MessageContentType::unspecified;
  if (regular && message.chatMessageData) contentType = message.chatMessageData->contentType;
  // Without a read date every message stores 0, chat status lines too: the epoch as local
  // midnight would be negative east of UTC, so such a line would count as unread there only.
  const qint64 readDate = message.readDate ? message.readDate->millisecondsSinceEpoch()
                                           : MessagesDbProvider::kNoReadDate;
  const bool scheduled =
      message.shippingDate && message.shippingDate->millisecondsSinceEpoch() > nowMs;
  SqlRow columns;
  columns.set(QStringLiteral("guid"), sqlText(message.guid()));
  columns.set(QStringLiteral("chatGuid"), sqlText(message.chatGuid));
  columns.set(QStringLiteral("sendDate"),
              sqlInt(message.sendDate ? message.sendDate->millisecondsSinceEpoch() : nowMs));
  columns.set(QStringLiteral("readDate"), sqlInt(readDate));
  columns.set(QStringLiteral("starred"), sqlBool(message.starred));
  columns.set(QStringLiteral("flag"), sqlInt(message.flag.value_or(0)));
  columns.set(QStringLiteral("pinned"), sqlBool(message.pinned));
  columns.set(QStringLiteral("scheduled"), sqlBool(scheduled));
  columns.set(QStringLiteral("contentType"), sqlInt(contentTypeAsInt(contentType)));
  columns.set(QStringLiteral("isFromMe"), sqlBool(message.isFromMe()));
  return columns;
}

MessagesDbProvider& MessagesDbProvider::instance() {
  // Never destroyed: its timers and listeners must not outlive the event loop at exit.
  static MessagesDbProvider* provider = new MessagesDbProvider();
  return *provider;
}

MessagesDbProvider::MessagesDbProvider()
    : TableDbProvider(QStringLiteral("MessagesDbProvider"), &messagesDbProviderLogger) {
  initialize();
}

void MessagesDbProvider::bound(const std::shared_ptr<AccountDatabaseInstance>&) {
  _unreadByChat.clear();
  if (_cache) {
    _cache->reset();
    return;
  }
  DynamicCacheCallbacks callbacks;
  callbacks.loader = [this](QString key) { return loadRow(std::move(key)); };
  callbacks.saver = [this](QString key, CacheObject object) {
    return saveRow(std::move(key), std::move(object));
  };
  callbacks.remover = [this](QString key) { return removeRow(std::move(key)); };
  callbacks.keepUndo = undoKeeper();
  _cache =
      std::make_unique<DynamicCache>(QStringLiteral("MessagesDbProvider"), std::move(callbacks));
  _cacheListener.listen(_cache.get(), [this] { notifyListeners(QStringLiteral("_cacheChanged")); });
}

QCoro::Task<bool> MessagesDbProvider::syncCache() {
  return _cache->syncCache();
}

QCoro::Task<CacheObject> MessagesDbProvider::loadRow(QString guid) {
  co_return readRow(guid);
}

std::shared_ptr<ChatMessage> MessagesDbProvider::readRow(const QString& guid) {
  auto db = database();
  if (!db) return nullptr;
  const auto rows =
      db->query(QStringLiteral("SELECT * FROM messages WHERE guid = ?"), {sqlText(guid)});
  if (rows.empty()) {
    messagesDbProviderLogger.info(QStringLiteral("_dbObjectLoader: No record for ") + guid);
    return nullptr;
  }
  if (rows.size() > 1) {
    messagesDbProviderLogger.warning(QStringLiteral("_dbObjectLoader: We got %1").arg(rows.size()) +
                                     QStringLiteral(" times the same ") + guid);
  }
  const auto json = _dbI->decryptedDataMap(rows.front());
  if (!json) return nullptr;
  try {
    return ChatMessage::fromJson(*json);
  } catch (const JsonReadError& error) {
    // The GUID in place of the row's content.
    messagesDbProviderLogger.severe(QStringLiteral("_dbObjectLoader: Got ") + error.message() +
                                    QStringLiteral(" for rep = ") + guid);
  }
  return nullptr;
}

QCoro::Task<bool> MessagesDbProvider::saveRow(QString guid, CacheObject object) {
  const auto message = asMessage(object);
  if (!message || !_dbI) co_return false;
  SqlRow columns = messageIndexColumns(*message, nowMs());
  // The key decides the row: a re-keyed message is written under its new key.
  columns.set(QStringLiteral("guid"), sqlText(guid));
  const bool saved = co_await _dbI->insertOrUpdate(std::move(columns), guid, kTable,
                                                   toJsonText(message->toJson()), false);
  co_return saved;
}

QCoro::Task<bool> MessagesDbProvider::removeRow(QString guid) {
  if (!_dbI) co_return false;
  const bool removed = co_await _dbI->deleteObjectWithGuid(kTable, guid);
  co_return removed;
}

void MessagesDbProvider::dropIndexKeys(const std::function<bool(const QString&)>& which) {
  for (const QString& key : _cache->indexKeys()) {
    if (which(key)) _cache->removeIndexKey(key);
  }
}

DynamicCacheItemPtr MessagesDbProvider::saveChatMessage(std::shared_ptr<ChatMessage> message) {
  const QString guid = message->guid();
  // A changed message can enter or leave any filtered result (star, pin, read date), and the
  // cached results are answered without the table: they go, as they do for a new message. Before
  // the save, because the save notifies, and list models reload from within that notification.
  dropIndexKeys([](const QString&) { return true; });
  // Before the save too: its listeners may ask for the count.
  trackUnread(*message);
  return _cache->saveItem(guid, std::move(message), true, true);
}

void MessagesDbProvider::trackUnread(const ChatMessage& message) {
  const auto chat = _unreadByChat.find(message.chatGuid);
  if (chat != _unreadByChat.end()) placeUnread(*chat, message.guid(), message);
}

void MessagesDbProvider::forgetUnread(const QString& chatGuid, const QString& guid) {
  if (const auto chat = _unreadByChat.find(chatGuid); chat != _unreadByChat.end()) {
    chat->remove(guid);
  }
}

const QSet<QString>* MessagesDbProvider::unreadOfChat(const QString& chatGuid) {
  if (const auto known = _unreadByChat.constFind(chatGuid); known != _unreadByChat.cend()) {
    return &*known;
  }
  auto db = database();
  if (!db) return nullptr;
  QSet<QString> unread;
  try {
    const auto rows = db->query(
        QStringLiteral("SELECT guid FROM messages WHERE chatGuid = ? AND ") + kUnreadFilter,
        {sqlText(chatGuid)});
    unread.reserve(qsizetype(rows.size()));
    for (const SqlRow& row : rows) {
      if (auto guid = row.text(u"guid")) unread.insert(std::move(*guid));
    }
  } catch (const SqliteError& error) {
    messagesDbProviderLogger.severe(QStringLiteral("unreadOfChat: database error ") +
                                    error.message());
    return nullptr;
  }
  // A dirty message (in flight too) is written as the cache holds it now.
  for (const QString& key : _cache->unsavedKeys()) {
    const auto item = _cache->item(key);
    const auto message = item ? asMessage(item->object()) : nullptr;
    if (message && message->chatGuid == chatGuid) placeUnread(unread, key, *message);
  }
  return &*_unreadByChat.insert(chatGuid, std::move(unread));
}

QCoro::Task<std::shared_ptr<ChatMessage>> MessagesDbProvider::loadMessage(QString guid,
                                                                          bool notify) {
  if (auto cached = asMessage(_cache->loadItemSync(guid))) co_return cached;
  auto message = asMessage(co_await _cache->loadItemAsync(guid));
  if (notify) notifyListeners(QStringLiteral("Loaded message for ") + guid);
  co_return message;
}

std::shared_ptr<ChatMessage> MessagesDbProvider::loadMessageSync(const QString& guid,
                                                                 bool withAutoReload) {
  auto cached = asMessage(_cache->loadItemSync(guid));
  if (!cached && withAutoReload) {
    runDetached(loadInBackground(this, guid), QStringLiteral("loadMessageSync"));
  }
  return cached;
}

QCoro::Task<bool> MessagesDbProvider::deleteMessage(std::shared_ptr<ChatMessage> message) {
  if (message) {
    forgetUnread(message->chatGuid, message->guid());
    _cache->removeItem(message->guid(), true);
  }
  co_return true;
}

QCoro::Task<bool> MessagesDbProvider::deleteMessagesOfChat(QString chatGuid) {
  // Read again when next asked for: messages not written yet stay.
  _unreadByChat.remove(chatGuid);
  auto db = database();
  if (!db) co_return true;
  const auto rows = db->query(QStringLiteral("SELECT guid FROM messages WHERE chatGuid = ?"),
                              {sqlText(chatGuid)});
  if (rows.empty()) co_return true;
  db->execute(QStringLiteral("DELETE FROM messages WHERE chatGuid = ?"), {sqlText(chatGuid)});
  ++_rowWrites;
  for (const SqlRow& row : rows) {
    if (const auto guid = row.text(u"guid")) _cache->removeItem(*guid, false);
  }
  co_return true;
}

QCoro::Task<std::shared_ptr<ChatMessage>> MessagesDbProvider::changeMessageGuid(
    std::shared_ptr<ChatMessage> message, QString newGuid) {
  if (!message) co_return std::shared_ptr<ChatMessage>();
  const QString oldGuid = message->guid();
  // Re-keying onto the same key would write the row and then remove it as the old one.
  if (newGuid == oldGuid) co_return message;
  Json json = message->toJson();
  json["guid"] = newGuid.toStdString();
  std::shared_ptr<ChatMessage> renamed = ChatMessage::fromJson(json);
  forgetUnread(message->chatGuid, oldGuid);
  trackUnread(*renamed);
  // The stored row takes its new key in place, so that the save under it below rewrites only
  // the columns that change: a new row and the old one's removal would rewrite all eleven
  // indexes twice. Where the new key has a row already, the save takes that one as before.
  if (_cache->item(oldGuid)) {
    if (const auto db = database()) {
      try {
        db->update(QStringLiteral("UPDATE messages SET guid = ? WHERE guid = ? AND NOT EXISTS "
                                  "(SELECT 1 FROM messages WHERE guid = ?)"),
                   {sqlText(newGuid), sqlText(oldGuid), sqlText(newGuid)});
      } catch (const SqliteError& error) {
        messagesDbProviderLogger.warning(QStringLiteral("changeMessageGuid: ") + oldGuid +
                                         QStringLiteral(" not re-keyed in place: ") +
                                         error.message());
      }
    }
  }
  co_await _cache->changeItemKey(oldGuid, newGuid, renamed);
  co_return renamed;
}

QCoro::Task<bool> MessagesDbProvider::writeMessage(QString guid) {
  const bool written = co_await _cache->syncItem(guid);
  co_return written;
}

MessagesDbProvider::StoredRow MessagesDbProvider::storedRow(const QString& guid) {
  auto db = database();
  if (!db) return StoredRow::unknown;
  try {
    const auto rows = db->query(QStringLiteral("SELECT COUNT(*) AS n FROM messages WHERE guid = ?"),
                                {sqlText(guid)});
    const qint64 count = rows.empty() ? 0 : rows.front().integer(u"n").value_or(0);
    return count > 0 ? StoredRow::present : StoredRow::absent;
  } catch (const SqliteError& error) {
    messagesDbProviderLogger.severe(QStringLiteral("storedRow: database error ") + error.message());
  }
  return StoredRow::unknown;
}

QString MessagesDbProvider::messageQueryKey(const MessageQuery& query) {
  QString key = QStringLiteral("chatGuid=") + query.chatGuid.value_or(QStringLiteral("null"));
  key += flagMarker("pinned", query.pinned);
  key += flagMarker("starred", query.starred);
  key += flagMarker("scheduled", query.scheduled);
  if (query.unread) key += QStringLiteral(":unread");
  key += sortMarker(query.sortAsc);
  if (query.maxResults) key += QStringLiteral(":max=%1").arg(*query.maxResults);
  return key;
}

QString MessagesDbProvider::infoQueryKey(const InfoQuery& query) {
  QString key = QStringLiteral("chatGuid=") + query.chatGuid.value_or(QStringLiteral("null"));
  if (!query.contentTypes.empty()) {
    QStringList codes;
    for (const auto type : query.contentTypes) codes << QString::number(contentTypeAsInt(type));
    key += QStringLiteral(":contentTypes=") + codes.join(QStringLiteral(", "));
  }
  // The info query has no pinned filter.
  key += flagMarker("starred", query.starred);
  key += flagMarker("scheduled", query.scheduled);
  if (query.unread) key += QStringLiteral(":unread");
  if (query.flag && *query.flag > 0) key += QStringLiteral(":flag=%1").arg(*query.flag);
  key += sortMarker(query.sortAsc);
  return key;
}

QCoro::Task<std::vector<std::shared_ptr<ChatMessage>>> MessagesDbProvider::loadMessagesForChat(
    MessageQuery query) {
  SqlParams params;
  QStringList where = commonFilters(query.chatGuid, params);
  addFlagFilter(where, params, "pinned", query.pinned);
  addFlagFilter(where, params, "starred", query.starred);
  addFlagFilter(where, params, "scheduled", query.scheduled);
  if (query.unread) where << kUnreadFilter;
  QString sql = selectStatement(where, query.sortAsc);
  if (query.maxResults) {
    sql += QStringLiteral(" LIMIT ?");
    params.push_back(sqlInt(*query.maxResults));
  }
  auto messages =
      co_await queryAndCache(sql, std::move(params), messageQueryKey(query), query.useCached);
  co_return messages;
}

QCoro::Task<int> MessagesDbProvider::numMessagesOfType(std::optional<QString> chatGuid,
                                                       std::optional<bool> scheduled,
                                                       std::optional<bool> starred, bool unread) {
  MessageQuery query;
  query.chatGuid = std::move(chatGuid);
  query.scheduled = scheduled;
  query.starred = starred;
  query.unread = unread;
  // Kept while messages arrive (each would otherwise sync the cache, a commit each, and count
  // again); with nothing unsaved, a count over the unread index is cheaper than collecting the
  // GUIDs of a chat with tens of thousands of unread messages.
  if (query.chatGuid && query.unread && !scheduled && !starred &&
      (_unreadByChat.contains(*query.chatGuid) || _cache->hasUnsaved())) {
    const QSet<QString>* tracked = unreadOfChat(*query.chatGuid);
    co_return tracked ? int(tracked->size()) : 0;
  }
  const auto cached = _cache->loadItemsForIndex(messageQueryKey(query));
  if (!cached.empty()) co_return int(cached.size());
  // Counted from the index columns: decrypting every row only to count it would cost the
  // whole chat's contents.
  const bool synced = co_await _cache->syncCache();
  if (!synced) {
    messagesDbProviderLogger.severe(QStringLiteral(
        "_queryAndCache: Could not sync cache to database. Data may be inconsistent!"));
  }
  auto db = database();
  if (!db) co_return 0;
  SqlParams params;
  QStringList where = commonFilters(query.chatGuid, params);
  addFlagFilter(where, params, "starred", query.starred);
  addFlagFilter(where, params, "scheduled", query.scheduled);
  if (query.unread) where << kUnreadFilter;
  QString sql = QStringLiteral("SELECT COUNT(*) AS n FROM messages");
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
  try {
    const auto rows = db->query(sql, params);
    co_return rows.empty() ? 0 : int(rows.front().integer(u"n").value_or(0));
  } catch (const SqliteError& error) {
    messagesDbProviderLogger.severe(QStringLiteral("numMessagesOfType: database error ") +
                                    error.message());
  }
  co_return 0;
}

namespace {

QStringList infoFilters(const MessagesDbProvider::InfoQuery& query, SqlParams& params) {
  QStringList where = commonFilters(query.chatGuid, params);
  if (!query.contentTypes.empty()) {
    QStringList marks;
    for (const auto type : query.contentTypes) {
      marks << QStringLiteral("?");
      params.push_back(sqlInt(contentTypeAsInt(type)));
    }
    where << QStringLiteral("contentType IN (") + marks.join(QStringLiteral(", ")) +
                 QLatin1Char(')');
  }
  addFlagFilter(where, params, "starred", query.starred);
  addFlagFilter(where, params, "scheduled", query.scheduled);
  if (query.unread) where << kUnreadFilter;
  if (query.flag && *query.flag > 0) {
    where << QStringLiteral("flag = ?");
    params.push_back(sqlInt(*query.flag));
  }
  return where;
}

// The longest stretch of stepping an index before the event loop runs, and how often a
// statement aborted meanwhile is stepped again. A stream scrolled while its index is stepped
// draws a frame between two slices: a slice and the frame's own work fit in one.
qint64 indexSliceNs = 4'000'000;
constexpr int kIndexAttempts = 3;

// Index rows as stepped, the GUIDs' bytes end to end: taking them costs no allocation per row,
// so the event loop's thread only steps while workers make the texts.
struct SteppedIndexRows {
  struct Row {
    qint64 sendDate;
    int contentType;
    int guidEnd;
    bool isReadByMe;
    bool isFromMe;
  };

  static constexpr std::size_t kRows = 8192;

  // With `unread` (rowids in ascending order), the third column is the row's rowid and a row is
  // unread when listed there; otherwise the third column is its read date.
  explicit SteppedIndexRows(std::size_t expected = kRows,
                            std::shared_ptr<const std::vector<qint64>> unread = {})
      : unreadRows(std::move(unread)) {
    const std::size_t count = std::min(expected, kRows);
    rows.reserve(count);
    guids.reserve(qsizetype(count) * 40);
  }

  void take(const SqliteStatement& statement) {
    guids.append(statement.columnTextView(0));
    const bool fromMe = statement.columnInt(3) != 0;
    const qint64 third = statement.columnInt(2);
    const bool read =
        unreadRows ? !std::binary_search(unreadRows->begin(), unreadRows->end(), third) : third > 0;
    rows.push_back({statement.columnInt(1), int(statement.columnInt(4)), int(guids.size()),
                    fromMe || read, fromMe});
  }

  std::vector<MessagesDbProvider::IndexRow> indexRows() const {
    std::vector<MessagesDbProvider::IndexRow> out;
    out.reserve(rows.size());
    int begin = 0;
    for (const Row& row : rows) {
      MessagesDbProvider::IndexRow& entry = out.emplace_back();
      entry.guid = QString::fromUtf8(guids.constData() + begin, row.guidEnd - begin);
      entry.sendDate = DateTime::fromMillisecondsSinceEpoch(row.sendDate, true);
      entry.contentType = row.contentType;
      entry.isReadByMe = row.isReadByMe;
      entry.isFromMe = row.isFromMe;
      begin = row.guidEnd;
    }
    return out;
  }

  std::shared_ptr<const std::vector<qint64>> unreadRows;
  std::vector<Row> rows;
  QByteArray guids;
};

}  // namespace

QCoro::Task<std::vector<MessagesDbProvider::MessageInfoEntry>>
MessagesDbProvider::loadMessageInfoForChat(InfoQuery query) {
  SqlParams params;
  const QStringList where = infoFilters(query, params);
  const QString sql = selectStatement(where, query.sortAsc);
  const auto messages = co_await queryAndCache(sql, std::move(params), infoQueryKey(query), true);
  const DateTime queryTime = DateTime::nowUtc();
  std::vector<MessageInfoEntry> entries;
  entries.reserve(messages.size());
  for (const auto& message : messages) {
    MessageInfo info;
    info.messageGuid = message->guid();
    info.chatGuid = message->chatGuid;
    info.sendDate = message->sendDate.value_or(queryTime);
    info.isReadByMe = message->readDate && message->readDate->millisecondsSinceEpoch() > 0;
    info.type = MessageType::chatMessage;
    info.isFromMe = message->isFromMe();
    entries.emplace_back(message->guid(), std::move(info));
  }
  co_return entries;
}

void MessagesDbProvider::setIndexSliceForTests(std::chrono::nanoseconds slice) {
  indexSliceNs = slice.count();
}

std::optional<QFuture<void>> MessagesDbProvider::warmFirstScreens(const QString& chatGuid, int rows,
                                                                  int messages) {
  const auto db = database();
  if (!db || !db->isOpen() || !QFileInfo(db->path()).isFile()) return std::nullopt;
  InfoQuery query;
  query.chatGuid = chatGuid;
  SqlParams params;
  const QStringList where = infoFilters(query, params);
  // The text of the first screens' query, so that the same index pages are read.
  const QString sql = QStringLiteral(
                          "SELECT guid, sendDate, readDate, isFromMe, contentType FROM messages "
                          "WHERE ") +
                      where.join(QStringLiteral(" AND ")) + orderClause(where, false) +
                      QStringLiteral(", rowid DESC LIMIT ?");
  params.push_back(sqlInt(rows));
  return QtConcurrent::run(&workerPool(), [path = db->path(), sql, params, messages] {
    try {
      const auto reader = SqliteDatabase::openForReading(path);
      QStringList guids;
      for (const SqlRow& row : reader->query(sql, params)) {
        if (guids.size() < messages) guids << row.text(QStringLiteral("guid")).value_or(QString());
      }
      // The rows by their GUIDs, as the cache reads them.
      SqliteStatement byGuid =
          reader->prepare(QStringLiteral("SELECT data FROM messages WHERE guid = ?"));
      for (const QString& guid : std::as_const(guids)) {
        byGuid.reset();
        byGuid.bindAll({sqlText(guid)});
        while (byGuid.step()) {
        }
      }
    } catch (const SqliteError& error) {
      messagesDbProviderLogger.info(QStringLiteral("warmFirstScreens: ") + error.message());
    }
  });
}

QCoro::Task<std::vector<MessagesDbProvider::IndexRow>> MessagesDbProvider::loadIndexRowsForChat(
    InfoQuery query, std::optional<int> limit, std::function<bool()> stillWanted) {
  std::vector<IndexRow> out;
  const bool synced = co_await _cache->syncCache();
  if (!synced) {
    messagesDbProviderLogger.severe(QStringLiteral(
        "_queryAndCache: Could not sync cache to database. Data may be inconsistent!"));
  }
  auto db = database();
  if (!db) co_return out;
  SqlParams params;
  const QStringList where = infoFilters(query, params);
  QString sql =
      QStringLiteral("SELECT guid, sendDate, readDate, isFromMe, contentType FROM messages");
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
  const QString direction = query.sortAsc ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
  // Ties in row order on every path, so that the first screens' rows lead the whole index.
  sql += orderClause(where, query.sortAsc) + QStringLiteral(", rowid") + direction;
  if (limit) {
    sql += QStringLiteral(" LIMIT ?");
    params.push_back(sqlInt(*limit));
  }
  // A whole chat's rows come from its covering index alone: the table's pages, which hold every
  // message's data, stay untouched (in the mapped file, too). The index has no read date, so that
  // marking a chat read moves none of its entries: the unread rows are the rowids of the partial
  // unread index, which holds no more than that (no table row is read for them either). Ties stay
  // in row order, as with the send date index. The first screens read their few rows as before.
  bool covering = !limit && where == QStringList{QStringLiteral("chatGuid = ?")};
  const QString plainSql = sql;
  std::shared_ptr<std::vector<qint64>> unread;
  if (covering) {
    sql = QStringLiteral(
              "SELECT guid, sendDate, rowid, isFromMe, contentType FROM messages "
              "INDEXED BY ") +
          kChatRowsIndex + QStringLiteral(" WHERE chatGuid = ? ORDER BY sendDate") + direction +
          QStringLiteral(", rowid") + direction;
    const QString unreadSql = QStringLiteral("SELECT rowid FROM messages WHERE chatGuid = ? AND ") +
                              kUnreadFilter + QStringLiteral(" ORDER BY rowid");
    for (int attempt = 0;; ++attempt) {
      unread = std::make_shared<std::vector<qint64>>();
      bool yielded = false;
      try {
        SqliteStatement statement = db->prepare(unreadSql);
        statement.bindAll(params);
        QElapsedTimer slice;
        slice.start();
        while (statement.step()) {
          unread->push_back(statement.columnInt(0));
          if ((unread->size() & 255) == 0 && slice.nsecsElapsed() >= indexSliceNs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (stillWanted && !stillWanted()) co_return out;
            yielded = true;
            slice.restart();
          }
        }
        break;
      } catch (const SqliteError& error) {
        if (yielded && attempt < kIndexAttempts) continue;
        messagesDbProviderLogger.severe(QStringLiteral("loadIndexRowsForChat: database error ") +
                                        error.message());
        co_return out;
      }
    }
  }
  // Stepped here rather than through query(): the five columns are taken directly, not as a
  // named map first. Each full part goes to a worker while the next one is stepped. A long
  // chat's index is stepped in slices with the event loop let run in between, so that the
  // screen that asked for it draws meanwhile.
  std::vector<QFuture<std::vector<IndexRow>>> parts;
  std::shared_ptr<SteppedIndexRows> part;
  for (int attempt = 0;; ++attempt) {
    parts.clear();
    // A limited query (the first screens) reserves no more than its rows.
    part = std::make_shared<SteppedIndexRows>(
        limit ? std::size_t(std::max(*limit, 0)) : SteppedIndexRows::kRows, unread);
    bool yielded = false;
    std::optional<SqliteError> failure;
    try {
      SqliteStatement statement = db->prepare(sql);
      statement.bindAll(params);
      QElapsedTimer slice;
      slice.start();
      while (statement.step()) {
        part->take(statement);
        if (part->rows.size() == SteppedIndexRows::kRows) {
          parts.push_back(QtConcurrent::run(
              &workerPool(), [full = std::move(part)] { return full->indexRows(); }));
          part = std::make_shared<SteppedIndexRows>(SteppedIndexRows::kRows, unread);
        }
        if ((part->rows.size() & 255) == 0 && slice.nsecsElapsed() >= indexSliceNs) {
          co_await QCoro::sleepFor(std::chrono::milliseconds(0));
          // The parts under way only read their own copies; they are left to end.
          if (stillWanted && !stillWanted()) co_return out;
          yielded = true;
          slice.restart();
        }
      }
    } catch (const SqliteError& error) {
      failure = error;
    }
    if (!failure) break;
    // A file whose index could not be made is read as before.
    if (covering) {
      messagesDbProviderLogger.warning(QStringLiteral("loadIndexRowsForChat: ") +
                                       failure->message());
      covering = false;
      unread.reset();
      sql = plainSql;
      continue;
    }
    // A rollback on this connection while the loop ran aborts the statement: read again.
    if (yielded && attempt < kIndexAttempts) continue;
    messagesDbProviderLogger.severe(QStringLiteral("loadIndexRowsForChat: database error ") +
                                    failure->message());
    // The parts under way only read their own copies; they are left to end.
    co_return out;
  }
  if (parts.empty()) {
    out = part->indexRows();
  } else {
    std::vector<IndexRow> last = part->indexRows();
    out.reserve(parts.size() * SteppedIndexRows::kRows + last.size());
    for (auto& future : parts) {
      for (IndexRow& entry : co_await future) out.push_back(std::move(entry));
    }
    for (IndexRow& entry : last) out.push_back(std::move(entry));
  }
  co_return out;
}

QCoro::Task<std::vector<std::shared_ptr<ChatMessage>>> MessagesDbProvider::cacheMessages(
    QStringList guids, std::function<bool()> stillWanted) {
  std::vector<std::shared_ptr<ChatMessage>> out;
  out.reserve(std::size_t(guids.size()));
  QStringList missing;
  for (const QString& guid : guids) {
    if (auto cached = asMessage(_cache->loadItemSync(guid))) {
      out.push_back(std::move(cached));
    } else {
      missing << guid;
    }
  }
  const auto instance = _dbI;
  for (;;) {
    auto db = database();
    if (missing.isEmpty() || !db || _dbI != instance) co_return out;
    const quint64 writes = _rowWrites;
    auto rows = std::make_shared<std::vector<SqlRow>>();
    try {
      QStringList marks;
      SqlParams params;
      for (const QString& guid : missing) {
        marks << QStringLiteral("?");
        params.push_back(sqlText(guid));
      }
      *rows = db->query(QStringLiteral("SELECT guid, data FROM messages WHERE guid IN (") +
                            marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                        params);
    } catch (const SqliteError& error) {
      messagesDbProviderLogger.severe(QStringLiteral("cacheMessages: database error ") +
                                      error.message());
      co_return out;
    }
    const auto objects = co_await instance->decodedObjects(rows, [](const Json& json) {
      try {
        return std::static_pointer_cast<void>(ChatMessage::fromJson(json));
      } catch (const JsonReadError&) {
        return std::shared_ptr<void>();
      }
    });
    // An account switch meanwhile: these rows belong to the previous account's cache.
    if (_dbI != instance || !stillWanted()) co_return {};
    // Marked read or deleted while decoded: the rows as they are now.
    if (_rowWrites != writes) continue;
    // The texts every message of a chat repeats are kept once.
    QString chatGuid;
    QString senderGuid;
    for (std::size_t i = 0; i < rows->size(); ++i) {
      auto message = asMessage(objects[i]);
      if (!message) {
        messagesDbProviderLogger.warning(
            QStringLiteral("cacheMessages: Could not decrypt and convert ") +
            (*rows)[i].text(u"guid").value_or(QString()));
        continue;
      }
      if (message->chatGuid == chatGuid) {
        message->chatGuid = chatGuid;
      } else {
        chatGuid = message->chatGuid;
      }
      if (message->senderGuid) {
        if (*message->senderGuid == senderGuid) {
          message->senderGuid = senderGuid;
        } else {
          senderGuid = *message->senderGuid;
        }
      }
      // Keyed by the message's own GUID text, which the cache then shares.
      const QString& guid = message->guid();
      // Saved while the rows were decoded: the cached message is the newer one.
      if (!_cache->addLoadedItem(guid, message)) {
        message = asMessage(_cache->loadItemSync(guid));
        if (!message) continue;
      }
      out.push_back(std::move(message));
    }
    co_return out;
  }
}

std::shared_ptr<ChatMessage> MessagesDbProvider::loadMessageNow(const QString& guid) {
  if (auto cached = asMessage(_cache->loadItemSync(guid))) return cached;
  auto message = readRow(guid);
  if (message) _cache->addLoadedItem(guid, message);
  return message;
}

QCoro::Task<std::vector<std::shared_ptr<ChatMessage>>> MessagesDbProvider::queryAndCache(
    QString sql, SqlParams params, QString queryKey, bool useCached) {
  std::vector<std::shared_ptr<ChatMessage>> messages;
  if (useCached) {
    const auto cached = _cache->loadItemsForIndex(queryKey);
    if (!cached.empty()) {
      messages.reserve(cached.size());
      for (const auto& object : cached) {
        if (auto message = asMessage(object)) messages.push_back(std::move(message));
      }
      co_return messages;
    }
  }
  const bool synced = co_await _cache->syncCache();
  if (!synced) {
    messagesDbProviderLogger.severe(QStringLiteral(
        "_queryAndCache: Could not sync cache to database. Data may be inconsistent!"));
  }
  auto db = database();
  if (!db) co_return messages;
  auto rows = std::make_shared<std::vector<SqlRow>>();
  try {
    *rows = db->query(sql, params);
  } catch (const SqliteError& error) {
    messagesDbProviderLogger.severe(QStringLiteral("_queryAndCache: database error ") +
                                    error.message());
    co_return messages;
  }
  const auto instance = _dbI;
  const auto maps = co_await instance->decryptedDataMaps(rows);
  // An account switch meanwhile: these rows belong to the previous account's cache.
  if (_dbI != instance) co_return messages;
  messages.reserve(rows->size());
  int index = 0;
  for (size_t i = 0; i < rows->size(); ++i) {
    const SqlRow& row = (*rows)[i];
    const QString guid = row.text(u"guid").value_or(QString());
    const auto& json = maps[i];
    if (!json) {
      messagesDbProviderLogger.warning(
          QStringLiteral("_queryAndCache: Could not decrypt and convert ") + guid +
          QStringLiteral(" (Index i = %1)").arg(index++));
      continue;
    }
    ++index;
    // Saved while the rows were decoded, or not written by a failed sync: the cached object is
    // newer than its row.
    if (const auto cached = _cache->item(guid); cached && cached->isDirty()) {
      if (auto message = asMessage(cached->object())) {
        _cache->saveItemSync(guid, message, true, queryKey, false);
        messages.push_back(std::move(message));
        continue;
      }
    }
    std::shared_ptr<ChatMessage> message;
    try {
      message = ChatMessage::fromJson(*json);
    } catch (const JsonReadError& error) {
      messagesDbProviderLogger.warning(QStringLiteral("_queryAndCache: ") + guid +
                                       QStringLiteral(" => ") + error.message());
      continue;
    }
    _cache->saveItemSync(message->guid(), message, false, queryKey, false);
    messages.push_back(std::move(message));
  }
  co_return messages;
}

QCoro::Task<bool> MessagesDbProvider::markAllMessagesAsRead(QString chatGuid) {
  // Dirty messages first, so that the rows read here are current.
  co_await _cache->syncCache();
  auto db = database();
  if (!db) co_return true;
  const qint64 now = nowMs();
  const DateTime readDate = DateTime::fromMillisecondsSinceEpoch(now, true);
  {
    const LargerPageCache pageCache(*db);
    // Nearly every page of a long chat goes through the log: copying them back into the file
    // inside the commit would hold the event loop for about a second.
    const SqliteCheckpointInWorker checkpoint(*db);
    // The read date also goes into the stored JSON, edited as SQLite steps through the rows, so
    // that each row is read and written once. A row whose data does not decode takes the column
    // alone. One statement in a transaction of its own: inside a larger one SQLite would keep a
    // copy of every page the statement changes, in case it failed half way.
    const auto setReadDate = _dbI->memberSetter(QByteArrayLiteral("readDate"),
                                                Json(readDate.toIso8601String().toStdString()));
    std::vector<QString> guids;
    const SqliteFunctionScope withReadDate = db->function(
        QStringLiteral("mervo_with_read_date"), 2, [&](const SqliteArguments& arguments) {
          guids.push_back(arguments.text(1));
          const auto data = (*setReadDate)(arguments.bytes(0), guids.back());
          return data ? sqlBlob(*data) : sqlNull();
        });
    ++_rowWrites;
    db->update(QStringLiteral("UPDATE messages SET readDate = ?, data = "
                              "coalesce(mervo_with_read_date(data, guid), data) WHERE chatGuid = ? "
                              "AND ") +
                   kUnreadFilter,
               {sqlInt(now), sqlText(chatGuid)});
    // And into the cached objects: otherwise the next save of a cached message writes the old
    // read date back.
    for (const QString& guid : guids) {
      if (const auto item = _cache->item(guid); item && item->object()) {
        item->objectAs<ChatMessage>()->readDate = readDate;
      }
    }
    // Read again when next asked for; a short read, as the chat's unread rows are gone.
    _unreadByChat.remove(chatGuid);
  }
  // Cached unread results would still list these messages. The cached messages took the read
  // date above, so nothing needs reading again.
  dropIndexKeys([](const QString& key) { return key.contains(QStringLiteral(":unread")); });
  co_return true;
}

QCoro::Task<> MessagesDbProvider::addItemListener(QString tag, QString guid,
                                                  CacheItemListener listener) {
  co_await _cache->addCacheItemListener(std::move(tag), std::move(guid), std::move(listener));
}

QCoro::Task<> MessagesDbProvider::addSharedItemListener(QString tag, QString guid,
                                                        SharedCacheItemListener listener) {
  co_await _cache->addSharedCacheItemListener(std::move(tag), std::move(guid), std::move(listener));
}

void MessagesDbProvider::removeItemListener(const QString& tag, const QString& guid) {
  _cache->removeCacheItemListener(tag, guid);
}

}  // namespace mervo
