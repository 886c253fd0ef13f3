/*
 * Draws a call invitation in two stages. describe() turns the message, its neighbours and the call
 * state into a plain AvCallLook, and build() turns that look into nested widgets: icon, contact
 * name, bubble, avatar, width limit and the final wrapper with its handlers. The look is kept in
 * the widget, so look() reports what the latest build() used. Expiry and the running-call state
 * are sampled during build(), so a change in either shows after the next build.
 */
#include "ui/messages/av_call_message_widget.h"

#include "controller/voip_call_manager.h"
#include "middleware/settings/appearance_settings_manager.h"
#include "middleware/settings/privacy_settings_manager.h"
#include "model/chat.h"
#include "state/application_state.h"
#include "ui/messages/message_view_parts.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/shared/display_functions.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/chat_bubble/bubble_outline.h"
#include "ui/widgets/chat_bubble/chat_bubble.h"

#include <QVBoxLayout>

#include <algorithm>

namespace mervo {
namespace {

const Logger avCallMessageLogger(QStringLiteral("AvCallMessageWidget"));

constexpr double kCallIconSize = 32;
// Applies inside the content inset, so the inset is added to these 80 pixels.
constexpr int kCallMinBoxWidth = 80;

// `child` in a box at least `minimumWidth` wide, with `margins` around that box.
QWidget* callPaddedBox(QWidget* child, QMargins margins, int minimumWidth) {
  // Two nested widgets keep the minimum apart from the margins: a minimum of 80 with 10 on the
  // left and right makes the outer box at least 100 wide.
  auto* inner = new QWidget();
  inner->setMinimumWidth(minimumWidth);
  auto* innerLayout = new QVBoxLayout(inner);
  innerLayout->setContentsMargins(0, 0, 0, 0);
  innerLayout->setSpacing(0);
  innerLayout->addWidget(child, 0, Qt::AlignLeft | Qt::AlignTop);
  auto* box = new QWidget();
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(margins);
  layout->setSpacing(0);
  layout->addWidget(inner);
  return box;
}

}  // namespace

namespace av_call_rules {

// The additions come to 58 for a sent message and 82 for a received one. A text width of 60 gives
// 118 or 142; a sent width of 10 gives 68, which is raised to 80.
double widthLimit(double textWidth, ChatMessageDirection direction) {
  const double c = direction == ChatMessageDirection::fromMe ? 12 : 20;
  return std::max(80.0, textWidth + (c + 4 + 10) + (c + 4) + (c + 4));
}

// Needs a message that is not null, as it is dereferenced at once; previous and next may be null
// in what build() passes. The fields are filled in order, since the inset needs the bubble type
// and the shadow needs the fill.
AvCallLook describe(QWidget* context, const AvCallInputs& in) {
  const ChatMessage& message = *in.message;
  const AppearanceSettingsManager& settings = AppearanceSettingsManager::instance();
  AvCallLook look;
  look.direction = message_view_rules::directionOf(message);
  const bool fromMe = look.direction == ChatMessageDirection::fromMe;
  // Type 0 needs all three conditions: a group chat, a received message and a sender match with
  // the neighbours. Otherwise the chat's own setting decides.
  look.bubbleType = message_view_rules::isGroupChat(in.chat) && !fromMe &&
                            wrapper_functions::sameMessageSender(message, in.previous, in.next)
                        ? 0
                        : settings.chatBubbleTypeForChat(in.chat);
  // The text measured is the fixed "XX", because the bubble holds an icon in place of message
  // text.
  const MessageTextSizes sizes = wrapper_functions::calculateMessageTextSizes(
      context, in.chat, false, message, QStringLiteral("XX"), in.previewType, 4);
  look.widthLimit = widthLimit(sizes.contentWidth, look.direction);
  // A deleted call keeps its full colour.
  look.fill = bubbleHooks().bubbleBackground(context, look.direction, in.chat);
  // A call that has not expired also turns grey while performingAvc is set.
  if (in.expired || in.performingAvc) {
    look.iconName = QStringLiteral("video_call");
    look.iconColor = QColor::fromRgba(kExpiredIconColor);
  } else {
    look.iconName = QStringLiteral("video_call_solid");
    look.iconColor = message_view_parts::messageTextColor(context, look.direction, in.chat);
  }
  look.outline = settings.clipperForChatBubble(look.direction, in.chat);
  look.contentInset =
      contentInset(look.bubbleType, message_view_rules::bubbleSideOf(look.direction));
  look.margin = wrapper_functions::calculateMarginForChatBubble(in.chat, message);
  // Without a background image the bubble lies flat and shadowColor stays empty.
  look.elevation = in.hasBackgroundImage ? 3 : 0;
  if (in.hasBackgroundImage)
    look.shadowColor = ui_functions::chatBubbleShadowColor(context, look.fill);
  return look;
}

}  // namespace av_call_rules

// For the neighbours and the key, an argument that was not passed and one passed as empty end up
// the same: a null pointer or an empty optional.
AvCallMessageWidget::AvCallMessageWidget(const MessageViewArguments& arguments, QWidget* parent)
    : MessageViewBase(arguments.chat, arguments.message, QStringLiteral("AvMW"),
                      avCallMessageLogger, parent),
      _previous(arguments.previousMessage.value_or(nullptr)),
      _next(arguments.nextMessage.value_or(nullptr)),
      _onLongPress(arguments.onLongPress),
      _contentKey(arguments.contentKey.value_or(std::nullopt)),
      _previewType(arguments.messagePreviewType.value_or(MessagePreviewType::normal)),
      _hasBackgroundImage(arguments.hasBackgroundImage.value_or(false)) {
  setObjectName(QStringLiteral("avCallMessage"));
  // The message choice passes the long-press handler even when the function in it is empty.
  // Dropping such a handler here lets build() test just the optional before calling it.
  if (_onLongPress && !*_onLongPress) _onLongPress.reset();
  redraw();
}

QWidget* AvCallMessageWidget::build() {
  AvCallInputs inputs;
  inputs.chat = chat().get();
  inputs.message = message().get();
  inputs.previous = _previous.get();
  inputs.next = _next.get();
  inputs.previewType = _previewType;
  inputs.hasBackgroundImage = _hasBackgroundImage;
  inputs.expired = VoipCallManager::callExpired(*message());
  inputs.performingAvc = ApplicationState::instance().performingAvc();
  _look = av_call_rules::describe(this, inputs);

  QWidget* icon = PlatformIcons::icon(_look.iconName, _look.iconColor, false, kCallIconSize);
  icon->setObjectName(_look.iconName);
  QWidget* spaced = callPaddedBox(icon, QMargins(0, 0, 8, 4), 0);
  QWidget* named = wrapper_functions::wrapWithContactNameIfNeeded(
      chat().get(), this, _look.direction, message_view_rules::isGroupChat(chat().get()),
      *message(), spaced);
  QWidget* content = callPaddedBox(named, _look.contentInset, kCallMinBoxWidth);
  _bubble = new ChatBubble({_look.outline, content, _look.margin, _look.elevation, _look.fill,
                            _look.shadowColor, QMargins()});
  // A missing neighbour gives an empty sender, as does a neighbour without a sender GUID.
  const auto previousSender = _previous ? _previous->senderGuid : std::nullopt;
  const auto nextSender = _next ? _next->senderGuid : std::nullopt;
  QWidget* placed = wrapper_functions::wrapWithAvatar(
      message(), _bubble, _look.bubbleType,
      PrivacySettingsManager::instance().getShowAvatarInChat(chat().get()), previousSender,
      nextSender);
  // The cast drops the fraction, so a limit of 117.6 becomes 117.
  QWidget* limited = message_view_parts::limitedWidth(placed, int(_look.widthLimit));
  limited->setObjectName(QStringLiteral("callBox"));
  if (_contentKey) limited->setProperty("contentKey", *_contentKey);

  FinalWidgetOptions options;
  options.messagePreviewType = _previewType;
  if (_onLongPress) {
    // Tap, long press and secondary click all open the context menu.
    const auto press = [handler = *_onLongPress, self = QPointer<AvCallMessageWidget>(this)] {
      // The handler is copied into the closure, while the widget is held by a QPointer, so a press
      // that arrives after the widget is destroyed does nothing. The position is a null point, as
      // these callbacks carry none.
      if (self) handler(self->message(), QPointF());
    };
    options.onTap = press;
    options.onLongPress = press;
    options.onSecondaryTap = press;
  }
  return wrapper_functions::finalWidget(limited, _look.direction, std::nullopt, options);
}

}  // namespace mervo
