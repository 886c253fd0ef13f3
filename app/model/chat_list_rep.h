// The chat list's row for a chat's last message, stored inside the chat's JSON. Its builders
// belong to the store; the model reaches them through ChatListRepSource.
#pragma once

#include "functions/json.h"

#include <QString>

#include <memory>
#include <optional>

namespace mervo {

class ChatMessage;

class ChatListRep {
 public:
  std::optional<QString> icon;  // an icon name of the application's icon table
  std::optional<QString> text;
  std::optional<QString> senderNickname;
  std::optional<bool> isFromMe;
  std::optional<bool> isSent;
  std::optional<bool> isDelivered;
  std::optional<bool> isRead;
  std::optional<bool> hasErrors;

  bool operator==(const ChatListRep&) const = default;

  Json toJson() const;
  static ChatListRep fromJson(const Json& json);

  // The row of a message; nothing without the store's builder.
  static std::shared_ptr<ChatListRep> chatMessageListRep(const ChatMessage& message);
  // The message's text as the chat list shows it; "--PTERROR--" without the builder.
  static QString chatMessagePlainTextContent(const ChatMessage& message);
};

inline QString chatMessagePlainTextContent(const ChatMessage& message) {
  return ChatListRep::chatMessagePlainTextContent(message);
}

}  // namespace mervo
