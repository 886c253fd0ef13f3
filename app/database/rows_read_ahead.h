// Rows of an account's database read before the account opens, while the start still derives
// the keys: what is read is the rows' cipher text, which needs no key. The first query of the
// same text on the same file takes them, and only while they are still what the file holds: the
// file is the one read (not replaced by a restore, say) and no connection has committed to it
// since. Otherwise it reads for itself, as without them.
#pragma once

#include "database/sqlite.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo::rows_read_ahead {

// Starts reading `sql` from the file at `path` in a worker; a read not yet taken is dropped.
// Nothing is read when the file does not exist.
void start(QString path, QString sql);

// Once the keys are there: `decode` runs in a worker on the rows of `sql` read from `path` as
// soon as they are read, and its result goes with them to their take (nothing for another
// read). Rows that are out of date at their take drop it unused.
using Decode = std::function<std::shared_ptr<void>(const std::vector<SqlRow>& rows)>;
void decodeAhead(const QString& path, const QString& sql, Decode decode);

struct Taken {
  std::vector<SqlRow> rows;
  // What decodeAhead made of them; null without one.
  std::shared_ptr<void> decoded;
};
// The rows read ahead for `path` and `sql` when the file still holds them; the read is dropped
// then, and for a take on another file. Waits (off the event loop) for a read or a decoding
// under way.
QCoro::Task<std::optional<Taken>> take(QString path, QString sql);

// Drops a read not taken.
void drop();

// Whether no read is under way.
bool readEndedForTests();

}  // namespace mervo::rows_read_ahead
