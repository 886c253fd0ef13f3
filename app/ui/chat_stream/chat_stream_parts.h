// The pieces of the chat stream that other screen areas build: the composer with its summary row
// and send-options sheet, the bubble and the highlighted message. Each area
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
class TextEditingController;

// MessageInputWidget's fields, in their order.
struct MessageInputOptions {
  std::vector<std::shared_ptr<Chat>> targets;
  std::optional<CitationContent> citation;
  std::shared_ptr<ChatMessage> editedMessage;
  bool takesFocus = true;
  std::function<void()> onSend;
  std::function<void()> onSettings;
  std::function<void(QString)> onChanged;
  std::optional<MessageConfiguration> configuration;
  std::optional<QStringList> droppedFiles;
  std::function<void()> onDroppedFilesTaken;
  TextEditingController* controller = nullptr;
  // The composer sends to several chats at once.
  bool severalTargets = false;
};

// DisplayMessageConfigurationWidget's fields.
struct MessageSummaryOptions {
  std::shared_ptr<Chat> chat;
  std::optional<CitationContent> citation;
  std::optional<DestructionInfo> destructionInfo;
  std::shared_ptr<ChatMessage> editedMessage;
  std::optional<DateTime> shippingDate;
  ChatMessageDirection citationDirection = ChatMessageDirection::toMe;
  std::function<void()> onRemoveCitation;
  std::function<void()> onRemoveSelfDestruction;
  std::function<void()> onRemoveScheduledTime;
  std::function<void()> onCancelEditing;
};

class ChatStreamParts {
 public:
  virtual ~ChatStreamParts();

  virtual QWidget* messageInput(MessageInputOptions options);
  virtual QWidget* messageSummary(MessageSummaryOptions options);
  // The send-options sheet's content; `onChanged` gets each new configuration.
  virtual QWidget* messageConfiguration(MessageConfiguration configuration,
                                        std::function<void(MessageConfiguration)> onChanged);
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
