// The pieces of the chat stream that other screen areas build: the bubble and the highlighted
// message (the composer's are in composer_parts.h, the title's in chat_title_parts.h). Each area
// installs its own; until then named stand-ins are drawn and what they were asked for is
// recorded.
#pragma once

#include "model/chat_message.h"
#include "model/citation_content.h"
#include "model/message_configuration.h"

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace mervo {

class Chat;

class ChatStreamParts {
 public:
  virtual ~ChatStreamParts();

  // ChatBubble of the message rendering, around `child`.
  virtual QWidget* chatBubble(QWidget* child, ChatMessageDirection direction, QColor color,
                              int innerPadding);
  virtual QWidget* highlightMessage(std::shared_ptr<Chat> chat,
                                    std::shared_ptr<ChatMessage> message);

  // What the stand-ins were asked for, one line each.
  const QStringList& calls() const { return _calls; }
  void clearCalls() { _calls.clear(); }

  static ChatStreamParts& current();
  // Not owned; nullptr restores the stand-ins.
  static void install(ChatStreamParts* parts);

 protected:
  QStringList _calls;
};

}  // namespace mervo
