/*
 * Holds what the chat rows share: the chat and the preview being shown, the listeners at the
 * source, and the mouse handling that tells a tap from a long press or a drag. Source
 * notifications update _viewRep and end in refresh(), which asks the frame scheduler to run the
 * subclass's draw(). A subclass constructor has to call draw(), loadMissingRep() and
 * followAfterFrame() itself once its children exist. Listener callbacks and coroutines reach the
 * row through a QPointer, since they may run after it is gone.
 */
#include "ui/chat_list/chat_list_item_widget.h"

#include "functions/async.h"
#include "model/chat.h"
#include "model/chat_list_rep.h"
#include "model/contact.h"
#include "model/group.h"
#include "ui/account/avatar_rules.h"
#include "ui/chat_list/chat_list_row.h"
#include "ui/chat_list/chat_list_source.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/kernel/guarded_timer.h"
#include "ui/theme/platform_theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <utility>

namespace mervo {

namespace {
// Numbers the tag per row, such as "CLEW#1" and "CLEW#2", so that two rows of the same chat
// register and remove their listeners under different names.
QString itemInstanceTag(const QString& tag) {
  static quint64 counter = 0;
  return tag + QStringLiteral("#%1").arg(++counter);
}

// Compares by value. Two missing previews are equal, a missing and a present one are not.
bool sameRep(const std::shared_ptr<ChatListRep>& a, const std::shared_ptr<ChatListRep>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

}  // namespace

MervoTheme chatListThemeOf(const QWidget* widget) {
  return PlatformTheme::instance().themeOf(widget);
}

QFont chatListFont(const QWidget* widget, double logicalPixels, bool bold) {
  QFont font = widget->font();
  setLogicalPixelSize(font, logicalPixels);
  font.setBold(bold);
  return font;
}

const QColor ChatListUnreadBadge::kRed(0xCD, 0x35, 0x30);

ChatListUnreadBadge::ChatListUnreadBadge(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("chatListBadge"));
  setAlignment(Qt::AlignCenter);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ChatListUnreadBadge::sizeHint() const {
  // 5 px around the number's own 2 px inset.
  const QFontMetrics metrics(font());
  // With a font height of 17 the side is 17 + 14 - 6 = 25. A number 9 px wide needs 23, so the
  // badge stays a circle of 25; one 27 px wide makes it a pill of 41 by 25.
  const int side = metrics.height() + 2 * (5 + 2) - 6;
  return {std::max(side, metrics.horizontalAdvance(text()) + 2 * 7), side};
}

void ChatListUnreadBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kRed);
  const qreal radius = height() / 2.0;
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
  painter.setPen(Qt::white);
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, text());
}

ChatListItemWidget::ChatListItemWidget(Behaviour behaviour, std::shared_ptr<Chat> chat,
                                       std::function<void()> onChatSelected, bool isSelected,
                                       std::function<void()> onLongPress,
                                       std::function<void(std::shared_ptr<Chat>)> onChatChanged,
                                       ChatListSource* source, QWidget* parent)
    : QWidget(parent),
      _source(source ? *source : ChatListSource::instance()),
      _chat(std::move(chat)),
      _isSelected(isSelected),
      _behaviour(std::move(behaviour)),
      _onChatSelected(std::move(onChatSelected)),
      _onLongPress(std::move(onLongPress)),
      _onChatChanged(std::move(onChatChanged)) {
  setProperty("chatGuid", _chat->guid());
  _listenerTag = itemInstanceTag(_behaviour.tag);
  _contactGuid = contactGuidOf(*_chat);
  // _lastViewRep is left unset here, so the first item notification that brings a preview gets
  // through changed() even if the row already shows it.
  _viewRep = _chat->getchatListRep();
  _isUnread = chatListRowIsUnread(_viewRep.get());
}

// Asks the source for the last message when the chat has no preview yet. The coroutine holds the
// chat itself, so loading goes on if the row is replaced; only the update at the end is skipped
// then.
void ChatListItemWidget::loadMissingRep() {
  if (!_behaviour.loadsMissingRep || _viewRep) return;
  auto run = [](QPointer<ChatListItemWidget> self, ChatListSource* source,
                std::shared_ptr<Chat> chat) -> QCoro::Task<> {
    auto loading = source->forceLastMessageInfo(std::move(chat));
    co_await std::move(loading);
    if (self) self->_stateChanged();
  };
  runDetached(run(this, &_source, _chat), QStringLiteral("forceLastMessageInfo"));
}

// The contact is requested at once, while the listeners wait until the frame scheduler calls back.
void ChatListItemWidget::followAfterFrame() {
  if (!_contactGuid.isEmpty() && !_listenersAdded) _source.preloadContactItemSoon(_contactGuid);
  FrameScheduler::instance().postBuild(this, [this] {
    if (!_listenersAdded) _handleListeners();
  });
}

ChatListItemWidget::~ChatListItemWidget() {
  _handleListeners(true);
}

