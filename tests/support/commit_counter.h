// Counting the commits of one connection, for tests of what reaches the disk together, and
// making its commits fail.
#pragma once

#include "database/sqlite.h"

#include <sqlite3.h>

namespace mervo::test {

// Commits on the connection while it is alive.
class CommitCounter {
 public:
  explicit CommitCounter(SqliteDatabase& db) : _db(db) {
    sqlite3_commit_hook(_db.handle(), &CommitCounter::committed, this);
  }
  ~CommitCounter() { sqlite3_commit_hook(_db.handle(), nullptr, nullptr); }
  CommitCounter(const CommitCounter&) = delete;
  CommitCounter& operator=(const CommitCounter&) = delete;
  int commits = 0;

 private:
  static int committed(void* self) {
    ++static_cast<CommitCounter*>(self)->commits;
    return 0;
  }
  SqliteDatabase& _db;
};

// Every later COMMIT on the connection fails once a statement of `event` ("AFTER DELETE ON
// outgoing") ran in its transaction, though each statement succeeds: a deferred key is left
// broken. DROP TRIGGER failing ends it.
inline void failCommitsAfter(SqliteDatabase& db, const char* event) {
  db.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
  db.execute(QStringLiteral(
      "CREATE TEMP TABLE doomed (x INTEGER REFERENCES nowhere(id) DEFERRABLE INITIALLY DEFERRED)"));
  db.execute(QStringLiteral("CREATE TEMP TABLE nowhere (id INTEGER PRIMARY KEY)"));
  db.execute(QStringLiteral("CREATE TEMP TRIGGER failing ") + QLatin1String(event) +
             QStringLiteral(" BEGIN INSERT INTO doomed VALUES (1); END"));
}

}  // namespace mervo::test
