// The delivery and read state of one recipient of an own message. Recipients have no equality:
// two with one GUID are two members of a message's recipient set.
#pragma once

#include "functions/date_time.h"
#include "model/orvobject.h"

#include <memory>
#include <optional>

namespace net::mervo::pb {
class GroupMessageReceiver;
}  // namespace net::mervo::pb

namespace mervo {

class MessageRecipient : public OrvObject {
 public:
  explicit MessageRecipient(QString guid, bool sendsReadConfirmation = true,
                            std::optional<DateTime> downloadDate = std::nullopt,
                            std::optional<DateTime> readDate = std::nullopt);

  bool sendsReadConfirmation = true;
  std::optional<DateTime> downloadDate;
  std::optional<DateTime> readDate;

  Json toJson() const override;
  static std::shared_ptr<MessageRecipient> fromJson(const Json& json);
  static std::shared_ptr<MessageRecipient> fromPb(const net::mervo::pb::GroupMessageReceiver& r);
  // The recipient of a coupling sync record; nothing without GUID (the caller skips it).
  static std::shared_ptr<MessageRecipient> fromCouplingJson(const Json& json);
};

}  // namespace mervo
