// A text message in the chat stream: the text with its links in a bubble, or one emoji large and
// without a bubble.
#pragma once

#include "ui/messages/chat_stream_functions.h"
#include "ui/messages/message_view_base.h"
#include "ui/messages/wrapper_functions.h"

#include <QColor>
#include <QMargins>

namespace mervo {

class ChatBubble;

enum class TextBodyForm {
  singleEmoji,     // one emoji, no citation: large, without a bubble
  emojisInBubble,  // several emojis, one with a citation, or the empty text
  plain,           // Markdown off or the small type
  markdown,
};

// What the text view draws, decided without drawing.
struct TextMessageLook {
  ChatMessageDirection direction = ChatMessageDirection::toMe;
  QString text;
  int bubbleType = 9;
  bool showsCitation = false;
  bool onlyEmojis = false;
  TextBodyForm form = TextBodyForm::plain;
  // The measuring's arguments and result.
  MessagePreviewType measuredPreviewType = MessagePreviewType::complete;
  double fontSizeFactor = 1;
  int rowFlex = 85;
  MessageTextSizes sizes;
  // x: the bubble's width from the text, and the content box at least 150 (250 with citation).
  double width = 0;
  int contentBoxWidth = 0;
  int minimumContentHeight = 0;
  int spaceBelow = 0;
  // The plain text: 0 lines means unlimited; links and selection only in the normal and
  // complete types; mentions only in group chats.
  int maxLines = 0;
  bool largeBody = true;
  double plainFontFactor = 1;
  bool linkified = false;
  bool mentions = false;
  bool scrollsVertically = false;
  ChatBubbleOutline outline;
  QColor textColor;
  QColor fill;
  QMargins contentInset;
  QMargins markerInset;
  QMargins margin;
  double elevation = 0;
  std::optional<QColor> shadowColor;
};

struct TextMessageInputs {
  const Chat* chat = nullptr;
  const ChatMessage* message = nullptr;
  const ChatMessage* previous = nullptr;
  const ChatMessage* next = nullptr;
  MessagePreviewType previewType = MessagePreviewType::normal;
  bool hasBackgroundImage = false;
  bool hasCitationHandler = false;
  // The width of the whole view (the window), not of the details column.
  std::optional<double> viewWidth;
};

namespace text_message_rules {

inline constexpr QRgb kLinkColor = 0xFF40C4FF;
// min(text width + (20 received, 12 sent) + 4 + 10, limit).
double bubbleWidth(double textWidth, double widthLimit, ChatMessageDirection direction);
// The message's plain text, or the catalogue's parse error without message data.
QString messageText(const ChatMessage& message);
TextMessageLook describe(QWidget* context, const TextMessageInputs& inputs);

}  // namespace text_message_rules

class TextMessageWidget : public MessageViewBase {
  Q_OBJECT

 public:
  explicit TextMessageWidget(const MessageViewArguments& arguments, QWidget* parent = nullptr);
  const TextMessageLook& look() const { return _look; }
  ChatBubble* bubble() const { return _bubble; }

 protected:
  QWidget* build() override;
  void _stateChanged() override;
  // Placed in a window of another width than measured: measured again.
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildContent();
  QWidget* buildBubbled();
  QWidget* buildSingleEmoji();
  void addGestures(FinalWidgetOptions& options);

  std::shared_ptr<ChatMessage> _previous;
  std::shared_ptr<ChatMessage> _next;
  std::optional<MessageTapHandler> _onTap;
  std::optional<MessageTapHandler> _onLongPress;
  std::optional<CitationHandler> _onHighlightCitation;
  std::optional<QString> _contentKey;
  MessagePreviewType _previewType = MessagePreviewType::normal;
  bool _hasBackgroundImage = false;
  TextMessageLook _look;
  ChatBubble* _bubble = nullptr;
  std::optional<double> _measuredWidth;
};

}  // namespace mervo
