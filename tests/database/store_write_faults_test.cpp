// A write the disk refuses: the user is told once until a write succeeds again, and a retry
// loop logs the same fault at most once a second.
#include "database/store_write_faults.h"

#include "functions/logger.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <vector>

namespace mervo::store_write_faults_test {
namespace {

const Logger faultsTestLogger(QStringLiteral("FaultsTest"));

class TellingReporter : public StoreWriteFaultReporter {
 public:
  void storeWriteFailed(bool diskFull) override { told.push_back(diskFull); }
  std::vector<bool> told;
};

class StoreWriteFaultsTest : public ::testing::Test {
 protected:
  // StoreWriteFaults is one instance for the process, so a fault or reporter left by one case
  // would change the next. The reset therefore runs before and after each.
  void SetUp() override { StoreWriteFaults::resetForTests(); }
  void TearDown() override { StoreWriteFaults::resetForTests(); }
  test::FakeClock clock;
};

TEST_F(StoreWriteFaultsTest, TheSameFaultIsLoggedOnceASecondAndToldOnceUntilAWriteSucceeds) {
  auto reporter = std::make_shared<TellingReporter>();
  StoreWriteFaults::setReporter(reporter);
  test::LogCapture logs;
  StoreWriteFaults& faults = StoreWriteFaults::instance();
  const QString full = QStringLiteral("commit failed: database or disk is full");
  // The clock stands still here, so all 200 calls fall at the same instant: the first is logged,
  // the other 199 are not.
  for (int i = 0; i < 200; ++i) faults.writeFailed(faultsTestLogger, full, SQLITE_FULL);
  // The limit goes by message: a new text at the same instant gets its own line, but no second
  // report to the user.
  faults.writeFailed(faultsTestLogger, QStringLiteral("another fault"), SQLITE_IOERR_WRITE);
  EXPECT_EQ(logs.count(LogLevel::Severe, full), 1);
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("another fault")), 1);
  // 999 ms after the logged call is still too early; one more makes 1000 ms, and the boundary
  // itself counts as a new second.
  clock.advance(std::chrono::milliseconds(999));
  faults.writeFailed(faultsTestLogger, full, SQLITE_FULL);
  EXPECT_EQ(logs.count(LogLevel::Severe, full), 1);
  clock.advance(std::chrono::milliseconds(1));
  faults.writeFailed(faultsTestLogger, full, SQLITE_FULL);
  EXPECT_EQ(logs.count(LogLevel::Severe, full), 2);
  // Of 203 failures so far only the first was told, as true because it was SQLITE_FULL.
  EXPECT_EQ(reporter->told, std::vector<bool>{true});
  EXPECT_TRUE(faults.isFailing());

  faults.writeSucceeded();
  EXPECT_FALSE(faults.isFailing());
  // The success before this re-arms the report, and a fault other than a full disk is told as
  // false.
  faults.writeFailed(faultsTestLogger, QStringLiteral("read-only"), SQLITE_READONLY);
  EXPECT_EQ(reporter->told, (std::vector<bool>{true, false}));

  // A constraint is the caller's fault, not the disk's: logged, never told.
  faults.writeSucceeded();
  faults.writeFailed(faultsTestLogger, QStringLiteral("constraint"), SQLITE_CONSTRAINT);
  EXPECT_FALSE(faults.isFailing());
  EXPECT_EQ(reporter->told.size(), 2u);
}

}  // namespace
}  // namespace mervo::store_write_faults_test
