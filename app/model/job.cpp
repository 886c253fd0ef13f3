/*
 * Builds queue records, converts them to and from JSON and passes them to the installed job table.
 * A job is created with a GUID, usually from newJobGuid, has its fields filled in and is then
 * queued with toQueue.
 */
#include "model/job.h"

#include "functions/clock.h"
#include "functions/guid_functions.h"
#include "model/model_services.h"

namespace mervo {

namespace {
const Logger jobLogger(QStringLiteral("Job"));
}

Job::Job(QString guid)
    : OrvObject(std::move(guid), &jobLogger), creationDate(Clock::instance().nowMsSinceEpoch()) {}

Json Job::toJson() const {
  JsonWriter w(OrvObject::toJson());
  w.integer("creationDate", creationDate)
      .enumValue("category", category)
      .enumValue("type", type)
      .integer("retryCounter", retryCounter)
      .integer("dueDate", dueDate)
      .enumValue("state", state)
      .text("stateMessage", stateMessage)
      .json("data", data.value_or(Json()));
  return w.take();
}

std::shared_ptr<Job> Job::fromJson(const Json& json) {
  const JsonReader r(json, "Job");
  r.optInt("creationDate");
  auto job = std::make_shared<Job>(r.requiredText("guid"));
  // Missing values fall back to what a new job has: no category, no type, state idle, zero
  // retries.
  job->category = r.optEnum<JobCategory>("category").value_or(JobCategory::none);
  job->type = r.optEnum<JobType>("type").value_or(JobType::none);
  job->state = r.optEnum<JobState>("state").value_or(JobState::idle);
  job->retryCounter = r.optInt("retryCounter").value_or(0);
  job->dueDate = r.optInt("dueDate").value_or(0);
  job->stateMessage = r.optText("stateMessage");
  // Copies the object, so the job does not depend on the JSON it was read from.
  if (const Json* data = r.optObject("data")) job->data = *data;
  return job;
}

QCoro::Task<bool> Job::toQueue() const {
  const auto jobs = modelServices().jobs;
  if (!jobs) {
    // The caller gets the same false as for a job already queued; the log line tells the two
    // apart.
    jobLogger.warning(QStringLiteral("toQueue: no job table for ") + guid());
    co_return false;
  }
  // The table receives a plain pointer, so the job must stay alive until this task has completed.
  co_return co_await jobs->saveJob(this);
}

QString newJobGuid() {
  return ovNewGuid(GuidType::job);
}

}  // namespace mervo
