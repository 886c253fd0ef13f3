// A call invitation in the chat stream: a small bubble with a video-call icon, coloured while
// the call can be joined and grey once it cannot.
#pragma once

#include "ui/messages/chat_stream_functions.h"
#include "ui/messages/message_view_base.h"

#include <QColor>
#include <QMargins>

namespace mervo {

class ChatBubble;

// What the call bubble shows, decided without drawing.
struct AvCallLook {
  ChatMessageDirection direction = ChatMessageDirection::toMe;
  int bubbleType = 9;
  ChatBubbleOutline outline;
  double widthLimit = 80;
  QString iconName;
  QColor iconColor;
  QColor fill;
  QMargins contentInset;
  QMargins margin;
  double elevation = 0;
  std::optional<QColor> shadowColor;
};

struct AvCallInputs {
  const Chat* chat = nullptr;
  const ChatMessage* message = nullptr;
  const ChatMessage* previous = nullptr;
  const ChatMessage* next = nullptr;
  MessagePreviewType previewType = MessagePreviewType::normal;
  bool hasBackgroundImage = false;
  bool expired = false;
  bool performingAvc = false;
};

namespace av_call_rules {

inline constexpr QRgb kExpiredIconColor = 0xFF9E9E9E;
// w + (c + 4 + 10) + (c + 4) + (c + 4), at least 80; c is 20 received and 12 sent.
double widthLimit(double textWidth, ChatMessageDirection direction);
AvCallLook describe(QWidget* context, const AvCallInputs& inputs);

}  // namespace av_call_rules

class AvCallMessageWidget : public MessageViewBase {
  Q_OBJECT

 public:
  explicit AvCallMessageWidget(const MessageViewArguments& arguments, QWidget* parent = nullptr);
  const AvCallLook& look() const { return _look; }
  ChatBubble* bubble() const { return _bubble; }

 protected:
  QWidget* build() override;

 private:
  std::shared_ptr<ChatMessage> _previous;
  std::shared_ptr<ChatMessage> _next;
  std::optional<MessageTapHandler> _onLongPress;
  std::optional<QString> _contentKey;
  MessagePreviewType _previewType = MessagePreviewType::normal;
  bool _hasBackgroundImage = false;
  AvCallLook _look;
  ChatBubble* _bubble = nullptr;
};

}  // namespace mervo
