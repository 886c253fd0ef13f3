// The builders of the chat list's row for a message (ChatListRep) and the plain-text, caption
// and clipboard texts of a message. The functions that take a catalogue use the one given; the
// others use the current catalogue of the model's services and give their error texts while
// none is installed.
#pragma once

#include "model/chat_list_rep.h"
#include "model/model_services.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Chat;
class ChatMessage;
class ChatMessageData;

namespace chat_list_rep {

ChatListRep chatMessageListRep(const ChatMessage& message);
ChatListRep chatMessageDataListRep(const ChatMessageData& data);
QString attachmentDescription(const TextCatalogue& s, const ChatMessageData& data);
QString iconForAttachment(const ChatMessageData& data);
QString chatMessagePlainTextContent(const ChatMessage& message);
QString chatMessageDataPlainTextContent(const TextCatalogue& s, const ChatMessageData& data);
std::optional<QString> chatMessageCaption(const ChatMessage& message);
std::optional<QString> chatMessageDataCaption(const TextCatalogue& s, const ChatMessageData& data);
QString chatMessagePasteboardRep(const ChatMessage& message);
QString chatMessageDataPasteboardRep(const TextCatalogue& s, const ChatMessageData& data);

// The newest message of the chat, or null.
QCoro::Task<std::shared_ptr<ChatMessage>> lastMessageInChat(std::shared_ptr<Chat> chat);
// Offers the newest message to the chat as its last message (with a fresh row).
QCoro::Task<> forceLastMessageInfo(std::shared_ptr<Chat> chat);

}  // namespace chat_list_rep

// The messages table as the builders read it: a chat's messages, newest first.
class ChatMessagesLoader {
 public:
  virtual ~ChatMessagesLoader() = default;
  virtual QCoro::Task<std::vector<std::shared_ptr<ChatMessage>>> loadMessagesForChat(
      QString chatGuid, int maxResults) = 0;

  // Null until the messages provider installs itself; the builders then find no message.
  static ChatMessagesLoader* instance();
  static void setInstance(std::shared_ptr<ChatMessagesLoader> loader);
};

// The store's builders behind ChatListRep's own functions.
class StoreChatListRepSource : public ChatListRepSource {
 public:
  std::shared_ptr<ChatListRep> chatMessageListRep(const ChatMessage& message) override;
  QString chatMessagePlainTextContent(const ChatMessage& message) override;
};

// Puts StoreChatListRepSource into the model's services, keeping the other services.
void installChatListRepBuilder();

}  // namespace mervo
