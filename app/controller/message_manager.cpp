/*
 * Joins the chat-wide message operations to the database, the server transport and the processors
 * that others install in the engine ports. The import after a device coupling runs in two steps:
 * the records' GUIDs are exchanged for wire messages, and these are converted and handed to the
 * regular or the control processor by their type. Single messages are removed through
 * deleteMessage of the base class, while emptying a chat works on the database providers directly.
 */
#include "controller/message_manager.h"

#include "api/pb_functions.h"
#include "controller/engine_ports.h"
#include "controller/message_transport.h"
#include "database/providers/chats_db_provider.h"
#include "database/providers/messages_db_provider.h"
#include "functions/logger.h"
#include "model/chat.h"
#include "model/chat_message.h"

namespace mervo {
namespace {

const Logger messageManagerLogger(QStringLiteral("MessageManager"));

}  // namespace

MessageManager& MessageManager::instance() {
  // Never destroyed: detached tasks may still use it while the process ends.
  static auto* manager = new MessageManager();
  return *manager;
}

QCoro::Task<bool> MessageManager::processNewRegularMessage(
    std::shared_ptr<ChatMessage> message, bool shouldNotify,
    std::optional<DeviceCouplingMessage> couplingMessage) {
  const auto processors = enginePorts().processors;
  // With no processors installed the answer is false, so the message is tried again later instead
  // of being taken as handled.
  if (!processors) co_return false;
  const bool handled = co_await processors->processNewRegularMessage(
      std::move(message), shouldNotify, std::move(couplingMessage));
  co_return handled;
}

QCoro::Task<bool> MessageManager::processNewControlMessage(std::shared_ptr<ChatMessage> message) {
  const auto processors = enginePorts().processors;
  if (!processors) co_return false;
  const bool handled = co_await processors->processNewControlMessage(std::move(message));
  co_return handled;
}

QCoro::Task<> MessageManager::emptyChat(std::shared_ptr<Chat> chat) {
  MessagesDbProvider& messages = MessagesDbProvider::instance();
  MessagesDbProvider::MessageQuery query;
  query.chatGuid = chat->guid();
  // The messages are loaded before their rows go, because the attachment manager needs them to
  // find what to delete.
  std::vector<std::shared_ptr<ChatMessage>> all = co_await messages.loadMessagesForChat(query);
  if (!all.empty()) {
    if (const auto& attachments = enginePorts().attachments) {
      co_await attachments->deleteAttachmentsOfMessageList(std::move(all));
    }
  }
  // Both describe messages that are about to go, so they are cleared before the chat is saved
  // below.
  chat->chatListRep.reset();
  chat->lastMessage.reset();
  co_await messages.deleteMessagesOfChat(chat->guid());
  ChatsDbProvider::instance().saveChat(chat);
}

QCoro::Task<> MessageManager::destroySelfDestructingMessage(std::shared_ptr<ChatMessage> message) {
  // The true forces the deletion onto all devices, whatever the chat's setting says.
  co_await deleteMessage(message->guid(), true);
}

QCoro::Task<> MessageManager::selfDestructingMessageViewStarted(
    std::shared_ptr<ChatMessage> message, std::shared_ptr<Chat> chat) {
  if (!message->chatMessageData || !message->chatMessageData->destructionInfo) co_return;
  const DestructionInfo info = *message->chatMessageData->destructionInfo;
  const DateTime now = DateTime::nowUtc();
  // The first call fixes the start of viewing and later calls keep it, so opening the message
  // again does not extend its life.
  const DateTime viewStart = message->selfDestructViewStart.value_or(now);
  message->selfDestructViewStart = viewStart;
  // Either limit is enough, and both must be passed, not just reached: with a ttl of 30 and a view
  // begun at 12:00:00, a call at exactly 12:00:30 still saves the message and one at 12:00:31
  // deletes it.
  const bool expired = (info.ttl && now > viewStart.addSeconds(*info.ttl)) ||
                       (info.destructionTime && now > *info.destructionTime);
  if (expired) {
    co_await deleteMessage(message->guid(), true);
  } else {
    co_await saveMessageForChat(message, std::move(chat));
  }
}

QCoro::Task<> MessageManager::deleteScheduledMessage(std::shared_ptr<ChatMessage> message) {
  QStringList guids{message->guid()};
  const bool removed = co_await MessageTransport::instance().deleteScheduledMessages(guids);
  if (removed) co_await deleteMessage(message->guid(), true);
}

QCoro::Task<bool> MessageManager::retrieveMessagesFromDeviceCoupling(
    std::vector<DeviceCouplingMessage> records) {
  std::map<QString, DeviceCouplingMessage> byGuid;
  QStringList order;
  for (DeviceCouplingMessage& record : records) {
    // Tested before the insert, so a repeated GUID is requested once, at its first position, while
    // its last record wins: records A1, B, A2 request A, B and keep A2.
    if (!byGuid.contains(record.guid)) order << record.guid;
    byGuid.insert_or_assign(record.guid, std::move(record));
  }
  auto messages = co_await MessageTransport::instance().retrieveMessagesWithGuids(order);
  messageManagerLogger.info(
      QStringLiteral("retrieveMessagesFromDeviceCoupling: length = ") +
      (messages ? QString::number(messages->size()) : QStringLiteral("null")));
  // A missing list is a failed request. An empty list still goes through the import, which then
  // returns false because nothing was dealt with.
  if (!messages) co_return false;
  const bool processed =
      co_await processNewCouplingMessages(std::move(*messages), std::move(byGuid));
  co_return processed;
}

QCoro::Task<bool> MessageManager::processNewCouplingMessages(
    std::vector<net::mervo::pb::ChatMessage> messages,
    std::map<QString, DeviceCouplingMessage> records) {
  messageManagerLogger.info(
      QStringLiteral("processNewCouplingMessages: Processing %1 messages").arg(messages.size()));
  // Becomes true with the first message dealt with, so true does not mean that all of them were.
  bool result = false;
  for (const net::mervo::pb::ChatMessage& wire : messages) {
    net::mervo::pb::ChatMessage copy = wire;
    std::shared_ptr<ChatMessage> message = co_await messageFromPb(std::move(copy));
    if (!message) {
      result = true;  // counts as dealt with; the import goes on
      continue;
    }
    if (message->type == ChatMessageType::controlMessage) {
      const bool applied = co_await processNewControlMessage(message);
      if (applied) result = true;
    } else if (message->type == ChatMessageType::regularMessage) {
      std::optional<DeviceCouplingMessage> record;
      // A message without a record is still processed, just without coupling details. The false in
      // the call below keeps imported history from raising notifications.
      if (auto it = records.find(message->guid()); it != records.end()) record = it->second;
      const bool stored = co_await processNewRegularMessage(message, false, std::move(record));
      if (stored) result = true;
    }
  }
  // Runs once after the whole import rather than per message, even when nothing was stored.
  if (const auto& contacts = enginePorts().contacts) co_await contacts->updateCollectedContacts();
  co_return result;
}

}  // namespace mervo
