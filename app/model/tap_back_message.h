// A reaction of another client to a message.
#pragma once

#include "functions/json.h"
#include "model/content_type.h"

#include <QString>

#include <optional>

namespace mervo {

struct TapBackMessage {
  QString senderGuid;
  QString targetGuid;  // the message reacted to
  QString tapback;     // the reaction text

  Json toJson() const;
  static TapBackMessage fromJson(const Json& json);
  // For `tapBack`: the JSON text under "Content"; nothing with a warning when it does not read.
  static std::optional<TapBackMessage> fromLegacyJson(MessageContentType type,
                                                      const Json& document);
};

}  // namespace mervo
