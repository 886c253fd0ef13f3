// The two fallbacks where a message cannot be drawn by a view of its kind: a format this client
// does not know, and a message that needs a newer client.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>

namespace mervo {

class Chat;
class ChatMessage;
class ChatBubble;
namespace l10n {
class S;
}

namespace fallback_view_rules {

// The update-required text with the sender's version and build (empty when absent); the
// unfilled text when the catalogue's placeholders do not fit.
QString clientTooOldText(const ChatMessage& message, const l10n::S& s);

}  // namespace fallback_view_rules

class UnknownMessageWidget : public QWidget {
  Q_OBJECT

 public:
  UnknownMessageWidget(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message,
                       std::optional<QString> contentKey = std::nullopt, QWidget* parent = nullptr);
  ChatBubble* bubble() const { return _bubble; }

 private:
  ChatBubble* _bubble = nullptr;
};

class ClientUpdateRequiredWidget : public QWidget {
  Q_OBJECT

 public:
  ClientUpdateRequiredWidget(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message,
                             QWidget* parent = nullptr);
  ChatBubble* bubble() const { return _bubble; }
  int bubbleType() const { return _bubbleType; }

 private:
  ChatBubble* _bubble = nullptr;
  int _bubbleType = 9;
};

}  // namespace mervo
