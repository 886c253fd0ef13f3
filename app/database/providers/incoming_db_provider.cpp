#include "database/providers/incoming_db_provider.h"

#include "api/pb/wire_json.h"
#include "database/database_manager.h"
#include "database/database_schema.h"
#include "functions/logger.h"

#include "net/mervo/pb/chat_message.pb.h"
#include "net/mervo/pb/chat_message_data.pb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace mervo {
namespace {

const Logger incomingDbProviderLogger(QStringLiteral("IncomingDbProvider"));

namespace pb = net::mervo::pb;

constexpr char kRawPb[] = "rawPb";

// A wire codec error as it may be logged: the field and the expected kind, never the value.
QString describe(const wire::TagJsonError& error) {
  if (error.expectedKind().isEmpty() && error.tag() == 0) return error.message();
  return QStringLiteral("tag %1: expected %2").arg(error.tag()).arg(error.expectedKind());
}

SqlValue textOrNull(const std::optional<QString>& text) {
  return text ? sqlText(*text) : sqlNull();
}

ChatMessageType chatMessageType(const IncomingMessage& message) {
  if (!message.messageType) return ChatMessageType::unspecified;
  return enumFromName<ChatMessageType>(*message.messageType).value_or(ChatMessageType::unspecified);
}

}  // namespace

IncomingDbProvider& IncomingDbProvider::instance() {
  // Never destroyed: its timers and listeners must not outlive the event loop at exit.
  static IncomingDbProvider* provider = new IncomingDbProvider();
  return *provider;
}

IncomingDbProvider::IncomingDbProvider()
    : TableDbProvider(QStringLiteral("IncomingDbProvider"), &incomingDbProviderLogger) {
  initialize();
}

namespace {

// The index columns of a raw wire message's row.
SqlRow pbMessageColumns(const QString& key, const pb::ChatMessage& message,
                        std::optional<qint64> processingRetries, qint64 now) {
  SqlRow columns;
  columns.set(QStringLiteral("guid"), sqlText(key));
  columns.set(QStringLiteral("creationDate"), sqlInt(now));
  columns.set(QStringLiteral("messageType"), sqlText(QString::fromLatin1(kRawPb)));
  columns.set(QStringLiteral("contentType"),
              sqlText(QString::fromStdString(pb::ContentType_Name(message.content_type()))));
  columns.set(QStringLiteral("importance"),
              sqlText(QString::fromStdString(pb::MessageImportance_Name(message.importance()))));
  columns.set(QStringLiteral("processingRetries"), sqlInt(processingRetries.value_or(-1)));
  return columns;
}

// The row data of a raw wire message; none when it has no JSON form. Touches nothing but the
// message, so that it may run in a worker.
std::optional<QString> pbMessageText(const pb::ChatMessage& message) {
  try {
    return QString::fromStdString(wire::toTagJsonText(message));
  } catch (const wire::TagJsonError&) {
    return std::nullopt;
  }
}

// From this size on the rows' texts are made and encrypted in a worker: a receipt naming tens
// of thousands of GUIDs is a row of a megabyte, which would hold the event loop for tens of
// milliseconds (many times that under the sanitizers).
constexpr size_t kBytesForWorkers = 64 * 1024;

size_t wireBytes(const std::vector<pb::ChatMessage>& messages) {
  size_t bytes = 0;
  for (const pb::ChatMessage& message : messages) bytes += message.ByteSizeLong();
  return bytes;
}

// A loaded row's message, or why it does not load.
struct LoadedPbMessage {
  pb::ChatMessage message;
  QString error;
};

// The GUIDs among the messages' that have a row in the table.
QSet<QString> queuedKeys(SqliteDatabase& db, const std::vector<pb::ChatMessage>& messages) {
  QStringList keys;
  keys.reserve(qsizetype(messages.size()));
  for (const pb::ChatMessage& message : messages) keys << QString::fromStdString(message.guid());
  QSet<QString> queued;
  if (keys.isEmpty()) return queued;
  const std::vector<SqlRow> rows = db.query(
      QStringLiteral("SELECT guid FROM incoming WHERE guid IN (SELECT value FROM json_each(?))"),
      {sqlText(QString::fromUtf8(
          QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact)))});
  for (const SqlRow& row : rows) {
    if (const auto guid = row.text(u"guid")) queued.insert(*guid);
  }
  return queued;
}

}  // namespace

