// The incoming queue (table incoming): raw wire chat messages in their tag-keyed JSON form
// (messageType "rawPb"), and deferred IncomingMessage records in their JSON form. Unreadable
// rows are skipped and left in place.
#pragma once

#include "database/providers/table_db_provider.h"
#include "model/chat_message.h"
#include "model/incoming_message.h"

#include <memory>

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
  // The messages of one answer in one transaction, in their order; false (and none stored) when
  // one cannot be. A database with a log file of its own leaves the log unsynced: they are on
  // disk once DatabaseManager::syncCommittedWrites answers true.
  QCoro::Task<bool> savePbMessages(std::vector<net::mervo::pb::ChatMessage> messages);
  // A record without creation date gets now, which is also set on `message`.
  QCoro::Task<bool> saveIncomingMessage(QString key, std::shared_ptr<IncomingMessage> message);
  // The wire messages oldest first, with their retry counts (-1 where none is stored).
  QCoro::Task<std::pair<std::vector<net::mervo::pb::ChatMessage>, std::vector<qint64>>>
  loadQueuedPbMessages();
  // The deferred records oldest first, each with its key and IV copied into its chat message,
  // and their ChatMessageType (unspecified for an unknown one).
  QCoro::Task<
      std::pair<std::vector<std::shared_ptr<IncomingMessage>>, std::vector<ChatMessageType>>>
  loadQueuedIncomingMessages();
  // Null when there is none.
  QCoro::Task<std::shared_ptr<IncomingMessage>> loadQueuedIncomingMessage(QString key);
  // -1 when no count could be read. The second counts both kinds of row.
  QCoro::Task<qint64> countQueuedPbMessages();
  QCoro::Task<qint64> countQueuedIncomingMessages();
  QCoro::Task<bool> removeIncomingMessageFromQueue(QString key);
  // The rows of `keys` on `db`, for a writer that holds a transaction there; throws SqliteError.
  static void removeRows(SqliteDatabase& db, const QStringList& keys);

 private:
  IncomingDbProvider();
  qint64 count(const QString& sql);
  // The messages' row data made and encrypted in workers; none when the account changed
  // meanwhile.
  QCoro::Task<std::optional<std::vector<std::optional<QByteArray>>>> encryptedRows(
      std::shared_ptr<const std::vector<net::mervo::pb::ChatMessage>> messages);
};

}  // namespace mervo
