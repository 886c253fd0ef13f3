// A shared location.
#pragma once

#include "functions/json.h"
#include "model/content_type.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace mervo {

struct LocationContent {
  double latitude = 0;
  double longitude = 0;
  std::optional<QString> address;
  std::optional<QByteArray> preview;  // the place's image from the location picker

  Json toJson() const;
  static LocationContent fromJson(const Json& json);
  // For `location`: the JSON text under "Content"; nothing (silently) when it does not read.
  static std::optional<LocationContent> fromLegacyJson(MessageContentType type,
                                                       const Json& document);
};

}  // namespace mervo
