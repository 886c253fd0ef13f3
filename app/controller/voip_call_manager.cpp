/*
 * Runs one call at a time, driven by chat messages, the user's answer to the prompt and the
 * conference window's callbacks. An invitation's text is split into password, room and server,
 * then the prompt rings until it is accepted, declined or timed out; an outgoing call fills the
 * same fields and plays a call tone instead. Both ways lead to _enterCall, which opens the
 * conference, and _resetAvc clears the shared fields. The two timers double as state: a non-null
 * one means ringing or calling out. The steps are coroutines, so these fields can change across an
 * await.
 */
#include "controller/voip_call_manager.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "model/chat.h"
#include "model/chat_list_rep.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/contact.h"
#include "model/model_services.h"
#include "state/application_state.h"

#include <QTimer>

#include <chrono>

namespace mervo {
namespace {

const Logger voipCallManagerLogger(QStringLiteral("VoipCallManager"));
constexpr auto kRingTimeout = std::chrono::seconds(30);
constexpr auto kCallTimeout = std::chrono::seconds(30);
constexpr auto kCallToneInterval = std::chrono::milliseconds(2500);
// Four hours. As a qint64 it keeps the microsecond product in callExpired, 14400000000, from
// overflowing 32 bits.
constexpr qint64 kExpirySeconds = 14400;
constexpr char kRingTone[] = "rsrc/sounds/nokia.mp3";
constexpr char kCallTone[] = "rsrc/sounds/sent.mp3";
constexpr char kRefusalSound[] = "rsrc/sounds/message_read.mp3";

// Holding the instance behind a pointer lets resetForTests destroy it, after which instance()
// builds a fresh one. References obtained before the reset dangle.
std::unique_ptr<VoipCallManager>& voipCallManagerSlot() {
  static std::unique_ptr<VoipCallManager> manager;
  return manager;
}

bool performingAvc() {
  return ApplicationState::instance().performingAvc();
}

}  // namespace

VoipCallManager::VoipCallManager() : ChangeNotifier(&voipCallManagerLogger) {}

VoipCallManager& VoipCallManager::instance() {
  auto& manager = voipCallManagerSlot();
  if (!manager) manager.reset(new VoipCallManager());
  return *manager;
}

void VoipCallManager::resetForTests() {
  voipCallManagerSlot().reset();
}

void VoipCallManager::setServices(std::shared_ptr<VoipCallServices> services) {
  _services = std::move(services);
}
void VoipCallManager::setPrompt(std::shared_ptr<IncomingCallPrompt> prompt) {
  _prompt = std::move(prompt);
}

void VoipCallManager::_notifyListeners(const QString& reason) {
  notifyListeners(reason);
}

// Sound is optional: without a prompt nothing plays, and a standard exception from the player is
// logged under the label given in what, so that the call goes on.
void VoipCallManager::_play(const char* asset, const char* what) {
  if (!_prompt) return;
  try {
    _prompt->playAudioAsset(QString::fromLatin1(asset));
  } catch (const std::exception& error) {
    voipCallManagerLogger.warning(QString::fromLatin1(what) + QStringLiteral(": ") +
                                  QString::fromUtf8(error.what()));
  }
}

// An invitation without a send date counts as sent now and so is not expired. The comparison is
// strict: one sent exactly 14400 s ago still passes, one sent a microsecond earlier does not.
bool VoipCallManager::callExpired(const ChatMessage& message) {
  const qint64 nowUs = Clock::instance().nowMicrosSinceEpoch();
  const qint64 sentUs = message.sendDate ? message.sendDate->microsecondsSinceEpoch() : nowUs;
  return sentUs + kExpirySeconds * 1000000 < nowUs;
}

// The text must have the form password@room@server, with exactly two @ signs and a password of at
// least two characters. For "ab@r@" the password is ab, the room r and the empty server is
// replaced by the configured host; "a@r@s" fails because its first @ is at index 1.
bool VoipCallManager::_validateAndSetCallData(const ChatMessage& message) {
  // This test comes first so that another invitation cannot overwrite the room and password of a
  // call that is ringing or in progress.
  if (performingAvc() || isRinging()) {
    voipCallManagerLogger.info(
        QStringLiteral("Already handling a call? performingAvc = %1, ringing = %2")
            .arg(performingAvc())
            .arg(isRinging()));
    return false;
  }
  if (message.type != ChatMessageType::regularMessage || !message.chatMessageData ||
      message.chatMessageData->contentType != MessageContentType::legacyAvCallInvite) {
    voipCallManagerLogger.info(QStringLiteral("_validateAndSetCallData: wrong content type"));
    return false;
  }
  const QString text = chatMessagePlainTextContent(message);
  const qsizetype at = text.indexOf(u'@');
  if (text.isEmpty() || at < 2) return false;
  const QStringList parts = text.split(u'@');
  if (parts.size() != 3) return false;
  // The values stay stored even when a later check fails.
  password = parts[0];
  room = parts[1];
  server = parts[2];
  if (room->isEmpty()) return false;
  if (server->isEmpty()) {
    server = _services ? _services->avCallHost() : std::nullopt;
    if (!server) return false;
  }
  callChat = _services ? _services->chatWithGuid(message.chatGuid) : nullptr;
  if (!callChat) return false;
  voipCallManagerLogger.info(QStringLiteral("_validateAndSetCallData: server = ") + *server +
                             QStringLiteral(", room = ") + *room + QStringLiteral(", lastRoom = ") +
                             lastRoom.value_or(QString()));
  return true;
}

QCoro::Task<> VoipCallManager::voipCallReceived(std::shared_ptr<ChatMessage> message) {
  if (!message) co_return;
  if (message->isFromMe()) {
    voipCallManagerLogger.info(QStringLiteral("voipCallReceived: own message ignored"));
    co_return;
  }
  if (callExpired(*message)) co_return;
  if (!_validateAndSetCallData(*message)) {
    voipCallManagerLogger.info(QStringLiteral("voipCallReceived: Invalid call-data"));
    co_return;
  }
  co_await _voipCallReceivedDesktop(message);
  _notifyListeners(QStringLiteral("voipCallReceived"));
}

QCoro::Task<> VoipCallManager::_voipCallReceivedDesktop(std::shared_ptr<ChatMessage> message) {
  if (!_prompt || !_prompt->hasContext()) {
    voipCallManagerLogger.severe(QStringLiteral("_voipCallReceivedDesktop: no navigator context"));
    co_return;
  }
  if (!room || !server || !password || !message->senderGuid) co_return;
  const QString sender = *message->senderGuid;
  auto contact = co_await services::getContactFromDb(sender);
  if (!contact) {
    voipCallManagerLogger.warning(QStringLiteral("_voipCallReceivedDesktop: no contact"));
    co_return;
  }
  // Other steps may have run during the await and cleared callChat, so the chat is looked up again
  // before the prompt depends on it.
  callChat = _services ? _services->chatWithGuid(message->chatGuid) : nullptr;
  if (!callChat) co_return;
  // The read mark and the ring tone wait until contact and chat are known, so an invitation that
  // cannot be shown is neither marked here nor heard.
  if (_services) co_await _services->markMessageAsRead(message);
  _startRingtoneWithTimeout();
  // Both handlers close the prompt first and then start their coroutine detached, since a plain
  // callback cannot await. They capture this, so the manager has to outlive the prompt.
  _prompt->show(
      contact,
      [this] {
        _prompt->popToHome();
        runDetached(_enterCall(true), QStringLiteral("_enterCall"));
      },
      [this] {
        _prompt->popToHome();
        runDetached(_declineCall(true), QStringLiteral("_declineCall"));
      });
}

void VoipCallManager::_startRingtoneWithTimeout() {
  if (isRinging() || isCallingOut()) return;
  if (isCallingOut()) {
    voipCallManagerLogger.warning(QStringLiteral("_playRingtone: Device silenced or calling."));
  } else {
    _play(kRingTone, "_playRingtone");
  }
  // From here on isRinging() is true. If neither button is used within 30 seconds, the alarm stops
  // the tone, sends a refusal and clears the call.
  _ringTimer = Clock::instance().createTimer();
  _ringTimer->start(kRingTimeout, [this] {
    runDetached(_ringToneAlarmTriggered(), QStringLiteral("_ringToneAlarmTriggered"));
  });
}

QCoro::Task<> VoipCallManager::_ringToneAlarmTriggered() {
  _finishRinging();
  co_await _cancelIncomingCall(true);
}

// The timer goes before the notification, so a listener that asks isRinging() already gets false.
void VoipCallManager::_finishRinging() {
  _ringTimer.reset();
  if (_prompt) _prompt->stopAudioPlayer();
  _notifyListeners(QStringLiteral("_finishRinging"));
}

QCoro::Task<> VoipCallManager::_sendAnswer(bool accept, QString serverValue) {
  if (!_services || !callChat || !password || !room) co_return;
  // The values are copied because _resetAvc may clear the members while the answer is on its way.
  auto services = _services;
  const QString chatGuid = callChat->guid();
  const QString pw = *password;
  const QString r = *room;
  co_await services->acceptRejectVoipCall(accept, chatGuid, pw, r, serverValue);
}

QCoro::Task<> VoipCallManager::_cancelIncomingCall(bool notifySender) {
  if (callChat && room && password && server) {
    // The refusal has to go out before _resetAvc, which clears the chat, room and password that
    // _sendAnswer reads.
    if (notifySender) {
      const QString s = *server;
      co_await _sendAnswer(false, s);
    }
    if (!_prompt || !_prompt->hasContext()) {
      voipCallManagerLogger.severe(QStringLiteral("_cancelIncomingCall: no navigator context"));
      co_return;
    }
    _prompt->popToHome();
  }
  co_await _resetAvc(true);
}

QCoro::Task<> VoipCallManager::_declineCall(bool notifySender) {
  if (isRinging()) _finishRinging();
  co_await _cancelIncomingCall(notifySender);
  _notifyListeners(QStringLiteral("_declineCall"));
}

QCoro::Task<> VoipCallManager::_enterCall(bool notifySender) {
  if (isRinging()) _finishRinging();
  if (jitsiCall) {
    voipCallManagerLogger.warning(QStringLiteral("_enterCall: Already in call!"));
    _notifyListeners(QStringLiteral("_enterCall"));
    _callToneTimer.reset();
  }
  // Set before the window opens, so that _validateAndSetCallData turns further invitations away
  // until _resetAvc lowers the flag.
  ApplicationState::instance().setPerformingAvc(true);
  if (!callChat || !room || !password || !server) {
    voipCallManagerLogger.warning(QStringLiteral("_enterCall: no room"));
    _notifyListeners(QStringLiteral("_enterCall - no room"));
    co_return;
  }
  QString url = *server;
  if (!url.startsWith(QStringLiteral("https://"))) url.prepend(QStringLiteral("https://"));
  QString title;
  // A system chat shows the tenant's user name, and only if its contact is a system contact;
  // otherwise its title stays empty.
  if (callChat->type == ChatType::system) {
    if (_services && _services->isSystemContact(callChat->guid())) {
      title = services::tenantUsername();
    }
  } else {
    title = callChat->title();
  }
  jitsiCall = std::make_unique<DesktopJitsiCall>(*room, *password, url, title, this);
  // Sent detached so that the window does not wait for the answer to go out. The answer carries
  // the server with its https scheme.
  if (notifySender) runDetached(_sendAnswer(true, url), QStringLiteral("acceptRejectVoipCall"));
  DesktopJitsiCall* call = jitsiCall.get();
  co_await call->startCall();
  _notifyListeners(QStringLiteral("_enterCall"));
}

QCoro::Task<> VoipCallManager::startOutgoingVoipCall(std::shared_ptr<Chat> chat, QString pw,
                                                     QString roomName, QString serverName) {
  if (!chat) co_return;
  voipCallManagerLogger.info(QStringLiteral("startOutgoingVoipCall: ") + chat->guid() +
                             QStringLiteral(", ") + roomName);
  // Must precede the assignments, because it clears the same fields. It also drops both timers,
  // without which _startCallToneWithTimeout would return early if an earlier tone were still
  // running.
  co_await _resetAvc(false);
  server = serverName;
  room = roomName;
  password = pw;
  callChat = chat;
  _startCallToneWithTimeout();
  co_await _enterCall(false);
}

void VoipCallManager::_startCallToneWithTimeout() {
  if (isRinging() || isCallingOut()) return;
  // 30000 ms / 2500 ms gives 12 timer rounds. The first 11 play a tone and the twelfth brings the
  // count to 0 after 30 seconds, which ends the calling.
  numberOfCallTones = static_cast<int>(kCallTimeout / kCallToneInterval);
  _callToneTimer = Clock::instance().createTimer();
  _callToneTimer->start(kCallToneInterval, [this] { _callToneAlarmTriggered(); });
}

void VoipCallManager::_callToneAlarmTriggered() {
  --numberOfCallTones;
  if (numberOfCallTones > 0 && !isRinging()) {
    _play(kCallTone, "_playCallTone");
    _callToneTimer = Clock::instance().createTimer();
    _callToneTimer->start(kCallToneInterval, [this] { _callToneAlarmTriggered(); });
    return;
  }
  _callToneTimer.reset();
  runDetached(_finishCalling(true), QStringLiteral("_finishCalling"));
}

// Ends the calling phase only: the call data and the conference window stay unless a field is
// missing, in which case everything is reset. With notifySender the other side is told through a
// negative answer.
QCoro::Task<> VoipCallManager::_finishCalling(bool notifySender) {
  _callToneTimer.reset();
  if (!callChat || !room || !password || !server) {
    co_await _resetAvc(true);
    co_return;
  }
  if (notifySender) {
    const QString s = *server;
    co_await _sendAnswer(false, s);
  }
  _notifyListeners(QStringLiteral("_finishCalling"));
}

std::optional<QString> VoipCallManager::callChatGuid() const {
  if (!callChat || !(isRinging() || isCallingOut() || jitsiCall)) return std::nullopt;
  return callChat->guid();
}

void VoipCallManager::stopCalling(bool withDecline) {
  runDetached(_stopCalling(withDecline), QStringLiteral("stopCalling"));
}

// Without withDecline only the call tone ends and the conference stays open. With it the refusal
// sound plays and _declineCall closes the call; neither step sends an answer.
QCoro::Task<> VoipCallManager::_stopCalling(bool withDecline) {
  co_await _finishCalling(false);
  if (withDecline) {
    _play(kRefusalSound, "stopCalling");
    co_await _declineCall(false);
  }
}

// Ends the ringing without sending an answer, since a refusal from here would contradict the
// acceptance. The message itself is not read.
void VoipCallManager::voipCallAccepted(std::shared_ptr<ChatMessage> /*message*/) {
  if (isRinging()) {
    _finishRinging();
    runDetached(_cancelIncomingCall(false), QStringLiteral("_voipCallAnsweredElsewhere"));
  } else {
    voipCallManagerLogger.info(
        QStringLiteral("_voipCallAnsweredElsewhere: Not showing incoming call"));
  }
  _notifyListeners(QStringLiteral("_voipCallAnsweredElsewhere"));
}

// Unlike voipCallReceived this tests no expiry and shows no prompt, and it enters the conference
// without sending an acceptance.
QCoro::Task<> VoipCallManager::joinCall(std::shared_ptr<ChatMessage> message) {
  if (message && _validateAndSetCallData(*message)) co_await _enterCall(false);
}

void VoipCallManager::onConferenceTerminated() {
  runDetached(_windowClosed(true, QStringLiteral("onConferenceTerminated")),
              QStringLiteral("onConferenceTerminated"));
}

void VoipCallManager::onClosed() {
  runDetached(_windowClosed(false, QStringLiteral("onClosed")), QStringLiteral("onClosed"));
}

QCoro::Task<> VoipCallManager::_windowClosed(bool withHangUp, QString reason) {
  // While the call tone is still running the other side has to be told first, because the reset
  // that follows clears the chat and room the answer needs.
  if (isCallingOut()) co_await _finishCalling(true);
  co_await _resetAvc(withHangUp);
  _notifyListeners(reason);
}

QCoro::Task<> VoipCallManager::_resetAvc(bool withHangUp) {
  // A window that has already closed is not asked to hang up: onClosed passes false,
  // onConferenceTerminated true.
  if (withHangUp && jitsiCall) {
    DesktopJitsiCall* call = jitsiCall.get();
    co_await call->hangUp();
  }
  // Kept before room is cleared; _validateAndSetCallData writes it to its log.
  lastRoom = room;
  room.reset();
  server.reset();
  password.reset();
  callChat.reset();
  // The window's close callback may still be on the stack: release the call after it.
  if (jitsiCall) {
    auto* call = jitsiCall.release();
    QTimer::singleShot(0, [call] { delete call; });
  }
  ApplicationState::instance().setPerformingAvc(false);
  _ringTimer.reset();
  _callToneTimer.reset();
}

}  // namespace mervo
