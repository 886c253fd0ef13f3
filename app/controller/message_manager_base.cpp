/*
 * Stores messages, keeps their chats in step with them and queues what has to leave the device.
 * Outgoing messages and read marks pass through storeAndQueue and storeReadMark, which put the
 * disk write and the queue record into one commit. If that fails while the store cannot be
 * written, keepForRetry holds the entry in memory and a timer with a growing delay drives
 * retryStores. Edits, reactions and renames end in saveMessageForChat, which also refreshes the
 * chat's last message. Read marks are written under _mutex, at the first attempt and at a retry
 * alike.
 */
#include "controller/message_manager_base.h"

#include "controller/engine_ports.h"
#include "controller/message_bounds.h"
#include "controller/outgoing_controller.h"
#include "database/one_commit.h"
#include "database/providers/chats_db_provider.h"
#include "database/providers/messages_db_provider.h"
#include "database/store_write_faults.h"
#include "functions/clock.h"
#include "functions/logger.h"
#include "middleware/providers/list_model_services.h"
#include "model/account.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/group.h"
#include "model/identity_services.h"
#include "model/model_services.h"

#include <QScopeGuard>

#include <algorithm>
#include <map>

namespace mervo {
namespace {

const Logger messageManagerBaseLogger(QStringLiteral("MessageManagerBase"));

void saveChat(const std::shared_ptr<Chat>& chat, bool notify) {
  if (ChatControllerSource* chats = ChatControllerSource::instance()) chats->saveChat(chat, notify);
}

// Without installed settings the answer is yes, and likewise in deletesOnAllDevices: receipts are
// sent and deletions are reported unless a setting says otherwise.
bool sendsReadReceipts(const QString& chatGuid) {
  const auto& settings = enginePorts().settings;
  return settings ? settings->shouldSendReadReceiptsForChat(chatGuid) : true;
}

bool deletesOnAllDevices(const std::optional<QString>& chatGuid) {
  const auto& settings = enginePorts().settings;
  return settings ? settings->deleteOnAllDevicesForChat(chatGuid) : true;
}

std::shared_ptr<MessageRecipient> newRecipient(const QString& guid) {
  return std::make_shared<MessageRecipient>(guid, true);
}

}  // namespace

// Edits, deletions and reactions act on another message. addGeneratedChatMessage uses this to keep
// them from being saved as entries of the chat. A message without data is not a command.
bool isCommandMessage(const ChatMessage& message) {
  if (message.type != ChatMessageType::regularMessage || !message.chatMessageData) return false;
  const MessageContentType type = message.chatMessageData->contentType;
  return type == MessageContentType::editMessage || type == MessageContentType::deleteMessage ||
         type == MessageContentType::tapBack;
}

// Replaces the recipients of a group message, in place, by the members and then the
// administrators, without duplicates and without the signed-in account. Members A, B and oneself
// with administrators B and C give A, B, C. For a chat that is not a group the message is returned
// unchanged.
std::shared_ptr<ChatMessage> verifyGroupRecipients(std::shared_ptr<ChatMessage> message,
                                                   const std::shared_ptr<Chat>& chat) {
  const auto group = std::dynamic_pointer_cast<Group>(chat);
  if (!group || !message) return message;
  const std::optional<QString> me = signedInAccountGuid();
  ChatMessage::Recipients recipients;
  QStringList seen;
  for (const QStringList* list : {&group->members, &group->administrators}) {
    for (const QString& guid : *list) {
      if ((me && guid == *me) || seen.contains(guid)) continue;
      seen << guid;
      recipients.push_back(newRecipient(guid));
    }
  }
  message->messageRecipients = std::move(recipients);
  return message;
}

QCoro::Task<bool> MessageManagerBase::saveMessageForChat(std::shared_ptr<ChatMessage> message,
                                                         std::shared_ptr<Chat> chat,
                                                         bool withRecalculateChat) {
  // The message is saved before the chat is looked up, so it is kept even when its chat is
  // unknown; then just the message's own listeners are told.
  MessagesDbProvider::instance().saveChatMessage(message);
  if (!chat) chat = controllerChat(message->chatGuid);
  if (!chat) {
    message->notifyListeners(QStringLiteral("saveMessageForChat"));
    co_return true;
  }
  chat->setLastMessageInfo(message);
  if (withRecalculateChat) {
    // Saved without notifying, because the unread count is not known yet. The notifying save at
    // the end shows the new last message and the new count together.
    saveChat(chat, false);
    qint64 count = 0;
    if (ChatControllerSource* chats = ChatControllerSource::instance()) {
      count = co_await chats->recalculateTotalUnreadCount(message->chatGuid);
    }
    messageManagerBaseLogger.fine(
        QStringLiteral("saveMessageForChat: Recalc unreadCount = %1").arg(count));
    chat->setUnreadCount(count);
  }
  saveChat(chat, true);
  co_return true;
}

QCoro::Task<> MessageManagerBase::updateMessageWithChat(std::shared_ptr<ChatMessage> message,
                                                        std::shared_ptr<Chat> chat,
                                                        bool checkReadCount) {
  co_await saveMessageForChat(message, std::move(chat), checkReadCount);
  // When there is a chat, saveMessageForChat notifies through the chat alone, so views bound to
  // the message itself are told here.
  message->notifyListeners(QStringLiteral("updateMessageWithChat"));
}

QCoro::Task<bool> MessageManagerBase::addGeneratedChatMessage(
    std::shared_ptr<ChatMessage> message) {
  std::shared_ptr<Chat> chat = controllerChat(message->chatGuid);
  if (!chat) {
    messageManagerBaseLogger.info(QStringLiteral("addGeneratedChatMessage: chat = null"));
    co_return false;
  }
  if (message->type == ChatMessageType::regularMessage) {
    // A command is accepted but neither saved nor made the chat's last message. The true lets
    // addNewOutgoingMessage go on and queue it.
    if (isCommandMessage(*message)) co_return true;
    chat->setLastMessageInfo(message);
    saveChat(chat, false);
    if (const auto group = std::dynamic_pointer_cast<Group>(chat)) {
      ChatMessage::Recipients recipients =
          message->messageRecipients.value_or(ChatMessage::Recipients());
      // What remains are the members not yet among the recipients. They are added to a message
      // from someone else: members A, B, C with recipient A become A, B, C. The recipients of
      // one's own message stay as they were given.
      QStringList rest = group->members;
      for (const auto& recipient : recipients) rest.removeOne(recipient->guid());
      if (!rest.isEmpty() && !message->isFromMe()) {
        for (const QString& guid : rest) recipients.push_back(newRecipient(guid));
      }
      message->messageRecipients = std::move(recipients);
    } else if (!message->messageRecipients || message->messageRecipients->empty()) {
      // Outside a group the chat's GUID is also that of the one recipient.
      message->messageRecipients = ChatMessage::Recipients{newRecipient(chat->guid())};
    }
  }
  messageManagerBaseLogger.info(QStringLiteral("addGeneratedChatMessage: ") + message->guid());
  co_await saveMessageForChat(message, chat);
  co_return true;
}

// Returns true when neither the message nor its chat has a write left pending. A refused message
// write does not stop the chat's write, but an exception from it does; both end as false and the
// exception goes no further.
QCoro::Task<bool> MessageManagerBase::writeMessageAndChat(QString messageGuid, QString chatGuid) {
  bool written = true;
  try {
    // What is not cached has nothing pending; only cached entries need their write.
    MessagesDbProvider& messages = MessagesDbProvider::instance();
    if (messages.cache().item(messageGuid)) {
      written = co_await messages.writeMessage(messageGuid);
    }
    DynamicCache& chats = ChatsDbProvider::instance().cache();
    if (chats.item(chatGuid)) {
      const bool chatWritten = co_await chats.syncItem(chatGuid);
      written = written && chatWritten;
    }
  } catch (const std::exception& error) {
    messageManagerBaseLogger.severe(QStringLiteral("writeMessageAndChat: ") +
                                    QString::fromUtf8(error.what()));
    written = false;
  }
  if (!written) {
    messageManagerBaseLogger.warning(QStringLiteral("writeMessageAndChat: ") + messageGuid +
                                     QStringLiteral(" not written yet"));
  }
  co_return written;
}

namespace {
// The delay doubles from the first value up to the second: 1, 2, 4, 8, 16 and then 30 seconds,
// since 32 would pass the cap.
constexpr std::chrono::milliseconds kFirstStoreRetry{1000};
constexpr std::chrono::milliseconds kLongestStoreRetry{30000};

QCoro::Task<bool> writeAndQueue(MessageManagerBase* manager, std::shared_ptr<ChatMessage> message) {
  // A queued record whose message is not stored would be taken for one deleted before it went
  // out after a restart: never sent, no longer shown.
  const bool written = co_await manager->writeMessageAndChat(message->guid(), message->chatGuid);
  if (!written) {
    messageManagerBaseLogger.severe(QStringLiteral("addNewOutgoingMessage: ") + message->guid() +
                                    QStringLiteral(" not stored - not queued"));
    co_return false;
  }
  const bool queued = co_await OutgoingController::instance().addOutgoingMessage(message, false);
  co_return queued;
}

QCoro::Task<bool> writeReadMark(MessageManagerBase* manager, std::shared_ptr<ChatMessage> message) {
  // The sender must never see as read what this store still holds unread after a crash.
  const bool written = co_await manager->writeMessageAndChat(message->guid(), message->chatGuid);
  if (!written) {
    messageManagerBaseLogger.warning(QStringLiteral("markMessageAsRead: ") + message->guid() +
                                     QStringLiteral(" not stored - receipt waits"));
    co_return false;
  }
  OutgoingController& outgoing = OutgoingController::instance();
  // With receipts off a record is queued all the same, in the form that does not tell the sender.
  if (sendsReadReceipts(message->chatGuid)) {
    const bool queued = co_await outgoing.addOutgoingMessageReadMessage(message->guid());
    co_return queued;
  }
  const bool queued =
      co_await outgoing.addOutgoingMessageReadWithoutReadReceiptMessage(message->guid());
  co_return queued;
}
}  // namespace

MessageManagerBase::MessageManagerBase() = default;
MessageManagerBase::~MessageManagerBase() = default;

QCoro::Task<bool> MessageManagerBase::storeAndQueue(std::shared_ptr<ChatMessage> message) {
  // The message, its chat and its queued record go to disk in one commit; the runner hears of
  // the record after it.
  OneCommit commit;
  // A QCoro task starts at once, so this call runs the writes up to their first suspension while
  // the commit is open. The commit is ended before the co_await; otherwise it would stay open
  // while this coroutine is suspended, and other work could fall into it.
  auto writing = writeAndQueue(this, message);
  const bool committed = commit.end();
  const bool queued = co_await std::move(writing);
  // Both have to hold, since a record queued in a commit that failed is not on disk. The error
  // status overwrites the previous one, which is why addNewOutgoingMessage notes it beforehand.
  if (!committed || !queued) {
    message->sendStatus = SendMessageStatus::error;
    MessagesDbProvider::instance().saveChatMessage(message);
    co_return false;
  }
  OutgoingController::instance().recordQueued(message->guid());
  co_return true;
}

// Follows the order of storeAndQueue, but leaves the message's status alone on failure. Both
// callers hold _mutex around it, so one read mark is written at a time.
QCoro::Task<bool> MessageManagerBase::storeReadMark(std::shared_ptr<ChatMessage> message) {
  OneCommit commit;
  auto writing = writeReadMark(this, message);
  const bool committed = commit.end();
  const bool queued = co_await std::move(writing);
  co_return committed&& queued;
}

QCoro::Task<bool> MessageManagerBase::addNewOutgoingMessage(std::shared_ptr<ChatMessage> message) {
  // The receivers refuse it: it is not sent, and the sender hears why.
  if (const std::optional<QString> beyond = messageBeyondBounds(*message)) {
    messageManagerBaseLogger.warning(QStringLiteral("addNewOutgoingMessage: not sent, ") + *beyond +
                                     QStringLiteral(" is beyond what is taken"));
    co_return false;
  }
  const bool added = co_await addGeneratedChatMessage(message);
  // An unknown chat ends here without a retry, since there is nothing to store the message with.
  if (!added) co_return false;
  // Read before storeAndQueue can replace it with error. In the retry entry -1 stands for no
  // status.
  const auto status = message->sendStatus;
  const bool queued = co_await storeAndQueue(message);
  if (!queued) {
    keepForRetry(StoreRetry{message, signedInAccountGuid().value_or(QString()), false,
                            status ? int(*status) : -1});
  }
  co_return queued;
}

QCoro::Task<> MessageManagerBase::markMessageAsRead(std::shared_ptr<ChatMessage> message) {
  if (message->readDate) co_return;
  // Set before the first await, so a second call made while this one is suspended returns at the
  // check above and queues no second receipt.
  message->readDate = DateTime::nowUtc();
  std::shared_ptr<Chat> chat = controllerChat(message->chatGuid);
  if (!chat) co_return;
  co_await saveMessageForChat(message, chat, true);
  // One's own message is saved as read, but nobody is waiting for a receipt.
  if (message->senderGuid == signedInAccountGuid()) co_return;
  auto locker = co_await _mutex.lock();
  const bool stored = co_await storeReadMark(message);
  if (!stored)
    keepForRetry(StoreRetry{message, signedInAccountGuid().value_or(QString()), true, -1});
}

// Keeps an entry just while the store is known to be failing; a refusal for another reason is not
// repeated. A message can be kept twice, once for sending and once for its read mark, but not
// twice for the same purpose. Messages are compared by object, not by GUID.
void MessageManagerBase::keepForRetry(StoreRetry retry) {
  if (!StoreWriteFaults::instance().isFailing()) return;
  const auto same = std::find_if(_storeRetries.begin(), _storeRetries.end(), [&](const auto& kept) {
    return kept.message == retry.message && kept.readMark == retry.readMark;
  });
  if (same == _storeRetries.end()) _storeRetries.push_back(std::move(retry));
  armStoreRetry();
}

void MessageManagerBase::armStoreRetry() {
  if (!_storeRetryTimer) _storeRetryTimer = Clock::instance().createTimer();
  // A running round arms the timer itself at its end. A timer already active keeps its delay, so a
  // burst of failures neither postpones the next retry nor doubles the delay several times.
  if (_retrying || _storeRetryTimer->isActive()) return;
  _storeRetryDelay = _storeRetryDelay.count() == 0
                         ? kFirstStoreRetry
                         : std::min(_storeRetryDelay * 2, kLongestStoreRetry);
  _storeRetryTimer->start(_storeRetryDelay,
                          [this] { runDetached(retryStores(), QStringLiteral("retryStores")); });
}

void MessageManagerBase::dropStoreRetries() {
  _storeRetries.clear();
  // A test's clock owns the timer: the next retry makes one of the clock then installed.
  _storeRetryTimer.reset();
  // Zero makes the next failure start again at the shortest delay.
  _storeRetryDelay = std::chrono::milliseconds(0);
}

// Works through the kept entries in their order and stops at the first that fails. Entries that
// belong to an account other than the signed-in one are dropped from the list.
QCoro::Task<> MessageManagerBase::retryStores() {
  if (_retrying) co_return;
  _retrying = true;
  // Clears the flag even if an await below throws; a flag left set would block every later round.
  const auto done = qScopeGuard([this] { _retrying = false; });
  const QString account = signedInAccountGuid().value_or(QString());
  // Takes the list and leaves an empty one behind, because keepForRetry may add entries while this
  // round is suspended. Those are appended after the unfinished ones below.
  auto pending = std::exchange(_storeRetries, {});
  std::vector<StoreRetry> again;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    StoreRetry& retry = pending[i];
    // Another account's message stays in that account's cache, written with it.
    if (retry.accountGuid != account) continue;
    bool stored = false;
    if (retry.readMark) {
      auto locker = co_await _mutex.lock();
      stored = co_await storeReadMark(retry.message);
    } else {
      // Puts back the status from before the failed attempt, which had set it to error.
      if (retry.sendStatus < 0) {
        retry.message->sendStatus.reset();
      } else {
        retry.message->sendStatus = SendMessageStatus(retry.sendStatus);
      }
      stored = co_await storeAndQueue(retry.message);
    }
    if (stored) {
      messageManagerBaseLogger.info(QStringLiteral("retryStores: ") + retry.message->guid() +
                                    QStringLiteral(" stored"));
      continue;
    }
    // One failure is enough to know the disk is still full: the rest wait with it.
    again.push_back(std::move(retry));
    // Keeps the order: if the second of four entries fails, the first is done and the second,
    // third and fourth wait for the next round.
    for (std::size_t j = i + 1; j < pending.size(); ++j) again.push_back(std::move(pending[j]));
    break;
  }
  for (auto& retry : _storeRetries) again.push_back(std::move(retry));
  _storeRetries = std::move(again);
  // Cleared by hand, because armStoreRetry does nothing while the flag is set and the scope guard
  // would run too late for it.
  _retrying = false;
  if (_storeRetries.empty()) {
    _storeRetryDelay = std::chrono::milliseconds(0);
    co_return;
  }
  armStoreRetry();
}

