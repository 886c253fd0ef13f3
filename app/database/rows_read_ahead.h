// Rows of an account's database read before the account opens, while the start still derives
// the keys: what is read is the rows' cipher text, which needs no key. The first query of the
// same text on the same file takes them, and only while they are still what the file holds: the
// file is the one read (not replaced by a restore, say) and no connection has committed to it
// since. Otherwise it reads for itself, as without them.
#pragma once

#include "database/sqlite.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace mervo::rows_read_ahead {

// Starts reading `sql` from the file at `path` in a worker; a read not yet taken is dropped.
// Nothing is read when the file does not exist.
void start(QString path, QString sql);

// The rows read ahead for `path` and `sql` when the file still holds them; the read is dropped
// then, and for a take on another file. Waits (off the event loop) for a read under way.
QCoro::Task<std::optional<std::vector<SqlRow>>> take(QString path, QString sql);

// Drops a read not taken.
void drop();

// Whether no read is under way.
bool readEndedForTests();

}  // namespace mervo::rows_read_ahead
