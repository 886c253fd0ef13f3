/*
 * Turns requests for background work into rows of the job queue. The named functions further down
 * pick a job type, add a JSON payload where the work needs arguments, and call
 * createAndSpoolNewDelayedJob, which stamps the current engine time as the due date.
 * createAndSpoolNewJob then builds the job and waits for it to be stored. None of the work runs
 * here, so a returned job means queued, not done.
 */
#include "controller/job_functions.h"

#include "controller/engine_timing.h"

namespace mervo::job_functions {

QCoro::Task<std::shared_ptr<Job>> createAndSpoolNewJob(JobType type, qint64 dueDate,
                                                       std::optional<Json> data) {
  auto job = std::make_shared<Job>(newJobGuid());
  job->category = JobCategory::oneShot;
  job->type = type;
  job->dueDate = dueDate;
  job->data = std::move(data);
  job->state = JobState::idle;
  // toQueue stores the job as it stands, so every field has to be set before this await.
  const bool queued = co_await job->toQueue();
  if (!queued) co_return std::shared_ptr<Job>();
  co_return job;
}

QCoro::Task<std::shared_ptr<Job>> createAndSpoolNewDelayedJob(JobType type,
                                                              std::optional<Json> data) {
  // Despite the function's name nothing is postponed: the due date is the present moment. It comes
  // from EngineTiming, so jobs follow the engine's clock.
  const qint64 now = EngineTiming::instance().nowMs();
  auto job = co_await createAndSpoolNewJob(type, now, std::move(data));
  co_return job;
}

QCoro::Task<std::shared_ptr<Job>> startBackendMessageServices() {
  std::optional<Json> data = Json{{"oneShot", false}, {"isSilent", false}};
  auto job =
      co_await createAndSpoolNewDelayedJob(JobType::startBackendMessageServices, std::move(data));
  co_return job;
}

QCoro::Task<std::shared_ptr<Job>> processIncomingMessages(bool isFromPush, bool isSilent) {
  // The bool arguments travel as JSON keys; whoever reads the job's data must use the same
  // spelling.
  std::optional<Json> data = Json{{"isFromPush", isFromPush}, {"isSilent", isSilent}};
  auto job =
      co_await createAndSpoolNewDelayedJob(JobType::processIncomingMessages, std::move(data));
  co_return job;
}

QCoro::Task<std::shared_ptr<Job>> processOutgoingMessages() {
  auto job = co_await createAndSpoolNewDelayedJob(JobType::processOutgoingMessages);
  co_return job;
}

QCoro::Task<std::shared_ptr<Job>> throttleMessageServices() {
  auto job = co_await createAndSpoolNewDelayedJob(JobType::throttleMessageServices);
  co_return job;
}

QCoro::Task<std::shared_ptr<Job>> refreshBlockedUserList() {
  auto job = co_await createAndSpoolNewDelayedJob(JobType::refreshBlockedUserList);
  co_return job;
}

QCoro::Task<std::shared_ptr<Job>> updateConfiguration() {
  auto job = co_await createAndSpoolNewDelayedJob(JobType::updateConfiguration);
  co_return job;
}

QCoro::Task<std::shared_ptr<Job>> localizeFileTypeDescriptions() {
  auto job = co_await createAndSpoolNewDelayedJob(JobType::localizeFileTypeDescriptions);
  co_return job;
}

}  // namespace mervo::job_functions
