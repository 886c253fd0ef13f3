/*
 * Checks what reaches the sinks when a Logger is called, and the text ConsoleLogSink makes of a
 * record. Most tests create a LogCapture first, log through a Logger and then compare the captured
 * records. The level, the added sinks and the TZ variable outlive a single test, so a test that
 * changes one of them sets it again before it ends.
 */
#include "functions/logger.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

namespace mervo::logger_test {
namespace {

TEST(LoggerTest, RecordsCarryNameLevelAndMessage) {
  test::LogCapture logs;
  const Logger logger(QStringLiteral("Functions"));
  logger.warning(QStringLiteral("a warning"));
  logger.finest(QStringLiteral("detail"));
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].loggerName, QStringLiteral("Functions"));
  EXPECT_EQ(records[0].level, LogLevel::Warning);
  EXPECT_EQ(records[0].message, QStringLiteral("a warning"));
  EXPECT_EQ(logLevelName(records[1].level), QStringLiteral("FINEST"));
}

TEST(LoggerTest, GlobalLevelDropsLowerRecords) {
  test::LogCapture logs;
  const Logger logger(QStringLiteral("X"));
  Logger::setLevel(LogLevel::Info);
  logger.fine(QStringLiteral("dropped"));
  logger.info(QStringLiteral("kept"));
  // The level is set through a static call and would stay at Info for later tests, where fine and
  // finest records would then be dropped.
  Logger::setLevel(LogLevel::Finest);
  EXPECT_EQ(logs.messages(), QStringList{QStringLiteral("kept")});
}

TEST(LoggerTest, IsSafeFromSeveralThreads) {
  test::LogCapture logs;
  const Logger logger(QStringLiteral("Threads"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&logger] {
      for (int i = 0; i < 250; ++i) logger.info(QStringLiteral("line"));
    });
  }
  // Counting must wait for the joins: only then have all 4 * 250 = 1000 calls returned. Destroying
  // a thread that is still joinable would also end the process.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(logs.records().size(), 1000u);
}

// A sink may log (the day files do while they switch): its record follows the current one.
TEST(LoggerTest, ARecordLoggedByASinkFollowsTheCurrentOne) {
  // Reacts to "first" alone. If it answered every record, its own "from the sink" record would
  // trigger another one without end.
  struct Chatty : LogSink {
    void publish(const LogRecord& record) override {
      if (record.message == QStringLiteral("first"))
        Logger(QStringLiteral("Sink")).info(QStringLiteral("from the sink"));
    }
  };
  test::LogCapture logs;
  auto chatty = std::make_shared<Chatty>();
  Logger::addSink(chatty);
  const Logger logger(QStringLiteral("X"));
  logger.info(QStringLiteral("first"));
  logger.info(QStringLiteral("second"));
  // Removal needs the same shared pointer that was added. Left in place, the sink would go on
  // answering any later record whose message is "first".
  Logger::removeSink(chatty);
  EXPECT_EQ(logs.messages(), QStringList({QStringLiteral("first"), QStringLiteral("from the sink"),
                                          QStringLiteral("second")}));
  EXPECT_GT(logs.records().front().timeMicros, 0);
}

// The console line shows the local time as QDateTime does, also for instants of one second in a
// row and across a change of the zone's offset.
TEST(LoggerTest, TheConsoleLineShowsTheLocalTimeOfEachInstant) {
  // qgetenv gives an empty array both for an unset and for an empty variable, so hadZone is kept
  // apart to restore the right one of the two.
  const QByteArray previous = qgetenv("TZ");
  const bool hadZone = qEnvironmentVariableIsSet("TZ");
  qputenv("TZ", "Europe/Berlin");
  // Makes the C library read the changed TZ; without it, local time conversions could go on using
  // the former zone.
  tzset();
  // Summer time began at 2026-03-29 01:00 UTC.
  const qint64 change = QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch();
  // Local time jumps from 01:59:59.999 at change - 1 to 03:00:00.000 at change. Going back to
  // change - 1 afterwards catches an offset kept from the previous call. The negative values catch
  // division that rounds towards zero: -1 ms belongs to the second before the epoch, so its
  // fraction is .999.
  for (const qint64 ms : {change - 1001, change - 1000, change - 1, change, change + 1,
                          change + 999, change - 1, qint64(-1), qint64(-1000), qint64(0)}) {
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    const LogRecord record{LogLevel::Info, QStringLiteral("X"), QStringLiteral("m"), instant, 0};
    EXPECT_EQ(ConsoleLogSink::formatLine(record),
              QStringLiteral("INFO: ") + instant.toLocalTime().toString(Qt::ISODateWithMs) +
                  QStringLiteral(": X: m"))
        << ms;
  }
  // An invalid time leaves its place empty but keeps the separators.
  EXPECT_EQ(ConsoleLogSink::formatLine(LogRecord{LogLevel::Info, QStringLiteral("X"),
                                                 QStringLiteral("m"), QDateTime(), 0}),
            QStringLiteral("INFO: : X: m"));
  if (hadZone) {
    qputenv("TZ", previous);
  } else {
    qunsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace mervo::logger_test