QCoro::Task<bool> IncomingDbProvider::savePbMessage(QString key, pb::ChatMessage message,
                                                    std::optional<qint64> processingRetries) {
  const qint64 now = nowMs();
  const QString table = QString::fromLatin1(db_tables::incoming);
  bool saved = false;
  if (message.ByteSizeLong() < kBytesForWorkers) {
    const std::optional<QString> json = pbMessageText(message);
    if (json) {
      saved = co_await _dbI->insertOrUpdate(pbMessageColumns(key, message, processingRetries, now),
                                            key, table, *json, false);
    }
  } else {
    auto messages = std::make_shared<std::vector<pb::ChatMessage>>();
    messages->push_back(std::move(message));
    auto encrypting = encryptedRows(messages);
    const std::optional<std::vector<std::optional<QByteArray>>> data =
        co_await std::move(encrypting);
    if (data && data->front()) {
      try {
        saved =
            _dbI->writeEncrypted(pbMessageColumns(key, messages->front(), processingRetries, now),
                                 key, table, *data->front());
      } catch (const std::exception& error) {
        incomingDbProviderLogger.warning(QStringLiteral("saveIncomingPbMessage: ") +
                                         QString::fromUtf8(error.what()));
      }
    }
  }
  if (!saved)
    incomingDbProviderLogger.warning(QStringLiteral("saveIncomingPbMessage: ") + key +
                                     QStringLiteral(" not saved!"));
  co_return saved;
}

QCoro::Task<std::optional<std::vector<std::optional<QByteArray>>>>
IncomingDbProvider::encryptedRows(std::shared_ptr<const std::vector<pb::ChatMessage>> messages) {
  const std::shared_ptr<AccountDatabaseInstance> instance = _dbI;
  if (!instance) co_return std::nullopt;
  auto encrypting = instance->encryptedInWorkers(
      messages->size(), [messages](size_t i) { return pbMessageText((*messages)[i]); });
  std::vector<std::optional<QByteArray>> data = co_await std::move(encrypting);
  // The account may have changed meanwhile: its rows must not go into the next one's table.
  if (_dbI != instance) co_return std::nullopt;
  co_return data;
}

QCoro::Task<bool> IncomingDbProvider::savePbMessages(std::vector<pb::ChatMessage> messages) {
  const QString table = QString::fromLatin1(db_tables::incoming);
  const qint64 now = nowMs();
  auto shared = std::make_shared<const std::vector<pb::ChatMessage>>(std::move(messages));
  // The large ones made ready off the loop, before the transaction.
  std::vector<std::optional<QByteArray>> encrypted;
  if (wireBytes(*shared) >= kBytesForWorkers) {
    auto encrypting = encryptedRows(shared);
    std::optional<std::vector<std::optional<QByteArray>>> data = co_await std::move(encrypting);
    if (!data) co_return false;
    encrypted = std::move(*data);
  }
  auto db = database();
  if (!db) co_return false;
  // One commit for all, on this stack: no other writer's statement can join the transaction.
  // The server hears of it: the caller syncs the log before it confirms (in a worker); a
  // database without a log file of its own syncs at the commit.
  try {
    std::optional<SqliteFullSync> fullSync;
    std::optional<SqliteTransaction> transaction;
    if (!db->inTransaction()) {
      if (!DatabaseManager::hasLogFile(*db)) fullSync.emplace(*db);
      transaction.emplace(*db, true);
    }
    // The table has no index on its GUIDs: a look-up per row would read the whole queue once
    // for each, and a backlog's queue grows with every answer. The rows already queued (mail
    // delivered again) are found with one read; the others are inserted without a look-up.
    QSet<QString> queued = queuedKeys(*db, *shared);
    for (size_t i = 0; i < shared->size(); ++i) {
      const pb::ChatMessage& message = (*shared)[i];
      const QString key = QString::fromStdString(message.guid());
      SqlRow columns = pbMessageColumns(key, message, std::nullopt, now);
      bool written = false;
      if (!encrypted.empty()) {
        if (encrypted[i]) {
          written = queued.contains(key)
                        ? _dbI->writeEncrypted(std::move(columns), key, table, *encrypted[i])
                        : _dbI->insertEncrypted(std::move(columns), table, *encrypted[i]);
        }
      } else if (const std::optional<QString> json = pbMessageText(message)) {
        written = queued.contains(key) ? _dbI->writeRow(std::move(columns), key, table, *json)
                                       : _dbI->insertRow(std::move(columns), table, *json);
      }
      // A GUID twice in one answer: its second row replaces the first.
      queued.insert(key);
      if (!written) {
        incomingDbProviderLogger.warning(QStringLiteral("saveIncomingPbMessage: ") + key +
                                         QStringLiteral(" not saved!"));
        co_return false;
      }
    }
    if (transaction) transaction->commit();
  } catch (const std::exception& error) {
    incomingDbProviderLogger.warning(QStringLiteral("savePbMessages: ") +
                                     QString::fromUtf8(error.what()));
    co_return false;
  }
  co_return true;
}

