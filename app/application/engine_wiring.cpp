/*
 * Puts small adapters behind the ports through which the model, the message service, the engine
 * and the message processors reach services, controllers and managers. The adapters hold no data:
 * a call goes straight to a static service, a namespace function or a singleton looked up at that
 * moment. Only the job table, the member list and the chat settings do more than forward, since
 * they convert, catch exceptions or choose a fallback. installEngineServices() creates the
 * adapters and enters them in the shared port tables, from which the lower layers take them.
 */
#include "application/engine_wiring.h"

#include "api/account_service.h"
#include "api/group_service.h"
#include "api/message_service.h"
#include "api/user_service.h"
#include "application/attachment_wiring.h"
#include "controller/engine_ports.h"
#include "controller/job_functions.h"
#include "controller/message_processors.h"
#include "controller/notification_manager.h"
#include "controller/outgoing_controller.h"
#include "controller/processor_ports.h"
#include "controller/voip_call_manager.h"
#include "database/providers/jobs_journal_db_provider.h"
#include "functions/logger.h"
#include "middleware/providers/list_model_services.h"
#include "middleware/settings/settings_manager.h"
#include "model/account.h"
#include "model/chat.h"
#include "model/group.h"
#include "model/job.h"
#include "model/model_services.h"
#include "model/outgoing_message.h"
#include "ui/media/media_player_functions.h"

