/*
 * Keeps what the chat list shows in step with a ChatListSource and carries out the menu and row
 * actions on its chats. Changes do not build rows directly: they set _needNewKey, or patch the
 * body and set _patchPending, then ask for a redraw, and prepare() turns those flags into a new,
 * patched or unchanged body. initState starts the first reload; afterFrame adds the listeners and
 * later starts the contact reload. Work that suspends holds a QPointer to the presenter, since the
 * presenter may be gone when it resumes.
 */
#include "ui/chat_list/chat_list_presenter.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "model/chat.h"
#include "model/group.h"
#include "ui/chat_list/chat_functions.h"
#include "ui/chat_stream/mute_functions.h"
#include "ui/widgets/alert_dialog.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace mervo {

namespace {
const Logger chatListLogger("ChatListWidget");

DateTime chatListEpoch() {
  return DateTime::local(1970);
}
}  // namespace

namespace {
// The earlier of the two dates counts, and a missing one counts as the epoch. A last message of 10
// May with a modification on 8 May gives 8 May; without a modification date the same chat gets
// 1970, whatever its message date. A deleted chat gets the epoch even if both dates are set.
DateTime sortKeyFrom(const Chat& chat, const DateTime& epoch) {
  if (chat.isDeleted) return epoch;
  const DateTime m = chat.lastMessageDate.value_or(epoch);
  const DateTime d = chat.lastModified.value_or(epoch);
  return m < d ? m : d;
}
}  // namespace

DateTime chatListSortKey(const Chat& chat) {
  return sortKeyFrom(chat, chatListEpoch());
}

// Newest first, with equal keys left in the order they came in. The pointers must not be null, as
// each one is dereferenced for its key.
void sortChatsForList(std::vector<std::shared_ptr<Chat>>& chats) {
  // Each key once: the local epoch alone is a time-zone lookup, and a filter key sorts a
  // thousand chats.
  const DateTime epoch = chatListEpoch();
  std::vector<std::pair<DateTime, std::shared_ptr<Chat>>> keyed;
  keyed.reserve(chats.size());
  for (std::shared_ptr<Chat>& chat : chats) {
    // Read before the next line moves the pointer away; afterwards `chat` is empty until the
    // sorted pairs are written back.
    const DateTime key = sortKeyFrom(*chat, epoch);
    keyed.emplace_back(key, std::move(chat));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return b.first < a.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) chats[i] = std::move(keyed[i].second);
}

// Ascending by position. A chat without one counts as 0, so it ties with the chat at position 0
// and the stable sort keeps their incoming order.
void sortPinnedChats(std::vector<std::shared_ptr<Chat>>& chats) {
  std::stable_sort(chats.begin(), chats.end(),
                   [](const std::shared_ptr<Chat>& a, const std::shared_ptr<Chat>& b) {
                     return a->pinPosition.value_or(0) < b->pinPosition.value_or(0);
                   });
}

// A search needs two UTF-16 units: "a" gives no filter, "an" filters by "an".
std::optional<QString> chatListSearchFilter(const QString& searchText) {
  if (searchText.size() >= 2) return searchText;
  return std::nullopt;
}

ChatListPresenter::ChatListPresenter(ChatListSource& source,
                                     std::function<void(QString)> onSelected,
                                     std::optional<QString> selectedItemId, QObject* parent)
    : Presenter(parent),
      _source(source),
      _onSelected(std::move(onSelected)),
      _selectedItemId(std::move(selectedItemId)) {}

// Runs the removals the source handed out, so it is not left holding callbacks of this presenter.
ChatListPresenter::~ChatListPresenter() {
  _handleListeners(true);
}

void ChatListPresenter::initState() {
  chatListLogger.fine(QStringLiteral("initState: called"));
  _source.selectChatsTab();
  _source.startBackendMessageServices();
  _reloadChatList();
}

