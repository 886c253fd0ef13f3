/*
 * Runs the common life of a message view: it holds the chat and message, draws one content widget
 * and follows changes. A change of the message object leads to _stateChanged, which asks the frame
 * scheduler for a redraw; a store event leads to _itemChanged, which swaps in the stored message
 * and hands on to afterItemChanged. The redraw replaces the old content with what build returns,
 * and the first one normally queues the listener registration that the destructor undoes.
 */
#include "ui/messages/message_view_base.h"

#include "database/providers/messages_db_provider.h"
#include "functions/async.h"
#include "model/chat.h"
#include "ui/kernel/frame_scheduler.h"

#include <QVBoxLayout>

#include <atomic>

namespace mervo {
namespace {

// The parameters are taken by value because the coroutine runs detached and needs them after the
// wait, when the caller's strings may be gone. The guarded pointer turns null once the view is
// destroyed.
QCoro::Task<> registerStoreListener(QPointer<MessageViewBase> view, QString tag, QString guid) {
  auto& store = MessagesDbProvider::instance();
  CacheItemListener listener = [view](const QString& key, const CacheObject&, ItemState,
                                      MemberLastTouched) {
    if (view) view->_itemChanged(key);
  };
  co_await store.addItemListener(tag, guid, std::move(listener));
  // A view that went while the item was loading must not leave its registration behind.
  if (!view) store.removeItemListener(tag, guid);
}

QString viewDateText(const std::optional<DateTime>& date) {
  return date ? date->toIso8601String() : QStringLiteral("null");
}

}  // namespace

namespace message_view_rules {

bool isGroupChat(const Chat* chat) {
  return chat && chat->type == ChatType::group;
}

bool sameSenderAsBothNeighbours(const ChatMessage& message, const ChatMessage* previous,
                                const ChatMessage* next) {
  // Without the sender test, three messages that all lack a sender would compare as equal.
  if (!previous || !next || !message.senderGuid) return false;
  return message.senderGuid == previous->senderGuid && message.senderGuid == next->senderGuid;
}

// Makes the store registration unique to one view: two views with the tag "IMW" become, say,
// "IMW#1" and "IMW#2", so removing one leaves the other registered. The counter is shared by all
// tags.
QString instanceTag(const QString& tag) {
  static std::atomic<quint64> counter{0};
  return tag + QStringLiteral("#%1").arg(++counter);
}

}  // namespace message_view_rules

MessageViewBase::MessageViewBase(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message,
                                 QString tag, const Logger& logger, QWidget* parent)
    : QWidget(parent), _chat(std::move(chat)), _message(std::move(message)), _logger(logger) {
  // An empty tag stays empty and means that the view takes no store listener.
  if (!tag.isEmpty()) _listenerTag = message_view_rules::instanceTag(tag);
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
}

MessageViewBase::~MessageViewBase() {
  removeListeners();
}

void MessageViewBase::refresh() {
  FrameScheduler::instance().requestRedraw(this, [this] { redraw(); });
}

void MessageViewBase::_itemChanged(const QString& guid) {
  std::shared_ptr<ChatMessage> stored;
  try {
    stored = MessagesDbProvider::instance().loadMessageSync(guid);
  } catch (const std::exception&) {
    return;  // the account closed meanwhile
  }
  // An item that is not in the store leaves the present message and drawing as they are.
  if (!stored) return;
  _message = std::move(stored);
  _logger.fine(QStringLiteral("_itemChanged: ") + guid + u' ' + datesText());
  afterItemChanged();
}

void MessageViewBase::_stateChanged() {
  _logger.fine(QStringLiteral("_stateChanged: ") + objectName() + u' ' + _listenerTag);
  refresh();
}

void MessageViewBase::redraw() {
  ++_builds;
  // May return null, which leaves the view empty.
  QWidget* next = build();
  if (_content) {
    // The old content may be the sender of the event that led here.
    _content->hide();
    _layout->removeWidget(_content);
    _content->deleteLater();
  }
  _content = next;
  if (next) {
    _layout->addWidget(next);
    // Shown now rather than by the layout's queued show: until then the view would measure as
    // empty and its row collapse for a frame.
    if (isVisible()) next->show();
  }
  // Registration waits until a build is done and is queued only once, even if another redraw comes
  // before the posted call runs.
  if (!_registered && !_registersDuringBuild && !_registrationQueued) {
    _registrationQueued = true;
    FrameScheduler::instance().postBuild(this, [this] { registerListeners(); });
  }
}

void MessageViewBase::registerListeners() {
  if (_registered) return;
  _registered = true;
  // Held apart from _message, which _itemChanged may replace, so the object listened to stays
  // alive until the listener stops.
  _listenedMessage = _message;
  QPointer<MessageViewBase> self(this);
  _changeListener.listen(_listenedMessage.get(), [self] {
    if (self) self->_stateChanged();
  });
  if (!_listenerTag.isEmpty()) {
    // Kept because removal must name the same guid as the registration.
    _storeGuid = _listenedMessage->guid();
    runDetached(registerStoreListener(self, _listenerTag, _storeGuid),
                QStringLiteral("addItemListener"));
  }
  listenersAdded();
}

void MessageViewBase::removeListeners() {
  if (!_registered) return;
  if (!_listenerTag.isEmpty()) {
    try {
      MessagesDbProvider::instance().removeItemListener(_listenerTag, _storeGuid);
    } catch (const std::exception&) {
      // Without an open account there is no message cache left to hold the registration.
    }
  }
  // Stops listening before the reference is dropped, as that may be the last one to the message.
  _changeListener.stop();
  _listenedMessage.reset();
  _registered = false;
}

QString MessageViewBase::datesText() const {
  return QStringLiteral("sendDate=") + viewDateText(_message->sendDate) +
         QStringLiteral(" downloadDate=") + viewDateText(_message->downloadDate) +
         QStringLiteral(" readDate=") + viewDateText(_message->readDate);
}

}  // namespace mervo
