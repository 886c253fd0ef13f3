// Recording fakes of the engine's ports and a small chat cache for the store operations.
#pragma once

#include "controller/engine_ports.h"
#include "controller/message_transport.h"
#include "database/providers/chats_db_provider.h"
#include "database/providers/messages_db_provider.h"
#include "middleware/providers/list_model_services.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/contact.h"
#include "model/outgoing_message.h"
#include "net/mervo/pb/chat_message.pb.h"

#include <QMap>
#include <QSet>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>

namespace mervo::test {

class FakeEngineSettings : public EngineSettings {
 public:
  bool readReceipts = true;
  bool deleteOnAllDevices = true;
  QSet<QString> receiptsOffFor;
  QStringList deletedChats;

  bool shouldSendReadReceiptsForChat(const QString& chatGuid) const override {
    return readReceipts && !receiptsOffFor.contains(chatGuid);
  }
  bool deleteOnAllDevicesForChat(const std::optional<QString>&) const override {
    return deleteOnAllDevices;
  }
  QCoro::Task<> chatDeleted(std::shared_ptr<Chat> chat) override {
    deletedChats << chat->guid();
    co_return;
  }
};

class FakeEngineAttachments : public EngineAttachments {
 public:
  QStringList calls;
  QCoro::Task<> downloadAttachmentOfMessage(std::shared_ptr<ChatMessage> message) override {
    calls << "download " + message->guid();
    co_return;
  }
  QCoro::Task<> downloadAttachmentsOfMessages() override {
    calls << QStringLiteral("downloadAll");
    co_return;
  }
  QCoro::Task<> deleteAttachmentsOfMessageList(
      std::vector<std::shared_ptr<ChatMessage>> messages) override {
    calls << QStringLiteral("deleteList %1").arg(messages.size());
    co_return;
  }
  QCoro::Task<> setNewFileOwner(QString fileGuid, QString ownerGuid) override {
    calls << "owner " + fileGuid + " " + ownerGuid;
    co_return;
  }
};

class FakeEngineContacts : public EngineContacts {
 public:
  QStringList calls;
  QStringList privateGuids;
  // The server's users by GUID; a GUID not listed is unknown (404).
  std::map<QString, std::shared_ptr<Contact>> server;
  int serverStatus = 1;  // RESPONSE_STATUS_OK
  std::vector<std::pair<std::shared_ptr<Contact>, bool>> stored;

  QCoro::Task<> confirmContactWithGuid(QString guid) override {
    calls << "confirm " + guid;
    co_return;
  }
  QStringList privateContactGuids() const override { return privateGuids; }
  QCoro::Task<> refreshBlockedUserList() override {
    calls << QStringLiteral("blocked");
    co_return;
  }
  QCoro::Task<> updateCollectedContacts() override {
    calls << QStringLiteral("collected");
    co_return;
  }
  QCoro::Task<std::shared_ptr<Contact>> findContactOnServer(QString guid) override {
    calls << "find " + guid;
    const auto it = server.find(guid);
    co_return it == server.end() ? std::shared_ptr<Contact>() : it->second;
  }
  QCoro::Task<ContactLookup> findContactOnServerRaw(QString guid) override {
    calls << "findRaw " + guid;
    ContactLookup lookup;
    lookup.responseStatus = serverStatus;
    if (serverStatus == 1) {
      lookup.contacts.emplace();
      if (auto it = server.find(guid); it != server.end()) lookup.contacts->push_back(it->second);
    }
    co_return lookup;
  }
  QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact> contact,
                                            bool storeInPrivateIndex) override {
    stored.emplace_back(contact, storeInPrivateIndex);
    co_return true;
  }
  QCoro::Task<> loadMissingContactsFromServer(QStringList guids) override {
    calls << "loadMissing " + guids.join(QLatin1Char(','));
    co_return;
  }
};

class FakeProcessors : public EngineMessageProcessors {
 public:
  QStringList regular;
  QStringList control;
  // The answer per GUID; true when not listed.
  QMap<QString, bool> answers;
  std::function<void(const std::shared_ptr<ChatMessage>&)> onRegular;

