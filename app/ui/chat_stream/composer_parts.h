// The composer's pieces that the chat stream and the broadcast-list stream host: the message
// input, the summary strip above it and the message options page. The composer area installs
// its own; until then named stand-ins are drawn and what they were asked for is recorded.
#pragma once

#include "model/chat_message.h"
#include "model/citation_content.h"
#include "model/message_configuration.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

class ComposerParts {
 public:
  virtual ~ComposerParts();

  virtual QWidget* messageInput(MessageInputOptions options);
  // Hands a composer made by messageInput new inputs, keeping what it holds (a recording, the
  // focus); false when it cannot take them and must be made anew.
  virtual bool updateMessageInput(QWidget* input, MessageInputOptions options);
  virtual QWidget* messageSummary(MessageSummaryOptions options);
  // The send-options sheet's content; `onChanged` gets each new configuration.
  virtual QWidget* messageConfiguration(MessageConfiguration configuration,
                                        std::function<void(MessageConfiguration)> onChanged);

  // What the stand-ins were asked for, one line each.
  const QStringList& calls() const { return _calls; }
  void clearCalls() { _calls.clear(); }

  static ComposerParts& current();
  // Not owned; nullptr restores the stand-ins.
  static void install(ComposerParts* parts);

 protected:
  QStringList _calls;
};

}  // namespace mervo
