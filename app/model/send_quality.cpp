#include "model/send_quality.h"

namespace mervo {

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
