/*
 * Works off the table of queued incoming messages: raw rows are decoded, handed on by type, and
 * removed once what they changed is on disk. processIncomingMessages drives a pass in rounds: load
 * and decode, process, then the deferred control messages, and another round if a call came in
 * meanwhile. PassState holds what one pass owns, while the member _inFlight is shared, so that two
 * passes do not work on the same GUID. Other code can run during a co_await, so a pass asks its
 * ticket again before it goes on or writes. initialize() must have run first; a watchdog lifts the
 * lock of a round that takes too long.
 */
#include "controller/incoming_controller.h"

#include "api/pb_functions.h"
#include "controller/engine_ports.h"
#include "controller/engine_timing.h"
#include "controller/message_manager.h"
#include "database/database_manager.h"
#include "database/providers/incoming_db_provider.h"
#include "database/providers/messages_db_provider.h"
#include "database/store_hooks.h"
#include "functions/async.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "model/incoming_message.h"
#include "net/mervo/pb/chat_message.pb.h"
#include "state/application_state.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace mervo {
namespace {

const Logger incomingControllerLogger(QStringLiteral("IncomingController"));
// Stands in the log lines of processIncomingMessages and in the reasons its listeners receive.
const QString kCaller = QStringLiteral("JobController");

IncomingController* g_incomingControllerInstance = nullptr;

// Controllers replaced by resetForTests are kept here instead of being deleted, because a
// suspended pass may still resume and use its `this`. The list is allocated and never freed, so no
// destructor touches them at exit.
std::vector<IncomingController*>& incomingControllerRetired() {
  static auto* list = new std::vector<IncomingController*>();
  return *list;
}

// An empty function means that messageFromPb decodes. The function-local static exists from the
// first call on, whatever the order in which other globals are set up.
IncomingDecoder& decoderOverride() {
  static IncomingDecoder decoder;
  return decoder;
}

// Takes both arguments by value, since they have to live in the coroutine's frame while it is
// suspended. An installed decoder gets the wire message alone; the key prepared ahead is then
// unused.
QCoro::Task<std::shared_ptr<ChatMessage>> incomingControllerDecode(net::mervo::pb::ChatMessage wire,
                                                                   UnwrappedLegacyKey prepared) {
  if (const IncomingDecoder& decoder = decoderOverride()) {
    auto decoding = decoder(std::move(wire));
    auto message = co_await std::move(decoding);
    co_return message;
  }
  auto message = co_await messageFromPb(std::move(wire), std::move(prepared));
  co_return message;
}

// Fewer messages than this are decoded on the event loop alone: their RSA steps take less than
// a frame, and a worker would first have to be free.
constexpr std::size_t kDecodeAheadFrom = 4;

// The RSA and AES steps of the messages a pass decodes, ahead and in parallel.
QCoro::Task<std::vector<UnwrappedLegacyKey>> incomingControllerPrepare(
    std::vector<net::mervo::pb::ChatMessage> wires) {
  // The default entries keep one place per message, so the caller can still pair key and message
  // by index. Three messages take this way, four go to the parallel preparation.
  if (decoderOverride() || wires.size() < kDecodeAheadFrom) {
    co_return std::vector<UnwrappedLegacyKey>(wires.size());
  }
  auto preparing = prepareMessagesFromPb(std::move(wires));
  co_return co_await std::move(preparing);
}

// Lets the event loop run once a stretch of work on it has lasted this long: no step of a long
// pass may hold it for a frame.
constexpr qint64 kLoopSliceNs = 8'000'000;

// Called between two messages, not inside one, so a single long step is not split. `slice` is the
// pass's own clock and runs on across loading and processing.
QCoro::Task<> incomingControllerYield(QElapsedTimer& slice, bool manyMessages) {
  // A few messages take less than a frame; they are handled in one stretch, as they came.
  if (!manyMessages || slice.nsecsElapsed() < kLoopSliceNs) co_return;
  // Even a wait of 0 ms goes through the event loop, which lets pending events run first. The
  // clock restarts after that, so the time those events took does not count against the next
  // stretch.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  slice.restart();
}

QString incomingControllerBoolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString dateText(const net::mervo::pb::ChatMessage& wire) {
  if (!wire.has_date_sent()) return QStringLiteral("null");
  // Whole seconds and the nanosecond rest are joined to milliseconds: 5 s and 250,000,000 ns give
  // 5250.
  const qint64 ms = wire.date_sent().seconds() * 1000 + wire.date_sent().nanos() / 1'000'000;
  return DateTime::fromMillisecondsSinceEpoch(ms, true).toIso8601String();
}

// Builds the in-memory entry the processors work on; nothing is stored here.
std::shared_ptr<IncomingMessage> incomingEntry(const QString& guid,
                                               const std::shared_ptr<ChatMessage>& message) {
  auto entry = std::make_shared<IncomingMessage>(guid);
  entry->chatMessage = message;
  // The IV is taken over together with the key; without a key both stay unset.
  if (message->key) {
    entry->iv = message->iv;
    entry->key = message->key;
  }
  entry->messageType = enumName(message->type);
  // Stays at unspecified for control and status messages, and for a regular message that carries
  // no data.
  QString contentType = enumName(MessageContentType::unspecified);
  if (message->type == ChatMessageType::regularMessage && message->chatMessageData) {
    contentType = enumName(message->chatMessageData->contentType);
  }
  entry->contentType = contentType;
  entry->importance = enumName(message->importance);
  // The same -1 that the load assumes for a row without a stored count. The row's real count
  // travels separately, in PassState::rawCounts.
  entry->processingRetries = -1;
  return entry;
}

}  // namespace

