// Counting the commits of one connection, for tests of what reaches the disk together.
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

}  // namespace mervo::test
