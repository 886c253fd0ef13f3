// The one place that decides how a message is drawn: which message view it gets and with which
// of the caller's arguments, plus the two handlers of feed message views. The views themselves
// come from a MessageViewFactory, so that the rendering of each kind can live on its own.
#pragma once

#include "model/chat_message.h"

#include <QPointF>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace mervo {

class Attachment;
class Chat;
class FeedMessageContent;

enum class MessageViewKind {
  clientUpdateRequired,
  selfDestructing,
  unknown,
  image,
  video,
  audio,
  attachment,
  gif,
  lottie,
  avCall,
  text,
  location,
  contact,
  feed,
};

QString messageViewKindName(MessageViewKind kind);

using MessageTapHandler = std::function<void(std::shared_ptr<ChatMessage> message, QPointF at)>;
// The local and the global position of the tap.
using AttachmentTapHandler =
    std::function<void(std::shared_ptr<ChatMessage> message, QPointF local, QPointF global)>;
using CitationHandler = std::function<void(QString citedMessageGuid)>;
using FeedHandler = std::function<QCoro::Task<>(std::shared_ptr<FeedMessageContent> content,
                                                int index, std::optional<QString> key)>;

// What the caller may give; what a view receives of it depends on the view.
struct MessageViewOptions {
  bool autoMarkAsRead = true;
  bool hideSelfDestructMessage = true;
  MessagePreviewType messagePreviewType = MessagePreviewType::normal;
  std::shared_ptr<ChatMessage> previousMessage;
  std::shared_ptr<ChatMessage> nextMessage;
  MessageTapHandler onTap;
  MessageTapHandler onLongPress;
  AttachmentTapHandler onAttachmentTap;
  CitationHandler onHighlightCitation;
  std::optional<QString> contentKey;
  bool hasBackgroundImage = false;
};

// Exactly the arguments one view is built with: an empty optional was not passed to it.
struct MessageViewArguments {
  MessageViewKind kind = MessageViewKind::unknown;
  std::shared_ptr<Chat> chat;
  std::shared_ptr<ChatMessage> message;
  std::optional<int> index;
  std::optional<MessagePreviewType> messagePreviewType;
  std::optional<std::shared_ptr<ChatMessage>> previousMessage;
  std::optional<std::shared_ptr<ChatMessage>> nextMessage;
  std::optional<MessageTapHandler> onTap;
  std::optional<MessageTapHandler> onLongPress;
  std::optional<AttachmentTapHandler> onAttachmentTap;
  std::optional<CitationHandler> onHighlightCitation;
  std::optional<std::optional<QString>> contentKey;
  std::optional<bool> hasBackgroundImage;
  // The feed view only.
  std::shared_ptr<FeedMessageContent> feedContent;
  std::optional<FeedHandler> onFeedTap;
  std::optional<FeedHandler> onFeedLongPress;

  // The names of the arguments passed, in the order of the fields ("chat", "index", ...).
  QStringList passedNames() const;
};

// Builds the view of one kind; the message rendering implements it.
class MessageViewFactory {
 public:
  virtual ~MessageViewFactory() = default;
  virtual QWidget* build(const MessageViewArguments& arguments) = 0;
  // The status message view (a chat's status line, without date line).
  virtual QWidget* buildStatusMessage(std::shared_ptr<Chat> chat,
                                      std::shared_ptr<ChatMessage> message) = 0;

  // The installed factory, else the rendering's views (a plain stand-in that shows the kind and
  // the message's text for a kind without a view yet).
  static MessageViewFactory& current();
  static void install(std::shared_ptr<MessageViewFactory> factory);
};

// What the choice reads of the rest of the client; tests replace it.
struct MessageViewHooks {
  std::function<int()> myBuildNumber;
  // Started, not awaited.
  std::function<void(std::shared_ptr<ChatMessage>)> markMessageAsRead;
};
void setMessageViewHooks(std::optional<MessageViewHooks> hooks);

namespace chat_stream_functions {

// The ordered choice of the view, with its side effect: an unread received message is marked
// read (and given a read date) here.
MessageViewArguments chooseMessageView(std::shared_ptr<Chat> chat,
                                       std::shared_ptr<ChatMessage> message, int index,
                                       const MessageViewOptions& options = {});

// A new view on every call, from the installed factory.
QWidget* messageWidget(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message, int index,
                       const MessageViewOptions& options = {});

QCoro::Task<> _feedMessageTapped(std::shared_ptr<FeedMessageContent> content, int index,
                                 std::optional<QString> key);
QCoro::Task<> _feedMessageLongPressed(std::shared_ptr<FeedMessageContent> content, int index,
                                      std::optional<QString> key);

}  // namespace chat_stream_functions
}  // namespace mervo
