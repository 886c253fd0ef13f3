/*
 * Reads and writes the chats table through a cache keyed by guid. Callers use saveChat, deleteChat
 * and the load functions, which work on the cache; the cache in turn calls load, save and remove,
 * handed over by cacheCallbacks. readChatRow builds the class that a row's type column names, for
 * single loads and for loadChats alike. readAheadFrom can start the big query early, and it shares
 * its statement with loadChats through allChatsSql.
 */
#include "database/providers/chats_db_provider.h"

#include "database/database_schema.h"
#include "database/rows_read_ahead.h"
#include "functions/logger.h"
#include "model/group.h"
#include "model/private_chat.h"

namespace mervo {
namespace {

const Logger chatsDbProviderLogger(QStringLiteral("ChatsDbProvider"));

QString chatsTable() {
  return QString::fromLatin1(db_tables::chats);
}

QString allChatsSql() {
  return QStringLiteral("SELECT guid, type, data FROM chats");
}

// Takes the type from the row, so a query read with this function has to select the type column
// besides the data.
CacheObject readChat(const SqlRow& row, const Json& json) {
  return readChatRow(row.text(u"type"), json);
}

}  // namespace

std::shared_ptr<Chat> readChatRow(const std::optional<QString>& type, const Json& json) {
  if (type == QLatin1String("system") || type == QLatin1String("private")) {
    return PrivateChat::fromJson(json);
  }
  if (type == QLatin1String("group")) return Group::fromJson(json);
  // A null type column ends here too, since an empty optional equals none of the three names.
  throw JsonReadError(QStringLiteral("Chat: unknown type column ") +
                      type.value_or(QStringLiteral("null")));
}

void ChatsDbProvider::readAheadFrom(const QString& databasePath) {
  rows_read_ahead::start(databasePath, allChatsSql());
}

ChatsDbProvider& ChatsDbProvider::instance() {
  // Never destroyed: its timers and listeners must not outlive the event loop at exit.
  static ChatsDbProvider* provider = new ChatsDbProvider();
  return *provider;
}

ChatsDbProvider::ChatsDbProvider()
    : CachedDbProvider(QStringLiteral("ChatsDbProvider"), &chatsDbProviderLogger) {
  // Called here and not in the base constructor, because a virtual call made there would not reach
  // this class's cacheCallbacks.
  initialize();
}

DynamicCacheCallbacks ChatsDbProvider::cacheCallbacks() {
  DynamicCacheCallbacks callbacks;
  // The lambdas only start static coroutines that take self and their arguments by value, so a
  // suspended task does not depend on the lambda. The raw this stays valid because the instance is
  // never destroyed.
  callbacks.loader = [this](QString key) { return load(this, std::move(key)); };
  callbacks.saver = [this](QString key, CacheObject object) {
    return save(this, std::move(key), std::static_pointer_cast<Chat>(object));
  };
  callbacks.remover = [this](QString key) { return remove(this, std::move(key)); };
  return callbacks;
}

QCoro::Task<CacheObject> ChatsDbProvider::load(ChatsDbProvider* self, QString guid) {
  co_return self->loadObject(chatsTable(), guid, readChat);
}

QCoro::Task<bool> ChatsDbProvider::save(ChatsDbProvider* self, QString guid,
                                        std::shared_ptr<Chat> chat) {
  if (!chat) co_return false;
  SqlRow columns;
  columns.set(QStringLiteral("guid"), sqlText(guid));
  // readChatRow picks the class by this column, so chatTypeToString has to give names it accepts,
  // or the row cannot be read back.
  columns.set(QStringLiteral("type"), sqlText(Chat::chatTypeToString(chat->type)));
  columns.set(QStringLiteral("archived"), sqlBool(chat->isArchived));
  columns.set(QStringLiteral("lastModified"), sqlInt(nowMs()));
  // The JSON is made before the wait, so the row holds the chat as it was when the save began.
  const QString json = toJsonText(chat->toJson());
  const bool saved =
      co_await self->_dbI->insertOrUpdate(std::move(columns), guid, chatsTable(), json, false);
  co_return saved;
}

QCoro::Task<bool> ChatsDbProvider::remove(ChatsDbProvider* self, QString guid) {
  const bool removed = co_await self->_dbI->deleteObjectWithGuid(chatsTable(), guid);
  co_return removed;
}

DynamicCacheItemPtr ChatsDbProvider::saveChat(std::shared_ptr<Chat> chat) {
  // Read first, because the call below moves chat and the evaluation order of its arguments is not
  // fixed.
  const QString guid = chat->guid();
  return cache().saveItem(guid, std::move(chat), true, true);
}

QCoro::Task<bool> ChatsDbProvider::deleteChat(std::shared_ptr<Chat> chat) {
  cache().removeItem(chat->guid(), true);
  co_return true;
}

std::shared_ptr<Chat> ChatsDbProvider::loadChatSync(const QString& guid) {
  if (auto cached = cache().loadItemSync(guid)) return std::static_pointer_cast<Chat>(cached);
  // The caller learns of the result through the listeners, which loadChat notifies when the load
  // ends.
  runDetached(loadChat(guid), QStringLiteral("loadChatSync"));
  return nullptr;
}

QCoro::Task<std::shared_ptr<Chat>> ChatsDbProvider::loadChat(QString guid) {
  if (auto cached = cache().loadItemSync(guid)) co_return std::static_pointer_cast<Chat>(cached);
  const CacheObject loaded = co_await cache().loadItemAsync(guid);
  // Sent even when the load found no chat, so the notice does not prove that one exists.
  notifyListeners(QStringLiteral("Loaded chat for ") + guid);
  co_return std::static_pointer_cast<Chat>(loaded);
}

QCoro::Task<std::vector<std::shared_ptr<Chat>>> ChatsDbProvider::loadChats() {
  QueryLogTexts texts;
  texts.syncFailed =
      QStringLiteral("_queryAndCache Could not sync cache to database. Data may be inconsistent!");
  texts.undecryptable = QStringLiteral("queryAndCacheChats: Could not decrypt and convert");
  texts.unreadable = QStringLiteral("queryAndCacheChats:");
  // Only what the reader takes: the start copies every column of a thousand rows on the event
  // loop.
  auto query = cachedQuery(QString::fromLatin1(kAllChatsKey), allChatsSql(), {}, std::move(texts),
                           readChat, true);
  const auto objects = co_await query;
  std::vector<std::shared_ptr<Chat>> chats;
  chats.reserve(objects.size());
  for (const auto& object : objects) chats.push_back(std::static_pointer_cast<Chat>(object));
  notifyListeners(QStringLiteral("Loaded %1 for chatGuid").arg(chats.size()));
  co_return chats;
}

}  // namespace mervo
