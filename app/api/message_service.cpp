/*
 * Runs the receiving half of the message transport: a single poll loop fetches wire messages,
 * stores them, confirms them to the backend and spools their processing. Each pass of
 * _longPollMessages goes through _getNewMessages, _queueMessagesAndFlushInput and
 * _flushConfirmDownloads, and classifyPass then decides between going on, counting an error and
 * stopping. The parts steer each other through member flags: _stopRequest and _polling end the
 * loop, _channelBroken asks the next pass for a new channel, _pollRecovery and _sendRecovery
 * remember work that waits for the backend. Timers and state listeners change the same flags, so
 * code after a co_await must expect them to have moved.
 */
#include "api/message_service.h"
#include "api/message_service_internal.h"

#include "api/grpc/chat_message_service_client.h"
#include "api/grpc/grpc_call.h"
#include "api/grpc/grpc_status.h"
#include "api/grpc/network_module.h"
#include "api/message_status_rules.h"
#include "api/pb/response_status.h"
#include "api/pb_functions.h"
#include "config/application_configuration.h"
#include "database/database_manager.h"
#include "database/providers/incoming_db_provider.h"
#include "database/providers/messages_db_provider.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "model/account.h"
#include "model/identity_services.h"
#include "model/outgoing_message.h"
#include "state/application_state.h"
#include "state/device_state.h"

#include <QCoreApplication>

#include <grpc/grpc.h>

#include <random>

