// How the message service reads a failed call and a response status. gRPC C++ reports a
// response that does not decode as INTERNAL and a connection ended under the call as UNAVAILABLE;
// the texts "unmarshal" and "forcefully terminated" stay for a server that sends them itself.
#pragma once

#include "model/chat_message.h"

#include <grpcpp/support/status.h>

#include <optional>

namespace mervo {

// What a send does after a failed SendMessage call.
enum class SendErrorAction {
  status,          // yields `sendStatus`
  noAnswer,        // yields none: retried like being offline
  accountDeleted,  // "499": the GONE handling with "_sendMessage", then gone
  tooLarge,        // removes the outgoing record, then tooLarge
};

struct GrpcErrorRule {
  // The status a poll pass takes; none for an unmapped error.
  std::optional<int> pollStatus;
  SendErrorAction sendAction = SendErrorAction::status;
  SendMessageStatus sendStatus = SendMessageStatus::noComprende;
};

GrpcErrorRule grpcErrorRule(const grpc::Status& status);

// The send status of a server's response status.
SendMessageStatus statusFromPb(int responseStatus);

}  // namespace mervo
