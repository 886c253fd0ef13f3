// The send-quality presets of videos, as the messaging settings and a group's settings store
// them; the image presets come from functions/send_image_quality.h.
#pragma once

#include "functions/enum_names.h"
#include "functions/json.h"
#include "functions/send_image_quality.h"

namespace mervo {

// Stored by name, in this order.
enum class SendVideoQualityType { low, standard, high, highest };

template <>
struct EnumInfo<SendVideoQualityType> {
  static constexpr std::string_view typeName = "SendVideoQualityType";
  static constexpr auto entries = std::to_array<std::pair<SendVideoQualityType, std::string_view>>({
      {SendVideoQualityType::low, "low"},
      {SendVideoQualityType::standard, "standard"},
      {SendVideoQualityType::high, "high"},
      {SendVideoQualityType::highest, "highest"},
  });
};

struct SendVideoQuality {
  qint64 maxDuration = 0;  // microseconds
  SendVideoQualityType quality = SendVideoQualityType::standard;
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
