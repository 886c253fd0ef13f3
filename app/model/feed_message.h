// One stored item of a feed (feeds are switched off; the feeds table still reads them).
#pragma once

#include "model/feed_message_content.h"

#include <memory>
#include <optional>

namespace mervo {

class FeedMessage : public FeedMessageContent {
 public:
  explicit FeedMessage(QString guid);

  std::optional<QString> rootFeedGuid;  // the top-level feed
  std::optional<QString> feedGuid;      // the feed that holds the item

  Json toJson() const override;
  static std::shared_ptr<FeedMessage> fromJson(const Json& json);
};

}  // namespace mervo