// Lives in the frame of processIncomingMessages and is lent by reference to the coroutines awaited
// there, so it must not be handed to a detached task.
struct IncomingController::PassState {
  // Three questions are asked of it: valid() before the pass goes on, sameAccount() before an
  // outcome is written, and isLatest() before the flags shared with other passes are touched.
  RunTicket ticket;
  // The GUIDs this pass decoded, in table order, with their rows' stored counts.
  QStringList owned;
  std::map<QString, qint64> rawCounts;
  // A redelivered message whose row was removed counts as handled.
  bool removedRedelivered = false;
  // The handled messages whose rows go with the next batch's commit.
  std::vector<std::pair<QString, std::shared_ptr<ChatMessage>>> handled;
  QElapsedTimer slice;
  bool manyMessages = false;
};

// Sums over all passes of the process, filled by the scope guards in the load and processing
// steps.
IncomingController::Costs& IncomingController::costs() {
  static Costs sums;
  return sums;
}

// Created on the first call. The constructor may attach listeners right away, so code that merely
// wants to look should ask exists() first.
IncomingController& IncomingController::instance() {
  if (!g_incomingControllerInstance) g_incomingControllerInstance = new IncomingController();
  return *g_incomingControllerInstance;
}

bool IncomingController::exists() {
  return g_incomingControllerInstance != nullptr;
}

// The pointer is cleared first, so instance() builds a new controller from then on. Stopping the
// watchdog and both listeners keeps the old one from being called again, and the cleared flag ends
// a pass of it that is still running at its next loop check. An installed decoder stays in place.
void IncomingController::resetForTests() {
  if (!g_incomingControllerInstance) return;
  IncomingController* old = std::exchange(g_incomingControllerInstance, nullptr);
  if (old->_watchdog) old->_watchdog->stop();
  old->_active = false;
  old->_databaseListener.stop();
  old->_applicationListener.stop();
  incomingControllerRetired().push_back(old);
}

void IncomingController::setDecoderForTests(IncomingDecoder decoder) {
  decoderOverride() = std::move(decoder);
}

// Without an open account the controller stays uninitialized, and processIncomingMessages returns
// early until someone calls initialize().
IncomingController::IncomingController() : ChangeNotifier(&incomingControllerLogger) {
  if (CurrentAccountSource::instance().hasCurrentAccount()) initialize();
}

IncomingController::~IncomingController() = default;

bool IncomingController::watchdogArmed() const {
  return _watchdog && _watchdog->isActive();
}

// May be called repeatedly: the listeners are attached the first time, while the two flags at the
// end are reset on each call.
void IncomingController::initialize() {
  incomingControllerLogger.fine(QStringLiteral("initialize() called."));
  if (!_initialized) {
    _initialized = true;
    try {
      // A failure is logged and not retried, as _initialized is already set. Passes run without
      // this listener, because _databaseChanged does nothing but log.
      _databaseListener.listen(&IncomingDbProvider::instance(), [this] { _databaseChanged(); });
    } catch (const std::exception& error) {
      incomingControllerLogger.severe(QStringLiteral("initialize: ") +
                                      QString::fromUtf8(error.what()));
    }
    _applicationListener.listen(&ApplicationState::instance(),
                                [this] { _applicationStateChanged(); });
  }
  _active = false;
  _passRequested = false;
}

