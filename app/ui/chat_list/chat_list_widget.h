// The chat list column of the home page: the search field as the app bar's title, then the
// pinned row, the rows of the other chats, newest first, and the empty-list text.
#pragma once

#include "ui/chat_list/chat_list_presenter.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace mervo {

class ChatListEntryWidget;
class Chat;
class PinnedChatWidget;
class PinnedChatsRow;
class SlidableAutoCloseScope;
class SlidableRow;
class VersatileSearchWidget;

class ChatListWidget : public QWidget {
  Q_OBJECT

 public:
  ChatListWidget(std::function<void(QString)> onSelected, std::optional<QString> selectedItemId,
                 ChatListSource* source = nullptr, QWidget* parent = nullptr);
  ~ChatListWidget() override;

  ChatListPresenter& presenter() { return *_presenter; }
  VersatileSearchWidget* searchField() const { return _search; }
  QWidget* body() const { return _body; }
  // The rows the list shows, in their order (not the parked ones).
  QList<ChatListEntryWidget*> rows() const;
  QList<PinnedChatWidget*> pinnedTiles() const;
  // How often the list took a new set or order of rows, built afresh or in place.
  int bodyBuilds() const { return _bodyBuilds; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void draw();
  QWidget* buildBody();
  void buildList(QScrollArea* scroll);
  // The drawn list takes the rows of `body` in place: its scroll area and column stay, rows,
  // dividers and the pinned row that still look the same are placed again, the others parked
  // or replaced, and the list starts from the top as a new one would.
  void relayBody(const ChatListBody& body);
  // The column's items for `body` after the ones it holds: the pinned row, the rows of the
  // first screen, the pending rows and the list's end. Spare widgets are taken where they fit.
  void fillColumn(const ChatListBody& body);
  // Reads the contacts of the rows about to be built for chats[begin, end) in one go: until the
  // contacts' maps are first rebuilt, after the list's first frame, they would show no names.
  void preloadRowContacts(const std::vector<std::shared_ptr<Chat>>& chats, std::size_t begin,
                          std::size_t end);
  // Inserts `widget` into the column at `index` and shows it when the list is drawn.
  void placeInColumn(int index, QWidget* widget);
  // The chat's row (after a divider unless first) at `at` in the list's column; true when it
  // was built anew, not taken from the spares.
  bool addRow(int at, const std::shared_ptr<Chat>& chat, bool first);
  // Counts a row built anew in this turn; false once the turn has built its share.
  bool roomForNewRow() const;
  void countNewRow();
  // The pending rows the view lacks are built on the loop's next turn, after the frame that
  // shows the rows built so far.
  void continueFillAfterFrame();
  // A row of `chat` kept aside that the list may take again (it may still be dropped when it
  // would look different).
  bool hasSpareRow(const Chat& chat) const;
  // Builds rows below the built ones: those the view reaches now, and once the list is drawn
  // (`ahead`) the next screen and the first kEagerRows, a few per turn.
  void fillPendingRows(bool ahead);
  // A new row for `chat` in its swipe frame, not placed yet.
  QWidget* newRow(QWidget* content, const std::shared_ptr<Chat>& chat, const QString& panes,
                  SlidableAutoCloseScope* scope, const std::function<void()>& longPress);
  // True when the drawn body has the rows of `body` in the same order, so it can take the new
  // chats in place instead of being built again.
  bool drawnBodyMatches(const ChatListBody& body) const;
  // The drawn rows take the chats of `body`; a row that would look different is replaced.
  void updateRowsInPlace(const ChatListBody& body);
  // A new row for `chat` where `old` was in the list's column; `old` is deleted.
  void replaceRow(QWidget* old, const std::shared_ptr<Chat>& chat, const QString& panes);
  // Rows and tiles whose highlight differs from the presenter's selection follow it; a row
  // whose tap is still pending is left to its tap.
  void syncSelection();
  // The row inside its swipe frame with the two action panes.
  SlidableRow* _chatWidget(const std::shared_ptr<Chat>& chat, QWidget* parent,
                           SlidableAutoCloseScope* scope);
  void afterFrame();
  // The spare row that shows `chat` as a new one would, taken out of the spares; null when
  // there is none. A spare of the chat that would look different is dropped.
  SlidableRow* takeSpareRow(const std::shared_ptr<Chat>& chat, bool selected, const QString& panes);
  // A row that leaves the drawn list: hidden and deaf until a later body lists it again, or
  // deleted when it is in the middle of something (a swipe, a tap).
  void parkRow(SlidableRow* frame);
  // Deletes the rows evicted from the parked ones, a batch per turn.
  void deleteEvictedRows();
  // A spare widget of the column named `name` (a divider, an empty row), or null.
  QWidget* takeSpareWidget(const QString& name);
  QWidget* divider(QWidget* content);
  QString panesKey(Chat& chat) const;
  // A new pinned row for `pinned` under `content`, or the old body's when it shows them so.
  PinnedChatsRow* pinnedRow(QWidget* content, const std::vector<std::shared_ptr<Chat>>& pinned);

  ChatListPresenter* _presenter;
  ChatListSource& _source;
  VersatileSearchWidget* _search;
  QVBoxLayout* _layout;
  QPointer<QWidget> _body;
  bool _permissionCheckScheduled = false;
  bool _warmUpScheduled = false;
  bool _firstOpenWarmed = false;
  int _bodyBuilds = 0;
  // While a body is built or relaid: the rows that may be taken again, by chat GUID (a filter
  // key keeps most rows, and building them again would take most of its frame), the pinned
  // row, and the dividers and end rows of the column.
  std::map<QString, QPointer<SlidableRow>> _spareRows;
  QPointer<PinnedChatsRow> _sparePinned;
  std::vector<QPointer<QWidget>> _spareWidgets;
  // Rows of chats that the drawn body does not list (a narrower search), oldest first: the
  // next key that widens the search shows them again without building them.
  std::map<QString, QPointer<SlidableRow>> _parkedRows;
  std::vector<QString> _parkOrder;
  std::vector<QPointer<SlidableRow>> _evicted;
  bool _evictionQueued = false;
  // The drawn body: its rows, the built ones by chat GUID, and what a body of the same shape
  // must agree on.
  std::shared_ptr<std::vector<std::shared_ptr<Chat>>> _drawnRows;
  std::map<QString, QPointer<QWidget>> _builtRows;
  QPointer<QScrollArea> _scroll;
  QVBoxLayout* _column = nullptr;
  QPointer<SlidableAutoCloseScope> _scope;
  QPointer<PinnedChatsRow> _pinned;
  std::function<void()> _longPress;
  std::optional<std::vector<std::shared_ptr<Chat>>> _drawnPinned;
  bool _drawnEmptyText = false;
  bool _drawnLoaded = false;
  std::optional<QString> _drawnSelection;
  // The rows not built yet stand below the built ones as a spacer of their estimated height.
  QPointer<QWidget> _pending;
  int _nextRow = 0;
  int _pendingRowHeight = 0;
  // Set once the list with the spacer is drawn: rows are then built ahead of the scroll.
  bool _fillAhead = false;
  // The next batch ahead: a timer, not a posted call, so that it waits for the frame that
  // posted work would run inside.
  QTimer* _fillAheadTimer = nullptr;
  // Rows built anew in this turn of the loop (a filter key's rows of chats not shown before):
  // each costs its build and its first paint, so a turn builds a few and the next the rest.
  int _newRowsThisTurn = 0;
  QTimer* _turnEnd = nullptr;
  // Builds the rows the view lacks once the frame is painted; a timer, not a posted call,
  // so that it runs after the frame and not inside it.
  QTimer* _fillAfterFrame = nullptr;
  QPointer<QWidget> _frameWatched;
};

}  // namespace mervo
