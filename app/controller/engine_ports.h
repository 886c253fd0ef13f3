// What the messaging engine asks of subsystems that are not part of it: the settings store, the
// contact manager, the broadcast lists, the message processors, the attachment manager and the
// file records, and the group, user and account services. Each is a small interface named for
// its owner; the owners install theirs, tests install fakes. A missing one behaves as "nothing
// there": default settings, no contacts, nothing downloaded or deleted, a processor that asks
// to try again later, and remote calls that get no answer (so their records stay queued).
#pragma once

#include "api/contact_server_lookup.h"
#include "functions/date_time.h"
#include "model/device_coupling_message.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace net::mervo::pb {
class Group;
}

namespace mervo {

class Account;
class Attachment;
class Chat;
class ChatMessage;
class Contact;
class Group;
struct ModifyGroupMessage;

// SettingsManager: the per-chat keys "<chat guid>->key", else the global key, else the default.
class EngineSettings {
 public:
  virtual ~EngineSettings() = default;
  // "kShouldSendReadReceipts", default true.
  virtual bool shouldSendReadReceiptsForChat(const QString& chatGuid) const = 0;
  // "kDeleteOnAllDevices", default true; the global value without a chat.
  virtual bool deleteOnAllDevicesForChat(const std::optional<QString>& chatGuid) const = 0;
  // SettingsManagerBase.chatDeleted: drops the chat's own settings.
  virtual QCoro::Task<> chatDeleted(std::shared_ptr<Chat> chat) = 0;
};

// ContactManager.
class EngineContacts : public ContactServerLookup {
 public:
  virtual ~EngineContacts() = default;
  virtual QCoro::Task<> confirmContactWithGuid(QString guid) = 0;
  virtual QStringList privateContactGuids() const = 0;
  virtual QCoro::Task<> refreshBlockedUserList() = 0;
  virtual QCoro::Task<> updateCollectedContacts() = 0;
  virtual QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact> contact,
                                                    bool storeInPrivateIndex) = 0;
  virtual QCoro::Task<> loadMissingContactsFromServer(QStringList guids) = 0;
};

// BroadcastlistManager.
class EngineBroadcastLists {
 public:
  virtual ~EngineBroadcastLists() = default;
  virtual QCoro::Task<> loadList() = 0;
};

// The regular and control message processors: true when the message is handled for good,
// false when it is to be tried again (a failed control message is deferred by the processor).
class EngineMessageProcessors {
 public:
  virtual ~EngineMessageProcessors() = default;
  virtual QCoro::Task<bool> processNewRegularMessage(
      std::shared_ptr<ChatMessage> message, bool shouldNotify,
      std::optional<DeviceCouplingMessage> couplingMessage) = 0;
  virtual QCoro::Task<bool> processNewControlMessage(std::shared_ptr<ChatMessage> message) = 0;
};

// AttachmentManager and FileController (the deletion of one message's attachments is the
// model's AttachmentService).
class EngineAttachments {
 public:
  virtual ~EngineAttachments() = default;
  // False when no file record came back.
  virtual QCoro::Task<bool> downloadAttachmentOfMessage(std::shared_ptr<ChatMessage> message) = 0;
  // The downloads the regular processor registered during a pass.
  virtual QCoro::Task<> downloadAttachmentsOfMessages() = 0;
  virtual QCoro::Task<> deleteAttachmentsOfMessageList(
      std::vector<std::shared_ptr<ChatMessage>> messages) = 0;
  // The file record of the attachment names the message under its new GUID.
  virtual QCoro::Task<> setNewFileOwner(QString fileGuid, QString ownerGuid) = 0;
  // The decrypted copy's path, or nothing; the manager keeps it in the file record.
  virtual QCoro::Task<std::optional<QString>> decryptAttachment(
      std::shared_ptr<ChatMessage> message, std::shared_ptr<Attachment> attachment) = 0;
};

// The participants of a group as the server lists them.
struct GroupMembersAnswer {
  QStringList members;
  QStringList admins;
  QStringList writers;
};

// The group service; true on success.
class EngineGroupCalls {
 public:
  virtual ~EngineGroupCalls() = default;
  virtual QCoro::Task<bool> createGroup(std::shared_ptr<Group> group,
                                        std::optional<QString> invitationMessage) = 0;
  virtual QCoro::Task<bool> modifyGroup(ModifyGroupMessage change) = 0;
  virtual QCoro::Task<bool> setGroupInfo(std::shared_ptr<Group> group) = 0;
  virtual QCoro::Task<bool> acceptInvitation(QString groupGuid) = 0;
  virtual QCoro::Task<bool> leaveGroup(QString groupGuid) = 0;
  virtual QCoro::Task<bool> deleteGroup(QString groupGuid) = 0;
  virtual QCoro::Task<bool> muteGroup(QString groupGuid, bool permanent,
                                      std::optional<DateTime> endDate) = 0;
  virtual QCoro::Task<bool> unmuteGroup(QString groupGuid) = 0;
  // Null when the server gave none.
  virtual QCoro::Task<std::shared_ptr<net::mervo::pb::Group>> getGroupInfo(QString groupGuid) = 0;
  virtual QCoro::Task<std::optional<GroupMembersAnswer>> getMemberInfo(QString groupGuid) = 0;
};

// The user service; true on success.
class EngineUserCalls {
 public:
  virtual ~EngineUserCalls() = default;
  virtual QCoro::Task<bool> muteUser(QString guid, bool permanent,
                                     std::optional<DateTime> endDate) = 0;
  virtual QCoro::Task<bool> unmuteUser(QString guid) = 0;
  virtual QCoro::Task<bool> blockUser(QString guid) = 0;
  virtual QCoro::Task<bool> unblockUser(QString guid) = 0;
  virtual QCoro::Task<bool> setChatDeleted(std::optional<QString> chatGuid) = 0;
};

// The account service; true on success.
class EngineAccountCalls {
 public:
  virtual ~EngineAccountCalls() = default;
  virtual QCoro::Task<bool> updateAccount(std::shared_ptr<Account> account,
                                          bool profileImageChanged, QStringList notifyGuids) = 0;
  virtual QCoro::Task<bool> deleteProfileImage(QStringList notifyGuids) = 0;
};

// The message-sent tone of the shared audio player; it checks the user's setting itself.
class EngineSounds {
 public:
  virtual ~EngineSounds() = default;
  virtual QCoro::Task<> playMessageSentTone() = 0;
};

struct EnginePorts {
  std::shared_ptr<EngineSettings> settings;
  std::shared_ptr<EngineContacts> contacts;
  std::shared_ptr<EngineBroadcastLists> broadcastLists;
  std::shared_ptr<EngineMessageProcessors> processors;
  std::shared_ptr<EngineAttachments> attachments;
  std::shared_ptr<EngineGroupCalls> groups;
  std::shared_ptr<EngineUserCalls> users;
  std::shared_ptr<EngineAccountCalls> accounts;
  std::shared_ptr<EngineSounds> sounds;
};

// Replaces all ports at once; event-loop thread only.
void setEnginePorts(EnginePorts ports);
const EnginePorts& enginePorts();

// The chat controller's chat of the GUID; null before the controller is installed.
std::shared_ptr<Chat> controllerChat(const QString& guid);
// The signed-in account's GUID; none while no account is open.
std::optional<QString> signedInAccountGuid();

}  // namespace mervo
