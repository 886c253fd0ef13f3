// The process-wide way to open and delete database files: one connection per path, and the
// schema version handled in one transaction at open.
#pragma once

#include "database/sqlite.h"

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace mervo {

struct DatabaseOpenOptions {
  int version = 1;
  // Runs on a file whose user_version is 0.
  std::function<void(SqliteDatabase&, int version)> onCreate;
  // Runs on a file whose user_version lies between 1 and version - 1.
  std::function<void(SqliteDatabase&, int oldVersion, int newVersion)> onUpgrade;
  // Runs on every open once the version handling is committed, outside its transaction.
  std::function<void(SqliteDatabase&)> onOpen;
  // Opening a path that is already open gives the same connection.
  bool singleInstance = true;
};

class DatabaseFactory {
 public:
  static DatabaseFactory& instance();

  // Throws SqliteError; an error that escapes a procedure rolls the version handling back and
  // closes the connection. A file above the version is left as it is and marked `version`.
  std::shared_ptr<SqliteDatabase> openDatabase(const QString& path,
                                               const DatabaseOpenOptions& options);
  // Closes an open connection of the path and deletes the file with its journal files.
  void deleteDatabase(const QString& path);
  // Renames a database file with its journal files; what had moved goes back when one fails.
  // Whatever lay at the target before is gone: a stale journal there would be played into the
  // file that arrives.
  bool moveDatabase(const QString& from, const QString& to);
  // Before the process ends, which closes no connection: each open file's log is copied into it
  // and cut, so that the next start's open does not read it whole. False when a log stayed.
  bool truncateLogs(std::chrono::milliseconds boundEach);

 private:
  static QString key(const QString& path);
  std::map<QString, std::weak_ptr<SqliteDatabase>> _open;
};

}  // namespace mervo