// _listenersAdded says that the row has begun to follow its chat, _registered that the listeners
// are with the source at present. A parked row has the first without the second, which lets
// setParked() bring them back.
void ChatListItemWidget::_handleListeners(bool remove) {
  if (!remove && !_listenersAdded) {
    _listenersAdded = true;
    if (!_parked) registerListeners();
  } else if (remove && _listenersAdded) {
    unregisterListeners();
  }
}

void ChatListItemWidget::setParked(bool parked) {
  if (_parked == parked) return;
  _parked = parked;
  // Before the first frame callback only the flag is kept; _handleListeners() reads it when it
  // runs.
  if (!_listenersAdded) return;
  if (parked) {
    unregisterListeners();
  } else {
    registerListeners();
  }
}

void ChatListItemWidget::registerListeners() {
  if (_registered) return;
  _registered = true;
  QPointer<ChatListItemWidget> self(this);
  _removeContactsListener = _source.addContactsListener([self] {
    if (self) self->_stateChanged();
  });
  // A group has an empty contact guid and gets no contact listener.
  if (!_contactGuid.isEmpty()) {
    _source.addContactItemListener(_listenerTag, _contactGuid, _listenerGuard,
                                   [self](QString guid) {
                                     if (self) self->_contactChanged(guid);
                                   });
  }
  _source.addChatItemListener(_listenerTag, _chat->guid(), _listenerGuard, [self](QString guid) {
    if (self) self->_itemChanged(guid);
  });
  _removeConversationListener = _source.addOpenConversationListener([self] {
    if (self) self->_providerChanged();
  });
}

// The exact reverse of registerListeners(): tag and guids must be the ones used there. Each
// removal function is cleared before it is called, so it cannot run twice.
void ChatListItemWidget::unregisterListeners() {
  if (!_registered) return;
  _registered = false;
  if (auto removal = std::exchange(_removeConversationListener, nullptr)) removal();
  _source.removeChatItemListener(_listenerTag, _chat->guid());
  if (!_contactGuid.isEmpty()) _source.removeContactItemListener(_listenerTag, _contactGuid);
  if (auto removal = std::exchange(_removeContactsListener, nullptr)) removal();
}

void ChatListItemWidget::_itemChanged(const QString& guid) {
  changed(guid, false);
}

void ChatListItemWidget::_providerChanged() {
  changed(_chat->guid(), true);
}

// Takes up a new preview from the cache, tells the list and redraws. A chat that is not cached, or
// an open conversation that is not ready, leaves the row as it is.
void ChatListItemWidget::changed(const QString& guid, bool fromOpenConversation) {
  std::shared_ptr<Chat> cached = _source.cachedChat(guid);
  if (!cached) return;
  if (fromOpenConversation &&
      !(_behaviour.needsCleanConversation ? _source.openConversationSettled()
                                          : _source.openConversationLoaded())) {
    return;
  }
  // Replaced before the previews are compared, so the row holds the cached object even when there
  // is nothing to redraw.
  _chat = cached;
  std::shared_ptr<ChatListRep> rep = _chat->getchatListRep();
  // The open conversation notifies on every load and page of its messages: only a preview
  // that differs from the one shown is news, else each open would reload the whole list.
  if (sameRep(rep, fromOpenConversation ? _viewRep : _lastViewRep)) return;
  _viewRep = rep;
  // Only this method moves _lastViewRep on. _stateChanged() and _contactChanged() update _viewRep
  // alone, so an item notification for a preview they have already taken up still reaches
  // _onChatChanged.
  _lastViewRep = rep;
  _isUnread = chatListRowIsUnread(_viewRep.get());
  if (_onChatChanged) _onChatChanged(_chat);
  refresh();
}

void ChatListItemWidget::setSelected(bool selected) {
  if (_isSelected == selected) return;
  _isSelected = selected;
  refresh();
}

QString ChatListItemWidget::contactGuidOf(const Chat& chat) {
  return chat.type == ChatType::group ? QString() : chat.guid();
}

void ChatListItemWidget::_contactChanged(const QString&) {
  _contactGuid = contactGuidOf(*_chat);
  if (_contactGuid.isEmpty()) return;
  // Without a preview in the chat the row keeps the one it shows.
  if (std::shared_ptr<ChatListRep> rep = _chat->getchatListRep()) {
    _viewRep = rep;
    _isUnread = chatListRowIsUnread(_viewRep.get());
    refresh();
  }
}

bool ChatListItemWidget::showsCurrentRep() const {
  return sameRep(_chat->getchatListRep(), _viewRep);
}

