/*
 * Extends the JSON form of a feed item with the guids of its feeds and reads both back.
 */
#include "model/feed_message.h"

namespace mervo {

FeedMessage::FeedMessage(QString guid) : FeedMessageContent(std::move(guid)) {}

Json FeedMessage::toJson() const {
  JsonWriter w(FeedMessageContent::toJson());
  w.text("rootFeedGuid", rootFeedGuid).text("feedGuid", feedGuid);
  return w.take();
}

std::shared_ptr<FeedMessage> FeedMessage::fromJson(const Json& json) {
  const JsonReader r(json, "FeedMessage");
  auto f = std::make_shared<FeedMessage>(r.requiredText("guid"));
  // Shared with FeedMessageContent::fromJson, so a content field added there is read here too.
  f->readContentFields(r);
  f->rootFeedGuid = r.optText("rootFeedGuid");
  f->feedGuid = r.optText("feedGuid");
  return f;
}

}  // namespace mervo
