/*
 * Chooses the view for a message and hands the arguments to the installed factory.
 * chooseMessageView() tests its conditions in a fixed order, and small helpers fill a
 * MessageViewArguments with just what the chosen kind takes; messageWidget() then has the factory
 * build it. The factory and the hooks are process-wide state held in function-local statics,
 * replaced through install() and setMessageViewHooks(). Choosing a view is not a pure query, since
 * it can mark the message as read.
 */
#include "ui/messages/chat_stream_functions.h"

#include "config/application_configuration.h"
#include "controller/message_manager.h"
#include "database/providers/chat_list_rep_builder.h"
#include "functions/async.h"
#include "functions/date_time.h"
#include "functions/logger.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/feed_message_content.h"
#include "ui/kernel/stand_in.h"
#include "ui/messages/message_view_factory.h"
#include "ui/shared/file_screen_functions.h"

#include <QLabel>

namespace mervo {
namespace {

const Logger chatStreamFunctionsLogger(QStringLiteral("ChatStreamFunctions"));

// For the kinds the rendering has no view for yet: the kind and the message's text in a label.
class StandInMessageViewFactory final : public MessageViewFactory {
 public:
  // Feed arguments carry no message, so their label shows the kind name alone. Other kinds read
  // like "TextMessageWidget: hello".
  QWidget* build(const MessageViewArguments& arguments) override {
    QString text = messageViewKindName(arguments.kind);
    if (arguments.message) {
      text += QStringLiteral(": ") + chat_list_rep::chatMessagePlainTextContent(*arguments.message);
    }
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("messageView"));
    label->setWordWrap(true);
    return markStandIn(label, QStringLiteral("messageView"));
  }
  // Unlike build(), this needs a message that is not null.
  QWidget* buildStatusMessage(std::shared_ptr<Chat>,
                              std::shared_ptr<ChatMessage> message) override {
    auto* label = new QLabel(chat_list_rep::chatMessagePlainTextContent(*message));
    label->setObjectName(QStringLiteral("statusMessage"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return markStandIn(label, QStringLiteral("statusMessage"));
  }
};

// The static is created on first use, which avoids any dependence on initialisation order between
// source files. It is returned by reference so that current() and install() work on the same slot.
std::shared_ptr<MessageViewFactory>& installedMessageViewFactory() {
  static std::shared_ptr<MessageViewFactory> factory;
  return factory;
}

std::optional<MessageViewHooks>& installedMessageViewHooks() {
  static std::optional<MessageViewHooks> hooks;
  return hooks;
}

// A hook set without this function falls back to the configuration, so either hook can be replaced
// alone.
int currentBuildNumber() {
  const auto& hooks = installedMessageViewHooks();
  if (hooks && hooks->myBuildNumber) return hooks->myBuildNumber();
  return ApplicationConfiguration::instance().myBuildNumber();
}

// Without a hook the task runs detached, so the choice of the view does not wait for it to finish.
void startMarkingRead(std::shared_ptr<ChatMessage> message) {
  const auto& hooks = installedMessageViewHooks();
  if (hooks && hooks->markMessageAsRead) {
    hooks->markMessageAsRead(std::move(message));
    return;
  }
  runDetached(MessageManager::instance().markMessageAsRead(std::move(message)),
              QStringLiteral("messageWidget: markMessageAsRead"));
}

// Messages of another type, or without data, give unspecified and end in the fallback of
// chooseMessageView(). Any other result means that chatMessageData is present, and the cases there
// rely on this when they dereference it.
MessageContentType viewContentType(const ChatMessage& message) {
  if (message.type == ChatMessageType::regularMessage && message.chatMessageData) {
    return message.chatMessageData->contentType;
  }
  return MessageContentType::unspecified;
}

// The optionals stay empty, so passedNames() gives just "chat" and "message" when both pointers
// are set.
MessageViewArguments plainView(MessageViewKind kind, const std::shared_ptr<Chat>& chat,
                               const std::shared_ptr<ChatMessage>& message) {
  MessageViewArguments arguments;
  arguments.kind = kind;
  arguments.chat = chat;
  arguments.message = message;
  return arguments;
}

MessageViewArguments unknownView(const std::shared_ptr<Chat>& chat,
                                 const std::shared_ptr<ChatMessage>& message,
                                 const MessageViewOptions& options) {
  MessageViewArguments arguments = plainView(MessageViewKind::unknown, chat, message);
  arguments.contentKey = options.contentKey;
  return arguments;
}

// The common part of the content views: position, neighbours, size class, long press, key and
// background; the caller adds the handlers its view takes.
MessageViewArguments contentView(MessageViewKind kind, const std::shared_ptr<Chat>& chat,
                                 const std::shared_ptr<ChatMessage>& message, int index,
                                 const MessageViewOptions& options, bool withPreviewType = true) {
  MessageViewArguments arguments = plainView(kind, chat, message);
  // Each assignment from here on fills the optional even if the option itself is null or empty. A
  // message without a predecessor thus has previousMessage passed as a null pointer, and a view
  // must check the inner value as well.
  arguments.index = index;
  // When left out, the optional stays empty and the view has to pick its own default, as
  // AvCallMessageWidget does with normal.
  if (withPreviewType) arguments.messagePreviewType = options.messagePreviewType;
  arguments.previousMessage = options.previousMessage;
  arguments.nextMessage = options.nextMessage;
  arguments.onLongPress = options.onLongPress;
  arguments.contentKey = options.contentKey;
  arguments.hasBackgroundImage = options.hasBackgroundImage;
  return arguments;
}

// Passes the attachment tap handler but not onTap, so a view of these kinds cannot count on a
// plain tap handler.
MessageViewArguments attachmentView(MessageViewKind kind, const std::shared_ptr<Chat>& chat,
                                    const std::shared_ptr<ChatMessage>& message, int index,
                                    const MessageViewOptions& options) {
  MessageViewArguments arguments = contentView(kind, chat, message, index, options);
  arguments.onAttachmentTap = options.onAttachmentTap;
  arguments.onHighlightCitation = options.onHighlightCitation;
  return arguments;
}

// The counterpart of attachmentView(): it passes onTap and leaves onAttachmentTap out.
MessageViewArguments tappableView(MessageViewKind kind, const std::shared_ptr<Chat>& chat,
                                  const std::shared_ptr<ChatMessage>& message, int index,
                                  const MessageViewOptions& options, bool withPreviewType) {
  MessageViewArguments arguments =
      contentView(kind, chat, message, index, options, withPreviewType);
  arguments.onTap = options.onTap;
  arguments.onHighlightCitation = options.onHighlightCitation;
  return arguments;
}

// A missing requirement counts as 0, so any build number from 0 up meets it.
qint64 boxedOrZero(const Boxed<qint64>& value) {
  return value ? *value : 0;
}

}  // namespace

// The switch has no default, which lets a compiler warn when a new kind lacks a name. A value
// outside the enum gives an empty string.
QString messageViewKindName(MessageViewKind kind) {
  switch (kind) {
    case MessageViewKind::clientUpdateRequired:
      return QStringLiteral("ClientUpdateRequiredWidget");
    case MessageViewKind::selfDestructing:
      return QStringLiteral("SelfDestructingMessageWidget");
    case MessageViewKind::unknown:
      return QStringLiteral("UnknownMessageWidget");
    case MessageViewKind::image:
      return QStringLiteral("ImageMessageWidget");
    case MessageViewKind::video:
      return QStringLiteral("VideoMessageWidget");
    case MessageViewKind::audio:
      return QStringLiteral("AudioMessageWidget");
    case MessageViewKind::attachment:
      return QStringLiteral("AttachmentMessageWidget");
    case MessageViewKind::gif:
      return QStringLiteral("GifMessageWidget");
    case MessageViewKind::lottie:
      return QStringLiteral("LottieMessageWidget");
    case MessageViewKind::avCall:
      return QStringLiteral("AvCallMessageWidget");
    case MessageViewKind::text:
      return QStringLiteral("TextMessageWidget");
    case MessageViewKind::location:
      return QStringLiteral("LocationMessageWidget");
    case MessageViewKind::contact:
      return QStringLiteral("ContactMessageWidget");
    case MessageViewKind::feed:
      return QStringLiteral("FeedMessageWidget");
  }
  return QString();
}

// Tests whether an argument was passed, not whether it is useful: index 0 and an empty handler
// inside a filled optional are both listed. The chat, message and feedContent are plain pointers,
// so for them null means not passed. The kind is not listed.
QStringList MessageViewArguments::passedNames() const {
  QStringList names;
  if (chat) names << QStringLiteral("chat");
  if (index) names << QStringLiteral("index");
  if (message) names << QStringLiteral("message");
  if (messagePreviewType) names << QStringLiteral("messagePreviewType");
  if (previousMessage) names << QStringLiteral("previousMessage");
  if (nextMessage) names << QStringLiteral("nextMessage");
  if (onTap) names << QStringLiteral("onTap");
  if (onLongPress) names << QStringLiteral("onLongPress");
  if (onAttachmentTap) names << QStringLiteral("onAttachmentTap");
  if (onHighlightCitation) names << QStringLiteral("onHighlightCitation");
  if (contentKey) names << QStringLiteral("contentKey");
  if (hasBackgroundImage) names << QStringLiteral("hasBackgroundImage");
  if (feedContent) names << QStringLiteral("feedContent");
  if (onFeedTap) names << QStringLiteral("onFeedTap");
  if (onFeedLongPress) names << QStringLiteral("onFeedLongPress");
  return names;
}

MessageViewFactory& MessageViewFactory::current() {
  auto& factory = installedMessageViewFactory();
  if (!factory) {
    factory = std::make_shared<RenderingMessageViewFactory>(
        std::make_shared<StandInMessageViewFactory>());
  }
  return *factory;
}

// Installing null brings the default back, because current() then creates a new one.
void MessageViewFactory::install(std::shared_ptr<MessageViewFactory> factory) {
  installedMessageViewFactory() = std::move(factory);
}

// An empty optional restores the built-in behaviour for both hooks.
void setMessageViewHooks(std::optional<MessageViewHooks> hooks) {
  installedMessageViewHooks() = std::move(hooks);
}

namespace chat_stream_functions {

// The order of the tests matters. The two early returns come before the message is marked as read,
// so a message that is hidden or needs a newer client stays unread. The message must not be null;
// the chat is just handed on here.
MessageViewArguments chooseMessageView(std::shared_ptr<Chat> chat,
                                       std::shared_ptr<ChatMessage> message, int index,
                                       const MessageViewOptions& options) {
  // A reference into the message, which the shared pointer parameter keeps alive until the
  // function returns. For that reason message is copied, not moved, into the calls below.
  const auto& data = message->chatMessageData;
  const int myBuild = currentBuildNumber();
  const bool fromMe = message->isFromMe();

  const qint64 hardUpgrade = data ? boxedOrZero(data->hardUpgradeBuildNumberRequired) : 0;
  // With build 120 and a requirement of 130, a received message asks for an update whatever its
  // content type. A message of one's own goes on to its normal view.
  if (myBuild < hardUpgrade && !fromMe) {
    return plainView(MessageViewKind::clientUpdateRequired, chat, message);
  }

  // Once the caller clears hideSelfDestructMessage, the same message falls through to the view of
  // its content type and can be marked as read.
  if (message->isSelfDestructingMessage() && options.hideSelfDestructMessage && !fromMe) {
    MessageViewArguments arguments = plainView(MessageViewKind::selfDestructing, chat, message);
    arguments.onTap = options.onTap;
    arguments.hasBackgroundImage = options.hasBackgroundImage;
    return arguments;
  }

  if (options.autoMarkAsRead && !message->isReadByMe()) {
    startMarkingRead(message);
    // The date is set on the shared message at once, since the marking may still be running. A
    // date already present is kept.
    if (!message->readDate) message->readDate = DateTime::nowUtc();
  }

  switch (viewContentType(*message)) {
    case MessageContentType::albumImage:
      return attachmentView(MessageViewKind::image, chat, message, index, options);
    case MessageContentType::albumVideo:
      return attachmentView(MessageViewKind::video, chat, message, index, options);
    case MessageContentType::albumAudio:
    case MessageContentType::audioRecording:
      return attachmentView(MessageViewKind::audio, chat, message, index, options);
    case MessageContentType::attachment:
    case MessageContentType::sticker: {
      // Without an attachment or its content type the kind cannot be told, so the unknown view is
      // used.
      const auto attachment = data->attachment();
      if (!attachment || !attachment->contentType) return unknownView(chat, message, options);
      const QString& mime = *attachment->contentType;
      MessageViewKind kind = MessageViewKind::attachment;
      // The comparison is exact and works the same for stickers: a sticker of type "image/png"
      // gets the general attachment view.
      if (mime == QLatin1String("image/gif")) {
        kind = MessageViewKind::gif;
      } else if (mime == QLatin1String("image/x-lottie")) {
        kind = MessageViewKind::lottie;
      }
      return attachmentView(kind, chat, message, index, options);
    }
    case MessageContentType::legacyAvCallInvite:
      // The call view gets the long-press handler but no tap handler; AvCallMessageWidget uses the
      // long press for taps too.
      return contentView(MessageViewKind::avCall, chat, message, index, options);
    case MessageContentType::location:
      return tappableView(MessageViewKind::location, chat, message, index, options, true);
    case MessageContentType::plainText:
      return tappableView(MessageViewKind::text, chat, message, index, options, true);
    case MessageContentType::vCard:
      // The contact view is the one content view here that is not given the preview type.
      return tappableView(MessageViewKind::contact, chat, message, index, options, false);
    case MessageContentType::rss: {
      if (!data->feedMessage) return unknownView(chat, message, options);
      // Starts from empty arguments, not from contentView(), so the feed view gets neither chat
      // nor message. Its tap and long press go to the two handlers below, and the caller's own
      // handlers are not passed.
      MessageViewArguments arguments;
      arguments.kind = MessageViewKind::feed;
      arguments.feedContent = data->feedMessage;
      arguments.index = index;
      arguments.contentKey = options.contentKey;
      arguments.onFeedTap = FeedHandler(&_feedMessageTapped);
      arguments.onFeedLongPress = FeedHandler(&_feedMessageLongPressed);
      return arguments;
    }
    default:
      break;
  }

  // Reached by content types without a case above, including unspecified. With build 120, a
  // minimum of 100 means that this build should know the type, so the view is unknown; a minimum
  // of 130 asks for an update. Unlike the hard upgrade test, this one also applies to one's own
  // messages, and marking as read has already taken place.
  const qint64 minBuild = data ? boxedOrZero(data->minBuildNumberRequired) : 0;
  if (myBuild >= minBuild) {
    chatStreamFunctionsLogger.warning(QStringLiteral("MessageWidget:\tUnknown message ") +
                                      message->guid());
    return unknownView(chat, message, options);
  }
  chatStreamFunctionsLogger.warning(
      QStringLiteral("MessageWidget:\tClient build should be at least ") +
      QString::number(minBuild));
  return plainView(MessageViewKind::clientUpdateRequired, chat, message);
}

QWidget* messageWidget(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message, int index,
                       const MessageViewOptions& options) {
  const MessageViewArguments arguments =
      chooseMessageView(std::move(chat), std::move(message), index, options);
  return MessageViewFactory::current().build(arguments);
}

// The parameters are taken by value, so the coroutine owns its copies. Null content, a missing URL
// and an empty URL end the same way: they are logged and nothing is opened.
QCoro::Task<> _feedMessageTapped(std::shared_ptr<FeedMessageContent> content, int /*index*/,
                                 std::optional<QString> /*key*/) {
  chatStreamFunctionsLogger.fine(QStringLiteral("=========================> onTap"));
  const std::optional<QString> url = content ? content->originalUrl : std::nullopt;
  chatStreamFunctionsLogger.fine(QStringLiteral("URL to open: ") + url.value_or(QString()));
  if (url && !url->isEmpty()) openUrl(*url, std::nullopt, QString());
  co_return;
}

QCoro::Task<> _feedMessageLongPressed(std::shared_ptr<FeedMessageContent> /*content*/,
                                      int /*index*/, std::optional<QString> /*key*/) {
  chatStreamFunctionsLogger.fine(QStringLiteral("=========================> onLongPress"));
  // Makes the function a coroutine although it awaits nothing, so it can be stored as a
  // FeedHandler like the tap handler.
  co_return;
}

}  // namespace chat_stream_functions
}  // namespace mervo
