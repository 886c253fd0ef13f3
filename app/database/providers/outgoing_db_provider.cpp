/*
 * Writes, reloads and deletes queued messages, trying a remembered row id first and falling back
 * to the GUID when that misses. Inserts and loads fill the id map; deletes, misses and a new
 * binding empty it. Each public operation gets its connection from connectionForRowIds, so an id
 * is used only on the connection it was learnt on. Database errors caught here are logged, and the
 * caller sees them as false or as a missing message.
 */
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
  // Already reaches the bound of this class, as the base part is finished and the map exists. When
  // no database is open this throws, the base destructor takes the registration back, and the next
  // call of instance() tries again.
  initialize();
}

// Row ids mean something only within one table: id 7 of the previous account may be another
// message here. The connection is forgotten with them.
void OutgoingDbProvider::bound(const std::shared_ptr<AccountDatabaseInstance>&) {
  _rowIds.clear();
  _rowIdsConnection.reset();
}

std::shared_ptr<SqliteDatabase> OutgoingDbProvider::connectionForRowIds() {
  auto db = database();
  // A connection that was closed and freed locks to null, so the one opened after it counts as
  // different and starts with an empty map. The weak pointer leaves the connection's lifetime to
  // its owner.
  if (_rowIdsConnection.lock() != db) {
    _rowIds.clear();
    _rowIdsConnection = db;
  }
  return db;
}

QCoro::Task<bool> OutgoingDbProvider::saveByGuid(QString guid, QString json) {
  SqlRow columns;
  columns.set(QStringLiteral("guid"), sqlText(guid));
  const QString table = QString::fromLatin1(db_tables::outgoing);
  // The queue runs in creation order: a record saved again after a failed try keeps its place
  // before the newer records of its chat.
  const bool exists = co_await _dbI->entryExists(table, guid);
  if (!exists) columns.set(QStringLiteral("creationDate"), sqlInt(nowMs()));
  const bool saved = co_await _dbI->insertOrUpdate(std::move(columns), guid, table, json);
  co_return saved;
}

QCoro::Task<bool> OutgoingDbProvider::saveOutgoingMessage(std::shared_ptr<OutgoingMessage> message,
                                                          bool notify) {
  const QString guid = message->guid();
  const QString json = toJsonText(message->toJson());
  const auto db = connectionForRowIds();
  const auto data = db ? _dbI->encryptDatabaseRepresentation(json) : std::nullopt;
  bool saved = false;
  if (!data) {
    // Closed or no key: the general path logs it as it does for every table.
    saved = co_await saveByGuid(guid, json);
  } else {
    // The same rows as the look-up and write by GUID: an existing row gets the new data and
    // keeps its creation date; only a new one is stamped.
    try {
      // Each step runs only if the one before changed no row. A first save finds no id, updates 0
      // rows by GUID, inserts and notes, say, row id 7; the next save updates row 7 and stops
      // there.
      if (const auto known = _rowIds.find(guid); known != _rowIds.end()) {
        saved =
            db->update(QStringLiteral("UPDATE outgoing SET data = ? WHERE rowid = ? AND guid = ?"),
                       {sqlBlob(*data), sqlInt(known.value()), sqlText(guid)}) > 0;
        // The id matched nothing and is dropped. The update by GUID below learns no new one, so
        // this message goes by GUID until a load or an insert gives its id again.
        if (!saved) _rowIds.erase(known);
      }
      if (!saved) {
        saved = db->update(QStringLiteral("UPDATE outgoing SET data = ? WHERE guid = ?"),
                           {sqlBlob(*data), sqlText(guid)}) > 0;
      }
      if (!saved) {
        const qint64 rowId = db->insert(
            QStringLiteral("INSERT INTO outgoing (guid, creationDate, data) VALUES (?, ?, ?)"),
            {sqlText(guid), sqlInt(nowMs()), sqlBlob(*data)});
        saved = rowId > 0;
        if (saved) _rowIds.insert(guid, rowId);
      }
    } catch (const std::exception& error) {
      // An error in one step also skips the steps after it: no insert follows an update that
      // threw.
      outgoingDbProviderLogger.severe(QStringLiteral("insertOrUpdate: database error ") +
                                      QString::fromUtf8(error.what()));
      saved = false;
    }
    // The statements above go straight to the connection, so the instance's listeners are told
    // from here.
    _dbI->notifyListeners(QStringLiteral("insertOrUpdate for ") + guid);
  }
  if (notify) {
    notifyListeners(QStringLiteral("Saved ") + guid +
                    QStringLiteral(" to DatabaseTables.outgoing"));
  }
  co_return saved;
}

QCoro::Task<std::vector<std::shared_ptr<OutgoingMessage>>>
OutgoingDbProvider::loadOutgoingMessages() {
  std::vector<std::shared_ptr<OutgoingMessage>> messages;
  auto db = connectionForRowIds();
  if (!db) co_return messages;
  try {
    const std::vector<SqlRow> rows = db->query(
        QStringLiteral("SELECT rowid, guid, data FROM outgoing ORDER BY creationDate ASC"));
    // Every row is read: the ids are those of the table as it is now.
    _rowIds.clear();
    // Ids are noted before anything is decoded, so that a row skipped below as unreadable can
    // still be updated or deleted by its id.
    for (const SqlRow& row : rows) {
      const auto guid = row.text(u"guid");
      const auto rowId = row.integer(u"rowid");
      if (guid && rowId) _rowIds.insert(*guid, *rowId);
    }
    for (const SqlRow& row : rows) {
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
    // When the query itself fails, the map keeps its earlier ids, since it is cleared only after
    // the rows have arrived.
    outgoingDbProviderLogger.severe(QStringLiteral("loadOOutgoingMessages, error = '") +
                                    error.message() + QLatin1Char('\''));
  }
  co_return messages;
}

QCoro::Task<bool> OutgoingDbProvider::deleteOutgoingMessage(QString guid) {
  const auto db = connectionForRowIds();
  if (const auto known = _rowIds.find(guid); db && known != _rowIds.end()) {
    const qint64 rowId = known.value();
    // Forgotten before the statement runs: whether the row goes, is missed or the delete throws,
    // no later call uses this id.
    _rowIds.erase(known);
    try {
      if (db->update(QStringLiteral("DELETE FROM outgoing WHERE rowid = ? AND guid = ?"),
                     {sqlInt(rowId), sqlText(guid)}) > 0) {
        co_return true;
      }
    } catch (const std::exception& error) {
      outgoingDbProviderLogger.severe(QStringLiteral("deleteObjectWithGuid: database error ") +
                                      QString::fromUtf8(error.what()));
    }
  }
  // Reached without a connection or a known id, and also after a miss or a logged error, so the
  // delete by GUID has the last word.
  const QString table = QString::fromLatin1(db_tables::outgoing);
  const bool deleted = co_await _dbI->deleteObjectWithGuid(table, guid, false);
  co_return deleted;
}

}  // namespace mervo
