// The persistent job queue's runner: works the table jobs off in order of due time, runs each
// due job, records the outcome in its row, retries a failed job after the inactivity limit and
// arms one alarm for the next job not yet due. Halted around account switches; suspended while
// a device is coupled or a backup restored.
#pragma once

#include "controller/run_guard.h"
#include "functions/change_notifier.h"
#include "functions/clock.h"
#include "functions/json.h"
#include "model/job.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace mervo {

enum class RetrieveConfigurationResult;

// The work the jobs start. Every call starts its work; the job does not wait for it, except for
// the backend-access wait of a volatile requestAuthToken job.
class JobWorkers {
 public:
  virtual ~JobWorkers() = default;
  virtual void processIncomingMessages(bool isFromPush, bool isSilentPush) = 0;
  virtual void processOutgoingMessages(QString caller) = 0;
  virtual void receiveMessages(bool isSilent, bool oneShot) = 0;
  virtual void throttleReceiveMessages() = 0;
  virtual void downloadAttachmentOfMessage(QString messageGuid) = 0;
  virtual void refreshBlockedUserList() = 0;
  // updateConfiguration (not forced), then checkForUpdates unless nothing had to be fetched.
  virtual void updateConfiguration() = 0;
  virtual void localizeFileTypeDescriptions() = 0;
  virtual QCoro::Task<> awaitBackendAccess() = 0;
};

// The workers over the engine's controllers, the message service and the configuration.
std::shared_ptr<JobWorkers> makeApplicationJobWorkers();

class JobController : public ChangeNotifier {
 public:
  static constexpr qint64 kRetryLimit = 5;

  static JobController& instance();
  static bool exists();
  // A fresh instance on next use; for tests.
  static void resetForTests();
  // Replaces the workers (null restores the real ones).
  static void setWorkers(std::shared_ptr<JobWorkers> workers);
  ~JobController() override;

  void initialize();
  void halt();
  void restart();
  QCoro::Task<> processJobQueue(QString reason);

  bool initialized() const { return _initialized; }
  bool active() const { return _active; }
  bool halted() const { return _halted; }
  bool alarmPending() const;
  // The delay of the pending alarm as armed.
  std::optional<std::chrono::milliseconds> alarmDelay() const;

 private:
  JobController();

  QCoro::Task<bool> _doJob(std::shared_ptr<Job> job);
  void _databaseChanged();
  void _alarmTriggered();
  void armAlarm(std::chrono::milliseconds delay);
  void cancelAlarm();
  void startRun(QString reason);
  // The end of a run that is no longer allowed on: the active flag is cleared only by the run
  // that owns it.
  void stopStaleRun(const RunTicket& ticket);
  JobWorkers& workers();

  bool _initialized = false;
  bool _active = false;
  bool _halted = false;
  qint64 _lastRunStartMs;
  std::unique_ptr<ClockTimer> _alarm;
  std::chrono::milliseconds _alarmDelay{0};
  RunCounter _runs;
  ChangeSubscription _databaseListener;
};

}  // namespace mervo
