/*
 * Works off the stored queue of outgoing records. A run of processOutgoingMessages loads the
 * queue, leaves out what is not due, sends the rest one by one through handleRecord, sends the
 * collected read marks in batches and loads again until nothing is due. Database changes and the
 * retry alarm start runs; sendImmediately goes around the queue and falls back to it on failure.
 * The _active flag keeps a second run out, a watchdog frees the flag if a run hangs, and run
 * tickets tell a resumed run that it was replaced or that the account changed.
 */
#include "controller/outgoing_controller.h"

#include "api/message_service.h"
#include "controller/engine_ports.h"
#include "controller/engine_timing.h"
#include "controller/message_manager.h"
#include "controller/message_transport.h"
#include "database/one_commit.h"
#include "database/providers/messages_db_provider.h"
#include "database/providers/outgoing_db_provider.h"
#include "database/store_hooks.h"
#include "functions/async.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "middleware/providers/list_model_services.h"
#include "model/account.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/group.h"
#include "model/identity_services.h"
#include "model/outgoing_message.h"
#include "state/application_state.h"
#include "state/device_state.h"

#include <vector>

namespace mervo {
namespace {

const Logger outgoingControllerLogger(QStringLiteral("OutgoingController"));

// Set by instance() on first use and cleared only by resetForTests, which retires the object
// instead of deleting it.
OutgoingController* g_outgoingControllerInstance = nullptr;

// Allocated once and never freed, so that it can still be used while other statics are destroyed
// at exit.
std::function<void(const QString&)>& sentBeforeRenameHook() {
  static auto* hook = new std::function<void(const QString&)>();
  return *hook;
}

// Keeps retired controllers alive: a coroutine still suspended in one of them would otherwise
// resume on a destroyed object.
std::vector<OutgoingController*>& outgoingControllerRetired() {
  static auto* list = new std::vector<OutgoingController*>();
  return *list;
}

}  // namespace

OutgoingController& OutgoingController::instance() {
  if (!g_outgoingControllerInstance) g_outgoingControllerInstance = new OutgoingController();
  return *g_outgoingControllerInstance;
}

// Lets a caller ask without creating the controller, which instance() would do.
bool OutgoingController::exists() {
  return g_outgoingControllerInstance != nullptr;
}

void OutgoingController::setSentBeforeRenameHookForTests(
    std::function<void(const QString& guid)> hook) {
  sentBeforeRenameHook() = std::move(hook);
}

// Takes the controller out of the global pointer first, then silences its timers and listeners.
// With _active cleared, a run that is still suspended leaves its loop at the next test of the
// flag.
void OutgoingController::resetForTests() {
  if (!g_outgoingControllerInstance) return;
  OutgoingController* old = std::exchange(g_outgoingControllerInstance, nullptr);
  if (old->_retryAlarm) old->_retryAlarm->stop();
  if (old->_watchdog) old->_watchdog->stop();
  old->_active = false;
  old->_databaseListener.stop();
  old->_applicationListener.stop();
  outgoingControllerRetired().push_back(old);
}

// Without an account the controller stays uninitialized, and processOutgoingMessages refuses to
// run until initialize() is called.
OutgoingController::OutgoingController() : ChangeNotifier(&outgoingControllerLogger) {
  if (CurrentAccountSource::instance().hasCurrentAccount()) initialize();
}

OutgoingController::~OutgoingController() = default;

}  // namespace mervo

// ---- the runner

