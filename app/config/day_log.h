// The day log files: one file per day of the month ("01.log" .. "31.log") in the log directory,
// one line per record above FINE. Lines made before a file is open are held and written first.
#pragma once

#include "functions/logger.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace mervo {

class DayLogFiles : public LogSink {
 public:
  // "LEVEL: yyyy-MM-dd HH:mm:ss.mmm[uuu]: Logger: message", local time; the microseconds only
  // when they are not zero.
  static QString formatLine(const LogRecord& record);

  // Every record passes the day check; records at FINE and below are then dropped.
  void publish(const LogRecord& record) override;

  // Makes today the active day and opens (or starts afresh) its file.
  void initializeLogFile();

  QString activeLogfileName() const;
  std::optional<int> activeDayOfMonth() const;
  QStringList cachedLogs() const;
  bool hasOpenFile() const;

 private:
  using Deferred = std::vector<std::pair<LogLevel, QString>>;

  // Opens or switches the day file; what it has to say is returned, to be logged once no lock
  // is held.
  void rollLogfile(Deferred& deferred);
  void deleteFile(const QString& path, Deferred& deferred);
  static void logDeferred(const Deferred& deferred);

  // Recursive: finding the log directory may log a warning, which comes back here while the
  // roll holds the lock (the roll flag then keeps it from rolling twice).
  mutable std::recursive_mutex _mutex;
  QStringList _cachedLogs;
  std::shared_ptr<QFile> _logFileSink;
  QString _activeLogfileName;
  std::optional<int> _activeDayOfMonth;
  bool _isRollingLogfile = false;
};

}  // namespace mervo
