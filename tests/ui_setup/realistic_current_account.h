// The realistic account as the account manager's current account while it lives, as the
// screens after a registration, a restore or a coupling see it; none again at the end.
#pragma once

#include "middleware/account_manager.h"
#include "support/ui/realistic_account.h"

namespace mervo::test {

class RealisticCurrentAccount {
 public:
  RealisticCurrentAccount() { makeCurrent(); }
  ~RealisticCurrentAccount() { AccountManager::instance().setCurrentAccountForTests(nullptr); }
  RealisticCurrentAccount(const RealisticCurrentAccount&) = delete;
  RealisticCurrentAccount& operator=(const RealisticCurrentAccount&) = delete;

  // Again, after a step that has cleared it.
  void makeCurrent() {
    AccountManager::instance().setCurrentAccountForTests(realistic.account.account);
  }
  const RealisticAccount& account() const { return realistic.account; }

 private:
  ScopedRealisticAccount realistic;
};

}  // namespace mervo::test
