/*
 * Supplies the shared measuring, colouring and wrapping steps from which message views are put
 * together. A view keeps its arguments in normalised form, takes its bubble's frame and readable
 * text colours from here, then has the bubble limited in width and set beside an avatar. Widths
 * start from the window a view is in or, before it is placed, from a process-wide placement window
 * that PlacementScope sets and restores. The labels at the end cache their text measurements,
 * because layouts ask for them repeatedly.
 */
#include "ui/messages/message_view_parts.h"

#include "middleware/settings/privacy_settings_manager.h"
#include "state/device_state.h"
#include "ui/messages/message_view_base.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/shared/display_functions.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/chat_bubble/bubble_outline.h"
#include "ui/widgets/navigator.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStackedWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mervo {
namespace {

// A parent measures its children at the width it has; this box is never wider than its limit.
// A parent layout asks the box's layout, not the box, for its height: the layout clamps.
class WidthLimitedColumn final : public QVBoxLayout {
 public:
  // Passing the box to the base constructor installs this layout on it, which is what makes
  // parentWidget() below the box itself.
  explicit WidthLimitedColumn(QWidget* box) : QVBoxLayout(box) {}
  // With a limit of 400 and an offer of 600, the text is measured at 400. Measured at 600 it would
  // wrap into fewer lines, and the box would get too little height for the width it really has.
  int heightForWidth(int width) const override {
    return QVBoxLayout::heightForWidth(std::min(width, parentWidget()->maximumWidth()));
  }
};

// Returns a reference to the pointer, so that PlacementScope can both read and replace it. It is
// null while no scope is open.
const QWidget*& placementWindow() {
  static const QWidget* window = nullptr;
  return window;
}

}  // namespace

MessageViewInputs::MessageViewInputs(const MessageViewArguments& a)
    : previous(a.previousMessage.value_or(nullptr)),
      next(a.nextMessage.value_or(nullptr)),
      onTap(a.onTap),
      onLongPress(a.onLongPress),
      onHighlightCitation(a.onHighlightCitation),
      contentKey(a.contentKey.value_or(std::nullopt)),
      previewType(a.messagePreviewType.value_or(MessagePreviewType::normal)),
      hasBackgroundImage(a.hasBackgroundImage.value_or(false)) {
  // An optional that holds an empty function would pass a plain presence test and throw when
  // called. Resetting it here lets later code such as addTapAndLongPress() test the optional
  // alone.
  if (onTap && !*onTap) onTap.reset();
  if (onLongPress && !*onLongPress) onLongPress.reset();
  if (onHighlightCitation && !*onHighlightCitation) onHighlightCitation.reset();
}