namespace mervo {

namespace msi = message_service_internal;

namespace {

namespace pb = ::net::mervo::pb;
using namespace std::chrono_literals;

// The store of the current account.
class CurrentAccountMessageStore final : public MessageServiceStore {
 public:
  QCoro::Task<bool> savePbMessage(QString guid, pb::ChatMessage message) override {
    auto saving = IncomingDbProvider::instance().savePbMessage(guid, std::move(message));
    const bool saved = co_await std::move(saving);
    co_return saved;
  }
  QCoro::Task<std::vector<bool>> savePbMessages(std::vector<pb::ChatMessage> messages) override {
    // Taken before the move, after which the vector's size can no longer be relied on. The
    // provider gives one result for the whole batch, so it is repeated per message: three messages
    // and true give {true, true, true}.
    const std::size_t count = messages.size();
    auto saving = IncomingDbProvider::instance().savePbMessages(std::move(messages));
    const bool saved = co_await std::move(saving);
    co_return std::vector<bool>(count, saved);
  }
  QCoro::Task<bool> syncSaved() override {
    auto syncing = DatabaseManager::instance().syncCommittedWrites();
    const bool synced = co_await std::move(syncing);
    co_return synced;
  }
  QCoro::Task<std::shared_ptr<ChatMessage>> loadMessage(QString guid) override {
    auto loading = MessagesDbProvider::instance().loadMessage(guid);
    auto message = co_await std::move(loading);
    co_return message;
  }
};

// Returns the pointer by reference so that the shutdown code can empty it. It is shared because a
// running poll loop holds its own reference and may outlive the slot's.
std::shared_ptr<MessageService>& instanceSlot() {
  static std::shared_ptr<MessageService> slot;
  return slot;
}

const char* channelStateName(grpc_connectivity_state state) {
  switch (state) {
    case GRPC_CHANNEL_IDLE:
      return "IDLE";
    case GRPC_CHANNEL_CONNECTING:
      return "CONNECTING";
    case GRPC_CHANNEL_READY:
      return "READY";
    case GRPC_CHANNEL_TRANSIENT_FAILURE:
      return "TRANSIENT_FAILURE";
    case GRPC_CHANNEL_SHUTDOWN:
      return "SHUTDOWN";
  }
  // Reached when the value is none of the listed states; the switch has no default.
  return "UNKNOWN";
}

}  // namespace

namespace message_service_internal {

MessageServiceHooks& hooks() {
  static MessageServiceHooks installed;
  return installed;
}

MessageServiceStore& store() {
  static CurrentAccountMessageStore accountStore;
  // Looked up on every call, so a replaced hook counts from the next call on. Don't keep the
  // reference across setMessageServiceHooks(), which gives up the service's hold on the installed
  // store.
  return hooks().store ? *hooks().store : accountStore;
}

}  // namespace message_service_internal

void setMessageServiceHooks(MessageServiceHooks installed) {
  // Replaces the whole set: a member left null in the new one falls back to its missing behaviour,
  // not to what was installed before.
  msi::hooks() = std::move(installed);
}

// --- life ---

namespace {
PollTimes& installedPollTimes() {
  static PollTimes times;
  return times;
}
}  // namespace

PollTimes PollTimes::testProfile() {
  // Starts from the standard values, whatever is installed at the moment: startRetry becomes 2000
  // / 100 = 20 ms and recoveryMax 30000 / 100 = 300 ms.
  PollTimes times;
  times.startRetry /= 100;
  times.reInitDelay /= 100;
  times.reInitSpread /= 100;
  times.recoveryFirst /= 100;
  times.recoveryMax /= 100;
  return times;
}

const PollTimes& MessageService::pollTimes() {
  return installedPollTimes();
}

void MessageService::setPollTimes(std::optional<PollTimes> times) {
  installedPollTimes() = times.value_or(PollTimes());
}

MessageService& MessageService::instance() {
  auto& slot = instanceSlot();
  if (!slot) {
    // The constructor is private, which rules out make_shared. The shared_ptr must own the object
    // before any coroutine calls shared_from_this(), and with the slot filled first, a call of
    // instance() during _initialize() finds this object instead of making another.
    slot.reset(new MessageService());
    slot->_initialize();
    // Ends the service with the application object, while the state objects it listens to are
    // still there; static destruction would come after them.
    static const bool teardownRegistered = [] {
      qAddPostRoutine([] { resetForTests(); });
      return true;
    }();
    Q_UNUSED(teardownRegistered);
  }
  return *slot;
}

bool MessageService::exists() {
  return instanceSlot() != nullptr;
}

void MessageService::shutdownInstance() {
  if (auto& slot = instanceSlot()) {
    // Called outright because reset() alone reaches the destructor only when no poll loop still
    // holds the service; otherwise its calls and timers would go on.
    slot->shutdown();
    slot.reset();
  }
}

void MessageService::resetForTests() {
  // Only drops the instance; the fresh one is made by the next call of instance().
  shutdownInstance();
}

MessageService::MessageService() : ChangeNotifier(&msi::logger) {}

MessageService::~MessageService() {
  // After shutdownInstance() this is the second run of shutdown(), so each step there has to bear
  // repetition.
  shutdown();
}

void MessageService::_initialize() {
  msi::logger.fine(QStringLiteral("initialize: called."));
  _polling = false;
  _stopRequest = false;
  _reInitClientChannel();
  DeviceState& device = DeviceState::instance();
  // Read before listening starts, since _deviceStateChanged() acts only when the value differs
  // from the one kept here.
  _online = device.online();
  _deviceListener.listen(&device, [this] { _deviceStateChanged(); });
  _applicationListener.listen(&ApplicationState::instance(),
                              [this] { _applicationStateChanged(); });
  _initialized = true;
}

// Listeners stop first so that no state change can rebuild the channel while it is being closed.
// The channel is closed but not destroyed, because a loop still suspended may yet call
// callChannel(), which does not check for null. That loop sees _stopRequest at the top of its next
// turn and ends.
void MessageService::shutdown() {
  _deviceListener.stop();
  _applicationListener.stop();
  _stopRequest = true;
  _retryTimer.reset();
  _recoveryTimer.reset();
  _stateTimer.reset();
  if (_messageClientChannel) _messageClientChannel->close();
}

// --- flags ---

void MessageService::setStartPolling(bool value) {
  // The flag and the value last told to listeners are kept apart because _resetStartPollingLock()
  // clears the flag silently. When the restarted poll then sets it to true again, listeners have
  // already heard true and are not told twice.
  _startPolling = value;
  if (value != _lastNotifiedStartPolling) {
    _lastNotifiedStartPolling = value;
    notifyListeners(QStringLiteral("startPolling => ") + msi::boolText(value));
  }
}

void MessageService::setProcessing(bool value) {
  _processing = value;
  if (value != _lastNotifiedProcessing) {
    _lastNotifiedProcessing = value;
    notifyListeners(QStringLiteral("processing => ") + msi::boolText(value));
  }
}

void MessageService::setSending(bool value) {
  _sending = value;
  if (value != _lastNotifiedSending) {
    _lastNotifiedSending = value;
    notifyListeners(QStringLiteral("sending => ") + msi::boolText(value));
  }
}

bool MessageService::retryTimerRunning() const {
  return _retryTimer && _retryTimer->isActive();
}

bool MessageService::recoveryTimerRunning() const {
  return _recoveryTimer && _recoveryTimer->isActive();
}

// Only computes the wait; scheduleRecovery() stores it. Zero means no failure since the last
// answer, so the standard times give 1, 2, 4, 8 and 16 s, and then 30 s instead of 32.
std::chrono::milliseconds MessageService::nextRecoveryDelay() const {
  const PollTimes& times = pollTimes();
  if (_recoveryDelay.count() <= 0) return times.recoveryFirst;
  return std::min(_recoveryDelay * 2, times.recoveryMax);
}

std::size_t MessageService::inFlightCount() const {
  return _messageClientChannel ? _messageClientChannel->inFlightCount() : 0;
}

// --- channel ---

void MessageService::_reInitClientChannel() {
  msi::logger.info(QStringLiteral("_reInitClientChannel"));
  // Closing ends every call on it (and on its aged predecessors) with CANCELLED, not awaited.
  if (_initialized && _messageClientChannel) _messageClientChannel->close();
  // Read at each rebuild, so a changed endpoint takes effect with the next channel.
  const Server endpoint = ApplicationConfiguration::instance().messageServer();
  // The assignment destroys the previous ServiceChannel, so nothing obtained from it, such as the
  // reference from callChannel(), may be kept across a rebuild.
  _messageClientChannel =
      std::make_unique<ServiceChannel>(ChannelVariant::messageChannel, endpoint);
  ++_channelNumber;
  // Marks the new channel as not yet looked at, which keeps its first state from being taken for a
  // reconnection.
  _lastChannelState = -1;
  watchChannelState();
}

// Follows the connection state of the current channel; READY clears channel broken and, while a
// stopped poll or a send waits for the backend, restarts them at once. While they wait the
// channel is asked to connect, or an idle channel would never report READY.
void MessageService::watchChannelState() {
  // The timer is made once and started anew on later rebuilds; its callback asks for the current
  // channel each time instead of capturing one.
  if (!_stateTimer) _stateTimer = Clock::instance().createTimer();
  _stateTimer->start(
      1s,
      [this] {
        const GrpcChannel* current =
            _messageClientChannel ? _messageClientChannel->currentChannel() : nullptr;
        if (!current) return;
        const bool waiting = _pollRecovery || _sendRecovery;
        const std::optional<int> seen = current->connectivityState(waiting);
        if (!seen) return;
        const auto state = static_cast<grpc_connectivity_state>(*seen);
        // Acts on changes only, or a channel that stays READY would trigger a recovery at every
        // tick. A new channel seen as IDLE and later as READY counts as reconnected; one that is
        // READY at the first look only clears _channelBroken.
        if (int(state) == _lastChannelState) return;
        // Only a connection made again counts, not the first look at a new channel.
        const bool reconnected = _lastChannelState >= 0;
        _lastChannelState = int(state);
        msi::logger.info(QStringLiteral("gRPC: ") + QLatin1String(channelStateName(state)));
        if (state != GRPC_CHANNEL_READY) return;
        _channelBroken = false;
        if (waiting && reconnected) recoverNow(QStringLiteral("gRPC READY"));
      },
      true);
}

GrpcChannel& MessageService::callChannel() {
  // Needs the channel built by _initialize(); shutdown() leaves the pointer set for this reason.
  return _messageClientChannel->channelForCall();
}

void MessageService::_deviceStateChanged() {
  const bool online = DeviceState::instance().online();
  // Notifications that don't flip connectivity are ignored, and going offline is only recorded.
  if (online == _online) return;
  _online = online;
  if (online) {
    // Rebuilt before recoverNow() so that the restarted poll and sends use the new channel.
    // Clearing _channelBroken spares the loop a second rebuild with its delay.
    _reInitClientChannel();
    _channelBroken = false;
    if (_pollRecovery || _sendRecovery) recoverNow(QStringLiteral("connectivity"));
  }
}

void MessageService::_applicationStateChanged() {
  // Latched: leaving the frozen state does not clear it. The next poll start that gets past the
  // start lock does, and uses it to override a lock left over from before the freeze.
  if (ApplicationState::instance().wasFrozen()) _wasFrozen = true;
  if (_wasFrozen) msi::logger.info(QStringLiteral("_applicationStateChanged: In wasFrozen state"));
}

void MessageService::accountSwitched() {
  msi::logger.info(QStringLiteral("accountSwitched: rebuilding the channel"));
  // The collected GUIDs belong to the previous account and must not be confirmed under the new
  // one.
  _pendingConfirmations.clear();
  _reInitClientChannel();
}

// --- long poll ---

void MessageService::receiveMessages(bool isSilent, bool oneShot) {
  // A stop request left by an earlier loop would make _longPollMessages switch to one-shot mode.
  _stopRequest = false;
  runDetached(_longPollMessages(QStringLiteral("JobController"), isSilent, oneShot),
              QStringLiteral("_longPollMessages"));
}

void MessageService::throttleReceiveMessages() {
  // The request is what brings about the one-shot: _longPollMessages turns it into _oneShotMode
  // and clears it, so a loop already running finishes its current pass, and further ones only
  // while full batches keep coming.
  _stopRequest = true;
  runDetached(_longPollMessages(QStringLiteral("JobController"), false, true),
              QStringLiteral("_longPollMessages"));
}

// Whether a stopped poll may be restarted now; otherwise the heartbeat or a resume does it.
bool MessageService::mayRecover() const {
  return currentAccount() && DeviceState::instance().online() && !detail::allCallsRefused() &&
         !ApplicationState::instance().appIsPausing();
}

void MessageService::scheduleRecovery() {
  // Set before the check, so that a poll that may not restart now is still picked up when
  // connectivity returns or the channel becomes READY.
  _pollRecovery = true;
  if (!mayRecover()) {
    msi::logger.info(
        QStringLiteral("_longPollMessages: Backend unreachable - waiting for connectivity"));
    return;
  }
  // Stored so that the next failure doubles it; backendReached() sets it back to zero.
  _recoveryDelay = nextRecoveryDelay();
  msi::logger.info(QStringLiteral("_longPollMessages: Backend unreachable - restart in ") +
                   QString::number(_recoveryDelay.count()) + QStringLiteral(" ms"));
  _recoveryTimer = Clock::instance().createTimer();
  _recoveryTimer->start(_recoveryDelay, [this] { recoverNow(QStringLiteral("Recovery")); });
}

void MessageService::recoverNow(const QString& reason) {
  _recoveryTimer.reset();  // may be the running callback's own timer
  // Both flags are taken before anything is started, so that work started below can set them again
  // if it fails.
  const bool poll = std::exchange(_pollRecovery, false);
  const bool sends = std::exchange(_sendRecovery, false);
  msi::logger.info(QStringLiteral("recovery: (") + reason + QStringLiteral(") poll = ") +
                   msi::boolText(poll) + QStringLiteral(", sends = ") + msi::boolText(sends));
  if (sends) {
    if (const auto& outgoingJobs = msi::hooks().outgoingJobs) {
      runDetached(outgoingJobs->spoolProcessOutgoingMessages(),
                  QStringLiteral("processOutgoingMessages"));
    }
  }
  if (!poll) return;
  if (!mayRecover()) {
    // Put back without a timer: the restart then waits for the next connectivity or channel event,
    // or for a poll started from elsewhere.
    _pollRecovery = true;
    return;
  }
  // The pass that ended the loop left the request set; kept, it would turn the restarted loop into
  // a one-shot.
  _stopRequest = false;
  runDetached(_longPollMessages(reason, false, false), QStringLiteral("_longPollMessages"));
}

// An answer came: the next failure starts its back-off afresh, and waiting sends go now.
void MessageService::backendReached() {
  _recoveryDelay = std::chrono::milliseconds(0);
  if (_sendRecovery) recoverNow(QStringLiteral("Backend reached"));
}

void MessageService::_resetStartPollingLock() {
  msi::logger.fine(QStringLiteral("_resetStartPollingLock triggered"));
  _retryTimer.reset();  // the running callback may drop its own timer
  // Cleared directly, without telling listeners, since the poll started next takes the lock again.
  _startPolling = false;
  runDetached(_longPollMessages(QStringLiteral("Alarm"), false, false),
              QStringLiteral("_longPollMessages"));
}

QCoro::Task<> MessageService::_longPollMessages(QString caller, bool isSilent, bool oneShot) {
  const auto self = shared_from_this();  // lives while the loop runs
  msi::logger.info(QStringLiteral("_longPollMessages: (") + caller +
                   QStringLiteral(") isSilent = ") + msi::boolText(isSilent) +
                   QStringLiteral(", oneShot = ") + msi::boolText(oneShot));
  if (!currentAccount()) {
    msi::logger.warning(QStringLiteral("_longPollMessages: Account not ready"));
    co_return;
  }
  if (!DeviceState::instance().online()) {
    msi::logger.warning(
        QStringLiteral("_longPollMessages: connectivity = false, backendAccess = ") +
        msi::boolText(ApplicationState::instance().haveBackendAccess()));
    // Being offline does not prevent the start; it makes the first pass rebuild the channel and
    // wait before fetching.
    _channelBroken = true;
  }
  // _startPolling locks the start phase, from here until the loop's first fetch or the hand-over
  // to a running loop. A second start in that time leaves and arms one retry timer, which releases
  // the lock by force after startRetry. After a freeze the lock is ignored at once.
  if (_startPolling) {
    if (!_wasFrozen) {
      if (!retryTimerRunning()) {
        msi::logger.info(QStringLiteral("_longPollMessages: Locked. Retry in ") +
                         QString::number(pollTimes().startRetry.count()) + QStringLiteral(" ms"));
        _retryTimer = Clock::instance().createTimer();
        _retryTimer->start(pollTimes().startRetry, [this] { _resetStartPollingLock(); });
      }
      co_return;
    }
    msi::logger.warning(QStringLiteral("_longPollMessages: Lock released after frozen state"));
  }
  _retryTimer.reset();
  _wasFrozen = false;
  setStartPolling(true);
  // A stop request standing at the start means "one more fetch", not "none": it becomes one-shot
  // mode and is cleared, or the loop below would end before its first pass.
  if (_stopRequest) {
    msi::logger.info(QStringLiteral("_longPollMessages: Stop requested"));
    _stopRequest = false;
    _oneShotMode = true;
  }
  // Only one loop may run. The second start can change the mode of the running one and then
  // leaves; in the foreground a one-shot request is turned into continuous polling.
  if (_polling) {
    msi::logger.info(QStringLiteral("_longPollMessages: Loop locked"));
    if (oneShot != _oneShotMode) {
      _oneShotMode = ApplicationState::instance().appIsInForeground() ? false : oneShot;
      msi::logger.info(QStringLiteral("_longPollMessages: Switch oneShot => ") +
                       msi::boolText(_oneShotMode));
    }
    setStartPolling(false);
    co_return;
  }
  _polling = true;
  _errorCount = 0;
  _stoppedUnreachable = false;
  // Whoever started the loop, a pending restart is no longer needed.
  _pollRecovery = false;
  _recoveryTimer.reset();
  while (true) {
    // Stops are requested elsewhere and carried out here, so that _polling is cleared and a
    // restart scheduled in one place. _stopRequest stays set, which is why the starters clear it.
    if (!_polling || _stopRequest) {
      _polling = false;
      msi::logger.info(QStringLiteral("_longPollMessages done"));
      if (std::exchange(_stoppedUnreachable, false)) scheduleRecovery();
      co_return;
    }
    if (_channelBroken) {
      msi::logger.fine(QStringLiteral("_longPollMessages: reInitClientChannel"));
      // _channelBroken is not cleared by the rebuild. It stays until an answer arrives, the
      // channel reports READY or connectivity returns, so passes that keep failing each get a new
      // channel.
      _reInitClientChannel();
      std::mt19937 random{std::random_device{}()};
      const PollTimes& times = pollTimes();
      // The distribution includes both ends, hence the minus one; the lower bound keeps the range
      // valid when the spread is zero. With the standard times the draw is 0 to 999 and the delay
      // 1000 to 1999 ms.
      const auto spread = std::max<qint64>(0, qint64(times.reInitSpread.count()) - 1);
      const auto delay =
          times.reInitDelay +
          std::chrono::milliseconds(std::uniform_int_distribution<qint64>(0, spread)(random));
      msi::logger.info(QStringLiteral("_longPollMessages: ") + QString::number(delay.count()) +
                       QStringLiteral(" ms re-init delay"));
      co_await Clock::instance().sleep(delay);
    }
    // The start lock is released only after the re-init delay, so starts arriving during that wait
    // are still held off.
    if (_startPolling) {
      _startPolling = false;
      if (_lastNotifiedStartPolling) {
        _lastNotifiedStartPolling = false;
        notifyListeners(QStringLiteral("startPolling => false"));
      }
    }
    msi::logger.info(QStringLiteral("_getNewMessages: Using get timeout = ") +
                     QString::number(kPollTimeout.count()));
    std::optional<int> status;
    // Numbers the pass so that work of an earlier fetch, finishing late, can tell that it no
    // longer belongs to the current one.
    const quint64 pass = ++_pass;
    _passSilent = isSilent;
    try {
      auto fetching = _getNewMessages(caller);
      // The limit covers the whole of _getNewMessages, including storing and confirming the
      // answer. An exception leaves the status empty, which classifyPass counts as an error.
      status = co_await callWithTimeout(std::move(fetching), kPollTimeout);
    } catch (const std::exception& error) {
      msi::logger.warning(QStringLiteral("_longPollMessages: _getNewMessages ") +
                          QString::fromUtf8(error.what()));
      _channelBroken = true;
      status.reset();
    }
    const bool errorPass = co_await classifyPass(status);
    // Runs after failed passes as well; it is skipped only when _queueMessagesAndFlushInput
    // already spooled the job for this pass.
    if (const auto& jobs = msi::hooks().jobs; jobs && _spooledPass != pass) {
      auto spooling = jobs->spoolProcessIncomingMessages(false, isSilent);
      co_await std::move(spooling);
    }
    // A one-shot goes on while batches come back full: after 100 messages it fetches again, after
    // 37 it stops.
    if (_oneShotMode) _stopRequest = !_morePending;
    if (errorPass) {
      if (!_stopRequest) {
        ++_errorCount;
        // Ten errors in a row are tolerated; the eleventh ends the loop and has a restart
        // scheduled. A pass without an error sets the count back to zero.
        if (_errorCount > kMaxErrorPasses) {
          msi::logger.warning(
              QStringLiteral("_longPollMessages: errorCount exceeds 10 - giving up"));
          _stopRequest = true;
          _stoppedUnreachable = true;
        } else {
          msi::logger.warning(QStringLiteral("_longPollMessages: errorCount = ") +
                              QString::number(_errorCount));
        }
      }
    } else {
      msi::logger.info(QStringLiteral("_longPollMessages: errorCount reset"));
      _errorCount = 0;
    }
    // The server gives an answer that was not confirmed again at once: with a store that
    // takes nothing (a full disk) the fetches would follow each other without a pause.
    if (_storeFailures > 0 && _polling && !_stopRequest) {
      // The first failure waits 1 s, the second 2 s, the fifth 16 s. From the sixth on, 32 s is
      // cut to 30 s, and the limit of 5 keeps the shift small however long the failures last.
      const int doublings = std::min(_storeFailures - 1, 5);
      const auto wait = std::min(kStoreRetryFirst * (1 << doublings), kStoreRetryLast);
      msi::logger.warning(
          QStringLiteral("_longPollMessages: nothing of the answer was stored - next fetch in ") +
          QString::number(wait.count()) + QStringLiteral(" ms"));
      co_await Clock::instance().sleep(wait);
    }
  }
}

// A stop for want of the backend (SERVICE_UNAVAILABLE, an unknown connection issue, a killed
// channel) is followed by a restart with back-off.
QCoro::Task<bool> MessageService::classifyPass(std::optional<int> status) {
  // Cleared first so that only the pass judged here decides on a restart. The result says whether
  // to count an error; a pass that stops the loop by itself returns false because the count no
  // longer matters.
  _stoppedUnreachable = false;
  if (!status) co_return true;
  switch (*status) {
    // A gateway time-out and NOT_FOUND are treated like OK: the loop polls again and the back-off
    // starts afresh.
    case pb::RESPONSE_STATUS_OK:
    case pb::RESPONSE_STATUS_GATEWAY_TIMEOUT:
    case pb::RESPONSE_STATUS_NOT_FOUND:
      backendReached();
      co_return false;
    case pb::RESPONSE_STATUS_TIMEOUT:
      msi::logger.info(QStringLiteral("ClientChannel possibly killed!"));
      _stopRequest = true;
      _stoppedUnreachable = true;
      co_return false;
    case pb::RESPONSE_STATUS_UNKNOWN_ERROR:
      _channelBroken = true;
      msi::logger.info(QStringLiteral("Unknown connection issue"));
      _stopRequest = true;
      _stoppedUnreachable = true;
      co_return false;
    // Unlike the unknown error above, this one does not stop the loop: the next pass rebuilds the
    // channel, and the error count limits the attempts.
    case pb::RESPONSE_STATUS_INTERNAL_ERROR:
      _channelBroken = true;
      msi::logger.info(QStringLiteral("Unknown backend issue - try again"));
      co_return true;
    case pb::RESPONSE_STATUS_SERVICE_UNAVAILABLE:
      _channelBroken = true;
      msi::logger.info(QStringLiteral("Cannot connect!"));
      _stopRequest = true;
      _stoppedUnreachable = true;
      co_return false;
    case pb::RESPONSE_STATUS_UNAUTHORIZED:
      // _stoppedUnreachable stays false, so no restart is scheduled; the loop stays down until
      // something else starts it.
      _stopRequest = true;
      co_return false;
    case pb::RESPONSE_STATUS_GONE:
    case pb::RESPONSE_STATUS_RIP: {
      auto handling = ApplicationState::instance().deviceOrAccountWasDeleted(
          QStringLiteral("_longPollMessages"));
      co_await std::move(handling);
      _stopRequest = true;
      co_return false;
    }
    default:
      // Counted as an error, but the channel is kept.
      msi::logger.warning(QStringLiteral("_longPollMessages: Result = ") +
                          wire::responseStatusName(*status));
      co_return true;
  }
}

QCoro::Task<std::optional<int>> MessageService::_getNewMessages(QString caller) {
  const auto self = shared_from_this();
  const bool access = co_await detail::haveCallAccess(CallAccess::backend);
  // No access gives no status, so the pass counts as an error although no call was made.
  if (!access) co_return std::nullopt;
  _morePending = false;
  // The answer belongs to the account the call was made for.
  const QString accountGuid = msi::currentAccountGuid();
  // Pass and channel number are noted before the call is awaited, as both members may have moved
  // on when the answer arrives.
  const quint64 pass = _pass;
  const int number = _channelNumber;
  const auto client =
      makeClient<ChatMessageServiceClient>(callChannel(), detail::callInterceptors(true));
  auto call = client->getNewMessages(pb::Empty(), backstopHook());
  GrpcResult<pb::NewMessagesResponse> result = co_await std::move(call);
  auto renewing =
      detail::renewedTokenAfter(result.status.error_code(), QStringLiteral("_getNewMessages"));
  const bool renewed = co_await std::move(renewing);
  // One retry with the renewed token, on whatever channel is current by then. After an account
  // switch it is left out, because it would fetch the new account's mail under the previous
  // account's GUID.
  if (renewed && accountGuid == msi::currentAccountGuid()) {
    const auto again =
        makeClient<ChatMessageServiceClient>(callChannel(), detail::callInterceptors(true));
    auto retry = again->getNewMessages(pb::Empty(), backstopHook());
    result = co_await std::move(retry);
  }
  const QString prefix = QStringLiteral("getNewMessages: (") + caller +
                         QStringLiteral(") client ") + QString::number(number);
  if (!result.ok()) {
    msi::logger.warning(prefix + QStringLiteral(" returned: ") + grpcStatusText(result.status));
    // Translates the transport error into a status that classifyPass understands, possibly none.
    co_return grpcErrorRule(result.status).pollStatus;
  }
  const int status = result.response.response_status();
  msi::logger.info(prefix + QStringLiteral(" - ") + wire::responseStatusName(status));
  setProcessing(true);
  // An answer, whatever its status, shows that the channel works.
  _channelBroken = false;
  if (status == pb::RESPONSE_STATUS_OK) {
    const int count = result.response.chat_messages_size();
    msi::logger.info(QStringLiteral("getNewMessages: # messages = ") + QString::number(count));
    // A full batch suggests that more is waiting; this is what keeps a one-shot going.
    if (count >= kFullBatch) _morePending = true;
    if (count > 0) {
      std::vector<pb::ChatMessage> messages(result.response.chat_messages().begin(),
                                            result.response.chat_messages().end());
      co_await _queueMessagesAndFlushInput(std::move(messages), accountGuid, pass);
    }
  }
  setProcessing(false);
  co_return status;
}

QCoro::Task<std::vector<bool>> MessageServiceStore::savePbMessages(
    std::vector<pb::ChatMessage> messages) {
  std::vector<bool> saved;
  saved.reserve(messages.size());
  for (auto& message : messages) {
    // Read before the message is moved into the call. The results keep the order of the input, and
    // a failed save does not keep the later messages from being tried.
    const QString guid = QString::fromStdString(message.guid());
    auto saving = savePbMessage(guid, std::move(message));
    saved.push_back(co_await std::move(saving));
  }
  co_return saved;
}

QCoro::Task<bool> MessageServiceStore::syncSaved() {
  co_return true;
}

QCoro::Task<> MessageService::_queueMessagesAndFlushInput(std::vector<pb::ChatMessage> messages,
                                                          QString accountGuid, quint64 pass) {
  QStringList guids;
  // Copied first, since the messages themselves are moved into the store below.
  for (const auto& message : messages) guids << QString::fromStdString(message.guid());
  if (msi::currentAccountGuid() != accountGuid) {
    msi::logger.warning(
        QStringLiteral("_queueMessagesAndFlushInput: Account changed, not saving ") +
        guids.value(0));
  } else {
    // Confirmed only once committed: the backend forgets what it was told was downloaded.
    auto saving = msi::store().savePbMessages(std::move(messages));
    const std::vector<bool> saved = co_await std::move(saving);
    bool anySaved = false;
    for (qsizetype i = 0; i < guids.size(); ++i) {
      // A result list shorter than the batch counts as "not saved" for the rest, so those messages
      // are not confirmed.
      if (std::size_t(i) < saved.size() && saved[std::size_t(i)]) {
        _pendingConfirmations << guids[i];
        anySaved = true;
      } else {
        msi::logger.warning(QStringLiteral("_queueMessagesAndFlushInput: Failed to save ") +
                            guids[i]);
      }
    }
    // One stored message is enough to end the row of failures; only an answer of which nothing was
    // saved lengthens the wait in the poll loop.
    _storeFailures = anySaved || guids.isEmpty() ? 0 : _storeFailures + 1;
    // What is committed may be processed while the confirmation is on its way: the pass's job
    // goes now instead of after the round trip.
    const auto jobs = msi::hooks().jobs;
    // The pass comparison keeps a fetch that outlived its pass from spooling in the name of a
    // later one. _spooledPass is set before the await so that the loop finds it and doesn't spool
    // a second time.
    if (jobs && anySaved && pass == _pass && _spooledPass != pass) {
      _spooledPass = pass;
      auto spooling = jobs->spoolProcessIncomingMessages(false, _passSilent);
      co_await std::move(spooling);
    }
    // The commit only appended to the log: it reaches the disk (in a worker, while processing
    // goes on) before the backend is told. Unsynced, they are not confirmed and come again.
    if (anySaved) {
      auto syncing = msi::store().syncSaved();
      const bool synced = co_await std::move(syncing);
      if (!synced) {
        msi::logger.warning(
            QStringLiteral("_queueMessagesAndFlushInput: not on disk, not confirming ") +
            msi::listText(guids));
        // Takes back this batch only; GUIDs collected earlier stay pending.
        for (const QString& guid : guids) _pendingConfirmations.removeAll(guid);
      }
    }
  }
  // A refused confirmation is only logged: the mail comes again with a later poll. Only a
  // confirmation that never came back marks the channel: rebuilding it cancels the sends on it.
  try {
    auto flushing = _flushConfirmDownloads(accountGuid);
    // The limit is separate from the poll's, so a hanging confirmation holds up the loop for 10 s
    // at most. The returned bool is not looked at; only an exception marks the channel.
    co_await callWithTimeout(std::move(flushing), kConfirmTimeout);
  } catch (const std::exception& error) {
    msi::logger.warning(QStringLiteral("_queueMessagesAndFlushInput: flushConfirmDownloads ") +
                        QString::fromUtf8(error.what()));
    _channelBroken = true;
  }
}

// False when the confirmation call failed.
QCoro::Task<bool> MessageService::_flushConfirmDownloads(QString accountGuid) {
  const auto self = shared_from_this();
  if (_pendingConfirmations.isEmpty()) co_return true;
  // Taken once and never put back, whatever follows.
  QStringList guids = std::exchange(_pendingConfirmations, {});
  // The list may name a message twice, as GUIDs are appended without a check.
  guids.removeDuplicates();
  if (msi::currentAccountGuid() != accountGuid) {
    msi::logger.warning(QStringLiteral("flushConfirmDownloads: Account changed, not confirming ") +
                        msi::listText(guids));
    co_return true;
  }
  const bool access = co_await detail::haveCallAccess(CallAccess::backend);
  // True means only that no call failed: here nothing was confirmed, and the GUIDs already taken
  // are dropped.
  if (!access) co_return true;
  msi::logger.info(QStringLiteral("confirmMessageDownloaded: ") + msi::listText(guids));
  pb::ConfirmMessageDownloadedRequest request;
  msi::addGuids(request.mutable_message_guids(), guids);
  const auto client =
      makeClient<ChatMessageServiceClient>(callChannel(), detail::callInterceptors(true));
  auto call = client->confirmMessageDownloaded(std::move(request), backstopHook());
  GrpcResult<pb::ConfirmMessageDownloadedResponse> result = co_await std::move(call);
  if (!result.ok()) {
    msi::logger.severe(QStringLiteral("flushConfirmDownloads: Sending failed err=") +
                       grpcStatusText(result.status));
    co_return false;
  }
  // The response status is logged but does not change the result; only a failed call returns
  // false.
  msi::logger.info(QStringLiteral("flushConfirmDownloads: response = ") +
                   wire::responseStatusName(result.response.response_status()));
  co_return true;
}

}  // namespace mervo