namespace mervo {
namespace {

// Only saveJob below writes here, so a job that could not be stored is logged under the job
// controller's name.
const Logger engineWiringLogger(QStringLiteral("JobController"));

class JobTable final : public JobQueue {
 public:
  // The raw pointer is read only before the first co_await, so the caller's job need not outlive
  // the wait for the database. An exception of the provider is logged and becomes false. One
  // thrown by the JSON round trip lies outside the try block and reaches the awaiting caller.
  QCoro::Task<bool> saveJob(const Job* job) override {
    // The provider keeps what it is given; the caller keeps its own object.
    std::shared_ptr<Job> copy = Job::fromJson(job->toJson());
    // Copied directly, so the stored date does not depend on what the JSON form carries of it.
    copy->creationDate = job->creationDate;
    try {
      const bool saved = co_await JobsJournalDbProvider::instance().saveJob(copy);
      co_return saved;
    } catch (const std::exception& error) {
      engineWiringLogger.severe(QStringLiteral("saveJob: ") + QString::fromUtf8(error.what()));
    }
    // Reached only after the catch block. To the caller this equals a false from the provider;
    // only the log tells the two apart.
    co_return false;
  }
};

// Goes into the message service's hooks as jobs, the incoming side. The task ends when the
// processing itself ends, not when it has merely been started.
class IncomingJobs final : public IncomingJobSpooler {
 public:
  QCoro::Task<> spoolProcessIncomingMessages(bool isFromPush, bool isSilent) override {
    co_await job_functions::processIncomingMessages(isFromPush, isSilent);
  }
};

// Becomes the hook outgoingJobs, which starts the processing of outgoing messages. It is not to be
// confused with the hook outgoing, filled by OutgoingQueue below, which removes a single message.
class OutgoingJobs final : public OutgoingJobSpooler {
 public:
  QCoro::Task<> spoolProcessOutgoingMessages() override {
    co_await job_functions::processOutgoingMessages();
  }
};

class OutgoingQueue final : public OutgoingRecordRemover {
 public:
  QCoro::Task<> deleteOutgoingMessage(std::shared_ptr<ChatMessage> message) override {
    co_await OutgoingController::instance().deleteOutgoingMessage(std::move(message));
  }
};

// The backend's group, user and account services as the engine calls them.
class BackendCalls final : public EngineGroupCalls,
                           public EngineUserCalls,
                           public EngineAccountCalls {
 public:
  // Like the other plain forwards of this class, this is no coroutine: it hands back the service's
  // own task, which the caller awaits. Arguments come by value and are moved on, so the running
  // task need not refer to the caller's variables.
  QCoro::Task<bool> createGroup(std::shared_ptr<Group> group,
                                std::optional<QString> invitationMessage) override {
    return GroupService::createGroup(std::move(group), std::move(invitationMessage));
  }
  QCoro::Task<bool> modifyGroup(ModifyGroupMessage change) override {
    return GroupService::modifyGroup(std::move(change));
  }
  QCoro::Task<bool> setGroupInfo(std::shared_ptr<Group> group) override {
    return GroupService::setGroupInfo(std::move(group));
  }
  QCoro::Task<bool> acceptInvitation(QString groupGuid) override {
    return GroupService::acceptInvitation(std::move(groupGuid));
  }
  QCoro::Task<bool> leaveGroup(QString groupGuid) override {
    return GroupService::leaveGroup(std::move(groupGuid));
  }
  QCoro::Task<bool> deleteGroup(QString groupGuid) override {
    return GroupService::deleteGroup(std::move(groupGuid));
  }
  // Both permanent and endDate are passed on as given, even when permanent is true and a date is
  // set; how they combine is left to the service. muteUser below does the same.
  QCoro::Task<bool> muteGroup(QString groupGuid, bool permanent,
                              std::optional<DateTime> endDate) override {
    return GroupService::muteGroup(std::move(groupGuid), permanent, endDate);
  }
  QCoro::Task<bool> unmuteGroup(QString groupGuid) override {
    return GroupService::unmuteGroup(std::move(groupGuid));
  }
  QCoro::Task<std::shared_ptr<net::mervo::pb::Group>> getGroupInfo(QString groupGuid) override {
    return GroupService::getGroupInfo(std::move(groupGuid));
  }
  // A coroutine, unlike its neighbours, because the service's answer must be there before it can
  // be turned into the engine's type.
  QCoro::Task<std::optional<GroupMembersAnswer>> getMemberInfo(QString groupGuid) override {
    const std::optional<GroupMemberInfo> info = co_await GroupService::getMemberInfo(groupGuid);
    // No answer stays distinct from an answer with empty lists: the first gives nullopt, the
    // second a GroupMembersAnswer without entries.
    if (!info) co_return std::nullopt;
    // The lists are matched by position: members, admins, writers. Reordering the fields of
    // GroupMembersAnswer means changing this line too.
    co_return GroupMembersAnswer{info->members, info->admins, info->writers};
  }
  QCoro::Task<bool> muteUser(QString guid, bool permanent,
                             std::optional<DateTime> endDate) override {
    return UserService::muteUser(std::move(guid), permanent, endDate);
  }
  QCoro::Task<bool> unmuteUser(QString guid) override {
    return UserService::unmuteUser(std::move(guid));
  }
  QCoro::Task<bool> blockUser(QString guid) override {
    return UserService::blockUser(std::move(guid));
  }
  QCoro::Task<bool> unblockUser(QString guid) override {
    return UserService::unblockUser(std::move(guid));
  }
  QCoro::Task<bool> setChatDeleted(std::optional<QString> chatGuid) override {
    return UserService::setChatDeleted(std::move(chatGuid));
  }
  QCoro::Task<bool> updateAccount(std::shared_ptr<Account> account, bool profileImageChanged,
                                  QStringList notifyGuids) override {
    return AccountService::updateAccount(std::move(account), profileImageChanged,
                                         std::move(notifyGuids));
  }
  QCoro::Task<bool> deleteProfileImage(QStringList notifyGuids) override {
    return AccountService::deleteProfileImage(std::move(notifyGuids));
  }
};

// The settings store's keys of a chat, by the chat's GUID.
class SettingsOfChats final : public EngineSettings {
 public:
  bool shouldSendReadReceiptsForChat(const QString& chatGuid) const override {
    return withChat(chatGuid, [](const Chat* chat) {
      return SettingsManager::instance().getShouldSendReadReceiptForChat(chat);
    });
  }
  // A missing GUID becomes an empty one, so both take withChat's first branch and give the global
  // value.
  bool deleteOnAllDevicesForChat(const std::optional<QString>& chatGuid) const override {
    return withChat(chatGuid.value_or(QString()), [](const Chat* chat) {
      return SettingsManager::instance().getDeleteOnAllDevicesForChat(chat);
    });
  }
  // The chat must not be null, as it is dereferenced. Awaiting here, instead of returning the
  // inner task, keeps the shared pointer in this coroutine's frame, so the reference stays valid
  // until the settings are done.
  QCoro::Task<> chatDeleted(std::shared_ptr<Chat> chat) override {
    co_await SettingsManager::instance().chatDeleted(*chat);
  }

