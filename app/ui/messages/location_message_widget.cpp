/*
 * Draws a message with a location in two steps. location_rules::describe() first works out sizes,
 * colours, caption and frame as plain values, and build() then turns that look into widgets.
 * build() stores the look in _look before it calls picture(), which reads its measures and colours
 * from there. The finished column of citation, picture and caption is wrapped with forward
 * information, put in a bubble, set beside an avatar and given its tap handlers. A message without
 * a location gets an error label instead.
 */
#include "ui/messages/location_message_widget.h"

#include "middleware/settings/settings_manager.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "state/device_state.h"
#include "ui/messages/citation_message_widget.h"
#include "ui/messages/message_view_parts.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/shared/display_functions.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/chat_bubble/bubble_outline.h"
#include "ui/widgets/chat_bubble/chat_bubble.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mervo {
namespace {

const Logger locationMessageLogger(QStringLiteral("LocationMessageWidget"));

QWidget* locationColumn(std::initializer_list<QWidget*> children) {
  auto* column = new QWidget();
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (QWidget* child : children) {
    // Null children are skipped, so a caller can pass an optional part without testing for it.
    if (child) layout->addWidget(child, 0, Qt::AlignLeft);
  }
  return column;
}

}  // namespace

namespace location_rules {

double windowWidth(QWidget* context) {
  return message_view_parts::windowWidth(context).value_or(1000);
}

// Works from the inputs and the context without creating widgets. The message must be set, as it
// is dereferenced at once; its data and location may be missing, which leaves hasContent false and
// the caption a lone line break.
LocationLook describe(QWidget* context, const LocationInputs& in) {
  const ChatMessage& message = *in.message;
  LocationLook look;
  look.direction = message_view_rules::directionOf(message);
  const bool fromMe = look.direction == ChatMessageDirection::fromMe;
  const auto& data = message.chatMessageData;
  look.hasContent = data && data->location;
  // A share of the window, capped by the general preview width: 40 percent of a 1000 pixel window
  // is 400, and 85 percent of a 400 pixel one is 340.
  look.baseWidth = std::min<double>(wrapper_functions::maxAttachmentPreviewWidth(),
                                    in.windowWidth * rowShare(in.wide) / 100.0);
  // Applied after the cap, so small previews shrink even when the cap decided the width: 400
  // becomes 320.
  if (in.previewType == MessagePreviewType::small) look.baseWidth *= 0.8;
  look.pictureWidth = wrapper_functions::calculateNewPreviewWidth(in.chat, message, look.baseWidth);
  look.showsCitation = in.hasCitationHandler && data && data->citation;
  // The bubble may be wider than its picture. A picture of 120 gets a bubble of 150, or of 250
  // with a citation; a picture of 300 gets 300 either way.
  look.bubbleWidth = std::max(look.pictureWidth, look.showsCitation ? 250.0 : 150.0);
  const std::optional<QString> address = look.hasContent ? data->location->address : std::nullopt;
  look.caption = address ? *address + u'\n' : QStringLiteral("\n");
  look.captionMaxLines = in.previewType == MessagePreviewType::small ? 2 : 0;
  // White on the user's own bubbles in both themes and on received ones in the dark theme; black
  // is left for received messages in the light theme.
  look.textColor = fromMe || PlatformTheme::instance().isDarkMode(context) ? QColor(Qt::white)
                                                                           : QColor(Qt::black);
  look.frame = message_view_parts::attachmentBubbleFrame(context, in.chat, message, in.previous,
                                                         in.next, in.hasBackgroundImage);
  return look;
}

}  // namespace location_rules

LocationMessageWidget::LocationMessageWidget(const MessageViewArguments& arguments, QWidget* parent)
    : MessageViewBase(arguments.chat, arguments.message, QStringLiteral("LMW"),
                      locationMessageLogger, parent),
      _in(arguments) {
  setObjectName(QStringLiteral("locationMessage"));
  // By now _in is filled and virtual calls reach this class's build(); in the base constructor
  // neither would hold.
  redraw();
}

// Needs _look from the current build() and a message with a location, which it dereferences
// without a test; build() calls it only after checking hasContent.
QWidget* LocationMessageWidget::picture() {
  const int width = int(std::round(_look.pictureWidth));
  const auto& preview = message()->chatMessageData->location->preview;
  // A missing preview and bytes that cannot be decoded both give a null image and so lead to the
  // placeholder.
  const QImage image = preview ? QImage::fromData(*preview) : QImage();
  auto* box = new QLabel();
  box->setObjectName(QStringLiteral("locationPicture"));
  if (!image.isNull()) {
    // Scaled to the full width, the height following the picture; never cropped.
    const QImage scaled = image.scaledToWidth(width, Qt::SmoothTransformation);
    box->setPixmap(QPixmap::fromImage(scaled));
    box->setFixedSize(scaled.size());
  } else {
    // Without a picture there is no height to follow, so the placeholder is a square of the
    // picture's width.
    box->setFixedSize(width, width);
    // A label does not paint its palette's window colour by itself; without this the tint set
    // below would not show.
    box->setAutoFillBackground(true);
    // The theme's shadow colour is the other theme's ink (black in the light theme, light grey
    // in the dark): as a full fill it was a black square in a light bubble. It tints the
    // bubble's fill instead, and the icon, in the text colour, is large enough to be seen.
    constexpr double kShadowTint = 0.12;
    constexpr double kIconSize = 48;
    QColor shadow = PlatformTheme::instance().themeOf(this).shadowColor;
    shadow.setAlphaF(float(kShadowTint));
    QColor fill = _look.frame.fill;
    // The bubble's fill is taken as opaque, so that a translucent one enters the blend with its
    // full colour.
    fill.setAlpha(255);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, message_view_parts::blendOver(shadow, fill));
    box->setPalette(palette);
    auto* layout = new QVBoxLayout(box);
    QWidget* icon =
        PlatformIcons::icon(QStringLiteral("location"), _look.textColor, false, kIconSize);
    icon->setObjectName(QStringLiteral("location"));
    layout->addWidget(icon, 0, Qt::AlignCenter);
  }
  if (_in.contentKey) box->setProperty("contentKey", *_in.contentKey);
  return box;
}

