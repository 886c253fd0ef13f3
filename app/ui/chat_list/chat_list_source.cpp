#include "ui/chat_list/chat_list_source.h"

#include "controller/chat_controller.h"
#include "controller/incoming_controller.h"
#include "middleware/contact_manager.h"
#include "middleware/settings/settings_manager.h"
#include "model/chat.h"
#include "state/application_state.h"
#include "ui/shared/permission_and_advice_functions.h"

namespace mervo {

namespace {
ChatListSource*& installedChatListSource() {
  static ChatListSource* installed = nullptr;
  return installed;
}

ChatListSource::Removal listenTo(ChangeNotifier& notifier, std::function<void()> listener) {
  const ChangeNotifier::ListenerId id = notifier.addListener(std::move(listener));
  return [&notifier, id] { notifier.removeListener(id); };
}
}  // namespace

ChatListSource::~ChatListSource() = default;

ChatListSource& ChatListSource::instance() {
  static EngineChatListSource engine;
  ChatListSource* installed = installedChatListSource();
  return installed ? *installed : engine;
}

void ChatListSource::install(ChatListSource* source) { installedChatListSource() = source; }

std::vector<std::shared_ptr<Chat>> EngineChatListSource::filteredChats(
    std::optional<QString> filter) const {
  return ChatController::instance().filteredChats(false, std::move(filter));
}

std::optional<std::vector<std::shared_ptr<Chat>>> EngineChatListSource::pinnedChats() const {
  return ChatController::instance().pinnedChats();
}

int EngineChatListSource::numChatsInList() const {
  return ChatController::instance().numChatsInList();
}

bool EngineChatListSource::refreshChatListItem(const QString& guid) {
  return ChatController::instance().refreshChatListItem(guid);
}

QCoro::Task<> EngineChatListSource::refreshChatList() {
  auto refresh = ChatController::instance().refreshChatList();
  co_await std::move(refresh);
}

QCoro::Task<> EngineChatListSource::refreshContactsMemoryMap() {
  auto refresh = ContactManager::instance().refreshContactsMemoryMap(true);
  co_await std::move(refresh);
}

QCoro::Task<> EngineChatListSource::markChatRead(std::shared_ptr<Chat> chat) {
  auto marking = ChatController::instance().markChatRead(std::move(chat));
  co_await std::move(marking);
}

ChatListSource::Removal EngineChatListSource::addIncomingListener(std::function<void()> listener) {
  return listenTo(IncomingController::instance(), std::move(listener));
}

ChatListSource::Removal EngineChatListSource::addChatControllerListener(
    std::function<void()> listener) {
  return listenTo(ChatController::instance(), std::move(listener));
}

ChatListSource::Removal EngineChatListSource::addContactsListener(std::function<void()> listener) {
  return listenTo(ContactManager::instance(), std::move(listener));
}

std::shared_ptr<Contact> EngineChatListSource::contact(const QString& guid) const {
  return ContactManager::instance().getContactFromMemoryMap(guid);
}

bool EngineChatListSource::showAvatarInChat(const Chat& chat) const {
  return SettingsManager::instance().getShowAvatarInChat(&chat);
}

bool EngineChatListSource::showAuthorNameInChat(const Chat& chat) const {
  return SettingsManager::instance().getShowAuthorNameInChat(&chat);
}

void EngineChatListSource::queryNotificationPermission() {
  permission_and_advice_functions::notificationsEnabled(false);
}

void EngineChatListSource::checkForIncomingShares() {
  ApplicationState::instance().checkForIncomingShares();
}

}  // namespace mervo
