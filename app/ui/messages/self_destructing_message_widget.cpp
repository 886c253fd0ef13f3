/*
 * Builds the chat row that stands in for a self-destructing message: an icon in a bubble instead
 * of the content. The look is worked out first from message, chat, settings and background, then
 * the row is assembled from the inside out: icon box, optional tap area, bubble, avatar, row
 * placement. A state change redraws the row. A second, independent widget paints a coloured strip
 * with an icon and a label.
 */
#include "ui/messages/self_destructing_message_widget.h"

#include "generated/l10n/l10n.h"
#include "middleware/settings/appearance_settings_manager.h"
#include "middleware/settings/privacy_settings_manager.h"
#include "state/device_state.h"
#include "ui/messages/message_view_parts.h"
#include "ui/messages/tap_area.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/shared/display_functions.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/chat_bubble/chat_bubble.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger selfDestructingMessageLogger(QStringLiteral("SelfDestructingMessageWidget"));

}  // namespace

namespace self_destructing_rules {

// Direction is settled first because fill, bubble type and outline depend on it, and the shadow
// colour in turn is derived from the fill.
SelfDestructingLook describe(QWidget* context, const Chat* chat, const ChatMessage& message,
                             bool hasBackgroundImage, bool wideLayout) {
  const AppearanceSettingsManager& settings = AppearanceSettingsManager::instance();
  SelfDestructingLook look;
  // A wide layout gives the bubble a smaller share of the row, 40 against 85.
  look.rowShare = wideLayout ? 40 : 85;
  look.direction = message_view_rules::directionOf(message);
  look.fill = bubbleHooks().bubbleBackground(context, look.direction, chat);
  // Without neighbours the run rule holds only for a message without sender GUID.
  look.bubbleType = message_view_rules::isGroupChat(chat) &&
                            look.direction != ChatMessageDirection::fromMe &&
                            wrapper_functions::sameMessageSender(message, nullptr, nullptr)
                        ? 0
                        : settings.chatBubbleTypeForChat(chat);
  look.outline = settings.clipperForChatBubble(look.direction, chat);
  look.margin = wrapper_functions::calculateMarginForChatBubble(chat, message);
  // The bubble is raised only over a background image, with a shadow 0.2 darker than its own fill;
  // otherwise the elevation is 0 and the shadow colour keeps its default.
  look.elevation = hasBackgroundImage ? 3 : 0;
  if (hasBackgroundImage) look.shadowColor = ui_functions::darkenColorBy(look.fill, 0.2);
  return look;
}

}  // namespace self_destructing_rules

SelfDestructingMessageWidget::SelfDestructingMessageWidget(const MessageViewArguments& arguments,
                                                           QWidget* parent)
    : MessageViewBase(arguments.chat, arguments.message, QString(), selfDestructingMessageLogger,
                      parent),
      _onTap(arguments.onTap),
      _hasBackgroundImage(arguments.hasBackgroundImage.value_or(false)) {
  setObjectName(QStringLiteral("selfDestructingMessage"));
  // An optional that holds an empty function counts as no handler, so build() needs to test only
  // the optional before dereferencing and calling it.
  if (_onTap && !*_onTap) _onTap.reset();
  // Set ahead of the first redraw because build() calls registerListeners() itself.
  setRegistersDuringBuild();
  redraw();
}

QWidget* SelfDestructingMessageWidget::build() {
  registerListeners();
  // Computed anew on each build, so a redraw picks up changed settings and message data.
  _look = self_destructing_rules::describe(this, chat().get(), *message(), _hasBackgroundImage,
                                           DeviceState::isTabletOrDesktop());
  auto* box = new QWidget();
  box->setObjectName(QStringLiteral("selfDestructingBox"));
  box->setFixedSize(self_destructing_rules::kPlaceholderBox,
                    self_destructing_rules::kPlaceholderBox);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  QWidget* icon = PlatformIcons::icon(QStringLiteral("self_destructing"), std::nullopt, false,
                                      self_destructing_rules::kPlaceholderIcon);
  boxLayout->addWidget(icon, 0, Qt::AlignCenter);
  QWidget* content = box;
  if (_onTap) {
    TapCallbacks callbacks;
    // The handler is copied into the callback, while the widget is held by a QPointer: a tap
    // arriving after its destruction does nothing. The message is read at tap time, not captured
    // at build time.
    callbacks.onTap = [handler = *_onTap, self = QPointer<SelfDestructingMessageWidget>(this)](
                          QPointF local, QPointF) {
      if (self) handler(self->message(), local);
    };
    content = new TapArea(box, callbacks);
    content->setCursor(Qt::PointingHandCursor);
  }
  // The initializer is positional, so its order must match the fields of the bubble's arguments.
  _bubble = new ChatBubble({_look.outline, content, _look.margin, _look.elevation, _look.fill,
                            _look.shadowColor, QMargins()});
  QWidget* placed = wrapper_functions::wrapWithAvatar(
      message(), _bubble, _look.bubbleType,
      PrivacySettingsManager::instance().getShowAvatarInChat(chat().get()));
  // The width limit applies to bubble and avatar together, before the row places them by
  // direction.
  return wrapper_functions::finalWidget(
      message_view_parts::limitedWidth(placed, self_destructing_rules::kPlaceholderMaxWidth),
      _look.direction, _look.rowShare);
}

void SelfDestructingMessageWidget::_stateChanged() {
  logger().fine(QStringLiteral("_stateChanged: ") + objectName());
  logger().fine(QStringLiteral("_stateChanged: ") + message()->guid() + u' ' + datesText());
  redraw();
}

SelfDestructInfoWidget::SelfDestructInfoWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("selfDestructInfo"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // Stretch factors 15 and 85 split the row: at 200 pixels the icon cell gets 30 and the label
  // 170, as far as minimum sizes allow.
  row->addWidget(
      PlatformIcons::icon(QStringLiteral("self_destructing"), QColor(Qt::white), false, 24), 15,
      Qt::AlignCenter);
  auto* label = new QLabel(l10n::S::current()->selfDestructing());
  label->setObjectName(QStringLiteral("selfDestructingText"));
  label->setFont(message_view_parts::themeFont(this, currentTextTheme().bodyMedium));
  // The transparent background lets the strip painted in paintEvent() show behind the text.
  label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addWidget(label, 85);
}

void SelfDestructInfoWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // fromRgba() keeps the alpha of the constant; constructing QColor directly from the same value
  // would make it opaque.
  painter.fillRect(rect(), QColor::fromRgba(self_destructing_rules::kStripColor));
}

}  // namespace mervo
