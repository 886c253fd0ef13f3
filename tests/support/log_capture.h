// Collects log records while alive, for assertions on logged texts.
#pragma once

#include "functions/logger.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

namespace mervo::test {

// Out of line, like LogCapture: compiled once, not in each test source.
class CaptureLogSink : public LogSink {
 public:
  void publish(const LogRecord& record) override;
  std::vector<LogRecord> records() const;
  void clear();

 private:
  mutable std::mutex _mutex;
  std::vector<LogRecord> _records;
};

// Installs a capture sink for the lifetime of the object.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  void clear();

  // Messages at the given level (all levels when none is given).
  QStringList messages(std::optional<LogLevel> level = std::nullopt) const;
  // The rest of each message at the level that starts with the prefix, in order.
  QStringList messagesAfter(LogLevel level, const QString& prefix) const;
  int count(LogLevel level, const QString& prefix) const;
  bool contains(const QString& substring) const;

 private:
  std::shared_ptr<CaptureLogSink> _sink;
};

}  // namespace mervo::test
