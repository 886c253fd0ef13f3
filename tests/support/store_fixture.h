// A private store for one test: a temporary support directory and preferences file, and fakes
// of what the store asks of the account manager, the application state and the configuration.
#pragma once

#include "database/database_manager.h"
#include "database/store_hooks.h"
#include "database/store_paths.h"
#include "functions/guid_functions.h"
#include "middleware/preferences/preferences_manager.h"
#include "model/account_info.h"
#include "security/aes_crypto.h"
#include "support/task_helpers.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace mervo::test {

// Out of line, like every fake and helper here: compiled once, not in each test source.
class FakeAccountSource : public CurrentAccountSource {
 public:
  FakeAccountSource();
  ~FakeAccountSource() override;

  bool hasCurrentAccount() const override;
  std::optional<QString> currentAccountGuid() const override;
  std::shared_ptr<AccountDatabaseInstance> currentAccountDatabase() const override;
  bool hasAccounts() const override;

  void makeCurrent(const QString& guid, std::shared_ptr<AccountDatabaseInstance> database);
  void clear();

  std::optional<QString> currentGuid;
  std::shared_ptr<AccountDatabaseInstance> currentDatabase;
  bool accounts = false;
};

class FakePauseSource : public AppPauseSource {
 public:
  FakePauseSource();
  ~FakePauseSource() override;
  bool appIsPausing() const override;
  bool pausing = false;
};

class FakeTenantSource : public TenantSource {
 public:
  FakeTenantSource();
  ~FakeTenantSource() override;
  QString tenantId() const override;
  QString tenant = QStringLiteral("default");
};

class StoreEnvironment {
 public:
  StoreEnvironment();
  ~StoreEnvironment();

  QString path(const QString& relative) const;
  // Opens the account's database with the test key and makes it the current account's; null
  // when it cannot be opened.
  std::shared_ptr<AccountDatabaseInstance> openCurrentAccount(const QString& guid);

  QTemporaryDir dir;
  FakeAccountSource accounts;
  FakePauseSource pause;
  FakeTenantSource tenant;
};

QString newAccountGuid();

// A fixed key and IV, so that cross-checks can name them.
AesCrypto testCrypto(char seed = 7);

AccountInfo testAccountInfo(const QString& guid, char seed = 7);

}  // namespace mervo::test
