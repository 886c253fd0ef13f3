// Small pieces the message views share: the theme's text sizes as fonts, the rounded labels of
// the status line, date chip and separator, and the colour context of the bubble settings.
#pragma once

#include "middleware/settings/appearance_settings_manager.h"
#include "ui/messages/chat_stream_functions.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QMargins>

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace mervo {

class Chat;
class MessageViewBase;
struct FinalWidgetOptions;

// The frame of an attachment view's bubble (location, contact): the shape of the direction
// and chat, the insets of the bubble type, the fill and the shadow.
struct BubbleFrame {
  int bubbleType = 9;
  ChatBubbleOutline outline;
  QColor fill;
  QMargins contentInset;
  QMargins markerInset;
  QMargins margin;
  double elevation = 0;
  std::optional<QColor> shadowColor;

  friend bool operator==(const BubbleFrame&, const BubbleFrame&) = default;
};

// What a stateful view keeps of the arguments it was built with; an empty callback counts as
// absent.
struct MessageViewInputs {
  explicit MessageViewInputs(const MessageViewArguments& arguments);
  std::shared_ptr<ChatMessage> previous;
  std::shared_ptr<ChatMessage> next;
  std::optional<MessageTapHandler> onTap;
  std::optional<MessageTapHandler> onLongPress;
  std::optional<CitationHandler> onHighlightCitation;
  std::optional<QString> contentKey;
  MessagePreviewType previewType = MessagePreviewType::normal;
  bool hasBackgroundImage = false;
};

namespace message_view_parts {

// Bubble type 0 for a received group message between two of its sender's, else the chat's.
BubbleFrame attachmentBubbleFrame(QWidget* context, const Chat* chat, const ChatMessage& message,
                                  const ChatMessage* previous, const ChatMessage* next,
                                  bool hasBackgroundImage);
// A tap calls `onTap`, a long press and a secondary click `onLongPress`, with the view's message
// while the view lives; an absent callback leaves its gestures unrecognised.
void addTapAndLongPress(FinalWidgetOptions& options, MessageViewBase* view,
                        const std::optional<MessageTapHandler>& onTap,
                        const std::optional<MessageTapHandler>& onLongPress);

// The theme's font at a point size of its text theme.
QFont themeFont(const QWidget* context, double logicalPixels, QFont::Weight weight = QFont::Normal);
QFont labelMediumFont(const QWidget* context);
BubbleColorContext bubbleColorContext(const QWidget* context);
QColor messageTextColor(const QWidget* context, ChatMessageDirection direction, const Chat* chat);
// The content inset of the bubble type, kept at least 8 from the edge of the outline's body on
// its tail side: the tail of a sent bubble of type 9 takes 8 of the table's 10.
QMargins bodyContentInset(int bubbleType, BubbleType side, const ChatBubbleOutline& outline);
// The contrast ratio of two opaque colours (1 to 21), and `top` drawn over `under`.
double contrastRatio(const QColor& a, const QColor& b);
QColor blendOver(const QColor& top, const QColor& under);
// `ink` moved toward black (on a light fill) or white (on a dark one) until it reads at
// `ratio` on `fill`; `ink` itself when it does already.
QColor readableOn(const QColor& ink, const QColor& fill, double ratio);
// `ink` at `alpha` over `fill`, made more opaque as far as the small text needs to read on
// that fill (4.5:1), at most to `ink` itself: a bubble colour of the user's choice can leave
// too little contrast for a faded line.
QColor fadedInk(const QColor& ink, const QColor& fill, double alpha);

// The bubble, at most `maxWidth` wide, beside the avatar the chat's setting and the neighbours'
// senders ask for.
QWidget* bubbleWithAvatar(const Chat* chat, const std::shared_ptr<ChatMessage>& message,
                          QWidget* bubble, int maxWidth, int bubbleType,
                          const ChatMessage* previous, const ChatMessage* next);
// `child` centred in a full-width row with `margin` around it.
QWidget* centredInRow(QWidget* child, QMargins margin);
// `child` in a box at most `maxWidth` wide whose wrapped text measures its height at that width.
QWidget* limitedWidth(QWidget* child, int maxWidth);

// While it lives, views made before they are placed measure `window` as the window they will be
// shown in, so that they need not be built again when they are. Scopes nest.
class PlacementScope {
 public:
  explicit PlacementScope(const QWidget* window);
  ~PlacementScope();
  PlacementScope(const PlacementScope&) = delete;
  PlacementScope& operator=(const PlacementScope&) = delete;

 private:
  const QWidget* _outer = nullptr;
};

// The width of the window `context` is shown in; for a view not placed yet, that of the
// placement scope, else the root window's, else the screen's.
std::optional<double> windowWidth(const QWidget* context);

}  // namespace message_view_parts

// A word-wrapping label that asks for the width of its unwrapped text: a layout that aligns it
// then gives it that width or all there is, and its height follows that width.
class WrappingLabel : public QLabel {
  Q_OBJECT

 public:
  explicit WrappingLabel(const QString& text = QString(), QWidget* parent = nullptr);
  QSize sizeHint() const override;
  int heightForWidth(int width) const override;

 private:
  // A list lays its rows out again and again: the text is measured once per width until it,
  // its font or its margins change.
  struct Measures {
    QString text;
    QFont font;
    QMargins margins;
    Qt::TextFormat format = Qt::AutoText;
    // Word wrap, indent and margin of the label.
    std::tuple<bool, int, int> wrap;
    std::optional<QSize> natural;
    std::vector<std::pair<int, int>> heights;  // (width, height), the latest last
  };
  Measures& measures() const;
  mutable Measures _measures;
};

// A box with a hairline (0.3 wide) in the divider colour along its top edge: the caption block
// below a picture.
class TopHairlineBox : public QWidget {
  Q_OBJECT

 public:
  explicit TopHairlineBox(QColor divider, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor _divider;
};

// A one-paragraph label on a rounded, anti-aliased fill.
class RoundedTextLabel : public WrappingLabel {
  Q_OBJECT

 public:
  RoundedTextLabel(const QString& text, QColor background, QColor foreground, double radius,
                   QMargins padding, QWidget* parent = nullptr);
  QColor background() const { return _background; }
  QColor foreground() const { return _foreground; }
  double radius() const { return _radius; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor _background;
  QColor _foreground;
  double _radius;
};

}  // namespace mervo
