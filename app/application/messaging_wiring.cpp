/*
 * Answers what the message processors, the outgoing processor, the notification and call managers
 * and the message codec ask about settings, configuration, chats and devices. Stateless adapters
 * translate those questions into calls of the singletons that own the data, and turn missing data
 * into nullopt, null or false. installMessagingServices() hands the adapters out and finishes with
 * the chat controller's sources, which can also be installed and removed on their own. Those
 * sources check that the controller exists before they touch it, while the other adapters use it
 * directly.
 */
#include "application/messaging_wiring.h"

#include "api/group_service.h"
#include "api/message_codec_services.h"
#include "api/user_status_service.h"
#include "config/application_configuration.h"
#include "controller/chat_controller.h"
#include "controller/message_manager.h"
#include "controller/notification_manager.h"
#include "controller/outgoing_message_processor.h"
#include "controller/processor_ports.h"
#include "controller/voip_call_manager.h"
#include "functions/file_types.h"
#include "middleware/account_manager.h"
#include "middleware/device_manager.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/providers/list_model_services.h"
#include "middleware/settings/settings_manager.h"
#include "model/account.h"
#include "model/chat.h"
#include "model/device.h"
#include "model/group.h"
#include "model/model_services.h"
#include "ui/shared/permission_and_advice_functions.h"
#include "ui/shared/store_fault_alert.h"

