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

class FakeAccountSource : public CurrentAccountSource {
 public:
  FakeAccountSource() { CurrentAccountSource::setInstance(this); }
  ~FakeAccountSource() override { CurrentAccountSource::setInstance(nullptr); }

  bool hasCurrentAccount() const override { return currentGuid.has_value(); }
  std::optional<QString> currentAccountGuid() const override { return currentGuid; }
  std::shared_ptr<AccountDatabaseInstance> currentAccountDatabase() const override {
    return currentDatabase;
  }
  bool hasAccounts() const override { return accounts; }

  void makeCurrent(const QString& guid, std::shared_ptr<AccountDatabaseInstance> database) {
    currentGuid = guid;
    currentDatabase = std::move(database);
  }
  void clear() {
    currentGuid.reset();
    currentDatabase.reset();
  }

  std::optional<QString> currentGuid;
  std::shared_ptr<AccountDatabaseInstance> currentDatabase;
  bool accounts = false;
};

class FakePauseSource : public AppPauseSource {
 public:
  FakePauseSource() { AppPauseSource::setInstance(this); }
  ~FakePauseSource() override { AppPauseSource::setInstance(nullptr); }
  bool appIsPausing() const override { return pausing; }
  bool pausing = false;
};

class FakeTenantSource : public TenantSource {
 public:
  FakeTenantSource() { TenantSource::setInstance(this); }
  ~FakeTenantSource() override { TenantSource::setInstance(nullptr); }
  QString tenantId() const override { return tenant; }
  QString tenant = QStringLiteral("default");
};

class StoreEnvironment {
 public:
  StoreEnvironment() {
    store_paths::setSupportDirectory(dir.path());
    store_paths::setPackageName(QStringLiteral("net.mervo.test"));
    PreferencesManager::instance().resetForTests(dir.filePath(QStringLiteral("prefs.json")));
  }
  ~StoreEnvironment() {
    store_paths::setSupportDirectory({});
    store_paths::setPackageName({});
  }

  QString path(const QString& relative) const { return dir.filePath(relative); }
  // Opens the account's database with the test key and makes it the current account's; null
  // when it cannot be opened.
  std::shared_ptr<AccountDatabaseInstance> openCurrentAccount(const QString& guid);

  QTemporaryDir dir;
  FakeAccountSource accounts;
  FakePauseSource pause;
  FakeTenantSource tenant;
};

inline QString newAccountGuid() {
  return ovNewGuid(GuidType::account);
}

// A fixed key and IV, so that cross-checks can name them.
inline AesCrypto testCrypto(char seed = 7) {
  QByteArray key(32, '\0');
  QByteArray iv(16, '\0');
  for (int i = 0; i < 32; ++i) key[i] = char(seed + i);
  for (int i = 0; i < 16; ++i) iv[i] = char(seed * 3 + i);
  return AesCrypto(key, iv);
}

inline AccountInfo testAccountInfo(const QString& guid, char seed = 7) {
  AccountInfo info(guid);
  info.setLocalCrypto(testCrypto(seed));
  return info;
}

inline std::shared_ptr<AccountDatabaseInstance> StoreEnvironment::openCurrentAccount(
    const QString& guid) {
  auto database = runTask(DatabaseManager::instance().databaseForAccount(testAccountInfo(guid)))
                      .value_or(nullptr);
  if (database) accounts.makeCurrent(guid, database);
  return database;
}

}  // namespace mervo::test
