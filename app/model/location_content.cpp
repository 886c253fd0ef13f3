/*
 * Converts a shared location to and from its own JSON, and reads it out of a received legacy
 * document, where that JSON sits as text.
 */
#include "model/location_content.h"

namespace mervo {

Json LocationContent::toJson() const {
  JsonWriter w;
  w.number("latitude", latitude)
      .number("longitude", longitude)
      .text("address", address)
      .bytes("preview", preview);
  return w.take();
}

LocationContent LocationContent::fromJson(const Json& json) {
  const JsonReader r(json, "LocationContent");
  LocationContent l;
  l.latitude = r.requiredDouble("latitude");
  l.longitude = r.requiredDouble("longitude");
  l.address = r.optText("address");
  l.preview = r.optBytes("preview");
  return l;
}

std::optional<LocationContent> LocationContent::fromLegacyJson(MessageContentType type,
                                                               const Json& document) {
  if (type != MessageContentType::location) return std::nullopt;
  // Covers both the document and the nested text: malformed JSON or a missing coordinate gives no
  // location, so the rest of the message can still be read.
  try {
    const JsonReader r(document, "LegacyLocation");
    const auto content = r.optText("Content");
    if (!content) return std::nullopt;
    return fromJson(parseJson(*content));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace mervo
