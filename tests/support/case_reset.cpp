#include "support/case_reset.h"

#include "database/database_manager.h"
#include "functions/intl.h"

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
}

void installCaseResets() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new CaseResetListener);
}

}  // namespace mervo::test
