// A restore or a coupling makes an account current before everything it brings is on disk. Its
// journal, a small file in the account's folder, is written before the first change and removed
// last; a journal found at the next start marks a take-over that a kill or a crash cut short,
// and the account it added is rolled back, so that the installation is as it was before and
// the take-over can be run again.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo::take_over_journal {

enum class Kind { restore, coupling };

// The journal of a take-over that adds `accountGuid` to this installation, with the account
// that was last used before it; false when it cannot be written (the take-over must not go on).
bool begin(Kind kind, const QString& accountGuid, const std::optional<QString>& lastUsedBefore);
// Writes what the caches hold, then removes the journal; false, with the journal kept, when the
// objects could not be written.
QCoro::Task<bool> finish(QString accountGuid);
// The take-over was undone in the process: the journal goes without any writing.
void drop(const QString& accountGuid);
bool exists(const QString& accountGuid);

// Once per process, after the registry is loaded and before an account opens: rolls back each
// take-over whose journal is left, and gives their number. Journals begun by this process are
// left alone.
QCoro::Task<int> rollBackUnfinished();

// For tests: the next rollBackUnfinished runs again.
void resetForTests();

}  // namespace mervo::take_over_journal
