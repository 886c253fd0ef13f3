// The conversation screens that the chat stream and its actions open: the title bar, the
// message menu panel, the message info page, the self-destruct page, the private and group chat
// info and the location preview; application/ installs them into the chat stream's ports.
#pragma once

#include "ui/chat_stream/chat_title_parts.h"
#include "ui/chat_stream/message_action_ports.h"

namespace mervo {

class ConversationTitleParts final : public ChatTitleParts {
 public:
  QWidget* chatTitle(ChatTitleOptions options) override;
};

class ConversationScreenPages final : public ConversationPages {
 public:
  QWidget* messageContextMenu(const MessageContextMenuDetails& details,
                              std::function<void()> close) override;
  QWidget* messageInfo(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message) override;
  QWidget* selfDestructingMessagePage(
      std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message,
      std::function<void(std::shared_ptr<ChatMessage>)> onAttachmentTap) override;
  QWidget* privateChatInfo(QString chatGuid, ChatInfoCallbacks callbacks) override;
  QWidget* groupInfo(QString chatGuid, ChatInfoCallbacks callbacks) override;
  QWidget* selectGroup(QStringList selected, QStringList excluded,
                       std::function<void(QStringList)> onChanged) override;
  void previewLocation(QWidget* context, QString address, double latitude,
                       double longitude) override;
  void previewContact(QWidget* context, std::shared_ptr<ChatMessage> message) override;
};

}  // namespace mervo
