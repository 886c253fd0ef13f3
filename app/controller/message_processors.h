// The regular and control message processors behind the engine's processor port.
#pragma once

#include "controller/engine_ports.h"

namespace mervo {

class MessageProcessors final : public EngineMessageProcessors {
 public:
  QCoro::Task<bool> processNewRegularMessage(
      std::shared_ptr<ChatMessage> message, bool shouldNotify,
      std::optional<DeviceCouplingMessage> couplingMessage) override;
  QCoro::Task<bool> processNewControlMessage(std::shared_ptr<ChatMessage> message) override;
};

}  // namespace mervo
