// The company functions and the broadcast lists behind the seams of their callers.
#include "application/company_wiring.h"

#include "config/settings_hooks.h"
#include "controller/engine_ports.h"
#include "controller/processor_ports.h"
#include "middleware/account_manager.h"
#include "middleware/broadcastlist_manager.h"
#include "middleware/company_functions.h"
#include "middleware/contact_manager.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::company_wiring_test {
namespace {

using test::runVoidTask;

// Clears the account, contact, broadcast list and company state before each test and installs the
// services on top of it. TearDown goes the other way round: the services leave first, then the
// state is reset.
class CompanyWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AccountManager::resetForTests();
    ContactManager::resetForTests();
    BroadcastlistManager::resetForTests();
    company_functions::resetForTests();
    installCompanyServices();
  }
  void TearDown() override {
    uninstallCompanyServices();
    company_functions::resetForTests();
    BroadcastlistManager::resetForTests();
    ContactManager::resetForTests();
    AccountManager::resetForTests();
  }
};

// Without an open account each call ends at its first check, which names the function reached.
TEST_F(CompanyWiringTest, TheCallersReachTheCompanyFunctions) {
  // One capture spans all the calls. Each expected text names its own function, so a count of 1
  // also shows that no call was made twice.
  test::LogCapture logs;
  ASSERT_TRUE(CompanyInfoUpdater::instance());
  ASSERT_TRUE(runVoidTask(CompanyInfoUpdater::instance()->updateCompanyInfo()));
  EXPECT_EQ(logs.count(LogLevel::Severe, "updateCompanyInfo: No current account!"), 1);

  ASSERT_TRUE(processorPorts().company);
  ASSERT_TRUE(runVoidTask(processorPorts().company->processCompanyEncryptionInfo({})));
  EXPECT_EQ(logs.count(LogLevel::Severe, "processCompanyEncryptionInfo: No current account!"), 1);
  // This function stops at a different check from the two before it, hence the other text.
  ASSERT_TRUE(runVoidTask(processorPorts().company->refreshCompanyContacts(true)));
  EXPECT_EQ(logs.count(LogLevel::Severe, "refreshCompanyContacts: No ci!"), 1);

  ASSERT_TRUE(enginePorts().broadcastLists);
  // No log text is expected here: the call has to finish and leave the manager without lists.
  ASSERT_TRUE(runVoidTask(enginePorts().broadcastLists->loadList()));
  EXPECT_FALSE(BroadcastlistManager::instance().hasBroadcastLists());

  // TearDown uninstalls again after this, so uninstalling must also work when nothing is installed
  // any more. The ports have to read as null afterwards, which is how callers can tell that the
  // service is gone.
  uninstallCompanyServices();
  EXPECT_FALSE(CompanyInfoUpdater::instance());
  EXPECT_FALSE(processorPorts().company);
  EXPECT_FALSE(enginePorts().broadcastLists);
}

}  // namespace
}  // namespace mervo::company_wiring_test
