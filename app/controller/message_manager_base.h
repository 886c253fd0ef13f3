// The store operations on chat messages: saving with the chat's summary, the recipients of a
// message made here, read and delete, the rename to the server's GUID, edits and reactions.
// The chat's summary (last message, unread, star, pin and flag counts) is kept in step with each
// change.
#pragma once

#include "functions/async.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mervo {

class Chat;
class ChatMessage;

// An edit, deletion or reaction: a regular message that only acts on another one and is never
// stored, renamed or checked for existence itself.
bool isCommandMessage(const ChatMessage& message);

// A group's members then administrators, without the own account, each once, as the message's
// recipients; any other chat leaves the message as it is.
std::shared_ptr<ChatMessage> verifyGroupRecipients(std::shared_ptr<ChatMessage> message,
                                                   const std::shared_ptr<Chat>& chat);

class MessageManagerBase {
 public:
  virtual ~MessageManagerBase() = default;

  // Always true. Without `chat` the message's chat is looked up.
  QCoro::Task<bool> saveMessageForChat(std::shared_ptr<ChatMessage> message,
                                       std::shared_ptr<Chat> chat = nullptr,
                                       bool withRecalculateChat = false);
  QCoro::Task<> updateMessageWithChat(std::shared_ptr<ChatMessage> message,
                                      std::shared_ptr<Chat> chat = nullptr,
                                      bool checkReadCount = false);
  // A message made on this device; false without its chat. Edits, deletions and reactions are
  // never stored as messages of their own.
  QCoro::Task<bool> addGeneratedChatMessage(std::shared_ptr<ChatMessage> message);
  // Stores the message, writes it (and its chat) to the tables and then queues it; a queued
  // message is thus never lost with the write-back cache.
  QCoro::Task<bool> addNewOutgoingMessage(std::shared_ptr<ChatMessage> message);
  QCoro::Task<> markMessageAsRead(std::shared_ptr<ChatMessage> message);
  // `keepOutgoingRecord`: a queued record of the message still goes out (a call answer that
  // fell back to the queue).
  QCoro::Task<> deleteMessage(QString guid, bool forceOnAllDevices = false,
                              bool keepOutgoingRecord = false);
  // The message under the server's GUID, which the caller goes on with (a model GUID cannot
  // change); the message itself when the GUID is the same.
  QCoro::Task<std::shared_ptr<ChatMessage>> messageGuidChanged(std::shared_ptr<ChatMessage> message,
                                                               QString newGuid);
  QCoro::Task<> addEditHistory(std::shared_ptr<ChatMessage> command);
  QCoro::Task<> addTapBack(std::shared_ptr<ChatMessage> reaction);
  QCoro::Task<std::shared_ptr<ChatMessage>> getMessageWithGuid(QString guid);
  // Writes the message's and the chat's cached entries to their tables now; true when nothing
  // of them is left unwritten (an entry not cached has nothing to write).
  QCoro::Task<bool> writeMessageAndChat(QString messageGuid, QString chatGuid);

 protected:
  MessageManagerBase() = default;

 private:
  // Serialises the read-receipt decision of markMessageAsRead.
  AsyncMutex _mutex;
};

}  // namespace mervo
