// The send-quality presets of videos, as the messaging settings and a group's settings store
// them; the preset names (QualityType) and the image presets come from
// functions/send_image_quality.h.
#pragma once

#include "functions/enum_names.h"
#include "functions/json.h"
#include "functions/send_image_quality.h"

namespace mervo {

struct SendVideoQuality {
  qint64 maxDuration = 0;  // microseconds
  QualityType quality = QualityType::standard;
  QualityType type = QualityType::standard;

  // The presets: the lower the quality, the longer the video may be.
  static SendVideoQuality lowQuality();       // 600 s
  static SendVideoQuality standardQuality();  // 300 s
  static SendVideoQuality highQuality();      // 180 s
  static SendVideoQuality highestQuality();   // 120 s
  // The preset of a type; `highest` only for a business tenant, else `standard`.
  static SendVideoQuality preset(QualityType type, bool businessTenant);

  Json toJson() const;
  static SendVideoQuality fromJson(const Json& json);
  bool operator==(const SendVideoQuality&) const = default;
};

}  // namespace mervo
