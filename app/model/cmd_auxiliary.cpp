/*
 * Converts the records carried by control messages to JSON and back. Each pair of methods must use
 * the same key names, since stored records are found again only by them. A few identifiers are
 * required when reading; the other fields may be unset.
 */
#include "model/cmd_auxiliary.h"

namespace mervo {

Json MessageAction::toJson() const {
  JsonWriter w;
  w.text("targetMessage", targetMessage)
      .bytes("actions", actions)
      .boolean("performForAll", performForAll)
      .boolean("forceAction", forceAction);
  return w.take();
}

MessageAction MessageAction::fromJson(const Json& json) {
  const JsonReader r(json, "MessageAction");
  // The values are matched to the members by position, so this list must follow the declaration
  // order in the struct.
  return {r.optText("targetMessage"), r.optBytes("actions"), r.optBool("performForAll"),
          r.optBool("forceAction")};
}

Json MessageSentMessage::toJson() const {
  JsonWriter w;
  w.text("messageGuid", messageGuid);
  // An unset recipient list is written as null and an empty one as []. The pointers in the list
  // are dereferenced unchecked, so none may be null.
  if (recipients) {
    Json array = Json::array();
    for (const auto& recipient : *recipients) array.push_back(recipient->toJson());
    w.json("recipients", std::move(array));
  } else {
    w.json("recipients", Json());
  }
  return w.take();
}

MessageSentMessage MessageSentMessage::fromJson(const Json& json) {
  const JsonReader r(json, "MessageSentMessage");
  MessageSentMessage m;
  m.messageGuid = r.requiredText("messageGuid");
  if (const Json* list = r.optArray("recipients")) {
    m.recipients.emplace();
    for (const auto& item : *list) m.recipients->push_back(MessageRecipient::fromJson(item));
  }
  return m;
}

Json GroupAction::toJson() const {
  JsonWriter w;
  w.text("groupGuid", groupGuid).textList("members", members).boolean("groupDeleted", groupDeleted);
  return w.take();
}

GroupAction GroupAction::fromJson(const Json& json) {
  const JsonReader r(json, "GroupAction");
  return {r.requiredText("groupGuid"), r.optTextList("members"), r.optBool("groupDeleted")};
}

Json ConfigDetails::toJson() const {
  JsonWriter w;
  w.text("command", command)
      .text("affectedGuid", affectedGuid)
      .text("checksum", checksum)
      .text("type", type);
  return w.take();
}

ConfigDetails ConfigDetails::fromJson(const Json& json) {
  const JsonReader r(json, "ConfigDetails");
  // All four members have the same type, so two swapped entries would still compile and silently
  // exchange their values.
  return {r.optText("command"), r.optText("affectedGuid"), r.optText("checksum"),
          r.optText("type")};
}

}  // namespace mervo
