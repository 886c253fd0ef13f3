// Recording fakes of the processors' ports.
#pragma once

#include "controller/processor_ports.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/contact.h"
#include "model/group.h"
#include "model/private_chat.h"

#include <QMap>
#include <QSet>
#include <QStringList>

#include <functional>
#include <map>

namespace mervo::test {

// Answers from plain fields that a test may change at any time. The defaults let everything
// through, so a test only has to set the restriction it is about.
class FakeProcessorSettings : public ProcessorSettings {
 public:
  AllowedChatPartners partners = AllowedChatPartners::everybody;
  AllowedChatPartners inviters = AllowedChatPartners::everybody;
  bool privateCalls = true;
  bool groupCalls = true;
  bool syncReadStatus = true;
  // Empty until the setter runs, which lets a test tell a value that was never set from one set to
  // false.
  std::optional<bool> onlineAndTyping;

  AllowedChatPartners allowedChatPartners() const override { return partners; }
  AllowedChatPartners allowGroupInvitationSenders() const override { return inviters; }
  bool enablePrivateCalls() const override { return privateCalls; }
  bool enableGroupCalls() const override { return groupCalls; }
  bool syncChatReadStatus() const override { return syncReadStatus; }
  void setShowOnlineStatusAndTyping(bool value) override { onlineAndTyping = value; }
};

// Logs each call that could change something as a line of text, so tests can compare both the
// calls and their order. isSystemContact is a plain query and leaves no line.
class FakeProcessorContacts : public ProcessorContacts {
 public:
  QSet<QString> systemContacts;
  QStringList calls;
  std::map<QString, std::shared_ptr<Contact>> server;

  bool isSystemContact(const QString& guid) const override { return systemContacts.contains(guid); }
  // As the contact manager collects: profile key, nickname, trust and (with adoptKey) the key.
  void collectContactForUpdate(std::shared_ptr<Contact> contact,
                               std::shared_ptr<ChatMessage> message, bool changed,
                               bool adoptKey) override {
    // Logged before the contact is changed. The flags appear as digits, for example changed=0
    // key=1.
    calls << QStringLiteral("collect %1 changed=%2 key=%3")
                 .arg(contact->guid())
                 .arg(changed)
                 .arg(adoptKey);
    // A message without a nickname leaves the contact's present one alone.
    if (message->senderNickname) contact->setNickname(message->senderNickname);
    // A verified contact must not drop back to the lower status just because another message
    // arrives.
    if (contact->trustStatus() != TrustStatus::verified) {
      contact->setTrustStatus(TrustStatus::messageExchanged);
    }
    // The flag and a key are both needed; a message without a key never clears the stored secret.
    if (adoptKey && message->key) contact->setSharedSecret(message->key);
  }
  QCoro::Task<std::shared_ptr<Contact>> updateContactFromServer(QString guid) override {
    calls << "updateFromServer " + guid;
    // find is used because indexing would add an empty entry for an unknown guid. Unknown guids
    // give null.
    const auto it = server.find(guid);
    co_return it == server.end() ? nullptr : it->second;
  }
  QCoro::Task<> contactUpdatedInPrivateIndex(QString guid) override {
    calls << "privateIndex " + guid;
    co_return;
  }
};

// Mostly logs and hands out prepared answers. Only createSystemChat and confirmChat do something
// real: the first makes a new chat on each call, the second marks the chat as confirmed.
class FakeProcessorChats : public ProcessorChats {
 public:
  QStringList calls;
  // The answer for each new private chat, whichever partner is asked for; the partner shows up
  // only in the log.
  NewPrivateChat nextPrivateChat;
  // The group service's answer; null: nothing.
  std::function<std::shared_ptr<Group>(std::shared_ptr<Group>)> groupInfo;
  // Runs after the chat has been marked as confirmed, so the hook already sees the new state.
  std::function<void(std::shared_ptr<Chat>)> onConfirm;

