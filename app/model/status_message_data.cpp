/*
 * Converts the record of a group change to JSON and back under the same five keys. Reading demands
 * only the action, by its enum name; the other four fields go through the reader's optional calls
 * and may stay empty.
 */
#include "model/status_message_data.h"

namespace mervo {

Json StatusMessageData::toJson() const {
  JsonWriter w;
  w.text("actorGuid", actorGuid)
      .enumValue("action", action)
      .dateTime("date", date)
      .textList("userGuids", userGuids)
      .text("additionalInfo", additionalInfo);
  return w.take();
}

std::shared_ptr<StatusMessageData> StatusMessageData::fromJson(const Json& json) {
  const JsonReader r(json, "StatusMessageData");
  auto s = std::make_shared<StatusMessageData>();
  s->actorGuid = r.optText("actorGuid");
  s->action = r.requiredEnum<ChatStatusAction>("action");
  s->date = r.optDateTime("date");
  s->userGuids = r.optTextList("userGuids");
  s->additionalInfo = r.optText("additionalInfo");
  return s;
}

}  // namespace mervo
