// Makes one decoded regular message part of the local state: the acceptance policy, the
// messages that are commands (legacy call control, private internal, edit/delete/reaction),
// the chat (found or created), the sender contact, the store, the attachment, the call prompt
// and the notification.
#pragma once

#include "model/device_coupling_message.h"
#include "model/group_invitation.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

class ChatMessage;

// The acceptance policy of MessageManagerBase: whether a message (or a group invitation) from
// this sender may be taken in.
bool shouldAcceptMessage(const ChatMessage& message,
                         const std::optional<GroupInvitation>& invitation = std::nullopt);

class RegularMessageProcessor {
 public:
  // True when handled for good (stored, executed or refused); false to try again later.
  static QCoro::Task<bool> processNewRegularMessage(
      std::shared_ptr<ChatMessage> message, bool shouldNotify,
      std::optional<DeviceCouplingMessage> couplingMessage = std::nullopt);

  static bool processVoipCallMessage(std::shared_ptr<ChatMessage> message, bool shouldNotify);
  static QCoro::Task<bool> processActionMessage(std::shared_ptr<ChatMessage> message);
  static QCoro::Task<bool> processPrivateInternalMessage(std::shared_ptr<ChatMessage> message);
  static QCoro::Task<bool> processLegacyControlMessage(std::shared_ptr<ChatMessage> message);
};

}  // namespace mervo
