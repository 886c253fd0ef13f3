/*
 * Queries the partner's online state repeatedly while the chat title is shown. start() subscribes
 * and makes the first check; runCheck() asks the server, passes a changed state to _stateChanged()
 * and arms the next check. _stateChanged(), also called by the three listeners, schedules an early
 * check and redraws. _stopped ties these together: once stop() has set it, a check still waiting
 * for its answer ends without touching the timers.
 */
#include "ui/chat_stream/online_state_refresh.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "model/chat.h"
#include "model/private_chat.h"
#include "ui/kernel/guarded_timer.h"

namespace mervo {
namespace {

const Logger titleLogger(QStringLiteral("ChatStreamTitleWidget"));

}  // namespace

OnlineStateRefresh::OnlineStateRefresh(std::shared_ptr<Chat> chat, std::function<void()> redraw,
                                       std::optional<ChatStreamServices> services, QObject* parent)
    : QObject(parent),
      _chat(std::move(chat)),
      _redraw(std::move(redraw)),
      _services(services ? std::move(*services) : ChatStreamServices::current()) {}

OnlineStateRefresh::~OnlineStateRefresh() {
  stop();
}

QString OnlineStateRefresh::identityHash() const {
  return QString::number(reinterpret_cast<quintptr>(this), 16);
}

void OnlineStateRefresh::start() {
  titleLogger.fine(QStringLiteral("initState: called (") + identityHash() + QStringLiteral(")"));
  // Allows a start after a stop; it must be cleared before the check below, which ends at once
  // while it is set.
  _stopped = false;
  auto listener = [this] { _stateChanged(); };
  _applicationListener.listen(_services.states->applicationNotifier(), listener);
  _deviceListener.listen(_services.states->deviceNotifier(), listener);
  _chatsListener.listen(_services.chats->notifier(), listener);
  _checkOtherOnlineState();
}

void OnlineStateRefresh::stop() {
  _stopped = true;
  if (_checkTimer) _checkTimer->stop();
  if (_earlyTimer) _earlyTimer->stop();
  _applicationListener.stop();
  _deviceListener.stop();
  _chatsListener.stop();
}

bool OnlineStateRefresh::checkTimerActive() const {
  return _checkTimer && _checkTimer->isActive();
}

bool OnlineStateRefresh::earlyCheckPending() const {
  return _earlyTimer && _earlyTimer->isActive();
}

void OnlineStateRefresh::_checkOtherOnlineState() {
  runDetached(runCheck(this), QStringLiteral("_checkOtherOnlineState"));
}

// Static with a guarded pointer because the object can be destroyed while the server's answer is
// awaited.
QCoro::Task<> OnlineStateRefresh::runCheck(QPointer<OnlineStateRefresh> self) {
  titleLogger.fine(QStringLiteral("_checkOtherOnlineState called."));
  // An early check takes the place of the pending regular one. The early returns below leave this
  // timer unarmed, so checking resumes with a later state change or a new start.
  if (self->_checkTimer) self->_checkTimer->stop();
  const ChatStreamStates& states = *self->_services.states;
  if (!states.appIsInForeground() || states.appIsPaused() || self->_stopped) {
    titleLogger.fine(QStringLiteral("_checkOtherOnlineState: not in foreground."));
    co_return;
  }
  const std::shared_ptr<Chat> chat = self->_chat;
  if (!chat || !dynamic_cast<PrivateChat*>(chat.get())) {
    titleLogger.fine(QStringLiteral("_checkOtherOnlineState: wrong chat type: ") +
                     (chat ? Chat::chatTypeToString(chat->type) : QStringLiteral("null")) +
                     QStringLiteral("."));
    co_return;
  }
  if (!self->_services.settings->shouldShowOnlineStatus(*chat)) {
    titleLogger.fine(QStringLiteral("_checkOtherOnlineState: should not show online state."));
    co_return;
  }
  // Without a connection the question is skipped but the timer is still armed, so checks go on.
  if (states.online()) {
    auto contacts = self->_services.contacts;
    auto asking = contacts->refreshOnlineStateFromServer(chat->guid());
    const OnlineStatus status = co_await std::move(asking);
    // self must be tested first, as _stopped cannot be read once the object is gone.
    if (!self || self->_stopped) co_return;
    // A changed state arms the 3-second check and then, below, the 30-second one; the early check
    // stops the latter and starts it afresh.
    if (status != self->_onlineState) {
      self->_onlineState = status;
      self->_stateChanged();
    }
  }
  if (!self->_checkTimer) self->_checkTimer = new GuardedTimer(self);
  QPointer<OnlineStateRefresh> guard = self;
  self->_checkTimer->start(
      kCheckInterval,
      [guard] {
        if (guard) guard->_checkOtherOnlineState();
      },
      false);
  titleLogger.fine(QStringLiteral("_checkOtherOnlineState: new timer set."));
}

void OnlineStateRefresh::_stateChanged() {
  titleLogger.fine(QStringLiteral("----------==========> stateChanged for ") + identityHash() +
                   QStringLiteral("!"));
  if (_stopped) return;
  // One early check at a time: the title hears every change of every chat.
  if (!_services.states->appIsPaused() && !earlyCheckPending()) {
    if (!_earlyTimer) _earlyTimer = new GuardedTimer(this);
    _earlyTimer->start(
        kEarlyCheckDelay, [this] { _checkOtherOnlineState(); }, false);
  }
  if (_redraw) _redraw();
}

}  // namespace mervo
