// Two accounts registered at the local backend: "Dora", another user, and "Ann", the own account,
// open with the real account and contact managers in an offscreen window.
#pragma once

#include "ui_account/account_fixture.h"

#include "api/account_service.h"
#include "api/service_fixture.h"
#include "application/contact_wiring.h"
#include "middleware/contact_manager.h"
#include "model/contact.h"
#include "support/ui/ui_fixture.h"
#include "ui/widgets/alert_dialog.h"

namespace mervo::test {

class ContactBackendTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // Another user first, then the own account, whose token the interceptor keeps.
    NewAccountService other(std::nullopt, QStringLiteral("dora@example.org"));
    // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still runs,
    // possibly with accounts and ui still null.
    ASSERT_EQ(runTask(other.createNewAccount()), NewAccountStatus::createdPendingEmailConfirmation);
    ASSERT_EQ(runTask(other.confirmNewAccount(QStringLiteral("1234"))), true);
    dora = other.account();
    NewAccountService own(std::nullopt, QStringLiteral("ann@example.org"));
    ASSERT_EQ(runTask(own.createNewAccount()), NewAccountStatus::createdPendingEmailConfirmation);
    ASSERT_EQ(runTask(own.confirmNewAccount(QStringLiteral("1234"))), true);
    const std::shared_ptr<Account> registered = own.account();

    accounts = std::make_unique<AccountFixture>();
    // The contact manager is one shared instance, so it is reset before its services are
    // installed, and both steps come before the account is opened.
    ContactManager::resetForTests();
    installContactManagerServices();
    // ID, profile key and GUID are those that registration gave, so the local account is the same
    // user the backend knows.
    account = accounts->open({.accountId = registered->accountId(),
                              .profileKey = registered->profileKey(),
                              .nickname = QStringLiteral("Ann"),
                              .email = QStringLiteral("ann@example.org")},
                             {}, registered->guid());
    ASSERT_TRUE(account);
    ui = std::make_unique<UiFixture>(800, 900);
  }
  void TearDown() override {
    // Alerts sit in a shared service and would outlast the test, as the "Not found" alert does.
    // Each press has to close the top alert for the loop to end.
    while (AlertDialogService::instance().topAlert()) {
      AlertDialogService::instance().press(AlertDialogButton::defaultButton);
    }
    // The window goes first, and its pending events run while the contact services and the account
    // still exist.
    ui.reset();
    UiFixture::processEvents();
    uninstallContactManagerServices();
    ContactManager::resetForTests();
    accounts.reset();
    ServiceTest::TearDown();
  }

  std::unique_ptr<AccountFixture> accounts;
  std::shared_ptr<Account> account;
  // The other user's registered account, whose account ID the tests search for and whose GUID
  // identifies the contact added.
  std::shared_ptr<Account> dora;
  std::unique_ptr<UiFixture> ui;
};

}  // namespace mervo::test
