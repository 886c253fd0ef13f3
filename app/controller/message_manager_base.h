// The store operations on chat messages: saving with the chat's summary, the recipients of a
// message made here, read and delete, the rename to the server's GUID, edits and reactions.
// The chat's summary (last message, unread, star, pin and flag counts) is kept in step with each
// change.
#pragma once

#include "functions/async.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <vector>

namespace mervo {

class Chat;
class ChatMessage;
class ClockTimer;

// An edit, deletion or reaction: a regular message that only acts on another one and is never
// stored, renamed or checked for existence itself.
bool isCommandMessage(const ChatMessage& message);

// A group's members then administrators, without the own account, each once, as the message's
// recipients; any other chat leaves the message as it is.
std::shared_ptr<ChatMessage> verifyGroupRecipients(std::shared_ptr<ChatMessage> message,
                                                   const std::shared_ptr<Chat>& chat);

class MessageManagerBase {
 public:
  virtual ~MessageManagerBase();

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
  // message is thus never lost with the write-back cache. False when it could not be written:
  // it is then shown as failed, and while the disk is full or not writable it is tried again
  // (with a back-off) and sent once it is stored.
  QCoro::Task<bool> addNewOutgoingMessage(std::shared_ptr<ChatMessage> message);
  // The read date is on disk before the receipt is queued, and both in one commit; a failed
  // write is tried again like an outgoing message's.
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

  // The writes waiting for another try, and dropping them (an account switch, tests).
  std::size_t pendingStoreRetries() const { return _storeRetries.size(); }
  void dropStoreRetries();

 protected:
  MessageManagerBase();

 private:
  struct StoreRetry {
    std::shared_ptr<ChatMessage> message;
    QString accountGuid;
    // A read mark with its receipt, else an outgoing message to queue.
    bool readMark = false;
    // The status it had before it failed; -1 for none.
    int sendStatus = -1;
  };
  QCoro::Task<bool> storeAndQueue(std::shared_ptr<ChatMessage> message);
  QCoro::Task<bool> storeReadMark(std::shared_ptr<ChatMessage> message);
  // Kept for another try while the store's writes fail; otherwise the failure stands.
  void keepForRetry(StoreRetry retry);
  void armStoreRetry();
  QCoro::Task<> retryStores();

  // Serialises the read-receipt decision of markMessageAsRead.
  AsyncMutex _mutex;
  std::vector<StoreRetry> _storeRetries;
  std::unique_ptr<ClockTimer> _storeRetryTimer;
  std::chrono::milliseconds _storeRetryDelay{0};
  bool _retrying = false;
};

}  // namespace mervo