// Clears the flags that the loop looks at between rounds, so a running round is not cut off here
// but is not followed by another. The controller stays initialized: a later
// processIncomingMessages starts a new pass.
void IncomingController::halt() {
  if (!_initialized) {
    incomingControllerLogger.warning(QStringLiteral("halt() without initialize called."));
    return;
  }
  incomingControllerLogger.fine(QStringLiteral("halt() called."));
  _active = false;
  _passRequested = false;
  notify(QStringLiteral("IncomingController halted"));
}

// A notification that falls into the pause is dropped, not sent later.
void IncomingController::notify(const QString& reason) {
  // Nothing may redraw while the application moves to the background.
  if (ApplicationState::instance().appIsPausing()) return;
  notifyListeners(reason);
}

// A change of the table starts no pass; that takes a call of processIncomingMessages.
void IncomingController::_databaseChanged() {
  if (_active)
    incomingControllerLogger.fine(
        QStringLiteral("_databaseChanged: called - message queue active"));
}

// The flag is latched: it stays set after the application has left the frozen state, until
// processIncomingMessages clears it. That next call may then start although _active is still set
// by a pass from before the freeze.
void IncomingController::_applicationStateChanged() {
  if (ApplicationState::instance().wasFrozen()) _frozen = true;
  if (_frozen)
    incomingControllerLogger.info(QStringLiteral("_applicationStateChanged: In wasFrozen state"));
}

// `set` has three meanings: true starts the timer afresh, false stops it, and nullopt is the
// timer's own call when the time is up. Expiry cancels no coroutine. It clears _active, so that a
// new call can take over while the old pass may still be suspended.
void IncomingController::_loopWatchdog(std::optional<bool> set) {
  incomingControllerLogger.fine(QStringLiteral("_loopWatchdog: set = ") +
                                (set ? incomingControllerBoolText(*set) : QStringLiteral("null")));
  if (_watchdog) _watchdog->stop();
  // An empty optional does not equal true, so the expiry call gets past this test to the last
  // branch.
  if (set == true) {
    if (!_watchdog) _watchdog = EngineTiming::instance().createTimer();
    _watchdog->start(EngineTiming::instance().times().incomingWatchdog,
                     [this] { _loopWatchdog(std::nullopt); });
  } else if (!set) {
    incomingControllerLogger.warning(QStringLiteral("_loopWatchdog: Forced to remove the lock!"));
    _active = false;
  }
}

// Gives up the claim on a message without touching its row. A row that still exists can therefore
// be loaded again by a later round.
void IncomingController::release(PassState& pass, const QString& guid) {
  _inFlight.remove(guid);
  _decodedMessages.erase(guid);
  _messageTypes.erase(guid);
  pass.owned.removeAll(guid);
}

void IncomingController::releaseAll(PassState& pass) {
  // A copy, because release() removes from pass.owned; iterating over that list itself would go
  // wrong, and `guid` would refer to a removed element.
  const QStringList owned = pass.owned;
  for (const QString& guid : owned) release(pass, guid);
}

// Each way out of a started pass comes through here, so no GUID stays claimed. Messages already
// handled have left pass.owned and are therefore freed separately.
void IncomingController::endPass(PassState& pass, bool isFromPush) {
  releaseAll(pass);
  // Handled but not committed (the pass was replaced): their rows stay for a later pass.
  for (const auto& [guid, message] : std::exchange(pass.handled, {})) _inFlight.remove(guid);
  // A later pass owns the flag, the watchdog and the end notification.
  if (!pass.ticket.isLatest()) return;
  _active = false;
  _loopWatchdog(false);
  notify(QStringLiteral("processIncomingMessages (") + kCaller + QStringLiteral(") isFromPush = ") +
         incomingControllerBoolText(isFromPush) + QStringLiteral(" end"));
}

