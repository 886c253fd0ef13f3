/*
 * Connects the chat stream's interfaces to the application's singletons and static services. The
 * adapters hold no state of their own, so a call ends up reading or changing whatever the
 * singleton holds at that moment. ChatStreamServices::current() hands out a copy of a struct of
 * shared pointers: the installed set if there is one, otherwise a set of these adapters built on
 * first use and shared from then on. Whoever took a copy keeps it, so a later install() reaches
 * only those who call current() afterwards.
 */
#include "ui/chat_stream/chat_stream_ports.h"

#include "api/group_service.h"
#include "api/user_status_service.h"
#include "config/application_configuration.h"
#include "controller/chat_controller.h"
#include "controller/message_manager.h"
#include "middleware/account_manager.h"
#include "middleware/contact_manager.h"
#include "middleware/settings/settings_manager.h"
#include "model/account.h"
#include "state/application_state.h"
#include "state/device_state.h"

namespace mervo {
namespace {

// The coroutine methods take their arguments by value, so the coroutine frame owns them, and then
// move them on to the controller. The inner task is held in a named local, which lives in the
// frame until the await has finished.
class RealStreamChats final : public ChatStreamChats {
 public:
  ChangeNotifier* notifier() override { return &ChatController::instance(); }
  std::shared_ptr<Chat> chatWithGuid(const QString& guid) override {
    return ChatController::instance().chatWithGuid(guid);
  }
  QCoro::Task<> markChatRead(std::shared_ptr<Chat> chat) override {
    auto marking = ChatController::instance().markChatRead(std::move(chat));
    co_await std::move(marking);
  }
  QCoro::Task<> confirmChat(std::shared_ptr<Chat> chat) override {
    auto confirming = ChatController::instance().confirmChat(std::move(chat));
    co_await std::move(confirming);
  }
  QCoro::Task<> rejectChat(std::shared_ptr<Chat> chat) override {
    auto rejecting = ChatController::instance().rejectChat(std::move(chat));
    co_await std::move(rejecting);
  }
  // The combination of permanent and end is passed on unchecked; giving it a meaning is left to
  // the controller.
  QCoro::Task<> muteGroup(QString guid, bool permanent, std::optional<DateTime> end) override {
    auto muting = ChatController::instance().muteGroup(std::move(guid), permanent, std::move(end));
    co_await std::move(muting);
  }
  QCoro::Task<> unmuteGroup(QString guid) override {
    auto unmuting = ChatController::instance().unmuteGroup(std::move(guid));
    co_await std::move(unmuting);
  }
};

class RealStreamContacts final : public ChatStreamContacts {
 public:
  QCoro::Task<std::shared_ptr<Contact>> getContactFromDb(QString guid) override {
    auto loading = ContactManager::instance().getContactFromDb(std::move(guid));
    auto contact = co_await std::move(loading);
    co_return contact;
  }
  QCoro::Task<> muteUser(QString guid, bool permanent, std::optional<DateTime> end) override {
    auto muting = ContactManager::instance().muteUser(std::move(guid), permanent, std::move(end));
    co_await std::move(muting);
  }
  QCoro::Task<> unmuteUser(QString guid) override {
    auto unmuting = ContactManager::instance().unmuteUser(std::move(guid));
    co_await std::move(unmuting);
  }
  QCoro::Task<> blockUser(QString guid) override {
    auto blocking = ContactManager::instance().blockUser(std::move(guid));
    co_await std::move(blocking);
  }
  QCoro::Task<> unblockUser(QString guid) override {
    auto unblocking = ContactManager::instance().unblockUser(std::move(guid));
    co_await std::move(unblocking);
  }
  // Waits for the answer and returns the status itself, so the caller needs no second look at the
  // contact.
  QCoro::Task<OnlineStatus> refreshOnlineStateFromServer(QString guid) override {
    auto asking = ContactManager::instance().refreshOnlineStateFromServer(std::move(guid));
    const OnlineStatus status = co_await std::move(asking);
    co_return status;
  }
};

// These calls go to static service functions, so there is no instance behind them whose lifetime
// matters here.
class RealStreamServers final : public ChatStreamServers {
 public:
  QCoro::Task<> setIsWriting(QString chatGuid) override {
    auto sending = UserStatusService::setIsWriting(std::move(chatGuid));
    co_await std::move(sending);
  }
  QCoro::Task<> resetIsWriting(QString chatGuid) override {
    auto sending = UserStatusService::resetIsWriting(std::move(chatGuid));
    co_await std::move(sending);
  }
  QCoro::Task<bool> declineInvitation(QString groupGuid) override {
    auto declining = GroupService::declineInvitation(std::move(groupGuid));
    const bool declined = co_await std::move(declining);
    co_return declined;
  }
};

// The interface takes a chat by reference while the manager takes a pointer. The address passed on
// is therefore never null, and a caller without a chat has to decide for itself before asking.
class RealStreamSettings final : public ChatStreamSettings {
 public:
  static SettingsManager& s() { return SettingsManager::instance(); }
  bool shouldShowTypingIndicators(const Chat& chat) const override {
    return s().getShouldShowTypingIndicatorsForChat(&chat);
  }
  bool shouldShowOnlineStatus(const Chat& chat) const override {
    return s().getShouldShowOnlineStatusForChat(&chat);
  }
  bool sendSelfDestructingOnly(const Chat& chat) const override {
    return s().getSendSelfDestructingMessagesOnlyForChat(&chat);
  }
  int selfDestructTtl(const Chat& chat) const override {
    return s().getSelfDestructTTLForChat(&chat);
  }
  bool prohibitForwarding(const Chat& chat) const override {
    return s().getProhibitForwardingOfMyMessagesForChat(&chat);
  }
  bool prohibitCopying(const Chat& chat) const override {
    return s().getProhibitCopyingOfMyMessagesForChat(&chat);
  }
  bool prohibitSharing(const Chat& chat) const override {
    return s().getProhibitSharingOfMyMessagesForChat(&chat);
  }
  BackgroundImageType backgroundImageType(const Chat& chat) const override {
    return s().backgroundImageTypeForChat(&chat);
  }
  bool blurBackgroundImage(const Chat& chat) const override {
    return s().shouldBlurBackgroundImageForChat(&chat);
  }
  bool darkenBackgroundImage(const Chat& chat) const override {
    return s().shouldDarkenBackgroundImageInDarkModeForChat(&chat);
  }
  bool shouldShowPinnedMessages(const Chat& chat) const override {
    return s().shouldShowPinnedMessagesForChat(&chat);
  }
  void toggleShouldShowPinnedMessages(const Chat& chat) override {
    s().toggleShouldShowPinnedMessagesForChat(&chat);
  }
  bool hideInitialMessage() const override { return s().getHideInitialMessage(); }
  bool hideGroupInvitationMessage() const override { return s().getHideGroupInvitationMessage(); }
};

// Nothing is cached here: two calls can give different answers, for example before and after a
// co_await.
class RealStreamStates final : public ChatStreamStates {
 public:
  // No current account gives nullopt, which callers must tell apart from a guid.
  // ChatStreamPresenter::isReadOnly(), for one, treats a group as read-only in that case.
  std::optional<QString> currentAccountGuid() const override {
    const auto& account = AccountManager::instance().currentAccount();
    if (!account) return std::nullopt;
    return account->guid();
  }
  bool online() const override { return DeviceState::instance().online(); }
  bool performingAvc() const override { return ApplicationState::instance().performingAvc(); }
  // A configuration without an avCallConfig counts as calls disabled; the first half of the test
  // also guards the dereference in the second.
  bool callsEnabled() const override {
    const auto& calls = ApplicationConfiguration::instance().configurationData().avCallConfig;
    return calls && calls->enabled;
  }
  bool appIsInForeground() const override {
    return ApplicationState::instance().appIsInForeground();
  }
  // The answer is ApplicationState's appIsPausing flag, although the port calls it paused.
  bool appIsPaused() const override { return ApplicationState::instance().appIsPausing(); }
  // Both notifiers are the singletons themselves. Callers may listen to them but do not own them
  // and must not delete them.
  ChangeNotifier* applicationNotifier() override { return &ApplicationState::instance(); }
  ChangeNotifier* deviceNotifier() override { return &DeviceState::instance(); }
};

class RealStreamMessages final : public ChatStreamMessages {
 public:
  QCoro::Task<std::shared_ptr<ChatMessage>> getMessageWithGuid(QString guid) override {
    auto loading = MessageManager::instance().getMessageWithGuid(std::move(guid));
    auto message = co_await std::move(loading);
    co_return message;
  }
};

// The slot is a function-local static, created on first use, so it does not depend on the
// initialisation order of other files. It is returned by reference because install() assigns
// through it.
std::optional<ChatStreamServices>& installedStreamServices() {
  static std::optional<ChatStreamServices> services;
  return services;
}

}  // namespace

ChatStreamServices ChatStreamServices::current() {
  // The installed set wins as a whole. A null member in it is not filled in from the real set.
  if (installedStreamServices()) return *installedStreamServices();
  // The initialisers follow the order of the struct's members: chats, contacts, servers, settings,
  // states, messages. A member added or moved in the header needs the same change here.
  static const ChatStreamServices real{
      std::make_shared<RealStreamChats>(),   std::make_shared<RealStreamContacts>(),
      std::make_shared<RealStreamServers>(), std::make_shared<RealStreamSettings>(),
      std::make_shared<RealStreamStates>(),  std::make_shared<RealStreamMessages>()};
  return real;
}

// Passing nullopt empties the slot, after which current() returns the real set again.
void ChatStreamServices::install(std::optional<ChatStreamServices> services) {
  installedStreamServices() = std::move(services);
}

}  // namespace mervo
