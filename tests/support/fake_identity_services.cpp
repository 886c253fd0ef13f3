/*
 * Answers the identity model's questions about client, account, contacts and stored strings from
 * plain members that a test sets beforehand. The two stores keep their entries in maps, so a value
 * can be written through the interface or planted directly, and flags on them make writes fail.
 * The fixture hands one set of these fakes to setIdentityServices() when it is built and installs
 * an empty set when it goes.
 */
#include "support/fake_identity_services.h"

#include "model/account.h"
#include "model/contact.h"

namespace mervo::test {

FakeClientEnvironment::FakeClientEnvironment() = default;
FakeClientEnvironment::~FakeClientEnvironment() = default;

QString FakeClientEnvironment::appName() const {
  return appNameValue;
}
std::optional<QString> FakeClientEnvironment::packageName() const {
  return packageNameValue;
}
std::optional<QString> FakeClientEnvironment::packageVersion() const {
  return packageVersionValue;
}
std::optional<QString> FakeClientEnvironment::packageBuildNumber() const {
  return packageBuildValue;
}
QString FakeClientEnvironment::platformFull() const {
  return platformFullValue;
}
std::optional<QString> FakeClientEnvironment::computerName() const {
  return computerNameValue;
}
QString FakeClientEnvironment::hostName() const {
  return hostNameValue;
}
QString FakeClientEnvironment::currentLocale() const {
  return currentLocaleValue;
}
std::optional<QString> FakeClientEnvironment::userSelectedLocale() const {
  return userSelectedLocaleValue;
}
QString FakeClientEnvironment::primaryDeviceLocale() const {
  return primaryDeviceLocaleValue;
}
QCoro::Task<QString> FakeClientEnvironment::localizedText(QString locale, QString key) {
  // For locale sv and key ok the log gets sv/ok and the result is sv:ok, so a test can tell which
  // locale was asked for.
  textRequests << locale + QLatin1Char('/') + key;
  co_return locale + QLatin1Char(':') + key;
}

FakeIdentityDirectory::FakeIdentityDirectory() = default;
FakeIdentityDirectory::~FakeIdentityDirectory() = default;

std::shared_ptr<Account> FakeIdentityDirectory::currentAccount() const {
  return account;
}
std::optional<QString> FakeIdentityDirectory::currentOwnDeviceGuid() const {
  // A GUID set by the test wins; otherwise the base class decides.
  return ownDeviceGuid ? ownDeviceGuid : IdentityDirectory::currentOwnDeviceGuid();
}
std::vector<std::shared_ptr<Contact>> FakeIdentityDirectory::privateContacts() const {
  return contacts;
}

FakePreferenceStore::FakePreferenceStore() = default;
FakePreferenceStore::~FakePreferenceStore() = default;

QCoro::Task<> FakePreferenceStore::initialize() {
  ++initializeCalls;
  co_return;
}
std::optional<QString> FakePreferenceStore::getString(const QString& key) const {
  const auto it = values.find(key);
  return it == values.end() ? std::nullopt : std::optional(*it);
}
QCoro::Task<bool> FakePreferenceStore::setString(QString key, QString value) {
  if (failWrites) co_return false;
  values[key] = value;
  co_return true;
}
QCoro::Task<bool> FakePreferenceStore::removeEntry(QString key) {
  // failWrites does not apply here: removal succeeds, also for a key that is not stored.
  values.remove(key);
  co_return true;
}

FakeSecureStorage::FakeSecureStorage() = default;
FakeSecureStorage::~FakeSecureStorage() = default;

QCoro::Task<bool> FakeSecureStorage::setString(QString name, QString value) {
  log << QStringLiteral("set ") + name;
  // The call is already logged at this point, so refused writes appear in the log as well.
  if (!hasStorageKey || failingWrites.contains(name)) co_return false;
  values[name] = value;
  co_return true;
}
QCoro::Task<std::optional<QString>> FakeSecureStorage::getString(QString name) {
  log << QStringLiteral("get ") + name;
  // A planted value stays unreadable without a storage key, although hasString() still reports it.
  if (!hasStorageKey || !values.contains(name)) co_return std::nullopt;
  co_return values.value(name);
}
QCoro::Task<bool> FakeSecureStorage::hasString(QString name) {
  log << QStringLiteral("has ") + name;
  co_return values.contains(name);
}
QCoro::Task<bool> FakeSecureStorage::deleteString(QString name) {
  log << QStringLiteral("delete ") + name;
  values.remove(name);
  co_return true;
}

IdentityServicesFixture::IdentityServicesFixture() {
  setIdentityServices({environment, directory, preferences, secureStorage});
}
IdentityServicesFixture::~IdentityServicesFixture() {
  // Puts in an empty set, not whatever was installed before, so two fixtures must not overlap in
  // time.
  setIdentityServices({});
}

}  // namespace mervo::test
