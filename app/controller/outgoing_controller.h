// The outgoing queue (table outgoing): everything the client has to tell the backend on the
// user's behalf is enqueued here as an OutgoingMessage and sent by the runner, one record after
// the other, with the read marks of a pass gathered into one call per kind.
#pragma once

#include "controller/run_guard.h"
#include "functions/change_notifier.h"
#include "functions/clock.h"
#include "functions/date_time.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace mervo {

class Chat;
class ChatMessage;
class Group;
class OutgoingMessage;
enum class OutgoingMessageType;

// The outcome of one send: true done, false a counted failure, none no answer (not counted).
using SendResult = std::optional<bool>;

class OutgoingController : public ChangeNotifier {
 public:
  static constexpr qint64 kMaxSendTries = 5;

  static OutgoingController& instance();
  static bool exists();
  // A fresh instance on next use; for tests.
  static void resetForTests();
  ~OutgoingController() override;

  // Called with a stored message's GUID once SendMessage has answered OK for it, before its new
  // GUID is written: a test ends the process there. Does nothing unless set.
  static void setSentBeforeRenameHookForTests(std::function<void(const QString& guid)> hook);

  // Enqueue operations: each stores one record (with notification, which starts a run) and
  // yields the flag of the save.
  // Without `notify` the caller tells of the record with recordQueued once it is committed.
  QCoro::Task<bool> addOutgoingMessage(std::shared_ptr<ChatMessage> message, bool notify = true);
  // The queue's notification of a record saved without one.
  void recordQueued(const QString& guid);
  QCoro::Task<bool> addOutgoingCreateGroupMessage(std::shared_ptr<Group> group,
                                                  std::optional<QString> invitationMessage);
  struct GroupChanges {
    std::optional<QStringList> addedMembers;
    std::optional<QStringList> removedMembers;
    std::optional<QStringList> addedAdmins;
    std::optional<QStringList> removedAdmins;
    std::optional<QString> invitationMessage;
  };
  QCoro::Task<bool> addOutgoingModifyGroupMessage(std::shared_ptr<Group> group,
                                                  GroupChanges changes);
  QCoro::Task<bool> addOutgoingUpdateGroupInfoMessage(QString groupGuid);
  QCoro::Task<bool> addOutgoingJoinGroupMessage(QString groupGuid);
  QCoro::Task<bool> addOutgoingLeaveGroupMessage(QString groupGuid);
  QCoro::Task<bool> addOutgoingDeleteGroupMessage(QString groupGuid);
  QCoro::Task<bool> addOutgoingUpdateProfileMessage(bool profileImageChanged);
  QCoro::Task<bool> addOutgoingDeleteProfileImageMessage();
  QCoro::Task<bool> addOutgoingMessageReadMessage(QString messageGuid);
  QCoro::Task<bool> addOutgoingMessageReadWithoutReadReceiptMessage(QString messageGuid);
  QCoro::Task<bool> addOutgoingMessageDeletedMessage(QString messageGuid);
  QCoro::Task<bool> addOutgoingMuteUserMessage(QString contactGuid, std::optional<DateTime> muteEnd,
                                               bool permanent);
  QCoro::Task<bool> addOutgoingUnmuteUserMessage(QString contactGuid);
  QCoro::Task<bool> addOutgoingMuteGroupMessage(QString groupGuid, std::optional<DateTime> muteEnd,
                                                bool permanent);
  QCoro::Task<bool> addOutgoingUnmuteGroupMessage(QString groupGuid);
  QCoro::Task<bool> addOutgoingBlockUserMessage(QString contactGuid);
  QCoro::Task<bool> addOutgoingUnblockUserMessage(QString contactGuid);
  QCoro::Task<bool> addOutgoingChatDeletedMessage(QString chatGuid);

  // Call messages go out at once, beside any run; one that fails or gets no answer has been
  // queued for the runner. Acceptance and rejection then delete the stored message.
  QCoro::Task<SendResult> addOutgoingVoipCallInviteMessage(std::shared_ptr<ChatMessage> message);
  QCoro::Task<SendResult> addOutgoingAcceptVoipCallMessage(std::shared_ptr<ChatMessage> message);
  QCoro::Task<SendResult> addOutgoingRejectVoipCallMessage(std::shared_ptr<ChatMessage> message);

