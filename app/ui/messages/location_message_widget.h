// A shared place in the chat stream: the static map picture the sender's picker stored (or a
// placeholder with a location icon) and the address below it, in a bubble.
#pragma once

#include "ui/messages/chat_stream_functions.h"
#include "ui/messages/message_view_base.h"
#include "ui/messages/message_view_parts.h"

#include <QColor>
#include <QMargins>

namespace mervo {

class ChatBubble;

struct LocationLook {
  ChatMessageDirection direction = ChatMessageDirection::toMe;
  bool hasContent = false;
  double baseWidth = 0;
  double pictureWidth = 0;
  double bubbleWidth = 0;  // at least 150, or 250 with a citation
  bool showsCitation = false;
  QString caption;          // the address and a line break, or a lone line break
  int captionMaxLines = 0;  // 0: no limit
  QColor textColor;
  BubbleFrame frame;
};

struct LocationInputs {
  const Chat* chat = nullptr;
  const ChatMessage* message = nullptr;
  const ChatMessage* previous = nullptr;
  const ChatMessage* next = nullptr;
  MessagePreviewType previewType = MessagePreviewType::normal;
  bool hasBackgroundImage = false;
  bool hasCitationHandler = false;
  double windowWidth = 1000;
  bool wide = true;
};

namespace location_rules {

LocationLook describe(QWidget* context, const LocationInputs& inputs);
// The row share of the location, contact and self-destructing views: 40 wide, else 85.
inline int rowShare(bool wide) {
  return wide ? 40 : 85;
}
// The window's width for the message views: the root layout's, else the screen's.
double windowWidth(QWidget* context);

}  // namespace location_rules

class LocationMessageWidget : public MessageViewBase {
  Q_OBJECT

 public:
  explicit LocationMessageWidget(const MessageViewArguments& arguments, QWidget* parent = nullptr);
  const LocationLook& look() const { return _look; }
  ChatBubble* bubble() const { return _bubble; }

 protected:
  QWidget* build() override;

 private:
  QWidget* picture();

  MessageViewInputs _in;
  LocationLook _look;
  ChatBubble* _bubble = nullptr;
};

}  // namespace mervo
