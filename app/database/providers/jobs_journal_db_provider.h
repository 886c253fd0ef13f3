// The job queue (table jobs) and the journal of finished journaled jobs (table journal).
// A row reads back as its columns with the decrypted data map under "data". Every job type is
// exclusive: at most one job of a type is queued.
#pragma once

#include "database/providers/table_db_provider.h"
#include "functions/async.h"
#include "model/job.h"

#include <memory>

#include <optional>
#include <vector>

namespace mervo {

class JobsJournalDbProvider final : public TableDbProvider {
 public:
  static JobsJournalDbProvider& instance();

  // Refuses (false) a job whose type already has a queued job; notifies either way.
  QCoro::Task<bool> saveJob(std::shared_ptr<Job> job);
  // Without `count` the stored retry counter plus one. Passes on the failure of loadJob.
  QCoro::Task<bool> touchJob(QString guid, JobState state, std::optional<qint64> count = {},
                             std::optional<qint64> dueDate = {});
  // Null when there is none. Throws DatabaseError "Json decode failed!" after deleting a row
  // that cannot be read.
  QCoro::Task<std::shared_ptr<Job>> loadJob(QString guid);
  QCoro::Task<bool> jobToJournal(std::shared_ptr<Job> job);
  // By due date; unreadable rows are deleted and left out.
  QCoro::Task<std::vector<std::shared_ptr<Job>>> loadJobsFromQueue(
      std::optional<JobType> jobType = {});

 private:
  JobsJournalDbProvider();
  void bound(const std::shared_ptr<AccountDatabaseInstance>& previous) override;
  std::shared_ptr<Job> jobFromRow(const SqlRow& row, QString* error) const;

  AsyncMutex _saveLock;
  ChangeSubscription _databaseListener;
};

}  // namespace mervo
