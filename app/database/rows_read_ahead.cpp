#include "database/rows_read_ahead.h"

#include "functions/async.h"
#include "functions/logger.h"

#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <memory>
#include <utility>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace mervo::rows_read_ahead {
namespace {

const Logger readAheadLogger(QStringLiteral("RowsReadAhead"));

// Which file a path names: a file put in its place (a restore) is another one.
struct FileIdentity {
  quint64 device = 0;
  quint64 node = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const QString& path) {
#if defined(Q_OS_UNIX)
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) != 0) return std::nullopt;
  return FileIdentity{quint64(status.st_dev), quint64(status.st_ino)};
#else
  // Without a file's identity a replaced file would go unseen: nothing is read ahead.
  Q_UNUSED(path);
  return std::nullopt;
#endif
}

struct Read {
  // Kept open: its data version tells whether another connection committed since the read.
  std::shared_ptr<SqliteDatabase> reader;
  std::vector<SqlRow> rows;
  qint64 dataVersion = 0;
  FileIdentity file;
};

qint64 dataVersion(SqliteDatabase& database) {
  const std::vector<SqlRow> rows = database.query(QStringLiteral("PRAGMA data_version"));
  if (rows.empty()) throw SqliteError(QStringLiteral("no data version"), -1);
  return rows.front().integer(u"data_version").value_or(0);
}

// Runs in a worker.
std::shared_ptr<Read> readRows(const QString& path, const QString& sql) {
  const std::optional<FileIdentity> before = identityOf(path);
  if (!before) return nullptr;
  auto read = std::make_shared<Read>();
  try {
    read->reader = SqliteDatabase::openForReading(path);
    // One snapshot for the rows and the version they are of.
    read->reader->execute(QStringLiteral("BEGIN"));
    {
      SqliteStatement statement = read->reader->prepare(sql);
      while (statement.step()) read->rows.push_back(statement.row());
    }
    read->dataVersion = dataVersion(*read->reader);
    read->reader->execute(QStringLiteral("COMMIT"));
    // Its pages are not read again: the cache goes while the rows wait for their take.
    read->reader->query(QStringLiteral("PRAGMA shrink_memory"));
  } catch (const SqliteError& error) {
    readAheadLogger.info(QStringLiteral("read ahead failed: ") + error.message());
    return nullptr;
  }
  // The connection may have opened a file put there between the two looks.
  if (identityOf(path) != before) return nullptr;
  read->file = *before;
  return read;
}

struct Slot {
  QString path;
  QString sql;
  QFuture<std::shared_ptr<Read>> read;
};

std::optional<Slot>& slot() {
  static std::optional<Slot> pending;
  return pending;
}

}  // namespace

void start(QString path, QString sql) {
  drop();
  if (!QFileInfo(path).isFile()) return;
  QFuture<std::shared_ptr<Read>> read = QtConcurrent::run(&workerPool(), readRows, path, sql);
  slot() = Slot{std::move(path), std::move(sql), std::move(read)};
}

QCoro::Task<std::optional<std::vector<SqlRow>>> take(QString path, QString sql) {
  // Another query of the same file leaves the rows to theirs; another file is another account.
  if (!slot() || (slot()->path == path && slot()->sql != sql)) co_return std::nullopt;
  std::optional<Slot> taken = std::exchange(slot(), std::nullopt);
  if (taken->path != path) co_return std::nullopt;
  QFuture<void> finished(taken->read);
  co_await finished;
  const std::shared_ptr<Read> read = taken->read.takeResult();
  if (!read) co_return std::nullopt;
  try {
    if (identityOf(path) != read->file || dataVersion(*read->reader) != read->dataVersion) {
      readAheadLogger.fine(QStringLiteral("rows read ahead are out of date: ") + path);
      co_return std::nullopt;
    }
  } catch (const SqliteError& error) {
    readAheadLogger.info(QStringLiteral("read ahead not checked: ") + error.message());
    co_return std::nullopt;
  }
  readAheadLogger.fine(QStringLiteral("rows read ahead taken: %1").arg(read->rows.size()));
  co_return std::move(read->rows);
}

bool readEndedForTests() {
  return !slot() || slot()->read.isFinished();
}

void drop() {
  // A read under way ends in its worker and is freed there.
  slot().reset();
}

}  // namespace mervo::rows_read_ahead