namespace mervo {
namespace {

bool outgoingControllerHasCurrentAccount() {
  return CurrentAccountSource::instance().hasCurrentAccount();
}

QString outgoingControllerBoolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString statusText(const std::optional<SendMessageStatus>& status) {
  return status ? enumLogText(*status) : QStringLiteral("null");
}

using Outcome = std::pair<SendResult, std::shared_ptr<OutgoingMessage>>;

// Faster than anyone sends by hand: sends closer together are a burst of the queue (after a
// reconnect, a forward to many), where each tone would cut off the one before a few
// milliseconds in. A burst gets one tone per gap instead of a stutter; sends by hand each keep
// theirs.
constexpr qint64 kSentToneGapMs = 200;

// Takes the pointer by value: the coroutine runs detached, and its own copy keeps the sounds alive
// until the tone has ended.
QCoro::Task<> playSentTone(std::shared_ptr<EngineSounds> sounds) {
  co_await sounds->playMessageSentTone();
}

}  // namespace

// What a run hands from record to record. Ticket and caller last for the whole run; the other
// members are cleared at the start of each pass.
struct OutgoingController::PassState {
  RunTicket ticket;
  QString caller;
  // Set when a send or a read batch got no usable answer; it ends the run after the current pass.
  bool noAnswer = false;
  std::vector<std::shared_ptr<OutgoingMessage>> readBatch;
  std::vector<std::shared_ptr<OutgoingMessage>> receiptFreeBatch;
};

bool OutgoingController::retryAlarmPending() const {
  return _retryAlarm && _retryAlarm->isActive();
}

// Remaining time, worked out from the noted due time: due at 5000 and now 4200 gives 800. Empty
// when no alarm is running.
std::optional<qint64> OutgoingController::retryAlarmInMs() const {
  if (!retryAlarmPending()) return std::nullopt;
  return _retryAlarmDueMs - Clock::instance().monotonicMs();
}

bool OutgoingController::watchdogArmed() const {
  return _watchdog && _watchdog->isActive();
}

// One timer serves all retries, so a new call overwrites the due time noted before. Callers that
// must not postpone a pending alarm check retryAlarmPending() first.
void OutgoingController::armRetryAlarm(std::chrono::milliseconds delay) {
  if (!_retryAlarm) _retryAlarm = EngineTiming::instance().createTimer();
  _retryAlarmDueMs = Clock::instance().monotonicMs() + delay.count();
  _retryAlarm->start(delay, [this] { _alarmTriggered(); });
}

// Attaches the listeners only on the first call; later calls just free the flag. A failure to
// listen to the database is logged and does not keep the application listener from being attached.
void OutgoingController::initialize() {
  outgoingControllerLogger.info(QStringLiteral("initialize() called."));
  if (!_initialized) {
    _initialized = true;
    try {
      _databaseListener.listen(&OutgoingDbProvider::instance(), [this] { _databaseChanged(); });
    } catch (const std::exception& error) {
      outgoingControllerLogger.severe(QStringLiteral("initialize: ") +
                                      QString::fromUtf8(error.what()));
    }
    _applicationListener.listen(&ApplicationState::instance(),
                                [this] { _applicationStateChanged(); });
  }
  _active = false;
}

// Only clears the flag: a running loop ends after its current pass. Listeners and alarm stay in
// place and _initialized stays set, so a later trigger can start a new run.
void OutgoingController::halt() {
  if (!_initialized) {
    outgoingControllerLogger.warning(QStringLiteral("halt() without initialize called."));
    return;
  }
  outgoingControllerLogger.info(QStringLiteral("halt() called."));
  _active = false;
  notifyListeners(QStringLiteral("OutgoingController halted"));
}

// A change during a run needs no second one, because the loop loads the queue again after each
// pass; a pass that ends the run for want of an answer leaves the alarm armed.
void OutgoingController::_databaseChanged() {
  if (_active) {
    outgoingControllerLogger.fine(QStringLiteral("_databaseChanged: message queue active"));
    return;
  }
  runDetached(processOutgoingMessages(QStringLiteral("Database changed")),
              QStringLiteral("processOutgoingMessages"));
}

// Only remembers that the application was frozen. The mark stays until the alarm or the next run
// takes it, since _active may then belong to a run that did not survive the freeze.
void OutgoingController::_applicationStateChanged() {
  if (ApplicationState::instance().wasFrozen()) _frozen = true;
  if (_frozen)
    outgoingControllerLogger.info(QStringLiteral("_applicationStateChanged: In wasFrozen state"));
}

void OutgoingController::_alarmTriggered() {
  outgoingControllerLogger.info(QStringLiteral("_alarmTriggered"));
  // After a freeze the flag says nothing about a living run. Without clearing it the alarm would
  // take the queue for busy and return.
  if (_frozen) {
    _frozen = false;
    _active = false;
  }
  if (_active) {
    outgoingControllerLogger.info(QStringLiteral("_alarmTriggered: message queue active"));
    return;
  }
  runDetached(processOutgoingMessages(QStringLiteral("Alarm")),
              QStringLiteral("processOutgoingMessages"));
}

// The argument has three meanings: true starts the time anew, false only stops it, and an empty
// value is the timer's own call, which takes the lock away. It is started again for each pass and
// each record, so it fires only when one step takes too long, not when the queue is long.
void OutgoingController::_loopWatchdog(std::optional<bool> set) {
  outgoingControllerLogger.fine(QStringLiteral("_loopWatchdog: set = ") +
                                (set ? outgoingControllerBoolText(*set) : QStringLiteral("null")));
  if (_watchdog) _watchdog->stop();
  if (set == true) {
    if (!_watchdog) _watchdog = EngineTiming::instance().createTimer();
    _watchdog->start(EngineTiming::instance().times().outgoingWatchdog,
                     [this] { _loopWatchdog(std::nullopt); });
  } else if (!set) {
    outgoingControllerLogger.warning(QStringLiteral("_loopWatchdog: Forced to remove the lock!"));
    // Only frees the flag and starts no run itself; the next database change or alarm does that.
    _active = false;
  }
}

// Ends a run whose ticket no longer holds. If a newer run exists, its flag and watchdog must stay
// untouched; if only the account changed, this run is still the latest and has to clean up itself.
void OutgoingController::stopRun(const RunTicket& ticket, const QString& caller) {
  outgoingControllerLogger.warning(QStringLiteral("processOutgoingMessages: (") + caller +
                                   QStringLiteral(") Run replaced or account changed - stopped."));
  // Only the latest run owns the flag and the watchdog.
  if (!ticket.isLatest()) return;
  _active = false;
  _loopWatchdog(false);
  notifyListeners(QStringLiteral("processOutgoingMessages (") + caller + QStringLiteral(") end"));
}

// Turns a database exception into false, so callers only have to test the result. The noted wait
// of the record is forgotten even when the deletion fails.
QCoro::Task<bool> OutgoingController::deleteRow(QString guid) {
  _notBefore.erase(guid);
  try {
    const bool deleted = co_await OutgoingDbProvider::instance().deleteOutgoingMessage(guid);
    co_return deleted;
  } catch (const std::exception& error) {
    outgoingControllerLogger.severe(QStringLiteral("deleteOutgoingMessage: ") +
                                    QString::fromUtf8(error.what()));
  }
  co_return false;
}

// The checks at the top decide whether a run may start; the loop then repeats load, filter and
// send. It ends when nothing is due, when a send stays without an answer, when the flag is taken
// away or when the ticket is no longer valid.
QCoro::Task<> OutgoingController::processOutgoingMessages(QString caller) {
  const QString prefix = QStringLiteral("processOutgoingMessages: (") + caller + QLatin1Char(')');
  outgoingControllerLogger.info(prefix);
  if (!_initialized) {
    outgoingControllerLogger.warning(prefix + QStringLiteral(" Called before initialization!"));
    co_return;
  }
  const AppState state = ApplicationState::instance().applicationState();
  if (state == AppState::couplingDevice || state == AppState::backupRestore) {
    outgoingControllerLogger.info(prefix +
                                  QStringLiteral(" Suspended during backup restore/coupling"));
    co_return;
  }
  // Halts instead of just returning, so that the flag is freed and the listeners are told.
  if (!outgoingControllerHasCurrentAccount()) {
    outgoingControllerLogger.warning(prefix + QStringLiteral(" Account not ready anymore - halt!"));
    halt();
    co_return;
  }
  // Being offline is only logged. The run goes on, and sends without an answer are not counted as
  // tries.
  if (!DeviceState::instance().online()) {
    outgoingControllerLogger.warning(
        QStringLiteral("_longPollMessages: connectivity = false, backendAccess = ") +
        outgoingControllerBoolText(ApplicationState::instance().haveBackendAccess()));
  }
  // A run that was active before a freeze does not block this one; it is displaced and notices by
  // its ticket when it resumes.
  if (_active && !_frozen) {
    outgoingControllerLogger.info(prefix + QStringLiteral(" Already active."));
    co_return;
  }
  _frozen = false;
  _active = true;
  notifyListeners(QStringLiteral("processOutgoingMessages (") + caller + QLatin1Char(')'));
  // Taking a ticket makes this the latest run, so it comes after all the checks that can still
  // turn the call away.
  PassState pass{_runs.begin(), caller};
  const EngineTiming& timing = EngineTiming::instance();

  while (_active) {
    if (!pass.ticket.valid()) {
      stopRun(pass.ticket, caller);
      co_return;
    }
    _loopWatchdog(true);
    std::vector<std::shared_ptr<OutgoingMessage>> records;
    try {
      records = co_await OutgoingDbProvider::instance().loadOutgoingMessages();
    } catch (const std::exception& error) {
      outgoingControllerLogger.severe(prefix + QStringLiteral(" ") +
                                      QString::fromUtf8(error.what()));
    }
    // The load suspends, so another run or account may have taken over before it returns.
    if (!pass.ticket.valid()) {
      stopRun(pass.ticket, caller);
      co_return;
    }
    outgoingControllerLogger.info(
        QStringLiteral("processOutgoingMessages: outgoing brutto = %1").arg(records.size()));
    // One point in time for the whole pass, so that the filter and the alarm delay below are
    // measured against the same moment.
    const qint64 now = timing.nowMs();
    std::optional<qint64> earliestWait;
    bool busyElsewhere = false;
    std::vector<std::shared_ptr<OutgoingMessage>> netto;
    for (const auto& record : records) {
      const QString& guid = record->guid();
      // A record exactly at the limit still passes here; handleRecord then raises it above the
      // limit, marks the failure and removes it. Records already above are skipped and stay in the
      // table.
      if (record->sendTries > kMaxSendTries) {
        outgoingControllerLogger.warning(
            QStringLiteral("processOutgoingMessages: ") + guid +
            QStringLiteral(" has too many send tries (%1). Skipped with status = ")
                .arg(record->sendTries) +
            statusText(record->sendStatus));
        continue;
      }
      // A displaced run may still be waiting for the answer to this record. Sending it here too
      // would send it twice.
      if (_inFlight.contains(guid)) {
        busyElsewhere = true;
        continue;
      }
      // Keeps the nearest of all waits: with now at 1000 and waits until 4000 and 2500,
      // earliestWait becomes 2500.
      if (const auto wait = _notBefore.find(guid); wait != _notBefore.end() && wait->second > now) {
        earliestWait = earliestWait ? std::min(*earliestWait, wait->second) : wait->second;
        continue;
      }
      netto.push_back(record);
    }
    if (netto.empty()) {
      // Records that wait for their next attempt, or are being sent by a displaced run, come
      // back with the retry alarm.
      if (earliestWait) {
        // Above zero, as only waits later than now were noted: 2500 - 1000 gives 1500. Being a
        // difference, it can be compared with retryAlarmInMs(), which reads another clock.
        const qint64 delay = *earliestWait - now;
        const auto pending = retryAlarmInMs();
        // An alarm that comes sooner is left alone. With a delay of 1500, one due in 5000 is
        // pulled forward and one due in 800 stays.
        if (!pending || *pending > delay) armRetryAlarm(std::chrono::milliseconds(delay));
      }
      if (busyElsewhere && !retryAlarmPending()) armRetryAlarm(timing.times().outgoingRetry);
      _active = false;
      break;
    }
    outgoingControllerLogger.info(
        QStringLiteral("processOutgoingMessages: outgoing netto = %1").arg(netto.size()));
    pass.noAnswer = false;
    // The lists were moved from in the pass before, so they are cleared to a known state before
    // being filled again.
    pass.readBatch.clear();
    pass.receiptFreeBatch.clear();
    bool stopped = false;
    // One after the other, in the order the provider returned them. Read marks are only collected
    // here and go out after the loop.
    for (const auto& record : netto) {
      const bool handledRecord = co_await handleRecord(record, pass);
      if (!handledRecord) {
        stopped = true;
        break;
      }
    }
    if (!stopped) {
      _loopWatchdog(true);
      // False means that the run has to stop, not that the marks failed. In that case the second
      // batch is not started.
      const bool readSent = co_await sendBatch(std::move(pass.readBatch), true, pass);
      stopped = !readSent;
      if (!stopped) {
        const bool receiptFreeSent =
            co_await sendBatch(std::move(pass.receiptFreeBatch), false, pass);
        stopped = !receiptFreeSent;
      }
    }
    if (stopped) {
      stopRun(pass.ticket, caller);
      co_return;
    }
    // Loading again at once would find the same records due, because an unanswered send notes no
    // wait, and the loop would repeat without a pause. The run ends here and leaves the rest to
    // the alarm.
    if (pass.noAnswer) {
      _active = false;
      // The alarm armed at the failure may have fired during the pass and found it active: the
      // next run must still come.
      if (!retryAlarmPending()) armRetryAlarm(timing.times().outgoingRetry);
    }
  }
  // A displaced run must not stop the watchdog that now guards the newer one.
  if (!pass.ticket.isLatest()) co_return;
  _loopWatchdog(false);
  notifyListeners(QStringLiteral("processOutgoingMessages (") + caller + QStringLiteral(") end"));
}

// Returns false only when the run has to stop. A failed send returns true, since the record has
// been dealt with and the next one can follow.
QCoro::Task<bool> OutgoingController::handleRecord(std::shared_ptr<OutgoingMessage> record,
                                                   PassState& pass) {
  if (!pass.ticket.valid()) co_return false;
  const QString guid = record->guid();
  outgoingControllerLogger.info(QStringLiteral("processOutgoingMessages: sending ") + guid +
                                QStringLiteral(" ..."));
  _loopWatchdog(true);
  // Read marks are set aside for one common call and are not counted as tries. A mark without a
  // message GUID falls through to the ordinary send, which reports it as done, so that its row is
  // deleted.
  if (record->type == OutgoingMessageType::messageReadMessage && record->messageGuid) {
    outgoingControllerLogger.fine(QStringLiteral("processOutgoingMessages: messageToMarkRead = ") +
                                  *record->messageGuid);
    pass.readBatch.push_back(record);
    co_return true;
  }
  if (record->type == OutgoingMessageType::messageReadWithoutReadReceiptMessage &&
      record->messageGuid) {
    outgoingControllerLogger.fine(
        QStringLiteral("processOutgoingMessages: messagesToMarkReadWithoutReadReceipt = ") +
        *record->messageGuid);
    pass.receiptFreeBatch.push_back(record);
    co_return true;
  }
  // Counted before the send and taken back if no answer comes: a record at 2 goes to 3, and back
  // to 2 when the server could not be reached.
  record->sendTries += 1;
  // The last allowed attempt has been used up. The record leaves the queue without another send.
  if (record->sendTries > kMaxSendTries) {
    outgoingControllerLogger.warning(QStringLiteral("processOutgoingMessages: Too many tries ") +
                                     guid + QStringLiteral(" ,%1").arg(record->sendTries));
    record->sendStatus = SendMessageStatus::error;
    // The stored message shows the failure; one that is gone stays gone.
    const auto message = record->chatMessage;
    if (message && !isCommandMessage(*message)) {
      // Loaded anew, because the copy in the record may be older than the stored message.
      const std::shared_ptr<ChatMessage> stored =
          co_await MessagesDbProvider::instance().loadMessage(message->guid());
      if (stored) {
        stored->sendStatus = SendMessageStatus::error;
        co_await MessageManager::instance().updateMessageWithChat(stored);
      }
    }
    co_await deleteRow(guid);
    co_return true;
  }

  // Marked for as long as the send is suspended, so that a run started meanwhile passes over this
  // record.
  _inFlight.insert(guid);
  bool removedWithSend = false;
  auto sending = _sendOutgoingMessage(record, &removedWithSend);
  const Outcome outcome = co_await std::move(sending);
  _inFlight.erase(guid);
  // A later run may have begun meanwhile; the outcome of this send is still this account's.
  if (!pass.ticket.sameAccount()) co_return false;
  const SendResult result = outcome.first;
  const std::shared_ptr<OutgoingMessage> sent = outcome.second;
  if (result == true) {
    // The queue row already went in the commit that stored the sent message.
    if (removedWithSend) co_return true;
    const bool removed = co_await deleteRow(guid);
    if (!removed) {
      outgoingControllerLogger.warning(QStringLiteral("processOutgoingMessages: ") + guid +
                                       QStringLiteral(" could not be removed from queue!"));
    }
    co_return true;
  }
  // An empty result means no answer: the try is not counted, and noAnswer ends the run after this
  // pass.
  if (!result) {
    sent->sendTries -= 1;
    pass.noAnswer = true;
  } else {
    // A counted failure: the next attempt waits, longer after each failure.
    const auto wait = EngineTiming::instance().backoffAfter(sent->sendTries);
    // With now at 10000 and a wait of 4000, loads before 14000 leave the record out. A wait of
    // zero removes an older entry, so the next load may take it at once.
    if (wait.count() > 0) {
      _notBefore[guid] = EngineTiming::instance().nowMs() + wait.count();
    } else {
      _notBefore.erase(guid);
    }
  }
  // _sendChatMessage may have saved the record already, but with the raised count. This save
  // stores the final one.
  co_await _saveOutgoingMessage(sent, false);
  outgoingControllerLogger.warning(QStringLiteral("processOutgoingMessages: Failed sending ") +
                                   sent->messageGuid.value_or(QStringLiteral("null")));
  // A pending alarm is kept, so a series of failures does not keep pushing the retry back.
  if (!retryAlarmPending()) {
    const auto retry = EngineTiming::instance().times().outgoingRetry;
    outgoingControllerLogger.info(
        QStringLiteral("processOutgoingMessages: Retry in %1 ms.").arg(retry.count()));
    armRetryAlarm(retry);
  }
  outgoingControllerLogger.warning(
      QStringLiteral("processOutgoingMessages: ") + guid +
      QStringLiteral(" still queued, sendTries = %1").arg(sent->sendTries));
  co_return true;
}

// Sends collected read marks in one call and deletes their rows only after it succeeded. Failed
// marks still return true: false is kept for a ticket that no longer holds.
QCoro::Task<bool> OutgoingController::sendBatch(std::vector<std::shared_ptr<OutgoingMessage>> batch,
                                                bool withReceipt, PassState& pass) {
  if (batch.empty()) co_return true;
  if (!pass.ticket.valid()) co_return false;
  QStringList guids;
  // The dereference relies on handleRecord, which puts only records with a message GUID into a
  // batch.
  for (const auto& record : batch) guids << *record->messageGuid;
  MessageTransport& transport = MessageTransport::instance();
  bool marked = false;
  if (withReceipt) {
    marked = co_await transport.markMessagesAsRead(guids);
  } else {
    marked = co_await transport.markMessagesAsReadWithoutReadReceipt(guids);
  }
  // Asks only for the account: if a newer run has begun, the marks have still been sent and their
  // rows have to go.
  if (!pass.ticket.sameAccount()) co_return false;
  if (!marked) {
    // The rows stay for a later pass: a failed call must not lose the read marks.
    outgoingControllerLogger.warning(
        QStringLiteral("processOutgoingMessages: %1 read marks not sent - kept").arg(guids.size()));
    // Ends the run after this pass; otherwise the kept rows would be loaded and sent again at
    // once.
    pass.noAnswer = true;
    if (!retryAlarmPending()) armRetryAlarm(EngineTiming::instance().times().outgoingRetry);
    co_return true;
  }
  for (const auto& record : batch) co_await deleteRow(record->guid());
  co_return true;
}

// Picks the call that belongs to the type of the record. True means that the row can go, false is
// a counted failure, and an empty result is no answer.
QCoro::Task<Outcome> OutgoingController::_sendOutgoingMessage(
    std::shared_ptr<OutgoingMessage> record, bool* recordRemoved) {
  using T = OutgoingMessageType;
  const EnginePorts& ports = enginePorts();
  MessageTransport& transport = MessageTransport::instance();
  // Stays empty when the port a record needs is not set. handleRecord takes that for no answer, so
  // the record stays queued and the try is not counted.
  SendResult result;
  switch (record->type) {
    case T::chatMessage:
    case T::inviteToVoipCallMessage:
    case T::acceptVoipCallMessage:
    case T::rejectVoipCallMessage: {
      // Returns the outcome as it is, because this path does its own bookkeeping and may already
      // have removed the row.
      auto sending = _sendChatMessage(record, nullptr, recordRemoved);
      Outcome outcome = co_await std::move(sending);
      co_return outcome;
    }
    case T::createGroupMessage:
      // A record without its content can never be sent. Reporting it as done takes it out of the
      // queue instead of repeating it; the cases below do the same.
      if (!record->createGroupMessage) {
        result = true;
      } else if (ports.groups) {
        result = co_await ports.groups->createGroup(record->createGroupMessage->group,
                                                    record->createGroupMessage->invitationMessage);
      }
      break;
    case T::modifyGroupMessage:
      if (!record->modifyGroupMessage) {
        result = true;
      } else if (ports.groups) {
        result = co_await ports.groups->modifyGroup(*record->modifyGroupMessage);
      }
      break;
    // The group is looked up at the time of sending, so what goes out is its present state and not
    // the one at queueing. A GUID that leads to no group ends the record as done.
    case T::updateGroupInfoMessage: {
      const auto group =
          std::dynamic_pointer_cast<Group>(controllerChat(record->groupGuid.value_or(QString())));
      if (!group) {
        outgoingControllerLogger.severe(
            QStringLiteral("_sendUpdateGroupInfoMessage: om.groupGuid is not Group"));
        result = true;
      } else if (ports.groups) {
        result = co_await ports.groups->setGroupInfo(group);
      }
      break;
    }
    case T::joinGroupMessage:
    case T::leaveGroupMessage:
    case T::deleteGroupMessage:
      if (!record->groupGuid) {
        result = true;
      } else if (ports.groups) {
        const QString groupGuid = *record->groupGuid;
        if (record->type == T::joinGroupMessage) {
          result = co_await ports.groups->acceptInvitation(groupGuid);
        } else if (record->type == T::leaveGroupMessage) {
          result = co_await ports.groups->leaveGroup(groupGuid);
        } else {
          result = co_await ports.groups->deleteGroup(groupGuid);
        }
      }
      break;
    case T::updateProfileMessage:
    case T::deleteProfileImageMessage: {
      // The account is read now rather than from the record, so several queued updates all send
      // its current state. The private contacts go along with the call; without a contacts port
      // the list is empty.
      const auto account = currentAccount();
      if (!account) {
        result = true;
      } else if (ports.accounts) {
        const QStringList notify =
            ports.contacts ? ports.contacts->privateContactGuids() : QStringList();
        if (record->type == T::updateProfileMessage) {
          result =
              co_await ports.accounts->updateAccount(account, record->profileImageChanged, notify);
        } else {
          result = co_await ports.accounts->deleteProfileImage(notify);
        }
      }
      break;
    }
    case T::deviceCreatedMessage:
    case T::deviceUpdateMessage:
    case T::deviceDeletedMessage:
    case T::messageDownloadedMessage:
    case T::attachmentDownloadedMessage:
      break;
    case T::messageReadMessage:
    case T::messageDeletedMessage:
      if (!record->messageGuid) {
        result = true;
      } else {
        QStringList guids{*record->messageGuid};
        result = co_await transport.markMessagesAsRead(guids);
      }
      break;
    // With a message GUID, handleRecord has already put such a record into its batch. What it
    // passes on to here has none and is reported as done.
    case T::messageReadWithoutReadReceiptMessage:
      if (!record->messageGuid) {
        result = true;
      } else {
        QStringList guids{*record->messageGuid};
        result = co_await transport.markMessagesAsReadWithoutReadReceipt(guids);
      }
      break;
    case T::muteUserMessage:
    case T::unmuteUserMessage:
      if (!record->muteInfo) {
        result = true;
      } else if (ports.users) {
        const MuteInfo info = *record->muteInfo;
        if (record->type == T::muteUserMessage) {
          result =
              co_await ports.users->muteUser(info.impactedGuid, info.permanently, info.muteEnd);
        } else {
          result = co_await ports.users->unmuteUser(info.impactedGuid);
        }
      }
      break;
    case T::muteGroupMessage:
    case T::unmuteGroupMessage:
      if (!record->muteInfo) {
        result = true;
      } else if (ports.groups) {
        const MuteInfo info = *record->muteInfo;
        if (record->type == T::muteGroupMessage) {
          result =
              co_await ports.groups->muteGroup(info.impactedGuid, info.permanently, info.muteEnd);
        } else {
          result = co_await ports.groups->unmuteGroup(info.impactedGuid);
        }
      }
      break;
    case T::blockUserMessage:
    case T::unblockUserMessage:
      if (!record->userGuid) {
        result = true;
      } else if (ports.users) {
        const QString userGuid = *record->userGuid;
        if (record->type == T::blockUserMessage) {
          result = co_await ports.users->blockUser(userGuid);
        } else {
          result = co_await ports.users->unblockUser(userGuid);
        }
      }
      break;
    case T::chatDeletedMessage:
      if (!record->chatGuid) {
        result = true;
      } else if (ports.users) {
        result = co_await ports.users->setChatDeleted(record->chatGuid);
      }
      break;
  }
  co_return Outcome{result, record};
}

// Checks that the message can be sent, sends it and records the answer in both the stored message
// and the queue record. finalGuid receives the GUID the message ends up with, and recordRemoved
// becomes true only when the queue row went in the same commit; both may be null.
QCoro::Task<Outcome> OutgoingController::_sendChatMessage(std::shared_ptr<OutgoingMessage> record,
                                                          QString* finalGuid, bool* recordRemoved) {
  const QString guid = record->guid();
  const std::shared_ptr<ChatMessage> message = record->chatMessage;
  if (finalGuid && message) *finalGuid = message->guid();
  // Starts as a counted failure. A missing message, a missing chat or a chat that cannot be
  // written to leaves it so, and the record is saved with the matching status at the end.
  SendResult result = false;
  std::shared_ptr<Chat> chat;
  std::shared_ptr<ChatMessage> stored;
  std::optional<SendMessageInfo> info;
  bool sent = false;
  // Taken before the first suspension, so that it stands for the account that owns the record.
  const AccountTicket account = AccountTicket::capture();
  if (!message) {
    outgoingControllerLogger.warning(QStringLiteral("_sendChatMessage: ") + guid +
                                     QStringLiteral(" has no message!"));
    record->sendStatus = SendMessageStatus::badRequest;
  } else if (!(chat = controllerChat(message->chatGuid))) {
    outgoingControllerLogger.warning(QStringLiteral("_sendChatMessage: ") + guid +
                                     QStringLiteral(" has no chat!"));
    record->sendStatus = SendMessageStatus::badRequest;
  } else {
    // A group decides by the signed-in account whether it may be written to; other chats only have
    // their read-only mark.
    const auto group = std::dynamic_pointer_cast<Group>(chat);
    const bool writable =
        group ? group->canWrite(signedInAccountGuid().value_or(QString())) : !chat->isReadOnly;
    if (!writable) {
      outgoingControllerLogger.warning(QStringLiteral("_sendChatMessage: ") + guid +
                                       QStringLiteral(" cannot be written to chat!"));
      record->sendStatus = SendMessageStatus::forbidden;
    } else {
      const bool command = isCommandMessage(*message);
      MessagesDbProvider& messages = MessagesDbProvider::instance();
      if (!command) stored = co_await messages.loadMessage(message->guid());
      // Only plain chat messages must have a stored copy. Call messages go out without one, and no
      // copy is made for them afterwards.
      if (!command && !stored && record->type == OutgoingMessageType::chatMessage) {
        // An empty load does not tell why nothing came back. The state of the row separates a
        // deleted message, which must not go out, from one that just cannot be read.
        switch (messages.storedRow(message->guid())) {
          case MessagesDbProvider::StoredRow::absent:
            // Deleted here before it went out: nothing to send.
            co_await deleteRow(guid);
            co_return Outcome{true, record};
          case MessagesDbProvider::StoredRow::unknown:
            outgoingControllerLogger.warning(QStringLiteral("_sendChatMessage: ") + guid +
                                             QStringLiteral(" cannot be read now - kept"));
            co_return Outcome{std::nullopt, record};
          case MessagesDbProvider::StoredRow::present:
            // Its row no longer reads: the copy queued with it takes its place.
            outgoingControllerLogger.warning(QStringLiteral("_sendChatMessage: ") + guid +
                                             QStringLiteral(" unreadable - restored from queue"));
            // Written back before the send, so that the answer below has a stored message to
            // settle.
            messages.saveChatMessage(message);
            co_await messages.writeMessage(message->guid());
            stored = message;
            break;
        }
      }
      auto sending = MessageTransport::instance().sendChatMessage(record);
      info = co_await std::move(sending);
      // Says that the transport was asked, whatever came of it. The refusals above skip the
      // evaluation of an answer.
      sent = true;
    }
  }
  if (!account.stillCurrent()) {
    // Nothing of this account may go into the next one's tables.
    outgoingControllerLogger.warning(
        QStringLiteral("_sendChatMessage: ") + guid +
        QStringLiteral(" answered after an account switch - not recorded"));
    co_return Outcome{std::nullopt, record};
  }
  if (sent) {
    // Only a message still in the store is written back: a call answer whose stored copy is
    // gone must not return with its send.
    const std::shared_ptr<ChatMessage> target = stored;
    // Means "has no stored copy", which is wider than the inner variable of the same name: it also
    // holds for a call message that was not found in the store.
    const bool command = !stored;
    // No info means that the transport got no answer. The empty result keeps the record without
    // counting the try.
    if (!info) {
      record->sendStatus = SendMessageStatus::none;
      outgoingControllerLogger.warning(
          QStringLiteral("_sendChatMessage: Temporary issue? status = ") +
          statusText(record->sendStatus));
      result = std::nullopt;
    } else {
      using S = SendMessageStatus;
      const S status = info->status;
      outgoingControllerLogger.fine(QStringLiteral("_sendChatMessage: status = ") +
                                    enumLogText(status));
      if (status == S::completed) {
        record->sendStatus.reset();
        result = true;
        const auto contentType = message->chatMessageData ? message->chatMessageData->contentType
                                                          : MessageContentType::unspecified;
        // These two content types go out without a tone.
        const bool silentType = message->type == ChatMessageType::regularMessage &&
                                (contentType == MessageContentType::legacyAvCallInvite ||
                                 contentType == MessageContentType::legacyControlMessage);
        if (ApplicationState::instance().appIsInForeground() && !silentType) {
          const qint64 now = Clock::instance().monotonicMs();
          const auto& sounds = enginePorts().sounds;
          // Measured from the last tone played, not from the last send: sends at 1000, 1050, 1180
          // and 1210 give tones at 1000 and 1210.
          if (sounds && (!_lastSentToneMs || now - *_lastSentToneMs >= kSentToneGapMs)) {
            _lastSentToneMs = now;
            runDetached(playSentTone(sounds), QStringLiteral("playMessageSentTone"));
          }
        }
        if (!command) {
          // Lets a test step in at the point where the server has accepted the message but nothing
          // of that is stored yet.
          if (const auto& hook = sentBeforeRenameHook()) hook(target->guid());
          // The new GUID's row, the old one's removal and the record's removal in one commit: a
          // crash leaves the record and the old row, and the resend learns the server's GUID.
          const QString recordGuid = recordRemoved ? guid : QString();
          // A QCoro task starts running when it is called, so settleSent works inside the commit
          // up to its first suspension. Writes after such a point would fall outside it. The
          // commit is closed before the await, so that no other work gets into it while this
          // coroutine is suspended.
          OneCommit commit;
          auto settling = settleSent(target, chat, info->guid, recordGuid);
          const bool committed = commit.end();
          const std::shared_ptr<ChatMessage> done = co_await std::move(settling);
          if (committed) {
            if (recordRemoved) *recordRemoved = true;
            // The server may have given the message another GUID, and the caller needs that one to
            // find it again.
            if (finalGuid) *finalGuid = done->guid();
          } else {
            // Nothing of the rename is on disk and the record is still queued: it is sent again
            // later, as after a crash here, and the server answers with the same GUID.
            outgoingControllerLogger.warning(QStringLiteral("_sendChatMessage: ") + guid +
                                             QStringLiteral(" sent, not stored - kept"));
            record->sendStatus = SendMessageStatus::none;
            result = std::nullopt;
          }
        }
      } else {
        // Refusals that a repeat would not change. They count as done, so the record leaves the
        // queue, while the stored message keeps the status: "forbidden" ends the record at once,
        // whereas a status not listed here returns false and is tried again after a wait.
        const bool givenUp = status == S::forbidden || status == S::unauthorized ||
                             status == S::badRequest || status == S::notAllowed ||
                             status == S::gone;
        outgoingControllerLogger.warning(QStringLiteral("_sendChatMessage: status = ") +
                                         enumLogText(status));
        if (givenUp) {
          record->sendStatus.reset();
          result = true;
        } else {
          record->sendStatus = status;
          result = false;
        }
        if (!command) {
          target->sendStatus = status;
          co_await MessageManager::instance().updateMessageWithChat(target, chat);
        }
      }
    }
  }
  // A record that is done is deleted instead of saved. For sendImmediately this is the first save,
  // and it is what puts the record into the queue.
  if (result != true) co_await _saveOutgoingMessage(record, false);
  co_return Outcome{result, record};
}

// Renames the message first, updates the chat with the renamed one and removes the queue row last.
// Returns the message to go on with, which may be a different object after the rename.
QCoro::Task<std::shared_ptr<ChatMessage>> OutgoingController::settleSent(
    std::shared_ptr<ChatMessage> message, std::shared_ptr<Chat> chat,
    std::optional<QString> serverGuid, QString recordGuid) {
  std::shared_ptr<ChatMessage> done = message;
  done->sendDate = DateTime::nowUtc();
  // A retried success must not keep the failure of an earlier attempt.
  done->sendStatus.reset();
  // Without a GUID from the server the message keeps its own.
  if (serverGuid && !serverGuid->isEmpty()) {
    done = co_await MessageManager::instance().messageGuidChanged(done, *serverGuid);
  }
  co_await MessageManager::instance().updateMessageWithChat(done, chat);
  if (!recordGuid.isEmpty()) {
    // A row that cannot be removed is only logged here: the message has been sent and settled all
    // the same.
    const bool removed = co_await deleteRow(recordGuid);
    if (!removed) {
      outgoingControllerLogger.warning(QStringLiteral("processOutgoingMessages: ") + recordGuid +
                                       QStringLiteral(" could not be removed from queue!"));
    }
  }
  co_return done;
}

// Sends without a run: the record exists only in memory and reaches the queue only if the send
// fails. Neither the _active flag nor the list of records in flight is involved.
QCoro::Task<SendResult> OutgoingController::sendImmediately(std::shared_ptr<ChatMessage> message,
                                                            OutgoingMessageType type,
                                                            bool deleteAfterwards) {
  auto record = std::make_shared<OutgoingMessage>(message->guid(), type);
  record->chatMessage = message;
  // Starts with the present GUID and is overwritten when the send renames the message. The
  // deletion below has to use the new one, or it would miss the stored copy.
  QString finalGuid = message->guid();
  auto sending = _sendChatMessage(record, &finalGuid);
  const Outcome outcome = co_await std::move(sending);
  // The record that fell back to the queue must survive the deletion of the stored copy.
  if (deleteAfterwards) co_await MessageManager::instance().deleteMessage(finalGuid, false, true);
  co_return outcome.first;
}

// An invitation keeps its stored message after the send.
QCoro::Task<SendResult> OutgoingController::addOutgoingVoipCallInviteMessage(
    std::shared_ptr<ChatMessage> message) {
  return sendImmediately(std::move(message), OutgoingMessageType::inviteToVoipCallMessage, false);
}

// The stored copy of an answer is deleted whatever the result; a failed send lives on in the queue
// with its own copy.
QCoro::Task<SendResult> OutgoingController::addOutgoingAcceptVoipCallMessage(
    std::shared_ptr<ChatMessage> message) {
  return sendImmediately(std::move(message), OutgoingMessageType::acceptVoipCallMessage, true);
}

QCoro::Task<SendResult> OutgoingController::addOutgoingRejectVoipCallMessage(
    std::shared_ptr<ChatMessage> message) {
  return sendImmediately(std::move(message), OutgoingMessageType::rejectVoipCallMessage, true);
}

// Marks the chat as read locally, then queues the marks for the server. The caller does not wait
// for the queueing.
QCoro::Task<> OutgoingController::markChatAsRead(std::shared_ptr<Chat> chat) {
  MessagesDbProvider& messages = MessagesDbProvider::instance();
  MessagesDbProvider::InfoQuery query;
  query.chatGuid = chat->guid();
  query.unread = true;
  query.sortAsc = false;
  // Has to come before the marking: afterwards the query for unread messages would find none, and
  // there would be nothing to report.
  const auto entries = co_await messages.loadMessageInfoForChat(query);
  if (entries.empty()) co_return;
  try {
    co_await messages.markAllMessagesAsRead(chat->guid());
  } catch (const std::exception& error) {
    outgoingControllerLogger.severe(QStringLiteral("markChatAsRead: ") +
                                    QString::fromUtf8(error.what()));
    // Leaves without queueing, so that the server is not told about messages that are still unread
    // here.
    co_return;
  }
  QStringList guids;
  for (const auto& entry : entries) guids << entry.first;
  const auto& settings = enginePorts().settings;
  // Without a settings port, receipts are sent.
  const bool receipts = settings ? settings->shouldSendReadReceiptsForChat(chat->guid()) : true;
  runDetached(_performMarkRead(guids, receipts), QStringLiteral("_performMarkRead"));
}

// Adds one mark per message and waits for each before the next, so they are queued in the order of
// the list. A later run gathers such records again and sends them in one call.
QCoro::Task<> OutgoingController::_performMarkRead(QStringList messageGuids, bool withReceipt) {
  for (const QString& guid : messageGuids) {
    if (withReceipt) {
      co_await addOutgoingMessageReadMessage(guid);
    } else {
      co_await addOutgoingMessageReadWithoutReadReceiptMessage(guid);
    }
  }
}

}  // namespace mervo
