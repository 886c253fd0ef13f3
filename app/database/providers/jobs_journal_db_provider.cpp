#include "database/providers/jobs_journal_db_provider.h"

#include "database/database_schema.h"
#include "database/store_hooks.h"
#include "functions/logger.h"

namespace mervo {
namespace {

const Logger logger(QStringLiteral("JobsJournalDbProvider"));

QString textOr(const Json& json, const char* key, const QString& fallback) {
  auto found = json.find(key);
  return found != json.end() && found->is_string() ? jsonToText(found->get<std::string>())
                                                   : fallback;
}

SqlValue intOrNull(const Json& json, const char* key) {
  auto found = json.find(key);
  if (found == json.end() || !found->is_number()) return sqlNull();
  return sqlInt(found->get<qint64>());
}

// The Job reader's rules for what the provider stores and reads.
void checkJob(const Json& job) {
  const JsonReader reader(job, "Job");
  reader.requiredText("guid");
  reader.optInt("creationDate");
  reader.optInt("retryCounter");
  reader.optInt("dueDate");
  const std::pair<const char*, const QStringList*> names[] = {
      {"category", &jobCategoryNames()}, {"type", &jobTypeNames()}, {"state", &jobStateNames()}};
  for (const auto& [key, known] : names) {
    const auto name = reader.optText(key);
    if (name && !known->contains(*name)) {
      reader.fail(key, QStringLiteral("unknown name ") + *name);
    }
  }
  if (const Json* data = reader.find("data"); data && !data->is_object()) {
    reader.fail("data", QStringLiteral("not an object"));
  }
}

QString guidForLog(const SqlRow& row) {
  return row.text(u"guid").value_or(QString());
}

}  // namespace

const QStringList& jobStateNames() {
  static const QStringList names{QStringLiteral("none"),    QStringLiteral("idle"),
                                 QStringLiteral("running"), QStringLiteral("ok"),
                                 QStringLiteral("error"),   QStringLiteral("journalingFailed")};
  return names;
}

const QStringList& jobCategoryNames() {
  static const QStringList names{QStringLiteral("none"), QStringLiteral("oneShot"),
                                 QStringLiteral("volatile"), QStringLiteral("journaled")};
  return names;
}

const QStringList& jobTypeNames() {
  static const QStringList names{QStringLiteral("none"),
                                 QStringLiteral("requestAuthToken"),
                                 QStringLiteral("startBackendMessageServices"),
                                 QStringLiteral("processIncomingMessages"),
                                 QStringLiteral("triggerMessageAttachmentDownload"),
                                 QStringLiteral("processOutgoingMessages"),
                                 QStringLiteral("throttleMessageServices"),
                                 QStringLiteral("refreshBlockedUserList"),
                                 QStringLiteral("updateConfiguration"),
                                 QStringLiteral("localizeFileTypeDescriptions"),
                                 QStringLiteral("any")};
  return names;
}

JobsJournalDbProvider& JobsJournalDbProvider::instance() {
  // Never destroyed: its timers and listeners must not outlive the event loop at exit.
  static JobsJournalDbProvider* provider = new JobsJournalDbProvider();
  return *provider;
}

JobsJournalDbProvider::JobsJournalDbProvider()
    : TableDbProvider(QStringLiteral("JobsJournalDbProvider"), &logger) {
  initialize();
}

void JobsJournalDbProvider::bound(const std::shared_ptr<AccountDatabaseInstance>& previous) {
  if (previous) previous->removeListener(_databaseListener);
  _databaseListener =
      _dbI->addListener([] { logger.fine(QStringLiteral("_databaseChanged() called.")); });
}

std::optional<Json> JobsJournalDbProvider::jobFromRow(const SqlRow& row, QString* error) const {
  Json job = Json::object();
  for (const auto& [name, value] : row) {
    if (name == QLatin1String("data")) continue;
    const std::string key = name.toStdString();
    if (const auto* i = std::get_if<qint64>(&value)) {
      job[key] = *i;
    } else if (const auto* d = std::get_if<double>(&value)) {
      job[key] = *d;
    } else if (const auto* t = std::get_if<QString>(&value)) {
      job[key] = t->toStdString();
    } else {
      job[key] = nullptr;
    }
  }
  std::optional<Json> data;
  try {
    // A job without data map is stored as "null".
    const auto decrypted = _dbI->decrypted(row);
    if (decrypted && *decrypted != QLatin1String("null")) data = _dbI->decryptedDataMap(row);
  } catch (const std::exception&) {
    data.reset();
  }
  job["data"] = data ? std::move(*data) : Json();
  try {
    checkJob(job);
  } catch (const JsonReadError& e) {
    *error = e.message();
    return std::nullopt;
  }
  return job;
}

QCoro::Task<bool> JobsJournalDbProvider::saveJob(Json job) {
  const QString guid = jsonGuid(job).value_or(QString());
  const QString type = textOr(job, "type", QStringLiteral("none"));
  const QString fields = QStringLiteral(", type ") + type +
                         QStringLiteral(", typeExclusive true, updateIfExists false");
  logger.fine(QStringLiteral("saveJob: ") + guid + fields);
  bool saved = false;
  {
    auto locker = co_await _saveLock.lock();
    const auto queued = co_await loadJobsFromQueue(type);
    if (!queued.empty()) {
      logger.fine(QStringLiteral("saveJob: ") + guid + QStringLiteral(" of already queued type ") +
                  type + QStringLiteral(" and type is exclusive."));
      logger.fine(QStringLiteral("saveJob: ") + guid +
                  QStringLiteral(" of already queued type and shall not overwrite - ignored."));
    } else {
      logger.fine(QStringLiteral("saveJob2: ") + guid + fields);
      SqlRow columns;
      columns.set(QStringLiteral("guid"), sqlText(guid));
      columns.set(QStringLiteral("creationDate"), intOrNull(job, "creationDate"));
      columns.set(QStringLiteral("category"),
                  sqlText(textOr(job, "category", QStringLiteral("none"))));
      columns.set(QStringLiteral("type"), sqlText(type));
      columns.set(QStringLiteral("retryCounter"), intOrNull(job, "retryCounter"));
      columns.set(QStringLiteral("dueDate"), intOrNull(job, "dueDate"));
      columns.set(QStringLiteral("state"), sqlText(textOr(job, "state", QStringLiteral("idle"))));
      columns.set(QStringLiteral("message"), sqlText(textOr(job, "stateMessage", QString())));
      auto data = job.find("data");
      const QString dataJson = data != job.end() ? toJsonText(*data) : QStringLiteral("null");
      const QString table = QString::fromLatin1(db_tables::jobs);
      saved = co_await _dbI->insertOrUpdate(std::move(columns), guid, table, dataJson, false);
    }
  }
  notifyListeners((saved ? QStringLiteral("Updated ") : QStringLiteral("Not updated ")) + guid);
  co_return saved;
}

QCoro::Task<bool> JobsJournalDbProvider::touchJob(QString guid, QString state,
                                                  std::optional<qint64> count,
                                                  std::optional<qint64> dueDate) {
  if (!count) {
    const auto job = co_await loadJob(guid);
    if (!job) {
      logger.warning(QStringLiteral("touchJob: Trying to touch non-existent ") + guid);
      co_return false;
    }
    auto counter = job->find("retryCounter");
    count = (counter != job->end() && counter->is_number() ? counter->get<qint64>() : 0) + 1;
  }
  try {
    auto db = database();
    if (!db) throw DatabaseError(QStringLiteral("No database!"));
    QString sql = QStringLiteral("UPDATE jobs SET retryCounter = ?");
    SqlParams params{sqlInt(*count)};
    if (dueDate) {
      sql += QStringLiteral(", dueDate = ?");
      params.push_back(sqlInt(*dueDate));
    }
    sql += QStringLiteral(", state = ? WHERE guid = ?");
    params.push_back(sqlText(state));
    params.push_back(sqlText(guid));
    if (db->update(sql, params) > 0) co_return true;
    logger.warning(QStringLiteral("touchJob: Could not touch ") + guid + QStringLiteral(" in db"));
  } catch (const std::exception& error) {
    logger.warning(QStringLiteral("touchJob: Caught ") + QString::fromUtf8(error.what()) +
                   QStringLiteral(" while touching ") + guid);
  }
  co_return false;
}

QCoro::Task<std::optional<Json>> JobsJournalDbProvider::loadJob(QString guid) {
  auto db = database();
  if (!db) co_return std::nullopt;
  std::vector<SqlRow> rows;
  try {
    rows = db->query(QStringLiteral("SELECT * FROM jobs WHERE guid = ?"), {sqlText(guid)});
  } catch (const SqliteError& error) {
    logger.warning(QStringLiteral("loadJob: ") + error.message());
    co_return std::nullopt;
  }
  if (rows.empty()) co_return std::nullopt;
  if (rows.size() > 1) {
    logger.warning(QStringLiteral("loadJob: We got %1 times the same ").arg(rows.size()) + guid);
  }
  QString error;
  auto job = jobFromRow(rows.front(), &error);
  if (!job) {
    logger.warning(QStringLiteral("loadJobsFromQueue: Cannot parse ") + guid +
                   QStringLiteral(": ") + error);
    const QString table = QString::fromLatin1(db_tables::jobs);
    co_await _dbI->deleteObjectWithGuid(table, guid, false);
    throw DatabaseError(QStringLiteral("Json decode failed!"));
  }
  co_return job;
}

QCoro::Task<bool> JobsJournalDbProvider::jobToJournal(Json job) {
  const QString guid = jsonGuid(job).value_or(QString());
  bool result = true;
  if (textOr(job, "category", QString()) == QLatin1String("journaled")) {
    const QString journal = QString::fromLatin1(db_tables::journal);
    if (co_await _dbI->entryExists(journal, guid)) {
      logger.warning(QStringLiteral("_jobToJournal: Entry exists, cannot overwrite!"));
      co_return false;
    }
    SqlRow columns;
    columns.set(QStringLiteral("guid"), sqlText(guid));
    columns.set(QStringLiteral("creationDate"), intOrNull(job, "creationDate"));
    columns.set(QStringLiteral("type"), sqlText(textOr(job, "type", QStringLiteral("none"))));
    columns.set(QStringLiteral("dueDate"), intOrNull(job, "dueDate"));
    columns.set(QStringLiteral("journalDate"), sqlInt(nowMs()));
    columns.set(QStringLiteral("state"), sqlText(textOr(job, "state", QStringLiteral("idle"))));
    columns.set(QStringLiteral("message"), sqlText(textOr(job, "stateMessage", QString())));
    columns.set(QStringLiteral("chainedHash"), sqlText(QString()));
    auto data = job.find("data");
    const QString dataJson = data != job.end() ? toJsonText(*data) : QStringLiteral("null");
    if (!co_await _dbI->insertOrUpdate(std::move(columns), guid, journal, dataJson, false)) {
      logger.warning(QStringLiteral("_jobToJournal: Could not journal ") + guid);
      runDetached(touchJob(guid, QStringLiteral("journalingFailed")),
                  QStringLiteral("_jobToJournal"));
      co_return false;
    }
  }
  if (result) {
    const QString jobs = QString::fromLatin1(db_tables::jobs);
    if (!co_await _dbI->deleteObjectWithGuid(jobs, guid, false)) {
      logger.warning(QStringLiteral("_jobToJournal: Could not remove from queue!"));
      result = false;
    }
  }
  co_return result;
}

QCoro::Task<std::vector<Json>> JobsJournalDbProvider::loadJobsFromQueue(
    std::optional<QString> jobType) {
  std::vector<Json> jobs;
  auto db = database();
  if (!db) co_return jobs;
  std::vector<SqlRow> rows;
  try {
    rows = jobType ? db->query(QStringLiteral("SELECT * FROM jobs WHERE type = ? ORDER BY "
                                              "dueDate ASC"),
                               {sqlText(*jobType)})
                   : db->query(QStringLiteral("SELECT * FROM jobs ORDER BY dueDate ASC"));
  } catch (const SqliteError& error) {
    logger.warning(QStringLiteral("loadJobsFromQueue: ") + error.message());
    co_return jobs;
  }
  for (const SqlRow& row : rows) {
    QString error;
    auto job = jobFromRow(row, &error);
    if (job) {
      jobs.push_back(std::move(*job));
      continue;
    }
    const QString guid = guidForLog(row);
    logger.warning(QStringLiteral("loadJobsFromQueue: Cannot parse ") + guid +
                   QStringLiteral(": ") + error);
    const QString table = QString::fromLatin1(db_tables::jobs);
    co_await _dbI->deleteObjectWithGuid(table, guid, false);
  }
  co_return jobs;
}

}  // namespace mervo
