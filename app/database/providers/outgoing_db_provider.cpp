#include "database/providers/outgoing_db_provider.h"

#include "database/database_schema.h"
#include "functions/logger.h"

namespace mervo {
namespace {

const Logger outgoingDbProviderLogger(QStringLiteral("OutgoingDbProvider"));

}  // namespace

OutgoingDbProvider& OutgoingDbProvider::instance() {
  // Never destroyed: its timers and listeners must not outlive the event loop at exit.
  static OutgoingDbProvider* provider = new OutgoingDbProvider();
  return *provider;
}

OutgoingDbProvider::OutgoingDbProvider()
    : TableDbProvider(QStringLiteral("OutgoingDbProvider"), &outgoingDbProviderLogger) {
  initialize();
}

QCoro::Task<bool> OutgoingDbProvider::saveOutgoingMessage(std::shared_ptr<OutgoingMessage> message,
                                                          bool notify) {
  const QString guid = message->guid();
  SqlRow columns;
  columns.set(QStringLiteral("guid"), sqlText(guid));
  const QString table = QString::fromLatin1(db_tables::outgoing);
  // The queue runs in creation order: a record saved again after a failed try keeps its place
  // before the newer records of its chat.
  const bool exists = co_await _dbI->entryExists(table, guid);
  if (!exists) columns.set(QStringLiteral("creationDate"), sqlInt(nowMs()));
  const QString json = toJsonText(message->toJson());
  const bool saved = co_await _dbI->insertOrUpdate(std::move(columns), guid, table, json);
  if (notify) {
    notifyListeners(QStringLiteral("Saved ") + guid +
                    QStringLiteral(" to DatabaseTables.outgoing"));
  }
  co_return saved;
}

QCoro::Task<std::vector<std::shared_ptr<OutgoingMessage>>>
OutgoingDbProvider::loadOutgoingMessages() {
  std::vector<std::shared_ptr<OutgoingMessage>> messages;
  auto db = database();
  if (!db) co_return messages;
  try {
    for (const SqlRow& row :
         db->query(QStringLiteral("SELECT * FROM outgoing ORDER BY creationDate ASC"))) {
      auto json = _dbI->decryptedDataMap(row);
      if (!json) continue;
      try {
        messages.push_back(OutgoingMessage::fromJson(*json));
      } catch (const MervoError& error) {
        outgoingDbProviderLogger.severe(QStringLiteral("loadOOutgoingMessages, error = '") +
                                        error.message() + QLatin1Char('\''));
      }
    }
  } catch (const SqliteError& error) {
    outgoingDbProviderLogger.severe(QStringLiteral("loadOOutgoingMessages, error = '") +
                                    error.message() + QLatin1Char('\''));
  }
  co_return messages;
}

QCoro::Task<bool> OutgoingDbProvider::deleteOutgoingMessage(QString guid) {
  const QString table = QString::fromLatin1(db_tables::outgoing);
  const bool deleted = co_await _dbI->deleteObjectWithGuid(table, guid, false);
  co_return deleted;
}

}  // namespace mervo