// Removes the message with its attachments, corrects the chat's counters and last message, and
// reports the deletion if the chat's setting or the caller asks for it. An unknown GUID does
// nothing at all. The shared pointer keeps the object alive, so its flags and chat GUID can still
// be read after the row is gone.
QCoro::Task<> MessageManagerBase::deleteMessage(QString guid, bool forceOnAllDevices,
                                                bool keepOutgoingRecord) {
  std::shared_ptr<ChatMessage> message = co_await MessagesDbProvider::instance().loadMessage(guid);
  if (!message) co_return;
  if (const auto& attachments = modelServices().attachments) {
    co_await attachments->deleteAttachmentsOfMessage(message.get());
  }
  co_await MessagesDbProvider::instance().deleteMessage(message);
  std::shared_ptr<Chat> chat = controllerChat(message->chatGuid);
  if (chat) {
    // The chat would otherwise go on showing the deleted message as its last one.
    if (chat->lastMessage && chat->lastMessage->guid() == guid) {
      chat->lastMessage.reset();
      chat->chatListRep.reset();
    }
    if (message->starred) chat->removeStarred();
    if (message->pinned) chat->removePinned();
    if (message->flag) chat->removeFlagged();
    // An unread message taken away lowers the badge now, not at the next arrival.
    if (ChatControllerSource* chats = ChatControllerSource::instance()) {
      chat->setUnreadCount(co_await chats->recalculateTotalUnreadCount(chat->guid()));
    }
    saveChat(chat, false);
  }
  // Without a known chat the setting is asked for with no GUID.
  const std::optional<QString> chatGuid =
      chat ? std::optional<QString>(chat->guid()) : std::nullopt;
  if (deletesOnAllDevices(chatGuid) || forceOnAllDevices) {
    OutgoingController& outgoing = OutgoingController::instance();
    // The deletion reaches the backend as a read mark; with receipts off for the chat it must
    // not tell the sender that the message was read. Only here is the chat still known.
    const bool receipts = chatGuid ? sendsReadReceipts(*chatGuid) : sendsReadReceipts(QString());
    if (receipts) {
      co_await outgoing.addOutgoingMessageDeletedMessage(guid);
    } else {
      co_await outgoing.addOutgoingMessageReadWithoutReadReceiptMessage(guid);
    }
  }
  // The message's own queued record goes too, unless the caller still needs it.
  if (!keepOutgoingRecord) co_await OutgoingController::instance().deleteOutgoingMessage(message);
}

