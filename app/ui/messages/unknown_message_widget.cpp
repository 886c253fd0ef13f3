#include "ui/messages/unknown_message_widget.h"

#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/appearance_settings_manager.h"
#include "middleware/settings/privacy_settings_manager.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "ui/messages/message_byline_widget.h"
#include "ui/messages/message_view_base.h"
#include "ui/messages/message_view_parts.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/widgets/chat_bubble/bubble_outline.h"
#include "ui/widgets/chat_bubble/chat_bubble.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace mervo {
namespace {

// The colours are in 0xAARRGGBB order, both fully opaque, and do not follow the chat's settings.
constexpr QRgb kUpdateRequiredFill = 0xFF393C40;
constexpr QRgb kUpdateRequiredText = 0xFFFF9800;
// Covers the bubble together with what wrapWithAvatar() puts around it, not the text alone.
constexpr int kUpdateRequiredMaxWidth = 300;

// The text above the byline, in a column aligned at the start.
QWidget* textWithByline(QWidget* context, const QString& text, const QColor& color,
                        const std::shared_ptr<ChatMessage>& message, const QColor& bylineInk) {
  // The text and the byline take separate colours because ClientUpdateRequiredWidget sets a white
  // byline under orange text.
  auto* column = new QWidget();
  column->setObjectName(QStringLiteral("messageContent"));
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* label = new WrappingLabel(text);
  // ClientUpdateRequiredWidget finds the label by this name to fit its width; under another name
  // that step would be skipped silently.
  label->setObjectName(QStringLiteral("messageText"));
  label->setFont(wrapper_functions::textStyle(context, true));
  // HexArgb keeps the alpha channel, which the default name format would drop: opaque orange
  // becomes "#ffff9800".
  label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
  layout->addWidget(label, 0, Qt::AlignLeft);
  // On the bubble, not on the page: in the bubble's text colour.
  layout->addWidget(new MessageBylineWidget(message, nullptr, bylineInk), 0, Qt::AlignRight);
  return column;
}

}  // namespace

namespace fallback_view_rules {

QString clientTooOldText(const ChatMessage& message, const l10n::S& s) {
  const auto& data = message.chatMessageData;
  // A missing version or build number becomes an empty string, so the text is always given two
  // values, the version first. A message without data gives two empty ones.
  const QString version = data && data->senderVersion ? *data->senderVersion : QString();
  const QString build = data && data->senderBuildNo ? *data->senderBuildNo : QString();
  return formatTextOrUnfilled(s.clientTooOldMessage(), {version, build},
                              QStringLiteral("ClientUpdateRequiredWidget"));
}

}  // namespace fallback_view_rules

UnknownMessageWidget::UnknownMessageWidget(std::shared_ptr<Chat> chat,
                                           std::shared_ptr<ChatMessage> message,
                                           std::optional<QString> contentKey, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("unknownMessage"));
  // The message is dereferenced without a check, so it must not be null.
  const ChatMessageDirection direction = message_view_rules::directionOf(*message);
  const QColor textColor = message_view_parts::messageTextColor(this, direction, chat.get());
  QWidget* content = textWithByline(this, l10n::S::current()->unknownMessageFormat(), textColor,
                                    message, textColor);
  if (contentKey) content->setProperty("contentKey", *contentKey);
  // The last margins are the space inside the bubble, wider at the left (20) than at the right
  // (12); the earlier 12s are the bubble's outer margin.
  _bubble = new ChatBubble(
      {AppearanceSettingsManager::instance().clipperForChatBubble(direction, chat.get()),
       content,
       QMargins(12, 12, 12, 12),
       {},
       bubbleHooks().bubbleBackground(this, direction, chat.get()),
       {},
       QMargins(20, 16, 12, 12)});
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The slot lets the bubble keep its own size: aligned inside it, a short text does not stretch
  // over the whole 70 percent.
  auto* slot = new QWidget();
  auto* slotLayout = new QHBoxLayout(slot);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  auto* empty = new QWidget();
  empty->setObjectName(QStringLiteral("emptySlot"));
  // The empty part lies opposite the bubble's side. In a row 1000 wide it gets about 300 and the
  // bubble's slot 700, as far as minimum sizes allow.
  if (direction == ChatMessageDirection::fromMe) {
    slotLayout->addWidget(_bubble, 0, Qt::AlignRight | Qt::AlignTop);
    row->addWidget(empty, 30);
    row->addWidget(slot, 70);
  } else {
    slotLayout->addWidget(_bubble, 0, Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(slot, 70);
    row->addWidget(empty, 30);
  }
}

ClientUpdateRequiredWidget::ClientUpdateRequiredWidget(std::shared_ptr<Chat> chat,
                                                       std::shared_ptr<ChatMessage> message,
                                                       QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("clientUpdateRequired"));
  const ChatMessageDirection direction = message_view_rules::directionOf(*message);
  const AppearanceSettingsManager& appearance = AppearanceSettingsManager::instance();
  // Set before the bubble is built, since the insets and the avatar wrapper below both depend on
  // it.
  _bubbleType = appearance.chatBubbleTypeForChat(chat.get());
  QWidget* content =
      textWithByline(this, fallback_view_rules::clientTooOldText(*message, *l10n::S::current()),
                     QColor::fromRgba(kUpdateRequiredText), message, QColor(Qt::white));
  _bubble =
      new ChatBubble({appearance.clipperForChatBubble(direction, chat.get()),
                      content,
                      {},
                      {},
                      QColor::fromRgba(kUpdateRequiredFill),
                      {},
                      contentInset(_bubbleType, message_view_rules::bubbleSideOf(direction))});
  // Wrapped before the label is measured, because the width around the text includes whatever the
  // wrapper adds.
  QWidget* withAvatar = wrapper_functions::wrapWithAvatar(
      message, _bubble, _bubbleType,
      PrivacySettingsManager::instance().getShowAvatarInChat(chat.get()));
  // The boxes around the text lay out by their size hints, not by height for width: the text
  // gets the width the 300 pixels leave it, and the height its lines need at that width.
  if (auto* label = content->findChild<WrappingLabel*>(QStringLiteral("messageText"))) {
    const int natural = label->sizeHint().width();
    const int around = withAvatar->sizeHint().width() - natural;
    // With a natural width of 400 and a whole of 460, 60 lies around the text, so the label gets
    // min(400, 300 - 60) = 240. A text 100 wide keeps its 100. The lower bound of 1 covers
    // surroundings that use up all 300.
    const int width = std::max(1, std::min(natural, kUpdateRequiredMaxWidth - around));
    label->setFixedWidth(width);
    // Reserves the height of the wrapped lines; otherwise the label could be given too little and
    // lose its last lines.
    label->setMinimumHeight(label->heightForWidth(width));
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(wrapper_functions::finalWidget(
      message_view_parts::limitedWidth(withAvatar, kUpdateRequiredMaxWidth), direction, 85));
}

}  // namespace mervo
