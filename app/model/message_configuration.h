// The send options of a message that is being written; the outgoing processor copies them into
// the new message.
#pragma once

#include "functions/date_time.h"
#include "model/destruction_info.h"

#include <optional>

namespace mervo {

// The options an options screen offers; used by identity only.
enum class MessageConfigurationType {
  selfDestruct,
  shippingDate,
  prohibitForwarding,
  prohibitCopy,
  prohibitSharing,
};

struct MessageConfiguration {
  std::optional<DestructionInfo> destructionInfo;
  std::optional<DateTime> shippingDate;
  std::optional<bool> prohibitForwarding;  // empty counts as false
  std::optional<bool> prohibitSharing;
  std::optional<bool> prohibitCopying;
};

}  // namespace mervo