QCoro::Task<bool> IncomingDbProvider::saveIncomingMessage(
    QString key, std::shared_ptr<IncomingMessage> message) {
  if (!message->creationDate) message->creationDate = nowMs();
  SqlRow columns;
  columns.set(QStringLiteral("guid"), sqlText(key));
  columns.set(QStringLiteral("creationDate"), sqlInt(*message->creationDate));
  columns.set(QStringLiteral("messageType"), textOrNull(message->messageType));
  columns.set(QStringLiteral("contentType"), textOrNull(message->contentType));
  columns.set(QStringLiteral("importance"), textOrNull(message->importance));
  columns.set(QStringLiteral("processingRetries"), sqlInt(message->processingRetries));
  const QString table = QString::fromLatin1(db_tables::incoming);
  const bool saved = co_await _dbI->insertOrUpdate(std::move(columns), key, table,
                                                   toJsonText(message->toJson()), false);
  co_return saved;
}

QCoro::Task<std::pair<std::vector<pb::ChatMessage>, std::vector<qint64>>>
IncomingDbProvider::loadQueuedPbMessages() {
  std::pair<std::vector<pb::ChatMessage>, std::vector<qint64>> result;
  auto db = database();
  if (!db) co_return result;
  std::vector<SqlRow> rows;
  try {
    rows = db->query(
        // Rows of one answer share their time: the row order keeps their arrival order.
        QStringLiteral(
            "SELECT * FROM incoming WHERE messageType = ? ORDER BY creationDate ASC, rowid ASC"),
        {sqlText(QString::fromLatin1(kRawPb))});
  } catch (const SqliteError& error) {
    incomingDbProviderLogger.warning(QStringLiteral("loadQueuedPbMessages: ") + error.message());
    co_return result;
  }
  // Large rows (one may run to a megabyte) are decoded in workers, small ones here.
  const auto shared = std::make_shared<const std::vector<SqlRow>>(std::move(rows));
  const auto load = [](const Json& json) -> std::shared_ptr<void> {
    auto loaded = std::make_shared<LoadedPbMessage>();
    try {
      wire::mergeFromTagJson(loaded->message, json);
    } catch (const wire::TagJsonError& error) {
      loaded->error = describe(error);
    }
    return loaded;
  };
  size_t bytes = 0;
  for (const SqlRow& row : *shared)
    bytes += size_t(row.blob(u"data").value_or(QByteArray()).size());
  std::vector<std::shared_ptr<void>> decoded;
  if (bytes >= kBytesForWorkers) {
    auto decoding = _dbI->decodedObjects(shared, load);
    decoded = co_await std::move(decoding);
  } else {
    for (const SqlRow& row : *shared) {
      const auto json = _dbI->decryptedDataMap(row);
      decoded.push_back(json ? load(*json) : std::shared_ptr<void>());
    }
  }
  for (size_t i = 0; i < shared->size() && i < decoded.size(); ++i) {
    const SqlRow& row = (*shared)[i];
    const auto loaded = std::static_pointer_cast<LoadedPbMessage>(decoded[i]);
    if (!loaded) continue;
    const QString guid = row.text(u"guid").value_or(QString());
    if (!loaded->error.isEmpty()) {
      incomingDbProviderLogger.warning(QStringLiteral("loadQueuedPbMessages: Cannot load ") + guid +
                                       QStringLiteral(": ") + loaded->error);
      continue;
    }
    pb::ChatMessage message = std::move(loaded->message);
    const SqlValue* retries = row.find(u"processingRetries");
    qint64 count = -1;
    if (retries && !isSqlNull(*retries)) {
      if (!std::holds_alternative<qint64>(*retries)) {
        incomingDbProviderLogger.warning(QStringLiteral("loadQueuedPbMessages: Cannot load ") +
                                         guid + QStringLiteral(": processingRetries is ") +
                                         sqlValueShape(*retries));
        continue;
      }
      count = std::get<qint64>(*retries);
    }
    result.first.push_back(std::move(message));
    result.second.push_back(count);
  }
  co_return result;
}

