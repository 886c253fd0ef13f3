// The one object through which the system stores, changes and deletes chat messages: the store
// operations of MessageManagerBase, the regular and control message processors (installed by
// their owners through the engine's ports), and the chat-wide operations: emptying a chat,
// self-destructing and scheduled messages and the history import after a device coupling.
#pragma once

#include "controller/message_manager_base.h"
#include "model/device_coupling_message.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <vector>

namespace net::mervo::pb {
class ChatMessage;
}

namespace mervo {

class MessageManager : public MessageManagerBase {
 public:
  static MessageManager& instance();

  // The processors: true when handled for good, false to try again later.
  QCoro::Task<bool> processNewRegularMessage(
      std::shared_ptr<ChatMessage> message, bool shouldNotify,
      std::optional<DeviceCouplingMessage> couplingMessage = std::nullopt);
  QCoro::Task<bool> processNewControlMessage(std::shared_ptr<ChatMessage> message);

  // On this device only: no deletion is reported.
  QCoro::Task<> emptyChat(std::shared_ptr<Chat> chat);
  QCoro::Task<> destroySelfDestructingMessage(std::shared_ptr<ChatMessage> message);
  QCoro::Task<> selfDestructingMessageViewStarted(std::shared_ptr<ChatMessage> message,
                                                  std::shared_ptr<Chat> chat);
  // Deletes the message here only after the server removed it.
  QCoro::Task<> deleteScheduledMessage(std::shared_ptr<ChatMessage> message);
  QCoro::Task<bool> retrieveMessagesFromDeviceCoupling(std::vector<DeviceCouplingMessage> records);
  QCoro::Task<bool> processNewCouplingMessages(std::vector<net::mervo::pb::ChatMessage> messages,
                                               std::map<QString, DeviceCouplingMessage> records);

 private:
  MessageManager() = default;
};

}  // namespace mervo
