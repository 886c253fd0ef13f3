#include "config/day_log.h"

#include "app_test_env.h"
#include "functions/date_time.h"
#include "support/fake_clock.h"
#include "support/file_modes.h"
#include "support/log_capture.h"

#include <QFile>
#include <QRegularExpression>

namespace mervo::day_log_test {
namespace {

using test::FakeClock;

class DayLogTest : public test::AppTestEnv {
 protected:
  void SetUp() override {
    test::AppTestEnv::SetUp();
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) qunsetenv(name);
  }

  QString dayFile(int day) const {
    return logDirectory() + QStringLiteral("/%1.log").arg(day, 2, 10, QLatin1Char('0'));
  }

  void writeDayFile(int day, const DateTime& modified, const QByteArray& content) {
    QDir().mkpath(logDirectory());
    QFile file(dayFile(day));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.flush();
    ASSERT_TRUE(file.setFileTime(modified.toQDateTime(), QFileDevice::FileModificationTime));
  }

  static QString read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
  }

  static LogRecord record(LogLevel level, const QString& message) {
    const qint64 micros = Clock::instance().nowMicrosSinceEpoch();
    return LogRecord{level, QStringLiteral("Test"), message,
                     QDateTime::fromMSecsSinceEpoch(micros / 1000), micros};
  }
};

