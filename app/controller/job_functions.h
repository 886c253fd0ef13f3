// The spooling functions of the job queue: each makes a one-shot job, due now unless a due
// date is given, and stores it through Job::toQueue. A job of a type already queued is not
// stored; the caller then gets no job.
#pragma once

#include "functions/json.h"
#include "model/job.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo::job_functions {

QCoro::Task<std::shared_ptr<Job>> createAndSpoolNewJob(JobType type, qint64 dueDate,
                                                       std::optional<Json> data = std::nullopt);
QCoro::Task<std::shared_ptr<Job>> createAndSpoolNewDelayedJob(
    JobType type, std::optional<Json> data = std::nullopt);

QCoro::Task<std::shared_ptr<Job>> startBackendMessageServices();
QCoro::Task<std::shared_ptr<Job>> processIncomingMessages(bool isFromPush, bool isSilent);
QCoro::Task<std::shared_ptr<Job>> processOutgoingMessages();
QCoro::Task<std::shared_ptr<Job>> throttleMessageServices();
QCoro::Task<std::shared_ptr<Job>> refreshBlockedUserList();
QCoro::Task<std::shared_ptr<Job>> updateConfiguration();
QCoro::Task<std::shared_ptr<Job>> localizeFileTypeDescriptions();

}  // namespace mervo::job_functions
