/*
 * Opens, migrates, deletes and moves SQLite database files, and keeps a registry of the
 * single-instance connections by path. The registry holds weak references, so it does not keep a
 * database open; the callers' shared pointers do.
 */
#include "database/database_factory.h"

#include "functions/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mervo {
namespace {

const Logger databaseFactoryLogger(QStringLiteral("DatabaseFactory"));

}  // namespace

DatabaseFactory& DatabaseFactory::instance() {
  static DatabaseFactory factory;
  return factory;
}

bool DatabaseFactory::truncateLogs(std::chrono::milliseconds boundEach) {
  bool all = true;
  for (const auto& [path, connection] : _open) {
    if (const auto database = connection.lock(); database && database->isOpen()) {
      // The call stands left of && so that each open database is still truncated after an earlier
      // one failed.
      all = database->truncateLog(boundEach) && all;
    }
  }
  return all;
}

// An absolute, cleaned path gives different spellings of one file the same key, even before the
// file exists.
QString DatabaseFactory::key(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

std::shared_ptr<SqliteDatabase> DatabaseFactory::openDatabase(const QString& path,
                                                              const DatabaseOpenOptions& options) {
  const QString k = key(path);
  if (options.singleInstance) {
    auto found = _open.find(k);
    if (found != _open.end()) {
      // A shared connection is returned as it is: the version and callbacks of this call are not
      // used.
      if (auto existing = found->second.lock(); existing && existing->isOpen()) return existing;
      _open.erase(found);
    }
  }
  std::shared_ptr<SqliteDatabase> database = SqliteDatabase::open(path);
  try {
    // Schema changes and the new version number commit together. With 3 stored and 5 wanted,
    // onUpgrade gets 3 and 5; if it throws, the file is closed and the exception passed on.
    SqliteTransaction transaction(*database, true);
    const int oldVersion = database->userVersion();
    if (oldVersion == 0) {
      if (options.onCreate) options.onCreate(*database, options.version);
    } else if (oldVersion < options.version) {
      if (options.onUpgrade) options.onUpgrade(*database, oldVersion, options.version);
    }
    if (oldVersion != options.version) database->setUserVersion(options.version);
    transaction.commit();
    if (options.onOpen) options.onOpen(*database);
  } catch (...) {
    database->close();
    throw;
  }
  if (options.singleInstance) _open[k] = database;
  return database;
}

void DatabaseFactory::deleteDatabase(const QString& path) {
  const QString k = key(path);
  if (auto found = _open.find(k); found != _open.end()) {
    // Closed first because Windows does not remove a file that is open; other holders are left
    // with a closed connection.
    if (auto existing = found->second.lock()) existing->close();
    _open.erase(found);
  }
  for (const QString& suffix :
       {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
    const QString file = path + suffix;
    if (QFile::exists(file) && !QFile::remove(file)) {
      databaseFactoryLogger.warning(QStringLiteral("deleteDatabase: could not remove ") + file);
    }
  }
}

bool DatabaseFactory::moveDatabase(const QString& from, const QString& to) {
  deleteDatabase(to);
  QStringList moved;
  for (const QString& suffix :
       {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
    if (!QFile::exists(from + suffix)) continue;
    if (!QFile::rename(from + suffix, to + suffix)) {
      // If the -wal file cannot follow the main file, the main file is renamed back, so the source
      // stays whole. The old target is already gone by then.
      for (const QString& back : moved) QFile::rename(to + back, from + back);
      return false;
    }
    moved.append(suffix);
  }
  return true;
}

}  // namespace mervo
