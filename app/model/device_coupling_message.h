// A message record of the coupling sync data as the new device reads it back, accepting the
// spellings of older clients.
#pragma once

#include "functions/date_time.h"
#include "functions/json.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace mervo {

// Reads one recipient object of a message record (the message recipient's coupling reader):
// true when it gives a recipient, false when it gives nothing; throws when it cannot be read.
using CouplingRecipientReader = std::function<bool(const Json& recipient)>;

struct DeviceCouplingMessage {
  QString guid;
  std::optional<DateTime> sendDate;
  std::optional<DateTime> downloadDate;
  std::optional<DateTime> readDate;
  // The recipient objects that `readRecipient` accepted, in order (the objects under "Receiver"
  // for the legacy "receiver" list); nothing when none was accepted.
  std::optional<std::vector<Json>> recipients;

  // Nothing without a "guid" text. Falls back to the legacy keys "datesend", "datedownloaded",
  // "dateread" and "localReadDate"; a legacy read date that does not parse is the present
  // moment. "recipients" that cannot be read are logged and replaced by the legacy "receiver"
  // list. A date key or "guid" holding something other than text throws JsonReadError.
  static std::optional<DeviceCouplingMessage> fromCouplingJson(
      const Json& json, const CouplingRecipientReader& readRecipient);
};

}  // namespace mervo