QCoro::Task<std::pair<std::vector<std::shared_ptr<IncomingMessage>>, std::vector<ChatMessageType>>>
IncomingDbProvider::loadQueuedIncomingMessages() {
  std::pair<std::vector<std::shared_ptr<IncomingMessage>>, std::vector<ChatMessageType>> result;
  auto db = database();
  if (!db) co_return result;
  std::vector<SqlRow> rows;
  try {
    rows = db->query(
        QStringLiteral("SELECT * FROM incoming WHERE messageType = ? ORDER BY creationDate ASC"),
        {sqlText(QStringLiteral("controlMessage"))});
  } catch (const SqliteError& error) {
    incomingDbProviderLogger.warning(QStringLiteral("loadIncomingMessagesOfType: ") +
                                     error.message());
    co_return result;
  }
  for (const SqlRow& row : rows) {
    auto json = _dbI->decryptedDataMap(row);
    if (!json) continue;
    std::shared_ptr<IncomingMessage> message;
    try {
      message = IncomingMessage::_incomingMessageFromJson(*json);
    } catch (const MervoError& error) {
      incomingDbProviderLogger.warning(QStringLiteral("loadIncomingMessagesOfType: Cannot load ") +
                                       jsonGuid(*json).value_or(QString()) + QStringLiteral(": ") +
                                       error.message());
      continue;
    }
    message->setMessageCrypto();
    result.second.push_back(chatMessageType(*message));
    result.first.push_back(std::move(message));
  }
  co_return result;
}

QCoro::Task<std::shared_ptr<IncomingMessage>> IncomingDbProvider::loadQueuedIncomingMessage(
    QString key) {
  auto db = database();
  if (!db) co_return std::shared_ptr<IncomingMessage>();
  std::vector<SqlRow> rows;
  try {
    rows = db->query(QStringLiteral("SELECT * FROM incoming WHERE guid = ?"), {sqlText(key)});
  } catch (const SqliteError& error) {
    incomingDbProviderLogger.warning(QStringLiteral("loadIncomingMessage: ") + error.message());
    co_return std::shared_ptr<IncomingMessage>();
  }
  if (rows.empty()) co_return std::shared_ptr<IncomingMessage>();
  if (rows.size() > 1) {
    incomingDbProviderLogger.warning(
        QStringLiteral("loadIncomingMessage: We got %1 times the same ").arg(rows.size()) + key);
  }
  auto json = _dbI->decryptedDataMap(rows.front());
  if (!json) co_return std::shared_ptr<IncomingMessage>();
  try {
    co_return IncomingMessage::_incomingMessageFromJson(*json);
  } catch (const MervoError& error) {
    incomingDbProviderLogger.warning(QStringLiteral("loadIncomingMessage: Cannot load ") + key +
                                     QStringLiteral(": ") + error.message());
  }
  co_return std::shared_ptr<IncomingMessage>();
}

qint64 IncomingDbProvider::count(const QString& sql) {
  auto db = database();
  if (!db) return -1;
  try {
    const auto rows = db->query(sql);
    if (rows.empty()) {
      incomingDbProviderLogger.fine(QStringLiteral("countIncomingMessages: No results"));
      return -1;
    }
    if (const auto value = rows.front().integer(u"count")) return *value;
    incomingDbProviderLogger.warning(
        QStringLiteral("countIncomingMessages: Got no count: not an integer"));
  } catch (const SqliteError& error) {
    incomingDbProviderLogger.warning(QStringLiteral("countIncomingMessages: Got no count: ") +
                                     error.message());
  }
  return -1;
}

QCoro::Task<qint64> IncomingDbProvider::countQueuedPbMessages() {
  co_return count(
      QStringLiteral("select count(*) as count from incoming where messageType = 'rawPb'"));
}

QCoro::Task<qint64> IncomingDbProvider::countQueuedIncomingMessages() {
  co_return count(QStringLiteral("select count(*) as count from incoming"));
}

void IncomingDbProvider::removeRows(SqliteDatabase& db, const QStringList& keys) {
  if (keys.isEmpty()) return;
  // The table has no index on its GUIDs: a statement per key would read the whole queue, raw
  // messages and all, once for each. The keys go as one JSON array: the queue is read once.
  db.execute(QStringLiteral("DELETE FROM incoming WHERE guid IN (SELECT value FROM json_each(?))"),
             {sqlText(QString::fromUtf8(
                 QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact)))});
}

QCoro::Task<bool> IncomingDbProvider::removeIncomingMessageFromQueue(QString key) {
  const QString table = QString::fromLatin1(db_tables::incoming);
  const bool removed = co_await _dbI->deleteObjectWithGuid(table, key, false);
  if (!removed) {
    incomingDbProviderLogger.warning(QStringLiteral("removeIncomingMessageFromQueue: ") + key +
                                     QStringLiteral(" not removed!"));
  }
  co_return removed;
}

}  // namespace mervo
