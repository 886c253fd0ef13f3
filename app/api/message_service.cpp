#include "api/message_service.h"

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

namespace {

namespace pb = ::net::mervo::pb;
using namespace std::chrono_literals;

const Logger messageServiceLogger(QStringLiteral("MessageService"));

QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString listText(const QStringList& items) {
  return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString currentAccountGuid() {
  const auto account = currentAccount();
  return account ? account->guid() : QString();
}

template <class Field>
void addGuids(Field* field, const QStringList& guids) {
  for (const QString& guid : guids) field->Add(guid.toStdString());
}

// The store of the current account.
class CurrentAccountMessageStore final : public MessageServiceStore {
 public:
  QCoro::Task<bool> savePbMessage(QString guid, pb::ChatMessage message) override {
    auto saving = IncomingDbProvider::instance().savePbMessage(guid, std::move(message));
    const bool saved = co_await std::move(saving);
    co_return saved;
  }
  QCoro::Task<std::vector<bool>> savePbMessages(std::vector<pb::ChatMessage> messages) override {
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

MessageServiceHooks& hooks() {
  static MessageServiceHooks installed;
  return installed;
}

MessageServiceStore& store() {
  static CurrentAccountMessageStore accountStore;
  return hooks().store ? *hooks().store : accountStore;
}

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
  return "UNKNOWN";
}

}  // namespace

void setMessageServiceHooks(MessageServiceHooks installed) {
  hooks() = std::move(installed);
}

struct MessageService::SendAttempt {
  // The caller stopped waiting (its time-out passed).
  bool abandoned = false;
};

// --- life ---

namespace {
PollTimes& installedPollTimes() {
  static PollTimes times;
  return times;
}
}  // namespace

PollTimes PollTimes::testProfile() {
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
    slot->shutdown();
    slot.reset();
  }
}

void MessageService::resetForTests() {
  shutdownInstance();
}

MessageService::MessageService() : ChangeNotifier(&messageServiceLogger) {}

MessageService::~MessageService() {
  shutdown();
}

void MessageService::_initialize() {
  messageServiceLogger.fine(QStringLiteral("initialize: called."));
  _polling = false;
  _stopRequest = false;
  _reInitClientChannel();
  DeviceState& device = DeviceState::instance();
  _online = device.online();
  _deviceListener.listen(&device, [this] { _deviceStateChanged(); });
  _applicationListener.listen(&ApplicationState::instance(),
                              [this] { _applicationStateChanged(); });
  _initialized = true;
}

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
  _startPolling = value;
  if (value != _lastNotifiedStartPolling) {
    _lastNotifiedStartPolling = value;
    notifyListeners(QStringLiteral("startPolling => ") + boolText(value));
  }
}

void MessageService::setProcessing(bool value) {
  _processing = value;
  if (value != _lastNotifiedProcessing) {
    _lastNotifiedProcessing = value;
    notifyListeners(QStringLiteral("processing => ") + boolText(value));
  }
}

void MessageService::setSending(bool value) {
  _sending = value;
  if (value != _lastNotifiedSending) {
    _lastNotifiedSending = value;
    notifyListeners(QStringLiteral("sending => ") + boolText(value));
  }
}

bool MessageService::retryTimerRunning() const {
  return _retryTimer && _retryTimer->isActive();
}

bool MessageService::recoveryTimerRunning() const {
  return _recoveryTimer && _recoveryTimer->isActive();
}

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
  messageServiceLogger.info(QStringLiteral("_reInitClientChannel"));
  // Closing ends every call on it (and on its aged predecessors) with CANCELLED, not awaited.
  if (_initialized && _messageClientChannel) _messageClientChannel->close();
  const Server endpoint = ApplicationConfiguration::instance().messageServer();
  _messageClientChannel =
      std::make_unique<ServiceChannel>(ChannelVariant::messageChannel, endpoint);
  ++_channelNumber;
  _lastChannelState = -1;
  watchChannelState();
}

