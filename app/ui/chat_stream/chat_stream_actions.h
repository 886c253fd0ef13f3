// The message actions of the chat stream (taps, the menu, replies, pins, calls, the info page and
// dropped files), which the chat-actions screens implement. Until they are installed, a missing
// implementation logs and does nothing.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace mervo {

class Chat;
class ChatMessage;

class ChatStreamActions {
 public:
  virtual ~ChatStreamActions() = default;
  // `content` is the row's message view, whose place on screen the menu starts from.
  virtual void messageTapped(std::shared_ptr<Chat> chat, int index,
                             std::shared_ptr<ChatMessage> message, QPointer<QWidget> content) = 0;
  virtual void messageLongPressed(std::shared_ptr<Chat> chat, int index,
                                  std::shared_ptr<ChatMessage> message,
                                  QPointer<QWidget> content) = 0;
  virtual void attachmentTapped(std::shared_ptr<Chat> chat, int index,
                                std::shared_ptr<ChatMessage> message) = 0;
  virtual void openContextMenu(std::shared_ptr<ChatMessage> message, QPointer<QWidget> content) = 0;
  virtual void performReply(std::shared_ptr<ChatMessage> message) = 0;
  virtual void togglePinMessage(std::shared_ptr<ChatMessage> message) = 0;
  virtual void startCall(std::shared_ptr<Chat> chat) = 0;
  virtual void chatInfoButtonSelected(std::shared_ptr<Chat> chat) = 0;
  // Paths of the files dropped on the screen.
  virtual void filesDropped(std::shared_ptr<Chat> chat, QStringList paths) = 0;

  // The installed actions; nullptr until the chat-actions screens install theirs.
  static ChatStreamActions* current();
  static void install(ChatStreamActions* actions);
};

}  // namespace mervo