// The checks up to the active flag leave without creating a pass, so they need no endPass. From
// the creation of PassState on, each exit has to call it.
QCoro::Task<> IncomingController::processIncomingMessages(bool isFromPush, bool isSilentPush) {
  const QString prefix = QStringLiteral("processIncomingMessages: (") + kCaller + QLatin1Char(')');
  incomingControllerLogger.info(
      prefix + QStringLiteral(" isFromPush = ") + incomingControllerBoolText(isFromPush) +
      QStringLiteral(", isSilentPush = ") + incomingControllerBoolText(isSilentPush));
  if (!_initialized) {
    incomingControllerLogger.warning(prefix + QStringLiteral(" Called before initialization!"));
    co_return;
  }
  const AppState state = ApplicationState::instance().applicationState();
  if (state == AppState::couplingDevice || state == AppState::backupRestore) {
    incomingControllerLogger.info(prefix +
                                  QStringLiteral(" Suspended during backup restore/coupling!"));
    co_return;
  }
  if (!CurrentAccountSource::instance().hasCurrentAccount()) {
    incomingControllerLogger.warning(prefix + QStringLiteral(" Account not ready"));
    co_return;
  }
  // After a freeze the active flag does not count: the pass that set it may never come back to
  // clear it.
  if (_active && !_frozen) {
    incomingControllerLogger.warning(prefix + QStringLiteral(" Already active."));
    // What was stored meanwhile must not wait for the next trigger: the pass runs once more.
    _passRequested = true;
    co_return;
  }
  _frozen = false;
  // Set before the first co_await, so a second call arriving while this one is suspended already
  // finds it.
  _active = true;
  notify(QStringLiteral("processIncomingMessages (") + kCaller + QLatin1Char(')'));
  // Starting a run makes it the latest one. An older pass that resumes afterwards learns this from
  // its ticket and leaves the flag and the watchdog alone.
  PassState pass{_runs.begin()};
  pass.slice.start();
  IncomingDbProvider& table = IncomingDbProvider::instance();

  while (_active) {
    // Restarted in each round, so the time limit applies to one round and not to the whole pass.
    _loopWatchdog(true);
    pass.removedRedelivered = false;
    const bool loaded = co_await _loadQueuedPbMessages(pass);
    if (!loaded) {
      endPass(pass, isFromPush);
      co_return;
    }
    // Starts as true when the load removed a redelivered message, as listeners must hear of that
    // and deferred controls have to wait, just as after real processing.
    bool handled = pass.removedRedelivered;
    if (!pass.owned.isEmpty()) {
      incomingControllerLogger.info(
          QStringLiteral("processIncomingMessages: # of new messages = %1").arg(pass.owned.size()));
      auto processing = _processMessages(isSilentPush, pass);
      const bool processed = co_await std::move(processing);
      // Awaiting the processing may have outlasted an account switch or the start of another pass,
      // so the ticket is asked before more rows are read.
      if (!pass.ticket.valid()) {
        endPass(pass, isFromPush);
        co_return;
      }
      handled = handled || processed;
    }
    if (handled) notify(QString());
    auto deferred = co_await table.loadQueuedIncomingMessages();
    if (!pass.ticket.valid()) {
      endPass(pass, isFromPush);
      co_return;
    }
    if (!deferred.first.empty()) {
      incomingControllerLogger.fine(
          QStringLiteral("processIncomingMessages: # of all controlMessages = %1")
              .arg(deferred.first.size()));
      // Deferred controls wait while raw messages are being handled: their effect may depend
      // on those.
      bool controlsDone = true;
      // After a round that handled something, controlsDone stays true and the controls remain in
      // the table for a further round or a later call.
      if (!handled)
        controlsDone = co_await _processControlMessages(std::move(deferred.first), pass);
      if (!controlsDone) {
        endPass(pass, isFromPush);
        co_return;
      }
    }
    // Both counts serve the log line; they do not decide whether the loop goes on.
    const qint64 all = co_await table.countQueuedIncomingMessages();
    const qint64 raw = co_await table.countQueuedPbMessages();
    incomingControllerLogger.info(
        QStringLiteral("processIncomingMessages: #imCount = %1, #pbCount = %2").arg(all).arg(raw));
    // A newer pass may have begun during the two counts. _active and _passRequested then belong to
    // it, and the next line must not overwrite them.
    if (!pass.ticket.isLatest()) break;
    // Turns a request into exactly one more round: three calls during this round set the same
    // flag, which is read and cleared here once. Without a request the loop ends.
    _active = std::exchange(_passRequested, false);
  }
  endPass(pass, isFromPush);
  // Reached after a normal end or the break above, not by the early returns. Both follow-ups run
  // detached, so the caller does not wait for them.
  if (const auto& contacts = enginePorts().contacts) {
    runDetached(contacts->updateCollectedContacts(), QStringLiteral("updateCollectedContacts"));
  }
  incomingControllerLogger.fine(
      QStringLiteral("processIncomingMessages: Downloading attachments (if any)"));
  if (const auto& attachments = enginePorts().attachments) {
    runDetached(attachments->downloadAttachmentsOfMessages(),
                QStringLiteral("downloadAttachmentsOfMessages"));
  }
}