  std::shared_ptr<Chat> createSystemChat(QString chatGuid) override {
    calls << "system " + chatGuid;
    return std::make_shared<PrivateChat>(chatGuid, true, ChatType::system);
  }
  QCoro::Task<NewPrivateChat> addNewPrivateChatForIncomingMessage(QString partner,
                                                                  bool coupling) override {
    calls << QStringLiteral("newPrivate %1 %2").arg(partner).arg(coupling);
    co_return nextPrivateChat;
  }
  // The deletion is only logged; the chat object itself is left unchanged.
  QCoro::Task<> deleteChat(std::shared_ptr<Chat> chat, bool localOnly) override {
    calls << QStringLiteral("delete %1 %2").arg(chat->guid()).arg(localOnly);
    co_return;
  }
  QCoro::Task<> confirmChat(std::shared_ptr<Chat> chat) override {
    calls << "confirm " + chat->guid();
    chat->confirmed = true;
    if (onConfirm) onConfirm(chat);
    co_return;
  }
  QCoro::Task<std::shared_ptr<Group>> updateGroupInfoFromServer(
      std::shared_ptr<Group> group) override {
    calls << "refresh " + group->guid();
    // Calling an empty std::function throws, so the hook is tested first and a missing one counts
    // as no answer.
    co_return groupInfo ? groupInfo(group) : nullptr;
  }
};

// The encryption info itself is not kept, so a test can check that the call was made but not what
// it carried.
class FakeProcessorCompany : public ProcessorCompany {
 public:
  QStringList calls;
  QCoro::Task<> refreshCompanyContacts(bool force) override {
    calls << QStringLiteral("refresh %1").arg(force);
    co_return;
  }
  QCoro::Task<> processCompanyEncryptionInfo(CompanyEncryptionInfo) override {
    calls << QStringLiteral("encryptionInfo");
    co_return;
  }
};

// Nothing is loaded or queued here. The two download calls use different words in the log, so a
// test can see which of the lists a message was meant for.
class FakeProcessorAttachments : public ProcessorAttachments {
 public:
  QStringList calls;
  QCoro::Task<> initFileDataForMessageAttachment(std::shared_ptr<ChatMessage> message) override {
    calls << "init " + message->guid();
    co_return;
  }
  void addMessagesToDownload(std::shared_ptr<ChatMessage> message) override {
    calls << "download " + message->guid();
  }
  void addCouplingMessagesToDownload(std::shared_ptr<ChatMessage> message) override {
    calls << "couplingDownload " + message->guid();
  }
};

// Logs the message guid followed by the guid of the chat or group, which also shows where a
// notification would have belonged.
class FakeProcessorNotifications : public ProcessorNotifications {
 public:
  QStringList calls;
  QCoro::Task<> notifyRegularMessage(std::shared_ptr<ChatMessage> message,
                                     std::shared_ptr<Chat> chat) override {
    calls << "notify " + message->guid() + " " + chat->guid();
    co_return;
  }
  QCoro::Task<> groupInvitationNotification(std::shared_ptr<ChatMessage> message,
                                            std::shared_ptr<Group> group) override {
    calls << "invitation " + message->guid() + " " + group->guid();
    co_return;
  }
};

// The call state is set by the test alone. stopCalling and the other events are logged but don't
// change ringing, callingOut or callChat, so a test that needs the state after a call has to set
// it itself.
class FakeProcessorCalls : public ProcessorCalls {
 public:
  QStringList calls;
  bool ringing = false;
  bool callingOut = false;
  QCoro::Task<> voipCallReceived(std::shared_ptr<ChatMessage> message) override {
    calls << "received " + message->guid();
    co_return;
  }
  void stopCalling(bool withDecline) override {
    calls << QStringLiteral("stop %1").arg(withDecline);
  }
  void voipCallAccepted(std::shared_ptr<ChatMessage> message) override {
    calls << "accepted " + message->guid();
  }
  bool isRinging() const override { return ringing; }
  bool isCallingOut() const override { return callingOut; }
  std::optional<QString> callChatGuid() const override { return callChat; }
  std::optional<QString> callChat;
};

// Defaults to an unknown own device and an online status that is present.
class FakeProcessorServices : public ProcessorServices {
 public:
  QStringList calls;
  std::optional<QString> ownDevice;
  bool onlineStatus = true;
  QCoro::Task<> loadDevices() override {
    calls << QStringLiteral("loadDevices");
    co_return;
  }
  std::optional<QString> ownDeviceGuid() const override { return ownDevice; }
  // Succeeds for any group, so only the log tells which invitation was declined.
  QCoro::Task<bool> declineInvitation(QString groupGuid) override {
    calls << "decline " + groupGuid;
    co_return true;
  }
  QCoro::Task<bool> haveOwnOnlineStatus() override { co_return onlineStatus; }
};

// One fake for each port. The members are shared pointers, so a change made to a fake after
// install() is seen by the code under test, and a copy of the struct refers to the same fakes.
struct ProcessorFakes {
  std::shared_ptr<FakeProcessorSettings> settings = std::make_shared<FakeProcessorSettings>();
  std::shared_ptr<FakeProcessorContacts> contacts = std::make_shared<FakeProcessorContacts>();
  std::shared_ptr<FakeProcessorChats> chats = std::make_shared<FakeProcessorChats>();
  std::shared_ptr<FakeProcessorCompany> company = std::make_shared<FakeProcessorCompany>();
  std::shared_ptr<FakeProcessorAttachments> attachments =
      std::make_shared<FakeProcessorAttachments>();
  std::shared_ptr<FakeProcessorNotifications> notifications =
      std::make_shared<FakeProcessorNotifications>();
  std::shared_ptr<FakeProcessorCalls> calls = std::make_shared<FakeProcessorCalls>();
  std::shared_ptr<FakeProcessorServices> services = std::make_shared<FakeProcessorServices>();

  // The list is matched by position, so its order has to follow the field order of the ports
  // struct. Installing replaces the whole set of ports at once.
  void install() const {
    setProcessorPorts(
        {settings, contacts, chats, company, attachments, notifications, calls, services});
  }
};

}  // namespace mervo::test
