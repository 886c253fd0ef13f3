// Image send presets, as the messaging and group settings store them, and the lookup of a chat's
// preset, which the settings manager installs.
#pragma once

#include "functions/enum_names.h"
#include "functions/json.h"

#include <QString>

#include <memory>

namespace mervo {

enum class QualityType { low, standard, high, highest };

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

struct SendImageQuality {
  double maxWidth = 1536;  // pixels of the longer side
  int quality = 90;        // JPEG quality
  QualityType type = QualityType::standard;

  // The fixed preset of a type; `highest` only for a business tenant, else `standard`.
  static SendImageQuality preset(QualityType type, bool businessTenant);

  Json toJson() const;
  // Every key is required; unknown names fail.
  static SendImageQuality fromJson(const Json& json);

  friend bool operator==(const SendImageQuality&, const SendImageQuality&) = default;
};

// The chat's send preset (its own setting, else the global one, else `standard`).
class SendImageQualityLookup {
 public:
  virtual ~SendImageQualityLookup() = default;
  virtual SendImageQuality sentImageQualityForChat(const QString& chatGuid) const = 0;

  // The installed lookup; without one every chat gets the `standard` preset.
  static const SendImageQualityLookup& instance();
  // nullptr restores the default. Event-loop thread only.
  static void setInstance(std::shared_ptr<const SendImageQualityLookup> lookup);
};

}  // namespace mervo