// False means that the pass has to end. An empty table gives true with nothing in pass.owned, so
// the round still gets to the deferred controls.
QCoro::Task<bool> IncomingController::_loadQueuedPbMessages(PassState& pass) {
  IncomingDbProvider& table = IncomingDbProvider::instance();
  auto [messages, retries] = co_await table.loadQueuedPbMessages();
  if (!pass.ticket.valid()) co_return false;
  if (messages.empty()) {
    incomingControllerLogger.info(
        QStringLiteral("_loadQueuedPbMessages: No queued pbRaw messages"));
    co_return true;
  }
  incomingControllerLogger.info(
      QStringLiteral("_loadQueuedPbMessages: Add %1 queued pbRaw messages").arg(messages.size()));
  QElapsedTimer decoding;
  decoding.start();
  // Adds the time on each way out, early returns included. It is elapsed time, so it also contains
  // the stretches in which the coroutine was suspended.
  const auto addDecodeTime =
      qScopeGuard([&decoding] { costs().decodeNs += decoding.nsecsElapsed(); });
  std::vector<net::mervo::pb::ChatMessage> ahead;
  ahead.reserve(messages.size());
  for (const auto& wire : messages) {
    // A blank message holds the place of one that another pass is working on. This spares its
    // decryption and keeps prepared[i] matched to messages[i].
    if (_inFlight.contains(QString::fromStdString(wire.guid()))) {
      ahead.emplace_back();
    } else {
      ahead.push_back(wire);
    }
  }
  pass.manyMessages = messages.size() >= kDecodeAheadFrom;
  auto preparing = incomingControllerPrepare(std::move(ahead));
  std::vector<UnwrappedLegacyKey> prepared = co_await std::move(preparing);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (!pass.ticket.valid()) co_return false;
    co_await incomingControllerYield(pass.slice, pass.manyMessages);
    if (!pass.ticket.valid()) co_return false;
    const net::mervo::pb::ChatMessage& wire = messages[i];
    const QString guid = QString::fromStdString(wire.guid());
    const qint64 stored = i < retries.size() ? retries[i] : -1;
    // Asked again although the list above was built with the same test, since other passes could
    // run during the awaits. Nothing suspends between this check and the insert below, so the
    // claim cannot be split.
    if (_inFlight.contains(guid)) continue;  // another pass is working on it
    incomingControllerLogger.info(
        QStringLiteral("_loadQueuedPbMessages: Processing ") + guid + QStringLiteral(" for ") +
        QString::fromStdString(wire.target_guid()) + QStringLiteral(", dateSent = ") +
        dateText(wire) + QStringLiteral(", processingRetries: %1").arg(stored));
    _inFlight.insert(guid);
    pass.owned << guid;
    // A message delivered again after a failed confirmation is already stored: processing it
    // again would overwrite what happened to it since (read date, stars, edits) and notify again.
    const std::shared_ptr<ChatMessage> known =
        co_await MessagesDbProvider::instance().loadMessage(guid);
    // Only the row is left to clear. removeHandled still writes the stored message and its chat
    // first, so the row does not go before they are on disk.
    if (known) {
      if (!pass.ticket.sameAccount()) co_return false;
      incomingControllerLogger.info(QStringLiteral("_loadQueuedPbMessages: ") + guid +
                                    QStringLiteral(" is stored already - not processed again"));
      co_await removeHandled(guid, known);
      release(pass, guid);
      pass.removedRedelivered = true;
      continue;
    }
    // The original is still needed below: if decoding fails, it is saved again with the raised
    // count.
    net::mervo::pb::ChatMessage copy = wire;
    UnwrappedLegacyKey ready = i < prepared.size() ? std::move(prepared[i]) : UnwrappedLegacyKey{};
    std::shared_ptr<ChatMessage> decoded =
        co_await incomingControllerDecode(std::move(copy), std::move(ready));
    // Asks for the account and not for the latest run: a decoding result stays true when another
    // pass has started, but must not be written to another account's table.
    if (!pass.ticket.sameAccount()) co_return false;
    if (!decoded) {
      // A row with -1 stored gets 0 after its first failure and stays. One that already holds
      // kMaxDecodeRetries goes one above the limit and is removed for good.
      const qint64 count = stored + 1;
      if (count > kMaxDecodeRetries) {
        incomingControllerLogger.severe(
            QStringLiteral("_loadQueuedPbMessages: ") + guid +
            QStringLiteral(" dropped after %1 failed retries!").arg(count));
        co_await table.removeIncomingMessageFromQueue(guid);
      } else {
        incomingControllerLogger.warning(
            QStringLiteral("_loadQueuedPbMessages: Deferred - %1 tries left")
                .arg(kMaxDecodeRetries - count));
        co_await table.savePbMessage(guid, wire, count);
      }
      release(pass, guid);
      continue;
    }
    ++costs().messages;
    ChatMessageType type = decoded->type;
    // Entry and type are stored under the same GUID and must be removed together, as release()
    // does. The processing step looks up both.
    _decodedMessages[guid] = incomingEntry(guid, decoded);
    _messageTypes[guid] = type;
    pass.rawCounts[guid] = stored;
    incomingControllerLogger.info(QStringLiteral("_loadQueuedPbMessages: ") + guid +
                                  QStringLiteral(" => ") + enumName(type));
  }
  co_return true;
}

