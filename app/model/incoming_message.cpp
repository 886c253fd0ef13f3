/*
 * Turns a queued incoming message into JSON and back, nested chat message included. The IV and key
 * are kept on the record itself; setMessageCrypto copies them into the chat message, which reading
 * the JSON does not do, so a caller that needs them there must call it afterwards.
 */
#include "model/incoming_message.h"

#include "model/chat_message.h"

namespace mervo {

namespace {
const Logger incomingMessageLogger(QStringLiteral("IncomingMessage"));
}

IncomingMessage::IncomingMessage(QString guid)
    : OrvObject(std::move(guid), &incomingMessageLogger) {}

Json IncomingMessage::_incomingMessageToJson() const {
  JsonWriter w(OrvObject::toJson());
  w.integer("creationDate", creationDate)
      .json("chatMessage", chatMessage ? chatMessage->toJson() : Json())
      .bytes("iv", iv)
      .bytes("key", key)
      .text("messageType", messageType)
      .text("contentType", contentType)
      .text("importance", importance)
      .integer("processingRetries", processingRetries);
  return w.take();
}

std::shared_ptr<IncomingMessage> IncomingMessage::_incomingMessageFromJson(const Json& json) {
  const JsonReader r(json, "IncomingMessage");
  auto m = std::make_shared<IncomingMessage>(r.requiredText("guid"));
  m->creationDate = r.optInt("creationDate").value_or(0);
  if (const Json* o = r.optObject("chatMessage")) m->chatMessage = ChatMessage::fromJson(*o);
  m->iv = r.optBytes("iv");
  m->key = r.optBytes("key");
  m->messageType = r.optText("messageType");
  m->contentType = r.optText("contentType");
  m->importance = r.optText("importance");
  // Differs from a newly built record, which starts at -1.
  m->processingRetries = r.optInt("processingRetries").value_or(0);
  return m;
}

void IncomingMessage::setMessageCrypto() {
  // Without a key the message keeps its own values. With one, the IV is copied too even when
  // unset, which clears the message's IV.
  if (!key || !chatMessage) return;
  chatMessage->iv = iv;
  chatMessage->key = key;
}

}  // namespace mervo
