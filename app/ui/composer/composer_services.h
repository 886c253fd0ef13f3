// What the composer asks of the rest of the client: the outgoing message processor's hand-overs,
// the microphone permission, its appearance and messaging settings, the chat cache, the contacts,
// the pickers, the send-attachments dialog and the application state. Tests install a fake; the
// default goes to the real ones.
#pragma once

#include "model/citation_content.h"
#include "model/location_content.h"
#include "model/message_configuration.h"
#include "ui/location/location_presenter.h"
#include "ui/pickers/file_picker.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace mervo {

class Chat;
class ChatMessage;
class Contact;

// The messaging settings of one chat (or the global ones) that the attachments dialog starts
// with.
struct ChatMessagingSettings {
  bool sendSelfDestructingMessagesOnly = false;
  int selfDestructTtl = 0;
  bool prohibitForwarding = false;
  bool prohibitCopying = false;
  bool prohibitSharing = false;
};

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
  virtual QCoro::Task<bool> sendLocation(QStringList chatGuids,
                                         std::optional<MessageConfiguration> configuration,
                                         LocationContent location,
                                         std::optional<CitationContent> citation);
  virtual QCoro::Task<bool> sendContact(QStringList chatGuids,
                                        std::optional<MessageConfiguration> configuration,
                                        std::shared_ptr<Contact> contact);
  // `silent`: no advice when the company forbids the microphone.
  virtual QCoro::Task<bool> microphonePermission(bool silent);

  virtual bool shiftKeySends() const;
  virtual bool showsEmojiSelector() const;
  virtual std::shared_ptr<Chat> chatWithGuid(const QString& guid) const;
  // `chat` null: the global settings.
  virtual ChatMessagingSettings messagingSettings(const Chat* chat) const;
  virtual std::shared_ptr<Contact> contactFromMemoryMap(const QString& guid) const;

  // Nothing when the choice was cancelled.
  virtual QCoro::Task<std::optional<PickedFiles>> pickFiles();
  // The content of the place sheet.
  virtual QWidget* locationPicker(QString title, QString pickButtonText,
                                  std::function<void(PickedData)> onPicked);
  // The content of the contact sheet; null while there is none (then no sheet is shown).
  virtual QWidget* mervoContactPicker(QString title,
                                      std::function<void(QString)> onContactSelected);
  // Pushes the send-attachments dialog and returns without waiting for it to close; `onSend`
  // runs after the dialog has handed everything over.
  virtual QCoro::Task<void> presentAttachments(QWidget* context, QList<std::shared_ptr<Chat>> chats,
                                               std::optional<CitationContent> citation,
                                               QString text,
                                               std::shared_ptr<MessageConfiguration> options,
                                               std::function<void()> onSend, QStringList files);
  // Inactive or paused.
  virtual bool appIsPassive() const;

  static ComposerServices& current();
  // Not owned; nullptr restores the real ones.
  static void install(ComposerServices* services);
};

}  // namespace mervo