// The order is the rule here: message and chat, then all other changes, then the row. If either
// write fails the row stays and comes up again in a later load. A null message, as deferred
// controls pass it, skips the first write.
QCoro::Task<> IncomingController::removeHandled(QString guid,
                                                std::shared_ptr<ChatMessage> message) {
  // The row holds the message until it is on disk: the write-back cache would lose it in a
  // crash after the row was gone.
  if (message) {
    const bool written =
        co_await MessageManager::instance().writeMessageAndChat(message->guid(), message->chatGuid);
    if (!written) {
      incomingControllerLogger.warning(QStringLiteral("removeHandled: ") + guid +
                                       QStringLiteral(" not on disk yet - row kept"));
      co_return;
    }
  }
  // So must whatever it changed: an edit, a deletion, a reaction or a receipt changes other
  // messages (and chats, contacts, files) through their caches, and the server, once confirmed,
  // does not deliver it again.
  const bool changesWritten = co_await DatabaseManager::instance().writeAllDirtyObjects();
  if (!changesWritten) {
    incomingControllerLogger.warning(QStringLiteral("removeHandled: ") + guid +
                                     QStringLiteral(" changes not on disk yet - row kept"));
    co_return;
  }
  co_await IncomingDbProvider::instance().removeIncomingMessageFromQueue(guid);
}

// Compares but does not raise the count. `operation` is a reference in a coroutine, so the call
// has to be awaited in the same expression that builds the text, as its callers do.
QCoro::Task<> IncomingController::dropIfExhausted(QString guid, qint64 fallbackCount,
                                                  const QString& operation) {
  IncomingDbProvider& table = IncomingDbProvider::instance();
  const auto row = co_await table.loadQueuedIncomingMessage(guid);
  // A raw row does not read as a record: its count is the one it was loaded with.
  const qint64 count = row ? row->processingRetries : fallbackCount;
  // A count equal to the limit still keeps the row; the first one above it removes the row.
  if (count > kMaxProcessingRetries) {
    incomingControllerLogger.warning(
        operation + guid + QStringLiteral(" dropped after %1 failed retries!").arg(count));
    co_await table.removeIncomingMessageFromQueue(guid);
  }
}

