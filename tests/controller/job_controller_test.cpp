// The job queue: the rules for one job in a table, the alarm, retries and their end, the
// dispatch of the job types, and the runs that an override, a halt or an account switch meet.
#include "controller/job_controller.h"

#include "controller/job_functions.h"
#include "database/providers/jobs_journal_db_provider.h"
#include "engine_fixture.h"
#include "support/commit_counter.h"

namespace mervo::job_controller_test {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::runVoidTask;

struct Row {
  const char* guid;
  JobType type;
  JobCategory category = JobCategory::oneShot;
  JobState state = JobState::idle;
  qint64 retryCounter = 0;
  qint64 dueInMs = 0;  // relative to the pass time
};

class JobControllerTest : public test::EngineTest {
 protected:
  JobsJournalDbProvider& table() { return JobsJournalDbProvider::instance(); }

  void insert(const Row& row) {
    auto job = std::make_shared<Job>(QString::fromLatin1(row.guid));
    job->type = row.type;
    job->category = row.category;
    job->state = row.state;
    job->retryCounter = row.retryCounter;
    job->dueDate = clock.nowMsSinceEpoch() + row.dueInMs;
    ASSERT_TRUE(*runTask(table().saveJob(job)));
  }
  std::vector<std::shared_ptr<Job>> queued() { return *runTask(table().loadJobsFromQueue()); }
  std::shared_ptr<Job> queued(const char* guid) {
    for (auto& job : queued()) {
      if (job->guid() == QLatin1String(guid)) return job;
    }
    return nullptr;
  }
  JobController& controller() { return JobController::instance(); }
  // One run, and the notifications it made.
  int run(const char* reason = "Test") {
    int notified = 0;
    ChangeSubscription listening(&controller(), [&] { ++notified; });
    EXPECT_TRUE(runVoidTask(controller().processJobQueue(QString::fromLatin1(reason))));
    listening.stop();
    return notified;
  }
  // A run that waits in its first job (backend access of a volatile job) with a due job behind it.
  test::PendingTask<bool> startHangingRun() {
    workers->holdBackendAccess = true;
    insert({"1000:{hang}", JobType::requestAuthToken, JobCategory::volatile_});
    insert({"1000:{next}", JobType::localizeFileTypeDescriptions});
    test::PendingTask<bool> pending(runFirst(&controller()));
    EXPECT_TRUE(controller().active());
    return pending;
  }
  static QCoro::Task<bool> runFirst(JobController* controller) {
    co_await controller->processJobQueue(QStringLiteral("First"));
    co_return true;
  }
  void waitIdle() {
    EXPECT_TRUE(test::waitUntil([this] { return !controller().active(); }));
  }
};

// One table of the rules a to e: the rows as the pass finds them, what stays queued after the
// run, the alarm it leaves and the work started.
TEST_F(JobControllerTest, RulesForOneJob) {
  struct Expected {
    const char* guid;
    JobState state;
    qint64 retryCounter;
    qint64 dueInMs;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::vector<Expected> left;
    std::optional<qint64> alarmMs;
    QStringList work;
  };
  const auto oneShot = JobCategory::oneShot;
  const auto failing = JobCategory::volatile_;
  const Case cases[] = {
      {"a: two jobs not yet due give one alarm for the earlier",
       {{"1000:{a1}", JobType::refreshBlockedUserList, oneShot, JobState::idle, 0, 20'000},
        {"1000:{a2}", JobType::updateConfiguration, oneShot, JobState::idle, 0, 10'000}},
       {{"1000:{a2}", JobState::idle, 0, 10'000}, {"1000:{a1}", JobState::idle, 0, 20'000}},
       10'000,
       {}},
      {"b: a counter above 5 is dropped without running",
       {{"1000:{b}", JobType::refreshBlockedUserList, oneShot, JobState::error, 6}},
       {},
       std::nullopt,
       {}},
      {"c: a job left running turns error and runs again in the same run",
       {{"1000:{c}", JobType::refreshBlockedUserList, oneShot, JobState::running, 1}},
       {},
       std::nullopt,
       {"blocked"}},
      {"d: a due job runs and leaves the queue",
       {{"1000:{d}", JobType::localizeFileTypeDescriptions}},
       {},
       std::nullopt,
       {"fileTypes"}},
      {"d: a failed run is deferred by 120 s with counter 1",
       {{"1000:{f}", JobType::updateConfiguration, failing}},
       {{"1000:{f}", JobState::error, 1, 120'000}},
       std::nullopt,
       {}},
      {"d: the run after five failures counts as finished",
       {{"1000:{g}", JobType::updateConfiguration, failing, JobState::error, 5}},
       {},
       std::nullopt,
       {}},
      {"e: an ok row is journaled away",
       {{"1000:{e}", JobType::refreshBlockedUserList, oneShot, JobState::ok, 1}},
       {},
       std::nullopt,
       {}},
      {"e: a journalingFailed row stays and ends the run",
       {{"1000:{j}", JobType::refreshBlockedUserList, JobCategory::journaled,
         JobState::journalingFailed, 1}},
       {{"1000:{j}", JobState::journalingFailed, 1, 0}},
       std::nullopt,
       {}},
  };
  const qint64 start = clock.nowMsSinceEpoch();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    database->database()->execute(QStringLiteral("DELETE FROM jobs"));
    JobController::resetForTests();
    for (const Row& row : c.rows) insert(row);
    workers->calls.clear();
    EXPECT_EQ(run(), 2);
    EXPECT_FALSE(controller().active());
    const auto left = queued();
    ASSERT_EQ(left.size(), c.left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
      EXPECT_EQ(left[i]->guid(), QLatin1String(c.left[i].guid));
      EXPECT_EQ(left[i]->state, c.left[i].state);
      EXPECT_EQ(left[i]->retryCounter, c.left[i].retryCounter);
      EXPECT_EQ(left[i]->dueDate, start + c.left[i].dueInMs);
    }
    if (c.alarmMs) {
      EXPECT_EQ(controller().alarmDelay(), std::chrono::milliseconds(*c.alarmMs));
    } else {
      EXPECT_FALSE(controller().alarmPending());
    }
    EXPECT_EQ(workers->calls, c.work);
  }
}

// A job that ran writes its running state, then its done state and its removal in one commit.
TEST_F(JobControllerTest, ADoneJobLeavesTheQueueInOneCommit) {
  insert({"1000:{once}", JobType::localizeFileTypeDescriptions});
  test::CommitCounter counter(*database->database());
  run();
  EXPECT_EQ(workers->calls, QStringList{"fileTypes"});
  EXPECT_EQ(counter.commits, 2);
  EXPECT_TRUE(queued().empty());
}

TEST_F(JobControllerTest, EmptyQueueRunsAndNotifiesTwice) {
  EXPECT_EQ(run(), 2);
  EXPECT_FALSE(controller().active());
  EXPECT_FALSE(controller().alarmPending());
}

TEST_F(JobControllerTest, AlarmRunsTheJobWhenItFallsDue) {
  insert({"1000:{later}", JobType::localizeFileTypeDescriptions, JobCategory::oneShot,
          JobState::idle, 0, 30'000});
  run();
  EXPECT_EQ(controller().alarmDelay(), 30'000ms);
  clock.advance(29'999ms);
  EXPECT_TRUE(workers->calls.isEmpty());
  clock.advance(1ms);
  waitIdle();
  EXPECT_EQ(workers->calls, QStringList{QStringLiteral("fileTypes")});
  EXPECT_TRUE(queued().empty());
}

// A job that keeps failing waits 120 s after each of its first five failures and is removed by
// its sixth run, whatever that run yields. A failed run arms no alarm: the next trigger runs it.
TEST_F(JobControllerTest, FailingJobIsRetriedFiveTimesThenRemoved) {
  insert({"1000:{fail}", JobType::requestAuthToken, JobCategory::volatile_});
  run();
  for (int runs = 1; runs <= 6; ++runs) {
    SCOPED_TRACE(runs);
    EXPECT_EQ(workers->calls.size(), runs);
    if (runs == 6) break;
    auto job = queued("1000:{fail}");
    ASSERT_TRUE(job);
    EXPECT_EQ(job->state, JobState::error);
    EXPECT_EQ(job->retryCounter, runs);
    EXPECT_EQ(job->dueDate, clock.nowMsSinceEpoch() + 120'000);
    EXPECT_FALSE(controller().alarmPending());
    run();  // the next trigger: not yet due, so an alarm and no run of the job
    EXPECT_EQ(controller().alarmDelay(), 120'000ms);
    EXPECT_EQ(workers->calls.size(), runs);
    clock.advance(120'000ms);
    waitIdle();
  }
  EXPECT_TRUE(queued().empty());
}

// A spool of a type already queued stores nothing and gives no job, and still starts the queue.
TEST_F(JobControllerTest, SpoolingAQueuedTypeStoresNothingButRunsTheQueue) {
  insert({"1000:{queued}", JobType::processOutgoingMessages, JobCategory::oneShot, JobState::idle,
          0, 60'000});
  controller();
  int notified = 0;
  const ChangeSubscription listening(&controller(), [&] { ++notified; });
  EXPECT_EQ(*runTask(job_functions::processOutgoingMessages()), nullptr);
  waitIdle();
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(queued().size(), 1u);
  auto job = *runTask(job_functions::startBackendMessageServices());
  ASSERT_TRUE(job);
  EXPECT_EQ(job->category, JobCategory::oneShot);
  EXPECT_EQ(job->dueDate, clock.nowMsSinceEpoch());
  waitIdle();
  EXPECT_TRUE(workers->calls.contains(QStringLiteral("receive silent=0 oneShot=0")));
}

TEST_F(JobControllerTest, DispatchOfTheOneShotTypes) {
  struct Case {
    JobType type;
    std::optional<Json> data;
    QStringList work;
  };
  const Case cases[] = {
      {JobType::startBackendMessageServices,
       Json{{"oneShot", true}, {"isSilent", false}},
       {"incoming push=0 silent=0", "outgoing JobController", "receive silent=0 oneShot=1"}},
      {JobType::processIncomingMessages,
       Json{{"isFromPush", true}, {"isSilent", true}},
       {"incoming push=1 silent=1"}},
      {JobType::processIncomingMessages, std::nullopt, {"incoming push=0 silent=0"}},
      {JobType::triggerMessageAttachmentDownload,
       Json{{"messageGuid", "100:{m}"}},
       {"download 100:{m}"}},
      {JobType::processOutgoingMessages, std::nullopt, {"outgoing JobController"}},
      {JobType::throttleMessageServices, std::nullopt, {"outgoing JobController", "throttle"}},
      {JobType::refreshBlockedUserList, std::nullopt, {"blocked"}},
      {JobType::updateConfiguration, std::nullopt, {"configuration"}},
      {JobType::localizeFileTypeDescriptions, std::nullopt, {"fileTypes"}},
      {JobType::none, std::nullopt, {}},
      {JobType::requestAuthToken, std::nullopt, {}},
      {JobType::any, std::nullopt, {}},
  };
  controller();
  for (const Case& c : cases) {
    SCOPED_TRACE(enumName(c.type).toStdString());
    auto job = std::make_shared<Job>(newJobGuid());
    job->category = JobCategory::oneShot;
    job->type = c.type;
    job->dueDate = clock.nowMsSinceEpoch();
    job->data = c.data;
    workers->calls.clear();
    ASSERT_TRUE(*runTask(table().saveJob(job)));  // its notification starts the run
    waitIdle();
    EXPECT_EQ(workers->calls, c.work);
    EXPECT_TRUE(queued().empty());  // done, also for a type without work
  }
}

TEST_F(JobControllerTest, NothingRunsWhileCouplingOrRestoring) {
  insert({"1000:{x}", JobType::localizeFileTypeDescriptions});
  for (AppState state : {AppState::couplingDevice, AppState::backupRestore}) {
    ApplicationState::instance().setApplicationState(state);
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(controller().alarmPending());
    EXPECT_EQ(queued().size(), 1u);
  }
  ApplicationState::instance().setApplicationState(AppState::ready);
  run();
  EXPECT_TRUE(queued().empty());
}

// A run that hangs: a call within 120 s only arms an alarm; after 120 s without alarm the
// override starts a new run, and the hanging run, once it resumes, stops before its next job.
TEST_F(JobControllerTest, InactivityOverrideReplacesAHangingRun) {
  test::PendingTask<bool> first = startHangingRun();
  workers->holdBackendAccess = false;
  test::LogCapture logs;
  EXPECT_TRUE(runVoidTask(controller().processJobQueue(QStringLiteral("Second"))));
  EXPECT_TRUE(logs.contains(QStringLiteral("processJobQueue: (Second) Already active.")));
  EXPECT_EQ(controller().alarmDelay(), 120'000ms);

  // Timers fire a little late: the alarm's call then finds the run older than 120 s.
  clock.setNowMicros(clock.nowMicrosSinceEpoch() + 1000);
  clock.advance(120'000ms);
  waitIdle();
  EXPECT_TRUE(logs.contains(QStringLiteral("processJobQueue: (Alarm) Inactivity override!")));
  EXPECT_EQ(workers->calls.count(QStringLiteral("fileTypes")), 1);

  workers->release();
  ASSERT_TRUE(first.wait());
  EXPECT_EQ(workers->calls.count(QStringLiteral("fileTypes")), 1);
  EXPECT_FALSE(controller().active());
}

// halt during a run: the run goes on to its end; later changes and alarms start nothing until
// restart.
TEST_F(JobControllerTest, HaltLetsTheRunEndAndStopsLaterRuns) {
  test::PendingTask<bool> first = startHangingRun();
  controller().halt();
  workers->holdBackendAccess = false;
  workers->release();
  ASSERT_TRUE(first.wait());
  EXPECT_TRUE(workers->calls.contains(QStringLiteral("fileTypes")));
  EXPECT_FALSE(controller().active());

  runTask(job_functions::refreshBlockedUserList());
  EXPECT_FALSE(controller().active());
  EXPECT_EQ(queued().size(), 2u);  // the failed auth job and the new one
  controller().initialize();       // a second initialize does not lift the halt
  EXPECT_TRUE(controller().halted());
  controller().restart();
  waitIdle();
  EXPECT_TRUE(workers->calls.contains(QStringLiteral("blocked")));
}

// An account switch during a run: the run stops before its next job, and the old account's rows
// stay in its database.
TEST_F(JobControllerTest, AccountSwitchStopsTheRunBeforeItsNextJob) {
  test::PendingTask<bool> first = startHangingRun();
  controller().halt();
  auto old = database;
  switchAccount(QString::fromLatin1(kOtherAccount));
  workers->release();
  ASSERT_TRUE(first.wait());
  EXPECT_FALSE(workers->calls.contains(QStringLiteral("fileTypes")));
  EXPECT_FALSE(controller().active());
  const auto oldRows = old->database()->query(QStringLiteral("SELECT guid, state FROM jobs"));
  EXPECT_EQ(oldRows.size(), 2u);
}

// An ok row whose delete keeps failing ends the run instead of repeating the passes.
TEST_F(JobControllerTest, OkRowThatCannotBeDeletedEndsTheRun) {
  insert({"1000:{stuck}", JobType::localizeFileTypeDescriptions});
  database->database()->execute(
      QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON jobs BEGIN SELECT RAISE(ABORT, "
                     "'kept'); END"));
  EXPECT_EQ(run(), 2);
  auto job = queued("1000:{stuck}");
  ASSERT_TRUE(job);
  EXPECT_EQ(job->state, JobState::ok);
  EXPECT_EQ(workers->calls, QStringList{QStringLiteral("fileTypes")});
  EXPECT_EQ(run(), 2);  // found again: journaled again, not run again
  EXPECT_EQ(workers->calls.size(), 1);
}

}  // namespace
}  // namespace mervo::job_controller_test