// A string that changes with the avatar's picture, trust state or name. A missing picture counts
// as 0, so a group without one, in state 2 and named "Team", gives "0 2 Team". The name comes
// last, so spaces in it cannot be taken for separators.
QString ChatListItemWidget::avatarLookKey(Contact* contact) const {
  const auto pictureHash = [](const std::optional<QByteArray>& picture) {
    return QString::number(picture ? qHash(*picture) : 0);
  };
  if (const auto* group = dynamic_cast<const Group*>(_chat.get())) {
    return pictureHash(group->image) + QLatin1Char(' ') +
           QString::number(int(groupTrustState(group))) + QLatin1Char(' ') +
           group->name.value_or(QString());
  }
  if (!contact) return {};
  return pictureHash(contact->hasProfileImage() ? contact->currentProfileImage() : std::nullopt) +
         QLatin1Char(' ') + QString::number(int(contact->trustStatus())) + QLatin1Char(' ') +
         contact->currentNickname();
}

// False until noteDrawn() has run once. A different chat object counts as a change even with the
// same guid, whereas previews are compared by value.
bool ChatListItemWidget::showsDrawnChat() const {
  return _drawnChat && _chat == _drawnChat &&
         (_drawnRep == _viewRep || sameRep(_drawnRep, _viewRep));
}

void ChatListItemWidget::noteDrawn(QString avatarLook) {
  _drawnChat = _chat;
  _drawnRep = _viewRep;
  _drawnAvatarLook = std::move(avatarLook);
}

// Asking also stores the new look, so a second call with the same key answers false.
bool ChatListItemWidget::avatarLookChanged(const QString& avatarLook) {
  if (avatarLook == _drawnAvatarLook) return false;
  _drawnAvatarLook = avatarLook;
  return true;
}

void ChatListItemWidget::refresh() {
  FrameScheduler::instance().requestRedraw(this, [this] { draw(); });
}

void ChatListItemWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton && _onLongPress) {
    _onLongPress();
    event->accept();
    return;
  }
  if (event->button() == Qt::LeftButton) {
    // Noted even for a row without a menu, because the release needs _pressMoved to recognise a
    // tap.
    _pressOrigin = event->position();
    _pressMoved = false;
  }
  if (event->button() == Qt::LeftButton && _onLongPress) {
    // Stops a timer left from an earlier press, so at most one hold is running.
    cancelHold();
    _longPressed = false;
    _hold = GuardedTimer::singleShot(this, kLongPress, [this] {
      // Both members are set before the callback, as the row may no longer exist when it returns.
      // The flag makes the coming release no tap.
      _hold = nullptr;
      _longPressed = true;
      // A copy: the menu's caller may replace the row, and its callbacks with it.
      const std::function<void()> onLongPress = _onLongPress;
      if (onLongPress) onLongPress();
    });
  }
  // Still seen by the row's swipe frame around it.
  QWidget::mousePressEvent(event);
}

// The distance is the sum of both axes: with a drag distance of 10, a move by 6 and 5 counts as a
// drag. _pressMoved then stays set, so returning to the origin does not make it a tap again.
void ChatListItemWidget::mouseMoveEvent(QMouseEvent* event) {
  // A swipe or a drag is neither a long press nor a tap.
  if ((event->buttons() & Qt::LeftButton) &&
      (event->position() - _pressOrigin).manhattanLength() >= QApplication::startDragDistance()) {
    _pressMoved = true;
    cancelHold();
  }
  QWidget::mouseMoveEvent(event);
}

void ChatListItemWidget::cancelHold() {
  if (!_hold) return;
  _hold->stop();
  _hold->deleteLater();
  _hold = nullptr;
}

void ChatListItemWidget::mouseReleaseEvent(QMouseEvent* event) {
  cancelHold();
  // The long press has had its menu: the release is no tap.
  if (event->button() == Qt::LeftButton && std::exchange(_longPressed, false)) {
    event->accept();
    return;
  }
  // A release outside the row is no tap either; pressing and pulling away cancels it.
  if (event->button() == Qt::LeftButton && !std::exchange(_pressMoved, false) &&
      rect().contains(event->position().toPoint())) {
    runDetached(_onTap(), QStringLiteral("chat list row tap"));
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

QCoro::Task<> ChatListItemWidget::_onTap() {
  QPointer<ChatListItemWidget> self(this);
  // The callback and the source outlive a row that a reload replaces meanwhile.
  std::function<void()> onChatSelected = _onChatSelected;
  ChatListSource* source = &_source;
  std::shared_ptr<Chat> chat = _chat;
  // While the chat is being marked read, showsUnchanged() refuses to keep this row, since its
  // selection is about to flip.
  _tapPending = true;
  auto marking = source->markChatRead(chat);
  co_await std::move(marking);
  if (onChatSelected) onChatSelected();
  // Checked after the callback and not before, because selecting a chat may itself replace the
  // row. From here on members are touched.
  if (!self) co_return;
  _tapPending = false;
  _isSelected = !_isSelected;
  _stateChanged();
}

// Takes the chat's present preview without comparing it and without telling the list; draw()
// decides whether anything visible has changed.
void ChatListItemWidget::_stateChanged() {
  _viewRep = _chat->getchatListRep();
  _isUnread = chatListRowIsUnread(_viewRep.get());
  refresh();
}

}  // namespace mervo