// Can run after every frame: the flags let the contact reload and the registration each start
// once. The listeners do not wait for the first reload, the contact map does. Returns false while
// a chat list reload is running.
bool ChatListPresenter::afterFrame() {
  // Not during the first reload: the contacts' rebuild would go ahead of the first rows.
  if (!_contactMapStarted && !_initialLoad) {
    _contactMapStarted = true;
    _reloadContactMap();
  }
  if (!_listenersAdded) _handleListeners();
  return !_reloadingChatList;
}

// Call it before reading the body for a frame, as it consumes the pending flags. A new body wins
// over a patch, because it is built from the source and already contains the patched chat.
// _bodyGeneration rises only for a new body, so a patched one keeps its number.
void ChatListPresenter::prepare() {
  _bodyIsNew = _needNewKey;
  _bodyIsPatched = !_needNewKey && _patchPending;
  _patchPending = false;
  if (_needNewKey) {
    _body = describeBody();
    ++_bodyGeneration;
  }
  _needNewKey = false;
}

// The search filter goes to filteredChats only; the pinned chats are asked for without it, so
// tiles stay during a search.
ChatListBody ChatListPresenter::describeBody() const {
  ChatListBody body;
  std::vector<std::shared_ptr<Chat>> chats =
      _source.filteredChats(chatListSearchFilter(_searchText));
  body.pinned = _source.pinnedChats();
  // An empty list becomes no list, so the later checks need only ask whether `pinned` is set.
  if (body.pinned && body.pinned->empty()) body.pinned.reset();
  if (body.pinned) sortPinnedChats(*body.pinned);
  // Copied before the sort below, so allListed has the source's order followed by the pinned
  // chats, not the order of the rows on screen.
  body.allListed = chats;
  if (body.pinned) {
    body.allListed.insert(body.allListed.end(), body.pinned->begin(), body.pinned->end());
  }
  // Has to come before `chats` is moved into the rows. With no match but one pinned chat, the text
  // stays hidden.
  body.showEmptyText = chats.empty() && !body.pinned;
  sortChatsForList(chats);
  body.rows = std::move(chats);
  return body;
}

void ChatListPresenter::_searchChanged(QString text) {
  _searchText = std::move(text);
  _inSearchMode = true;
  _stateChanged();
}

// Outside a search this only redraws the present body, so a caller that changed chats sets
// _needNewKey first. In search mode a text below two characters ends the search instead: deleting
// "an" down to "a" clears the text and reloads.
void ChatListPresenter::_stateChanged() {
  if (_inSearchMode && _searchText.size() < 2) {
    resetSearchMode();
    return;
  }
  // A key filters the chats in memory: the controller keeps them current, so a new body is
  // all it needs, not another read of every chat.
  if (_inSearchMode) _needNewKey = true;
  redraw();
}

// The unfiltered rows appear when the reload ends, since that is what asks for the new body; no
// redraw happens here.
void ChatListPresenter::resetSearchMode() {
  _searchText.clear();
  _inSearchMode = false;
  _reloadChatList();
}

// The callback runs on every call, even for the chat already selected; only a different GUID
// redraws. With nothing selected yet the optional is empty and differs from any GUID.
void ChatListPresenter::_onChatSelected(QString guid) {
  if (_onSelected) _onSelected(guid);
  if (guid != _selectedItemId) {
    _selectedItemId = guid;
    _stateChanged();
  }
}

// Each registration returns a function that undoes it, kept in _removals. Removing leaves
// _listenersAdded set, so a later afterFrame does not register again.
void ChatListPresenter::_handleListeners(bool remove) {
  if (!remove && !_listenersAdded) {
    _listenersAdded = true;
    QPointer<ChatListPresenter> self(this);
    auto controller = [self] {
      if (self) self->_controllerChanged();
    };
    auto contacts = [self] {
      if (self) self->_contactsChanged();
    };
    _removals.push_back(_source.addContactsListener(contacts));
    _removals.push_back(_source.addChatControllerListener(controller));
    _removals.push_back(_source.addIncomingListener(controller));
  } else if (remove && _listenersAdded) {
    for (auto& removal : _removals) {
      if (removal) removal();
    }
    _removals.clear();
  }
}

void ChatListPresenter::_contactsChanged() {
  _reloadChatList();
}

