// Named module loggers. Records go to the installed sinks; nothing logged may contain secrets
// or message content (insert lengths or GUIDs instead).
#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace mervo {

enum class LogLevel : int {
  Finest = 300,
  Finer = 400,
  Fine = 500,
  Config = 700,
  Info = 800,
  Warning = 900,
  Severe = 1000,
  Shout = 1200,
};

// "FINEST" .. "SHOUT".
QString logLevelName(LogLevel level);

struct LogRecord {
  LogLevel level;
  QString loggerName;
  QString message;
  QDateTime time;  // the instant of the record (milliseconds); shown in local time
  // The same instant in microseconds since the epoch, from the injectable clock.
  qint64 timeMicros = 0;
};

// Receives every record at or above the global level. Sinks are called one record at a time
// (under the logger's lock), so a sink needs no lock of its own. A record that a sink logs
// meanwhile (on the same thread) is delivered to every sink right after the current one.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void publish(const LogRecord& record) = 0;
};

class Logger {
 public:
  explicit Logger(QString name) : _name(std::move(name)) {}

  const QString& name() const { return _name; }

  void log(LogLevel level, const QString& message) const;
  bool isLoggable(LogLevel level) const;

  void finest(const QString& message) const { log(LogLevel::Finest, message); }
  void finer(const QString& message) const { log(LogLevel::Finer, message); }
  void fine(const QString& message) const { log(LogLevel::Fine, message); }
  void config(const QString& message) const { log(LogLevel::Config, message); }
  void info(const QString& message) const { log(LogLevel::Info, message); }
  void warning(const QString& message) const { log(LogLevel::Warning, message); }
  void severe(const QString& message) const { log(LogLevel::Severe, message); }
  void shout(const QString& message) const { log(LogLevel::Shout, message); }

  static void addSink(std::shared_ptr<LogSink> sink);
  static void removeSink(const std::shared_ptr<LogSink>& sink);
  // Records below this level are dropped before any sink sees them (default: everything).
  static void setLevel(LogLevel minimum);
  static LogLevel level();

 private:
  QString _name;
};

// Writes "LEVEL: time: logger: message" lines to standard error.
class ConsoleLogSink : public LogSink {
 public:
  explicit ConsoleLogSink(LogLevel minimum = LogLevel::Info) : _minimum(minimum) {}
  void publish(const LogRecord& record) override;
  // The line without its end; the time in local time.
  static QString formatLine(const LogRecord& record);

 private:
  LogLevel _minimum;
};

// A value for a log line: the text, or "null" when there is none.
inline QString orNull(const std::optional<QString>& text) {
  return text ? *text : QStringLiteral("null");
}

}  // namespace mervo
