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

class QScrollArea;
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
  QList<ChatListEntryWidget*> rows() const;
  QList<PinnedChatWidget*> pinnedTiles() const;
  int bodyBuilds() const { return _bodyBuilds; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void draw();
  QWidget* buildBody();
  void buildList(QScrollArea* scroll);
  // The chat's row (after a divider unless first) at `at` in the list's column.
  void addRow(QVBoxLayout* column, int at, const std::shared_ptr<Chat>& chat, bool first,
              SlidableAutoCloseScope* scope, const std::function<void()>& longPress);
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
  // The row of the body being replaced that shows `chat` as a new one would, taken out of it;
  // null when there is none.
  SlidableRow* takeSpareRow(const std::shared_ptr<Chat>& chat, bool selected, const QString& panes);
  QString panesKey(Chat& chat) const;
  // A new pinned row for `pinned` under `content`, or the old body's when it shows them so.
  PinnedChatsRow* pinnedRow(QWidget* content, const std::vector<std::shared_ptr<Chat>>& pinned);

  ChatListPresenter* _presenter;
  ChatListSource& _source;
  VersatileSearchWidget* _search;
  QVBoxLayout* _layout;
  QPointer<QWidget> _body;
  bool _permissionCheckScheduled = false;
  bool _firstOpenWarmed = false;
  int _bodyBuilds = 0;
  // While a new body is built: the rows of the old one, by chat GUID. A filter key keeps most
  // rows, and building them again would take most of its frame.
  std::map<QString, QPointer<SlidableRow>> _spareRows;
  // Likewise the old body's pinned row: the same pinned chats on every key.
  QPointer<PinnedChatsRow> _sparePinned;
  // The drawn body: its rows (shared with the lazy fill), the built ones by chat GUID, and
  // what a body of the same shape must agree on.
  std::shared_ptr<std::vector<std::shared_ptr<Chat>>> _drawnRows;
  std::map<QString, QPointer<QWidget>> _builtRows;
  QVBoxLayout* _column = nullptr;
  QPointer<SlidableAutoCloseScope> _scope;
  std::function<void()> _longPress;
  std::optional<std::vector<std::shared_ptr<Chat>>> _drawnPinned;
  bool _drawnEmptyText = false;
  bool _drawnLoaded = false;
  std::optional<QString> _drawnSelection;
};

}  // namespace mervo
