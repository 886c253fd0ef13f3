/*
 * Holds the state behind one chat screen and turns changes from the chat controller, the message
 * provider, the app bar, calls and progress into redraws. Changes set flags such as _needNewKey
 * and _rowsChanged; prepare(), run for a build, turns them into a new body key or rows key and
 * clears them. initState() must come first, the listeners are attached after the first build, and
 * dispose() detaches them. Asynchronous work runs in coroutines that receive the presenter as a
 * QPointer, since the screen can be gone by the time they resume. Search is folded into
 * _stateChanged(), which reloads the list instead of redrawing at once while a search is open.
 */
#include "ui/chat_stream/chat_stream_presenter.h"

#include "controller/voip_call_manager.h"
#include "database/providers/messages_db_provider.h"
#include "functions/async.h"
#include "functions/enum_names.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/providers/chat_message_provider.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/contact.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "ui/chat_stream/mute_functions.h"
#include "ui/kernel/blur.h"
#include "ui/kernel/guarded_timer.h"
#include "ui/shared/app_bar_state.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/shared/progress_indicator.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/editable_field_widget.h"
#include "ui/widgets/navigator.h"

#include <QAtomicInteger>

#include <algorithm>

namespace mervo {
namespace {

const Logger chatStreamLogger(QStringLiteral("ChatStreamWidget"));

constexpr double kBackgroundBlurSigma = 8;

QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The counter is shared by the whole process and incremented before use, giving CSW#1, CSW#2 and
// so on. Each presenter thus has its own tag, and removing its message listeners leaves those of
// another screen showing the same message in place.
QString streamInstanceTag() {
  static QAtomicInteger<quint64> next{0};
  return QStringLiteral("CSW#") + QString::number(++next);
}

// Gives null for a missing row as well as for a row that is no message, such as a date chip or the
// last-read separator.
std::shared_ptr<ChatMessage> messageElement(const std::optional<MessageRowElement>& element) {
  if (!element) return nullptr;
  if (const auto* message = std::get_if<std::shared_ptr<ChatMessage>>(&*element)) return *message;
  return nullptr;
}

}  // namespace

// A null provider means the shared ChatMessageProvider, and missing services mean whatever
// ChatStreamServices::current() returns now. That set is copied, so a later install() does not
// change a presenter that already exists. Loading the chat is left to initState() and listening to
// prepare().
ChatStreamPresenter::ChatStreamPresenter(std::shared_ptr<Chat> chat,
                                         std::optional<QString> messageGuid,
                                         ChatMessageProvider* provider,
                                         std::optional<ChatStreamServices> services,
                                         QObject* parent)
    : Presenter(parent),
      _chat(std::move(chat)),
      _messageGuid(std::move(messageGuid)),
      _provider(provider ? provider : &ChatMessageProvider::instance()),
      _services(services ? std::move(*services) : ChatStreamServices::current()),
      _textController(new TextEditingController(QString(), this)),
      _listenerTag(streamInstanceTag()) {}

// An owner may have called dispose() already; the second call returns at once.
ChatStreamPresenter::~ChatStreamPresenter() {
  dispose();
}

QString ChatStreamPresenter::identityHash() const {
  return QString::number(reinterpret_cast<quintptr>(this), 16);
}

void ChatStreamPresenter::initState() {
  chatStreamLogger.fine(QStringLiteral("initState called"));
  // _controllerChanged() compares against _lastChat, so it has to hold the starting chat before a
  // notification can arrive. Otherwise the first one would look like a change of chat and reset
  // the screen.
  _lastChat = _chat;
  _previousInputHeight = _inputHeight;
  _resetChat();
}

void ChatStreamPresenter::dispose() {
  if (_disposed) return;
  // Set before the listeners go, so a callback that still gets through returns early.
  // _handleListeners(true) is not held up by this flag, because its removing branch comes before
  // the test for it.
  _disposed = true;
  *_alive = false;
  chatStreamLogger.fine(QStringLiteral("Dispose called for ") +
                        (_chat ? _chat->guid() : QString()));
  _handleListeners(true);
  if (_typingTimer) _typingTimer->stop();
}

// ---- reset, read marking, read-only

void ChatStreamPresenter::_resetChat() {
  // Brings the screen to the starting state of _chat: no filter, no citation, no send options, and
  // the chat's own draft in the composer. It runs at the start and again when the controller holds
  // another object for the chat.
  _provider->setChat(_chat);
  _messageConfiguration.reset();
  _citation.reset();
  _filterStarred = false;
  _filterScheduled = false;
  _textController->setText(_chat && _chat->draft ? *_chat->draft : QString());
  // Arms the jump to the requested message again; _highlightMessageIfNeeded() uses it up once the
  // provider has loaded.
  _messageGuidToShow = _messageGuid;
  // rowAt() and titleActions() read this stored value instead of working it out again, so a change
  // of rights shows there after the next reset.
  _readOnly = isReadOnly();
  _loadBackgroundImage();
  _needNewKey = true;
  if (_disposed) return;
  // The coroutine starts running within the call, up to its first suspension, and ends in a
  // redraw. During a build it is therefore put off until the build is over.
  if (FrameScheduler::instance().isBuilding()) {
    FrameScheduler::instance().postBuild(this, [this] { optionallyMarkRead(); });
  } else {
    optionallyMarkRead();
  }
}

void ChatStreamPresenter::optionallyMarkRead() {
  // An invitation that is not confirmed yet stays unread, even when its messages are on screen.
  if (!_chat || !_chat->confirmed || !_chat->isUnread()) return;
  runMarkRead(this, _chat);
}

// The presenter comes in as a QPointer and the chat as a shared pointer: the chat outlives the
// wait, while the screen may not. After the await both destruction and dispose() have to be ruled
// out before the state is touched.
QCoro::Task<> ChatStreamPresenter::runMarkRead(QPointer<ChatStreamPresenter> self,
                                               std::shared_ptr<Chat> chat) {
  auto marking = self->_services.chats->markChatRead(std::move(chat));
  co_await std::move(marking);
  if (!self || self->_disposed) co_return;
  self->_needNewKey = true;
  self->_stateChanged();
}

// Starts from read-only and lifts it only when everything speaks for writing. A group also needs a
// current account: without one the result stays true, whatever the group says. For example, a
// group the account can write to gives false, but true once it is left, archived or deleted.
bool ChatStreamPresenter::isReadOnly() const {
  if (!_chat) return true;
  bool writable = false;
  bool result = true;
  const bool isGroup = _chat->type == ChatType::group;
  // A chat typed as group whose object is no Group leaves this null and is then judged by its own
  // isReadOnly flag.
  auto* group = isGroup ? dynamic_cast<Group*>(_chat.get()) : nullptr;
  const bool left = group && group->isLeft;
  if (group) {
    const auto account = _services.states->currentAccountGuid();
    writable = account && group->canWrite(*account);
  } else {
    writable = !_chat->isReadOnly;
  }
  if (!group || _services.states->currentAccountGuid()) {
    result = !writable || _chat->isDeleted || _chat->isArchived ||
             _chat->type == ChatType::system || left;
  }
  chatStreamLogger.info(QStringLiteral("isReadOnly: ") + boolText(result) +
                        QStringLiteral(" <= isWritable = ") + boolText(writable) +
                        QStringLiteral(", isDeleted = ") + boolText(_chat->isDeleted) +
                        QStringLiteral(", isArchived = ") + boolText(_chat->isArchived) +
                        QStringLiteral(", type = ") + Chat::chatTypeToString(_chat->type) +
                        QStringLiteral(", Group.isLeft = ") + boolText(left));
  return result;
}

// Weaker than isReadOnly(): it ignores deleted, archived and left. An archived private chat with
// isReadOnly false passes here, while isReadOnly() returns true for it. The two are not
// interchangeable.
bool ChatStreamPresenter::passesWritableTest() const {
  if (!_chat || _chat->type == ChatType::system) return false;
  if (auto* group = dynamic_cast<Group*>(_chat.get())) {
    const auto account = _services.states->currentAccountGuid();
    return account && group->canWrite(*account);
  }
  return !_chat->isReadOnly;
}

void ChatStreamPresenter::_loadBackgroundImage() {
  // The blurred copy belongs to the previous image and must go first; blurredBackgroundImage()
  // makes a new one only when it finds none.
  _blurredBackground = QImage();
  if (!_chat || _services.settings->backgroundImageType(*_chat) == BackgroundImageType::none) {
    _backgroundImage = QImage();
    return;
  }
  _backgroundImage = backgroundImageForChat(_chat.get());
}

// Returns the plain image when there is no image, no chat, or the setting is off. The setting is
// asked on each call, so switching blur takes effect without loading again. The reference points
// to a member that _loadBackgroundImage() replaces, so callers should not keep it.
const QImage& ChatStreamPresenter::blurredBackgroundImage() {
  if (_backgroundImage.isNull() || !_chat || !_services.settings->blurBackgroundImage(*_chat))
    return _backgroundImage;
  // The image does not move under the list: one blur per loaded image.
  if (_blurredBackground.isNull())
    _blurredBackground = gaussianBlur(_backgroundImage, kBackgroundBlurSigma);
  return _blurredBackground;
}

// Without a loaded image the answer is false, even in dark mode with the setting on.
bool ChatStreamPresenter::darkenBackground(bool darkMode) const {
  return darkMode && _chat && !_backgroundImage.isNull() &&
         _services.settings->darkenBackgroundImage(*_chat);
}

// ---- listeners and redraws

void ChatStreamPresenter::_refresh() {
  if (_disposed) return;
  redraw();
}

// The way to announce a change that may have to respect an open search. While one is open, the
// redraw comes from the coroutine started here, after the list has been loaded; otherwise it is
// requested directly.
void ChatStreamPresenter::_stateChanged() {
  if (_disposed) return;
  chatStreamLogger.fine(QStringLiteral("----------==========> stateChanged ") + identityHash() +
                        QStringLiteral(" _showSearchWidget = ") + boolText(_showSearchWidget) +
                        QStringLiteral(", _currentSearchString = ") +
                        QString::number(_currentSearchString.size()) +
                        QStringLiteral(", _inSearchMode = ") + boolText(_inSearchMode));
  if (_showSearchWidget || _inSearchMode) {
    // Too short a text ends the search. runResetSearch() clears both search flags and calls
    // _stateChanged() again, which then takes the plain redraw path, so the two do not call each
    // other without end.
    if (_currentSearchString.size() < kMinSearchLength) {
      runDetached(runResetSearch(this), QStringLiteral("resetSearchMode"));
    } else {
      _inSearchMode = true;
      runDetached(runStateChangedSearch(this, _currentSearchString),
                  QStringLiteral("loadFilteredMessages"));
    }
    return;
  }
  _refresh();
}

// Ends in _refresh(), not _stateChanged(): the search is still open at this point, and
// _stateChanged() would start the same load again and again.
QCoro::Task<> ChatStreamPresenter::runStateChangedSearch(QPointer<ChatStreamPresenter> self,
                                                         QString text) {
  auto loading = self->_provider->loadFilteredMessages(std::move(text));
  co_await std::move(loading);
  if (self) self->_refresh();
}

void ChatStreamPresenter::_controllerChanged() {
  if (_disposed || !_chat) return;
  // The controller may have replaced the object behind the same guid. The comparison below is
  // between pointers, so a new object with an equal guid counts as a change and resets the screen.
  // If the lookup finds nothing, the old object stays in use.
  auto current = _services.chats->chatWithGuid(_chat->guid());
  chatStreamLogger.fine(QStringLiteral("_controllerChanged: =========================> ") +
                        (_lastChat ? _lastChat->guid() : QString()) + QStringLiteral(" => ") +
                        _chat->guid());
  if (current && current != _lastChat) {
    _chat = current;
    _lastChat = current;
    _resetChat();
  }
  _refresh();
}

void ChatStreamPresenter::_providerChanged() {
  if (_disposed) return;
  chatStreamLogger.fine(QStringLiteral("_providerChanged: ") +
                        (_lastChat ? _lastChat->guid() : QString()) + QStringLiteral(" => ") +
                        (_chat ? _chat->guid() : QString()) +
                        QStringLiteral(", _lastItemCount = ") + QString::number(_lastItemCount) +
                        QStringLiteral(", itemCount = ") + QString::number(_provider->rowCount()) +
                        QStringLiteral(", isDirty = ") + boolText(_provider->isDirty()) +
                        QStringLiteral(", isLoading = ") + boolText(_provider->isLoading()) +
                        QStringLiteral(", isLoaded = ") + boolText(_provider->isLoaded()));
  // While the provider is loading or dirty the flags stay as they are and only a redraw is
  // requested; the keys move once its rows have settled.
  if (_provider->isLoaded() && !_provider->isDirty()) {
    // Older rows after the first screens leave the drawn body as it is; any other change of
    // the provider may touch more than its rows.
    if (_provider->rowsExtendTheFirstScreens()) {
      _rowsChanged = true;
    } else {
      _needNewKey = true;
    }
  }
  _refresh();
}

// Adds or removes all registrations in one place. Removing also works on a disposed presenter,
// which is how dispose() uses it.
void ChatStreamPresenter::_handleListeners(bool remove) {
  if (remove) {
    _appBarListener.stop();
    _progressListener.stop();
    _voipListener.stop();
    // Left on the notifier it was added to, whatever is installed by then.
    _controllerListener.stop();
    _providerListener.stop();
    // Exactly the registrations this screen made, whatever rows the provider holds now.
    if (!_registeredGuids.isEmpty()) {
      MessagesDbProvider& messages = MessagesDbProvider::instance();
      // as_const keeps the loop from detaching, and so copying, the shared Qt container.
      for (const QString& guid : std::as_const(_registeredGuids))
        messages.removeItemListener(_listenerTag, guid);
      _registeredGuids.clear();
    }
    return;
  }
  // prepare() can queue this several times before the first one runs, and just the first takes
  // effect. The flag is not cleared on removal, so a presenter that stopped listening does not
  // start again.
  if (_listenersAdded || _disposed) return;
  _listenersAdded = true;
  _providerListener.listen(_provider, [this] { _providerChanged(); });
  // A replaced chats service may have no notifier; the other listeners are attached all the same.
  if (ChangeNotifier* controller = _services.chats->notifier())
    _controllerListener.listen(controller, [this] { _controllerChanged(); });
  // Calls and progress go through _stateChanged() and so repeat an open search, while the app bar
  // below asks for a plain redraw.
  _voipListener.listen(&VoipCallManager::instance(), [this] { _stateChanged(); });
  _progressListener.listen(&ProgressIndicatorState::instance(), [this] { _stateChanged(); });
  _appBarListener.listen(&AppBarState::instance(), [this] {
    chatStreamLogger.fine(QStringLiteral("----------==========> _appBarStateChanged ") +
                          identityHash());
    _refresh();
  });
}

void ChatStreamPresenter::registerRowMessage(const QString& guid) {
  // rowAt() calls this whenever a message row is built, so repeats are common. The guid is
  // recorded before the asynchronous registration starts, which keeps a second build from adding
  // the listener twice.
  if (_disposed || guid.isEmpty() || _registeredGuids.contains(guid)) return;
  _registeredGuids.insert(guid);
  // The listener can be called after the presenter is gone, so it captures neither this nor a
  // strong reference. A lock that fails means destroyed, and a false value means disposed but not
  // yet destroyed.
  std::weak_ptr<bool> alive = _alive;
  auto listener = [alive](const QString& key, const CacheObject& object, ItemState state,
                          MemberLastTouched member) {
    const auto life = alive.lock();
    if (!life || !*life) return;
    chatStreamLogger.fine(QStringLiteral("_messageChanged called for ") + key +
                          QStringLiteral(" => ") + enumName(state) + QStringLiteral(" (") +
                          enumName(member) + QStringLiteral("), params = null, type = ") +
                          (object ? QStringLiteral("ChatMessage") : QStringLiteral("Null")));
  };
  runDetached(MessagesDbProvider::instance().addItemListener(_listenerTag, guid, listener),
              QStringLiteral("addItemListener"));
}

// ---- metrics, provider state, build

void ChatStreamPresenter::didChangeMetrics(double bottomInset) {
  chatStreamLogger.fine(QStringLiteral("didChangeMetrics called for ") +
                        (_chat ? _chat->guid() : QString()));
  // The height is followed only while the composer is shown; without it the last known value
  // stays, and no change is seen below.
  if (showsComposer()) _inputHeight = bottomInset;
  // A new height needs a new body. Going from 0 to 300 sets the flag once, and a second report of
  // 300 changes nothing.
  if (_inputHeight != _previousInputHeight) {
    chatStreamLogger.fine(QStringLiteral("didChangeMetrics: inputHeight ") +
                          QString::number(_previousInputHeight) + QStringLiteral(" => ") +
                          QString::number(_inputHeight));
    _previousInputHeight = _inputHeight;
    _needNewKey = true;
  }
  // The flag may also have been set earlier by something else, in which case this call triggers
  // the redraw that was still due.
  if (_needNewKey) _refresh();
}

// Compares the row count with that of the previous build. From 50 to 51 rows a message has arrived
// and body and rows are both marked as changed. From 0 to 50 is the first load: both are marked,
// but nothing has arrived. From 50 to 200 by older rows of the index marks the rows alone. An
// unsettled provider leaves _itemCount at its last value.
void ChatStreamPresenter::_updateProviderState() {
  if (_provider->isLoaded() && !_provider->isDirty()) {
    _itemCount = _provider->rowCount();
    // Kept until the user goes back to the newest message or taps the button: a later build
    // that finds the count unchanged does not take it back, and the first load is no arrival.
    // Nor are the older rows of a long chat's whole index after its first screens.
    if (_lastItemCount > 0 && _itemCount > _lastItemCount &&
        !_provider->rowsExtendTheFirstScreens())
      _newMessagesArrived = true;
  }
  // Taken before _lastItemCount is brought up to date, as the lines below still need the
  // difference.
  const bool itemCountChanged = _lastItemCount != _itemCount;
  if (itemCountChanged) _lastItemCount = _itemCount;
  if (itemCountChanged && !_provider->rowsExtendTheFirstScreens()) _needNewKey = true;
  // Combined with the old value because _providerChanged() may have marked the rows already,
  // without a change in their number.
  _rowsChanged = _rowsChanged || itemCountChanged;
  chatStreamLogger.fine(QStringLiteral("_updateProviderState: itemCount = ") +
                        QString::number(_provider->rowCount()) +
                        QStringLiteral(", itemCountChanged = ") + boolText(itemCountChanged) +
                        QStringLiteral(", isDirty = ") + boolText(_provider->isDirty()) +
                        QStringLiteral(", newMessagesArrived = ") + boolText(_newMessagesArrived) +
                        QStringLiteral(", isLoading = ") + boolText(_provider->isLoading()) +
                        QStringLiteral(", isLoaded = ") + boolText(_provider->isLoaded()) +
                        QStringLiteral(", needNewKey = ") + boolText(_needNewKey) +
                        QStringLiteral(", rowsChanged = ") + boolText(_rowsChanged));
}

// Runs on each prepare(). An empty composer has no options; once there is text, the chat's
// settings supply the defaults a single time. An existing configuration is left alone, so what the
// user changed or removed survives further builds until the text is cleared or sent.
void ChatStreamPresenter::buildDefaultSendOptions() {
  if (!_messageEntered) {
    _messageConfiguration.reset();
    return;
  }
  if (_messageConfiguration || !_chat) return;
  const ChatStreamSettings& settings = *_services.settings;
  std::optional<DestructionInfo> destruction;
  if (settings.sendSelfDestructingOnly(*_chat)) {
    DestructionInfo info;
    info.ttl = settings.selfDestructTtl(*_chat);
    // Marks the timer as coming from the chat's settings and not from the user.
    info.userDefined = false;
    destruction = info;
  }
  const bool forwarding = settings.prohibitForwarding(*_chat);
  const bool copying = settings.prohibitCopying(*_chat);
  const bool sharing = settings.prohibitSharing(*_chat);
  // Having no configuration is different from having one with nothing set: prepare() takes a
  // configuration as a reason to leave the scrolled-away state.
  if (!destruction && !forwarding && !copying && !sharing) return;
  MessageConfiguration configuration;
  configuration.destructionInfo = destruction;
  configuration.prohibitForwarding = forwarding;
  configuration.prohibitCopying = copying;
  configuration.prohibitSharing = sharing;
  _messageConfiguration = configuration;
}

void ChatStreamPresenter::prepare() {
  // The step before drawing: it queues work for after the build, settles which page and search
  // state to show, and then turns the collected flags into keys. The order matters, since the
  // later parts read what the earlier ones set.
  if (_disposed) return;
  // Attached after the build, so a notification cannot ask for a redraw in the middle of it.
  if (!_listenersAdded) FrameScheduler::instance().postBuild(this, [this] { _handleListeners(); });
  // Until the provider has loaded, the requested message stays armed and the next build tries
  // again.
  FrameScheduler::instance().postBuild(this, [this] {
    if (_provider->isLoaded()) _highlightMessageIfNeeded();
  });
  // Has to come before the scrolled-away test below, which reads _messageConfiguration.
  buildDefaultSendOptions();
  _invitationPage = InvitationPage::none;
  // An invitation replaces the message list, so these branches return before the keys are touched.
  // _needNewKey stays set and the body is built in the first pass after the chat is confirmed.
  if (_chat && !_chat->confirmed) {
    if (_chat->type == ChatType::private_ && dynamic_cast<PrivateChat*>(_chat.get())) {
      _invitationPage = InvitationPage::privateChat;
      return;
    }
    if (dynamic_cast<Group*>(_chat.get())) {
      _invitationPage = InvitationPage::group;
      return;
    }
  }
  // An inset above 100, a citation or send options put the screen back at the composer:
  // _scrolledAway is dropped, and with it the reason to open the search field. An inset of exactly
  // 100 does not count.
  if (StickyBottomAppBar::bottomInset() > 100 || _citation || _messageConfiguration)
    _scrolledAway = false;
  // Scrolling away opens the search field and turns search mode on. Coming back hides the field
  // only when search mode has been ended, so a search in progress is not cut off by scrolling.
  if (_scrolledAway && !_showSearchWidget) {
    _showSearchWidget = true;
    _inSearchMode = true;
  } else if (!_scrolledAway && !_inSearchMode) {
    _showSearchWidget = false;
  }
  _updateProviderState();
  // A new body brings its rows with it, so at most one of the two keys moves. With both flags set,
  // only _bodyKey goes up.
  if (_needNewKey) {
    ++_bodyKey;
  } else if (_rowsChanged) {
    ++_rowsKey;
  }
  // The body or its rows are built now; a non-empty list means the indicator never stands in
  // again.
  if ((_needNewKey || _rowsChanged) && _itemCount > 0) _listPending = false;
  // Cleared after the keys have taken them in; a change that comes in from here on marks the next
  // build.
  _needNewKey = false;
  _rowsChanged = false;
}

// True means the provider is still waiting for its rows, not that it is ready.
bool ChatStreamPresenter::providerProbe() const {
  return !_provider->isLoaded();
}

// Arrived messages alone show no button: at the bottom the newest row is in view already.
ChatStreamPresenter::FloatingButton ChatStreamPresenter::floatingButton() const {
  if (!_scrolledAway) return FloatingButton::none;
  return _newMessagesArrived ? FloatingButton::newMessages : FloatingButton::small;
}

// ---- composer and typing

bool ChatStreamPresenter::typingTimerActive() const {
  return _typingTimer && _typingTimer->isActive();
}

void ChatStreamPresenter::_onMessageEntered(const QString& text) {
  chatStreamLogger.fine(QStringLiteral("_onMessageEntered called: ") +
                        QString::number(text.size()));
  // Has to be set before _updateTypingIndicator(), which reads it. The draft is kept on the chat
  // object, where _resetChat() finds it again.
  _messageEntered = !text.isEmpty();
  if (_chat) _chat->draft = text;
  _updateTypingIndicator();
  didChangeMetrics(StickyBottomAppBar::bottomInset());
}

// Tells the other side of a private chat when typing starts and stops. Each signal is sent once
// per change: typing "Hi" sends setIsWriting for the first letter, the second merely restarts the
// timer, and emptying the field sends resetIsWriting. Groups and chats with the setting off send
// nothing.
void ChatStreamPresenter::_updateTypingIndicator() {
  if (_disposed || !_chat) return;
  chatStreamLogger.fine(QStringLiteral("_updateTypingIndicator called."));
  if (!dynamic_cast<PrivateChat*>(_chat.get())) {
    chatStreamLogger.fine(QStringLiteral("_updateTypingIndicator: no private chat."));
    return;
  }
  if (!_services.settings->shouldShowTypingIndicators(*_chat)) {
    chatStreamLogger.fine(QStringLiteral("_updateTypingIndicator: no typing message."));
    return;
  }
  chatStreamLogger.fine(QStringLiteral("_updateTypingIndicator: _messageEntered = ") +
                        boolText(_messageEntered));
  if (_messageEntered) {
    chatStreamLogger.fine(QStringLiteral("_updateTypingIndicator: _haveSetIsWritingOn = ") +
                          boolText(_haveSetIsWritingOn));
    if (!_typingTimer) _typingTimer = new GuardedTimer(this);
    // Each call starts the interval afresh. The timer comes back to this method, so when
    // _onSendMessage() has cleared _messageEntered in the meantime, the other branch runs then and
    // the writing state is withdrawn.
    _typingTimer->start(
        kTypingInterval, [this] { _updateTypingIndicator(); }, false);
    chatStreamLogger.fine(QStringLiteral("_updateTypingIndicator: timer set"));
    if (!_haveSetIsWritingOn) {
      // Set before the request goes out, so that a letter typed while it is under way does not
      // send a second one.
      _haveSetIsWritingOn = true;
      runDetached(runTyping(this, true, _chat->guid()), QStringLiteral("setIsWriting"));
    }
  } else if (_haveSetIsWritingOn) {
    _haveSetIsWritingOn = false;
    if (_typingTimer) _typingTimer->stop();
    chatStreamLogger.fine(QStringLiteral("_updateTypingIndicator: timer cancelled"));
    runDetached(runTyping(this, false, _chat->guid()), QStringLiteral("resetIsWriting"));
  }
}

QCoro::Task<> ChatStreamPresenter::runTyping(QPointer<ChatStreamPresenter> self, bool on,
                                             QString guid) {
  // The frame keeps its own reference to the service, and self is not used after this line, so the
  // request can finish without the screen.
  auto servers = self->_services.servers;
  if (on) {
    auto sending = servers->setIsWriting(std::move(guid));
    co_await std::move(sending);
  } else {
    auto sending = servers->resetIsWriting(std::move(guid));
    co_await std::move(sending);
  }
}

// Drops what belonged to the message just sent, including the stored draft and any editing state.
// The redraw comes from _scrollToBottom(), which ends the search and then reports a state change.
void ChatStreamPresenter::_onSendMessage() {
  _citation.reset();
  _messageConfiguration.reset();
  _editedMessage.reset();
  _messageEntered = false;
  _highlightedMessageGuid.reset();
  if (_chat) _chat->draft.reset();
  _scrollToBottom();
}

// This and the setters below follow one order: change the field, set _needNewKey, then call
// _stateChanged(), so that the build which follows already sees the flag and makes a new body.
void ChatStreamPresenter::setMessageConfiguration(
    std::optional<MessageConfiguration> configuration) {
  _messageConfiguration = std::move(configuration);
  _needNewKey = true;
  _stateChanged();
}

void ChatStreamPresenter::setCitation(std::optional<CitationContent> citation,
                                      ChatMessageDirection direction) {
  _citation = std::move(citation);
  _citationDirection = direction;
  _needNewKey = true;
  _stateChanged();
}

void ChatStreamPresenter::setEditedMessage(std::shared_ptr<ChatMessage> message) {
  _editedMessage = std::move(message);
  _needNewKey = true;
  _stateChanged();
}

void ChatStreamPresenter::startEditing(std::shared_ptr<ChatMessage> message, const QString& text) {
  // The guid is read here because the next line moves the message away. A null message also clears
  // the highlight.
  _highlightedMessageGuid = message ? std::optional<QString>(message->guid()) : std::nullopt;
  _editedMessage = std::move(message);
  _textController->setText(text);
  _needNewKey = true;
  _stateChanged();
}

// The dropped files do not ask for a new body, so the drawn list stays while they are offered and
// taken.
void ChatStreamPresenter::setDroppedFiles(std::optional<QStringList> files) {
  _droppedFiles = std::move(files);
  _stateChanged();
}

void ChatStreamPresenter::droppedFilesTaken() {
  _droppedFiles.reset();
  _stateChanged();
}

void ChatStreamPresenter::removeCitation() {
  _citation.reset();
  _needNewKey = true;
  _stateChanged();
}

void ChatStreamPresenter::cancelEditing() {
  _editedMessage.reset();
  _highlightedMessageGuid.reset();
  _needNewKey = true;
  _stateChanged();
}

void ChatStreamPresenter::removeScheduledTime() {
  if (_messageConfiguration) _messageConfiguration->shippingDate.reset();
  _needNewKey = true;
  _stateChanged();
}

void ChatStreamPresenter::removeSelfDestruction() {
  // Just the timer is removed. The configuration itself remains, even if nothing is left in it,
  // and for that reason buildDefaultSendOptions() does not bring the chat's default timer back.
  if (_messageConfiguration) _messageConfiguration->destructionInfo.reset();
  _needNewKey = true;
  _stateChanged();
}

// ---- scrolling, selection

void ChatStreamPresenter::scrolled(double offset) {
  _scrollOffset = offset;
  const bool before = _scrolledAway;
  // The state changes at the threshold, which itself counts as scrolled away. A redraw is
  // requested only on crossing it, not for each step of a scroll.
  _scrolledAway = offset >= kScrolledAwayOffset;
  // Coming back below the threshold clears the mark for new messages; while the list is still
  // scrolled away it stays.
  if (before && _newMessagesArrived) _newMessagesArrived = _scrolledAway;
  if (before != _scrolledAway) _stateChanged();
}

void ChatStreamPresenter::_scrollToBottom() {
  // Cleared at once, ahead of the asynchronous part. A build in between would otherwise find the
  // list scrolled away and open the search again.
  _scrolledAway = false;
  runDetached(runScrollToBottom(this), QStringLiteral("_scrollToBottom"));
}

void ChatStreamPresenter::_onNewMessageButton() {
  // Tapping the button counts as having seen the new messages, before the list has reached them.
  _newMessagesArrived = false;
  _scrollToBottom();
}

QCoro::Task<> ChatStreamPresenter::runScrollToBottom(QPointer<ChatStreamPresenter> self) {
  // The filtered rows have to give way to the full list first, so that offset 0 is the newest
  // message of the chat and not of the search result.
  auto resetting = self->resetSearchMode();
  co_await std::move(resetting);
  // The view can detach its scroller while the list is loading, so it is looked at after the wait
  // and not before.
  if (!self || self->_disposed || !self->_scroller || !self->_scroller->attached()) co_return;
  QPointer<ChatStreamPresenter> guard = self;
  // The new body is requested once the animation has ended. The callback has its own guard, as the
  // screen can close while the list is moving.
  self->_scroller->animateToOffset(0, kBottomScroll, [guard] {
    if (!guard || guard->_disposed) return;
    guard->_needNewKey = true;
    guard->_stateChanged();
  });
}

void ChatStreamPresenter::_highlightMessageIfNeeded() {
  if (!_messageGuidToShow) return;
  // Takes the guid and empties the field in one step, so later builds do not jump to the message
  // again.
  const QString guid = *std::exchange(_messageGuidToShow, std::nullopt);
  GuardedTimer::singleShot(this, kHighlightDelay, [this, guid] { _onMessageSelected(guid); });
}

void ChatStreamPresenter::_onMessageSelected(const QString& messageGuid) {
  if (_disposed) return;
  // A message that is not among the provider's rows gives a negative index; the highlight and the
  // position then stay as they were.
  const int index = _provider->indexOfMessageGuid(messageGuid);
  if (index < 0) return;
  chatStreamLogger.fine(QStringLiteral("_onMessageSelected: messageGuid = ") + messageGuid +
                        QStringLiteral(", index = ") + QString::number(index));
  _highlightedMessageGuid = messageGuid;
  // At rest about 500 px above the bottom edge (as far as the list can scroll).
  QPointer<ChatStreamPresenter> guard = this;
  // The highlight is already stored, but the redraw waits for the end of the scroll. Without an
  // attached scroller the same step runs directly, so the row is marked either way.
  auto done = [guard] {
    if (guard && !guard->_disposed) guard->_stateChanged();
  };
  if (_scroller && _scroller->attached()) {
    _scroller->animateToIndex(index, -kSelectionRestAboveBottom, kSelectionScroll, done);
  } else {
    done();
  }
}

void ChatStreamPresenter::_highlightCitedMessage(const QString& messageGuid) {
  // A set of services put together by hand may lack the messages member; tapping a citation then
  // does nothing.
  if (_disposed || !_services.messages) return;
  runDetached(runHighlightCited(this, messageGuid), QStringLiteral("_highlightCitedMessage"));
}

// Loads the cited message and passes it on by signal; what to do with it is up to the receiver. A
// message that no longer exists sends no signal.
QCoro::Task<> ChatStreamPresenter::runHighlightCited(QPointer<ChatStreamPresenter> self,
                                                     QString guid) {
  auto messages = self->_services.messages;
  auto loading = messages->getMessageWithGuid(std::move(guid));
  auto message = co_await std::move(loading);
  if (!self || self->_disposed || !message) co_return;
  Q_EMIT self->citedMessageLoaded(message);
}

// ---- rows

int ChatStreamPresenter::bottomSpacing() const {
  // Leaves 56 when the inset is not 0 or the chat cannot be written to. Only a writable chat with
  // an inset of 0 gets none.
  if (StickyBottomAppBar::bottomInset() != 0) return 56;
  return passesWritableTest() ? 0 : 56;
}

// Describes one list entry for drawing. An index without an element gives a row with no fields
// set. Besides reading, it registers a message row for changes, so it should be called for rows
// that are really shown.
ChatStreamRow ChatStreamPresenter::rowAt(int index) {
  ChatStreamRow row;
  const auto element = _provider->messageAtIndex(index);
  if (!element) return row;
  if (const auto* chip = std::get_if<DateChip>(&*element)) {
    row.kind = ChatStreamRow::Kind::dateChip;
    row.chipDate = chip->date;
    row.chipSection = chip->section;
    return row;
  }
  if (std::holds_alternative<LastReadSeparator>(*element)) {
    row.kind = ChatStreamRow::Kind::lastReadSeparator;
    return row;
  }
  row.message = messageElement(element);
  if (!row.message) return row;
  if (row.message->type == ChatMessageType::chatStatusMessage) {
    row.kind = ChatStreamRow::Kind::statusMessage;
    return row;
  }
  row.kind = ChatStreamRow::Kind::message;
  registerRowMessage(row.message->guid());
  // Neighbours without state, so that probing them never reloads the list.
  row.nextMessage = messageElement(_provider->messageAtIndex(index + 1, false));
  if (index > 0) row.previousMessage = messageElement(_provider->messageAtIndex(index - 1, false));
  const auto rowGuid = _provider->messageGuidAtIndex(index);
  // Both guids have to be present; a row without one is not highlighted, even if nothing is
  // selected.
  row.highlighted = _highlightedMessageGuid && rowGuid && *rowGuid == *_highlightedMessageGuid;
  row.replyPane = !_readOnly;
  // Row 0 is the newest, next to the composer, and makes room for the panes above it: 72 for a
  // citation plus 64 for a self-destruction timer, so 136 with both.
  if (index == 0) {
    row.spacerHeight = (_citation ? 72 : 0) +
                       (_messageConfiguration && _messageConfiguration->destructionInfo ? 64 : 0);
  }
  return row;
}

QColor ChatStreamPresenter::highlightColor(bool darkMode) const {
  QColor color = QColor::fromRgba(kHighlightColor);
  // Of 255, that is about a quarter opaque in dark mode and somewhat more than a third in light
  // mode.
  color.setAlpha(darkMode ? 64 : 96);
  return color;
}

// ---- title bar

bool ChatStreamPresenter::isChatMuted() const {
  if (!_chat) return false;
  if (auto* group = dynamic_cast<Group*>(_chat.get())) {
    // isMuted clears an expired end on the object.
    return group->isMuted();
  }
  if (_chat->type == ChatType::system) return false;
  if (auto* privateChat = dynamic_cast<PrivateChat*>(_chat.get())) {
    auto contact = privateChat->contact();
    // A private chat whose contact is missing counts as muted.
    return !contact || contact->isMuted();
  }
  return false;
}

// The order of the vector is the order of the actions. An offline writable chat gets noNetwork and
// no call; an online one gets call if calls are enabled and no search is on. The last entry
// appears when multiActionButton() has something to offer.
std::vector<TitleAction> ChatStreamPresenter::titleActions() const {
  std::vector<TitleAction> actions;
  if (_readOnly) return actions;
  const ChatStreamStates& states = *_services.states;
  if (!states.online()) actions.push_back(TitleAction::noNetwork);
  if (states.callsEnabled() && states.online() && !_inSearchMode)
    actions.push_back(TitleAction::call);
  if (multiActionButton().kind != MultiActionButton::Kind::none)
    actions.push_back(TitleAction::multiAction);
  return actions;
}

bool ChatStreamPresenter::callButtonEnabled() const {
  return !_services.states->performingAvc();
}

MultiActionButton ChatStreamPresenter::multiActionButton() const {
  const auto s = l10n::S::current();
  const bool muted = isChatMuted();
  const bool pinned = _provider->pinnedMessageCount() > 0;
  const bool starred = _provider->hasStarredMessages();
  // Counts how many of the three states apply. With one, the button acts for that state directly;
  // muted and pinned together make 2 and give a menu, whose entries come from
  // multiActionOptions().
  const int reasons = int(muted) + int(pinned) + int(starred);
  MultiActionButton button;
  if (reasons == 0) return button;
  if (reasons > 1) {
    button.kind = MultiActionButton::Kind::menu;
    button.icon = QStringLiteral("menu_circle");
    button.tooltip = s->more();
    return button;
  }
  if (muted) {
    button.kind = MultiActionButton::Kind::muted;
    button.icon = QStringLiteral("muted");
    button.tooltip = s->tooltipUnmute();
  } else if (starred) {
    button.kind = MultiActionButton::Kind::starred;
    button.active = _filterStarred;
    button.icon = _filterStarred ? QStringLiteral("starred") : QStringLiteral("star");
    button.tooltip = s->tooltipFilterStarred();
  } else {
    button.kind = MultiActionButton::Kind::pinned;
    button.active = shouldShowPinnedStrip();
    button.icon = button.active ? QStringLiteral("pin_solid") : QStringLiteral("pin");
    button.tooltip = s->tooltipShowHidePinnedMessages();
  }
  return button;
}

std::vector<MultiActionOption> ChatStreamPresenter::multiActionOptions() const {
  const auto s = l10n::S::current();
  std::vector<MultiActionOption> options;
  // Also offered while the filter is on but no starred message is left; otherwise there would be
  // no entry here to turn it off.
  if (_provider->hasStarredMessages() || _filterStarred) {
    options.push_back({MultiActionOption::Action::toggleStarred,
                       _filterStarred ? s->showAllMessages() : s->showOnlyStarredMessages(),
                       _filterStarred ? QStringLiteral("starred") : QStringLiteral("star")});
  }
  if (_provider->hasPinnedMessages()) {
    const bool open = shouldShowPinnedStrip();
    options.push_back({MultiActionOption::Action::togglePinnedStrip,
                       open ? s->hidePinnedMessages() : s->showPinnedMessages(),
                       open ? QStringLiteral("pin_solid") : QStringLiteral("pin")});
  }
  if (isChatMuted())
    options.push_back({MultiActionOption::Action::unmute, s->unmute(), QStringLiteral("unmute")});
  return options;
}

void ChatStreamPresenter::runMultiActionOption(MultiActionOption::Action action,
                                               QWidget* dialogContext) {
  switch (action) {
    case MultiActionOption::Action::toggleStarred:
      _toggleFilterStarred();
      return;
    case MultiActionOption::Action::togglePinnedStrip:
      _toggleDisplayPinnedMessages();
      return;
    case MultiActionOption::Action::unmute:
      // Set in advance for the redraw that follows when the mute call reports back through onDone.
      _needNewKey = true;
      runDetached(runToggleMute(this, dialogContext, _chat), QStringLiteral("toggleMuteChat"));
      return;
  }
}

// Works on the chat that was current at the tap, even if the presenter moves to another object
// meanwhile. The dialog's widget is a QPointer too, as it can close during the wait.
QCoro::Task<> ChatStreamPresenter::runToggleMute(QPointer<ChatStreamPresenter> self,
                                                 QPointer<QWidget> context,
                                                 std::shared_ptr<Chat> chat) {
  auto services = self->_services;
  auto onDone = [self] {
    if (self) self->_stateChanged();
  };
  auto toggling = mute_functions::toggleMuteChat(context, std::move(chat), onDone, services);
  co_await std::move(toggling);
}

bool ChatStreamPresenter::shouldShowPinnedStrip() const {
  // Gives the user's choice for this chat; whether there are pinned messages is not considered.
  return _chat && _services.settings->shouldShowPinnedMessages(*_chat);
}

// Shares the width among the cards but caps it at 92. On 400 wide, 3 cards would get 133 and are
// held to 92, while 8 cards get 50. The early return also avoids dividing by zero.
double ChatStreamPresenter::pinnedCardWidth(double screenWidth, int pinnedCount) {
  if (pinnedCount <= 0) return 92;
  return std::min(screenWidth / pinnedCount, 92.0);
}

// Self-destruction is tested first, so it decides regardless of the message's type or content.
// Otherwise a regular message with text, a vCard or a location counts; one without data does not.
bool ChatStreamPresenter::pinnedTapIsMessageTap(const ChatMessage& message) {
  if (message.isSelfDestructingMessage()) return true;
  if (message.type != ChatMessageType::regularMessage || !message.chatMessageData) return false;
  switch (message.chatMessageData->contentType) {
    case MessageContentType::plainText:
    case MessageContentType::vCard:
    case MessageContentType::location:
      return true;
    default:
      return false;
  }
}

bool ChatStreamPresenter::showsScheduledButton() const {
  return _provider->hasScheduledMessages();
}

// ---- filters and search

void ChatStreamPresenter::_toggleFilterStarred() {
  _filterStarred = !_filterStarred;
  // The two filters exclude each other. The other one is withdrawn before this one is set, so the
  // provider does not hold both.
  if (_filterStarred && _filterScheduled) {
    _filterScheduled = false;
    _provider->setScheduled(std::nullopt);
  }
  // Switching off passes nullopt, meaning no filter; false would be a value of its own.
  _provider->setStarred(_filterStarred ? std::optional<bool>(true) : std::nullopt);
  _needNewKey = true;
}

void ChatStreamPresenter::_toggleFilterScheduled() {
  _filterScheduled = !_filterScheduled;
  // Mirrors _toggleFilterStarred() and has to be kept in step with it.
  if (_filterScheduled && _filterStarred) {
    _filterStarred = false;
    _provider->setStarred(std::nullopt);
  }
  _provider->setScheduled(_filterScheduled ? std::optional<bool>(true) : std::nullopt);
  _needNewKey = true;
}

void ChatStreamPresenter::_toggleDisplayPinnedMessages() {
  if (_chat) _services.settings->toggleShouldShowPinnedMessages(*_chat);
  _needNewKey = true;
  _stateChanged();
}

void ChatStreamPresenter::_searchChanged(const QString& text) {
  // Stored first, because _stateChanged() reads it to choose between loading results and ending
  // the search.
  _currentSearchString = text;
  _stateChanged();
}

// Hands over to the coroutine that works on a QPointer and does not touch this after the wait, so
// the presenter may be destroyed meanwhile.
QCoro::Task<> ChatStreamPresenter::resetSearchMode() {
  auto resetting = runResetSearch(this);
  co_await std::move(resetting);
}

QCoro::Task<> ChatStreamPresenter::runResetSearch(QPointer<ChatStreamPresenter> self) {
  if (!self) co_return;
  // The flags have to be down before the closing _stateChanged(). With one still set and the text
  // cleared, it would start this reset again.
  self->_currentSearchString.clear();
  self->_showSearchWidget = false;
  self->_inSearchMode = false;
  auto loading = self->_provider->loadFilteredMessages(QString());
  co_await std::move(loading);
  if (self) self->_stateChanged();
}

// ---- invitations

void ChatStreamPresenter::_acceptChat() {
  runDetached(runAccept(this, _chat), QStringLiteral("confirmChat"));
}

QCoro::Task<> ChatStreamPresenter::runAccept(QPointer<ChatStreamPresenter> self,
                                             std::shared_ptr<Chat> chat) {
  auto confirming = self->_services.chats->confirmChat(std::move(chat));
  co_await std::move(confirming);
  // The redraw runs prepare() again, which shows the invitation page only as long as the chat is
  // not confirmed.
  if (self) self->_stateChanged();
}

void ChatStreamPresenter::_rejectChat() {
  runDetached(runReject(this, _chat), QStringLiteral("_rejectChat"));
}

QCoro::Task<> ChatStreamPresenter::runReject(QPointer<ChatStreamPresenter> self,
                                             std::shared_ptr<Chat> chat) {
  // Copied before the first wait, since the steps after it run even when the presenter is gone.
  auto services = self->_services;
  auto rejecting = services.chats->rejectChat(chat);
  co_await std::move(rejecting);
  // For a group the invitation is declined on the server as well. That request is not waited for,
  // so a slow answer does not hold up leaving the screen.
  if (chat && chat->type == ChatType::group && dynamic_cast<Group*>(chat.get()))
    runDetached(services.servers->declineInvitation(chat->guid()),
                QStringLiteral("declineInvitation"));
  // Returning to the root can close this very screen, which is why self is tested after it and not
  // before.
  if (Navigator* navigator = Navigator::root()) navigator->popUntil(QStringLiteral("/"));
  if (!self) co_return;
  Q_EMIT self->leftChat();
  self->_needNewKey = true;
  self->_stateChanged();
}

void ChatStreamPresenter::_checkConfirmBlockUser() {
  runDetached(runConfirmBlock(this, _chat), QStringLiteral("_checkConfirmBlockUser"));
}

QCoro::Task<> ChatStreamPresenter::runConfirmBlock(QPointer<ChatStreamPresenter> self,
                                                   std::shared_ptr<Chat> chat) {
  const auto s = l10n::S::current();
  // The dialog's callback writes to this local by reference. It lives in the coroutine frame,
  // which stays in place while the dialog is awaited. It starts as false, so closing without the
  // block button blocks nobody.
  bool confirmed = false;
  AlertOptions options;
  options.alternateButtonTitle = s->blockUser();
  // The alternate button is the one that blocks, so it gets the destructive look; the first title
  // is cancel.
  options.destructiveButton = AlertDialogButton::alternateButton;
  auto asking = showAlertDialog(
      s->cancel(), s->blockUserQuestion(),
      [&confirmed](AlertDialogButton button) {
        confirmed = button == AlertDialogButton::alternateButton;
      },
      s->blockUser(), options);
  co_await std::move(asking);
  if (!confirmed || !self || !chat) co_return;
  // A copy of the services, as blocking suspends and self may be gone afterwards.
  auto services = self->_services;
  if (auto* group = dynamic_cast<Group*>(chat.get())) {
    // The inviting owner is blocked.
    auto blocking = services.contacts->blockUser(group->ownerGuid);
    co_await std::move(blocking);
  } else if (dynamic_cast<PrivateChat*>(chat.get()) && chat->type != ChatType::system) {
    // In a private chat the chat's guid is also the user's, so it can be passed to blockUser() as
    // it is.
    auto blocking = services.contacts->blockUser(chat->guid());
    co_await std::move(blocking);
  }
  // runReject() reads the presenter in its first line, so it must not be started without one. It
  // then leaves the chat in the same way as a plain rejection.
  if (!self) co_return;
  auto rejecting = runReject(self, chat);
  co_await std::move(rejecting);
}

}  // namespace mervo
