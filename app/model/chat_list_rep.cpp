/*
 * Converts a chat list row to and from JSON and passes the building of rows and preview texts on
 * to the source in modelServices(). That source is looked up at each call, so one registered later
 * takes effect at once.
 */
#include "model/chat_list_rep.h"

#include "model/model_services.h"

namespace mervo {

Json ChatListRep::toJson() const {
  JsonWriter w;
  w.text("icon", icon)
      .text("text", text)
      .text("senderNickname", senderNickname)
      .boolean("isFromMe", isFromMe)
      .boolean("isSent", isSent)
      .boolean("isDelivered", isDelivered)
      .boolean("isRead", isRead)
      .boolean("hasErrors", hasErrors);
  return w.take();
}

// Fields stay optional: a missing flag is read as unset and not as false, so "not known" survives
// storing and loading.
ChatListRep ChatListRep::fromJson(const Json& json) {
  const JsonReader r(json, "ChatListRep");
  ChatListRep rep;
  rep.icon = r.optText("icon");
  rep.text = r.optText("text");
  rep.senderNickname = r.optText("senderNickname");
  rep.isFromMe = r.optBool("isFromMe");
  rep.isSent = r.optBool("isSent");
  rep.isDelivered = r.optBool("isDelivered");
  rep.isRead = r.optBool("isRead");
  rep.hasErrors = r.optBool("hasErrors");
  return rep;
}

std::shared_ptr<ChatListRep> ChatListRep::chatMessageListRep(const ChatMessage& message) {
  const auto& source = modelServices().chatListReps;
  return source ? source->chatMessageListRep(message) : nullptr;
}

QString ChatListRep::chatMessagePlainTextContent(const ChatMessage& message) {
  const auto& source = modelServices().chatListReps;
  return source ? source->chatMessagePlainTextContent(message) : QStringLiteral("--PTERROR--");
}

}  // namespace mervo
