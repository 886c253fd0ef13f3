#include "database/providers/broadcast_db_provider.h"

#include "database/database_schema.h"
#include "functions/logger.h"

namespace mervo {
namespace {

const Logger logger(QStringLiteral("BroadcastDbProvider"));

void readBroadcastList(const Json& list) {
  JsonReader(list, "BroadcastList").requiredText("guid");
}

}  // namespace

BroadcastDbProvider& BroadcastDbProvider::instance() {
  // Never destroyed: its timers and listeners must not outlive the event loop at exit.
  static BroadcastDbProvider* provider = new BroadcastDbProvider();
  return *provider;
}

BroadcastDbProvider::BroadcastDbProvider()
    : TableDbProvider(QStringLiteral("BroadcastDbProvider"), &logger) {
  initialize();
}

QCoro::Task<bool> BroadcastDbProvider::saveBroadcastList(Json list) {
  const QString guid = jsonGuid(list).value_or(QString());
  SqlRow columns;
  columns.set(QStringLiteral("guid"), sqlText(guid));
  const QString table = QString::fromLatin1(db_tables::broadcast);
  const QString json = toJsonText(list);
  const bool saved = co_await _dbI->insertOrUpdate(std::move(columns), guid, table, json);
  co_return saved;
}

QCoro::Task<std::optional<std::vector<Json>>> BroadcastDbProvider::loadBroadcastLists() {
  std::vector<Json> lists;
  if (auto db = database()) {
    try {
      for (const SqlRow& row : db->query(QStringLiteral("SELECT * FROM broadcast"))) {
        auto json = _dbI->decryptedDataMap(row);
        if (!json) continue;
        try {
          readBroadcastList(*json);
          lists.push_back(std::move(*json));
        } catch (const JsonReadError& error) {
          // The row's GUID in place of its content.
          logger.severe(QStringLiteral("loadBroadcastLists: Got ") + error.message() +
                        QStringLiteral(" on rep = ") + row.text(u"guid").value_or(QString()));
        }
      }
    } catch (const SqliteError& error) {
      logger.severe(QStringLiteral("loadBroadcastLists: Got ") + error.message());
    }
  }
  if (lists.empty()) co_return std::nullopt;
  co_return lists;
}

QCoro::Task<bool> BroadcastDbProvider::deleteBroadcastList(Json list) {
  const QString guid = jsonGuid(list).value_or(QString());
  const QString table = QString::fromLatin1(db_tables::broadcast);
  const bool deleted = co_await _dbI->deleteObjectWithGuid(table, guid);
  co_return deleted;
}

}  // namespace mervo
