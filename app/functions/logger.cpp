#include "functions/logger.h"

#include "functions/clock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <limits>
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

// The local time of the instant as ISO text with milliseconds. Every local conversion asks the C
// library, which reads the status of the zone file each time: a second's text is made once, its
// milliseconds appended. A local offset changes on a whole second only.
QString localIsoTextWithMs(const QDateTime& time) {
  if (!time.isValid()) return QString();
  thread_local qint64 t_second = std::numeric_limits<qint64>::min();
  thread_local QString t_secondText;  // up to and with the point before the milliseconds
  const qint64 ms = time.toMSecsSinceEpoch();
  const qint64 second = ms >= 0 ? ms / 1000 : -((999 - ms) / 1000);
  if (second != t_second) {
    t_secondText = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(Qt::ISODateWithMs);
    t_secondText.chop(3);
    t_second = second;
  }
  return t_secondText + QStringLiteral("%1").arg(ms - second * 1000, 3, 10, QLatin1Char('0'));
}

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
    return LogRecord{level, _name, message, QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC),
                     micros};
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

QString ConsoleLogSink::formatLine(const LogRecord& record) {
  return logLevelName(record.level) + QStringLiteral(": ") + localIsoTextWithMs(record.time) +
         QStringLiteral(": ") + record.loggerName + QStringLiteral(": ") + record.message;
}

void ConsoleLogSink::publish(const LogRecord& record) {
  if (static_cast<int>(record.level) < static_cast<int>(_minimum)) return;
  // One write per line: stderr is unbuffered, and printf wrote a line in three pieces there.
  // The text ends at its first NUL as with "%s".
  QByteArray line = formatLine(record).toLocal8Bit();
  line.truncate(qsizetype(qstrlen(line.constData())));
  line.append('\n');
  std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
}

}  // namespace mervo
