// The send-quality presets of images and videos, as the messaging settings and a group's
// settings store them.
#pragma once

#include "functions/enum_names.h"
#include "functions/json.h"

namespace mervo {

// Stored by name, in this order.
enum class QualityType { low, standard, high, highest };
enum class SendVideoQualityType { low, standard, high, highest };

template <>
struct EnumInfo<QualityType> {
  static constexpr std::string_view typeName = "QualityType";
  static constexpr auto entries = std::to_array<std::pair<QualityType, std::string_view>>({
      {QualityType::low, "low"},
      {QualityType::standard, "standard"},
      {QualityType::high, "high"},
      {QualityType::highest, "highest"},
  });
};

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

struct SendImageQuality {
  double maxWidth = 0;  // pixels of the longer side
  int quality = 0;      // JPEG quality
  QualityType type = QualityType::standard;

  Json toJson() const;
  // Every key is required; unknown names fail.
  static SendImageQuality fromJson(const Json& json);
  bool operator==(const SendImageQuality&) const = default;
};

struct SendVideoQuality {
  qint64 maxDuration = 0;  // microseconds
  SendVideoQualityType quality = SendVideoQualityType::standard;
  QualityType type = QualityType::standard;

  Json toJson() const;
  static SendVideoQuality fromJson(const Json& json);
  bool operator==(const SendVideoQuality&) const = default;
};

}  // namespace mervo
