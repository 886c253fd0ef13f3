#include "database/providers/incoming_db_provider.h"

#include "api/pb/wire_json.h"
#include "database/database_schema.h"
#include "functions/logger.h"

#include "net/mervo/pb/chat_message.pb.h"
#include "net/mervo/pb/chat_message_data.pb.h"

namespace mervo {
namespace {

const Logger logger(QStringLiteral("IncomingDbProvider"));

namespace pb = net::mervo::pb;

constexpr char kRawPb[] = "rawPb";

QCoro::Task<bool> done(bool result) {
  co_return result;
}

// A wire codec error as it may be logged: the field and the expected kind, never the value.
QString describe(const wire::TagJsonError& error) {
  if (error.expectedKind().isEmpty() && error.tag() == 0) return error.message();
  return QStringLiteral("tag %1: expected %2").arg(error.tag()).arg(error.expectedKind());
}

SqlValue textOrNull(const Json& record, const char* key) {
  auto found = record.find(key);
  if (found == record.end() || !found->is_string()) return sqlNull();
  return sqlText(jsonToText(found->get<std::string>()));
}

void readIncomingMessage(const Json& record) {
  const JsonReader reader(record, "IncomingMessage");
  reader.requiredText("guid");
  reader.optInt("creationDate");
  reader.optObject("chatMessage");
  reader.optText("iv");
  reader.optText("key");
  reader.optText("messageType");
  reader.optText("contentType");
  reader.optText("importance");
  reader.optInt("processingRetries");
}

// The record's key and IV go into its chat message (setMessageCrypto).
void setMessageCrypto(Json& record) {
  auto key = record.find("key");
  auto message = record.find("chatMessage");
  if (key == record.end() || key->is_null() || message == record.end() || !message->is_object()) {
    return;
  }
  auto iv = record.find("iv");
  (*message)["iv"] = iv == record.end() ? Json() : *iv;
  (*message)["key"] = *key;
}

QString chatMessageTypeName(const Json& record) {
  static const QStringList names{QStringLiteral("unspecified"), QStringLiteral("regularMessage"),
                                 QStringLiteral("controlMessage"),
                                 QStringLiteral("chatStatusMessage")};
  auto found = record.find("messageType");
  if (found != record.end() && found->is_string()) {
    const QString name = jsonToText(found->get<std::string>());
    if (names.contains(name)) return name;
  }
  return names.first();
}

}  // namespace

IncomingDbProvider& IncomingDbProvider::instance() {
  // Never destroyed: its timers and listeners must not outlive the event loop at exit.
  static IncomingDbProvider* provider = new IncomingDbProvider();
  return *provider;
}

IncomingDbProvider::IncomingDbProvider()
    : TableDbProvider(QStringLiteral("IncomingDbProvider"), &logger) {
  initialize();
}

QCoro::Task<bool> IncomingDbProvider::savePbMessage(QString key, pb::ChatMessage message,
                                                    std::optional<qint64> processingRetries) {
  SqlRow columns;
  QString json;
  try {
    columns.set(QStringLiteral("guid"), sqlText(key));
    columns.set(QStringLiteral("creationDate"), sqlInt(nowMs()));
    columns.set(QStringLiteral("messageType"), sqlText(QString::fromLatin1(kRawPb)));
    columns.set(QStringLiteral("contentType"),
                sqlText(QString::fromStdString(pb::ContentType_Name(message.content_type()))));
    columns.set(QStringLiteral("importance"),
                sqlText(QString::fromStdString(pb::MessageImportance_Name(message.importance()))));
    columns.set(QStringLiteral("processingRetries"), sqlInt(processingRetries.value_or(-1)));
    json = QString::fromStdString(wire::toTagJsonText(message));
  } catch (const wire::TagJsonError& error) {
    logger.warning(QStringLiteral("saveIncomingPbMessage: returned ") + describe(error));
    co_return false;
  }
  const QString table = QString::fromLatin1(db_tables::incoming);
  const bool saved = co_await _dbI->insertOrUpdate(std::move(columns), key, table, json, false);
  if (!saved)
    logger.warning(QStringLiteral("saveIncomingPbMessage: ") + key + QStringLiteral(" not saved!"));
  co_return saved;
}

QCoro::Task<bool> IncomingDbProvider::saveIncomingMessage(QString key, Json& record) {
  // Synchronous up to the returned task, so that the caller's record gets its date.
  if (!record.is_object()) return done(false);
  auto created = record.find("creationDate");
  if (created == record.end() || !created->is_number()) record["creationDate"] = nowMs();
  SqlRow columns;
  columns.set(QStringLiteral("guid"), sqlText(key));
  columns.set(QStringLiteral("creationDate"), sqlInt(record["creationDate"].get<qint64>()));
  columns.set(QStringLiteral("messageType"), textOrNull(record, "messageType"));
  columns.set(QStringLiteral("contentType"), textOrNull(record, "contentType"));
  columns.set(QStringLiteral("importance"), textOrNull(record, "importance"));
  auto retries = record.find("processingRetries");
  columns.set(
      QStringLiteral("processingRetries"),
      sqlInt(retries != record.end() && retries->is_number() ? retries->get<qint64>() : -1));
  return _dbI->insertOrUpdate(std::move(columns), key, QString::fromLatin1(db_tables::incoming),
                              toJsonText(record), false);
}

QCoro::Task<std::pair<std::vector<pb::ChatMessage>, std::vector<qint64>>>
IncomingDbProvider::loadQueuedPbMessages() {
  std::pair<std::vector<pb::ChatMessage>, std::vector<qint64>> result;
  auto db = database();
  if (!db) co_return result;
  std::vector<SqlRow> rows;
  try {
    rows = db->query(
        QStringLiteral("SELECT * FROM incoming WHERE messageType = ? ORDER BY creationDate ASC"),
        {sqlText(QString::fromLatin1(kRawPb))});
  } catch (const SqliteError& error) {
    logger.warning(QStringLiteral("loadQueuedPbMessages: ") + error.message());
    co_return result;
  }
  for (const SqlRow& row : rows) {
    auto json = _dbI->decryptedDataMap(row);
    if (!json) continue;
    const QString guid = row.text(u"guid").value_or(QString());
    pb::ChatMessage message;
    try {
      wire::mergeFromTagJson(message, *json);
    } catch (const wire::TagJsonError& error) {
      logger.warning(QStringLiteral("loadQueuedPbMessages: Cannot load ") + guid +
                     QStringLiteral(": ") + describe(error));
      continue;
    }
    const SqlValue* retries = row.find(u"processingRetries");
    qint64 count = -1;
    if (retries && !isSqlNull(*retries)) {
      if (!std::holds_alternative<qint64>(*retries)) {
        logger.warning(QStringLiteral("loadQueuedPbMessages: Cannot load ") + guid +
                       QStringLiteral(": processingRetries is ") + sqlValueShape(*retries));
        continue;
      }
      count = std::get<qint64>(*retries);
    }
    result.first.push_back(std::move(message));
    result.second.push_back(count);
  }
  co_return result;
}

QCoro::Task<std::pair<std::vector<Json>, QStringList>>
IncomingDbProvider::loadQueuedIncomingMessages() {
  std::pair<std::vector<Json>, QStringList> result;
  auto db = database();
  if (!db) co_return result;
  std::vector<SqlRow> rows;
  try {
    rows = db->query(
        QStringLiteral("SELECT * FROM incoming WHERE messageType = ? ORDER BY creationDate ASC"),
        {sqlText(QStringLiteral("controlMessage"))});
  } catch (const SqliteError& error) {
    logger.warning(QStringLiteral("loadIncomingMessagesOfType: ") + error.message());
    co_return result;
  }
  for (const SqlRow& row : rows) {
    auto json = _dbI->decryptedDataMap(row);
    if (!json) continue;
    try {
      readIncomingMessage(*json);
    } catch (const JsonReadError& error) {
      logger.warning(QStringLiteral("loadIncomingMessagesOfType: Cannot load ") +
                     jsonGuid(*json).value_or(QString()) + QStringLiteral(": ") + error.message());
      continue;
    }
    setMessageCrypto(*json);
    result.second << chatMessageTypeName(*json);
    result.first.push_back(std::move(*json));
  }
  co_return result;
}

QCoro::Task<std::optional<Json>> IncomingDbProvider::loadQueuedIncomingMessage(QString key) {
  auto db = database();
  if (!db) co_return std::nullopt;
  std::vector<SqlRow> rows;
  try {
    rows = db->query(QStringLiteral("SELECT * FROM incoming WHERE guid = ?"), {sqlText(key)});
  } catch (const SqliteError& error) {
    logger.warning(QStringLiteral("loadIncomingMessage: ") + error.message());
    co_return std::nullopt;
  }
  if (rows.empty()) co_return std::nullopt;
  if (rows.size() > 1) {
    logger.warning(
        QStringLiteral("loadIncomingMessage: We got %1 times the same ").arg(rows.size()) + key);
  }
  auto json = _dbI->decryptedDataMap(rows.front());
  if (!json) co_return std::nullopt;
  try {
    readIncomingMessage(*json);
  } catch (const JsonReadError& error) {
    logger.warning(QStringLiteral("loadIncomingMessage: Cannot load ") + key +
                   QStringLiteral(": ") + error.message());
    co_return std::nullopt;
  }
  co_return json;
}

qint64 IncomingDbProvider::count(const QString& sql) {
  auto db = database();
  if (!db) return -1;
  try {
    const auto rows = db->query(sql);
    if (rows.empty()) {
      logger.fine(QStringLiteral("countIncomingMessages: No results"));
      return -1;
    }
    if (const auto value = rows.front().integer(u"count")) return *value;
    logger.warning(QStringLiteral("countIncomingMessages: Got no count: not an integer"));
  } catch (const SqliteError& error) {
    logger.warning(QStringLiteral("countIncomingMessages: Got no count: ") + error.message());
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

QCoro::Task<bool> IncomingDbProvider::removeIncomingMessageFromQueue(QString key) {
  const QString table = QString::fromLatin1(db_tables::incoming);
  const bool removed = co_await _dbI->deleteObjectWithGuid(table, key, false);
  if (!removed) {
    logger.warning(QStringLiteral("removeIncomingMessageFromQueue: ") + key +
                   QStringLiteral(" not removed!"));
  }
  co_return removed;
}

}  // namespace mervo
