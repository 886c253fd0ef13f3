/*
 * Keeps jobs as table rows: plain columns that SQL can filter and sort by, plus the job's data map
 * as encrypted JSON. A job enters through saveJob, is listed by loadJobsFromQueue, has its state
 * and retry count updated by touchJob, and leaves through jobToJournal, which writes the journal
 * entry before it deletes the queue row. Both ways of reading pass each row through jobFromRow and
 * delete a row it cannot convert. The type check and the insert of saveJob share one lock, because
 * other coroutines may run between them.
 */
#include "database/providers/jobs_journal_db_provider.h"

#include "database/database_schema.h"
#include "database/store_hooks.h"
#include "functions/logger.h"

namespace mervo {
namespace {

const Logger jobsJournalDbProviderLogger(QStringLiteral("JobsJournalDbProvider"));

// Empty text when the row has no guid. loadJobsFromQueue also takes the key of the row it deletes
// from here.
QString guidForLog(const SqlRow& row) {
  return row.text(u"guid").value_or(QString());
}

}  // namespace

JobsJournalDbProvider& JobsJournalDbProvider::instance() {
  // Never destroyed: its timers and listeners must not outlive the event loop at exit.
  static JobsJournalDbProvider* provider = new JobsJournalDbProvider();
  return *provider;
}

JobsJournalDbProvider::JobsJournalDbProvider()
    : TableDbProvider(QStringLiteral("JobsJournalDbProvider"), &jobsJournalDbProviderLogger) {
  initialize();
}

// The listener only logs: this class keeps no rows in memory, so a change of the database leaves
// nothing to drop or reload.
void JobsJournalDbProvider::bound(const std::shared_ptr<AccountDatabaseInstance>& /*previous*/) {
  _databaseListener.listen(_dbI.get(), [] {
    jobsJournalDbProviderLogger.fine(QStringLiteral("_databaseChanged() called."));
  });
}

// Rebuilds the JSON that Job::fromJson reads, column by column. `error` must not be null; it is
// set only when null is returned. _dbI is used unchecked: both callers return earlier when
// database() gives nothing.
std::shared_ptr<Job> JobsJournalDbProvider::jobFromRow(const SqlRow& row, QString* error) const {
  Json job = Json::object();
  for (const auto& [name, value] : row) {
    // The stored form of this column is encrypted; its decoded map is added after the loop.
    if (name == QLatin1String("data")) continue;
    const std::string key = name.toStdString();
    // The stored value's own type picks the JSON type, so a retryCounter of 3 becomes the number
    // 3, not the text "3".
    if (const auto* i = std::get_if<qint64>(&value)) {
      job[key] = *i;
    } else if (const auto* d = std::get_if<double>(&value)) {
      job[key] = *d;
    } else if (const auto* t = std::get_if<QString>(&value)) {
      job[key] = t->toStdString();
    } else {
      // Whatever is not an integer, real or text becomes JSON null, so the key is still there for
      // Job::fromJson.
      job[key] = nullptr;
    }
  }
  std::optional<Json> data;
  try {
    // A job without data map is stored as "null".
    const auto decrypted = _dbI->decrypted(row);
    if (decrypted && *decrypted != QLatin1String("null")) data = _dbI->decryptedDataMap(row);
  } catch (const std::exception&) {
    // A data map that fails to decrypt does not reject the row here: the job is still built from
    // its columns.
    data.reset();
  }
  // A default Json is null, so a job stored without data and one whose data could not be read look
  // the same to Job::fromJson.
  job["data"] = data ? std::move(*data) : Json();
  // The column is "message"; the Job's own JSON names it "stateMessage".
  if (auto message = job.find("message"); message != job.end()) job["stateMessage"] = *message;
  try {
    return Job::fromJson(job);
  } catch (const MervoError& e) {
    *error = e.message();
    return nullptr;
  }
}

QCoro::Task<bool> JobsJournalDbProvider::saveJob(std::shared_ptr<Job> job) {
  const QString guid = job->guid();
  const QString type = enumName(job->type);
  const QString fields = QStringLiteral(", type ") + type +
                         QStringLiteral(", typeExclusive true, updateIfExists false");
  jobsJournalDbProviderLogger.fine(QStringLiteral("saveJob: ") + guid + fields);
  bool saved = false;
  {
    // Held until the insert has finished. Of two saves of the same type at once, the first inserts
    // its row; the second then finds it and is refused. Without the lock both could see an empty
    // queue while one is suspended.
    auto locker = co_await _saveLock.lock();
    // This read also deletes rows of the type that cannot be parsed, so a broken row does not keep
    // the type occupied.
    const auto queued = co_await loadJobsFromQueue(job->type);
    if (!queued.empty()) {
      jobsJournalDbProviderLogger.fine(QStringLiteral("saveJob: ") + guid +
                                       QStringLiteral(" of already queued type ") + type +
                                       QStringLiteral(" and type is exclusive."));
      jobsJournalDbProviderLogger.fine(
          QStringLiteral("saveJob: ") + guid +
          QStringLiteral(" of already queued type and shall not overwrite - ignored."));
    } else {
      jobsJournalDbProviderLogger.fine(QStringLiteral("saveJob2: ") + guid + fields);
      SqlRow columns;
      columns.set(QStringLiteral("guid"), sqlText(guid));
      columns.set(QStringLiteral("creationDate"), sqlInt(job->creationDate));
      columns.set(QStringLiteral("category"), sqlText(enumName(job->category)));
      columns.set(QStringLiteral("type"), sqlText(type));
      columns.set(QStringLiteral("retryCounter"), sqlInt(job->retryCounter));
      columns.set(QStringLiteral("dueDate"), sqlInt(job->dueDate));
      columns.set(QStringLiteral("state"), sqlText(enumName(job->state)));
      // A missing state message is stored as empty text, not as NULL.
      columns.set(QStringLiteral("message"), sqlText(job->stateMessage.value_or(QString())));
      // The text "null" is the mark jobFromRow checks for before it tries to decode a map.
      const QString dataJson = job->data ? toJsonText(*job->data) : QStringLiteral("null");
      const QString table = QString::fromLatin1(db_tables::jobs);
      saved = co_await _dbI->insertOrUpdate(std::move(columns), guid, table, dataJson, false);
    }
  }
  // Outside the block above, so the lock is already free when listeners run and one of them may
  // save a job itself.
  notifyListeners((saved ? QStringLiteral("Updated ") : QStringLiteral("Not updated ")) + guid);
  co_return saved;
}

QCoro::Task<bool> JobsJournalDbProvider::touchJob(QString guid, JobState state,
                                                  std::optional<qint64> count,
                                                  std::optional<qint64> dueDate) {
  // Only the default needs the stored job: a counter of 2 is written back as 3. With a count
  // given, the row is updated without being read or decoded.
  if (!count) {
    const auto job = co_await loadJob(guid);
    if (!job) {
      jobsJournalDbProviderLogger.warning(
          QStringLiteral("touchJob: Trying to touch non-existent ") + guid);
      co_return false;
    }
    count = job->retryCounter + 1;
  }
  try {
    auto db = database();
    if (!db) throw DatabaseError(QStringLiteral("No database!"));
    // Placeholders and parameters must grow in step: the count, the due date if given, then state
    // and guid. That makes four values with a due date and three without; an absent due date
    // leaves the column as it is.
    QString sql = QStringLiteral("UPDATE jobs SET retryCounter = ?");
    SqlParams params{sqlInt(*count)};
    if (dueDate) {
      sql += QStringLiteral(", dueDate = ?");
      params.push_back(sqlInt(*dueDate));
    }
    sql += QStringLiteral(", state = ? WHERE guid = ?");
    params.push_back(sqlText(enumName(state)));
    params.push_back(sqlText(guid));
    // SQLite counts matched rows even if their values stay the same, so 0 means that no row has
    // this guid.
    if (db->update(sql, params) > 0) co_return true;
    jobsJournalDbProviderLogger.warning(QStringLiteral("touchJob: Could not touch ") + guid +
                                        QStringLiteral(" in db"));
  } catch (const std::exception& error) {
    jobsJournalDbProviderLogger.warning(QStringLiteral("touchJob: Caught ") +
                                        QString::fromUtf8(error.what()) +
                                        QStringLiteral(" while touching ") + guid);
  }
  co_return false;
}

QCoro::Task<std::shared_ptr<Job>> JobsJournalDbProvider::loadJob(QString guid) {
  auto db = database();
  if (!db) co_return std::shared_ptr<Job>();
  std::vector<SqlRow> rows;
  try {
    rows = db->query(QStringLiteral("SELECT * FROM jobs WHERE guid = ?"), {sqlText(guid)});
  } catch (const SqliteError& error) {
    jobsJournalDbProviderLogger.warning(QStringLiteral("loadJob: ") + error.message());
    co_return std::shared_ptr<Job>();
  }
  if (rows.empty()) co_return std::shared_ptr<Job>();
  // Duplicates are only logged; the first row returned is the one used.
  if (rows.size() > 1) {
    jobsJournalDbProviderLogger.warning(
        QStringLiteral("loadJob: We got %1 times the same ").arg(rows.size()) + guid);
  }
  QString error;
  auto job = jobFromRow(rows.front(), &error);
  if (!job) {
    jobsJournalDbProviderLogger.warning(QStringLiteral("loadJobsFromQueue: Cannot parse ") + guid +
                                        QStringLiteral(": ") + error);
    const QString table = QString::fromLatin1(db_tables::jobs);
    // Deleted before the throw, so that a later load of this guid finds no row and gives null
    // instead of failing again.
    co_await _dbI->deleteObjectWithGuid(table, guid, false);
    throw DatabaseError(QStringLiteral("Json decode failed!"));
  }
  co_return job;
}

// Only a job of category journaled gets a journal entry; others are just deleted from the queue.
// The entry is written first, so a failed insert leaves the job queued.
QCoro::Task<bool> JobsJournalDbProvider::jobToJournal(std::shared_ptr<Job> job) {
  const QString guid = job->guid();
  bool result = true;
  if (job->category == JobCategory::journaled) {
    const QString journal = QString::fromLatin1(db_tables::journal);
    const bool exists = co_await _dbI->entryExists(journal, guid);
    // An existing entry is left untouched, and the queue row stays as well, since the delete below
    // is not reached.
    if (exists) {
      jobsJournalDbProviderLogger.warning(
          QStringLiteral("_jobToJournal: Entry exists, cannot overwrite!"));
      co_return false;
    }
    SqlRow columns;
    columns.set(QStringLiteral("guid"), sqlText(guid));
    columns.set(QStringLiteral("creationDate"), sqlInt(job->creationDate));
    columns.set(QStringLiteral("type"), sqlText(enumName(job->type)));
    columns.set(QStringLiteral("dueDate"), sqlInt(job->dueDate));
    // The time of journaling; the creation and due dates are copied from the job.
    columns.set(QStringLiteral("journalDate"), sqlInt(nowMs()));
    columns.set(QStringLiteral("state"), sqlText(enumName(job->state)));
    columns.set(QStringLiteral("message"), sqlText(job->stateMessage.value_or(QString())));
    columns.set(QStringLiteral("chainedHash"), sqlText(QString()));
    const QString dataJson = job->data ? toJsonText(*job->data) : QStringLiteral("null");
    const bool journaled =
        co_await _dbI->insertOrUpdate(std::move(columns), guid, journal, dataJson, false);
    if (!journaled) {
      jobsJournalDbProviderLogger.warning(QStringLiteral("_jobToJournal: Could not journal ") +
                                          guid);
      // Not awaited, so the caller gets its false without waiting for the mark. touchJob takes the
      // guid by value and can outlive this coroutine. As no count is passed, this also raises the
      // retry counter by one.
      runDetached(touchJob(guid, JobState::journalingFailed), QStringLiteral("_jobToJournal"));
      co_return false;
    }
  }
  if (result) {
    const QString jobs = QString::fromLatin1(db_tables::jobs);
    const bool removed = co_await _dbI->deleteObjectWithGuid(jobs, guid, false);
    // False here does not mean that nothing was journaled: for a journaled job the entry is
    // already written by now.
    if (!removed) {
      jobsJournalDbProviderLogger.warning(
          QStringLiteral("_jobToJournal: Could not remove from queue!"));
      result = false;
    }
  }
  co_return result;
}

// The list is also empty when there is no database or the query fails, so an empty result alone
// does not prove an empty queue.
QCoro::Task<std::vector<std::shared_ptr<Job>>> JobsJournalDbProvider::loadJobsFromQueue(
    std::optional<JobType> jobType) {
  std::vector<std::shared_ptr<Job>> jobs;
  auto db = database();
  if (!db) co_return jobs;
  std::vector<SqlRow> rows;
  try {
    // The filter compares with the same enumName text that saveJob writes to the type column; both
    // must stay alike for the exclusivity check to find a queued job.
    rows = jobType ? db->query(QStringLiteral("SELECT * FROM jobs WHERE type = ? ORDER BY "
                                              "dueDate ASC"),
                               {sqlText(enumName(*jobType))})
                   : db->query(QStringLiteral("SELECT * FROM jobs ORDER BY dueDate ASC"));
  } catch (const SqliteError& error) {
    jobsJournalDbProviderLogger.warning(QStringLiteral("loadJobsFromQueue: ") + error.message());
    co_return jobs;
  }
  // The rows were all fetched beforehand, so deleting some of them in the loop does not disturb
  // the reading.
  for (const SqlRow& row : rows) {
    QString error;
    auto job = jobFromRow(row, &error);
    if (job) {
      jobs.push_back(std::move(job));
      continue;
    }
    const QString guid = guidForLog(row);
    jobsJournalDbProviderLogger.warning(QStringLiteral("loadJobsFromQueue: Cannot parse ") + guid +
                                        QStringLiteral(": ") + error);
    const QString table = QString::fromLatin1(db_tables::jobs);
    co_await _dbI->deleteObjectWithGuid(table, guid, false);
  }
  co_return jobs;
}

}  // namespace mervo
