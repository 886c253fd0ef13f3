// The chat list's state without widgets: the search, the sort order, the selection, the reloads
// and the listeners, and what the list body holds. The widget draws the body only when a build
// finds it new, so a redraw without `_needNewKey` costs only the app bar.
#pragma once

#include "functions/async.h"
#include "functions/date_time.h"
#include "ui/chat_list/chat_list_actions.h"
#include "ui/chat_list/chat_list_source.h"
#include "ui/chat_stream/option_dialog.h"
#include "ui/kernel/frame_scheduler.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Chat;

// The earlier of the last message's date and the last change, either 1 January 1970 local time
// when missing; a deleted chat always has that date.
DateTime chatListSortKey(const Chat& chat);
// Newest first.
void sortChatsForList(std::vector<std::shared_ptr<Chat>>& chats);
// By pin position; equal positions keep their order, so tiles do not swap between builds.
void sortPinnedChats(std::vector<std::shared_ptr<Chat>>& chats);
// The search text when it has at least 2 UTF-16 code units (untrimmed), else none.
std::optional<QString> chatListSearchFilter(const QString& searchText);

struct ChatListBody {
  std::optional<std::vector<std::shared_ptr<Chat>>> pinned;
  std::vector<std::shared_ptr<Chat>> rows;  // sorted, newest first
  // The chats before sorting, then the pinned ones: what "mark all as read" goes through.
  std::vector<std::shared_ptr<Chat>> allListed;
  bool showEmptyText = false;
  static constexpr int kEmptyRows = 2;
};

class ChatListPresenter : public Presenter {
  Q_OBJECT

 public:
  ChatListPresenter(ChatListSource& source, std::function<void(QString)> onSelected,
                    std::optional<QString> selectedItemId, QObject* parent = nullptr);
  ~ChatListPresenter() override;

  // Starts the first reload of the chats (the contacts follow after the first frame that
  // shows them).
  void initState();
  // What the widget runs after each frame it built: the listeners once, and whether the
  // shared files are to be checked now (no reload running).
  bool afterFrame();

  void _searchChanged(QString text);
  void _stateChanged();
  void resetSearchMode();
  void _onChatSelected(QString guid);
  void _handleListeners(bool remove = false);
  void _contactsChanged();
  void _controllerChanged();
  void _chatItemChanged(std::shared_ptr<Chat> chat);
  void _updateChatInList(std::optional<QString> guid);
  void _reloadChatList();
  void _reloadContactMap();
  // A tile dropped from `from` to `to` in `order` (the pinned row's chats): under the lock the
  // chat moves and every chat takes its index as pin position, saved without waiting.
  QCoro::Task<> _reorderPinned(std::shared_ptr<std::vector<std::shared_ptr<Chat>>> order, int from,
                               int to);
  AsyncMutex& pinnedReorderLock() { return _pinnedReorderLock; }

  // The rows' and tiles' actions. Each one that changes a chat asks for a new body before it
  // redraws; `context` is the widget its dialogs open from.
  void runRowAction(QWidget* context, std::shared_ptr<Chat> chat, ChatRowActionKind kind);
  // Not awaited: the controller's notification redraws again once the chat is saved.
  void _toggleChatRead(std::shared_ptr<Chat> chat);
  QCoro::Task<> _togglePin(std::shared_ptr<Chat> chat);
  void _toggleMute(QWidget* context, std::shared_ptr<Chat> chat);
  void _archiveChat(QWidget* context, std::shared_ptr<Chat> chat);
  QCoro::Task<> _showOptionsMenu(QWidget* context, std::shared_ptr<Chat> chat);
  QCoro::Task<> _showPinnedChatOptions(QWidget* context, std::shared_ptr<Chat> chat);
  QCoro::Task<> _longPressAction(std::vector<std::shared_ptr<Chat>> allListed);
  QCoro::Task<> _displayMarkAllAsReadDialog(std::vector<std::shared_ptr<Chat>> allListed);

  // The body of the last build that found `_needNewKey` set; bodyIsNew() tells whether it was
  // the build that just ran.
  const ChatListBody& body() const { return _body; }
  bool bodyIsNew() const { return _bodyIsNew; }
  // The build that just ran replaced chats of the body in place; its order is unchanged.
  bool bodyIsPatched() const { return _bodyIsPatched; }
  int bodyGeneration() const { return _bodyGeneration; }
  ChatListBody describeBody() const;

  const std::optional<QString>& selectedItemId() const { return _selectedItemId; }
  const QString& searchText() const { return _searchText; }
  bool inSearchMode() const { return _inSearchMode; }
  bool needNewKey() const { return _needNewKey; }
  void setNeedNewKey() { _needNewKey = true; }
  int chatCount() const { return _chatCount; }
  int lastChatCount() const { return _lastChatCount; }
  bool listenersAdded() const { return _listenersAdded; }
  bool reloadingChatList() const { return _reloadingChatList; }
  bool initialLoad() const { return _initialLoad; }
  ChatListSource& source() const { return _source; }

 protected:
  void prepare() override;

 private:
  QCoro::Task<> reloadChats();
  QCoro::Task<> reloadContacts();
  // Puts the cached copy of a listed chat into the body when it keeps its place there; false
  // when a new body is needed.
  bool patchBody(const QString& guid);

  struct MenuEntry {
    DialogChoice choice;
    std::function<void()> run;
  };
  std::optional<MenuEntry> _deleteChatLeaveGroupDeleteGroupOption(QWidget* context,
                                                                  std::shared_ptr<Chat> chat);
  // Both ask for a new body, then confirm and act with the list's state change as callback.
  std::vector<MenuEntry> exportAndClearEntries(QWidget* context, const std::shared_ptr<Chat>& chat);
  // Closes the dialog, then runs the chosen entry.
  static QCoro::Task<> showMenu(std::optional<QString> title, std::vector<MenuEntry> entries);

  ChatListSource& _source;
  std::function<void(QString)> _onSelected;
  std::optional<QString> _selectedItemId;
  QString _searchText;
  bool _inSearchMode = false;
  bool _needNewKey = true;
  int _chatCount = 0;
  int _lastChatCount = 0;
  bool _listenersAdded = false;
  bool _reloadingChatList = false;
  bool _reloadingContactMap = false;
  bool _initialLoad = true;
  bool _contactMapStarted = false;
  std::shared_ptr<Chat> _lastChangedChat;
  AsyncMutex _pinnedReorderLock;
  std::vector<ChatListSource::Removal> _removals;  // contacts, chat controller, incoming
  ChatListBody _body;
  bool _bodyIsNew = false;
  bool _bodyIsPatched = false;
  bool _patchPending = false;
  int _bodyGeneration = 0;
};

}  // namespace mervo
