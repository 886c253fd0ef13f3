// What a chat list row and a pinned tile share: their copy of the chat and its representation,
// the tap that marks the chat read before it reports the selection, the long press, and the
// store listeners under the item's own instance tag.
#pragma once

#include "ui/kernel/guarded_timer.h"

#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace mervo {

class Chat;
class ChatListRep;
class Contact;
class ChatListSource;

struct MervoTheme;

// The theme in force for `widget`, and its font at a size in logical pixels.
MervoTheme chatListThemeOf(const QWidget* widget);
QFont chatListFont(const QWidget* widget, double logicalPixels, bool bold = false);

// The red circle with the number of unread messages.
class ChatListUnreadBadge : public QLabel {
 public:
  static const QColor kRed;
  explicit ChatListUnreadBadge(QWidget* parent);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class ChatListItemWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kLongPress{500};

  ~ChatListItemWidget() override;

  // The contact a row of `chat` shows and listens to: the chat's own GUID, none for a group.
  static QString contactGuidOf(const Chat& chat);

  const std::shared_ptr<Chat>& chat() const { return _chat; }
  bool isSelected() const { return _isSelected; }
  // Redraws with the highlight when it changes.
  void setSelected(bool selected);
  // From a tap until its read marks are set; the tap then toggles the selection.
  bool tapPending() const { return _tapPending; }
  bool isUnread() const { return _isUnread; }
  int draws() const { return _draws; }
  // The tag and this item's instance key ("CLEW#3"): items of other lists that show the same
  // chat at the same time keep their own registrations.
  const QString& listenerTag() const { return _listenerTag; }
  bool listenersAdded() const { return _listenersAdded; }
  // The long press of the list the item moves into (it names that list's chats).
  void setOnLongPress(std::function<void()> onLongPress) { _onLongPress = std::move(onLongPress); }
  // A parked item is out of its list for a while: its listeners are off until it is listed
  // again, and the list checks it against the chat before it does.
  void setParked(bool parked);
  bool isParked() const { return _parked; }

  // What a click does; the test awaits it.
  QCoro::Task<> _onTap();
  virtual void _stateChanged();
  void _handleListeners(bool remove = false);
  void _itemChanged(const QString& guid);
  void _providerChanged();
  void _contactChanged(const QString& guid);

 protected:
  struct Behaviour {
    QString tag;
    // A row waits for the open conversation's list to be loaded and clean; a tile only loaded.
    bool needsCleanConversation = true;
    // A row of a chat without representation loads its last message once.
    bool loadsMissingRep = false;
  };
  ChatListItemWidget(Behaviour behaviour, std::shared_ptr<Chat> chat,
                     std::function<void()> onChatSelected, bool isSelected,
                     std::function<void()> onLongPress,
                     std::function<void(std::shared_ptr<Chat>)> onChatChanged,
                     ChatListSource* source, QWidget* parent);

  // Builds the item's look from the fields; each subclass calls it once it is constructed.
  virtual void draw() = 0;
  // Starts the one load of a missing representation (rows only).
  void loadMissingRep();
  // The listeners are registered after the first frame.
  void followAfterFrame();
  void refresh();
  // True when the chat's representation equals the one shown.
  bool showsCurrentRep() const;
  // What the item's avatar draws from its group, or else from `contact` (a picture, the name
  // the initials and colour come from, the trust): while it stays the same, a redraw need not
  // paint the avatar again.
  QString avatarLookKey(Contact* contact) const;
  // Whether the item's chat and representation are the ones its last draw showed.
  bool showsDrawnChat() const;
  // Notes what a draw showed.
  void noteDrawn(QString avatarLook);
  // True when the avatar's look differs from the one noted last; notes it.
  bool avatarLookChanged(const QString& avatarLook);
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  ChatListSource& _source;
  std::shared_ptr<Chat> _chat;
  std::shared_ptr<ChatListRep> _viewRep;
  std::shared_ptr<Chat> _drawnChat;
  std::shared_ptr<ChatListRep> _drawnRep;
  QString _drawnAvatarLook;
  bool _isSelected;
  bool _isUnread = true;
  int _draws = 0;

 private:
  void changed(const QString& guid, bool fromOpenConversation);
  void cancelHold();
  void registerListeners();
  void unregisterListeners();

  Behaviour _behaviour;
  std::function<void()> _onChatSelected;
  std::function<void()> _onLongPress;
  // A press held still for the long-press time opens the same menu as a secondary click.
  QPointer<GuardedTimer> _hold;
  QPointF _pressOrigin;
  bool _longPressed = false;
  bool _tapPending = false;
  bool _pressMoved = false;
  std::function<void(std::shared_ptr<Chat>)> _onChatChanged;
  std::shared_ptr<ChatListRep> _lastViewRep;
  QString _contactGuid;
  QString _listenerTag;
  bool _listenersAdded = false;
  bool _registered = false;
  bool _parked = false;
  std::shared_ptr<const int> _listenerGuard = std::make_shared<const int>(0);
  std::function<void()> _removeContactsListener;
  std::function<void()> _removeConversationListener;
};

}  // namespace mervo
