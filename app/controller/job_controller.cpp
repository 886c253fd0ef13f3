/*
 * Runs the queued jobs stored in the jobs table: each run loads the rows, starts those that are
 * due through the installed workers, and then journals them or defers them for a retry. Runs are
 * started by table changes, an alarm, a restart or a direct call, and they all meet in
 * processJobQueue(), which lets one run at a time hold _active. A RunTicket tells a suspended run
 * whether it has been replaced, so it must be checked again after a co_await before shared state
 * is touched. initialize() has to come first; halt() and restart() then switch the table and alarm
 * triggers off and on.
 */
#include "controller/job_controller.h"

#include "controller/engine_timing.h"
#include "database/one_commit.h"
#include "database/providers/jobs_journal_db_provider.h"
#include "database/store_hooks.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "state/application_state.h"

#include <vector>

namespace mervo {
namespace {

const Logger jobControllerLogger(QStringLiteral("JobController"));

JobController* g_jobControllerInstance = nullptr;

// Replaced instances stay alive: tasks they started may still resume.
std::vector<JobController*>& jobControllerRetired() {
  // Allocated once and not freed here, so the list and its instances also outlast static
  // destruction.
  static auto* list = new std::vector<JobController*>();
  return *list;
}

std::shared_ptr<JobWorkers>& installedWorkers() {
  static std::shared_ptr<JobWorkers> workers;
  return workers;
}

// Reads a flag strictly: missing data, a missing key and a value of another type all give false,
// so the number 1 or the text "true" does not count as set.
bool dataFlag(const Job& job, const char* key) {
  if (!job.data || !job.data->is_object()) return false;
  const auto it = job.data->find(key);
  return it != job.data->end() && it->is_boolean() && it->get<bool>();
}

// Gives nullopt for missing data, a missing key or a value that is not a string, which lets
// _doJob() skip the worker call.
std::optional<QString> dataText(const Job& job, const char* key) {
  if (!job.data || !job.data->is_object()) return std::nullopt;
  const auto it = job.data->find(key);
  if (it == job.data->end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

bool hasCurrentAccount() {
  return CurrentAccountSource::instance().hasCurrentAccount();
}

QString jobText(const Job& job) {
  return toJsonText(job.toJson());
}

// The done job's state and its journal entry (or the end of its row) in one commit; false when
// the run was replaced meanwhile.
QCoro::Task<bool> finishJob(JobsJournalDbProvider& table, std::shared_ptr<Job> job,
                            RunTicket ticket) {
  co_await table.touchJob(job->guid(), JobState::ok);
  // The ticket is tested between the two writes because the run may have been replaced while the
  // first was awaited; the journal step must then not happen on its behalf.
  if (!ticket.valid()) co_return false;
  co_await table.jobToJournal(job);
  co_return true;
}

}  // namespace

JobController& JobController::instance() {
  if (!g_jobControllerInstance) g_jobControllerInstance = new JobController();
  return *g_jobControllerInstance;
}

bool JobController::exists() {
  return g_jobControllerInstance != nullptr;
}

// Detaches the instance before silencing it, so the next instance() call builds a new one. The
// fields are set directly because halt() returns early on an instance that was not initialized.
void JobController::resetForTests() {
  if (!g_jobControllerInstance) return;
  JobController* old = std::exchange(g_jobControllerInstance, nullptr);
  old->cancelAlarm();
  old->_halted = true;
  old->_databaseListener.stop();
  jobControllerRetired().push_back(old);
}

void JobController::setWorkers(std::shared_ptr<JobWorkers> workers) {
  installedWorkers() = std::move(workers);
}

// The global pointer is still null while this constructor runs, so nothing that initialize() calls
// synchronously may go through instance(), which would construct another controller.
JobController::JobController() : ChangeNotifier(&jobControllerLogger), _lastRunStartMs(0) {
  if (hasCurrentAccount()) initialize();
}

JobController::~JobController() = default;

// Builds the application's workers on first use, and again after setWorkers() was given null. The
// returned reference relies on the shared slot keeping that object.
JobWorkers& JobController::workers() {
  auto& workers = installedWorkers();
  if (!workers) workers = makeApplicationJobWorkers();
  return *workers;
}

bool JobController::alarmPending() const {
  return _alarm && _alarm->isActive();
}

// Gives the delay the alarm was last armed with, not the time left: 3000 ms after arming for 5000
// ms it still gives 5000.
std::optional<std::chrono::milliseconds> JobController::alarmDelay() const {
  if (!alarmPending()) return std::nullopt;
  return _alarmDelay;
}

// One timer is created on first use and reused for later alarms. Its callback captures this, one
// reason why a replaced instance must stay alive.
void JobController::armAlarm(std::chrono::milliseconds delay) {
  if (!_alarm) _alarm = EngineTiming::instance().createTimer();
  _alarmDelay = delay;
  _alarm->start(delay, [this] { _alarmTriggered(); });
}

void JobController::cancelAlarm() {
  if (_alarm) _alarm->stop();
}

void JobController::initialize() {
  jobControllerLogger.fine(QStringLiteral("initialize() called."));
  // A repeated call changes nothing, so it does not undo halt(); that takes restart().
  if (_initialized) return;
  _initialized = true;
  _halted = false;
  try {
    _databaseListener.listen(&JobsJournalDbProvider::instance(), [this] { _databaseChanged(); });
  } catch (const std::exception& error) {
    jobControllerLogger.severe(QStringLiteral("initialize: ") + QString::fromUtf8(error.what()));
  }
}

// Stops the triggers, not the work: _halted is read by the table listener and the alarm handler,
// while a run already under way continues to its end.
void JobController::halt() {
  if (!_initialized) {
    jobControllerLogger.warning(QStringLiteral("halt: without initialize called."));
    return;
  }
  _halted = true;
  cancelAlarm();
  jobControllerLogger.fine(QStringLiteral("halted!"));
}

void JobController::restart() {
  if (!_initialized) {
    jobControllerLogger.warning(QStringLiteral("restart: Without initialize called."));
    return;
  }
  if (!_halted) {
    jobControllerLogger.info(QStringLiteral("restart: Was not halted"));
    return;
  }
  _halted = false;
  cancelAlarm();
  jobControllerLogger.fine(QStringLiteral("restart: done"));
  // Table changes were ignored while halted, so a run is started at once to pick up rows that
  // arrived meanwhile.
  startRun(QStringLiteral("Restart"));
}

void JobController::startRun(QString reason) {
  runDetached(processJobQueue(std::move(reason)), QStringLiteral("processJobQueue"));
}

void JobController::_databaseChanged() {
  // A run writes to the very table it listens to, so changes during a run must not ask for another
  // one.
  if (_active) {
    jobControllerLogger.fine(QStringLiteral("_databaseChanged: called - queue active"));
    return;
  }
  if (_halted) {
    jobControllerLogger.fine(QStringLiteral("_databaseChanged: called - processing halted!"));
    return;
  }
  jobControllerLogger.fine(QStringLiteral("_databaseChanged: called - start queue processing"));
  startRun(QStringLiteral("Database changed"));
}

void JobController::_alarmTriggered() {
  jobControllerLogger.info(QStringLiteral("_alarmTriggered!"));
  if (_halted) {
    jobControllerLogger.info(QStringLiteral("_alarmTriggered: Processing halted!"));
    return;
  }
  startRun(QStringLiteral("Alarm"));
}

void JobController::stopStaleRun(const RunTicket& ticket) {
  jobControllerLogger.warning(
      QStringLiteral("processJobQueue: Run replaced or account changed - stopped."));
  // A replaced run must leave _active alone, since the flag now belongs to the newer run. If the
  // account changed but no newer run began, this run still has to clear it, or later calls would
  // find the queue busy.
  if (ticket.isLatest()) {
    _active = false;
    notifyListeners(QString());
  }
}

QCoro::Task<> JobController::processJobQueue(QString reason) {
  const QString prefix = QStringLiteral("processJobQueue: (") + reason + QLatin1Char(')');
  if (!_initialized) {
    jobControllerLogger.warning(prefix + QStringLiteral(" Called before initialization!"));
    co_return;
  }
  const AppState state = ApplicationState::instance().applicationState();
  if (state == AppState::couplingDevice || state == AppState::backupRestore) {
    jobControllerLogger.info(prefix + QStringLiteral(" Suspended during backup restore/coupling."));
    co_return;
  }
  const EngineTiming& timing = EngineTiming::instance();
  const auto limit = timing.times().jobInactivityLimit;
  // Takes over from a run that seems stuck. With a limit of 30000 ms and a run begun at 100000, a
  // call at 125000 finds it active and arms an alarm for 155000; once that alarm is no longer
  // pending, 130000 < 155000 holds and a new run replaces the old one.
  if (!alarmPending() && _lastRunStartMs + limit.count() < timing.nowMs() && _active) {
    jobControllerLogger.warning(prefix + QStringLiteral(" Inactivity override!"));
    _active = false;
  }
  if (_active) {
    jobControllerLogger.fine(prefix + QStringLiteral(" Already active."));
    if (!alarmPending()) {
      jobControllerLogger.fine(
          QStringLiteral("processJobQueue: New alarm in %1 ms").arg(limit.count()));
      armAlarm(limit);
    }
    co_return;
  }
  if (!hasCurrentAccount()) {
    jobControllerLogger.severe(prefix + QStringLiteral(" currentAccount = null"));
    // Without an account the triggers stay off until restart() is called.
    halt();
    co_return;
  }

  // Nothing suspends between the test of _active and this line, so two calls cannot both get past
  // it.
  _active = true;
  cancelAlarm();
  notifyListeners(QString());
  // Set once per run, not per pass, so the inactivity limit measures the whole run.
  _lastRunStartMs = timing.nowMs();
  const RunTicket ticket = _runs.begin();
  JobsJournalDbProvider& table = JobsJournalDbProvider::instance();

  bool done = false;
  // Passes repeat, reloading the table each time, until it is empty or some row sets done because
  // handling it again at once would be pointless.
  while (_active && !done) {
    if (!ticket.valid()) {
      stopStaleRun(ticket);
      co_return;
    }
    // One time serves the whole pass: due dates are compared with it and deferrals are counted
    // from it, however long the jobs take.
    const qint64 passTime = timing.nowMs();
    const std::vector<std::shared_ptr<Job>> jobs = co_await table.loadJobsFromQueue();
    if (!ticket.valid()) {
      stopStaleRun(ticket);
      co_return;
    }
    if (jobs.empty()) {
      done = true;
      break;
    }
    jobControllerLogger.info(prefix + QStringLiteral(" # jobs in DB: %1").arg(jobs.size()));
    const qint64 deferral = passTime + limit.count();
    qint64 nextAlarm = 0;
    bool alarmSetThisPass = false;
    for (const std::shared_ptr<Job>& job : jobs) {
      if (!ticket.valid()) {
        stopStaleRun(ticket);
        co_return;
      }
      const QString guid = job->guid();
      jobControllerLogger.fine(QStringLiteral("processJobQueue: Working on ") + jobText(*job));
      // Kept from before the job runs; the retry decision and the new count below both build on
      // this value.
      const qint64 counter = job->retryCounter;
      if (passTime < job->dueDate) {
        // a: not yet due.
        const qint64 delay = job->dueDate - passTime;
        const qint64 before = nextAlarm;
        // Keeps the shortest wait of the pass. Rows due in 5000, 2000 and 9000 ms arm the alarm
        // for 5000, rearm it for 2000 and then leave it.
        nextAlarm = nextAlarm == 0 ? delay : std::min(nextAlarm, delay);
        if (!alarmPending() || (alarmSetThisPass && nextAlarm != before)) {
          jobControllerLogger.fine(
              QStringLiteral("processJobQueue: New alarm in %1 ms").arg(nextAlarm));
          armAlarm(std::chrono::milliseconds(nextAlarm));
          alarmSetThisPass = true;
        }
        // The row would still be waiting if reloaded at once, so the loop would spin until its due
        // date.
        done = true;
      } else if (counter > kRetryLimit) {
        // b: given up without running.
        jobControllerLogger.warning(
            QStringLiteral("processJobQueue: ") + guid +
            QStringLiteral(" (retryCounter = %1) finally failed - dropped!").arg(counter));
        // The retry branch below stores at most kRetryLimit, so a row gets here with a higher
        // count from elsewhere.
        co_await table.jobToJournal(job);
        done = true;
      } else if (job->state == JobState::running) {
        // c: left running by an earlier run.
        jobControllerLogger.warning(QStringLiteral("processJobQueue: ") + guid +
                                    QStringLiteral(" is far overdue -> error"));
        // As an error the row is eligible for branch d in a later pass, so done is left unset.
        // After an inactivity override this can restart a job in which the replaced run is still
        // suspended.
        co_await table.touchJob(guid, JobState::error);
      } else if (job->state == JobState::idle || job->state == JobState::error) {
        // d: run it.
        job->state = JobState::running;
        // Stored before the work begins, so that a run which ends midway leaves a row that branch
        // c can recognize.
        co_await table.touchJob(guid, JobState::running);
        const bool succeeded = co_await _doJob(job);
        if (!ticket.valid()) {
          stopStaleRun(ticket);
          co_return;
        }
        // A job with a stored count of kRetryLimit has just had its last try and is finished even
        // if it failed. Starting from 0 and failing each time, a job runs kRetryLimit + 1 times.
        if (succeeded || counter >= kRetryLimit) {
          job->state = JobState::ok;
          OneCommit commit;
          // QCoro tasks start eagerly, so finishJob() has already run up to its first suspension
          // when the commit is ended; it is awaited afterwards so that the commit is not held open
          // across a suspension.
          auto finishing = finishJob(table, job, ticket);
          const bool committed = commit.end();
          const bool finished = co_await std::move(finishing);
          if (!finished) {
            stopStaleRun(ticket);
            co_return;
          }
          // Its row is still queued (the store cannot be written): the pass ends here rather
          // than run it again at once; the next trigger finds it.
          if (!committed) done = true;
        } else {
          job->state = JobState::error;
          // With a count of 2, a pass time of 1000000 and a limit of 30000 the row gets count 3
          // and due date 1030000.
          co_await table.touchJob(guid, JobState::error, counter + 1, deferral);
          jobControllerLogger.warning(
              QStringLiteral("processJobQueue: Failed. retryCounter now %1, ").arg(counter + 1) +
              guid + QStringLiteral(" deferred until %1").arg(deferral));
          done = true;
        }
      } else {
        // e: none, ok, journalingFailed. Such a row waits for the next trigger: a row that
        // cannot be journaled or deleted would otherwise make the passes repeat without end.
        jobControllerLogger.warning(QStringLiteral("processJobQueue: Ignore: ") + guid +
                                    QStringLiteral(" (") + enumLogText(job->state) +
                                    QLatin1Char(')'));
        // An ok row has done its work but is still queued, so the journal step alone is repeated,
        // not the job.
        if (job->state == JobState::ok) co_await table.jobToJournal(job);
        done = true;
      }
    }
  }
  // Tests isLatest() rather than valid(): after a mere account change this run still owns _active
  // and must clear it below.
  if (!ticket.isLatest()) {
    stopStaleRun(ticket);
    co_return;
  }
  _active = false;
  notifyListeners(QString());
}

// Maps a job to worker calls. The result decides the row's fate in processJobQueue(): true
// finishes it, false counts a retry and defers it.
QCoro::Task<bool> JobController::_doJob(std::shared_ptr<Job> job) {
  jobControllerLogger.info(QStringLiteral("_doJob: ") + job->guid() + QStringLiteral(" => ") +
                           enumName(job->type));
  switch (job->category) {
    case JobCategory::oneShot:
      switch (job->type) {
        case JobType::startBackendMessageServices:
          if (hasCurrentAccount()) {
            workers().processIncomingMessages(false, false);
            workers().processOutgoingMessages(QStringLiteral("JobController"));
            workers().receiveMessages(dataFlag(*job, "isSilent"), dataFlag(*job, "oneShot"));
          }
          break;
        case JobType::processIncomingMessages:
          workers().processIncomingMessages(dataFlag(*job, "isFromPush"),
                                            dataFlag(*job, "isSilent"));
          break;
        case JobType::triggerMessageAttachmentDownload:
          // Without a message GUID there is nothing to fetch; the job still counts as done, as a
          // retry would find the same data.
          if (auto guid = dataText(*job, "messageGuid"))
            workers().downloadAttachmentOfMessage(*guid);
          break;
        case JobType::processOutgoingMessages:
          if (hasCurrentAccount())
            workers().processOutgoingMessages(QStringLiteral("JobController"));
          break;
        case JobType::throttleMessageServices:
          if (hasCurrentAccount()) {
            workers().processOutgoingMessages(QStringLiteral("JobController"));
            workers().throttleReceiveMessages();
          }
          break;
        case JobType::refreshBlockedUserList:
          workers().refreshBlockedUserList();
          break;
        case JobType::updateConfiguration:
          workers().updateConfiguration();
          break;
        case JobType::localizeFileTypeDescriptions:
          workers().localizeFileTypeDescriptions();
          break;
        case JobType::none:
        case JobType::requestAuthToken:
        case JobType::any:
          jobControllerLogger.warning(QStringLiteral("_doJob: Fake job type ") + jobText(*job));
          break;
      }
      // One-shot work is started and not awaited, so true means it was handed over, not that it
      // succeeded. Types with no worker call end here too and leave the queue instead of being
      // retried.
      co_return true;
    case JobCategory::volatile_:
      if (job->type == JobType::requestAuthToken) {
        co_await workers().awaitBackendAccess();
      } else {
        jobControllerLogger.warning(QStringLiteral("_doJob: Fake job type ") + jobText(*job));
      }
      co_return false;
    case JobCategory::journaled:
      jobControllerLogger.warning(QStringLiteral("_doJob: Fake job type ") + jobText(*job));
      co_return false;
    case JobCategory::none:
      break;
  }
  jobControllerLogger.warning(QStringLiteral("_doJob: Fake job category ") + jobText(*job));
  co_return false;
}

}  // namespace mervo
