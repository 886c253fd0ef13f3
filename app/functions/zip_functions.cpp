/*
 * Runs the packing and unpacking of zip archives on pool threads and offers them as coroutines. A
 * call logs what it works on, starts a worker with QtConcurrent, awaits its result, logs the
 * outcome and returns it. The workers reach the archive code through the function table from
 * zipModule(), and a table that cannot be had becomes an ordinary error result. Paths, passwords
 * and limits are passed by value, so a worker does not depend on the caller's variables.
 */
#include "functions/zip_functions.h"

#include "functions/library_module.h"
#include "functions/logger.h"
#include "functions/zip_module.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace mervo {
namespace {

const Logger zipFunctionsLogger(QStringLiteral("FileFunctions"));

// The workers reach libzip through its module, which the first of them loads.
ZipOutcome writeArchive(const std::vector<ZipEntrySource>& entries, const QString& archive,
                        const std::optional<QString>& password, bool exclusive) {
  QString unavailable;
  const ZipModule* module = zipModule(&unavailable);
  // The reason for the failed load travels in the outcome, so the awaiting coroutine logs it like
  // any other archive error.
  if (!module) return {kZipError, unavailable};
  return module->writeArchive(entries, archive, password, exclusive);
}

UnzipResult readArchive(const QString& directory, const QString& archive,
                        const std::optional<QString>& password, const QStringList& keepInMemory,
                        qint64 memoryLimit, const UnzipLimits& limits) {
  QString unavailable;
  const ZipModule* module = zipModule(&unavailable);
  if (!module) {
    // The code of a fresh result is already kZipError, so only the text has to be set.
    UnzipResult result;
    result.error = unavailable;
    return result;
  }
  return module->readArchive(directory, archive, password, keepInMemory, memoryLimit, limits);
}

std::vector<ZipEntrySource> directoryEntries(const QString& directory) {
  std::vector<ZipEntrySource> entries;
  const QDir root(directory);
  QDirIterator it(directory, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  QStringList paths;
  while (it.hasNext()) paths << it.next();
  // The iterator promises no order; sorting makes the order of the entries depend on the paths
  // alone.
  paths.sort();
  for (const QString& path : paths) {
    // For the directory "/a/b", the file "/a/b/c/d.txt" is stored as "c/d.txt" but read through
    // its full path.
    entries.push_back(ZipEntrySource{root.relativeFilePath(path), path, std::nullopt});
  }
  return entries;
}

ZipOutcome zipDirectoryWorker(QString directory, QString archive, bool overwrite) {
  if (!QFileInfo(directory).isDir()) {
    return {kZipError, QStringLiteral("not a directory: ") + directory};
  }
  // The old archive is removed before the directory is listed, so one that lies inside the
  // directory does not become an entry of the new one.
  if (overwrite && QFile::exists(archive) && !QFile::remove(archive)) {
    return {kZipError, QStringLiteral("cannot remove ") + archive};
  }
  // Exclusive mode makes an archive that still exists at this point an error, which is how a call
  // without overwrite refuses to replace one.
  return writeArchive(directoryEntries(directory), archive, std::nullopt, true);
}

// Success is logged at the level the caller picks, failure as a warning. After a failure the
// switch is left by break, so that the worker's own text follows as a second message.
void logZipOutcome(const char* function, const QString& archive, const ZipOutcome& outcome,
                   LogLevel successLevel) {
  const QString prefix = QString::fromLatin1(function) + QStringLiteral(": ");
  switch (outcome.code) {
    case kZipOk:
      zipFunctionsLogger.log(successLevel,
                             prefix + QStringLiteral("Successfully processed: ") + archive);
      return;
    case kZipError:
      zipFunctionsLogger.warning(prefix + QStringLiteral("Could not process archive!"));
      break;
    default:
      zipFunctionsLogger.warning(prefix + QStringLiteral("Zip returned with unknown ") +
                                 QString::number(outcome.code));
      break;
  }
  if (!outcome.error.isEmpty()) zipFunctionsLogger.warning(prefix + outcome.error);
}

// Messages carry the name ovUnzipArchiveToDirectory also when unzipArchive was called directly. An
// entry that leaves the target gets its own message, apart from the general error.
bool logUnzipOutcome(const QString& archive, const UnzipResult& result) {
  switch (result.code) {
    case kZipOk:
      zipFunctionsLogger.fine(
          QStringLiteral("ovUnzipArchiveToDirectory: Successfully processed: ") + archive);
      return true;
    case kZipError:
      zipFunctionsLogger.warning(
          QStringLiteral("ovUnzipArchiveToDirectory: Could not process archive!"));
      break;
    case kZipInjection:
      zipFunctionsLogger.warning(
          QStringLiteral("ovUnzipArchiveToDirectory: Possible injection attempt!"));
      break;
    default:
      zipFunctionsLogger.warning(
          QStringLiteral("ovUnzipArchiveToDirectory: Zip returned with unknown ") +
          QString::number(result.code));
      break;
  }
  if (!result.error.isEmpty()) {
    zipFunctionsLogger.warning(QStringLiteral("ovUnzipArchiveToDirectory: ") + result.error);
  }
  return false;
}

}  // namespace

const ZipModule* zipModule(QString* error) {
  // One static object serves all callers, and the language makes its initialisation happen once
  // even when two workers arrive together.
  static LoadedModule<ZipModule> loaded;
  return loadModuleOnce(
      loaded, "libmervo_zip.so", "mervo_zip_module",
      [](const QString& reason) {
        zipFunctionsLogger.warning(QStringLiteral("zip module not loaded: ") + reason);
      },
      error);
}

QCoro::Task<bool> zipEntriesToArchive(std::vector<ZipEntrySource> entries, QString archive,
                                      std::optional<QString> password) {
  zipFunctionsLogger.fine(QStringLiteral("ovZipFilesToArchive: Working on ") + archive);
  // QtConcurrent::run stores copies of its arguments, in-memory entry data included, so the worker
  // reads its own set while this coroutine is suspended. The final false lets an existing archive
  // be replaced.
  QFuture<ZipOutcome> future = QtConcurrent::run(writeArchive, entries, archive, password, false);
  const ZipOutcome outcome = co_await future;
  logZipOutcome("ovZipFilesToArchive", archive, outcome, LogLevel::Fine);
  co_return outcome.code == kZipOk;
}

QCoro::Task<bool> ovZipFilesToArchive(QStringList paths, QString archive, QString password) {
  std::vector<ZipEntrySource> entries;
  for (const QString& path : paths) {
    // Only the base name goes into the archive: "/x/y/a.txt" becomes "a.txt".
    entries.push_back(ZipEntrySource{QFileInfo(path).fileName(), path, std::nullopt});
  }
  const bool ok = co_await zipEntriesToArchive(std::move(entries), archive, password);
  co_return ok;
}

QCoro::Task<bool> ovZipDirectoryToArchive(QString directory, QString archive, bool overwrite) {
  zipFunctionsLogger.fine(QStringLiteral("ovZipDirectoryToArchive: Working on ") + directory);
  // Listing the directory and removing an old archive happen in the worker as well, which keeps
  // that disk work off the calling thread.
  QFuture<ZipOutcome> future = QtConcurrent::run(zipDirectoryWorker, directory, archive, overwrite);
  const ZipOutcome outcome = co_await future;
  logZipOutcome("ovZipDirectoryToArchive", archive, outcome, LogLevel::Info);
  co_return outcome.code == kZipOk;
}

QCoro::Task<UnzipResult> unzipArchive(QString directory, QString archive,
                                      std::optional<QString> password, QStringList keepInMemory,
                                      qint64 memoryLimit, UnzipLimits limits) {
  zipFunctionsLogger.fine(QStringLiteral("ovUnzipArchiveToDirectory: ") + archive +
                          QStringLiteral(" -> ") + directory);
  QFuture<UnzipResult> future = QtConcurrent::run(readArchive, directory, archive, password,
                                                  keepInMemory, memoryLimit, limits);
  UnzipResult result = co_await future;
  // The outcome is logged here, so callers need to look at the result only to act on it.
  logUnzipOutcome(archive, result);
  co_return result;
}

QCoro::Task<bool> ovUnzipArchiveToDirectory(QString directory, QString archive,
                                            std::optional<QString> password) {
  // The empty list means that no entry is kept in memory; the memory and unpacking limits take
  // their defaults.
  const UnzipResult result = co_await unzipArchive(directory, archive, password, {});
  co_return result.code == kZipOk;
}

}  // namespace mervo