namespace mervo {
namespace {

// Reads the configuration anew on each call, so values that change after the installation are seen
// without installing again.
class AppConfigurationSource final : public ConfigurationSource {
 public:
  int minimumBuildNumberRequired() const override {
    return ApplicationConfiguration::instance().minimumBuildNumberRequired();
  }
  // Has three results: nullopt when the configuration has no call section, otherwise the section's
  // own true or false. A caller that treats nullopt as false loses the difference between unset
  // and switched off.
  std::optional<bool> avCallEnabled() const override {
    const auto& config = ApplicationConfiguration::instance().configurationData().avCallConfig;
    if (!config) return std::nullopt;
    return config->enabled;
  }
  std::optional<QString> mimeTypeForExtension(const QString& extension) const override {
    return fileType2Mime(extension);
  }
};

// Fetches the instance on each use, so no adapter holds a reference to it between calls.
SettingsManager& settings() {
  return SettingsManager::instance();
}

class StoreProcessorSettings final : public ProcessorSettings {
 public:
  AllowedChatPartners allowedChatPartners() const override {
    return settings().getAllowedChatPartners();
  }
  AllowedChatPartners allowGroupInvitationSenders() const override {
    return settings().getAllowedGroupInvitationSenders();
  }
  bool enablePrivateCalls() const override { return settings().getEnablePrivateCalls(); }
  bool enableGroupCalls() const override { return settings().getEnableGroupCalls(); }
  bool syncChatReadStatus() const override { return settings().getSyncChatReadStatus(); }
  // One value drives two stored settings: false turns off both the online status and the typing
  // indicators. No chat is passed to either setter, and a change to one line alone would let the
  // two drift apart.
  void setShowOnlineStatusAndTyping(bool value) override {
    settings().setShouldShowOnlineStatusForChat(value);
    settings().setShouldShowTypingIndicatorsForChat(value);
  }
};

class ControllerChats final : public ProcessorChats {
 public:
  // Returns the chat itself, not a task, so the processor can go on with it in the same step. The
  // new chat gets the given GUID and the system type; no search for an existing chat of that GUID
  // is made here.
  std::shared_ptr<Chat> createSystemChat(QString chatGuid) override {
    // The processor needs it at once: what the controller's task does, without the task.
    auto chat = std::make_shared<Chat>(std::move(chatGuid), true, ChatType::system);
    // The pointer is passed without a move because it is still needed for the return.
    ChatController::instance().saveChat(chat, false);
    return chat;
  }
  QCoro::Task<NewPrivateChat> addNewPrivateChatForIncomingMessage(QString partnerGuid,
                                                                  bool isCoupling) override {
    return ChatController::instance().addNewPrivateChatForIncomingMessage(std::move(partnerGuid),
                                                                          isCoupling);
  }
  QCoro::Task<> deleteChat(std::shared_ptr<Chat> chat, bool localOnly) override {
    return ChatController::instance().deleteChat(std::move(chat), localOnly);
  }
  QCoro::Task<> confirmChat(std::shared_ptr<Chat> chat) override {
    return ChatController::instance().confirmChat(std::move(chat));
  }
  QCoro::Task<std::shared_ptr<Group>> updateGroupInfoFromServer(
      std::shared_ptr<Group> group) override {
    return ChatController::instance().updateGroupInfoFromServer(std::move(group));
  }
};

class BackendProcessorServices final : public ProcessorServices {
 public:
  QCoro::Task<> loadDevices() override { co_await DeviceManager::instance().loadDevices(); }
  // Gives nullopt in two cases, without a current account and with an account that has no own
  // device, so the processor need not tell them apart.
  std::optional<QString> ownDeviceGuid() const override {
    const auto account = AccountManager::instance().currentAccount();
    if (!account || !account->ownDevice()) return std::nullopt;
    return account->ownDevice()->guid();
  }
  QCoro::Task<bool> declineInvitation(QString groupGuid) override {
    return GroupService::declineInvitation(std::move(groupGuid));
  }
  QCoro::Task<bool> haveOwnOnlineStatus() override {
    return UserStatusService::haveOwnOnlineStatus();
  }
};

// The port hands over a reference while the store takes a pointer. The address of a reference is
// not null, so these getters are always asked about a particular chat; the null that
// SettingsOfChats uses for the global value does not occur.
class StoreOutgoingSettings final : public OutgoingSettings {
 public:
  bool sendSelfDestructingMessagesOnlyForChat(const Chat& chat) const override {
    return settings().getSendSelfDestructingMessagesOnlyForChat(&chat);
  }
  int selfDestructTTLForChat(const Chat& chat) const override {
    return settings().getSelfDestructTTLForChat(&chat);
  }
  bool prohibitForwardingOfMyMessagesForChat(const Chat& chat) const override {
    return settings().getProhibitForwardingOfMyMessagesForChat(&chat);
  }
  bool prohibitCopyingOfMyMessagesForChat(const Chat& chat) const override {
    return settings().getProhibitCopyingOfMyMessagesForChat(&chat);
  }
  bool prohibitSharingOfMyMessagesForChat(const Chat& chat) const override {
    return settings().getProhibitSharingOfMyMessagesForChat(&chat);
  }
};

// The keys as the manager asks for them: "<chat GUID>->key" or the global key.
class StoreNotificationSettings final : public NotificationSettingsSource {
 public:
  // Comes from the permission functions, not from a key of the settings store as the two lookups
  // below do.
  bool notificationsEnabled() const override {
    return permission_and_advice_functions::notificationsEnabled();
  }
  // Yields a value only if the key exists and holds a JSON boolean. A stored false gives false,
  // while a missing key or the string "true" gives nullopt, so the manager can tell an unset key
  // from one switched off.
  std::optional<bool> boolValue(const QString& key) const override {
    const Json* value = settings().settings().find(key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
  }
  // The same rule for text: a stored number 5 gives nullopt, but an empty string counts as a
  // value. The type test must come before get, which throws on a value of another type.
  std::optional<QString> stringValue(const QString& key) const override {
    const Json* value = settings().settings().find(key);
    if (!value || !value->is_string()) return std::nullopt;
    // JSON text is UTF-8, which fromStdString expects, so names with umlauts and the like survive.
    return QString::fromStdString(value->get<std::string>());
  }
};

// Lets the call manager answer calls, find chats and mark messages through this one object,
// without naming the controllers itself.
class EngineCallServices final : public VoipCallServices {
 public:
  QCoro::Task<> acceptRejectVoipCall(bool accept, QString chatGuid, QString password, QString room,
                                     QString server) override {
    co_await OutgoingMessageProcessor::acceptRejectVoipCall(
        accept, std::move(chatGuid), std::move(password), std::move(room), std::move(server));
  }
  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override {
    return ChatController::instance().chatWithGuid(guid);
  }
  QCoro::Task<> markMessageAsRead(std::shared_ptr<ChatMessage> message) override {
    return MessageManager::instance().markMessageAsRead(std::move(message));
  }
  // Depends only on the presence of the call section. Its enabled flag is not consulted, so a host
  // is also given when calls are switched off; avCallEnabled() above answers that question.
  std::optional<QString> avCallHost() const override {
    const auto& config = ApplicationConfiguration::instance().configurationData().avCallConfig;
    if (!config) return std::nullopt;
    return config->server.host;
  }
  // The contacts port is not filled by this wiring and may be null; no contact then counts as a
  // system contact. The table is read on each call, so a port installed later is used without
  // further steps.
  bool isSystemContact(const QString& guid) const override {
    const auto& contacts = processorPorts().contacts;
    return contacts && contacts->isSystemContact(guid);
  }
};

// The codec's chats: the chat controller's, once something made it.
class ExistingControllerCodecChats final : public CodecChatSource {
 public:
  // Testing exists() first keeps a mere lookup by the codec from being what makes the controller.
  // Until then the answer is null.
  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override {
    return ChatController::exists() ? ChatController::instance().chatWithGuid(guid) : nullptr;
  }
  // Gives nullopt while there is no controller, so the codec gets no key instead of an empty one.
  std::optional<QByteArray> groupKeyForGroupGuid(const QString& guid) const override {
    if (!ChatController::exists()) return std::nullopt;
    return ChatController::instance().groupKeyForGroupGuid(guid);
  }
};

}  // namespace

// Only creates the source; whoever calls this has to install it. The class itself cannot be named
// outside this file.
std::shared_ptr<ConfigurationSource> makeConfigurationSource() {
  return std::make_shared<AppConfigurationSource>();
}

// Besides the processors' table, this sets static or singleton holders directly. Calling
// instance() on the notification and call managers means that both exist afterwards, unlike the
// chat controller, which is only asked for through exists().
void installMessagingServices() {
  // Works on a copy and changes three fields, so the notifications, calls and contacts entered by
  // other wirings are kept.
  ProcessorPorts ports = processorPorts();
  ports.settings = std::make_shared<StoreProcessorSettings>();
  ports.chats = std::make_shared<ControllerChats>();
  ports.services = std::make_shared<BackendProcessorServices>();
  setProcessorPorts(std::move(ports));
  OutgoingMessageProcessor::setSettings(std::make_shared<StoreOutgoingSettings>());
  NotificationManager::instance().setSettings(std::make_shared<StoreNotificationSettings>());
  VoipCallManager::instance().setServices(std::make_shared<EngineCallServices>());
  StoreWriteFaults::setReporter(makeStoreFaultAlert());
  installChatControllerSources();
}

// Fills two places that need chats without depending on the controller: the chat source and the
// codec's chat entry. It may run before the controller is made, since both look for it at the time
// of a question.
void installChatControllerSources() {
  ChatControllerSource::setResolver([]() -> ChatControllerSource* {
    return ChatController::exists() ? &ChatController::instance() : nullptr;
  });
  MessageCodecServices codec = messageCodecServices();
  codec.chats = std::make_shared<ExistingControllerCodecChats>();
  setMessageCodecServices(std::move(codec));
}

// Takes back exactly what installChatControllerSources() set. The processor ports, the managers'
// settings and the fault reporter from installMessagingServices() stay in place.
void uninstallChatControllerSources() {
  ChatControllerSource::setResolver(nullptr);
  MessageCodecServices codec = messageCodecServices();
  // Clears the chats entry alone; the codec's other services, such as those of the contact wiring,
  // remain.
  codec.chats.reset();
  setMessageCodecServices(std::move(codec));
}

}  // namespace mervo
