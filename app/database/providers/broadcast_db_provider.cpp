/*
 * Saves, loads and deletes broadcast lists as rows of the broadcast table, keyed by GUID. Saving
 * and deleting go through the bound database instance and return its result, while loading queries
 * the table itself and rebuilds each list from its decrypted JSON. This class keeps no lists, so
 * each load reads the table again.
 */
#include "database/providers/broadcast_db_provider.h"

#include "database/database_schema.h"
#include "functions/logger.h"

namespace mervo {
namespace {

const Logger broadcastDbProviderLogger(QStringLiteral("BroadcastDbProvider"));

}  // namespace

BroadcastDbProvider& BroadcastDbProvider::instance() {
  // Never destroyed: its timers and listeners must not outlive the event loop at exit.
  static BroadcastDbProvider* provider = new BroadcastDbProvider();
  return *provider;
}

BroadcastDbProvider::BroadcastDbProvider()
    : TableDbProvider(QStringLiteral("BroadcastDbProvider"), &broadcastDbProviderLogger) {
  initialize();
}

QCoro::Task<bool> BroadcastDbProvider::saveBroadcastList(std::shared_ptr<BroadcastList> list) {
  // The GUID, table name and JSON are locals of the coroutine, so they outlive the suspension
  // below. The JSON is made before it: a change to the list while the save is under way is not
  // written.
  const QString guid = list->guid();
  SqlRow columns;
  columns.set(QStringLiteral("guid"), sqlText(guid));
  const QString table = QString::fromLatin1(db_tables::broadcast);
  const QString json = toJsonText(list->toJson());
  const bool saved = co_await _dbI->insertOrUpdate(std::move(columns), guid, table, json);
  co_return saved;
}

QCoro::Task<std::optional<std::vector<std::shared_ptr<BroadcastList>>>>
BroadcastDbProvider::loadBroadcastLists() {
  std::vector<std::shared_ptr<BroadcastList>> lists;
  if (auto db = database()) {
    try {
      for (const SqlRow& row : db->query(QStringLiteral("SELECT * FROM broadcast"))) {
        auto json = _dbI->decryptedDataMap(row);
        if (!json) continue;
        // Caught per row, so one list that cannot be rebuilt does not cost the others.
        try {
          lists.push_back(BroadcastList::fromJson(*json));
        } catch (const MervoError& error) {
          // The row's GUID in place of its content.
          broadcastDbProviderLogger.severe(QStringLiteral("loadBroadcastLists: Got ") +
                                           error.message() + QStringLiteral(" on rep = ") +
                                           row.text(u"guid").value_or(QString()));
        }
      }
    } catch (const SqliteError& error) {
      broadcastDbProviderLogger.severe(QStringLiteral("loadBroadcastLists: Got ") +
                                       error.message());
    }
  }
  // No database, a failed query and rows that all failed to read end here too, so nullopt does not
  // prove that the table is empty.
  if (lists.empty()) co_return std::nullopt;
  co_return lists;
}

QCoro::Task<bool> BroadcastDbProvider::deleteBroadcastList(std::shared_ptr<BroadcastList> list) {
  const QString guid = list->guid();
  const QString table = QString::fromLatin1(db_tables::broadcast);
  const bool deleted = co_await _dbI->deleteObjectWithGuid(table, guid);
  co_return deleted;
}

}  // namespace mervo