// Gives the message a new GUID and saves it with its chat. Callers must go on with the returned
// message, since the rename may produce another object than the one passed in.
QCoro::Task<std::shared_ptr<ChatMessage>> MessageManagerBase::messageGuidChanged(
    std::shared_ptr<ChatMessage> message, QString newGuid) {
  std::shared_ptr<ChatMessage> renamed = message;
  std::shared_ptr<Chat> chat = controllerChat(message->chatGuid);
  // Renaming onto the GUID it has would remove the message as its own old entry.
  if (newGuid != message->guid()) {
    // The renamed copy takes the old message's place as the chat's last message.
    if (chat && chat->lastMessage && chat->lastMessage->guid() == message->guid()) {
      chat->lastMessage.reset();
    }
    renamed = co_await MessagesDbProvider::instance().changeMessageGuid(message, newGuid);
    // If the rename yields nothing the old message is used, so the save below and the caller still
    // have one.
    if (!renamed) renamed = message;
    if (const auto attachment = renamed->attachment()) {
      if (const auto& attachments = enginePorts().attachments) {
        // Attachment files are assigned to a message by GUID, so their owner has to change with
        // it.
        co_await attachments->setNewFileOwner(attachment->guid(), newGuid);
      }
    }
  }
  // Also runs when the GUID stays the same, and sets the chat's last message that may have been
  // cleared above.
  co_await saveMessageForChat(renamed, chat);
  co_return renamed;
}

