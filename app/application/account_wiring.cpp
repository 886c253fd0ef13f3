/*
 * Connects the account and contact managers to the source interfaces through which the store, the
 * model, the key forms and the name helpers read the open account. The adapters hold no state and
 * ask the manager on every call, so switching accounts needs no new installation.
 * installAccountServices() puts them in place and uninstallAccountServices() removes them, each
 * changing only its own member of the shared service bundles.
 */
#include "application/account_wiring.h"

#include "database/store_hooks.h"
#include "functions/name_directory.h"
#include "middleware/account_manager.h"
#include "middleware/contact_manager.h"
#include "model/account.h"
#include "model/identity_services.h"
#include "model/model_services.h"
#include "security/security_manager.h"

namespace mervo {
namespace {

// ---- What the lower layers read of the open account, always from the current instance.

class StoreAccountSource final : public CurrentAccountSource {
 public:
  bool hasCurrentAccount() const override {
    return AccountManager::instance().currentAccount() != nullptr;
  }
  std::optional<QString> currentAccountGuid() const override {
    const auto& account = AccountManager::instance().currentAccount();
    if (!account) return std::nullopt;
    return account->guid();
  }
  // Null has two meanings here: no account is open, or the open one has no database.
  std::shared_ptr<AccountDatabaseInstance> currentAccountDatabase() const override {
    const auto& account = AccountManager::instance().currentAccount();
    return account ? account->database() : nullptr;
  }
  bool hasAccounts() const override {
    return AccountManager::instance().requiresApplicationPasswordVerification();
  }
};

class ModelAccountSource final : public AccountSource {
 public:
  std::optional<AesCrypto> currentAccountCrypto() const override {
    return AccountManager::instance().currentAccountCrypto();
  }
};

class KeyFormSource final : public KeyFormAccountSource {
 public:
  std::shared_ptr<RsaParty> currentAccount() override {
    return AccountManager::instance().currentAccount();
  }
};

// The current account from the account manager, the contacts from the contact manager.
class ManagerDirectory final : public IdentityDirectory {
 public:
  std::shared_ptr<Account> currentAccount() const override {
    return AccountManager::instance().currentAccount();
  }
  std::vector<std::shared_ptr<Contact>> privateContacts() const override {
    return ContactManager::instance().privateContacts();
  }
};

// The values are given by position, so their order must follow the fields of PersonNames. An
// Account can be passed too, as ManagerNames does for the current account.
PersonNames namesOf(Contact& person) {
  return PersonNames{person.guid(), person.nickname(), person.firstname(), person.lastname(),
                     person.currentNickname()};
}

class ManagerNames final : public NameDirectory {
 public:
  std::optional<PersonNames> currentAccount() const override {
    const auto& account = AccountManager::instance().currentAccount();
    if (!account) return std::nullopt;
    return namesOf(*account);
  }
  // Looks only at the contacts held in memory; a GUID that is not there gives nothing.
  std::optional<PersonNames> contactFromMemoryMap(const QString& guid) const override {
    const auto contact = ContactManager::instance().getContactFromMemoryMap(guid);
    if (!contact) return std::nullopt;
    return namesOf(*contact);
  }
};

}  // namespace

void installAccountServices() {
  // Registered by raw pointer, so it is a function-local static that outlives the registration;
  // the other adapters are handed over as shared pointers.
  static const StoreAccountSource storeSource;
  CurrentAccountSource::setInstance(&storeSource);
  setCurrentAccountSource(std::make_shared<KeyFormSource>());
  NameDirectory::setInstance(std::make_shared<ManagerNames>());
  // Copy, change one member, set back: building a fresh bundle instead would drop the preferences
  // and secure storage that installIdentityStores() put there.
  IdentityServices identity = identityServices();
  identity.directory = std::make_shared<ManagerDirectory>();
  setIdentityServices(std::move(identity));
  ModelServices model = modelServices();
  model.accounts = std::make_shared<ModelAccountSource>();
  setModelServices(std::move(model));
}

void uninstallAccountServices() {
  CurrentAccountSource::setInstance(nullptr);
  setCurrentAccountSource(nullptr);
  NameDirectory::setInstance(nullptr);
  // Only the directory is cleared, and below only the accounts; the other members of both bundles
  // stay installed.
  IdentityServices identity = identityServices();
  identity.directory.reset();
  setIdentityServices(std::move(identity));
  ModelServices model = modelServices();
  model.accounts.reset();
  setModelServices(std::move(model));
}

}  // namespace mervo
