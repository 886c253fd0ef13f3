/*
 * Supplies the video sending presets and their JSON form. Longer durations go with lower
 * qualities, and preset picks one by type and tenant kind.
 */
#include "model/send_quality.h"

namespace mervo {

namespace {
constexpr qint64 kMicrosPerSecond = 1000 * 1000;
}  // namespace

SendVideoQuality SendVideoQuality::lowQuality() {
  // 600 * 1,000,000 is 600,000,000 µs, or ten minutes.
  return {600 * kMicrosPerSecond, QualityType::low, QualityType::low};
}
SendVideoQuality SendVideoQuality::standardQuality() {
  return {300 * kMicrosPerSecond, QualityType::standard, QualityType::standard};
}
SendVideoQuality SendVideoQuality::highQuality() {
  return {180 * kMicrosPerSecond, QualityType::high, QualityType::high};
}
SendVideoQuality SendVideoQuality::highestQuality() {
  return {120 * kMicrosPerSecond, QualityType::highest, QualityType::highest};
}

SendVideoQuality SendVideoQuality::preset(QualityType type, bool businessTenant) {
  switch (type) {
    case QualityType::low:
      return lowQuality();
    case QualityType::high:
      return highQuality();
    case QualityType::highest:
      // Without a business tenant this falls to standard, 300 seconds, not to high.
      if (businessTenant) return highestQuality();
      break;
    case QualityType::standard:
      // Shares the return after the switch, which also catches values outside the enumerators.
      break;
  }
  return standardQuality();
}

Json SendVideoQuality::toJson() const {
  JsonWriter w;
  w.integer("maxDuration", maxDuration).enumValue("quality", quality).enumValue("type", type);
  return w.take();
}

SendVideoQuality SendVideoQuality::fromJson(const Json& json) {
  const JsonReader r(json, "SendVideoQuality");
  SendVideoQuality q;
  // Stored values are taken as they are, without comparing them to the presets or checking the
  // tenant.
  q.maxDuration = r.requiredInt("maxDuration");
  q.quality = r.requiredEnum<QualityType>("quality");
  q.type = r.requiredEnum<QualityType>("type");
  return q;
}

}  // namespace mervo
