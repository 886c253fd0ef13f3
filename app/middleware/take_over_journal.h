// A restore or a coupling makes an account current before everything it brings is on disk. Its
// journal, a small file in the account's folder, is written before the first change and removed
// last; a journal found at the next start marks a take-over that a kill or a crash cut short,
// and the account it added is rolled back (or the one it replaced put back), so that the
// installation is as it was before and the take-over can be run again.
#pragma once

#include "model/account_info.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo::take_over_journal {

enum class Kind { restore, coupling };

// The journal of a take-over that adds `accountGuid` to this installation, with the account
// that was last used before it; false when it cannot be written (the take-over must not go on).
bool begin(Kind kind, const QString& accountGuid, const std::optional<QString>& lastUsedBefore);
// The journal of a take-over that replaces `replaced`, an account registered here, whose key
// (its `localCrypto`) is kept aside first: an unfinished one puts that account back at the next
// start, with its key, its registry entry and the database file set aside at
// replacedDatabasePath. False when the key or the journal cannot be written.
QCoro::Task<bool> beginReplacing(Kind kind, AccountInfo replaced,
                                 std::optional<QString> lastUsedBefore);
// Where a take-over sets the replaced account's database aside.
std::optional<QString> replacedDatabasePath(const QString& accountGuid);
// The replaced account is not coming back, or is back: the key kept aside goes.
QCoro::Task<> forgetReplaced(QString accountGuid);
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
