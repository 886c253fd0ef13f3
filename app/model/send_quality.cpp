#include "model/send_quality.h"

namespace mervo {

Json SendImageQuality::toJson() const {
  JsonWriter w;
  w.number("maxWidth", maxWidth).integer("quality", quality).enumValue("type", type);
  return w.take();
}

SendImageQuality SendImageQuality::fromJson(const Json& json) {
  const JsonReader r(json, "SendImageQuality");
  SendImageQuality q;
  q.maxWidth = r.requiredDouble("maxWidth");
  q.quality = static_cast<int>(r.requiredInt("quality"));
  q.type = r.requiredEnum<QualityType>("type");
  return q;
}

Json SendVideoQuality::toJson() const {
  JsonWriter w;
  w.integer("maxDuration", maxDuration).enumValue("quality", quality).enumValue("type", type);
  return w.take();
}

SendVideoQuality SendVideoQuality::fromJson(const Json& json) {
  const JsonReader r(json, "SendVideoQuality");
  SendVideoQuality q;
  q.maxDuration = r.requiredInt("maxDuration");
  q.quality = r.requiredEnum<SendVideoQualityType>("quality");
  q.type = r.requiredEnum<QualityType>("type");
  return q;
}

}  // namespace mervo
