// The outgoing queue (table outgoing); rows hold the OutgoingMessage JSON form. The first save
// stamps the row with now; an item saved again keeps its stamp, and so its place.
#pragma once

#include "database/providers/table_db_provider.h"
#include "model/outgoing_message.h"

#include <QHash>

#include <memory>
#include <vector>

namespace mervo {

class OutgoingDbProvider final : public TableDbProvider {
 public:
  static OutgoingDbProvider& instance();

  QCoro::Task<bool> saveOutgoingMessage(std::shared_ptr<OutgoingMessage> message, bool notify);
  // Oldest save first; unreadable rows are skipped and left in place.
  QCoro::Task<std::vector<std::shared_ptr<OutgoingMessage>>> loadOutgoingMessages();
  QCoro::Task<bool> deleteOutgoingMessage(QString guid);

  // The row ids known for the rows' GUIDs; for tests.
  int knownRowIdsForTests() const { return int(_rowIds.size()); }

 private:
  OutgoingDbProvider();
  void bound(const std::shared_ptr<AccountDatabaseInstance>& previous) override;
  // The connection of this call, with the row ids cleared when they were learnt on another one.
  std::shared_ptr<SqliteDatabase> connectionForRowIds();
  // The old path: the look-up by GUID, then the write.
  QCoro::Task<bool> saveByGuid(QString guid, QString json);

  // The table has no index on guid, and during a burst it holds hundreds of rows: the row id an
  // insert or a load gave lets the update after a failed try and the delete after the send skip
  // the scan. Each use also matches the guid, so a stale id (row gone, ids renumbered by a
  // vacuum) only misses, and the write falls back to the GUID.
  QHash<QString, qint64> _rowIds;
  std::weak_ptr<SqliteDatabase> _rowIdsConnection;
};

}  // namespace mervo