  QCoro::Task<bool> processNewRegularMessage(std::shared_ptr<ChatMessage> message, bool notify,
                                             std::optional<DeviceCouplingMessage>) override {
    regular << message->guid() + (notify ? QString() : QStringLiteral(" silent"));
    if (onRegular) onRegular(message);
    co_return answers.value(message->guid(), true);
  }
  QCoro::Task<bool> processNewControlMessage(std::shared_ptr<ChatMessage> message) override {
    control << message->guid();
    co_return answers.value(message->guid(), true);
  }
};

// A chat map over the chats table, as the chat controller keeps it.
class FakeChats : public ChatControllerSource {
 public:
  FakeChats() { ChatControllerSource::setInstance(this); }
  ~FakeChats() override { ChatControllerSource::setInstance(nullptr); }

  std::map<QString, std::shared_ptr<Chat>> chats;
  int notifiedSaves = 0;

  void add(std::shared_ptr<Chat> chat) { chats[chat->guid()] = chat; }
  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override {
    const auto it = chats.find(guid);
    return it == chats.end() ? nullptr : it->second;
  }
  bool saveChat(std::shared_ptr<Chat> chat, bool notify) override {
    chats[chat->guid()] = chat;
    ChatsDbProvider::instance().saveChat(chat);
    notifiedSaves += notify;
    return true;
  }
  QCoro::Task<qint64> recalculateTotalUnreadCount(std::optional<QString> chatGuid) override {
    const int count = co_await MessagesDbProvider::instance().numMessagesOfType(
        chatGuid, std::nullopt, std::nullopt, true);
    co_return count;
  }
  QCoro::Task<bool> hasChatStarredMessages(std::shared_ptr<Chat>) override { co_return false; }
  QCoro::Task<bool> hasChatScheduledMessages(std::shared_ptr<Chat>) override { co_return false; }
};

// Scripted answers of the message service; calls are recorded.
class FakeTransport : public MessageTransport {
 public:
  QStringList calls;
  // Answers of the sends in order; when empty, completed with the record's GUID kept.
  std::deque<std::optional<SendMessageInfo>> sendAnswers;
  bool markAnswer = true;
  bool scheduledAnswer = true;
  std::optional<std::vector<net::mervo::pb::ChatMessage>> retrieved;
  std::vector<QStringList> markedRead;
  std::vector<QStringList> markedReadWithoutReceipt;

  QCoro::Task<std::optional<SendMessageInfo>> sendChatMessage(
      std::shared_ptr<OutgoingMessage> record) override;
  QCoro::Task<bool> markMessagesAsRead(QStringList guids) override {
    calls << "markRead " + guids.join(QLatin1Char(','));
    markedRead.push_back(guids);
    co_return markAnswer;
  }
  QCoro::Task<bool> markMessagesAsReadWithoutReadReceipt(QStringList guids) override {
    calls << "markReadNoReceipt " + guids.join(QLatin1Char(','));
    markedReadWithoutReceipt.push_back(guids);
    co_return markAnswer;
  }
  QCoro::Task<bool> deleteScheduledMessages(QStringList guids) override {
    calls << "removeScheduled " + guids.join(QLatin1Char(','));
    co_return scheduledAnswer;
  }
  QCoro::Task<std::optional<std::vector<net::mervo::pb::ChatMessage>>> retrieveMessagesWithGuids(
      QStringList guids) override {
    calls << "retrieve " + guids.join(QLatin1Char(','));
    co_return retrieved;
  }
};

inline QCoro::Task<std::optional<SendMessageInfo>> FakeTransport::sendChatMessage(
    std::shared_ptr<OutgoingMessage> record) {
  calls << "send " + record->guid();
  if (sendAnswers.empty()) co_return SendMessageInfo{SendMessageStatus::completed, std::nullopt};
  std::optional<SendMessageInfo> answer = sendAnswers.front();
  sendAnswers.pop_front();
  co_return answer;
}

}  // namespace mervo::test
