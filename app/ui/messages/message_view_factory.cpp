/*
 * Maps message view kinds to functions that make their widgets, and hands a kind without such a
 * function to the fallback factory. The constructor fills the map, and setBuilder() can add or
 * replace an entry later. build() looks the kind up at every call, so a replacement shows in the
 * next view made and leaves existing ones alone. Status messages are made directly, past both the
 * map and the fallback.
 */
#include "ui/messages/message_view_factory.h"

#include "ui/messages/av_call_message_widget.h"
#include "ui/messages/contact_message_widget.h"
#include "ui/messages/feed_message_widget.h"
#include "ui/messages/location_message_widget.h"
#include "ui/messages/media_message_widget.h"
#include "ui/messages/self_destructing_message_widget.h"
#include "ui/messages/status_message_widget.h"
#include "ui/messages/text_message_widget.h"
#include "ui/messages/unknown_message_widget.h"

namespace mervo {

// `fallback` is stored unchecked and first dereferenced when build() meets a kind without a
// builder, so it may be null only if no such kind arrives.
RenderingMessageViewFactory::RenderingMessageViewFactory(
    std::shared_ptr<MessageViewFactory> fallback)
    : _fallback(std::move(fallback)) {
  setBuilder(MessageViewKind::clientUpdateRequired, [](const MessageViewArguments& a) -> QWidget* {
    return new ClientUpdateRequiredWidget(a.chat, a.message);
  });
  setBuilder(MessageViewKind::unknown, [](const MessageViewArguments& a) -> QWidget* {
    // The key is an optional within an optional: one not given and one given as none both reach
    // the widget as none.
    return new UnknownMessageWidget(a.chat, a.message, a.contentKey.value_or(std::nullopt));
  });
  setBuilder(MessageViewKind::selfDestructing, [](const MessageViewArguments& a) -> QWidget* {
    return new SelfDestructingMessageWidget(a);
  });
  setBuilder(MessageViewKind::avCall,
             [](const MessageViewArguments& a) -> QWidget* { return new AvCallMessageWidget(a); });
  setBuilder(MessageViewKind::text,
             [](const MessageViewArguments& a) -> QWidget* { return new TextMessageWidget(a); });
  setBuilder(MessageViewKind::location, [](const MessageViewArguments& a) -> QWidget* {
    return new LocationMessageWidget(a);
  });
  setBuilder(MessageViewKind::contact,
             [](const MessageViewArguments& a) -> QWidget* { return new ContactMessageWidget(a); });
  setBuilder(MessageViewKind::image,
             [](const MessageViewArguments& a) -> QWidget* { return new ImageMessageWidget(a); });
  setBuilder(MessageViewKind::video,
             [](const MessageViewArguments& a) -> QWidget* { return new VideoMessageWidget(a); });
  setBuilder(MessageViewKind::gif,
             [](const MessageViewArguments& a) -> QWidget* { return new GifMessageWidget(a); });
  setBuilder(MessageViewKind::lottie,
             [](const MessageViewArguments& a) -> QWidget* { return new LottieMessageWidget(a); });
  setBuilder(MessageViewKind::audio,
             [](const MessageViewArguments& a) -> QWidget* { return new AudioMessageWidget(a); });
  setBuilder(MessageViewKind::attachment, [](const MessageViewArguments& a) -> QWidget* {
    return new AttachmentMessageWidget(a);
  });
  setBuilder(MessageViewKind::feed,
             [](const MessageViewArguments& a) -> QWidget* { return new FeedMessageWidget(a); });
}

// The builders set in the constructor return a new widget without passing it a parent, so the
// caller must place or delete it.
QWidget* RenderingMessageViewFactory::build(const MessageViewArguments& arguments) {
  const auto found = _builders.find(arguments.kind);
  if (found != _builders.end()) return found->second(arguments);
  return _fallback->build(arguments);
}

QWidget* RenderingMessageViewFactory::buildStatusMessage(std::shared_ptr<Chat> chat,
                                                         std::shared_ptr<ChatMessage> message) {
  return new StatusMessageWidget(std::move(chat), std::move(message));
}

// The last builder set for a kind wins. An empty one does not bring the fallback back: build()
// would still find the entry, and calling it throws std::bad_function_call.
void RenderingMessageViewFactory::setBuilder(MessageViewKind kind, Builder builder) {
  _builders[kind] = std::move(builder);
}

}  // namespace mervo