// A changed count, say 12 to 11, rereads the chats; an equal count only redraws.
void ChatListPresenter::_controllerChanged() {
  _chatCount = _source.numChatsInList();
  // A count of 0 reloads too: otherwise the row of a deleted last chat stays, and a tap on it
  // would save the deleted chat again.
  if (_chatCount != _lastChatCount) {
    _lastChatCount = _chatCount;
    _reloadChatList();
  } else {
    redraw();
  }
}

// The first change of a chat reloads the list, and further changes of the same chat in a row take
// the cheaper single update. Changes of A, A, B, A give reload, update, reload, reload.
void ChatListPresenter::_chatItemChanged(std::shared_ptr<Chat> chat) {
  if (!chat) return;
  if (_lastChangedChat && _lastChangedChat->guid() == chat->guid()) {
    _updateChatInList(chat->guid());
  } else {
    _lastChangedChat = std::move(chat);
    _reloadChatList();
  }
}

// Without a GUID, or when the source cannot refresh that one chat, the whole list is reloaded.
void ChatListPresenter::_updateChatInList(std::optional<QString> guid) {
  if (guid && _source.refreshChatListItem(*guid)) {
    // A patch is pointless when a new body is already due, and a refused patch asks for one.
    if (_needNewKey || !patchBody(*guid)) _needNewKey = true;
    redraw();
  } else {
    _reloadChatList();
  }
}

// Swaps one chat in the present body without sorting again. Every check comes before the first
// write, so false leaves the body untouched and the caller must ask for a new one.
bool ChatListPresenter::patchBody(const QString& guid) {
  // A filter may drop the changed chat; a pin or an archive moves it out of the rows.
  if (chatListSearchFilter(_searchText)) return false;
  std::shared_ptr<Chat> chat = _source.cachedChat(guid);
  if (!chat || chat->isArchived || chat->pinPosition) return false;
  std::vector<std::shared_ptr<Chat>>& rows = _body.rows;
  const auto at = std::find_if(rows.begin(), rows.end(),
                               [&guid](const auto& listed) { return listed->guid() == guid; });
  if (at == rows.end()) return false;
  // Strictly between its neighbours: a tie is ordered by the controller, which a new body asks.
  const DateTime epoch = chatListEpoch();
  // With neighbours at 9 and 4, a new key of 8 keeps the row in place and is patched. A key of 9
  // ties and 10 belongs higher up, so both return false.
  const DateTime key = sortKeyFrom(*chat, epoch);
  if (at != rows.begin() && !(key < sortKeyFrom(**std::prev(at), epoch))) return false;
  if (std::next(at) != rows.end() && !(sortKeyFrom(**std::next(at), epoch) < key)) return false;
  *at = chat;
  // allListed holds the chat as well; without this the two lists could point to different objects
  // for one GUID.
  for (std::shared_ptr<Chat>& listed : _body.allListed) {
    if (listed->guid() == guid) listed = chat;
  }
  _patchPending = true;
  return true;
}

// One reload at a time: a call during a running one returns at once. The flag is set before the
// coroutine starts and cleared when it has finished.
void ChatListPresenter::_reloadChatList() {
  if (_reloadingChatList) return;
  _reloadingChatList = true;
  runDetached(reloadChats(), QStringLiteral("chat list reload"));
}

void ChatListPresenter::_reloadContactMap() {
  if (_reloadingContactMap) return;
  _reloadingContactMap = true;
  runDetached(reloadContacts(), QStringLiteral("contact map reload"));
}

