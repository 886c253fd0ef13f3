// One commit for the start of a stretch of work on the event loop (implemented beside the
// database manager, whose current account it writes to).
#pragma once

#include "database/sqlite.h"

#include <memory>
#include <optional>

namespace mervo {

// The current account's writes from its construction until end() go to disk in one commit.
// For the start of one stretch of work on the event loop: made just before the work is called
// and ended as soon as the call returns (at the work's end or its first suspension), so that no
// other writer's statement joins it. A work that suspended goes on in commits of its own, as it
// would without it. What the work wrote is committed, as its own statements would have been;
// only a failed commit rolls it back. Without a database, or inside a transaction already
// open, it does nothing.
class OneCommit {
 public:
  OneCommit();
  ~OneCommit();
  OneCommit(const OneCommit&) = delete;
  OneCommit& operator=(const OneCommit&) = delete;
  // Commits; later calls do nothing. False when the commit failed: nothing of the work is on
  // disk then, and the cache objects it wrote are dirty again.
  bool end();

 private:
  std::shared_ptr<SqliteDatabase> _db;
  std::optional<SqliteTransaction> _transaction;
  bool _committed = true;
};

}  // namespace mervo
