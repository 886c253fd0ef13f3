/*
 * Connects the chat list to the application's controllers, managers and database providers.
 * ChatListSource::instance() hands out the installed source or else one static engine source,
 * whose methods mostly forward to singletons. Row callbacks go through addStoreListener, which
 * registers in a detached task, while notifier callbacks go through listenTo, which ties the
 * subscription to the returned removal. Contacts that rows ask for during a build are gathered
 * into one batch and read together by posted work. A chat reload first tries to join a load
 * started ahead through ChatListLoadsAhead; otherwise the chat controller loads.
 */
#include "ui/chat_list/chat_list_source.h"

#include "controller/chat_controller.h"
#include "controller/incoming_controller.h"
#include "controller/job_functions.h"
#include "database/providers/chat_list_rep_builder.h"
#include "database/providers/chats_db_provider.h"
#include "database/providers/contacts_db_provider.h"
#include "functions/async.h"
#include "middleware/account_manager.h"
#include "middleware/contact_manager.h"
#include "middleware/providers/chat_message_provider.h"
#include "middleware/settings/privacy_settings_manager.h"
#include "model/account.h"
#include "model/chat.h"
#include "state/application_state.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/shared/bottom_bar_state.h"
#include "ui/shared/permission_and_advice_functions.h"

namespace mervo {

namespace {
// Kept in a function-local static and returned by reference, so that install() can assign through
// it; null means the engine's source answers.
ChatListSource*& installedChatListSource() {
  static ChatListSource* installed = nullptr;
  return installed;
}

// The listener ends with the returned removal, whether that is called or dropped.
ChatListSource::Removal listenTo(ChangeNotifier& notifier, std::function<void()> listener) {
  // std::function needs a copyable callable, so the subscription sits behind a shared_ptr: copies
  // of the removal share it, and it is destroyed with the last of them.
  auto subscription = std::make_shared<ChangeSubscription>(&notifier, std::move(listener));
  return [subscription] { subscription->stop(); };
}

// Narrows the store's four-argument callback to the key alone; a listener that needs the chat
// itself has to fetch it, for example with cachedChat(). The registration runs as a detached task,
// so a caller must not count on it having finished when this returns.
void addStoreListener(CachedDbProvider& provider, QString tag, QString guid,
                      std::weak_ptr<const void> guard, std::function<void(QString)> listener) {
  CacheItemListener onItem = [listener = std::move(listener)](const QString& key,
                                                              const CacheObject&, ItemState,
                                                              MemberLastTouched) { listener(key); };
  runDetached(provider.addItemListener(std::move(tag), std::move(guid), std::move(guard),
                                       std::move(onItem)),
              QStringLiteral("chat list row listener"));
}
}  // namespace

ChatListSource::~ChatListSource() = default;

// The first GUID of a turn creates the batch and posts the read; later ones only append while that
// batch is alive. Rows asking for A, B and C in one build thus lead to a single
// preloadContactItems() call with all three. Duplicates are not filtered here.
void ChatListSource::preloadContactItemSoon(const QString& guid) {
  if (const auto batch = _contactsToPreload.lock()) {
    batch->append(guid);
    return;
  }
  // Posted before the first row's registration, so it runs before all of them. The posted
  // work alone holds the batch: work dropped unrun takes it along.
  auto batch = std::make_shared<QStringList>(QStringList{guid});
  _contactsToPreload = batch;
  // The lambda holds `this` as a raw pointer, so the weak `_life` tells whether the source still
  // exists before a member is called.
  FrameScheduler::instance().postBuild(nullptr, [this, batch, life = std::weak_ptr<bool>(_life)] {
    if (!life.expired()) preloadContactItems(std::exchange(*batch, {}));
  });
}

ChatListLoadsAhead::~ChatListLoadsAhead() = default;

namespace {
ChatListLoadsAhead*& installedLoadsAhead() {
  static ChatListLoadsAhead* installed = nullptr;
  return installed;
}

// Whether the load of the current account's chats ran ahead and has now ended well.
QCoro::Task<bool> joinedAhead() {
  ChatListLoadsAhead* ahead = installedLoadsAhead();
  const auto& account = AccountManager::instance().currentAccount();
  if (!ahead || !account) co_return false;
  // Taken before the co_await, so the join is for the account that was current at the start, even
  // if another becomes current meanwhile.
  const QString guid = account->guid();
  auto joining = ahead->joinChats(guid);
  const bool joined = co_await std::move(joining);
  co_return joined;
}
}  // namespace

ChatListLoadsAhead* ChatListLoadsAhead::installed() {
  return installedLoadsAhead();
}

void ChatListLoadsAhead::install(ChatListLoadsAhead* loads) {
  installedLoadsAhead() = loads;
}

ChatListSource& ChatListSource::instance() {
  static EngineChatListSource engine;
  // Looked up on each call, so an install takes effect from the next call; a reference obtained
  // earlier still points at the earlier source.
  ChatListSource* installed = installedChatListSource();
  return installed ? *installed : engine;
}

void ChatListSource::install(ChatListSource* source) {
  // An installed source must stay alive until another is installed, since instance() dereferences
  // this pointer; null brings the engine's back.
  installedChatListSource() = source;
}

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
  auto joining = joinedAhead();
  if (co_await std::move(joining)) co_return;
  auto refresh = ChatController::instance().refreshChatList();
  co_await std::move(refresh);
}