QCoro::Task<> MessageManagerBase::addEditHistory(std::shared_ptr<ChatMessage> command) {
  if (!command->chatMessageData || !command->chatMessageData->editOrDeleteMessage) co_return;
  const EditOrDeleteMessage edit = *command->chatMessageData->editOrDeleteMessage;
  std::shared_ptr<ChatMessage> target = co_await getMessageWithGuid(edit.targetGuid);
  if (!target) co_return;
  // The sender that counts is the one on the wire: the content's claim must agree with it.
  if (!command->senderGuid || command->senderGuid != target->senderGuid ||
      edit.senderGuid != *command->senderGuid) {
    messageManagerBaseLogger.warning(QStringLiteral("addEditHistory: ") + command->guid() +
                                     QStringLiteral(" not from the sender of ") + edit.targetGuid +
                                     QStringLiteral(" - ignored"));
    co_return;
  }
  co_await target->addEditHistory(edit);
  // The history is already changed on the target when this returns; saving it and telling the
  // listeners goes on detached, with the task holding its own reference to the target.
  runDetached(updateMessageWithChat(target), QStringLiteral("addEditHistory"));
}

QCoro::Task<> MessageManagerBase::addTapBack(std::shared_ptr<ChatMessage> reaction) {
  if (!reaction->chatMessageData || !reaction->chatMessageData->tapBackMessage) co_return;
  TapBackMessage tapBack = *reaction->chatMessageData->tapBackMessage;
  // The sender is the one on the wire, whatever the content claims.
  if (!reaction->senderGuid) co_return;
  tapBack.senderGuid = *reaction->senderGuid;
  std::shared_ptr<ChatMessage> target = co_await getMessageWithGuid(tapBack.targetGuid);
  if (!target) co_return;
  // Unlike an edit, a reaction may come from someone other than the target's sender, so the chat
  // is compared here and not the sender.
  if (target->chatGuid != reaction->chatGuid) {
    messageManagerBaseLogger.warning(QStringLiteral("addTapBack: ") + reaction->guid() +
                                     QStringLiteral(" not in the chat of ") + tapBack.targetGuid +
                                     QStringLiteral(" - ignored"));
    co_return;
  }
  // False means that the target took no change, so nothing is saved and no listener is told.
  if (!target->addTapBack(tapBack)) co_return;
  co_await updateMessageWithChat(target);
}

// The result is null when there is no such message; addEditHistory and addTapBack then end without
// doing anything.
QCoro::Task<std::shared_ptr<ChatMessage>> MessageManagerBase::getMessageWithGuid(QString guid) {
  auto message = co_await MessagesDbProvider::instance().loadMessage(std::move(guid));
  co_return message;
}

}  // namespace mervo
