// The parts every message bubble is assembled from: its place on its side of the stream, the
// avatar column with the byline, the author's name in groups, the edited or forwarded mark, the
// colour, margin and measured size of the bubble.
#pragma once

#include "model/chat_message.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace mervo {

class Chat;
class Contact;
struct DestructionInfo;

// What the bubbles read of the contacts and settings; tests replace it.
struct BubbleHooks {
  // The account's own contact data.
  std::function<std::shared_ptr<Contact>()> ownContact;
  std::function<std::shared_ptr<Contact>(const QString& guid)> contactFromMemoryMap;
  std::function<bool(const QString& guid)> isSystemContact;
  std::function<bool(const Chat* chat)> showAuthorNameInChat;
  std::function<QColor(QWidget* context, ChatMessageDirection direction, const Chat* chat)>
      bubbleBackground;
  // Opens the contact page (the avatar's tap).
  std::function<void(std::shared_ptr<Contact> contact)> openContact;
};
void setBubbleHooks(std::optional<BubbleHooks> hooks);
const BubbleHooks& bubbleHooks();

struct MessageTextSizes {
  double contentWidth = 0;
  double maxWidth = 0;
  double height = 0;
};

struct FinalWidgetOptions {
  MessagePreviewType messagePreviewType = MessagePreviewType::normal;
  std::function<void()> onTap;
  std::function<void()> onDoubleTap;
  std::function<void()> onLongPress;
  std::function<void()> onSecondaryTap;
};

namespace wrapper_functions {

// The round picture of a person over the whole widget: the initials' gradient, the profile
// picture when given, the trust colour as a 3-pixel border when asked for.
void paintContactCircle(QWidget* widget, Contact& contact, const QImage& picture, bool trustBorder,
                        const QString& initials = QString());

inline constexpr QRgb kSendErrorColor = 0xFFF44336;

int maxAttachmentPreviewWidth();
QFont textStyle(QWidget* context, bool large);

// The flex of the bubble and of the spacer beside it.
std::pair<int, int> bubbleFlexes(std::optional<int> messageFlex, MessagePreviewType previewType);
QWidget* finalWidget(QWidget* body, ChatMessageDirection direction, std::optional<int> messageFlex,
                     FinalWidgetOptions options = {});

// The contact whose avatar and byline stand beside the message: the own one for a message from
// me, else the sender from the memory map; null when unknown.
std::shared_ptr<Contact> contactForMessage(const ChatMessage& message);
// Types 1, 5, 7, 8 and 10 align to the top.
bool bubbleTypeAlignsTop(int bubbleType);
QWidget* wrapWithAvatar(std::shared_ptr<ChatMessage> message, QWidget* body, int bubbleType,
                        bool showAvatar,
                        const std::optional<QString>& previousSenderGuid = std::nullopt,
                        const std::optional<QString>& nextSenderGuid = std::nullopt);

QWidget* wrapWithContactNameIfNeeded(const Chat* chat, QWidget* context,
                                     ChatMessageDirection direction, bool isGroup,
                                     const ChatMessage& message, QWidget* body,
                                     bool overlay = false, QPoint overlayPadding = {});

// "edited" with an edit history, else "forward_solid"; none when the body stays unmarked.
std::optional<QString> forwardMarkIcon(const ChatMessage& message);
QWidget* addForwardInfoIfNeeded(QWidget* context, const ChatMessage& message, QMargins insets,
                                QWidget* body);

QColor bubbleColor(QWidget* context, const Chat* chat, const ChatMessage& message);
QMargins calculateMarginForChatBubble(const Chat* chat, const ChatMessage& message);
double calculateNewPreviewWidth(const Chat* chat, const ChatMessage& message, double width);
MessageTextSizes calculateMessageTextSizes(QWidget* context, const Chat* chat, bool hasCitation,
                                           const ChatMessage& message,
                                           const std::optional<QString>& text,
                                           MessagePreviewType previewType, double fontSizeFactor,
                                           std::optional<int> messageFlex = std::nullopt,
                                           std::optional<double> viewWidth = std::nullopt);

bool sameMessageSender(const ChatMessage& message, const ChatMessage* previous,
                       const ChatMessage* next);
bool sameMessageSenderGuid(const std::optional<QString>& sender,
                           const std::optional<QString>& previous,
                           const std::optional<QString>& next);

QWidget* destructionInfoWidget(QWidget* context, const std::optional<DestructionInfo>& info);
QWidget* wrapMessageBodyAndBylineWithDirection(QWidget* body, QWidget* context,
                                               ChatMessageDirection direction);

}  // namespace wrapper_functions
}  // namespace mervo
