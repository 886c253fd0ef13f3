// A received vanishing message: a bubble that holds only a large self-destruct icon, and the red
// "Vanishing" strip that the media views put on an own vanishing message.
#pragma once

#include "ui/messages/chat_stream_functions.h"
#include "ui/messages/message_view_base.h"

#include <QColor>
#include <QMargins>

namespace mervo {

class ChatBubble;

// Holds the values that decide how the bubble is drawn. describe() returns one by value, so the
// choice can be examined apart from the widget tree.
struct SelfDestructingLook {
  ChatMessageDirection direction = ChatMessageDirection::toMe;
  int rowShare = 85;
  int bubbleType = 9;
  ChatBubbleOutline outline;
  QColor fill;
  QMargins margin;
  double elevation = 0;
  // An unset value means that no colour was chosen, which is not the same as a transparent one.
  std::optional<QColor> shadowColor;
};

namespace self_destructing_rules {

inline constexpr int kPlaceholderBox = 128;
inline constexpr double kPlaceholderIcon = 96;
inline constexpr int kPlaceholderMaxWidth = 176;
// QRgb is laid out as 0xAARRGGBB, so the leading FF makes the colour opaque.
inline constexpr QRgb kStripColor = 0xFFF44336;

// The background image and the wide layout arrive as plain flags, so the caller settles both
// beforehand.
SelfDestructingLook describe(QWidget* context, const Chat* chat, const ChatMessage& message,
                             bool hasBackgroundImage, bool wideLayout);

}  // namespace self_destructing_rules

class SelfDestructingMessageWidget : public MessageViewBase {
  Q_OBJECT

 public:
  explicit SelfDestructingMessageWidget(const MessageViewArguments& arguments,
                                        QWidget* parent = nullptr);
  const SelfDestructingLook& look() const { return _look; }
  ChatBubble* bubble() const { return _bubble; }

 protected:
  QWidget* build() override;
  void _stateChanged() override;

 private:
  std::optional<MessageTapHandler> _onTap;
  bool _hasBackgroundImage = false;
  SelfDestructingLook _look;
  // Starts as null, and bubble() returns it as it stands, so callers must allow for null.
  ChatBubble* _bubble = nullptr;
};

class SelfDestructInfoWidget : public QWidget {
  Q_OBJECT

 public:
  explicit SelfDestructInfoWidget(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace mervo