// `to` is the index in the finished order. With A, B, C, D, moving 0 to 2 first leaves B, C, D and
// then gives B, C, A, D. Moving to the last index inserts at the end of the shortened list.
QCoro::Task<> ChatListPresenter::_reorderPinned(
    std::shared_ptr<std::vector<std::shared_ptr<Chat>>> order, int from, int to) {
  QPointer<ChatListPresenter> self(this);
  // Two quick drags would otherwise interleave their edits and saves. The indices are checked only
  // once the lock is held, against the order as it is then.
  auto locking = _pinnedReorderLock.lock();
  AsyncMutexLocker locker = co_await locking;
  if (!self || !order) co_return;
  const int count = int(order->size());
  if (from < 0 || from >= count || to < 0 || to >= count) co_return;
  std::shared_ptr<Chat> moved = (*order)[from];
  order->erase(order->begin() + from);
  order->insert(order->begin() + to, moved);
  // Every chat is renumbered and saved, not just the moved one, so the positions run from 0
  // without gaps or duplicates.
  for (int i = 0; i < count; ++i) {
    (*order)[i]->pinPosition = i;
    _source.saveChat((*order)[i]);
  }
  locker.unlock();
  _needNewKey = true;
  _stateChanged();
}

QCoro::Task<> ChatListPresenter::reloadChats() {
  QPointer<ChatListPresenter> self(this);
  ChatListSource* source = &_source;
  auto refresh = source->refreshChatList();
  co_await std::move(refresh);
  // No member may be touched before this check. The reload flag is cleared only after it, and
  // before the redraw, so a change from then on can start the next reload.
  if (!self) co_return;
  _chatCount = _source.numChatsInList();
  _reloadingChatList = false;
  _initialLoad = false;
  chatListLogger.fine(QStringLiteral("_reloadChatList: End _chatCount = ") +
                      QString::number(_chatCount));
  _needNewKey = true;
  redraw();
}

QCoro::Task<> ChatListPresenter::reloadContacts() {
  QPointer<ChatListPresenter> self(this);
  ChatListSource* source = &_source;
  auto refresh = source->refreshContactsMemoryMap();
  co_await std::move(refresh);
  if (!self) co_return;
  _reloadingContactMap = false;
  _needNewKey = true;
  redraw();
}

// The coroutine actions run detached, so this returns before they have finished.
void ChatListPresenter::runRowAction(QWidget* context, std::shared_ptr<Chat> chat,
                                     ChatRowActionKind kind) {
  switch (kind) {
    case ChatRowActionKind::readUnread:
      _toggleChatRead(std::move(chat));
      return;
    case ChatRowActionKind::pinUnpin:
      runDetached(_togglePin(std::move(chat)), QStringLiteral("togglePin"));
      return;
    case ChatRowActionKind::more:
      runDetached(_showOptionsMenu(context, std::move(chat)), QStringLiteral("chat options"));
      return;
    case ChatRowActionKind::muteUnmute:
      _toggleMute(context, std::move(chat));
      return;
    case ChatRowActionKind::archive:
      _archiveChat(context, std::move(chat));
      return;
  }
}

// A missing count is 0 and a missing mark is not set. A chat with 0 unread but marked as unread
// therefore goes to markChatRead, like one with 3 unread.
void ChatListPresenter::_toggleChatRead(std::shared_ptr<Chat> chat) {
  if (chat->unread.value_or(0) < 1 && chat->markedAsUnread != true) {
    runDetached(_source.markChatUnread(chat), QStringLiteral("markChatUnread"));
  } else {
    runDetached(_source.markChatRead(chat), QStringLiteral("markChatRead"));
  }
  _needNewKey = true;
  _stateChanged();
}

QCoro::Task<> ChatListPresenter::_togglePin(std::shared_ptr<Chat> chat) {
  QPointer<ChatListPresenter> self(this);
  ChatListSource* source = &_source;
  // Tests whether a position is present, not its value: position 0 is pinned.
  if (chat->pinPosition) {
    auto unpinning = source->unpinChat(chat);
    co_await std::move(unpinning);
  } else {
    auto pinning = source->pinChat(chat);
    co_await std::move(pinning);
  }
  // The redraw waits for the source to finish, so the new body is built from the changed pin.
  if (!self) co_return;
  _needNewKey = true;
  _stateChanged();
}

void ChatListPresenter::_toggleMute(QWidget* context, std::shared_ptr<Chat> chat) {
  _needNewKey = true;
  QPointer<ChatListPresenter> self(this);
  runDetached(mute_functions::toggleMuteChat(context, std::move(chat),
                                             [self] {
                                               if (self) self->_stateChanged();
                                             }),
              QStringLiteral("toggleMuteChat"));
}

