// What the store needs of the layers above it (the account manager, the application state and
// the client configuration). Those implement these interfaces and install them; until then,
// and in tests, the defaults or fakes answer.
#pragma once

#include "functions/errors.h"

#include <QString>

#include <memory>
#include <optional>

namespace mervo {

class AccountDatabaseInstance;

// The store's typed failure: no current account, no open database.
class DatabaseError : public MervoError {
 public:
  using MervoError::MervoError;
};

// The account manager's side: the current account and whether any account is registered.
class CurrentAccountSource {
 public:
  virtual ~CurrentAccountSource() = default;
  virtual bool hasCurrentAccount() const = 0;
  virtual std::optional<QString> currentAccountGuid() const = 0;
  // The database attached to the current account; null when none is attached.
  virtual std::shared_ptr<AccountDatabaseInstance> currentAccountDatabase() const = 0;
  // Set when the registry was last loaded with at least one account.
  virtual bool hasAccounts() const = 0;

  // The installed source; without one, there is no current account and no account.
  static const CurrentAccountSource& instance();
  static void setInstance(const CurrentAccountSource* source);
};

// The application state's pause flag, set from the start to the end of its pause step.
class AppPauseSource {
 public:
  virtual ~AppPauseSource() = default;
  virtual bool appIsPausing() const = 0;

  static const AppPauseSource& instance();
  static void setInstance(const AppPauseSource* source);
};

// The tenant identifier of the current client configuration.
class TenantSource {
 public:
  virtual ~TenantSource() = default;
  virtual QString tenantId() const = 0;

  // Without one installed: "default".
  static const TenantSource& instance();
  static void setInstance(const TenantSource* source);
};

}  // namespace mervo
