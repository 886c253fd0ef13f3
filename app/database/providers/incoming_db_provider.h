// The incoming queue (table incoming): raw wire chat messages in their tag-keyed JSON form
// (messageType "rawPb"), and deferred records in the IncomingMessage JSON form. Unreadable
// rows are skipped and left in place.
#pragma once

#include "database/providers/table_db_provider.h"

#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace net::mervo::pb {
class ChatMessage;
}

namespace mervo {

class IncomingDbProvider final : public TableDbProvider {
 public:
  static IncomingDbProvider& instance();

  QCoro::Task<bool> savePbMessage(QString key, net::mervo::pb::ChatMessage message,
                                  std::optional<qint64> processingRetries = {});
  // A record without "creationDate" gets now, which is also written into `record`.
  QCoro::Task<bool> saveIncomingMessage(QString key, Json& record);
  // The wire messages oldest first, with their retry counts (-1 where none is stored).
  QCoro::Task<std::pair<std::vector<net::mervo::pb::ChatMessage>, std::vector<qint64>>>
  loadQueuedPbMessages();
  // The deferred records oldest first, each with its key and IV copied into its chat message,
  // and the names of their ChatMessageType ("unspecified" for an unknown one).
  QCoro::Task<std::pair<std::vector<Json>, QStringList>> loadQueuedIncomingMessages();
  QCoro::Task<std::optional<Json>> loadQueuedIncomingMessage(QString key);
  // -1 when no count could be read. The second counts both kinds of row.
  QCoro::Task<qint64> countQueuedPbMessages();
  QCoro::Task<qint64> countQueuedIncomingMessages();
  QCoro::Task<bool> removeIncomingMessageFromQueue(QString key);

 private:
  IncomingDbProvider();
  qint64 count(const QString& sql);
};

}  // namespace mervo
