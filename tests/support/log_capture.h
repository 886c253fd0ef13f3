// Collects log records while alive, for assertions on logged texts.
#pragma once

#include "functions/logger.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

namespace mervo::test {

class CaptureLogSink : public LogSink {
 public:
  void publish(const LogRecord& record) override {
    std::lock_guard lock(_mutex);
    _records.push_back(record);
  }
  std::vector<LogRecord> records() const {
    std::lock_guard lock(_mutex);
    return _records;
  }
  void clear() {
    std::lock_guard lock(_mutex);
    _records.clear();
  }

 private:
  mutable std::mutex _mutex;
  std::vector<LogRecord> _records;
};

// Installs a capture sink for the lifetime of the object.
class LogCapture {
 public:
  LogCapture() : _sink(std::make_shared<CaptureLogSink>()) { Logger::addSink(_sink); }
  ~LogCapture() { Logger::removeSink(_sink); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const { return _sink->records(); }
  void clear() { _sink->clear(); }

  // Messages at the given level (all levels when none is given).
  QStringList messages(std::optional<LogLevel> level = std::nullopt) const {
    QStringList out;
    for (const auto& r : records()) {
      if (!level || r.level == *level) out << r.message;
    }
    return out;
  }
  // The rest of each message at the level that starts with the prefix, in order.
  QStringList messagesAfter(LogLevel level, const QString& prefix) const {
    QStringList out;
    for (const auto& r : records()) {
      if (r.level == level && r.message.startsWith(prefix)) out << r.message.mid(prefix.size());
    }
    return out;
  }
  int count(LogLevel level, const QString& prefix) const {
    int n = 0;
    for (const auto& r : records()) n += (r.level == level && r.message.startsWith(prefix));
    return n;
  }
  bool contains(const QString& substring) const {
    for (const auto& r : records()) {
      if (r.message.contains(substring)) return true;
    }
    return false;
  }

 private:
  std::shared_ptr<CaptureLogSink> _sink;
};

}  // namespace mervo::test
