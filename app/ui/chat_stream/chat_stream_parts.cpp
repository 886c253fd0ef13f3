/*
 * Builds chat bubbles and highlighted-message pages through one replaceable object: current()
 * returns the installed parts, or a shared default whose methods are the ones below. These methods
 * build real widgets and also note each request in _calls.
 */
#include "ui/chat_stream/chat_stream_parts.h"

#include "middleware/settings/appearance_settings_manager.h"
#include "model/chat.h"
#include "ui/messages/highlight_message_widget.h"
#include "ui/widgets/chat_bubble/chat_bubble.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace mervo {
namespace {

ChatStreamParts*& installedParts() {
  // Returned by reference so that install() can write to the pointer that current() reads.
  static ChatStreamParts* parts = nullptr;
  return parts;
}

}  // namespace

ChatStreamParts::~ChatStreamParts() = default;

ChatStreamParts& ChatStreamParts::current() {
  // Lives until the program ends, so its recorded calls pile up until clearCalls().
  static ChatStreamParts standIns;
  return installedParts() ? *installedParts() : standIns;
}

void ChatStreamParts::install(ChatStreamParts* parts) {
  // Only the pointer is kept, so whoever installed the parts must install something else or
  // nullptr before destroying them.
  installedParts() = parts;
}

QWidget* ChatStreamParts::chatBubble(QWidget* child, ChatMessageDirection direction, QColor color,
                                     int innerPadding) {
  _calls << QStringLiteral("chatBubble");
  ChatBubbleSpec spec;
  spec.clipper = AppearanceSettingsManager::instance().clipperForChatBubble(direction);
  spec.child = child;
  spec.backgroundColor = color;
  spec.padding = QMargins(innerPadding, innerPadding, innerPadding, innerPadding);
  auto* bubble = new ChatBubble(std::move(spec));
  bubble->setObjectName(QStringLiteral("chatBubble"));
  return bubble;
}

QWidget* ChatStreamParts::highlightMessage(std::shared_ptr<Chat> chat,
                                           std::shared_ptr<ChatMessage> message) {
  _calls << QStringLiteral("highlightMessage ") + (message ? message->guid() : QString());
  auto* page = new HighlightMessageWidget(std::move(chat), std::move(message), nullptr);
  page->setObjectName(QStringLiteral("highlightMessageWidget"));
  return page;
}

}  // namespace mervo