// Returns whether anything was handled, also when it stops early, so the caller can notify for the
// part that was done. A failed message does not stop those after it.
QCoro::Task<bool> IncomingController::_processMessages(bool isSilentPush, PassState& pass) {
  QElapsedTimer storing;
  storing.start();
  const auto addStoreTime = qScopeGuard([&storing] { costs().storeNs += storing.nsecsElapsed(); });
  bool handled = false;
  // A copy, since the loop takes GUIDs out of pass.owned as it goes.
  const QStringList guids = pass.owned;
  for (const QString& guid : guids) {
    if (!pass.ticket.valid()) co_return handled;
    co_await incomingControllerYield(pass.slice, pass.manyMessages);
    if (!pass.ticket.valid()) co_return handled;
    const auto entry = _decodedMessages.find(guid);
    if (entry == _decodedMessages.end() || !entry->second) {
      incomingControllerLogger.warning(QStringLiteral("_processMessages: null - ignored!"));
      release(pass, guid);
      handled = true;
      continue;
    }
    const std::shared_ptr<IncomingMessage> incoming = entry->second;
    const std::shared_ptr<ChatMessage> message = incoming->chatMessage;
    if (!message) {
      incomingControllerLogger.warning(QStringLiteral("_processMessages: cm = null - ignored!"));
      release(pass, guid);
      handled = true;
      continue;
    }
    const ChatMessageType type = _messageTypes[guid];
    incomingControllerLogger.info(
        QStringLiteral("_processMessages: ") + guid + QStringLiteral(" with type ") +
        enumLogText(type) + QStringLiteral(", retries = %1").arg(incoming->processingRetries));
    bool result = false;
    switch (type) {
      case ChatMessageType::regularMessage:
        // A silent push passes false as the second argument, any other call true.
        result =
            co_await MessageManager::instance().processNewRegularMessage(message, !isSilentPush);
        break;
      case ChatMessageType::controlMessage:
        result = co_await _processControlMessage(incoming);
        break;
      case ChatMessageType::chatStatusMessage:
        incomingControllerLogger.warning(QStringLiteral("_processMessages: ") + guid +
                                         QStringLiteral(" is chatStatusMessage!"));
        // Counted as handled without any processing, so its row goes with the next commit instead
        // of coming back in each load.
        result = true;
        break;
      case ChatMessageType::unspecified:
        incomingControllerLogger.warning(QStringLiteral("_processMessages: ") + guid +
                                         QStringLiteral(" is unspecified message!"));
        result = co_await _processUnspecifiedMessage(incoming);
        break;
    }
    incomingControllerLogger.fine(QStringLiteral("_processMessages: result = ") +
                                  incomingControllerBoolText(result));
    // The outcome is this account's whatever pass runs now; after a switch nothing is written.
    if (!pass.ticket.sameAccount()) co_return handled;
    // Handled rows are collected and committed kCommitBatch at a time, which saves a disk commit
    // per message. The rest that does not fill a batch is committed after the loop.
    if (result) {
      pass.handled.emplace_back(guid, message);
      if (pass.handled.size() >= kCommitBatch) co_await commitHandled(pass);
    } else {
      const auto raw = pass.rawCounts.find(guid);
      // The count the row was loaded with, for dropIfExhausted to use when the row is still raw.
      int count = -1;
      if (raw != pass.rawCounts.end()) count = raw->second;
      co_await dropIfExhausted(guid, count, QStringLiteral("_processMessages: "));
    }
    if (result) {
      // Still in flight until its row is gone with the commit: no other pass may take it.
      _decodedMessages.erase(guid);
      _messageTypes.erase(guid);
      pass.owned.removeAll(guid);
      handled = true;
    } else {
      release(pass, guid);
    }
  }
  // After an account switch the batch stays in pass.handled; endPass then frees the GUIDs and the
  // rows remain.
  if (pass.ticket.sameAccount()) co_await commitHandled(pass);
  co_return handled;
}

