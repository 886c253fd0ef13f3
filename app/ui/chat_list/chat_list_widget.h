// The chat list column of the home page: the search field as the app bar's title, then the
// pinned row, the rows of the other chats, newest first, and the empty-list text.
#pragma once

#include "ui/chat_list/chat_list_presenter.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace mervo {

class ChatListEntryWidget;
class Chat;
class PinnedChatWidget;
class SlidableAutoCloseScope;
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
  QWidget* buildList();
  // The chat's row (after a divider unless first) at `at` in the list's column.
  void addRow(QVBoxLayout* column, int at, const std::shared_ptr<Chat>& chat, bool first,
              SlidableAutoCloseScope* scope, const std::function<void()>& longPress);
  // The row inside its swipe frame with the two action panes.
  QWidget* _chatWidget(const std::shared_ptr<Chat>& chat, QWidget* row,
                       SlidableAutoCloseScope* scope);
  void afterFrame();

  ChatListPresenter* _presenter;
  ChatListSource& _source;
  VersatileSearchWidget* _search;
  QVBoxLayout* _layout;
  QPointer<QWidget> _body;
  bool _permissionCheckScheduled = false;
  int _bodyBuilds = 0;
};

}  // namespace mervo
