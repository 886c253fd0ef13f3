// The name helpers' view of the realistic account: the own account's names (which mentions look
// for) and its contacts' names.
#pragma once

#include "functions/name_directory.h"
#include "model/account.h"
#include "model/contact.h"
#include "support/ui/realistic_account.h"

namespace mervo::test {

class RealisticNames final : public NameDirectory {
 public:
  std::optional<PersonNames> currentAccount() const override {
    return namesOf(*RealisticAccount::instance().account);
  }
  std::optional<PersonNames> contactFromMemoryMap(const QString& guid) const override {
    for (const auto& contact : RealisticAccount::instance().contacts) {
      if (contact->guid() == guid) return namesOf(*contact);
    }
    return std::nullopt;
  }

 private:
  static PersonNames namesOf(Contact& person) {
    return {person.guid(), person.nickname(), person.firstname(), person.lastname(),
            person.currentNickname()};
  }
};

}  // namespace mervo::test
