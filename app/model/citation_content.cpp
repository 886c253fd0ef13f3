/*
 * Builds the quote a reply carries from an existing message, and moves that quote to and from
 * JSON. The quote holds its own copies of the values, so it can be shown without the quoted
 * message, and later changes to that message do not reach it.
 */
#include "model/citation_content.h"

#include "model/chat_list_rep.h"
#include "model/chat_message.h"
#include "model/model_services.h"

namespace mervo {

Json CitationContent::toJson() const {
  JsonWriter w;
  w.text("citedMessageGuid", citedMessageGuid)
      .text("senderGuid", senderGuid)
      .text("targetGuid", targetGuid)
      .text("senderNickname", senderNickname)
      .dateTime("dateSent", dateSent)
      .text("content", content)
      .enumValue("contentType", contentType);
  return w.take();
}

CitationContent CitationContent::fromJson(const Json& json) {
  const JsonReader r(json, "CitationContent");
  CitationContent c;
  c.citedMessageGuid = r.optText("citedMessageGuid");
  c.senderGuid = r.optText("senderGuid");
  c.targetGuid = r.optText("targetGuid");
  c.senderNickname = r.optText("senderNickname");
  c.dateSent = r.optDateTime("dateSent");
  c.content = r.optText("content");
  c.contentType = r.optEnum<MessageContentType>("contentType");
  return c;
}

CitationContent CitationContent::fromChatMessage(const ChatMessage& message) {
  CitationContent c;
  c.citedMessageGuid = message.guid();
  c.senderGuid = message.senderGuid;
  c.targetGuid = message.targetGuid;
  c.senderNickname = message.senderNickname;
  c.dateSent = message.sendDate;
  // The text is taken for messages of every type; only the content type below depends on the
  // message being regular.
  c.content = chatMessagePlainTextContent(message);
  // The pointer is tested as well as the type, so a regular message without data also gets
  // unspecified.
  if (message.type == ChatMessageType::regularMessage && message.chatMessageData) {
    c.contentType = message.chatMessageData->contentType;
  } else {
    c.contentType = MessageContentType::unspecified;
  }
  return c;
}

// An empty quoted text still counts as content and is returned as it is. Only an unset one falls
// back to the catalogue, and to the fixed text when the catalogue has no entry.
QString CitationContent::plainTextContent() const {
  if (content) return *content;
  return services::catalogueText(QStringLiteral("contentError"))
      .value_or(QStringLiteral("*** CONTENT ERROR ***"));
}

}  // namespace mervo
