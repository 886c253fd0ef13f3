// The self-destruct setting of a message; its presence makes the message self-destructing.
#pragma once

#include "functions/date_time.h"
#include "functions/json.h"

#include <optional>

namespace mervo {

struct DestructionInfo {
  std::optional<qint64> ttl;  // seconds of life after the first view
  std::optional<DateTime> destructionTime;
  // False only for a setting taken from the chat's "vanishing messages only" setting; never
  // stored, true on reading.
  bool userDefined = true;

  Json toJson() const;
  static DestructionInfo fromJson(const Json& json);
};

}  // namespace mervo
