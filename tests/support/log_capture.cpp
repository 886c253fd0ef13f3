/*
 * Keeps log records in memory so that a test can query them by level, prefix or substring.
 * LogCapture registers one sink with Logger when it is built and removes that same sink when it is
 * destroyed. Its queries go through records(), which copies the list under the sink's mutex, so
 * they loop without holding the lock while other threads may still publish.
 */
#include "support/log_capture.h"

namespace mervo::test {

void CaptureLogSink::publish(const LogRecord& record) {
  std::lock_guard lock(_mutex);
  _records.push_back(record);
}

std::vector<LogRecord> CaptureLogSink::records() const {
  std::lock_guard lock(_mutex);
  return _records;
}

void CaptureLogSink::clear() {
  std::lock_guard lock(_mutex);
  _records.clear();
}

LogCapture::LogCapture() : _sink(std::make_shared<CaptureLogSink>()) {
  Logger::addSink(_sink);
}

LogCapture::~LogCapture() {
  Logger::removeSink(_sink);
}

std::vector<LogRecord> LogCapture::records() const {
  return _sink->records();
}

void LogCapture::clear() {
  _sink->clear();
}

QStringList LogCapture::messages(std::optional<LogLevel> level) const {
  QStringList out;
  for (const auto& r : records()) {
    if (!level || r.level == *level) out << r.message;
  }
  return out;
}

QStringList LogCapture::messagesAfter(LogLevel level, const QString& prefix) const {
  QStringList out;
  for (const auto& r : records()) {
    // With the prefix "uri = ", the message "uri = a" yields "a", and a message equal to the
    // prefix yields an empty string.
    if (r.level == level && r.message.startsWith(prefix)) out << r.message.mid(prefix.size());
  }
  return out;
}

int LogCapture::count(LogLevel level, const QString& prefix) const {
  int n = 0;
  for (const auto& r : records()) n += (r.level == level && r.message.startsWith(prefix));
  return n;
}

bool LogCapture::contains(const QString& substring) const {
  for (const auto& r : records()) {
    if (r.message.contains(substring)) return true;
  }
  return false;
}

}  // namespace mervo::test
