// The programme picked in the programme list, as the home shell hands it to the details.
#pragma once

#include "model/trellan/trellan.h"

#include <QString>

#include <optional>

namespace mervo {

struct TrellanDetailData {
  trellan::TrellanPtr trellan;

  // The programme's id as text; none without a programme or id.
  std::optional<QString> idText() const {
    if (!trellan || !trellan->id) return std::nullopt;
    return QString::number(*trellan->id);
  }
};

}  // namespace mervo
