/*
 * Keeps the chats in memory as an ordered list with an index by GUID, in front of the chats table.
 * An action changes the shared chat object, passes it to saveChat, which updates the list and the
 * table, and where others must learn of it queues a message through the outgoing controller.
 * refreshChatList rebuilds the list from the table; chats put while it waits are recorded and
 * merged afterwards. Many methods are coroutines, so the list can change at each co_await.
 * Contacts, groups and settings are reached through engine ports, which are checked for null
 * before use.
 */
#include "controller/chat_controller.h"

#include "controller/engine_ports.h"
#include "controller/engine_timing.h"
#include "controller/message_manager.h"
#include "controller/outgoing_controller.h"
#include "database/providers/chats_db_provider.h"
#include "database/providers/files_db_provider.h"
#include "database/providers/messages_db_provider.h"
#include "functions/async.h"
#include "functions/date_texts.h"
#include "functions/logger.h"
#include "model/chat.h"
#include "model/contact.h"
#include "model/group.h"
#include "model/model_services.h"
#include "model/private_chat.h"
#include "net/mervo/pb/group.pb.h"
#include "net/mervo/pb/util.pb.h"

#include <vector>

namespace mervo {
namespace {

const Logger chatControllerLogger(QStringLiteral("ChatController"));

// A raw pointer, because resetForTests hands the old controller to retired() instead of destroying
// it.
ChatController* g_instance = nullptr;

// Keeps replaced controllers alive, so that a coroutine still suspended in one resumes on an
// existing object. The vector itself is allocated and not freed, so no destructor runs for it at
// exit.
std::vector<ChatController*>& retired() {
  static auto* list = new std::vector<ChatController*>();
  return *list;
}

QString chatControllerBoolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The contact in log lines: its GUID, never its JSON (keys, profile).
QString contactText(const std::shared_ptr<Contact>& contact) {
  return contact ? contact->guid() : QStringLiteral("null");
}

OutgoingController& outgoing() {
  return OutgoingController::instance();
}

}  // namespace

ChatController& ChatController::instance() {
  if (!g_instance) g_instance = new ChatController();
  return *g_instance;
}

// Lets a caller ask without creating the controller, which instance() would do along with its
// subscriptions.
bool ChatController::exists() {
  return g_instance != nullptr;
}

void ChatController::resetForTests() {
  if (!g_instance) return;
  ChatController* old = std::exchange(g_instance, nullptr);
  // Without stopping the listeners, the retired controller would go on reacting to the tables next
  // to its successor.
  old->_chatsListener.stop();
  old->_messagesListener.stop();
  old->_filesListener.stop();
  retired().push_back(old);
}

ChatController::ChatController() : ChangeNotifier(&chatControllerLogger) {
  _initialize();
}

ChatController::~ChatController() = default;

void ChatController::_initialize() {
  chatControllerLogger.fine(QStringLiteral("_initialize called"));
  // A second pass would subscribe to the providers again.
  if (_subscribed) return;
  _subscribed = true;
  _chatsListener.listen(&ChatsDbProvider::instance(), [this] {
    chatControllerLogger.fine(QStringLiteral("_chatsProviderChanged: isProcessing = ") +
                              chatControllerBoolText(_isProcessing));
    // The table's own notification of the reload is no change of the chats.
    if (!_reloading) _notifyListeners(QStringLiteral("_chatsProviderChanged"));
  });
  // Changes of messages and files are only logged; of the three subscriptions, just the one for
  // chats is passed on to this controller's listeners.
  _messagesListener.listen(&MessagesDbProvider::instance(), [this] {
    chatControllerLogger.fine(QStringLiteral("_messagesProviderChanged: isProcessing = ") +
                              chatControllerBoolText(_isProcessing));
  });
  _filesListener.listen(&FilesDbProvider::instance(), [this] {
    chatControllerLogger.fine(QStringLiteral("_filesProviderChanged: isProcessing = ") +
                              chatControllerBoolText(_isProcessing));
  });
}

void ChatController::_notifyListeners(const QString& reason) {
  notifyListeners(reason);
}

// A known GUID keeps its place and only the object is swapped; an unknown one goes to the end.
// From A, B, C, putting a new B gives A, B, C with the new object in the middle, and putting D
// gives A, B, C, D.
void ChatController::put(const std::shared_ptr<Chat>& chat) {
  // Recorded for replacements as well as new chats, since refreshChatList is about to throw the
  // current list away.
  if (_reloading) _putWhileReloading.push_back(chat);
  if (const auto it = _chatList.find(chat->guid()); it != _chatList.end()) {
    *it->second = chat;
    return;
  }
  _order.push_back(chat);
  // The map stores the chat's position in _order, so replacing and removing need no search. The
  // two containers must change together.
  _chatList.emplace(chat->guid(), std::prev(_order.end()));
}

void ChatController::remove(const QString& guid) {
  // Otherwise the merge at the end of refreshChatList could bring back a chat that was removed
  // during the load.
  std::erase_if(_putWhileReloading, [&guid](const auto& chat) { return chat->guid() == guid; });
  if (const auto it = _chatList.find(guid); it != _chatList.end()) {
    // The list entry goes first, because its position is stored in the map entry that the next
    // line destroys.
    _order.erase(it->second);
    _chatList.erase(it);
  }
}

// ---- queries

std::shared_ptr<Chat> ChatController::chatWithGuid(const QString& guid) const {
  // An unknown GUID gives null. The group methods below cast the result, so for them an unknown
  // chat and a chat that is not a group look the same.
  const auto it = _chatList.find(guid);
  return it == _chatList.end() ? nullptr : *it->second;
}

// Search runs over the whole list for each key typed, so the upper-case form is kept per chat.
// Callers use slot 0 for the title and slot 1 for the preview; sharing a slot would make the two
// overwrite each other on every search.
QString ChatController::upperCased(const QString& guid, int slot, const QString& text) const {
  UpperText& cached = _upperTexts[guid][std::size_t(slot)];
  // Comparing the source text renews the entry after a rename or a new preview. The null check
  // covers a slot that has not been filled yet.
  if (cached.text != text || cached.upper.isNull()) {
    cached.text = text;
    cached.upper = text.toUpper();
  }
  return cached.upper;
}

// The filter must already be in upper case, as both callers make it: "an" arrives as "AN" and is
// found in "ANNA". The title is tried first, then the preview text.
bool ChatController::matches(const Chat& chat, const QString& upperFilter) const {
  QString display;
  // Chats of the system type skip both title branches, so they can only get a name from the system
  // contact check. A chat that fits no branch keeps an empty title and can still match by its
  // preview.
  const bool system = chat.type == ChatType::system;
  if (const auto* group = dynamic_cast<const Group*>(&chat); !system && group) {
    // A filter runs on every key: it starts no trust check for each group.
    display = group->titleText();
  } else if (!system && dynamic_cast<const PrivateChat*>(&chat)) {
    display = chat.title();
  } else if (isSystemContactGuid(chat.guid())) {
    display = services::tenantUsername();
  }
  if (upperCased(chat.guid(), 0, display).contains(upperFilter)) return true;
  return chat.chatListRep && chat.chatListRep->text &&
         upperCased(chat.guid(), 1, *chat.chatListRep->text).contains(upperFilter);
}

std::vector<std::shared_ptr<Chat>> ChatController::filteredChats(
    bool includePinned, std::optional<QString> searchFilter) const {
  // A missing filter and an empty one mean the same here: no search.
  const QString filter = searchFilter.value_or(QString()).toUpper();
  std::vector<std::shared_ptr<Chat>> chats;
  for (const auto& chat : _order) {
    if (chat->isArchived) continue;
    // Tests whether a position is present, not its value, so the first pinned chat, at position 0,
    // counts as pinned.
    if (!includePinned && chat->pinPosition) continue;
    if (!filter.isEmpty() && !matches(*chat, filter)) continue;
    chats.push_back(chat);
  }
  return chats;
}

// No pinned chats gives an empty optional, not an empty vector. The result follows the list order,
// not pinPosition.
std::optional<std::vector<std::shared_ptr<Chat>>> ChatController::pinnedChats() const {
  std::vector<std::shared_ptr<Chat>> chats;
  for (const auto& chat : _order) {
    if (chat->pinPosition) chats.push_back(chat);
  }
  if (chats.empty()) return std::nullopt;
  return chats;
}

std::vector<std::shared_ptr<Chat>> ChatController::archivedChats(
    std::optional<QString> searchFilter) const {
  const std::optional<QString> filter =
      searchFilter ? std::optional<QString>(searchFilter->toUpper()) : std::nullopt;
  std::vector<std::shared_ptr<Chat>> chats;
  for (const auto& chat : _order) {
    if (!chat->isArchived) continue;
    // An empty filter reaches matches() here, unlike in filteredChats, but excludes nothing
    // because each text contains the empty text.
    if (filter && !matches(*chat, *filter)) continue;
    chats.push_back(chat);
  }
  return chats;
}

bool ChatController::hasArchivedChats() const {
  return !archivedChats().empty();
}

bool ChatController::hasGroups() const {
  for (const auto& chat : _order) {
    if (std::dynamic_pointer_cast<Group>(chat)) return true;
  }
  return false;
}

// A copy of the whole list, archived and system chats included. Later changes of the list do not
// affect it, though the chat objects are shared.
std::vector<std::shared_ptr<Chat>> ChatController::chatsForCoupling() const {
  return {_order.begin(), _order.end()};
}

// An unknown GUID and a chat that is not a group both give an empty result.
std::optional<QByteArray> ChatController::groupKeyForGroupGuid(const QString& guid) const {
  const auto group = std::dynamic_pointer_cast<Group>(chatWithGuid(guid));
  if (!group) return std::nullopt;
  return group->key;
}

QCoro::Task<qint64> ChatController::recalculateTotalUnreadCount(std::optional<QString> chatGuid) {
  const int count = co_await MessagesDbProvider::instance().numMessagesOfType(
      std::move(chatGuid), std::nullopt, std::nullopt, true);
  co_return count;
}

QCoro::Task<bool> ChatController::hasChatScheduledMessages(std::shared_ptr<Chat> chat) {
  const int count =
      co_await MessagesDbProvider::instance().numMessagesOfType(chat->guid(), true, std::nullopt);
  co_return count > 0;
}

QCoro::Task<bool> ChatController::hasChatStarredMessages(std::shared_ptr<Chat> chat) {
  const int count =
      co_await MessagesDbProvider::instance().numMessagesOfType(chat->guid(), std::nullopt, true);
  // The count is refreshed on the shared object only: no save, no new lastModified and no
  // notification.
  chat->starredMessageCount = count;
  co_return count > 0;
}

// ---- loading

QCoro::Task<> ChatController::refreshChatList() {
  _isProcessing = true;
  if (const auto& lists = enginePorts().broadcastLists) co_await lists->loadList();
  // From here until the load ends, put records what it receives and the chats listener does not
  // pass on the table's notifications.
  _reloading = true;
  _putWhileReloading.clear();
  std::vector<std::shared_ptr<Chat>> loaded;
  // The old list is still complete at this point, so a failed load leaves it usable. Both flags
  // have to be lowered before rethrowing, or later table changes would stay unannounced and put
  // would go on recording.
  try {
    loaded = co_await ChatsDbProvider::instance().loadChats();
  } catch (...) {
    _reloading = false;
    _putWhileReloading.clear();
    _isProcessing = false;
    throw;
  }
  // Lowered before the list is refilled, since the put calls below would otherwise record the
  // loaded chats themselves.
  _reloading = false;
  const std::vector<std::shared_ptr<Chat>> putMeanwhile = std::exchange(_putWhileReloading, {});
  chatControllerLogger.fine(QStringLiteral("refreshChatList: dbChats = %1").arg(loaded.size()));
  // Queries see the old list until here. No co_await follows in this method, so no other coroutine
  // on this thread can see the list half filled.
  _order.clear();
  _chatList.clear();
  chatControllerLogger.fine(QStringLiteral("refreshChatList: chatList cleared"));
  for (const auto& chat : loaded) {
    if (chat) put(chat);
  }
  // A chat saved while the rows were read may be missing from them (a new one not yet written):
  // it stays in the list.
  for (const auto& chat : putMeanwhile) {
    // With A and B loaded, and B and C put meanwhile, the result is A, B, C: the loaded B stays
    // and only C is added.
    if (!_chatList.contains(chat->guid())) put(chat);
  }
  // Drops cached search texts of chats that are gone; remove() leaves them behind. erase returns
  // the next position, so the loop advances in just one of the two cases.
  for (auto it = _upperTexts.begin(); it != _upperTexts.end();) {
    it = _chatList.contains(it.key()) ? std::next(it) : _upperTexts.erase(it);
  }
  _isProcessing = false;
}

// Only refreshes a chat that is already listed, and never adds one. False means that the GUID is
// not listed or that the table had nothing for it; the list is unchanged in both cases.
bool ChatController::refreshChatListItem(const QString& guid) {
  if (!_chatList.contains(guid)) {
    chatControllerLogger.fine(QStringLiteral("refreshChatListItem: ") + guid +
                              QStringLiteral(" not in list yet"));
    return false;
  }
  auto chat = ChatsDbProvider::instance().loadChatSync(guid);
  if (!chat) {
    chatControllerLogger.fine(QStringLiteral("refreshChatListItem: ") + guid +
                              QStringLiteral(" not in cache yet"));
    return false;
  }
  // Keeps the chat's place. Unlike saveChat, this writes nothing back and leaves lastModified
  // alone.
  put(chat);
  return true;
}

// ---- saving and creating

bool ChatController::saveChat(std::shared_ptr<Chat> chat, bool notify) {
  chat->lastModified = DateTime::nowUtc();
  // The list is updated before the table, so that a listener reacting to the save already finds
  // this object under its GUID.
  put(chat);
  ChatsDbProvider::instance().saveChat(chat);
  if (notify) _notifyListeners(QStringLiteral("saveChat ") + chat->guid());
  return true;
}

// Looks for the contact in the database, then on the server, and returns null without creating a
// chat when neither has it. It does not look for an existing chat: put would replace one with the
// same GUID by the new object.
QCoro::Task<std::shared_ptr<PrivateChat>> ChatController::addNewPrivateChat(QString contactGuid,
                                                                            bool confirmed) {
  std::shared_ptr<Contact> contact = co_await services::getContactFromDb(contactGuid);
  chatControllerLogger.fine(QStringLiteral("addNewPrivateChat: for contact = ") +
                            contactText(contact));
  if (!contact) {
    const auto& contacts = enginePorts().contacts;
    std::shared_ptr<Contact> found;
    if (contacts) {
      const ContactSearchResult result = co_await contacts->findContactOnServer(contactGuid);
      found = foundContact(result, contactGuid);
    }
    chatControllerLogger.fine(
        QStringLiteral("addNewPrivateChat: Retrieved contact from server = ") + contactText(found));
    // A result without a GUID counts as not found.
    if (found && !found->guid().isEmpty()) {
      // Both states are set before the contact is stored, so the local entry starts as untrusted
      // and waiting.
      found->setTrustStatus(TrustStatus::untrusted);
      found->setContactStatus(ConfirmationStatus::waiting);
      // The port needs no second null check: found can only be set by the branch above that used
      // it.
      co_await contacts->updateLocalContactEntry(found, true);
      contact = found;
    }
    chatControllerLogger.info(QStringLiteral("addNewPrivateChat: do we now have  contact? = ") +
                              chatControllerBoolText(contact != nullptr));
    if (!contact) co_return std::shared_ptr<PrivateChat>();
  }
  auto chat = std::make_shared<PrivateChat>(contactGuid, confirmed);
  saveChat(chat);
  co_return chat;
}

// Unlike addNewPrivateChat, this reports why there is no chat: an unknown error without a contacts
// port, the server's own status when the lookup fails, and not found when the lookup succeeds but
// brings no contact. The chat is set only together with the OK status.
QCoro::Task<NewPrivateChat> ChatController::addNewPrivateChatForIncomingMessage(QString contactGuid,
                                                                                bool viaCoupling) {
  std::shared_ptr<Contact> contact = co_await services::getContactFromDb(contactGuid);
  chatControllerLogger.fine(QStringLiteral("addNewPrivateChatForIncomingMessage: contact = ") +
                            contactText(contact));
  if (!contact) {
    const auto& contacts = enginePorts().contacts;
    if (!contacts) co_return NewPrivateChat{net::mervo::pb::RESPONSE_STATUS_UNKNOWN_ERROR, nullptr};
    const ContactSearchResult lookup = co_await contacts->findContactOnServer(contactGuid);
    if (lookup.responseStatus != net::mervo::pb::RESPONSE_STATUS_OK) {
      co_return NewPrivateChat{lookup.responseStatus, nullptr};
    }
    if (!lookup.contacts || lookup.contacts->isEmpty()) {
      co_return NewPrivateChat{net::mervo::pb::RESPONSE_STATUS_NOT_FOUND, nullptr};
    }
    // The first contact of the answer is taken; further ones are ignored.
    contact = lookup.contacts->front();
    contact->setTrustStatus(TrustStatus::untrusted);
    contact->setContactStatus(ConfirmationStatus::waiting);
    // A contact met through the coupling sync stays out of the private index.
    co_await contacts->updateLocalContactEntry(contact, !viaCoupling);
  }
  const TrustStatus trust = contact->trustStatus();
  // Derived from trust instead of being passed in. A stored contact that is verified, or with whom
  // messages were exchanged, gets a confirmed chat; one just fetched was set to untrusted above,
  // so its chat normally starts unconfirmed.
  const bool confirmed = trust == TrustStatus::messageExchanged || trust == TrustStatus::verified;
  auto chat = std::make_shared<PrivateChat>(contactGuid, confirmed);
  saveChat(chat);
  co_return NewPrivateChat{net::mervo::pb::RESPONSE_STATUS_OK, chat};
}

QCoro::Task<std::shared_ptr<Chat>> ChatController::createSystemChat(QString guid) {
  // A plain Chat, neither PrivateChat nor Group, so searches find its name through the system
  // contact check in matches().
  auto chat = std::make_shared<Chat>(guid, true, ChatType::system);
  saveChat(chat);
  co_return chat;
}

QCoro::Task<bool> ChatController::addNewGroupChat(std::shared_ptr<Group> group,
                                                  std::optional<QString> invitationMessage) {
  // A new group has no message to take a date from, so the time of creation is used.
  group->lastMessageDate = DateTime::nowUtc();
  saveChat(group);
  co_await outgoing().addOutgoingCreateGroupMessage(group, std::move(invitationMessage));
  co_return true;
}

// ---- chat state

QCoro::Task<> ChatController::confirmChat(std::shared_ptr<Chat> chat) {
  chat->confirmed = true;
  saveChat(chat);
  if (std::dynamic_pointer_cast<Group>(chat)) {
    // Runs detached, so confirming the contact below does not wait for the join message.
    runDetached(outgoing().addOutgoingJoinGroupMessage(chat->guid()),
                QStringLiteral("confirmChat"));
  }
  if (const auto& contacts = enginePorts().contacts) {
    co_await contacts->confirmContactWithGuid(chat->guid());
  }
}

QCoro::Task<> ChatController::archiveChat(std::shared_ptr<Chat> chat) {
  // The chat stays in the list; the flag alone moves it from filteredChats to archivedChats.
  chat->isArchived = true;
  saveChat(chat);
  co_return;
}

QCoro::Task<> ChatController::unarchiveChat(std::shared_ptr<Chat> chat) {
  chat->isArchived = false;
  saveChat(chat);
  co_return;
}

QCoro::Task<bool> ChatController::pinChat(std::shared_ptr<Chat> chat) {
  qint64 pinned = 0;
  // Positions count from zero, so the number of pinned chats is the next one: with two pinned at 0
  // and 1, the new chat gets 2.
  for (const auto& one : _order) pinned += one->pinPosition ? 1 : 0;
  chat->pinPosition = pinned;
  chatControllerLogger.info(QStringLiteral("pinChat:: chat = ") + chat->guid() +
                            QStringLiteral(", pinPosition = %1").arg(pinned));
  saveChat(chat);
  co_return true;
}

QCoro::Task<bool> ChatController::unpinChat(std::shared_ptr<Chat> chat) {
  chat->pinPosition.reset();
  saveChat(chat);
  co_return true;
}

QCoro::Task<> ChatController::markChatRead(std::shared_ptr<Chat> chat) {
  chat->unread = 0;
  chat->markedAsUnread = false;
  // Saved before the outgoing call is awaited, so the list shows the chat as read without waiting
  // for it.
  saveChat(chat);
  co_await outgoing().markChatAsRead(chat);
}

QCoro::Task<> ChatController::markChatUnread(std::shared_ptr<Chat> chat) {
  // Only the marker is set; the unread count keeps its value. Nothing is sent, unlike in
  // markChatRead.
  chat->markedAsUnread = true;
  saveChat(chat);
  co_return;
}

QCoro::Task<> ChatController::emptyChat(std::shared_ptr<Chat> chat) {
  co_await MessageManager::instance().emptyChat(chat);
  // The preview, the last message and the three counts describe messages that are now gone. They
  // are cleared only after emptyChat has finished, so a failure there leaves them as they were.
  chat->chatListRep.reset();
  chat->lastMessage.reset();
  chat->lastMessageDate.reset();
  chat->pinnedMessageCount = 0;
  chat->flaggedMessageCount = 0;
  chat->starredMessageCount = 0;
  saveChat(chat);
}

// ---- removing

QCoro::Task<> ChatController::deleteChat(std::shared_ptr<Chat> chat, bool localOnly) {
  // Messages go first, then the chat's row, then the list entry. The chat therefore stays visible
  // until the table has deleted it, and a failure in either step leaves it listed.
  co_await MessageManager::instance().emptyChat(chat);
  co_await ChatsDbProvider::instance().deleteChat(chat);
  remove(chat->guid());
  if (const auto& settings = enginePorts().settings) co_await settings->chatDeleted(chat);
  // Sent last, once the local copy is gone. With localOnly set, no deletion message is queued.
  if (!localOnly) co_await outgoing().addOutgoingChatDeletedMessage(chat->guid());
}

QCoro::Task<> ChatController::rejectChat(std::shared_ptr<Chat> chat) {
  co_await deleteChat(chat);
  // remove ignores an unknown GUID, so this matters only if the chat was put back while deleteChat
  // awaited its later steps.
  remove(chat->guid());
}

// ---- groups

QCoro::Task<> ChatController::muteGroup(QString groupGuid, bool permanent,
                                        std::optional<DateTime> muteEnd) {
  const auto group = std::dynamic_pointer_cast<Group>(chatWithGuid(groupGuid));
  if (!group) co_return;
  // The permanent flag wins over muteEnd and is stored as a fixed date. Without the flag and
  // without an end date the field becomes empty, the same state that unmuteGroup leaves.
  group->muteEndDate = permanent ? std::optional<DateTime>(kMutePermanentDate()) : muteEnd;
  saveChat(group);
  runDetached(outgoing().addOutgoingMuteGroupMessage(groupGuid, muteEnd, permanent),
              QStringLiteral("muteGroup"));
}

QCoro::Task<> ChatController::unmuteGroup(QString groupGuid) {
  const auto group = std::dynamic_pointer_cast<Group>(chatWithGuid(groupGuid));
  if (!group) co_return;
  group->muteEndDate.reset();
  saveChat(group);
  runDetached(outgoing().addOutgoingUnmuteGroupMessage(groupGuid), QStringLiteral("unmuteGroup"));
}

QCoro::Task<bool> ChatController::updateGroupInfo(std::shared_ptr<Group> group) {
  // The caller has already edited the group. Only its GUID goes to the outgoing controller, so the
  // edited object is saved to the list first.
  saveChat(group);
  co_await outgoing().addOutgoingUpdateGroupInfoMessage(group->guid());
  co_return true;
}

QCoro::Task<> ChatController::addGroupMembers(std::shared_ptr<Group> group, QStringList memberGuids,
                                              std::optional<QString> invitationMessage) {
  // Appends without looking for duplicates, so the GUIDs passed in should not be members yet.
  group->members += memberGuids;
  saveChat(group);
  OutgoingController::GroupChanges changes;
  // The message gets only the difference, next to the group that already holds the new full list.
  changes.addedMembers = memberGuids;
  changes.invitationMessage = std::move(invitationMessage);
  co_await outgoing().addOutgoingModifyGroupMessage(group, std::move(changes));
}

QCoro::Task<> ChatController::removeGroupMembers(std::shared_ptr<Group> group,
                                                 QStringList memberGuids) {
  // removeAll drops repeated entries too and ignores a GUID that is not in the list.
  for (const QString& guid : memberGuids) group->members.removeAll(guid);
  saveChat(group);
  OutgoingController::GroupChanges changes;
  changes.removedMembers = memberGuids;
  co_await outgoing().addOutgoingModifyGroupMessage(group, std::move(changes));
}

QCoro::Task<> ChatController::addGroupAdmins(std::shared_ptr<Group> group,
                                             QStringList memberGuids) {
  // The member list is not touched, so the GUIDs should belong to members already.
  group->administrators += memberGuids;
  saveChat(group);
  OutgoingController::GroupChanges changes;
  changes.addedAdmins = memberGuids;
  co_await outgoing().addOutgoingModifyGroupMessage(group, std::move(changes));
}

QCoro::Task<> ChatController::removeGroupAdmins(std::shared_ptr<Group> group,
                                                QStringList memberGuids) {
  // Takes away the role only; the people stay in the member list.
  for (const QString& guid : memberGuids) group->administrators.removeAll(guid);
  saveChat(group);
  OutgoingController::GroupChanges changes;
  changes.removedAdmins = memberGuids;
  co_await outgoing().addOutgoingModifyGroupMessage(group, std::move(changes));
}

QCoro::Task<> ChatController::leaveGroup(std::shared_ptr<Group> group) {
  // Queued before the change, so that the server learns of it whatever happens to the chat.
  co_await outgoing().addOutgoingLeaveGroupMessage(group->guid());
  // The group is marked, not removed: it stays in the list until it is deleted.
  group->isLeft = true;
  saveChat(group);
}

QCoro::Task<> ChatController::deleteGroup(std::shared_ptr<Group> group) {
  // Queued while the group is still in the list, because deleteChat removes it and this call
  // passes only the GUID.
  co_await outgoing().addOutgoingDeleteGroupMessage(group->guid());
  co_await deleteChat(group);
}

// True for a group never updated from the server, or last updated longer ago than the configured
// age. With an age of one hour, 61 minutes ago gives true, and exactly one hour ago gives false.
bool ChatController::_groupNeedsUpdate(const Group& group) const {
  if (!group.lastUpdateFromServer) return true;
  const auto age = EngineTiming::instance().times().groupRefreshAge;
  return *group.lastUpdateFromServer < DateTime::nowUtc().addMilliseconds(-age.count());
}

QCoro::Task<std::shared_ptr<Group>> ChatController::refreshGroupInfoFromServerIfNeeded(
    QString chatGuid) {
  const auto group = std::dynamic_pointer_cast<Group>(chatWithGuid(chatGuid));
  // Null does not have to mean failure: it also stands for a chat that is not a group and for a
  // group that is still recent enough.
  if (!group || !_groupNeedsUpdate(*group)) co_return std::shared_ptr<Group>();
  auto refreshed = co_await updateGroupInfoFromServer(group);
  co_return refreshed;
}

QCoro::Task<std::shared_ptr<Group>> ChatController::updateGroupInfoFromServer(
    std::shared_ptr<Group> group) {
  const auto& groups = enginePorts().groups;
  if (!groups) co_return std::shared_ptr<Group>();
  std::shared_ptr<net::mervo::pb::Group> record = co_await groups->getGroupInfo(group->guid());
  // Leaves before lastUpdateFromServer is set, so the next check does not take this attempt for an
  // update.
  if (!record) co_return std::shared_ptr<Group>();
  const bool changed = co_await group->updateFromPb(*record);
  chatControllerLogger.fine(changed ? QStringLiteral("Did UPDATE from Pb")
                                    : QStringLiteral("Did NOT Update from Pb"));
  // The member lists come from a second request. If it brings nothing, the lists already held
  // stay; otherwise they are replaced, not merged, so people who have left drop out.
  const std::optional<GroupMembersAnswer> members = co_await groups->getMemberInfo(group->guid());
  if (members) {
    group->members = members->members;
    group->administrators = members->admins;
    group->writers = members->writers;
  }
  // Set even when the record brought no change, so that _groupNeedsUpdate waits for the full age
  // before asking again.
  group->lastUpdateFromServer = DateTime::nowUtc();
  saveChat(group);
  if (const auto& contacts = enginePorts().contacts) {
    // Comes after the save, so the updated group is in the list while contacts for its members are
    // still being loaded.
    co_await contacts->loadMissingContactsFromServer(group->members);
  }
  co_return group;
}

}  // namespace mervo
