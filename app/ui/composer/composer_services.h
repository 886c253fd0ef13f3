// What the composer asks of the rest of the client: the outgoing message processor's hand-overs,
// the microphone permission, its appearance settings, the chat cache and the application state.
// Tests install a fake; the default goes to the real ones.
#pragma once

#include "model/citation_content.h"
#include "model/message_configuration.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

class Chat;
class ChatMessage;

class ComposerServices {
 public:
  virtual ~ComposerServices();

  virtual QCoro::Task<bool> sendText(QString text, QStringList chatGuids,
                                     std::optional<MessageConfiguration> configuration,
                                     std::optional<CitationContent> citation);
  virtual QCoro::Task<bool> sendEdit(QString chatGuid, QString text,
                                     std::shared_ptr<ChatMessage> message);
  virtual QCoro::Task<bool> sendVoice(QString path, QStringList chatGuids,
                                      std::optional<CitationContent> citation,
                                      std::optional<MessageConfiguration> configuration,
                                      std::optional<double> duration);
  // `silent`: no advice when the company forbids the microphone.
  virtual QCoro::Task<bool> microphonePermission(bool silent);

  virtual bool shiftKeySends() const;
  virtual bool showsEmojiSelector() const;
  virtual std::shared_ptr<Chat> chatWithGuid(const QString& guid) const;
  // Inactive or paused.
  virtual bool appIsPassive() const;

  static ComposerServices& current();
  // Not owned; nullptr restores the real ones.
  static void install(ComposerServices* services);
};

}  // namespace mervo
