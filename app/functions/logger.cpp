#include "functions/logger.h"

#include "functions/clock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

namespace mervo {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<LogSink>> sinks;
  std::atomic<int> level{static_cast<int>(LogLevel::Finest)};
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// Records logged by a sink while this thread delivers one; they follow it in order.
thread_local bool t_delivering = false;
thread_local std::deque<LogRecord> t_pending;

}  // namespace

QString logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Finest:
      return QStringLiteral("FINEST");
    case LogLevel::Finer:
      return QStringLiteral("FINER");
    case LogLevel::Fine:
      return QStringLiteral("FINE");
    case LogLevel::Config:
      return QStringLiteral("CONFIG");
    case LogLevel::Info:
      return QStringLiteral("INFO");
    case LogLevel::Warning:
      return QStringLiteral("WARNING");
    case LogLevel::Severe:
      return QStringLiteral("SEVERE");
    case LogLevel::Shout:
      return QStringLiteral("SHOUT");
  }
  return QString::number(static_cast<int>(level));
}

bool Logger::isLoggable(LogLevel level) const {
  return static_cast<int>(level) >= registry().level.load(std::memory_order_relaxed);
}

void Logger::log(LogLevel level, const QString& message) const {
  if (!isLoggable(level)) return;
  const auto stamped = [&] {
    const qint64 micros = Clock::instance().nowMicrosSinceEpoch();
    return LogRecord{level, _name, message, QDateTime::fromMSecsSinceEpoch(micros / 1000), micros};
  };
  if (t_delivering) {
    t_pending.push_back(stamped());
    return;
  }
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  if (reg.sinks.empty()) return;
  // Stamped under the lock: records of several threads reach the sinks in the order of their
  // times, so a record never lands in a day file older than one written before it.
  const LogRecord record = stamped();
  t_delivering = true;
  struct Reset {
    ~Reset() {
      t_delivering = false;
      t_pending.clear();
    }
  } reset;
  for (const auto& sink : reg.sinks) sink->publish(record);
  while (!t_pending.empty()) {
    const LogRecord next = std::move(t_pending.front());
    t_pending.pop_front();
    for (const auto& sink : reg.sinks) sink->publish(next);
  }
}

void Logger::addSink(std::shared_ptr<LogSink> sink) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  reg.sinks.push_back(std::move(sink));
}

void Logger::removeSink(const std::shared_ptr<LogSink>& sink) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  std::erase(reg.sinks, sink);
}

void Logger::setLevel(LogLevel minimum) {
  registry().level.store(static_cast<int>(minimum), std::memory_order_relaxed);
}

LogLevel Logger::level() {
  return static_cast<LogLevel>(registry().level.load(std::memory_order_relaxed));
}

void ConsoleLogSink::publish(const LogRecord& record) {
  if (static_cast<int>(record.level) < static_cast<int>(_minimum)) return;
  const QString line = logLevelName(record.level) + QStringLiteral(": ") +
                       record.time.toString(Qt::ISODateWithMs) + QStringLiteral(": ") +
                       record.loggerName + QStringLiteral(": ") + record.message;
  std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

}  // namespace mervo
