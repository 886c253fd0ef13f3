// The message that a reply quotes.
#pragma once

#include "functions/date_time.h"
#include "functions/json.h"
#include "model/content_type.h"

#include <QString>

#include <optional>

namespace mervo {

class ChatMessage;

struct CitationContent {
  std::optional<QString> citedMessageGuid;
  std::optional<QString> senderGuid;
  std::optional<QString> targetGuid;
  std::optional<QString> senderNickname;
  std::optional<DateTime> dateSent;
  std::optional<QString> content;  // the quoted text
  std::optional<MessageContentType> contentType;

  Json toJson() const;
  static CitationContent fromJson(const Json& json);

  // A quote of the message: its text as the chat list shows it; "--PTERROR--" and
  // `unspecified` for a message that is not regular.
  static CitationContent fromChatMessage(const ChatMessage& message);

  // The quoted text, else the catalogue's contentError text.
  QString plainTextContent() const;
};

}  // namespace mervo