// Follows the connection state of the current channel; READY clears channel broken and, while a
// stopped poll or a send waits for the backend, restarts them at once. While they wait the
// channel is asked to connect, or an idle channel would never report READY.
void MessageService::watchChannelState() {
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
        if (int(state) == _lastChannelState) return;
        // Only a connection made again counts, not the first look at a new channel.
        const bool reconnected = _lastChannelState >= 0;
        _lastChannelState = int(state);
        messageServiceLogger.info(QStringLiteral("gRPC: ") +
                                  QLatin1String(channelStateName(state)));
        if (state != GRPC_CHANNEL_READY) return;
        _channelBroken = false;
        if (waiting && reconnected) recoverNow(QStringLiteral("gRPC READY"));
      },
      true);
}

GrpcChannel& MessageService::callChannel() {
  return _messageClientChannel->channelForCall();
}

void MessageService::_deviceStateChanged() {
  const bool online = DeviceState::instance().online();
  if (online == _online) return;
  _online = online;
  if (online) {
    _reInitClientChannel();
    _channelBroken = false;
    if (_pollRecovery || _sendRecovery) recoverNow(QStringLiteral("connectivity"));
  }
}

void MessageService::_applicationStateChanged() {
  if (ApplicationState::instance().wasFrozen()) _wasFrozen = true;
  if (_wasFrozen)
    messageServiceLogger.info(QStringLiteral("_applicationStateChanged: In wasFrozen state"));
}

void MessageService::accountSwitched() {
  messageServiceLogger.info(QStringLiteral("accountSwitched: rebuilding the channel"));
  _pendingConfirmations.clear();
  _reInitClientChannel();
}

// --- long poll ---

void MessageService::receiveMessages(bool isSilent, bool oneShot) {
  _stopRequest = false;
  runDetached(_longPollMessages(QStringLiteral("JobController"), isSilent, oneShot),
              QStringLiteral("_longPollMessages"));
}

void MessageService::throttleReceiveMessages() {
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
  _pollRecovery = true;
  if (!mayRecover()) {
    messageServiceLogger.info(
        QStringLiteral("_longPollMessages: Backend unreachable - waiting for connectivity"));
    return;
  }
  _recoveryDelay = nextRecoveryDelay();
  messageServiceLogger.info(QStringLiteral("_longPollMessages: Backend unreachable - restart in ") +
                            QString::number(_recoveryDelay.count()) + QStringLiteral(" ms"));
  _recoveryTimer = Clock::instance().createTimer();
  _recoveryTimer->start(_recoveryDelay, [this] { recoverNow(QStringLiteral("Recovery")); });
}

void MessageService::recoverNow(const QString& reason) {
  _recoveryTimer.reset();  // may be the running callback's own timer
  const bool poll = std::exchange(_pollRecovery, false);
  const bool sends = std::exchange(_sendRecovery, false);
  messageServiceLogger.info(QStringLiteral("recovery: (") + reason + QStringLiteral(") poll = ") +
                            boolText(poll) + QStringLiteral(", sends = ") + boolText(sends));
  if (sends) {
    if (const auto& outgoingJobs = hooks().outgoingJobs) {
      runDetached(outgoingJobs->spoolProcessOutgoingMessages(),
                  QStringLiteral("processOutgoingMessages"));
    }
  }
  if (!poll) return;
  if (!mayRecover()) {
    _pollRecovery = true;
    return;
  }
  _stopRequest = false;
  runDetached(_longPollMessages(reason, false, false), QStringLiteral("_longPollMessages"));
}

// An answer came: the next failure starts its back-off afresh, and waiting sends go now.
void MessageService::backendReached() {
  _recoveryDelay = std::chrono::milliseconds(0);
  if (_sendRecovery) recoverNow(QStringLiteral("Backend reached"));
}

void MessageService::_resetStartPollingLock() {
  messageServiceLogger.fine(QStringLiteral("_resetStartPollingLock triggered"));
  _retryTimer.reset();  // the running callback may drop its own timer
  _startPolling = false;
  runDetached(_longPollMessages(QStringLiteral("Alarm"), false, false),
              QStringLiteral("_longPollMessages"));
}

