// The message service as the engine uses it: sending, read marks, scheduled-message removal and
// fetching by GUID. The default is the message service's own instance; tests install scripted
// transports.
#pragma once

#include "api/message_service.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace net::mervo::pb {
class ChatMessage;
}

namespace mervo {

class OutgoingMessage;

class MessageTransport {
 public:
  virtual ~MessageTransport() = default;
  // None: no answer (offline, no backend access, UNAVAILABLE, a time-out, GONE).
  virtual QCoro::Task<std::optional<SendMessageInfo>> sendChatMessage(
      std::shared_ptr<OutgoingMessage> record) = 0;
  virtual QCoro::Task<bool> markMessagesAsRead(QStringList guids) = 0;
  virtual QCoro::Task<bool> markMessagesAsReadWithoutReadReceipt(QStringList guids) = 0;
  virtual QCoro::Task<bool> deleteScheduledMessages(QStringList guids) = 0;
  virtual QCoro::Task<std::optional<std::vector<net::mervo::pb::ChatMessage>>>
  retrieveMessagesWithGuids(QStringList guids) = 0;

  static MessageTransport& instance();
  // Null restores the message service.
  static void setInstanceForTests(std::shared_ptr<MessageTransport> transport);
};

}  // namespace mervo
