// Feeds are switched off: nothing creates, fetches or stores them, but the feed manager, the
// feeds table and the feed screens are built against these types.
#pragma once

#include "model/orvobject.h"

#include <memory>
#include <optional>

namespace mervo {

class Feed : public OrvObject {
 public:
  explicit Feed(QString guid);

  // A feed with a position of 0 or more is pinned; pinned feeds are ordered by it.
  std::optional<qint64> pinPosition;
  bool subscribed = false;
};

}  // namespace mervo
