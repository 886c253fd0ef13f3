// In-memory fakes of the services the identity model reads: the client's facts, the current
// account and contacts, the preference store and the secure storage.
#pragma once

#include "model/identity_services.h"

#include <QMap>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace mervo::test {

class FakeClientEnvironment : public ClientEnvironment {
 public:
  QString appNameValue = QStringLiteral("FakeApp");
  std::optional<QString> packageNameValue = QStringLiteral("net.mervo.fake");
  std::optional<QString> packageVersionValue = QStringLiteral("4.5.6");
  std::optional<QString> packageBuildValue = QStringLiteral("789");
  QString platformFullValue = QStringLiteral("windows 10.0.19045");
  std::optional<QString> computerNameValue = QStringLiteral("DESKTOP-FAKE");
  QString hostNameValue = QStringLiteral("fakehost");
  QString currentLocaleValue = QStringLiteral("de_DE");
  std::optional<QString> userSelectedLocaleValue;
  QString primaryDeviceLocaleValue = QStringLiteral("sv");
  QStringList textRequests;  // "locale/key" of every localizedText call

  QString appName() const override { return appNameValue; }
  std::optional<QString> packageName() const override { return packageNameValue; }
  std::optional<QString> packageVersion() const override { return packageVersionValue; }
  std::optional<QString> packageBuildNumber() const override { return packageBuildValue; }
  QString platformFull() const override { return platformFullValue; }
  std::optional<QString> computerName() const override { return computerNameValue; }
  QString hostName() const override { return hostNameValue; }
  QString currentLocale() const override { return currentLocaleValue; }
  std::optional<QString> userSelectedLocale() const override { return userSelectedLocaleValue; }
  QString primaryDeviceLocale() const override { return primaryDeviceLocaleValue; }
  QCoro::Task<QString> localizedText(QString locale, QString key) override {
    textRequests << locale + QLatin1Char('/') + key;
    co_return locale + QLatin1Char(':') + key;
  }
};

class FakeIdentityDirectory : public IdentityDirectory {
 public:
  std::shared_ptr<Account> account;
  std::optional<QString> ownDeviceGuid;
  std::vector<std::shared_ptr<Contact>> contacts;

  std::shared_ptr<Account> currentAccount() const override { return account; }
  std::optional<QString> currentOwnDeviceGuid() const override {
    return ownDeviceGuid ? ownDeviceGuid : IdentityDirectory::currentOwnDeviceGuid();
  }
  std::vector<std::shared_ptr<Contact>> privateContacts() const override { return contacts; }
};

class FakePreferenceStore : public PreferenceStore {
 public:
  QMap<QString, QString> values;
  int initializeCalls = 0;
  bool failWrites = false;

  QCoro::Task<> initialize() override {
    ++initializeCalls;
    co_return;
  }
  std::optional<QString> getString(const QString& key) const override {
    const auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional(*it);
  }
  QCoro::Task<bool> setString(QString key, QString value) override {
    if (failWrites) co_return false;
    values[key] = value;
    co_return true;
  }
  QCoro::Task<bool> removeEntry(QString key) override {
    values.remove(key);
    co_return true;
  }
};

// Like the real one, writes fail until a storage key is set; values are kept in the clear.
class FakeSecureStorage : public SecureStringStorage {
 public:
  bool hasStorageKey = false;
  QMap<QString, QString> values;
  QSet<QString> failingWrites;  // entry names whose writes fail
  QStringList log;              // "set name", "get name", "has name", "delete name"

  QCoro::Task<bool> setString(QString name, QString value) override {
    log << QStringLiteral("set ") + name;
    if (!hasStorageKey || failingWrites.contains(name)) co_return false;
    values[name] = value;
    co_return true;
  }
  QCoro::Task<std::optional<QString>> getString(QString name) override {
    log << QStringLiteral("get ") + name;
    if (!hasStorageKey || !values.contains(name)) co_return std::nullopt;
    co_return values.value(name);
  }
  QCoro::Task<bool> hasString(QString name) override {
    log << QStringLiteral("has ") + name;
    co_return values.contains(name);
  }
  QCoro::Task<bool> deleteString(QString name) override {
    log << QStringLiteral("delete ") + name;
    values.remove(name);
    co_return true;
  }
};

// Installs fresh fakes for the lifetime of the object.
struct IdentityServicesFixture {
  std::shared_ptr<FakeClientEnvironment> environment = std::make_shared<FakeClientEnvironment>();
  std::shared_ptr<FakeIdentityDirectory> directory = std::make_shared<FakeIdentityDirectory>();
  std::shared_ptr<FakePreferenceStore> preferences = std::make_shared<FakePreferenceStore>();
  std::shared_ptr<FakeSecureStorage> secureStorage = std::make_shared<FakeSecureStorage>();

  IdentityServicesFixture() {
    setIdentityServices({environment, directory, preferences, secureStorage});
  }
  ~IdentityServicesFixture() { setIdentityServices({}); }
  IdentityServicesFixture(const IdentityServicesFixture&) = delete;
  IdentityServicesFixture& operator=(const IdentityServicesFixture&) = delete;
};

}  // namespace mervo::test
