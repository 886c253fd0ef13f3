// What the regular and control message processors ask of subsystems that land beside them: the
// account's settings, the contact manager's further operations, the chat controller's chat
// creation and group refresh, the company functions, the attachment manager, the notification
// manager, the call manager, the device manager and the group and user-status services. One
// small interface per owner; a missing one behaves as "nothing there" (default settings, no
// system contacts, no chat created, nothing refreshed, no prompt).
#pragma once

#include "functions/date_time.h"
#include "model/company_info.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

class Chat;
class ChatMessage;
class Contact;
class Group;
class PrivateChat;
struct CompanyEncryptionInfo;

// The account's settings the processors read and write.
class ProcessorSettings {
 public:
  virtual ~ProcessorSettings() = default;
  // "kAllowedChatPartners", "kAllowGroupInvitationSenders": missing or unknown = everybody.
  virtual AllowedChatPartners allowedChatPartners() const = 0;
  virtual AllowedChatPartners allowGroupInvitationSenders() const = 0;
  virtual bool enablePrivateCalls() const = 0;  // "kEnablePrivateCalls", true
  virtual bool enableGroupCalls() const = 0;    // "kEnableGroupCalls", true
  virtual bool syncChatReadStatus() const = 0;  // "kSyncChatReadStatus", true
  // "kShouldShowOnlineStatus" and "kShouldShowTypingIndicators".
  virtual void setShowOnlineStatusAndTyping(bool value) = 0;
};

// ContactManager, beyond the engine's and the model's ports.
class ProcessorContacts {
 public:
  virtual ~ProcessorContacts() = default;
  virtual bool isSystemContact(const QString& guid) const = 0;
  // Takes the message's profile key and nickname, raises the trust status and, only with
  // adoptKey, the message key as shared secret; stored at the end of the incoming pass.
  virtual void collectContactForUpdate(std::shared_ptr<Contact> contact,
                                       std::shared_ptr<ChatMessage> message, bool lastOnlineChanged,
                                       bool adoptKey) = 0;
  virtual QCoro::Task<std::shared_ptr<Contact>> updateContactFromServer(QString guid) = 0;
  virtual QCoro::Task<> contactUpdatedInPrivateIndex(QString guid) = 0;
};

// A private chat made for an incoming message: the wire ResponseStatus and the chat.
struct NewPrivateChat {
  int responseStatus = 0;
  std::shared_ptr<PrivateChat> chat;
};

// ChatController's operations beyond the chat map.
class ProcessorChats {
 public:
  virtual ~ProcessorChats() = default;
  virtual std::shared_ptr<Chat> createSystemChat(QString chatGuid) = 0;
  virtual QCoro::Task<NewPrivateChat> addNewPrivateChatForIncomingMessage(QString partnerGuid,
                                                                          bool isCoupling) = 0;
  virtual QCoro::Task<> deleteChat(std::shared_ptr<Chat> chat, bool localOnly) = 0;
  virtual QCoro::Task<> confirmChat(std::shared_ptr<Chat> chat) = 0;
  // Null when the group service gave nothing; the group is then not saved.
  virtual QCoro::Task<std::shared_ptr<Group>> updateGroupInfoFromServer(
      std::shared_ptr<Group> group) = 0;
};

// The company functions.
class ProcessorCompany {
 public:
  virtual ~ProcessorCompany() = default;
  virtual QCoro::Task<> refreshCompanyContacts(bool force) = 0;
  virtual QCoro::Task<> processCompanyEncryptionInfo(CompanyEncryptionInfo info) = 0;
};

// AttachmentManager as the regular processor uses it.
class ProcessorAttachments {
 public:
  virtual ~ProcessorAttachments() = default;
  virtual QCoro::Task<> initFileDataForMessageAttachment(std::shared_ptr<ChatMessage> message) = 0;
  virtual void addMessagesToDownload(std::shared_ptr<ChatMessage> message) = 0;
  virtual void addCouplingMessagesToDownload(std::shared_ptr<ChatMessage> message) = 0;
};

// NotificationManager.
class ProcessorNotifications {
 public:
  virtual ~ProcessorNotifications() = default;
  virtual QCoro::Task<> notifyRegularMessage(std::shared_ptr<ChatMessage> message,
                                             std::shared_ptr<Chat> chat) = 0;
  virtual QCoro::Task<> groupInvitationNotification(std::shared_ptr<ChatMessage> message,
                                                    std::shared_ptr<Group> group) = 0;
};

// VoipCallManager.
class ProcessorCalls {
 public:
  virtual ~ProcessorCalls() = default;
  virtual QCoro::Task<> voipCallReceived(std::shared_ptr<ChatMessage> message) = 0;
  virtual void stopCalling(bool withDecline) = 0;
  virtual void voipCallAccepted(std::shared_ptr<ChatMessage> message) = 0;
  virtual bool isRinging() const = 0;     // ringTimer present
  virtual bool isCallingOut() const = 0;  // callToneTimer present
  // The chat of the current call or invitation (`callChat`); none without one.
  virtual std::optional<QString> callChatGuid() const = 0;
};

// DeviceManager, the group service's decline and the user-status service.
class ProcessorServices {
 public:
  virtual ~ProcessorServices() = default;
  virtual QCoro::Task<> loadDevices() = 0;
  // The own device's GUID; nothing without a current account or device.
  virtual std::optional<QString> ownDeviceGuid() const = 0;
  virtual QCoro::Task<bool> declineInvitation(QString groupGuid) = 0;
  virtual QCoro::Task<bool> haveOwnOnlineStatus() = 0;
};

struct ProcessorPorts {
  std::shared_ptr<ProcessorSettings> settings;
  std::shared_ptr<ProcessorContacts> contacts;
  std::shared_ptr<ProcessorChats> chats;
  std::shared_ptr<ProcessorCompany> company;
  std::shared_ptr<ProcessorAttachments> attachments;
  std::shared_ptr<ProcessorNotifications> notifications;
  std::shared_ptr<ProcessorCalls> calls;
  std::shared_ptr<ProcessorServices> services;
};

// Replaces all ports at once; event-loop thread only.
void setProcessorPorts(ProcessorPorts ports);
const ProcessorPorts& processorPorts();

}  // namespace mervo