QCoro::Task<> MessageService::_longPollMessages(QString caller, bool isSilent, bool oneShot) {
  const auto self = shared_from_this();  // lives while the loop runs
  messageServiceLogger.info(QStringLiteral("_longPollMessages: (") + caller +
                            QStringLiteral(") isSilent = ") + boolText(isSilent) +
                            QStringLiteral(", oneShot = ") + boolText(oneShot));
  if (!currentAccount()) {
    messageServiceLogger.warning(QStringLiteral("_longPollMessages: Account not ready"));
    co_return;
  }
  if (!DeviceState::instance().online()) {
    messageServiceLogger.warning(
        QStringLiteral("_longPollMessages: connectivity = false, backendAccess = ") +
        boolText(ApplicationState::instance().haveBackendAccess()));
    _channelBroken = true;
  }
  if (_startPolling) {
    if (!_wasFrozen) {
      if (!retryTimerRunning()) {
        messageServiceLogger.info(QStringLiteral("_longPollMessages: Locked. Retry in ") +
                                  QString::number(pollTimes().startRetry.count()) +
                                  QStringLiteral(" ms"));
        _retryTimer = Clock::instance().createTimer();
        _retryTimer->start(pollTimes().startRetry, [this] { _resetStartPollingLock(); });
      }
      co_return;
    }
    messageServiceLogger.warning(
        QStringLiteral("_longPollMessages: Lock released after frozen state"));
  }
  _retryTimer.reset();
  _wasFrozen = false;
  setStartPolling(true);
  if (_stopRequest) {
    messageServiceLogger.info(QStringLiteral("_longPollMessages: Stop requested"));
    _stopRequest = false;
    _oneShotMode = true;
  }
  if (_polling) {
    messageServiceLogger.info(QStringLiteral("_longPollMessages: Loop locked"));
    if (oneShot != _oneShotMode) {
      _oneShotMode = ApplicationState::instance().appIsInForeground() ? false : oneShot;
      messageServiceLogger.info(QStringLiteral("_longPollMessages: Switch oneShot => ") +
                                boolText(_oneShotMode));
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
    if (!_polling || _stopRequest) {
      _polling = false;
      messageServiceLogger.info(QStringLiteral("_longPollMessages done"));
      if (std::exchange(_stoppedUnreachable, false)) scheduleRecovery();
      co_return;
    }
    if (_channelBroken) {
      messageServiceLogger.fine(QStringLiteral("_longPollMessages: reInitClientChannel"));
      _reInitClientChannel();
      std::mt19937 random{std::random_device{}()};
      const PollTimes& times = pollTimes();
      const auto spread = std::max<qint64>(0, qint64(times.reInitSpread.count()) - 1);
      const auto delay =
          times.reInitDelay +
          std::chrono::milliseconds(std::uniform_int_distribution<qint64>(0, spread)(random));
      messageServiceLogger.info(QStringLiteral("_longPollMessages: ") +
                                QString::number(delay.count()) +
                                QStringLiteral(" ms re-init delay"));
      co_await Clock::instance().sleep(delay);
    }
    if (_startPolling) {
      _startPolling = false;
      if (_lastNotifiedStartPolling) {
        _lastNotifiedStartPolling = false;
        notifyListeners(QStringLiteral("startPolling => false"));
      }
    }
    messageServiceLogger.info(QStringLiteral("_getNewMessages: Using get timeout = ") +
                              QString::number(kPollTimeout.count()));
    std::optional<int> status;
    const quint64 pass = ++_pass;
    _passSilent = isSilent;
    try {
      auto fetching = _getNewMessages(caller);
      status = co_await callWithTimeout(std::move(fetching), kPollTimeout);
    } catch (const std::exception& error) {
      messageServiceLogger.warning(QStringLiteral("_longPollMessages: _getNewMessages ") +
                                   QString::fromUtf8(error.what()));
      _channelBroken = true;
      status.reset();
    }
    const bool errorPass = co_await classifyPass(status);
    if (const auto& jobs = hooks().jobs; jobs && _spooledPass != pass) {
      auto spooling = jobs->spoolProcessIncomingMessages(false, isSilent);
      co_await std::move(spooling);
    }
    if (_oneShotMode) _stopRequest = !_morePending;
    if (errorPass) {
      if (!_stopRequest) {
        ++_errorCount;
        if (_errorCount > kMaxErrorPasses) {
          messageServiceLogger.warning(
              QStringLiteral("_longPollMessages: errorCount exceeds 10 - giving up"));
          _stopRequest = true;
          _stoppedUnreachable = true;
        } else {
          messageServiceLogger.warning(QStringLiteral("_longPollMessages: errorCount = ") +
                                       QString::number(_errorCount));
        }
      }
    } else {
      messageServiceLogger.info(QStringLiteral("_longPollMessages: errorCount reset"));
      _errorCount = 0;
    }
    // The server gives an answer that was not confirmed again at once: with a store that
    // takes nothing (a full disk) the fetches would follow each other without a pause.
    if (_storeFailures > 0 && _polling && !_stopRequest) {
      const int doublings = std::min(_storeFailures - 1, 5);
      const auto wait = std::min(kStoreRetryFirst * (1 << doublings), kStoreRetryLast);
      messageServiceLogger.warning(
          QStringLiteral("_longPollMessages: nothing of the answer was stored - next fetch in ") +
          QString::number(wait.count()) + QStringLiteral(" ms"));
      co_await Clock::instance().sleep(wait);
    }
  }
}

// A stop for want of the backend (SERVICE_UNAVAILABLE, an unknown connection issue, a killed
// channel) is followed by a restart with back-off.
QCoro::Task<bool> MessageService::classifyPass(std::optional<int> status) {
  _stoppedUnreachable = false;
  if (!status) co_return true;
  switch (*status) {
    case pb::RESPONSE_STATUS_OK:
    case pb::RESPONSE_STATUS_GATEWAY_TIMEOUT:
    case pb::RESPONSE_STATUS_NOT_FOUND:
      backendReached();
      co_return false;
    case pb::RESPONSE_STATUS_TIMEOUT:
      messageServiceLogger.info(QStringLiteral("ClientChannel possibly killed!"));
      _stopRequest = true;
      _stoppedUnreachable = true;
      co_return false;
    case pb::RESPONSE_STATUS_UNKNOWN_ERROR:
      _channelBroken = true;
      messageServiceLogger.info(QStringLiteral("Unknown connection issue"));
      _stopRequest = true;
      _stoppedUnreachable = true;
      co_return false;
    case pb::RESPONSE_STATUS_INTERNAL_ERROR:
      _channelBroken = true;
      messageServiceLogger.info(QStringLiteral("Unknown backend issue - try again"));
      co_return true;
    case pb::RESPONSE_STATUS_SERVICE_UNAVAILABLE:
      _channelBroken = true;
      messageServiceLogger.info(QStringLiteral("Cannot connect!"));
      _stopRequest = true;
      _stoppedUnreachable = true;
      co_return false;
    case pb::RESPONSE_STATUS_UNAUTHORIZED:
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
      messageServiceLogger.warning(QStringLiteral("_longPollMessages: Result = ") +
                                   wire::responseStatusName(*status));
      co_return true;
  }
}

QCoro::Task<std::optional<int>> MessageService::_getNewMessages(QString caller) {
  const auto self = shared_from_this();
  const bool access = co_await detail::haveCallAccess(CallAccess::backend);
  if (!access) co_return std::nullopt;
  _morePending = false;
  // The answer belongs to the account the call was made for.
  const QString accountGuid = currentAccountGuid();
  const quint64 pass = _pass;
  const int number = _channelNumber;
  const auto client =
      makeClient<ChatMessageServiceClient>(callChannel(), detail::callInterceptors(true));
  auto call = client->getNewMessages(pb::Empty(), backstopHook());
  GrpcResult<pb::NewMessagesResponse> result = co_await std::move(call);
  auto renewing =
      detail::renewedTokenAfter(result.status.error_code(), QStringLiteral("_getNewMessages"));
  const bool renewed = co_await std::move(renewing);
  if (renewed && accountGuid == currentAccountGuid()) {
    const auto again =
        makeClient<ChatMessageServiceClient>(callChannel(), detail::callInterceptors(true));
    auto retry = again->getNewMessages(pb::Empty(), backstopHook());
    result = co_await std::move(retry);
  }
  const QString prefix = QStringLiteral("getNewMessages: (") + caller +
                         QStringLiteral(") client ") + QString::number(number);
  if (!result.ok()) {
    messageServiceLogger.warning(prefix + QStringLiteral(" returned: ") +
                                 grpcStatusText(result.status));
    co_return grpcErrorRule(result.status).pollStatus;
  }
  const int status = result.response.response_status();
  messageServiceLogger.info(prefix + QStringLiteral(" - ") + wire::responseStatusName(status));
  setProcessing(true);
  _channelBroken = false;
  if (status == pb::RESPONSE_STATUS_OK) {
    const int count = result.response.chat_messages_size();
    messageServiceLogger.info(QStringLiteral("getNewMessages: # messages = ") +
                              QString::number(count));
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
  for (const auto& message : messages) guids << QString::fromStdString(message.guid());
  if (currentAccountGuid() != accountGuid) {
    messageServiceLogger.warning(
        QStringLiteral("_queueMessagesAndFlushInput: Account changed, not saving ") +
        guids.value(0));
  } else {
    // Confirmed only once committed: the backend forgets what it was told was downloaded.
    auto saving = store().savePbMessages(std::move(messages));
    const std::vector<bool> saved = co_await std::move(saving);
    bool anySaved = false;
    for (qsizetype i = 0; i < guids.size(); ++i) {
      if (std::size_t(i) < saved.size() && saved[std::size_t(i)]) {
        _pendingConfirmations << guids[i];
        anySaved = true;
      } else {
        messageServiceLogger.warning(
            QStringLiteral("_queueMessagesAndFlushInput: Failed to save ") + guids[i]);
      }
    }
    _storeFailures = anySaved || guids.isEmpty() ? 0 : _storeFailures + 1;
    // What is committed may be processed while the confirmation is on its way: the pass's job
    // goes now instead of after the round trip.
    const auto jobs = hooks().jobs;
    if (jobs && anySaved && pass == _pass && _spooledPass != pass) {
      _spooledPass = pass;
      auto spooling = jobs->spoolProcessIncomingMessages(false, _passSilent);
      co_await std::move(spooling);
    }
    // The commit only appended to the log: it reaches the disk (in a worker, while processing
    // goes on) before the backend is told. Unsynced, they are not confirmed and come again.
    if (anySaved) {
      auto syncing = store().syncSaved();
      const bool synced = co_await std::move(syncing);
      if (!synced) {
        messageServiceLogger.warning(
            QStringLiteral("_queueMessagesAndFlushInput: not on disk, not confirming ") +
            listText(guids));
        for (const QString& guid : guids) _pendingConfirmations.removeAll(guid);
      }
    }
  }
  try {
    auto flushing = _flushConfirmDownloads(accountGuid);
    const bool flushed = co_await callWithTimeout(std::move(flushing), kConfirmTimeout);
    if (!flushed) _channelBroken = true;
  } catch (const std::exception& error) {
    messageServiceLogger.warning(
        QStringLiteral("_queueMessagesAndFlushInput: flushConfirmDownloads ") +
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
  guids.removeDuplicates();
  if (currentAccountGuid() != accountGuid) {
    messageServiceLogger.warning(
        QStringLiteral("flushConfirmDownloads: Account changed, not confirming ") +
        listText(guids));
    co_return true;
  }
  const bool access = co_await detail::haveCallAccess(CallAccess::backend);
  if (!access) co_return true;
  messageServiceLogger.info(QStringLiteral("confirmMessageDownloaded: ") + listText(guids));
  pb::ConfirmMessageDownloadedRequest request;
  addGuids(request.mutable_message_guids(), guids);
  const auto client =
      makeClient<ChatMessageServiceClient>(callChannel(), detail::callInterceptors(true));
  auto call = client->confirmMessageDownloaded(std::move(request), backstopHook());
  GrpcResult<pb::ConfirmMessageDownloadedResponse> result = co_await std::move(call);
  if (!result.ok()) {
    messageServiceLogger.severe(QStringLiteral("flushConfirmDownloads: Sending failed err=") +
                                grpcStatusText(result.status));
    co_return false;
  }
  messageServiceLogger.info(QStringLiteral("flushConfirmDownloads: response = ") +
                            wire::responseStatusName(result.response.response_status()));
  co_return true;
}

// --- sending ---

QCoro::Task<std::optional<SendMessageInfo>> MessageService::sendChatMessage(
    std::shared_ptr<OutgoingMessage> record) {
  const auto self = shared_from_this();
  if (!record || !record->chatMessage) {
    messageServiceLogger.warning(QStringLiteral("sendChatMessage: cm = null"));
    co_return SendMessageInfo{SendMessageStatus::badRequest, std::nullopt};
  }
  const auto message = record->chatMessage;
  const QString guid = message->guid();
  if (const auto sent = _sentGuids.find(guid); sent != _sentGuids.end()) {
    messageServiceLogger.warning(QStringLiteral("sendChatMessage: ") + guid +
                                 QStringLiteral(" already processed!"));
    co_return SendMessageInfo{SendMessageStatus::completed, sent->second};
  }
  // A send that passed its time-out runs on: a second one would upload and send again.
  if (_sendsInFlight.contains(guid)) {
    messageServiceLogger.warning(QStringLiteral("sendChatMessage: ") + guid +
                                 QStringLiteral(" is still being sent"));
    co_return std::nullopt;
  }
  const auto timeout = message->hasAttachments() ? kSendWithAttachmentTimeout : kSendTimeout;
  messageServiceLogger.info(QStringLiteral("sendChatMessage: Use timeout = ") +
                            QString::number(timeout.count()));
  auto attempt = std::make_shared<SendAttempt>();
  std::optional<SendMessageInfo> result;
  try {
    auto sending = guardedSend(message, attempt);
    result = co_await callWithTimeout(std::move(sending), timeout);
  } catch (const std::exception& error) {
    messageServiceLogger.warning(QStringLiteral("sendChatMessage: ") +
                                 QString::fromUtf8(error.what()));
    attempt->abandoned = true;
    _channelBroken = true;
    co_return std::nullopt;
  }
  if (result && result->status == SendMessageStatus::completed) {
    _sentGuids.emplace(guid, std::nullopt);
    _channelBroken = false;
  }
  co_return result;
}

QCoro::Task<std::optional<SendMessageInfo>> MessageService::guardedSend(
    std::shared_ptr<ChatMessage> message, std::shared_ptr<SendAttempt> attempt) {
  const auto self = shared_from_this();
  const QString guid = message->guid();
  _sendsInFlight.insert(guid);
  std::optional<SendMessageInfo> result;
  try {
    auto sending = _sendMessage(message);
    result = co_await std::move(sending);
  } catch (...) {
    _sendsInFlight.erase(guid);
    throw;
  }
  _sendsInFlight.erase(guid);
  // Completed after its caller gave up: the next attempt learns the server's GUID, no resend.
  if (attempt->abandoned && result && result->status == SendMessageStatus::completed) {
    messageServiceLogger.info(QStringLiteral("sendChatMessage: late completion of ") + guid);
    _sentGuids.emplace(guid, result->guid);
  }
  co_return result;
}

QCoro::Task<std::optional<SendMessageInfo>> MessageService::_sendMessage(
    std::shared_ptr<ChatMessage> message) {
  using S = SendMessageStatus;
  if (!DeviceState::instance().online()) {
    messageServiceLogger.warning(QStringLiteral("_sendMessage: no connectivity"));
    _channelBroken = true;
    _sendRecovery = true;
    co_return std::nullopt;
  }
  setSending(true);
  const bool access = co_await detail::haveCallAccess(CallAccess::backend);
  if (!access) {
    // A passing state (a failed host look-up, a slow token refresh): retried, not final.
    setSending(false);
    _sendRecovery = true;
    co_return std::nullopt;
  }
  _channelBroken = false;
  auto encoding = messageToPb(message);
  const std::optional<pb::ChatMessage> wire = co_await std::move(encoding);
  if (!wire) {
    messageServiceLogger.warning(QStringLiteral("_sendMessage: pbCm = null"));
    setSending(false);
    co_return SendMessageInfo{S::badRequest, std::nullopt};
  }
  const auto& data = message->chatMessageData;
  const MessageContentType contentType = data ? data->contentType : MessageContentType::unspecified;
  if (message->type == ChatMessageType::regularMessage &&
      contentType != MessageContentType::legacyControlMessage) {
    std::shared_ptr<ChatMessage> target = message;
    if (contentType != MessageContentType::deleteMessage &&
        contentType != MessageContentType::editMessage &&
        contentType != MessageContentType::tapBack) {
      auto loading = store().loadMessage(message->guid());
      auto stored = co_await std::move(loading);
      if (!stored) {
        setSending(false);
        co_return SendMessageInfo{S::error, std::nullopt};
      }
      stored->key = message->key;
      stored->iv = message->iv;
      target = stored;
    }
    const auto attachment = target->attachment();
    if (attachment && attachment->requiresUpload) {
      bool uploaded = false;
      if (const auto& uploader = hooks().attachments) {
        auto uploading = uploader->uploadAttachment(attachment, target);
        uploaded = co_await std::move(uploading);
      }
      if (!uploaded) {
        messageServiceLogger.severe(
            QStringLiteral("_sendMessage: ERROR: Could not upload attachment"));
        setSending(false);
        co_return SendMessageInfo{S::attachmentError, std::nullopt};
      }
    }
  } else {
    messageServiceLogger.info(QStringLiteral("_sendMessage -> not a regularMessage"));
  }

  pb::SendMessageRequest request;
  *request.mutable_message() = *wire;
  const int number = _channelNumber;
  const auto client =
      makeClient<ChatMessageServiceClient>(callChannel(), detail::callInterceptors(true));
  auto call = client->sendMessage(request, backstopHook());
  GrpcResult<pb::SendMessageResponse> result = co_await std::move(call);
  auto renewing =
      detail::renewedTokenAfter(result.status.error_code(), QStringLiteral("_sendMessage"));
  const bool renewed = co_await std::move(renewing);
  if (renewed) {
    // The same GUID again: the server answers a repeat with the GUID of the first.
    const auto again =
        makeClient<ChatMessageServiceClient>(callChannel(), detail::callInterceptors(true));
    auto retry = again->sendMessage(std::move(request), backstopHook());
    result = co_await std::move(retry);
  }
  messageServiceLogger.info(QStringLiteral("_sendMessage: (sendChatMessage) client ") +
                            QString::number(number) + QLatin1Char(' ') +
                            (result.ok()
                                 ? wire::responseStatusName(result.response.response_status())
                                 : grpcStatusText(result.status)));
  if (!result.ok()) {
    messageServiceLogger.warning(QStringLiteral("_sendMessage: ") + QString::number(number) +
                                 QStringLiteral(" returned: ") + grpcStatusText(result.status));
    const GrpcErrorRule rule = grpcErrorRule(result.status);
    std::optional<SendMessageInfo> mapped;
    switch (rule.sendAction) {
      case SendErrorAction::status:
        mapped = SendMessageInfo{rule.sendStatus, std::nullopt};
        break;
      case SendErrorAction::noAnswer:
        _sendRecovery = true;
        break;
      case SendErrorAction::accountDeleted: {
        auto handling =
            ApplicationState::instance().deviceOrAccountWasDeleted(QStringLiteral("_sendMessage"));
        co_await std::move(handling);
        mapped = SendMessageInfo{S::gone, std::nullopt};
        break;
      }
      case SendErrorAction::tooLarge: {
        messageServiceLogger.severe(QStringLiteral("_sendMessage: Sending ") + message->guid() +
                                    QStringLiteral(" returned critical resourceExhausted"));
        if (const auto& outgoing = hooks().outgoing) {
          auto removing = outgoing->deleteOutgoingMessage(message);
          co_await std::move(removing);
        }
        mapped = SendMessageInfo{S::tooLarge, std::nullopt};
        break;
      }
    }
    _sending = false;
    notifyListeners(QStringLiteral("_sendMessage failed."));
    co_return mapped;
  }
  _sending = false;
  const int status = result.response.response_status();
  _sendRecovery = false;
  _recoveryDelay = std::chrono::milliseconds(0);
  if (status == pb::RESPONSE_STATUS_OK) {
    notifyListeners(QStringLiteral("_sendMessage done."));
    co_return SendMessageInfo{S::completed, QString::fromStdString(result.response.guid())};
  }
  if (status == pb::RESPONSE_STATUS_GONE) {
    auto handling =
        ApplicationState::instance().deviceOrAccountWasDeleted(QStringLiteral("_sendMessage"));
    co_await std::move(handling);
    co_return std::nullopt;
  }
  notifyListeners(QStringLiteral("_sendMessage failed."));
  co_return SendMessageInfo{statusFromPb(status), std::nullopt};
}

// --- the smaller calls ---

QCoro::Task<bool> MessageService::markMessagesAsRead(QStringList guids) {
  return markRead(std::move(guids), true);
}

QCoro::Task<bool> MessageService::markMessagesAsReadWithoutReadReceipt(QStringList guids) {
  return markRead(std::move(guids), false);
}

QCoro::Task<bool> MessageService::markRead(QStringList guids, bool withReceipt) {
  const auto self = shared_from_this();
  const bool access = co_await detail::haveCallAccess(CallAccess::backend);
  if (!access) co_return false;
  const auto client =
      makeClient<ChatMessageServiceClient>(callChannel(), detail::callInterceptors(true));
  GrpcResult<pb::MarkMessagesReadResponse> result;
  if (withReceipt) {
    pb::MarkMessagesReadRequest request;
    addGuids(request.mutable_message_guids(), guids);
    auto call = client->markMessagesRead(std::move(request), backstopHook());
    result = co_await std::move(call);
  } else {
    pb::MarkMessagesReadWithoutRRRequest request;
    addGuids(request.mutable_message_guids(), guids);
    auto call = client->markMessagesReadWithoutReadReceipt(std::move(request), backstopHook());
    result = co_await std::move(call);
  }
  if (!result.ok()) {
    messageServiceLogger.severe(
        (withReceipt ? QStringLiteral("markMessagesAsRead: Sending failed err=")
                     : QStringLiteral("markMessagesAsReadWithoutReadReceipt: Sending "
                                      "failed err=")) +
        grpcStatusText(result.status));
    co_return false;
  }
  co_return result.response.response_status() == pb::RESPONSE_STATUS_OK;
}

QCoro::Task<std::optional<std::vector<pb::ChatMessage>>> MessageService::retrieveMessagesWithGuids(
    QStringList guids) {
  const auto self = shared_from_this();
  using Messages = std::vector<pb::ChatMessage>;
  if (!currentAccount()) co_return std::optional<Messages>();
  const bool access = co_await detail::haveCallAccess(CallAccess::backend);
  if (!access) co_return std::optional<Messages>();
  pb::GetMessageRequest request;
  addGuids(request.mutable_guids(), guids);
  const auto client =
      makeClient<ChatMessageServiceClient>(callChannel(), detail::callInterceptors(true));
  auto call = client->getMessage(std::move(request), backstopHook());
  GrpcResult<pb::GetMessageResponse> result = co_await std::move(call);
  if (!result.ok()) {
    messageServiceLogger.warning(
        QStringLiteral("retrieveMessagesWithGuids: could not retrieve messages=") +
        grpcStatusText(result.status));
    co_return std::optional<Messages>();
  }
  const int status = result.response.response_status();
  if (status != pb::RESPONSE_STATUS_OK) {
    messageServiceLogger.warning(QStringLiteral("retrieveMessagesWithGuids: ") +
                                 wire::responseStatusName(status));
    co_return std::optional<Messages>();
  }
  co_return std::optional<Messages>(
      Messages(result.response.chat_messages().begin(), result.response.chat_messages().end()));
}

QCoro::Task<bool> MessageService::deleteScheduledMessages(QStringList guids) {
  const auto self = shared_from_this();
  if (guids.isEmpty()) co_return false;
  const bool access = co_await detail::haveCallAccess(CallAccess::backend);
  if (!access) co_return false;
  messageServiceLogger.info(
      QStringLiteral("deleteScheduledMessages: Will delete scheduled messages: ") +
      listText(guids));
  pb::RemoveScheduledMessagesRequest request;
  addGuids(request.mutable_guids(), guids);
  const auto client =
      makeClient<ChatMessageServiceClient>(callChannel(), detail::callInterceptors(true));
  auto call = client->removeScheduledMessages(std::move(request), backstopHook());
  GrpcResult<pb::RemoveScheduledMessagesResponse> result = co_await std::move(call);
  if (!result.ok()) {
    messageServiceLogger.severe(QStringLiteral("deleteScheduledMessages: error = ") +
                                grpcStatusText(result.status));
    co_return false;
  }
  messageServiceLogger.info(QStringLiteral("deleteScheduledMessages: response: ") +
                            messageText(result.response));
  co_return result.response.response_status() == pb::RESPONSE_STATUS_OK;
}

}  // namespace mervo