 private:
  // The settings read only the chat's GUID: a chat that is not (or no longer) cached is
  // answered through a stand-in of that GUID; none gives the global value.
  template <typename F>
  static bool withChat(const QString& chatGuid, F read) {
    if (chatGuid.isEmpty()) return read(nullptr);
    if (ChatControllerSource* chats = ChatControllerSource::instance()) {
      if (const auto chat = chats->chatWithGuid(chatGuid)) return read(chat.get());
    }
    // The type and flag are mere fillers, since the settings use the GUID alone. The object dies
    // on return, so the read function must not keep the pointer.
    const Chat standIn(chatGuid, false, ChatType::private_);
    return read(&standIn);
  }
};

// The processors reach the two managers through their instance on every call, so that a manager
// started afresh is the one they reach.
class ManagerNotifications final : public ProcessorNotifications {
 public:
  QCoro::Task<> notifyRegularMessage(std::shared_ptr<ChatMessage> message,
                                     std::shared_ptr<Chat> chat) override {
    return NotificationManager::instance().notifyRegularMessage(std::move(message),
                                                                std::move(chat));
  }
  QCoro::Task<> groupInvitationNotification(std::shared_ptr<ChatMessage> message,
                                            std::shared_ptr<Group> group) override {
    return NotificationManager::instance().groupInvitationNotification(std::move(message),
                                                                       std::move(group));
  }
};

// The commands change the call manager's state and the queries report it at the moment of the
// call. Nothing is cached here, so two queries in a row may differ if a call ends between them.
class ManagerCalls final : public ProcessorCalls {
 public:
  QCoro::Task<> voipCallReceived(std::shared_ptr<ChatMessage> message) override {
    return VoipCallManager::instance().voipCallReceived(std::move(message));
  }
  void stopCalling(bool withDecline) override {
    VoipCallManager::instance().stopCalling(withDecline);
  }
  void voipCallAccepted(std::shared_ptr<ChatMessage> message) override {
    VoipCallManager::instance().voipCallAccepted(std::move(message));
  }
  bool isRinging() const override { return VoipCallManager::instance().isRinging(); }
  bool isCallingOut() const override { return VoipCallManager::instance().isCallingOut(); }
  std::optional<QString> callChatGuid() const override {
    return VoipCallManager::instance().callChatGuid();
  }
};

// The sent tone through the shared sound player.
class SharedSounds final : public EngineSounds {
 public:
  QCoro::Task<> playMessageSentTone() override {
    co_await media_player_functions::playMessageSentTone();
  }
};

}  // namespace

// Tables are fetched as copies, changed in the fields named here and set again, so entries made by
// other wirings survive. The message service's hooks are the exception.
void installEngineServices() {
  ModelServices model = modelServices();
  model.jobs = std::make_shared<JobTable>();
  setModelServices(std::move(model));

  // Starts from an empty set, not from the installed one: a hook that is not assigned below is
  // replaced by its default.
  MessageServiceHooks hooks;
  hooks.jobs = std::make_shared<IncomingJobs>();
  hooks.outgoing = std::make_shared<OutgoingQueue>();
  hooks.attachments = attachmentUploader();
  hooks.outgoingJobs = std::make_shared<OutgoingJobs>();
  setMessageServiceHooks(std::move(hooks));

  EnginePorts ports = enginePorts();
  // One object serves three ports through its three base classes. The shared pointers count
  // together, so it lives until the last port lets go.
  auto backend = std::make_shared<BackendCalls>();
  ports.groups = backend;
  ports.users = backend;
  ports.accounts = backend;
  ports.processors = std::make_shared<MessageProcessors>();
  ports.settings = std::make_shared<SettingsOfChats>();
  ports.sounds = std::make_shared<SharedSounds>();
  setEnginePorts(std::move(ports));

  // The messaging wiring fills settings, chats and services of this same table. As both sides read
  // before they write, neither erases the other's fields, whichever runs first.
  ProcessorPorts processors = processorPorts();
  processors.notifications = std::make_shared<ManagerNotifications>();
  processors.calls = std::make_shared<ManagerCalls>();
  setProcessorPorts(std::move(processors));
  // Runs after the tables are written back. Between a read and its write-back, an entry it made in
  // that table would be overwritten by the older copy.
  installAttachmentPorts();
}

}  // namespace mervo