TEST_F(DayLogTest, StartWithTemporaryHomeWritesTheDayFileInTheLineFormat) {
  const test::PermissiveUmask umask;
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qunsetenv("XDG_DATA_HOME");
  qunsetenv("XDG_CACHE_HOME");
  setPlatformDirectoriesForTests(std::nullopt);
  FakeClock clock(DateTime::utc(2026, 3, 4, 17, 5, 9, 42, 117).microsecondsSinceEpoch());

  const auto ok = test::runTask(Globals::setupEnvironment());
  ASSERT_TRUE(ok.value_or(false));
  const Logger logger(QStringLiteral("Application"));
  logger.fine(QStringLiteral("dropped at FINE"));
  clock.setNowMicros(DateTime::utc(2026, 3, 4, 17, 5, 10, 7).microsecondsSinceEpoch());
  logger.warning(QStringLiteral("after the start"));

  const QString path = home.path() + QStringLiteral("/.local/share/net.mervo.app/logs/04.log");
  EXPECT_EQ(Globals::dayLogFiles().activeLogfileName(), path);
  const QStringList lines = read(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_GE(lines.size(), 3);
  // Lines held before the file opened come first.
  EXPECT_EQ(lines.first(), QStringLiteral("INFO: 2026-03-04 17:05:09.042117: Globals: >>STARTUP >> "
                                          "INIT LOGGING SYSTEM, NO LOG-FILE YET"));
  EXPECT_EQ(lines[1], QStringLiteral("INFO: 2026-03-04 17:05:09.042117: Globals: setupEnvironment: "
                                     "initLogging done."));
  EXPECT_EQ(lines.last(),
            QStringLiteral("WARNING: 2026-03-04 17:05:10.007: Application: after the start"));
  const QRegularExpression format(QStringLiteral(
      R"(^(FINEST|FINER|FINE|CONFIG|INFO|WARNING|SEVERE|SHOUT): \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}(\d{3})?: \w+: .*$)"));
  for (const QString& line : lines) {
    EXPECT_TRUE(format.match(line).hasMatch()) << line.toStdString();
    EXPECT_FALSE(line.startsWith(QStringLiteral("FINE"))) << line.toStdString();
  }
  EXPECT_TRUE(read(path).contains(QStringLiteral("setupEnvironment: activeLogfileName = ") + path));
  // Created owner-only, with the folders the client made.
  EXPECT_EQ(test::fileMode(path), 0600);
  EXPECT_EQ(test::fileMode(home.path() + QStringLiteral("/.local/share/net.mervo.app/logs")), 0700);
  EXPECT_EQ(test::fileMode(home.path() + QStringLiteral("/.local/share/net.mervo.app")), 0700);
}

// The roll-over and deletion rules, each case with its own clock and file times.
TEST_F(DayLogTest, RollOverAndDeletionRules) {
  struct File {
    int day;
    DateTime modified;
  };
  struct Expect {
    int day;
    bool exists;
    QString contains = {};
    QString lacks = {};
  };
  struct Case {
    const char* name;
    DateTime start;
    std::vector<File> files;
    std::optional<DateTime> then;  // a record at the start, then one at this time
    LogLevel thenLevel = LogLevel::Info;
    std::vector<Expect> expect;
  };
  const auto d = [](int month, int day, int hour = 12) {
    return DateTime::utc(2026, month, day, hour);
  };
  const QString old = QStringLiteral("old line");
  const std::vector<Case> cases = {
      {"on the 5th, 05.log from the 5th of last month: afresh, days 1-4 examined",
       d(3, 5, 10),
       {{5, d(2, 5)}, {1, d(2, 3)}, {3, d(3, 3)}, {4, d(2, 20)}},
       {},
       LogLevel::Info,
       {{5, true, QStringLiteral("record at start"), old},
        {1, false},
        {3, true, old},
        {4, true, old}}},
      {"on the 5th, 05.log from earlier today: appended, nothing else touched",
       d(3, 5, 10),
       {{5, d(3, 5, 8)}, {1, DateTime::utc(2026, 1, 1)}},
       {},
       LogLevel::Info,
       {{5, true, old}, {5, true, QStringLiteral("record at start")}, {1, true, old}}},
      {"on the 5th without 05.log: created, no cleanup",
       d(3, 5, 10),
       {{1, DateTime::utc(2026, 1, 1)}},
       {},
       LogLevel::Info,
       {{5, true, QStringLiteral("record at start")}, {1, true, old}}},
      {"on the 1st with 01.log of an earlier month: 29, 30 and 31 go too",
       d(4, 1, 9),
       {{1, d(3, 1)}, {29, d(3, 29)}, {30, d(3, 30)}, {31, d(3, 31)}},
       {},
       LogLevel::Info,
       {{1, true, QStringLiteral("record at start"), old}, {29, false}, {30, false}, {31, false}}},
      {"on the 20th: 08.log (12 days back) deleted, 12.log (8 days back) kept",
       d(3, 20, 9),
       {{20, d(2, 20)}, {8, d(3, 8)}, {12, d(3, 12)}},
       {},
       LogLevel::Info,
       {{20, true, QString(), old}, {8, false}, {12, true, old}}},
      {"across midnight into the 1st after a 30-day month",
       DateTime::utc(2026, 4, 30, 23, 59, 59),
       {{1, d(4, 1)}, {29, d(4, 29)}, {31, d(3, 31)}},
       DateTime::utc(2026, 5, 1, 0, 0, 1),
       LogLevel::Info,
       {{30, true, QStringLiteral("record after midnight")},
        {1, true, QStringLiteral("record after that"), old},
        {1, true, QString(), QStringLiteral("record after midnight")},
        {31, false},
        {29, true, old}}},
      {"a FINE record after midnight switches the day file too",
       DateTime::utc(2026, 4, 30, 23, 59, 59),
       {{1, d(4, 1)}},
       DateTime::utc(2026, 5, 1, 0, 0, 1),
       LogLevel::Fine,
       {{1, true, QStringLiteral("record after that"), old},
        {30, true, QString(), QStringLiteral("record after midnight")}}},
  };
  ASSERT_TRUE(test::runTask(ovInitFileFunctions()).value_or(false));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(logDirectory()).removeRecursively();
    FakeClock clock(c.start.microsecondsSinceEpoch());
    for (const File& f : c.files) writeDayFile(f.day, f.modified, old.toUtf8() + '\n');
    DayLogFiles files;
    files.initializeLogFile();
    files.publish(record(LogLevel::Info, QStringLiteral("record at start")));
    if (c.then) {
      clock.setNowMicros(c.then->microsecondsSinceEpoch());
      files.publish(record(c.thenLevel, QStringLiteral("record after midnight")));
      files.publish(record(LogLevel::Info, QStringLiteral("record after that")));
      EXPECT_EQ(files.activeDayOfMonth(), c.then->day());
    }
    for (const Expect& e : c.expect) {
      SCOPED_TRACE(e.day);
      EXPECT_EQ(QFile::exists(dayFile(e.day)), e.exists);
      const QString content = read(dayFile(e.day));
      if (!e.contains.isEmpty()) {
        EXPECT_TRUE(content.contains(e.contains)) << content.toStdString();
      }
      if (!e.lacks.isEmpty()) {
        EXPECT_FALSE(content.contains(e.lacks)) << content.toStdString();
      }
    }
  }
}