QCoro::Task<> IncomingController::commitHandled(PassState& pass) {
  if (pass.handled.empty()) co_return;
  // Emptied before the first await, so endPass cannot free these GUIDs while the commit is still
  // running.
  auto batch = std::exchange(pass.handled, {});
  QStringList guids;
  for (const auto& [guid, message] : batch) guids << guid;
  // What the processors stored and the removal of the rows go to disk in one commit; the rows
  // stay until then, so that a crash before it loses nothing the backend no longer holds. The
  // disk's flush of the commit runs in a worker: sends and answers go on meanwhile.
  auto writing = DatabaseManager::instance().writeAllDirtyObjectsWithSyncInWorker(
      [guids](SqliteDatabase& db) { IncomingDbProvider::removeRows(db, guids); });
  // If the joint commit fails, each message is tried alone, so that one which cannot be written
  // does not hold back the others.
  const bool committed = co_await std::move(writing);
  if (!committed) {
    incomingControllerLogger.warning(
        QStringLiteral("commitHandled: %1 messages not stored together - one by one")
            .arg(batch.size()));
    for (const auto& [guid, message] : batch) {
      if (!pass.ticket.sameAccount()) break;
      co_await removeHandled(guid, message);
    }
  }
  // Done for committed and kept rows alike: a row that is still there must be free for a later
  // pass to take.
  for (const QString& guid : guids) _inFlight.remove(guid);
}

// The message names no type, so the kind of its GUID decides which processor tries it. An unknown
// kind, or an entry without a message, gives false and is then subject to the retry limit.
QCoro::Task<bool> IncomingController::_processUnspecifiedMessage(
    std::shared_ptr<IncomingMessage> entry) {
  const QString guid = entry->guid();
  incomingControllerLogger.fine(
      QStringLiteral("_processUnspecifiedMessage: unspecifiedMessage = ") + guid);
  bool result = false;
  if (entry->chatMessage) {
    switch (guidType(guid)) {
      case GuidType::privateMessage:
      case GuidType::groupMessage:
        incomingControllerLogger.fine(
            QStringLiteral("_processUnspecifiedMessage: Try regular message for ") + guid);
        result =
            co_await MessageManager::instance().processNewRegularMessage(entry->chatMessage, true);
        break;
      case GuidType::internalMessage:
        incomingControllerLogger.fine(
            QStringLiteral("_processUnspecifiedMessage: Try control message for ") + guid);
        result = co_await MessageManager::instance().processNewControlMessage(entry->chatMessage);
        break;
      default:
        incomingControllerLogger.fine(QStringLiteral("_processUnspecifiedMessage: No idea for ") +
                                      guid);
        break;
    }
  }
  incomingControllerLogger.fine(QStringLiteral("_processUnspecifiedMessage: result = ") +
                                incomingControllerBoolText(result));
  co_return result;
}

// False means that the pass has to end, not that a message failed; a failed one is merely checked
// against its limit and the loop goes on.
QCoro::Task<bool> IncomingController::_processControlMessages(
    std::vector<std::shared_ptr<IncomingMessage>> entries, PassState& pass) {
  for (const auto& entry : entries) {
    if (!pass.ticket.valid()) co_return false;
    const QString guid = entry->guid();
    if (_inFlight.contains(guid)) continue;
    _inFlight.insert(guid);
    const bool result = co_await _processControlMessage(entry);
    _inFlight.remove(guid);
    if (!pass.ticket.sameAccount()) co_return false;
    if (result) {
      // No message is passed, so what reaches the disk before the row goes is the changes the
      // control made to other objects.
      co_await removeHandled(guid, nullptr);
    } else {
      // These rows were read as records, so the entry's own count is the fallback here.
      co_await dropIfExhausted(guid, entry->processingRetries,
                               QStringLiteral("_processControlMessages: "));
    }
  }
  co_return true;
}

// Used both for controls decoded in this round and for deferred ones. An entry without a message
// counts as done, so the caller clears its row instead of trying again.
QCoro::Task<bool> IncomingController::_processControlMessage(
    std::shared_ptr<IncomingMessage> entry) {
  if (!entry->chatMessage) {
    incomingControllerLogger.warning(QStringLiteral("_processControlMessage: null - ignored!"));
    co_return true;
  }
  // Read for the log line alone; a message without control data is still passed on to
  // MessageManager.
  const auto& data = entry->chatMessage->controlMessageData;
  incomingControllerLogger.fine(QStringLiteral("_processControlMessage: ") + entry->guid() +
                                QStringLiteral(", ") +
                                (data ? enumLogText(data->type) : QStringLiteral("null")) +
                                QStringLiteral(", retries = %1").arg(entry->processingRetries));
  const bool result =
      co_await MessageManager::instance().processNewControlMessage(entry->chatMessage);
  incomingControllerLogger.fine(QStringLiteral("_processControlMessage: result = ") +
                                incomingControllerBoolText(result));
  co_return result;
}

}  // namespace mervo