  // Removes the queued record of the message, so that it is not sent any more.
  QCoro::Task<> deleteOutgoingMessage(std::shared_ptr<ChatMessage> message);
  // Marks the chat's unread received messages read in the table and queues their read marks.
  QCoro::Task<> markChatAsRead(std::shared_ptr<Chat> chat);

  void initialize();
  void halt();
  QCoro::Task<> processOutgoingMessages(QString caller);

  bool initialized() const { return _initialized; }
  bool active() const { return _active; }
  bool frozen() const { return _frozen; }
  bool retryAlarmPending() const;
  // Milliseconds until the pending retry alarm fires.
  std::optional<qint64> retryAlarmInMs() const;
  bool watchdogArmed() const;

 private:
  OutgoingController();

  QCoro::Task<bool> enqueue(std::shared_ptr<OutgoingMessage> record, bool notify = true);
  QCoro::Task<bool> _saveOutgoingMessage(std::shared_ptr<OutgoingMessage> record,
                                         bool notify = true);
  QCoro::Task<SendResult> sendImmediately(std::shared_ptr<ChatMessage> message,
                                          OutgoingMessageType type, bool deleteAfterwards);
  // `recordRemoved`, when given, is set when the record's row went with the message's new state.
  QCoro::Task<std::pair<SendResult, std::shared_ptr<OutgoingMessage>>> _sendOutgoingMessage(
      std::shared_ptr<OutgoingMessage> record, bool* recordRemoved = nullptr);
  // `finalGuid`, when given, receives the message's GUID after the send (the server's after a
  // completed one). With `recordRemoved` a completed send removes the record's row in the
  // commit of the message's new GUID and state, and sets it.
  QCoro::Task<std::pair<SendResult, std::shared_ptr<OutgoingMessage>>> _sendChatMessage(
      std::shared_ptr<OutgoingMessage> record, QString* finalGuid = nullptr,
      bool* recordRemoved = nullptr);
  // A sent message's send date, its server GUID and its chat's state; then the record's row
  // when `recordGuid` is not empty. The message under its final GUID.
  QCoro::Task<std::shared_ptr<ChatMessage>> settleSent(std::shared_ptr<ChatMessage> message,
                                                       std::shared_ptr<Chat> chat,
                                                       std::optional<QString> serverGuid,
                                                       QString recordGuid);
  // One record of a pass; false when the pass must stop (replaced or the account changed).
  struct PassState;
  QCoro::Task<bool> handleRecord(std::shared_ptr<OutgoingMessage> record, PassState& pass);
  QCoro::Task<bool> sendBatch(std::vector<std::shared_ptr<OutgoingMessage>> batch, bool withReceipt,
                              PassState& pass);
  QCoro::Task<> _performMarkRead(QStringList messageGuids, bool withReceipt);
  QCoro::Task<bool> deleteRow(QString guid);

  void _databaseChanged();
  void _applicationStateChanged();
  void _alarmTriggered();
  void _loopWatchdog(std::optional<bool> set);
  void armRetryAlarm(std::chrono::milliseconds delay);
  void stopRun(const RunTicket& ticket, const QString& caller);

  bool _initialized = false;
  bool _active = false;
  bool _frozen = false;
  std::unique_ptr<ClockTimer> _retryAlarm;
  qint64 _retryAlarmDueMs = 0;
  std::unique_ptr<ClockTimer> _watchdog;
  RunCounter _runs;
  // Earliest next attempt (ms since the epoch) of a record after a counted failure.
  std::map<QString, qint64> _notBefore;
  // Records whose send runs in some pass.
  std::set<QString> _inFlight;
  // When the last sent tone started (monotonic ms).
  std::optional<qint64> _lastSentToneMs;
  ChangeSubscription _databaseListener;
  ChangeSubscription _applicationListener;
};

}  // namespace mervo
