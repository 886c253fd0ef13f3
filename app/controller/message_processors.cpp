/*
 * Forwards each call of the engine's processor port to the regular or control processor's function
 * of the same name, moving the arguments along and returning its bool unchanged. No state is kept
 * and no decision is made on the way.
 */
#include "controller/message_processors.h"

#include "controller/control_message_processor.h"
#include "controller/regular_message_processor.h"

namespace mervo {

QCoro::Task<bool> MessageProcessors::processNewRegularMessage(
    std::shared_ptr<ChatMessage> message, bool shouldNotify,
    std::optional<DeviceCouplingMessage> couplingMessage) {
  const bool handled = co_await RegularMessageProcessor::processNewRegularMessage(
      std::move(message), shouldNotify, std::move(couplingMessage));
  co_return handled;
}

QCoro::Task<bool> MessageProcessors::processNewControlMessage(
    std::shared_ptr<ChatMessage> message) {
  const bool handled =
      co_await ControlMessageProcessor::processNewControlMessage(std::move(message));
  co_return handled;
}

}  // namespace mervo
