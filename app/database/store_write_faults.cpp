/*
 * Decides for each failed store write whether to log it and whether to tell the user. The shared
 * instance keeps two independent limits: a last-logged time per text, and a flag pair that lets
 * one notice through per run of disk faults. Callers must report successes as well as failures,
 * since a success re-arms the notice.
 */
#include "database/store_write_faults.h"

#include "functions/clock.h"
#include "functions/logger.h"

#include <sqlite3.h>

namespace mervo {
namespace {
constexpr qint64 kSameFaultLogPeriodMs = 1000;
// Texts of distinct faults are few; the map is only cleared when it would grow without end.
constexpr qsizetype kMaxFaultTexts = 256;
}  // namespace

StoreWriteFaults& StoreWriteFaults::instance() {
  static StoreWriteFaults faults;
  return faults;
}

void StoreWriteFaults::setReporter(std::shared_ptr<StoreWriteFaultReporter> reporter) {
  instance()._reporter = std::move(reporter);
}

bool StoreWriteFaults::isDiskFull(int code) {
  return (code & 0xff) == SQLITE_FULL;
}

bool StoreWriteFaults::isStorageFault(int code) {
  // SQLite's extended codes carry the primary code in the low byte: SQLITE_IOERR_WRITE is 778, and
  // 778 & 0xff is 10, SQLITE_IOERR.
  switch (code & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      return true;
    default:
      return false;
  }
}

void StoreWriteFaults::writeFailed(const Logger& logger, const QString& message, int code) {
  const qint64 now = Clock::instance().monotonicMs();
  const QString key = logger.name() + QLatin1Char(':') + message;
  const auto last = _lastLoggedMs.constFind(key);
  // Logged at 5000 ms, a text is held back at 5999 and logged again at 6000. Held-back attempts
  // leave the stored time alone, so constant retries still log once a second.
  if (last == _lastLoggedMs.cend() || now - *last >= kSameFaultLogPeriodMs || now < *last) {
    if (_lastLoggedMs.size() >= kMaxFaultTexts) _lastLoggedMs.clear();
    _lastLoggedMs.insert(key, now);
    logger.severe(message);
  }
  if (!isStorageFault(code)) return;
  _failing = true;
  if (_told) return;
  // Set before the call, so a write that fails while the reporter runs does not report again.
  _told = true;
  // Kept alive for the call: the reporter may show a dialog that installs another one.
  if (const auto reporter = _reporter) reporter->storeWriteFailed(isDiskFull(code));
}

void StoreWriteFaults::writeSucceeded() {
  if (!_failing) return;
  _failing = false;
  _told = false;
}

void StoreWriteFaults::resetForTests() {
  StoreWriteFaults& faults = instance();
  faults._failing = false;
  faults._told = false;
  faults._lastLoggedMs.clear();
  faults._reporter.reset();
}

}  // namespace mervo