QCoro::Task<> EngineChatListSource::refreshContactsMemoryMap() {
  // The rebuild's results would go ahead of the list's first rows on the screen.
  auto painted = afterNextFrame(std::chrono::milliseconds(100));
  // Awaited inside this task, so a caller waiting for the contacts waits for the frame as well as
  // for the rebuild.
  co_await std::move(painted);
  auto refresh = ContactManager::instance().refreshContactsMemoryMap(true);
  co_await std::move(refresh);
}

void EngineChatListSource::selectChatsTab() {
  BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::chats);
}

void EngineChatListSource::startBackendMessageServices() {
  // Detached, so opening the list does not wait for the services to start.
  runDetached(job_functions::startBackendMessageServices(),
              QStringLiteral("startBackendMessageServices"));
}

// The chat comes by value, so the coroutine's own copy keeps it alive until it is handed on,
// whatever the caller drops meanwhile. markChatRead, pinChat and unpinChat follow the same
// pattern.
QCoro::Task<> EngineChatListSource::forceLastMessageInfo(std::shared_ptr<Chat> chat) {
  auto loading = chat_list_rep::forceLastMessageInfo(std::move(chat));
  co_await std::move(loading);
}

QCoro::Task<> EngineChatListSource::markChatRead(std::shared_ptr<Chat> chat) {
  auto marking = ChatController::instance().markChatRead(std::move(chat));
  co_await std::move(marking);
}

QCoro::Task<> EngineChatListSource::markChatUnread(std::shared_ptr<Chat> chat) {
  // Hands back the controller's task itself instead of awaiting it in a coroutine of its own;
  // callers await it the same way.
  return ChatController::instance().markChatUnread(std::move(chat));
}

QCoro::Task<> EngineChatListSource::pinChat(std::shared_ptr<Chat> chat) {
  auto pinning = ChatController::instance().pinChat(std::move(chat));
  co_await std::move(pinning);
}

QCoro::Task<> EngineChatListSource::unpinChat(std::shared_ptr<Chat> chat) {
  auto unpinning = ChatController::instance().unpinChat(std::move(chat));
  co_await std::move(unpinning);
}

std::optional<QString> EngineChatListSource::currentAccountGuid() const {
  const auto& account = AccountManager::instance().currentAccount();
  if (!account) return std::nullopt;
  return account->guid();
}

void EngineChatListSource::saveChat(std::shared_ptr<Chat> chat) {
  ChatController::instance().saveChat(std::move(chat));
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
  return PrivacySettingsManager::instance().getShowAvatarInChat(&chat);
}

bool EngineChatListSource::showAuthorNameInChat(const Chat& chat) const {
  return PrivacySettingsManager::instance().getShowAuthorNameInChat(&chat);
}

void EngineChatListSource::addChatItemListener(QString tag, QString guid,
                                               std::weak_ptr<const void> guard,
                                               std::function<void(QString)> listener) {
  // Tag and GUID together identify the registration, so removeChatItemListener() must get the same
  // pair. The guard covers a row that goes away without removing itself.
  addStoreListener(ChatsDbProvider::instance(), std::move(tag), std::move(guid), std::move(guard),
                   std::move(listener));
}

void EngineChatListSource::removeChatItemListener(const QString& tag, const QString& guid) {
  ChatsDbProvider::instance().removeItemListener(tag, guid);
}

void EngineChatListSource::addContactItemListener(QString tag, QString guid,
                                                  std::weak_ptr<const void> guard,
                                                  std::function<void(QString)> listener) {
  addStoreListener(ContactsDbProvider::instance(), std::move(tag), std::move(guid),
                   std::move(guard), std::move(listener));
}

void EngineChatListSource::preloadContactItems(const QStringList& guids) {
  // Rows built before the contacts' maps are rebuilt show their contacts all the same.
  ContactManager::instance().addStoredContactsToMemoryMaps(guids);
}

void EngineChatListSource::removeContactItemListener(const QString& tag, const QString& guid) {
  ContactsDbProvider::instance().removeItemListener(tag, guid);
}

std::shared_ptr<Chat> EngineChatListSource::cachedChat(const QString& guid) {
  return ChatsDbProvider::instance().loadChatSync(guid);
}

ChatListSource::Removal EngineChatListSource::addOpenConversationListener(
    std::function<void()> listener) {
  return listenTo(ChatMessageProvider::instance(), std::move(listener));
}

bool EngineChatListSource::openConversationSettled() const {
  const ChatMessageProvider& messages = ChatMessageProvider::instance();
  // A loaded list that is marked dirty is not settled, while openConversationLoaded() still
  // answers true for it.
  return messages.isLoaded() && !messages.isDirty();
}

bool EngineChatListSource::openConversationLoaded() const {
  return ChatMessageProvider::instance().isLoaded();
}

void EngineChatListSource::queryNotificationPermission() {
  permission_and_advice_functions::notificationsEnabled(false);
}

void EngineChatListSource::checkForIncomingShares() {
  ApplicationState::instance().checkForIncomingShares();
}

}  // namespace mervo
