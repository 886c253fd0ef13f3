// One row of a chat list: avatar, title, preview line, date with the marks, and the unread
// badge. A tap marks the chat read first and only then reports the selection.
#pragma once

#include "ui/chat_list/chat_list_row.h"

#include <QLabel>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mervo {

class Chat;
class ChatListRep;
class ChatListSource;

// The preview of the last message: the own message's state, the message's icon, a group
// sender's short name and the text, in at most two lines cut with an ellipsis.
class ChatListPreviewLine : public QWidget {
  Q_OBJECT

 public:
  ChatListPreviewLine(std::shared_ptr<ChatListRep> rep, bool isGroup, bool isPinned,
                      QWidget* parent = nullptr);
  const ChatListPreview& preview() const { return _preview; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont textFont() const;
  ChatListPreview _preview;
  bool _isPinned;
};

// The invitation texts of a chat that is not accepted yet.
QLabel* newChatInvitationWidget(QWidget* parent = nullptr);
QLabel* newGroupInvitationWidget(QWidget* parent = nullptr);

class ChatListEntryWidget : public QWidget {
  Q_OBJECT

 public:
  ChatListEntryWidget(std::shared_ptr<Chat> chat, std::function<void()> onChatSelected,
                      bool isSelected, bool selectionMode,
                      std::function<void()> onLongPress = {},
                      std::function<void(std::shared_ptr<Chat>)> onChatChanged = {},
                      ChatListSource* source = nullptr, QWidget* parent = nullptr);
  ~ChatListEntryWidget() override;

  const std::shared_ptr<Chat>& chat() const { return _chat; }
  const ChatListRowDescription& description() const { return _row; }
  bool isSelected() const { return _isSelected; }
  bool isUnread() const { return _isUnread; }
  int draws() const { return _draws; }
  // "CLEW" and this row's instance key: rows of other lists showing the same chat at the same
  // time keep their own registrations.
  const QString& listenerTag() const { return _listenerTag; }
  bool listenersAdded() const { return _listenersAdded; }

  // What a click does; the test awaits it.
  QCoro::Task<> _onTap();
  void _stateChanged();
  void _handleListeners(bool remove = false);
  void _itemChanged(const QString& guid);
  void _providerChanged();
  void _contactChanged(const QString& guid);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void draw();
  void placeBadge();
  void changed(const QString& guid, bool fromOpenConversation);
  void refresh();

  ChatListSource& _source;
  std::shared_ptr<Chat> _chat;
  std::function<void()> _onChatSelected;
  std::function<void()> _onLongPress;
  std::function<void(std::shared_ptr<Chat>)> _onChatChanged;
  bool _isSelected;
  bool _selectionMode;
  std::shared_ptr<ChatListRep> _viewRep;
  std::shared_ptr<ChatListRep> _lastViewRep;
  QString _contactGuid;
  QString _listenerTag;
  bool _listenersAdded = false;
  std::shared_ptr<const int> _listenerGuard = std::make_shared<const int>(0);
  std::function<void()> _removeContactsListener;
  std::function<void()> _removeConversationListener;
  bool _isUnread = true;
  ChatListRowDescription _row;
  QWidget* _avatarHolder;
  QLabel* _title;
  QWidget* _subtitleHolder;
  QWidget* _subtitle = nullptr;
  QLabel* _date;
  QLabel* _question;
  QWidget* _marks;
  QLabel* _badge;
  int _draws = 0;
};

}  // namespace mervo
