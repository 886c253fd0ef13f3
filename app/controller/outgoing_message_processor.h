// Turns what the user composes into chat messages and hands them to the store for sending:
// texts, voice recordings, files and pictures, contact cards, locations, edits and deletions,
// forwards, call invitations and their answers. File work (the encrypted local copy, the
// preview) is done before a message is stored, so a queued message has its attachment ready.
#pragma once

#include "model/citation_content.h"
#include "model/edit_or_delete_message.h"
#include "model/location_content.h"
#include "model/message_configuration.h"
#include "model/vcard_content.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Chat;
class ChatMessage;
class Contact;

// The target chat's settings that make the send options of a forward.
class OutgoingSettings {
 public:
  virtual ~OutgoingSettings() = default;
  virtual bool sendSelfDestructingMessagesOnlyForChat(const Chat& chat) const = 0;
  virtual int selfDestructTTLForChat(const Chat& chat) const = 0;
  virtual bool prohibitForwardingOfMyMessagesForChat(const Chat& chat) const = 0;
  virtual bool prohibitCopyingOfMyMessagesForChat(const Chat& chat) const = 0;
  virtual bool prohibitSharingOfMyMessagesForChat(const Chat& chat) const = 0;
};

class OutgoingMessageProcessor {
 public:
  // Missing settings count as all off.
  static void setSettings(std::shared_ptr<OutgoingSettings> settings);

  // One message for the chat, not stored; null without account or chat. A private chat's
  // partner is confirmed as a contact first.
  static QCoro::Task<std::shared_ptr<ChatMessage>> createTextChatMessageWithParams(
      QString chatGuid, MessageContentType contentType, QString text,
      std::optional<CitationContent> citation = std::nullopt,
      std::optional<MessageConfiguration> configuration = std::nullopt,
      bool isForwardedMessage = false);

  // The multi-chat operations go through the chats in order and yield true after the last.
  static QCoro::Task<bool> addNewOutgoingTextMessage(
      QString text, QStringList chatGuids, std::optional<MessageConfiguration> configuration,
      std::optional<CitationContent> citation = std::nullopt, bool isForwardedMessage = false);
  static QCoro::Task<bool> addNewOutgoingAudioRecordingMessage(
      QString path, QStringList chatGuids, std::optional<CitationContent> citation,
      std::optional<MessageConfiguration> configuration, std::optional<double> duration);
  // `withoutDecryptedPath`: the file record keeps no path of the picked file.
  static QCoro::Task<bool> addNewOutgoingAttachmentsMessage(
      QString chatGuid, std::optional<CitationContent> citation,
      std::vector<std::optional<MessageConfiguration>> configurations, bool withoutDecryptedPath,
      std::vector<std::optional<QString>> descriptions, std::function<void(int)> progress,
      std::vector<std::optional<QString>> files);
  static QCoro::Task<bool> _addOneLegacyOutgoingAttachmentMessage(
      QString chatGuid, std::optional<MessageConfiguration> configuration,
      bool withoutDecryptedPath, bool isForwarded, QString sourcePath,
      std::optional<QString> description = std::nullopt,
      std::optional<CitationContent> citation = std::nullopt, bool isAudioRecording = false,
      std::optional<double> audioRecordingDuration = std::nullopt);

  static QCoro::Task<bool> addNewOutgoingContactMessage(
      QStringList chatGuids, std::optional<MessageConfiguration> configuration,
      std::shared_ptr<Contact> contact);
  static QCoro::Task<bool> _addNewOutgoingContactMessageWithVCardContent(
      QString chatGuid, std::optional<MessageConfiguration> configuration, bool isForwarded,
      VCardContent vCard);
  static QCoro::Task<bool> addNewOutgoingLocationMessage(
      QStringList chatGuids, std::optional<MessageConfiguration> configuration,
      LocationContent location, std::optional<CitationContent> citation = std::nullopt,
      bool isForwardedMessage = false);
  static QCoro::Task<bool> _addNewOutgoingLocationMessage(
      QString chatGuid, std::optional<CitationContent> citation,
      std::optional<MessageConfiguration> configuration, bool isForwarded,
      LocationContent location);

  static QCoro::Task<bool> addNewOutgoingEditMessageMessage(QString chatGuid, QString text,
                                                            std::shared_ptr<ChatMessage> message);
  static QCoro::Task<bool> addNewOutgoingDeleteMessageMessage(QString chatGuid,
                                                              std::shared_ptr<ChatMessage> message);
  static QCoro::Task<bool> _addNewOutgoingEditOrDeleteMessageMessage(
      EditOrDeleteMessageAction action, QString chatGuid, DateTime time,
      std::shared_ptr<ChatMessage> message, std::optional<QString> editText = std::nullopt);

  static QCoro::Task<bool> forwardMessageToChat(std::shared_ptr<Chat> chat,
                                                std::shared_ptr<ChatMessage> message);
  static QCoro::Task<bool> _forwardAttachment(std::shared_ptr<ChatMessage> message,
                                              std::shared_ptr<Chat> chat,
                                              std::optional<MessageConfiguration> configuration,
                                              bool isVoice);
  // Each flag is true or absent; nothing when all of them are absent.
  static std::optional<MessageConfiguration> _configurationFromMessageAndChat(
      const ChatMessage& message, const Chat& chat);

  // Sent at once, never stored here; a failed send falls back to the queue.
  static QCoro::Task<bool> acceptRejectVoipCall(bool accept, QString chatGuid, QString password,
                                                QString room, QString server);
  // Stored, then sent at once.
  static QCoro::Task<bool> inviteToCall(QString chatGuid, QString password, QString room,
                                        QString server);
};

}  // namespace mervo
