#include "support/case_reset.h"

#include "database/database_manager.h"
#include "functions/intl.h"
#include "platform/media_player.h"
#include "ui/media/media_player_functions.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace mervo::test {
namespace {

class CaseResetListener : public ::testing::EmptyTestEventListener {
  // Runs after the fixture is destroyed, so its own tear-down sees the state it made.
  void OnTestEnd(const ::testing::TestInfo&) override { resetProcessStateBetweenCases(); }
};

// Qt's threads are detached: a pool's destructor returns once their work is done, while they are
// still running their thread-local destructors. The leak check at the process's exit suspends
// every thread, and one caught mid-exit crashes it now and then, failing a run whose cases all
// passed. So the exit waits until the thread count stops falling.
void letExitingThreadsEnd() {
  using Clock = std::chrono::steady_clock;
  // Plain system calls: Qt's own statics are gone by now.
  const auto threads = [] {
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
      while (const dirent* entry = ::readdir(tasks)) count += entry->d_name[0] != '.';
      ::closedir(tasks);
    }
    return count;
  };
  const auto giveUp = Clock::now() + std::chrono::seconds(1);
  auto count = threads();
  auto changed = Clock::now();
  while (count > 1 && Clock::now() < giveUp &&
         Clock::now() - changed < std::chrono::milliseconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto now = threads();
    if (now != count) {
      count = now;
      changed = Clock::now();
    }
  }
}

}  // namespace

void resetProcessStateBetweenCases() {
  DatabaseManager::resetForTests();
  intl::resetForTests();
  media_player_functions::resetPlayerForTests();
}

void installCaseResets() {
  // No test plays through the machine's speakers.
  setMediaAudioOutputForTests(QStringLiteral("null"));
  ::testing::UnitTest::GetInstance()->listeners().Append(new CaseResetListener);
  // Registered before the singletons that start threads, so it runs after their destructors.
  std::atexit(letExitingThreadsEnd);
}

}  // namespace mervo::test