TEST_F(DayLogTest, RollOverWithoutFileFunctionsHoldsTheLines) {
  test::LogCapture logs;
  DayLogFiles files;
  files.initializeLogFile();
  files.publish(record(LogLevel::Info, QStringLiteral("held")));
  EXPECT_FALSE(files.hasOpenFile());
  EXPECT_EQ(files.cachedLogs().size(), 1);
  EXPECT_EQ(logs.count(LogLevel::Warning,
                       QStringLiteral("_rollLogfile: fileFunctionsAreInitialized = false!")),
            1);
}

// The warning about a log directory that cannot be made comes back to the sink while it rolls.
TEST_F(DayLogTest, AnUncreatableLogDirectoryIsReportedNotDeadlocked) {
  QDir().mkpath(directories.support);
  QFile blocker(directories.support + QStringLiteral("/net.mervo.app"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  QTemporaryDir cwd;
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(cwd.path()));
  ASSERT_TRUE(test::runTask(ovInitFileFunctions()).value_or(false));
  auto files = std::make_shared<DayLogFiles>();
  Logger::addSink(files);
  files->initializeLogFile();
  Logger::removeSink(files);
  QDir::setCurrent(previous);
  EXPECT_FALSE(files->hasOpenFile());
  const QStringList held = files->cachedLogs();
  EXPECT_TRUE(std::any_of(held.begin(), held.end(), [](const QString& line) {
    return line.contains(QStringLiteral("WARNING")) &&
           line.contains(QStringLiteral("_safeGetCreateDirectory: Error creating "));
  })) << held.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DayLogTest, ExportJoinsTheNewestTenOldestFirst) {
  FakeClock clock(DateTime::utc(2026, 3, 15, 9, 30, 0, 123).microsecondsSinceEpoch());
  ASSERT_TRUE(test::runTask(ovInitFileFunctions()).value_or(false));
  for (int day = 1; day <= 31; ++day) {
    writeDayFile(day, DateTime::utc(2026, day <= 15 ? 3 : 2, day),
                 QStringLiteral("day %1\n").arg(day).toUtf8());
  }
  const auto path = test::runTask(Globals::collectLogForExport()).value_or(std::nullopt);
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->startsWith(directories.cache + QLatin1Char('/')));
  EXPECT_FALSE(QFileInfo(*path).fileName().contains(QLatin1Char(':')));
  EXPECT_EQ(QFileInfo(*path).fileName(),
            QStringLiteral("net.mervo.app_2026-03-15T09_30_00.123.log"));
  QString expected;
  for (int day = 6; day <= 15; ++day) expected += QStringLiteral("day %1\n").arg(day);
  EXPECT_EQ(read(*path), expected);

  // Only three day files: those three, oldest (by listing) first; the old export is replaced.
  QDir(logDirectory()).removeRecursively();
  writeDayFile(14, DateTime::utc(2026, 3, 14), "day 14\n");
  writeDayFile(3, DateTime::utc(2026, 3, 3), "day 3\n");
  writeDayFile(20, DateTime::utc(2026, 2, 20), "day 20\n");
  const auto again = test::runTask(Globals::collectLogForExport()).value_or(std::nullopt);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(read(*again), QStringLiteral("day 20\nday 3\nday 14\n"));
}

TEST_F(DayLogTest, ExportRefusesWithoutFileFunctionsOrCacheDirectory) {
  test::LogCapture logs;
  EXPECT_FALSE(test::runTask(Globals::collectLogForExport()).value_or(std::nullopt));
  EXPECT_EQ(logs.count(LogLevel::Warning,
                       QStringLiteral("collectLogForExport: Could not prepare log collection!")),
            1);

  setPlatformDirectoriesForTests(
      PlatformDirectories{directories.support, QString(), directories.temporary});
  ASSERT_TRUE(test::runTask(ovInitFileFunctions()).value_or(false));
  EXPECT_FALSE(test::runTask(Globals::collectLogForExport()).value_or(std::nullopt));
  EXPECT_EQ(
      logs.count(LogLevel::Severe, QStringLiteral("exportChat: We have no directory for exports!")),
      1);
}

}  // namespace
}  // namespace mervo::day_log_test
