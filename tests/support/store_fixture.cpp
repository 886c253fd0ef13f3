/*
 * Points the store's hooks and paths at objects owned by one test, and detaches them when those
 * objects are destroyed. Each fake registers itself in its constructor and answers from public
 * fields, so a test can change the answers at any time. The destructors set the instance to null
 * instead of restoring an earlier one, so two environments must not overlap.
 */
#include "support/store_fixture.h"

namespace mervo::test {

FakeAccountSource::FakeAccountSource() {
  CurrentAccountSource::setInstance(this);
}

FakeAccountSource::~FakeAccountSource() {
  CurrentAccountSource::setInstance(nullptr);
}

bool FakeAccountSource::hasCurrentAccount() const {
  return currentGuid.has_value();
}

std::optional<QString> FakeAccountSource::currentAccountGuid() const {
  return currentGuid;
}

std::shared_ptr<AccountDatabaseInstance> FakeAccountSource::currentAccountDatabase() const {
  return currentDatabase;
}

bool FakeAccountSource::hasAccounts() const {
  return accounts;
}

void FakeAccountSource::makeCurrent(const QString& guid,
                                    std::shared_ptr<AccountDatabaseInstance> database) {
  currentGuid = guid;
  currentDatabase = std::move(database);
}

// Leaves the separate accounts flag as it is; makeCurrent() does not set it either.
void FakeAccountSource::clear() {
  currentGuid.reset();
  currentDatabase.reset();
}

FakePauseSource::FakePauseSource() {
  AppPauseSource::setInstance(this);
}

FakePauseSource::~FakePauseSource() {
  AppPauseSource::setInstance(nullptr);
}

bool FakePauseSource::appIsPausing() const {
  return pausing;
}

FakeTenantSource::FakeTenantSource() {
  TenantSource::setInstance(this);
}

FakeTenantSource::~FakeTenantSource() {
  TenantSource::setInstance(nullptr);
}

QString FakeTenantSource::tenantId() const {
  return tenant;
}

// The members are built before this body runs, so the temporary directory exists and the fakes are
// registered by now.
StoreEnvironment::StoreEnvironment() {
  store_paths::setSupportDirectory(dir.path());
  store_paths::setPackageName(QStringLiteral("net.mervo.test"));
  PreferencesManager::instance().resetForTests(dir.filePath(QStringLiteral("prefs.json")));
}

StoreEnvironment::~StoreEnvironment() {
  store_paths::setSupportDirectory({});
  store_paths::setPackageName({});
}

QString StoreEnvironment::path(const QString& relative) const {
  return dir.filePath(relative);
}

QString newAccountGuid() {
  return ovNewGuid(GuidType::account);
}

// Key and IV are consecutive bytes derived from the seed: seed 7 gives key bytes 7 to 38 and IV
// bytes 21 to 36.
AesCrypto testCrypto(char seed) {
  QByteArray key(32, '\0');
  QByteArray iv(16, '\0');
  for (int i = 0; i < 32; ++i) key[i] = char(seed + i);
  for (int i = 0; i < 16; ++i) iv[i] = char(seed * 3 + i);
  return AesCrypto(key, iv);
}

AccountInfo testAccountInfo(const QString& guid, char seed) {
  AccountInfo info(guid);
  info.setLocalCrypto(testCrypto(seed));
  return info;
}

// A task that misses runTask's bound becomes null here, and the current account then stays
// unchanged; an error thrown by the task reaches the caller.
std::shared_ptr<AccountDatabaseInstance> StoreEnvironment::openCurrentAccount(const QString& guid) {
  auto database = runTask(DatabaseManager::instance().databaseForAccount(testAccountInfo(guid)))
                      .value_or(nullptr);
  if (database) accounts.makeCurrent(guid, database);
  return database;
}

}  // namespace mervo::test