namespace message_view_parts {

QFont themeFont(const QWidget* context, double logicalPixels, QFont::Weight weight) {
  return PlatformTheme::instance().fontOf(context, logicalPixels, weight);
}

namespace {

// Relative luminance of an sRGB colour, 0 for black and 1 for white. Alpha is ignored, so callers
// blend a translucent colour first.
double relativeLuminance(const QColor& c) {
  const auto channel = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The order of the colours does not matter. The 0.05 keeps the divisor above zero and sets the
// range: black on white gives 1.05 / 0.05 = 21.
double contrastBetween(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `alpha` alone decides the mix; the alpha stored in either colour is not read, and the result is
// opaque.
QColor blendedOver(const QColor& ink, const QColor& fill, double alpha) {
  return QColor::fromRgbF(float(ink.redF() * alpha + fill.redF() * (1 - alpha)),
                          float(ink.greenF() * alpha + fill.greenF() * (1 - alpha)),
                          float(ink.blueF() * alpha + fill.blueF() * (1 - alpha)));
}

}  // namespace

QMargins bodyContentInset(int bubbleType, BubbleType side, const ChatBubbleOutline& outline) {
  QMargins inset = contentInset(bubbleType, side);
  // How far the tail reaches beyond the body, by shape.
  static constexpr int kTailReach[] = {0, 15, 15, 7, 7, 0, 8, 0, 7, 8, 8};
  constexpr int kBodyGap = 8;
  // A clipper outside the table counts as having no tail, which leaves the inset of the bubble
  // type as it is.
  const int reach = outline.clipper >= 0 && outline.clipper < int(std::size(kTailReach))
                        ? kTailReach[outline.clipper]
                        : 0;
  if (reach == 0) return inset;
  // The tail's side follows the outline, not `side`, which only picks the inset table. A reach of
  // 8 asks for 8 + 8 = 16, so an inset of 10 grows to 16 while one of 20 stays.
  if (outline.bubbleType == BubbleType::sendBubble) {
    inset.setRight(std::max(inset.right(), reach + kBodyGap));
  } else {
    inset.setLeft(std::max(inset.left(), reach + kBodyGap));
  }
  return inset;
}

double contrastRatio(const QColor& a, const QColor& b) {
  return contrastBetween(a, b);
}

QColor blendOver(const QColor& top, const QColor& under) {
  return blendedOver(top, under, top.alphaF());
}

QColor readableOn(const QColor& ink, const QColor& fill, double ratio) {
  const QColor opaqueFill(fill.rgb());
  // Near a luminance of 0.18 black and white contrast about equally: 0.23 / 0.05 = 4.6 against
  // 1.05 / 0.23 = 4.57. Above it black gives more, below it white.
  const QColor toward =
      relativeLuminance(opaqueFill) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
  QColor shown(ink.rgb());
  // A little over the ratio: anti-aliased text reads softer than its colour.
  for (int step = 1; step <= 20 && contrastBetween(shown, opaqueFill) < ratio * 1.1; ++step) {
    // Each step mixes from the original ink, 5 % further every time, so step 20 is pure black or
    // white. The loop ends there even if the ratio is out of reach: for 4.5 it aims at 4.95, which
    // a fill near luminance 0.18 cannot give.
    shown = blendedOver(toward, QColor(ink.rgb()), step / 20.0);
  }
  return shown;
}

// Raises the opacity in steps of 0.02 until the blended colour reaches 4.5 * 1.1 = 4.95 on the
// fill. Black at 0.5 on white has a contrast of about 4 and ends at 0.58, about 5.3. The hue is
// kept and the result is still translucent, so it has to be drawn over the same fill.
QColor fadedInk(const QColor& ink, const QColor& fill, double alpha) {
  constexpr double kSmallTextContrast = 4.5;
  // A little over the ratio: anti-aliased small text reads softer than its colour.
  constexpr double kMargin = 1.1;
  // The ink's own alpha is the ceiling: `alpha` scales it, and the loop never goes beyond it.
  double shown = std::clamp(alpha, 0.0, 1.0) * ink.alphaF();
  const QColor opaqueFill = fill.alpha() == 255 ? fill : QColor(fill.rgb());
  while (shown < ink.alphaF() && contrastBetween(blendedOver(ink, opaqueFill, shown), opaqueFill) <
                                     kSmallTextContrast * kMargin) {
    shown = std::min(double(ink.alphaF()), shown + 0.02);
  }
  QColor result = ink;
  result.setAlphaF(float(shown));
  return result;
}

QFont labelMediumFont(const QWidget* context) {
  return themeFont(context, currentTextTheme().labelMedium(), QFont::Medium);
}

BubbleColorContext bubbleColorContext(const QWidget* context) {
  BubbleColorContext colors;
  colors.lightColors = PlatformTheme::instance().isLightMode(context);
  colors.themeBubbleColor = PlatformColors().mervoBubble().rgba();
  return colors;
}

// fromRgba() keeps the alpha of the stored colour; the QColor constructor from a QRgb would make
// it opaque.
QColor messageTextColor(const QWidget* context, ChatMessageDirection direction, const Chat* chat) {
  return QColor::fromRgba(AppearanceSettingsManager::instance().messageTextColorForChat(
      bubbleColorContext(context), direction, chat));
}

BubbleFrame attachmentBubbleFrame(QWidget* context, const Chat* chat, const ChatMessage& message,
                                  const ChatMessage* previous, const ChatMessage* next,
                                  bool hasBackgroundImage) {
  const AppearanceSettingsManager& settings = AppearanceSettingsManager::instance();
  const ChatMessageDirection direction = message_view_rules::directionOf(message);
  BubbleFrame frame;
  // The type chosen here drives both insets, while the outline below comes from the chat's setting
  // even when the type is 0.
  frame.bubbleType = message_view_rules::isGroupChat(chat) && !message.isFromMe() &&
                             wrapper_functions::sameMessageSender(message, previous, next)
                         ? 0
                         : settings.chatBubbleTypeForChat(chat);
  const BubbleType side = message_view_rules::bubbleSideOf(direction);
  frame.outline = settings.clipperForChatBubble(direction, chat);
  frame.contentInset = contentInset(frame.bubbleType, side);
  frame.markerInset = markerInset(frame.bubbleType, side);
  frame.fill = wrapper_functions::bubbleColor(context, chat, message);
  frame.margin = wrapper_functions::calculateMarginForChatBubble(chat, message);
  frame.elevation = hasBackgroundImage ? 3 : 0;
  if (hasBackgroundImage)
    frame.shadowColor = ui_functions::chatBubbleShadowColor(context, frame.fill);
  return frame;
}

void addTapAndLongPress(FinalWidgetOptions& options, MessageViewBase* view,
                        const std::optional<MessageTapHandler>& onTap,
                        const std::optional<MessageTapHandler>& onLongPress) {
  // The callbacks may outlive the view, so they hold a guarded pointer and do nothing once it is
  // gone. The message is read from the view at the moment of the gesture, so a copy that has
  // replaced the original by then is the one handed over.
  const QPointer<MessageViewBase> self(view);
  if (onTap) {
    options.onTap = [handler = *onTap, self] {
      if (self) handler(self->message(), QPointF());
    };
  }
  if (onLongPress) {
    const auto press = [handler = *onLongPress, self] {
      if (self) handler(self->message(), QPointF());
    };
    options.onLongPress = press;
    options.onSecondaryTap = press;
  }
}

QWidget* bubbleWithAvatar(const Chat* chat, const std::shared_ptr<ChatMessage>& message,
                          QWidget* bubble, int maxWidth, int bubbleType,
                          const ChatMessage* previous, const ChatMessage* next) {
  // A missing neighbour and one without a sender GUID look the same from here on.
  const auto previousSender = previous ? previous->senderGuid : std::nullopt;
  const auto nextSender = next ? next->senderGuid : std::nullopt;
  return wrapper_functions::wrapWithAvatar(
      message, limitedWidth(bubble, maxWidth), bubbleType,
      PrivacySettingsManager::instance().getShowAvatarInChat(chat), previousSender, nextSender);
}

// The layout makes the row the parent of `child`; the row itself has no parent until the caller
// places it.
QWidget* centredInRow(QWidget* child, QMargins margin) {
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(margin);
  layout->setSpacing(0);
  layout->addWidget(child, 0, Qt::AlignCenter);
  return row;
}

QWidget* limitedWidth(QWidget* child, int maxWidth) {
  auto* box = new QWidget();
  box->setMaximumWidth(maxWidth);
  auto* layout = new WidthLimitedColumn(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Aligned, a child that only shrinks (a bubble) still takes the height its wrapped text
  // needs at this width, not the one of its unwrapped size hint.
  layout->addWidget(child, 0, Qt::AlignTop);
  return box;
}

// A null window hides the outer scope's window for as long as this scope lives. The pointers are
// not guarded: the window must outlive the scope, and nested scopes must end in reverse order, or
// a stale window is restored.
PlacementScope::PlacementScope(const QWidget* window) : _outer(placementWindow()) {
  placementWindow() = window ? window->window() : nullptr;
}

PlacementScope::~PlacementScope() {
  placementWindow() = _outer;
}

std::optional<double> windowWidth(const QWidget* context) {
  // A widget without a parent is its own window(), so `top` equal to `context` means the view has
  // not been placed and its width says nothing yet.
  if (const QWidget* top = context ? context->window() : nullptr; top && top != context)
    return top->width();
  // A window not shown nor sized yet (a page still being built) has Qt's default size: the main
  // window counts then.
  const auto sized = [](const QWidget* window) {
    return window && (window->isVisible() || window->testAttribute(Qt::WA_Resized));
  };
  if (const QWidget* placed = placementWindow(); sized(placed)) return placed->width();
  const Navigator* navigator = Navigator::root();
  // The main window is asked only while a scope has named a window that has no usable size.
  // Without a scope the search goes straight on to the root layout's width.
  if (const QWidget* main = navigator && navigator->host() ? navigator->host()->window() : nullptr;
      placementWindow() && sized(main))
    return main->width();
  if (const auto root = DeviceState::rootLayoutContext(); root && root->screenWidth > 0)
    return root->screenWidth;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    return screen->availableGeometry().width();
  return std::nullopt;
}

}  // namespace message_view_parts

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setWordWrap(true);
}

// Returns the cache after emptying it if anything that affects the measurements has changed. The
// natural size and the heights are dropped together, so the two never come from different texts or
// fonts. A new property that changes the wrapping must be added to this comparison.
WrappingLabel::Measures& WrappingLabel::measures() const {
  const QMargins margins = contentsMargins();
  const std::tuple<bool, int, int> wrap(wordWrap(), indent(), margin());
  if (_measures.text != text() || _measures.font != font() || _measures.margins != margins ||
      _measures.format != textFormat() || _measures.wrap != wrap) {
    _measures = Measures{text(), font(), margins, textFormat(), wrap, std::nullopt, {}};
  }
  return _measures;
}

int WrappingLabel::heightForWidth(int width) const {
  Measures& held = measures();
  for (const auto& [w, h] : held.heights) {
    if (w == width) return h;
  }
  const int height = QLabel::heightForWidth(width);
  constexpr std::size_t kWidthsHeld = 4;
  // The width stored first goes, and a hit does not renew its place: after 100, 200, 300 and 400,
  // asking for 500 drops 100.
  if (held.heights.size() == kWidthsHeld) held.heights.erase(held.heights.begin());
  held.heights.emplace_back(width, height);
  return height;
}

// Asks for the width of the longest unwrapped line, where QLabel's own hint for wrapped text may
// settle on a narrower shape. `held` stays valid across the heightForWidth() call, which works on
// the same cache.
QSize WrappingLabel::sizeHint() const {
  Measures& held = measures();
  if (held.natural) return *held.natural;
  QTextDocument document;
  document.setDefaultFont(font());
  // A QTextDocument has a margin of its own by default, which would widen the hint.
  document.setDocumentMargin(0);
  if (Qt::mightBeRichText(text()) && textFormat() != Qt::PlainText) {
    document.setHtml(text());
  } else {
    document.setPlainText(text());
  }
  const QMargins margins = contentsMargins();
  // Rounding down could push the last word onto a new line: 120.3 with margins of 10 on each side
  // gives 121 + 20 = 141.
  const int natural = int(std::ceil(document.idealWidth())) + margins.left() + margins.right();
  held.natural = QSize(natural, heightForWidth(natural));
  return *held.natural;
}

TopHairlineBox::TopHairlineBox(QColor divider, QWidget* parent)
    : QWidget(parent), _divider(std::move(divider)) {}

void TopHairlineBox::paintEvent(QPaintEvent*) {
  // A hairline of 0.3 px over the top row is that row at 30 % of the divider. A stroke that thin
  // goes through the cosmetic stroker, a span per pixel, which the raster engine then splits
  // over its thread pool at every paint.
  QColor row = _divider;
  // Scales the divider's own alpha instead of replacing it, so a divider at 0.5 is drawn at 0.15.
  row.setAlphaF(float(row.alphaF() * 0.3));
  QPainter(this).fillRect(QRect(0, 0, width(), 1), row);
}

RoundedTextLabel::RoundedTextLabel(const QString& text, QColor background, QColor foreground,
                                   double radius, QMargins padding, QWidget* parent)
    : WrappingLabel(text, parent),
      _background(std::move(background)),
      _foreground(std::move(foreground)),
      _radius(radius) {
  // The padding is set as contents margins, so the measurements of WrappingLabel include it and
  // the fill in paintEvent() extends under it.
  setContentsMargins(padding);
  setAlignment(Qt::AlignCenter);
  QPalette colors = palette();
  colors.setColor(QPalette::WindowText, _foreground);
  colors.setColor(QPalette::Text, _foreground);
  setPalette(colors);
  // A style sheet above it (the stream's list has one) would paint over the palette.
  setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(_foreground.name(QColor::HexArgb)));
}

void RoundedTextLabel::paintEvent(QPaintEvent* event) {
  {
    // The block ends this painter before the label paints its text, since a widget can have just
    // one active painter at a time. The fill has to come first, or it would cover the text.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), _radius, _radius);
    painter.fillPath(path, _background);
  }
  WrappingLabel::paintEvent(event);
}

}  // namespace mervo