void ChatListPresenter::_archiveChat(QWidget* context, std::shared_ptr<Chat> chat) {
  chat_functions::archiveChat(context, std::move(chat));
  _needNewKey = true;
  _stateChanged();
}

// No removal option means no menu entry.
std::optional<ChatListPresenter::MenuEntry>
ChatListPresenter::_deleteChatLeaveGroupDeleteGroupOption(QWidget* context,
                                                          std::shared_ptr<Chat> chat) {
  const auto option = chatRemovalOption(*chat, _source.currentAccountGuid());
  if (!option) return std::nullopt;
  const auto s = l10n::S::current();
  if (*option == ChatRemovalOption::inert) {
    // The empty action makes choosing this entry do nothing, as showMenu tests it before the call.
    return MenuEntry{{QStringLiteral("ERR"), std::nullopt, true}, {}};
  }
  QPointer<ChatListPresenter> self(this);
  QPointer<QWidget> where(context);
  // The function confirms on its own; the list redraws at once, the controller's notification
  // brings it up to date after the confirmation.
  auto thenRedraw = [self] {
    if (!self) return;
    self->_needNewKey = true;
    self->_stateChanged();
  };
  // Null for a chat that is not a Group; only the two group cases use it.
  auto group = std::dynamic_pointer_cast<Group>(chat);
  switch (*option) {
    case ChatRemovalOption::deleteChat:
      return MenuEntry{{s->deleteChat(), QStringLiteral("delete")}, [where, chat, thenRedraw] {
                         chat_functions::deleteChat(where, chat);
                         thenRedraw();
                       }};
    case ChatRemovalOption::deleteGroup:
      return MenuEntry{{s->deleteGroup(), QStringLiteral("delete")}, [where, group, thenRedraw] {
                         chat_functions::deleteGroup(where, group);
                         thenRedraw();
                       }};
    case ChatRemovalOption::leaveGroup:
      return MenuEntry{{s->leaveGroup(), QStringLiteral("leave_group")},
                       [where, group, thenRedraw] {
                         chat_functions::leaveGroup(where, group);
                         thenRedraw();
                       }};
    case ChatRemovalOption::inert:
      break;
  }
  return std::nullopt;
}

// Choices and entries share their order, so the chosen index picks the action to run. No choice
// runs nothing. No member is used here, so each action must guard the presenter itself.
QCoro::Task<> ChatListPresenter::showMenu(std::optional<QString> title,
                                          std::vector<MenuEntry> entries) {
  std::vector<DialogChoice> choices;
  for (const MenuEntry& entry : entries) choices.push_back(entry.choice);
  auto choosing = chooseDialogOption(std::move(title), std::move(choices));
  const std::optional<int> chosen = co_await std::move(choosing);
  if (!chosen) co_return;
  if (const auto& run = entries[size_t(*chosen)].run) run();
}

QCoro::Task<> ChatListPresenter::_showOptionsMenu(QWidget* context, std::shared_ptr<Chat> chat) {
  std::optional<MenuEntry> removal = _deleteChatLeaveGroupDeleteGroupOption(context, chat);
  std::vector<MenuEntry> entries = exportAndClearEntries(context, chat);
  if (removal) entries.push_back(std::move(*removal));
  auto showing = showMenu(chat->title(), std::move(entries));
  co_await std::move(showing);
}

// Both operations have the same signature, so one helper builds both entries. The operation itself
// runs even if the presenter is gone; only the flag and the redraw are skipped.
std::vector<ChatListPresenter::MenuEntry> ChatListPresenter::exportAndClearEntries(
    QWidget* context, const std::shared_ptr<Chat>& chat) {
  const auto s = l10n::S::current();
  QPointer<ChatListPresenter> self(this);
  QPointer<QWidget> where(context);
  auto onDone = [self] {
    if (self) self->_stateChanged();
  };
  using Operation = void (*)(QWidget*, std::shared_ptr<Chat>, std::function<void()>);
  auto entry = [&](const QString& text, const QString& icon, Operation operation) {
    return MenuEntry{{text, icon}, [self, where, chat, onDone, operation] {
                       if (self) self->_needNewKey = true;
                       operation(where, chat, onDone);
                     }};
  };
  return {entry(s->exportChat(), QStringLiteral("export"), &chat_functions::exportChat),
          entry(s->clearChat(), QStringLiteral("delete_text"), &chat_functions::clearChat)};
}

