// A chat list source over plain vectors: the chat controller's lists, reloads that a gate can
// hold, counted listener registrations and a markChatRead that a gate can hold.
#pragma once

#include "database/providers/chat_list_rep_builder.h"
#include "model/chat.h"
#include "model/chat_list_rep.h"
#include "model/chat_message.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "support/coroutine_gate.h"
#include "support/ui/realistic_account.h"
#include "ui/chat_list/chat_list_source.h"

#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mervo::test {

// A chat under a title of the test's choosing.
class TitledChat : public Chat {
 public:
  TitledChat(QString guid, QString title, bool confirmed = true, ChatType type = ChatType::private_)
      : Chat(std::move(guid), confirmed, type), _title(std::move(title)) {}
  QString title() const override { return _title; }

 private:
  QString _title;
};

// A chat titled with its contact's name once the list has read that contact, as a private
// chat's title is its contact's once the contacts' map holds it.
class ContactTitledChat : public Chat {
 public:
  // The list is held by pointer, not copied: it must outlive the chat, and a guid added to it
  // later changes the title on the next call.
  ContactTitledChat(QString guid, QString name, const QStringList* readContacts)
      : Chat(std::move(guid), true, ChatType::private_),
        _name(std::move(name)),
        _readContacts(readContacts) {}
  QString title() const override {
    // The match is on the chat's own whole guid, so the list must hold bare guids, as
    // `preloadedContacts` does, and not the prefixed entries of `contactReads`.
    return _readContacts->contains(guid()) ? _name : QStringLiteral("\u23F3");
  }

 private:
  QString _name;
  const QStringList* _readContacts;
};

// Tests script the answers through the public fields and read the counters and logs afterwards.
// Listeners are stored and run only when a test calls them, through `notify` or directly from
// `itemListeners`. The returned removals capture this object, so it must outlive whoever holds
// them.
class FakeChatListSource final : public ChatListSource {
 public:
  std::vector<std::shared_ptr<Chat>> chats;  // not archived, not pinned
  // A search lists the chats whose title holds its text; else every chat.
  bool matchTitles = false;
  // Handed back as it stands, whatever the search; nullopt (no pinned chats at all) is distinct
  // from an empty vector.
  std::optional<std::vector<std::shared_ptr<Chat>>> pinned;
  // Independent of `chats`: a test can report a new count without adding a chat, and the other way
  // round.
  int chatCount = 0;
  bool refreshItemAnswer = true;
  CoroutineGate refreshGate;
  CoroutineGate markGate;
  std::function<void()> onMarkRead;  // runs inside markChatRead, before the gate

  // Mutable because the const `filteredChats` logs here; a nullopt entry is an unfiltered read.
  mutable std::vector<std::optional<QString>> filters;
  // Commands in the order they came. Reloads are only counted, in `refreshes`, so a test can
  // compare this whole list without them.
  QStringList calls;
  int refreshes = 0;
  int contactRefreshes = 0;
  int shareChecks = 0;
  int permissionQueries = 0;
  // "incoming", "controller", "contacts", "conversation", each with its registration number.
  std::multimap<QString, std::pair<int, std::function<void()>>> listeners;
  // Grows with each removal: a listener name, or "chat|tag" and "contact|tag" without the guid.
  QStringList removed;
  std::map<QString, std::function<void(QString)>> itemListeners;  // "chat|tag|guid"
  QStringList contactReads;  // "preload a,b" and "listen a", in their order
  QStringList preloadedContacts;
  std::map<QString, std::shared_ptr<Chat>> cache;
  bool conversationSettled = true;
  bool conversationLoaded = true;
  // Presence of the guid is what hides the name; the stored bool is not read.
  std::map<QString, bool> hiddenAuthorName;
  std::map<QString, std::shared_ptr<Contact>> contacts;
  std::optional<QString> accountGuid = QStringLiteral("0:{own}");