QWidget* LocationMessageWidget::build() {
  LocationInputs inputs;
  inputs.chat = chat().get();
  inputs.message = message().get();
  inputs.previous = _in.previous.get();
  inputs.next = _in.next.get();
  inputs.previewType = _in.previewType;
  inputs.hasBackgroundImage = _in.hasBackgroundImage;
  inputs.hasCitationHandler = _in.onHighlightCitation.has_value();
  inputs.windowWidth = location_rules::windowWidth(this);
  inputs.wide = DeviceState::isTabletOrDesktop();
  _look = location_rules::describe(this, inputs);
  // Cleared before the early return below, so that bubble() does not go on pointing at the bubble
  // of an earlier build.
  _bubble = nullptr;
  if (!_look.hasContent) {
    auto* error = new QLabel(QStringLiteral("--error--"));
    error->setObjectName(QStringLiteral("locationError"));
    return error;
  }

  QWidget* named = wrapper_functions::wrapWithContactNameIfNeeded(
      chat().get(), this, _look.direction, message_view_rules::isGroupChat(chat().get()),
      *message(), picture(), true,
      QPoint(_look.frame.contentInset.left(), _look.frame.contentInset.top()));

  auto* caption = new QLabel(_look.caption);
  caption->setObjectName(QStringLiteral("locationCaption"));
  // Plain text keeps an address with markup characters from being read as rich text.
  caption->setTextFormat(Qt::PlainText);
  caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  caption->setWordWrap(true);
  const QFont font = wrapper_functions::textStyle(this, true);
  caption->setFont(font);
  // A style sheet, not the palette: the dark theme's label colour would win over a palette.
  caption->setStyleSheet(QStringLiteral("color: %1;").arg(_look.textColor.name()));
  if (_look.captionMaxLines > 0) {
    // Turns the line limit into pixels: two lines at a spacing of 20 allow 40.
    caption->setMaximumHeight(QFontMetrics(font).lineSpacing() * _look.captionMaxLines);
  }
  auto* captionBox = new TopHairlineBox(PlatformTheme::instance().themeOf(this).dividerColor);
  captionBox->setObjectName(QStringLiteral("captionBox"));
  auto* captionLayout = new QVBoxLayout(captionBox);
  captionLayout->setContentsMargins(_look.frame.contentInset);
  captionLayout->addWidget(caption);
  // Rounded up so that a fractional width loses nothing: 250.4 becomes 251. It is a minimum, so
  // wider content can still widen the bubble.
  captionBox->setMinimumWidth(int(std::ceil(_look.bubbleWidth)));
  auto* spaced = new QWidget();
  auto* spacedLayout = new QVBoxLayout(spaced);
  // The gap of 4 lies outside the caption box and so separates the picture from the box's
  // hairline.
  spacedLayout->setContentsMargins(0, 4, 0, 0);
  spacedLayout->addWidget(captionBox);

  const auto& data = message()->chatMessageData;
  // showsCitation already implies that the data and its citation exist, so both can be
  // dereferenced here.
  QWidget* citation = _look.showsCitation
                          ? new CitationMessageWidget(chat(), *data->citation,
                                                      _in.onHighlightCitation, _look.direction)
                          : nullptr;
  if (citation) citation->setMinimumWidth(int(std::ceil(_look.bubbleWidth)));
  QWidget* content = locationColumn({citation, named});
  // Added apart from the others because locationColumn() aligns its children left at their own
  // width, while the caption box has to fill the column for its hairline and centred text.
  static_cast<QVBoxLayout*>(content->layout())->addWidget(spaced);
  content = wrapper_functions::addForwardInfoIfNeeded(
      this, *message(), QMargins(8, 8, _look.frame.markerInset.right(), 8), content);
  _bubble = new ChatBubble({_look.frame.outline, content, _look.frame.margin, _look.frame.elevation,
                            _look.frame.fill, _look.frame.shadowColor, QMargins()});
  // The look's width covers the content alone, so the frame's side margins are added: 250 with
  // margins of 4 and 8 makes 262.
  const int bubbleWidth =
      int(std::ceil(_look.bubbleWidth)) + _look.frame.margin.left() + _look.frame.margin.right();
  QWidget* placed = message_view_parts::bubbleWithAvatar(chat().get(), message(), _bubble,
                                                         bubbleWidth, _look.frame.bubbleType,
                                                         _in.previous.get(), _in.next.get());

  FinalWidgetOptions options;
  options.messagePreviewType = _in.previewType;
  message_view_parts::addTapAndLongPress(options, this, _in.onTap, _in.onLongPress);
  // The row share uses the same wide flag as describe(), so the row and the width worked out for
  // its content agree.
  return wrapper_functions::finalWidget(placed, _look.direction,
                                        location_rules::rowShare(inputs.wide), options);
}

}  // namespace mervo
