// The message transport: the one persistent channel to the message endpoint and every procedure
// of the chat-message service on it. The long poll stores each received wire message in the
// incoming table, confirms the stored ones and spools the incoming runner; sending encodes the
// model message, uploads a pending attachment first and reports a SendMessageInfo.
#pragma once

#include "api/call_frame.h"
#include "functions/change_notifier.h"
#include "functions/clock.h"
#include "model/chat_message.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace net::mervo::pb {
class ChatMessage;
}

namespace mervo {

class Attachment;
class OutgoingMessage;

// The result of one send; `guid` is the server's GUID of a completed send.
struct SendMessageInfo {
  SendMessageStatus status = SendMessageStatus::none;
  std::optional<QString> guid;
};

// JobController: the incoming runner's job after every poll pass.
class IncomingJobSpooler {
 public:
  virtual ~IncomingJobSpooler() = default;
  virtual QCoro::Task<> spoolProcessIncomingMessages(bool isFromPush, bool isSilent) = 0;
};

// OutgoingController.deleteOutgoingMessage: removes the message's record from the outgoing queue.
class OutgoingRecordRemover {
 public:
  virtual ~OutgoingRecordRemover() = default;
  virtual QCoro::Task<> deleteOutgoingMessage(std::shared_ptr<ChatMessage> message) = 0;
};

// AttachmentManager.uploadAttachment: encrypts the attachment with the message's key and uploads.
class AttachmentUploader {
 public:
  virtual ~AttachmentUploader() = default;
  virtual QCoro::Task<bool> uploadAttachment(std::shared_ptr<Attachment> attachment,
                                             std::shared_ptr<ChatMessage> message) = 0;
};

// The incoming and messages tables as the service uses them; the default is the current
// account's store.
class MessageServiceStore {
 public:
  virtual ~MessageServiceStore() = default;
  virtual QCoro::Task<bool> savePbMessage(QString guid, net::mervo::pb::ChatMessage message) = 0;
  // The messages of one answer, all or none; one after the other unless the store can do better.
  virtual QCoro::Task<std::vector<bool>> savePbMessages(
      std::vector<net::mervo::pb::ChatMessage> messages);
  // What was saved is on disk (the backend forgets what it is told was downloaded); a store
  // whose saves are durable when they answer keeps this.
  virtual QCoro::Task<bool> syncSaved();
  virtual QCoro::Task<std::shared_ptr<ChatMessage>> loadMessage(QString guid) = 0;
};

// JobController: the outgoing runner's job once the backend can be reached again after a send
// failed for want of it.
class OutgoingJobSpooler {
 public:
  virtual ~OutgoingJobSpooler() = default;
  virtual QCoro::Task<> spoolProcessOutgoingMessages() = 0;
};

// Missing ones: nothing spooled, nothing removed, every upload fails, the real store.
struct MessageServiceHooks {
  std::shared_ptr<IncomingJobSpooler> jobs;
  std::shared_ptr<OutgoingRecordRemover> outgoing;
  std::shared_ptr<AttachmentUploader> attachments;
  std::shared_ptr<MessageServiceStore> store;
  std::shared_ptr<OutgoingJobSpooler> outgoingJobs;
};
void setMessageServiceHooks(MessageServiceHooks hooks);

// The poll loop's own waits: the retry of a locked start, the pause after a channel
// re-initialisation (`reInitDelay` plus up to `reInitSpread`, at random) and the restarts of a
// poll that stopped because the backend could not be reached (`recoveryFirst`, doubled after
// each failed restart up to `recoveryMax`).
struct PollTimes {
  std::chrono::milliseconds startRetry{2'000};
  std::chrono::milliseconds reInitDelay{1'000};
  std::chrono::milliseconds reInitSpread{1'000};
  std::chrono::milliseconds recoveryFirst{1'000};
  std::chrono::milliseconds recoveryMax{30'000};

  // A hundredth of each wait.
  static PollTimes testProfile();
};

class MessageService final : public ChangeNotifier,
                             public std::enable_shared_from_this<MessageService> {
 public:
  static constexpr std::chrono::seconds kPollTimeout{300};
  static constexpr std::chrono::seconds kConfirmTimeout{10};
  static constexpr std::chrono::seconds kSendTimeout{10};
  static constexpr std::chrono::seconds kSendWithAttachmentTimeout{300};
  static constexpr int kMaxErrorPasses = 10;
  // The wait before fetching again an answer the store could not take: doubled after each
  // such answer, up to the last.
  static constexpr std::chrono::milliseconds kStoreRetryFirst{1000};
  static constexpr std::chrono::milliseconds kStoreRetryLast{30000};
  static constexpr int kFullBatch = 100;

  static const PollTimes& pollTimes();
  // Replaces the waits; none restores the standard ones.
  static void setPollTimes(std::optional<PollTimes> times);

  // The process-wide instance, made on first use.
  static MessageService& instance();
  // Whether the instance has been made.
  static bool exists();
  // Ends the instance's calls, timers and listeners and drops it (a loop still running keeps it
  // until it ends); the next instance() makes a fresh one. Before the application object goes.
  static void shutdownInstance();
  // Ends the instance's calls and timers and makes a fresh one; for tests.
  static void resetForTests();
  ~MessageService() override;

  // Clears the stop request and starts the long poll ("JobController"); does not wait.
  void receiveMessages(bool isSilent, bool oneShot);
  // Sets the stop request and starts a one-shot poll ("JobController"); does not wait.
  void throttleReceiveMessages();
  // None: a passing failure, to be retried (no connectivity or backend access, a time-out, GONE,
  // a lost connection, an earlier send of the message still running).
  QCoro::Task<std::optional<SendMessageInfo>> sendChatMessage(
      std::shared_ptr<OutgoingMessage> record);
  QCoro::Task<bool> markMessagesAsRead(QStringList guids);
  QCoro::Task<bool> markMessagesAsReadWithoutReadReceipt(QStringList guids);
  // The wire messages as received (not decoded); none on any failure.
  QCoro::Task<std::optional<std::vector<net::mervo::pb::ChatMessage>>> retrieveMessagesWithGuids(
      QStringList guids);
  QCoro::Task<bool> deleteScheduledMessages(QStringList guids);

  // The account switch: rebuilds the channel, which ends the poll in flight; an answer that
  // still arrives for the previous account is neither stored nor confirmed.
  void accountSwitched();

  bool startPolling() const { return _startPolling; }
  bool processing() const { return _processing; }
  bool sending() const { return _sending; }

  // The inner state, for tests and diagnostics.
  bool initialized() const { return _initialized; }
  bool polling() const { return _polling; }
  bool stopRequested() const { return _stopRequest; }
  bool oneShotMode() const { return _oneShotMode; }
  bool channelBroken() const { return _channelBroken; }
  bool retryTimerRunning() const;
  // A stopped poll waits for its restart, or a send for the backend to be reachable again.
  bool pollRecoveryPending() const { return _pollRecovery; }
  bool sendRecoveryPending() const { return _sendRecovery; }
  bool recoveryTimerRunning() const;
  // The wait before the next restart of a stopped poll.
  std::chrono::milliseconds nextRecoveryDelay() const;
  int errorCount() const { return _errorCount; }
  // Counts the channels built, the first at construction.
  int channelNumber() const { return _channelNumber; }
  std::size_t inFlightCount() const;

 private:
  MessageService();
  void _initialize();
  void shutdown();

  void setStartPolling(bool value);
  void setProcessing(bool value);
  void setSending(bool value);

  void _reInitClientChannel();
  void watchChannelState();
  void _deviceStateChanged();
  void _applicationStateChanged();
  void _resetStartPollingLock();

  // Restarts of a poll stopped for want of the backend, and the wake-up of waiting sends.
  bool mayRecover() const;
  void scheduleRecovery();
  void recoverNow(const QString& reason);
  void backendReached();

  QCoro::Task<> _longPollMessages(QString caller, bool isSilent, bool oneShot);
  // Whether the pass counts as an error.
  QCoro::Task<bool> classifyPass(std::optional<int> status);
  QCoro::Task<std::optional<int>> _getNewMessages(QString caller);
  QCoro::Task<> _queueMessagesAndFlushInput(std::vector<net::mervo::pb::ChatMessage> messages,
                                            QString accountGuid, quint64 pass);
  QCoro::Task<bool> _flushConfirmDownloads(QString accountGuid);

  struct SendAttempt;
  QCoro::Task<std::optional<SendMessageInfo>> guardedSend(std::shared_ptr<ChatMessage> message,
                                                          std::shared_ptr<SendAttempt> attempt);
  QCoro::Task<std::optional<SendMessageInfo>> _sendMessage(std::shared_ptr<ChatMessage> message);
  QCoro::Task<bool> markRead(QStringList guids, bool withReceipt);

  // The channel for the next call, and the number that names it in log lines.
  GrpcChannel& callChannel();

  // GUIDs of completed sends, each with the server's GUID when a send completed after its
  // caller had given up on it. Only grows.
  std::map<QString, std::optional<QString>> _sentGuids;
  // GUIDs whose send still runs.
  std::set<QString> _sendsInFlight;
  bool _initialized = false;
  bool _stopRequest = false;
  bool _polling = false;
  bool _oneShotMode = false;
  bool _morePending = false;
  bool _startPolling = false;
  bool _lastNotifiedStartPolling = false;
  bool _sending = false;
  bool _lastNotifiedSending = false;
  bool _processing = false;
  bool _lastNotifiedProcessing = false;
  bool _online = true;
  bool _channelBroken = false;
  bool _wasFrozen = false;
  // The pass that ended the loop found the backend unreachable.
  bool _stoppedUnreachable = false;
  // The poll loop's passes by number: a pass whose stored messages had their processing job
  // spooled ahead of their confirmation spools none at its end.
  quint64 _pass = 0;
  quint64 _spooledPass = 0;
  bool _passSilent = false;
  bool _pollRecovery = false;
  bool _sendRecovery = false;
  std::chrono::milliseconds _recoveryDelay{0};
  std::unique_ptr<ClockTimer> _recoveryTimer;
  int _errorCount = 0;
  // Answers in a row of which nothing could be stored.
  int _storeFailures = 0;
  std::unique_ptr<ClockTimer> _retryTimer;
  std::unique_ptr<ServiceChannel> _messageClientChannel;
  int _channelNumber = 0;
  int _lastChannelState = -1;
  std::unique_ptr<ClockTimer> _stateTimer;
  QStringList _pendingConfirmations;
  ChangeSubscription _deviceListener;
  ChangeSubscription _applicationListener;
};

}  // namespace mervo