  std::vector<std::shared_ptr<Chat>> filteredChats(std::optional<QString> filter) const override {
    filters.push_back(filter);
    // The filter is logged before this return, so with `matchTitles` off a test can check which
    // filter arrived while the listed chats stay the same.
    if (!matchTitles || !filter) return chats;
    std::vector<std::shared_ptr<Chat>> matching;
    for (const auto& chat : chats) {
      if (chat->title().contains(*filter, Qt::CaseInsensitive)) matching.push_back(chat);
    }
    return matching;
  }
  std::optional<std::vector<std::shared_ptr<Chat>>> pinnedChats() const override { return pinned; }
  int numChatsInList() const override { return chatCount; }
  bool refreshChatListItem(const QString& guid) override {
    calls << QStringLiteral("refreshChatListItem ") + guid;
    return refreshItemAnswer;
  }
  QCoro::Task<> refreshChatList() override {
    // Counted before the wait, so a reload held by the gate already shows as started.
    ++refreshes;
    co_await refreshGate.wait();
  }
  QCoro::Task<> refreshContactsMemoryMap() override {
    ++contactRefreshes;
    co_return;
  }
  QCoro::Task<> markChatRead(std::shared_ptr<Chat> chat) override {
    calls << QStringLiteral("markChatRead ") + chat->guid();
    // Runs after the call is logged and before the wait, which lets a test change state in the
    // middle of a mark.
    if (onMarkRead) onMarkRead();
    co_await markGate.wait();
    // The chat stays unread while the gate holds the call. A "markChatRead" entry without its
    // "marked" entry therefore means a mark still under way.
    chat->setUnreadCount(0);
    calls << QStringLiteral("marked ") + chat->guid();
  }
  QCoro::Task<> markChatUnread(std::shared_ptr<Chat> chat) override {
    calls << QStringLiteral("markChatUnread ") + chat->guid();
    chat->markedAsUnread = true;
    co_return;
  }
  QCoro::Task<> pinChat(std::shared_ptr<Chat> chat) override {
    calls << QStringLiteral("pinChat ") + chat->guid();
    co_return;
  }
  QCoro::Task<> unpinChat(std::shared_ptr<Chat> chat) override {
    calls << QStringLiteral("unpinChat ") + chat->guid();
    co_return;
  }
  std::optional<QString> currentAccountGuid() const override { return accountGuid; }
  void saveChat(std::shared_ptr<Chat> chat) override {
    // -1 is logged for a chat without a pin position; a chat "d" at position 0 logs "saveChat d
    // 0".
    calls << QStringLiteral("saveChat %1 %2").arg(chat->guid()).arg(chat->pinPosition.value_or(-1));
  }
  Removal addIncomingListener(std::function<void()> listener) override {
    return add(QStringLiteral("incoming"), std::move(listener));
  }
  Removal addChatControllerListener(std::function<void()> listener) override {
    return add(QStringLiteral("controller"), std::move(listener));
  }
  Removal addContactsListener(std::function<void()> listener) override {
    return add(QStringLiteral("contacts"), std::move(listener));
  }
  std::shared_ptr<Contact> contact(const QString& guid) const override {
    const auto found = contacts.find(guid);
    return found == contacts.end() ? nullptr : found->second;
  }
  bool showAvatarInChat(const Chat&) const override { return true; }
  bool showAuthorNameInChat(const Chat& chat) const override {
    return !hiddenAuthorName.count(chat.guid());
  }
  void addChatItemListener(QString tag, QString guid, std::weak_ptr<const void>,
                           std::function<void(QString)> listener) override {
    // One listener per kind, tag and guid: registering the same three again replaces the earlier
    // one. The owner pointer is not kept, so an entry leaves only through the matching remove
    // call.
    itemListeners[QStringLiteral("chat|") + tag + QLatin1Char('|') + guid] = std::move(listener);
  }
  void removeChatItemListener(const QString& tag, const QString& guid) override {
    itemListeners.erase(QStringLiteral("chat|") + tag + QLatin1Char('|') + guid);
    // Logged even if no entry was there to erase, so the log counts the calls and not the
    // listeners that went.
    removed << QStringLiteral("chat|") + tag;
  }
  void addContactItemListener(QString tag, QString guid, std::weak_ptr<const void>,
                              std::function<void(QString)> listener) override {
    contactReads << QStringLiteral("listen ") + guid;
    itemListeners[QStringLiteral("contact|") + tag + QLatin1Char('|') + guid] = std::move(listener);
  }
  void preloadContactItems(const QStringList& guids) override {
    // One call makes one joined entry here but one entry per guid in `preloadedContacts`: for a
    // and b, "preload a,b" here and "a", "b" there.
    contactReads << QStringLiteral("preload ") + guids.join(QLatin1Char(','));
    preloadedContacts << guids;
  }
  void removeContactItemListener(const QString& tag, const QString& guid) override {
    itemListeners.erase(QStringLiteral("contact|") + tag + QLatin1Char('|') + guid);
    removed << QStringLiteral("contact|") + tag;
  }
  std::shared_ptr<Chat> cachedChat(const QString& guid) override {
    const auto found = cache.find(guid);
    return found == cache.end() ? nullptr : found->second;
  }
  Removal addOpenConversationListener(std::function<void()> listener) override {
    return add(QStringLiteral("conversation"), std::move(listener));
  }
  bool openConversationSettled() const override { return conversationSettled; }
  bool openConversationLoaded() const override { return conversationLoaded; }
  void queryNotificationPermission() override { ++permissionQueries; }