QCoro::Task<> ChatListPresenter::_showPinnedChatOptions(QWidget* context,
                                                        std::shared_ptr<Chat> chat) {
  std::optional<MenuEntry> removal = _deleteChatLeaveGroupDeleteGroupOption(context, chat);
  const auto s = l10n::S::current();
  QPointer<ChatListPresenter> self(this);
  QPointer<QWidget> where(context);
  // The labels are fixed when the menu opens, while _toggleChatRead decides again from the chat's
  // state when its entry is chosen.
  const ChatRowAction read = readUnreadAction(*chat);
  const ChatRowAction mute = muteUnmuteAction(*chat, _source);
  std::vector<MenuEntry> entries{
      {{s->unpinChat(), QStringLiteral("unpin")},
       [self, chat] {
         if (self) runDetached(self->_togglePin(chat), QStringLiteral("togglePin"));
       }},
      {{read.label, read.icon},
       [self, chat] {
         if (self) self->_toggleChatRead(chat);
       }},
      {{mute.label, mute.icon},
       [self, where, chat] {
         if (self) self->_toggleMute(where, chat);
       }},
      {{s->archive(), QStringLiteral("archive")},
       [self, where, chat] {
         chat_functions::archiveChat(where, chat);
         if (!self) return;
         self->_needNewKey = true;
         self->redraw();
       }},
  };
  // Export and clear follow the tile's own actions, and the removal, if there is one, comes last.
  for (MenuEntry& entry : exportAndClearEntries(context, chat)) entries.push_back(std::move(entry));
  if (removal) entries.push_back(std::move(*removal));
  auto showing = showMenu(chat->title(), std::move(entries));
  co_await std::move(showing);
}

// The entry keeps its own copy of the list, so a confirmed run covers the chats listed at the
// press and not later arrivals.
QCoro::Task<> ChatListPresenter::_longPressAction(std::vector<std::shared_ptr<Chat>> allListed) {
  QPointer<ChatListPresenter> self(this);
  auto showing = showMenu(
      std::nullopt,
      {{{l10n::S::current()->markAllChatsAsRead(), QStringLiteral("mark_read")}, [self, allListed] {
          if (!self) return;
          runDetached(self->_displayMarkAllAsReadDialog(allListed),
                      QStringLiteral("mark all as read"));
        }}});
  co_await std::move(showing);
}

QCoro::Task<> ChatListPresenter::_displayMarkAllAsReadDialog(
    std::vector<std::shared_ptr<Chat>> allListed) {
  const auto s = l10n::S::current();
  // Lives in the coroutine's frame, so the callback can write to it while the dialog is awaited.
  // It stays false unless the alternate button is reported, and then no chat is touched.
  bool confirmed = false;
  AlertOptions options;
  options.alternateButtonTitle = s->markAllChatsAsRead();
  auto asking = showAlertDialog(
      s->cancel(), s->markAllChatsAsReadMessage(),
      [&confirmed](AlertDialogButton button) {
        confirmed = button == AlertDialogButton::alternateButton;
      },
      s->markAllChatsAsRead(), options);
  co_await std::move(asking);
  if (!confirmed) co_return;
  QPointer<ChatListPresenter> self(this);
  ChatListSource* source = &_source;
  // List order; a chat only marked as unread keeps its mark.
  for (const std::shared_ptr<Chat>& chat : allListed) {
    if (chat->unread.value_or(0) <= 0) continue;
    auto marking = source->markChatRead(chat);
    co_await std::move(marking);
  }
  if (!self) co_return;
  _needNewKey = true;
  _stateChanged();
}

}  // namespace mervo
