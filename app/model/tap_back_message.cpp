/*
 * Writes a reaction as a flat JSON object and reads it back, either directly, with all three texts
 * required, or from a legacy document whose "Content" text is itself JSON. The legacy path ends in
 * the direct one, but turns a standard exception into a logged warning and an empty result.
 */
#include "model/tap_back_message.h"

#include "functions/logger.h"

namespace mervo {

namespace {
const Logger tapBackMessageLogger(QStringLiteral("TapBackMessage"));
}

Json TapBackMessage::toJson() const {
  JsonWriter w;
  w.text("senderGuid", senderGuid).text("targetGuid", targetGuid).text("tapback", tapback);
  return w.take();
}

TapBackMessage TapBackMessage::fromJson(const Json& json) {
  const JsonReader r(json, "TapBackMessage");
  return {r.requiredText("senderGuid"), r.requiredText("targetGuid"), r.requiredText("tapback")};
}

std::optional<TapBackMessage> TapBackMessage::fromLegacyJson(MessageContentType type,
                                                             const Json& document) {
  if (type != MessageContentType::tapBack) return std::nullopt;
  try {
    const JsonReader r(document, "LegacyTapBackMessage");
    const auto content = r.optText("Content");
    // Returns without a warning, unlike text that is present but fails to parse or lacks a
    // required key.
    if (!content) return std::nullopt;
    return fromJson(parseJson(*content));
  } catch (const std::exception& error) {
    tapBackMessageLogger.warning(QStringLiteral("TapBackMessage.fromLegacyJson: err = ") +
                                 QString::fromUtf8(error.what()));
    return std::nullopt;
  }
}

}  // namespace mervo