  // Calls every listener registered under the name.
  void notify(const QString& name) {
    // The functions are copied out first because a listener may register or remove others while it
    // runs, which could invalidate the iterators. A listener removed during the round is still
    // called in that round.
    std::vector<std::function<void()>> called;
    const auto [from, to] = listeners.equal_range(name);
    for (auto it = from; it != to; ++it) called.push_back(it->second.second);
    for (auto& listener : called) listener();
  }
  int listenerCount(const QString& name) const { return int(listeners.count(name)); }
  void checkForIncomingShares() override { ++shareChecks; }
  void selectChatsTab() override { ++chatsTabSelections; }
  void startBackendMessageServices() override { ++messageServiceStarts; }
  QCoro::Task<> forceLastMessageInfo(std::shared_ptr<Chat> chat) override {
    lastMessageLoads << chat->guid();
    // Without a prepared row only the load is logged and the chat keeps the row it has. With one,
    // the loaded chats share that same object.
    if (lastMessageRep) chat->chatListRep = lastMessageRep;
    co_return;
  }
  int chatsTabSelections = 0;
  int messageServiceStarts = 0;
  QStringList lastMessageLoads;
  std::shared_ptr<ChatListRep> lastMessageRep;

 private:
  Removal add(const QString& name, std::function<void()> listener) {
    // Functions cannot be compared, so the number is what tells apart several listeners under one
    // name.
    const int id = ++_nextId;
    listeners.emplace(name, std::pair{id, std::move(listener)});
    // Name and number are captured by value, as the removal runs long after `add` has returned.
    return [this, name, id] {
      const auto [from, to] = listeners.equal_range(name);
      for (auto it = from; it != to; ++it) {
        if (it->second.first == id) {
          listeners.erase(it);
          // Erasing invalidates `it`, so the loop must end here; the number is unique, so no other
          // entry can match.
          break;
        }
      }
      // Outside the loop, so a removal run twice is logged twice although the second erases
      // nothing.
      removed << name;
    };
  }
  int _nextId = 0;
};

inline std::shared_ptr<ChatListRep> chatListRepOf(QString text, bool isRead = false,
                                                  bool isFromMe = false) {
  auto rep = std::make_shared<ChatListRep>();
  rep->text = std::move(text);
  rep->isRead = isRead;
  rep->isFromMe = isFromMe;
  return rep;
}

// Copies of the realistic account's chats, newest first, each with the row the store builds for
// its last message (so a group row names its sender); while a ScopedRealisticAccount lives.
inline std::vector<std::shared_ptr<Chat>> realisticChatCopies() {
  std::vector<std::shared_ptr<Chat>> copies;
  for (const auto& chat : RealisticAccount::instance().chats) {
    std::shared_ptr<Chat> copy;
    if (chat->type == ChatType::group) {
      // The round trip through JSON makes separate chats, so a test's changes do not reach the
      // shared account. The type has to pick the class, since each builds its own kind from the
      // JSON.
      copy = Group::fromJson(chat->toJson());
    } else {
      copy = PrivateChat::fromJson(chat->toJson());
    }
    // A chat without a last message has nothing to build a row from and is copied without this
    // step.
    if (copy->lastMessage) {
      copy->chatListRep =
          std::make_shared<ChatListRep>(chat_list_rep::chatMessageListRep(*copy->lastMessage));
    }
    copies.push_back(copy);
  }
  return copies;
}

// The copy of `title`'s chat among `chats`.
inline std::shared_ptr<Chat> chatTitled(const std::vector<std::shared_ptr<Chat>>& chats,
                                        const QString& title) {
  for (const auto& chat : chats) {
    // The whole title must match, case included; of several chats with the same title the first
    // wins, and null means none matched.
    if (chat->title() == title) return chat;
  }
  return nullptr;
}

}  // namespace mervo::test
