/*
 * Writes log records to one file per day of the month and clears out old ones. publish() holds the
 * lines in memory until initializeLogFile() has opened a file, and from then on lets rollLogfile()
 * check the day before each line. One recursive mutex guards the state. Messages about the rolling
 * itself are collected in a list and logged after the lock is released, since logging them can
 * lead back into publish().
 */
#include "config/day_log.h"

#include "functions/clock.h"
#include "functions/date_time.h"
#include "functions/file_functions.h"
#include "functions/private_files.h"

#include <QDir>
#include <QFileInfo>

namespace mervo {
namespace {

const Logger dayLogLogger(QStringLiteral("Globals"));

QString twoDigits(int value) {
  return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString DayLogFiles::formatLine(const LogRecord& record) {
  const DateTime t = DateTime::fromMicrosecondsSinceEpoch(record.timeMicros, false);
  QString time = QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
                     .arg(t.year(), 4, 10, QLatin1Char('0'))
                     .arg(twoDigits(t.month()), twoDigits(t.day()), twoDigits(t.hour()),
                          twoDigits(t.minute()), twoDigits(t.second()))
                     .arg(t.millisecond(), 3, 10, QLatin1Char('0'));
  // Milliseconds and microseconds are two groups of three digits: 7 ms and 42 microseconds print
  // as ".007042", 7 ms alone as ".007".
  if (t.microsecond() != 0)
    time += QStringLiteral("%1").arg(t.microsecond(), 3, 10, QLatin1Char('0'));
  return logLevelName(record.level) + QStringLiteral(": ") + time + QStringLiteral(": ") +
         record.loggerName + QStringLiteral(": ") + record.message;
}

void DayLogFiles::publish(const LogRecord& record) {
  Deferred deferred;
  {
    std::lock_guard lock(_mutex);
    // The writer of this moment: when this very record switches the day, it still goes to the
    // previous day's file, which stays open until the line is written.
    const std::shared_ptr<QFile> writer = _logFileSink;
    if (writer) rollLogfile(deferred);
    if (static_cast<int>(record.level) > static_cast<int>(LogLevel::Fine)) {
      const QString line = formatLine(record);
      if (!writer) {
        _cachedLogs.append(line);
      } else {
        writer->write((line + QLatin1Char('\n')).toUtf8());
        writer->flush();
      }
    }
  }
  logDeferred(deferred);
}

void DayLogFiles::initializeLogFile() {
  Deferred deferred;
  {
    std::lock_guard lock(_mutex);
    // With today as the active day the roll normally sees no change of day, and it returns at once
    // if a file is already open.
    _activeDayOfMonth = DateTime::now().day();
    rollLogfile(deferred);
  }
  logDeferred(deferred);
}

void DayLogFiles::rollLogfile(Deferred& deferred) {
  if (_isRollingLogfile) return;
  _isRollingLogfile = true;
  // Clears the flag on every way out, the early returns included; a flag left set would stop all
  // later rolls.
  struct Clear {
    bool* flag;
    ~Clear() { *flag = false; }
  } clear{&_isRollingLogfile};

  const DateTime now = DateTime::now();
  const int today = now.day();
  if (!_activeDayOfMonth) _activeDayOfMonth = today;
  const bool dayChanged = today != *_activeDayOfMonth;
  if (!dayChanged && _logFileSink) return;
  if (!fileFunctionsAreInitialized()) {
    deferred.emplace_back(LogLevel::Warning,
                          QStringLiteral("_rollLogfile: fileFunctionsAreInitialized = false!"));
    return;
  }
  const QString dir = ovGetLogDirectory().value_or(QStringLiteral("logs"));
  const QString file = dir + QLatin1Char('/') + twoDigits(today) + QStringLiteral(".log");

  // File names repeat each month. A "07.log" last changed on 7 June is stale on 7 July and is
  // replaced, while one written earlier the same day is continued after a restart.
  bool startsAfresh = dayChanged;
  if (!startsAfresh) {
    const QFileInfo info(file);
    if (info.exists()) {
      const auto modified =
          DateTime::fromMillisecondsSinceEpoch(info.lastModified().toMSecsSinceEpoch(), false);
      startsAfresh = modified.month() != now.month() || modified.year() != now.year();
    }
  }
  if (startsAfresh) {
    deleteFile(file, deferred);
    if (today == 1) {
      // Days the ended month did not have still hold an older month's file: going from 28 February
      // to 1 March removes 31, 30 and 29, from 30 April to 1 May only 31.
      for (const int day : {31, 30, 29}) {
        if (*_activeDayOfMonth < day)
          deleteFile(dir + QStringLiteral("/%1.log").arg(day), deferred);
      }
    }
    // The LL suffix matters: the product is 2,419,200,000, more than a 32-bit int holds.
    constexpr qint64 kMaxAgeMs = 28LL * 24 * 3600 * 1000;
    for (int d = 1; d < today; ++d) {
      const QString earlier = dir + QLatin1Char('/') + twoDigits(d) + QStringLiteral(".log");
      const QFileInfo info(earlier);
      if (!info.exists()) continue;
      // On the 15th, 01 to 04 go (15 - 4 = 11) and 05 to 14 stay unless unchanged for more than 28
      // days. Numbers above today's are not visited.
      if (today - d > 10 ||
          now.millisecondsSinceEpoch() - info.lastModified().toMSecsSinceEpoch() > kMaxAgeMs) {
        deleteFile(earlier, deferred);
      }
    }
    // Set only now, because the month-end deletion above still needs the previous day.
    _activeDayOfMonth = today;
    deferred.emplace_back(LogLevel::Info, QStringLiteral("_rollLogfile: Switching to ") + file);
  }

  auto writer = std::make_shared<QFile>(file);
  if (!writer->open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnlyFile)) {
    deferred.emplace_back(LogLevel::Warning, QStringLiteral("_rollLogfile: Cannot open ") + file +
                                                 QStringLiteral(": ") + writer->errorString());
    return;
  }
  // A file of an earlier run may have been made with a wider mode.
  writer->setPermissions(kOwnerOnlyFile);
  _logFileSink = writer;
  _activeLogfileName = file;
  // Takes the held lines and empties the list in one step, so they are written once and ahead of
  // anything published later.
  const QStringList cached = std::exchange(_cachedLogs, {});
  for (const QString& line : cached) {
    if (!line.isEmpty()) writer->write((line + QLatin1Char('\n')).toUtf8());
  }
  writer->flush();
}

void DayLogFiles::deleteFile(const QString& path, Deferred& deferred) {
  if (!QFileInfo::exists(path)) return;
  if (QFile::remove(path)) {
    deferred.emplace_back(LogLevel::Fine, QStringLiteral("_rollLogfile: Deleted ") + path);
  } else {
    deferred.emplace_back(LogLevel::Fine, QStringLiteral("_rollLogfile: Could not delete ") + path);
  }
}

void DayLogFiles::logDeferred(const Deferred& deferred) {
  for (const auto& [level, message] : deferred) dayLogLogger.log(level, message);
}

QString DayLogFiles::activeLogfileName() const {
  std::lock_guard lock(_mutex);
  return _activeLogfileName;
}

std::optional<int> DayLogFiles::activeDayOfMonth() const {
  std::lock_guard lock(_mutex);
  return _activeDayOfMonth;
}

QStringList DayLogFiles::cachedLogs() const {
  std::lock_guard lock(_mutex);
  return _cachedLogs;
}

bool DayLogFiles::hasOpenFile() const {
  std::lock_guard lock(_mutex);
  return _logFileSink != nullptr;
}

}  // namespace mervo
