#include "ui/chat_list/chat_list_presenter.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "model/chat.h"

#include <QPointer>

#include <algorithm>

namespace mervo {

namespace {
const Logger chatListLogger("ChatListWidget");

DateTime chatListEpoch() { return DateTime::local(1970); }
}  // namespace

DateTime chatListSortKey(const Chat& chat) {
  if (chat.isDeleted) return chatListEpoch();
  const DateTime m = chat.lastMessageDate.value_or(chatListEpoch());
  const DateTime d = chat.lastModified.value_or(chatListEpoch());
  return m < d ? m : d;
}

void sortChatsForList(std::vector<std::shared_ptr<Chat>>& chats) {
  std::stable_sort(chats.begin(), chats.end(),
                   [](const std::shared_ptr<Chat>& a, const std::shared_ptr<Chat>& b) {
                     return chatListSortKey(*b) < chatListSortKey(*a);
                   });
}

void sortPinnedChats(std::vector<std::shared_ptr<Chat>>& chats) {
  std::stable_sort(chats.begin(), chats.end(),
                   [](const std::shared_ptr<Chat>& a, const std::shared_ptr<Chat>& b) {
                     return a->pinPosition.value_or(0) < b->pinPosition.value_or(0);
                   });
}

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

ChatListPresenter::~ChatListPresenter() { _handleListeners(true); }

void ChatListPresenter::initState() {
  chatListLogger.fine(QStringLiteral("initState: called"));
  _source.selectChatsTab();
  _source.startBackendMessageServices();
  _reloadChatList();
}

bool ChatListPresenter::afterFrame() {
  if (!_contactMapStarted) {
    _contactMapStarted = true;
    _reloadContactMap();
  }
  if (!_listenersAdded) _handleListeners();
  return !_reloadingChatList;
}

void ChatListPresenter::prepare() {
  _bodyIsNew = _needNewKey;
  if (_needNewKey) {
    _body = describeBody();
    ++_bodyGeneration;
  }
  _needNewKey = false;
}

ChatListBody ChatListPresenter::describeBody() const {
  ChatListBody body;
  std::vector<std::shared_ptr<Chat>> chats = _source.filteredChats(chatListSearchFilter(_searchText));
  body.pinned = _source.pinnedChats();
  if (body.pinned && body.pinned->empty()) body.pinned.reset();
  if (body.pinned) sortPinnedChats(*body.pinned);
  body.allListed = chats;
  if (body.pinned) {
    body.allListed.insert(body.allListed.end(), body.pinned->begin(), body.pinned->end());
  }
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

void ChatListPresenter::_stateChanged() {
  if (_inSearchMode && _searchText.size() < 2) {
    resetSearchMode();
    return;
  }
  if (_inSearchMode) _reloadChatList();
  redraw();
}

void ChatListPresenter::resetSearchMode() {
  _searchText.clear();
  _inSearchMode = false;
  _reloadChatList();
}

void ChatListPresenter::_onChatSelected(QString guid) {
  if (_onSelected) _onSelected(guid);
  if (guid != _selectedItemId) {
    _selectedItemId = guid;
    _stateChanged();
  }
}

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

void ChatListPresenter::_contactsChanged() { _reloadChatList(); }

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

void ChatListPresenter::_chatItemChanged(std::shared_ptr<Chat> chat) {
  if (!chat) return;
  if (_lastChangedChat && _lastChangedChat->guid() == chat->guid()) {
    _updateChatInList(chat->guid());
  } else {
    _lastChangedChat = std::move(chat);
    _reloadChatList();
  }
}

void ChatListPresenter::_updateChatInList(std::optional<QString> guid) {
  if (guid && _source.refreshChatListItem(*guid)) {
    _needNewKey = true;
    redraw();
  } else {
    _reloadChatList();
  }
}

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

QCoro::Task<> ChatListPresenter::_reorderPinned(
    std::shared_ptr<std::vector<std::shared_ptr<Chat>>> order, int from, int to) {
  QPointer<ChatListPresenter> self(this);
  auto locking = _pinnedReorderLock.lock();
  AsyncMutexLocker locker = co_await locking;
  if (!self || !order) co_return;
  const int count = int(order->size());
  if (from < 0 || from >= count || to < 0 || to >= count) co_return;
  std::shared_ptr<Chat> moved = (*order)[from];
  order->erase(order->begin() + from);
  order->insert(order->begin() + to, moved);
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

}  // namespace mervo
