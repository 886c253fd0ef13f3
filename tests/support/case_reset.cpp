#include "support/case_reset.h"

#include "database/database_manager.h"
#include "functions/intl.h"
#include "platform/media_player.h"
#include "ui/media/media_player_functions.h"

#include <gtest/gtest.h>

namespace mervo::test {
namespace {

class CaseResetListener : public ::testing::EmptyTestEventListener {
  // Runs after the fixture is destroyed, so its own tear-down sees the state it made.
  void OnTestEnd(const ::testing::TestInfo&) override { resetProcessStateBetweenCases(); }
};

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
}

}  // namespace mervo::test
