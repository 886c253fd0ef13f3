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

  // Out of line, like every member below: the fakes compile once, not in each test source.
  FakeClientEnvironment();
  ~FakeClientEnvironment() override;

  QString appName() const override;
  std::optional<QString> packageName() const override;
  std::optional<QString> packageVersion() const override;
  std::optional<QString> packageBuildNumber() const override;
  QString platformFull() const override;
  std::optional<QString> computerName() const override;
  QString hostName() const override;
  QString currentLocale() const override;
  std::optional<QString> userSelectedLocale() const override;
  QString primaryDeviceLocale() const override;
  QCoro::Task<QString> localizedText(QString locale, QString key) override;
};

class FakeIdentityDirectory : public IdentityDirectory {
 public:
  std::shared_ptr<Account> account;
  std::optional<QString> ownDeviceGuid;
  std::vector<std::shared_ptr<Contact>> contacts;

  FakeIdentityDirectory();
  ~FakeIdentityDirectory() override;

  std::shared_ptr<Account> currentAccount() const override;
  std::optional<QString> currentOwnDeviceGuid() const override;
  std::vector<std::shared_ptr<Contact>> privateContacts() const override;
};

class FakePreferenceStore : public PreferenceStore {
 public:
  QMap<QString, QString> values;
  int initializeCalls = 0;
  bool failWrites = false;

  FakePreferenceStore();
  ~FakePreferenceStore() override;

  QCoro::Task<> initialize() override;
  std::optional<QString> getString(const QString& key) const override;
  QCoro::Task<bool> setString(QString key, QString value) override;
  QCoro::Task<bool> removeEntry(QString key) override;
};

// Like the real one, writes fail until a storage key is set; values are kept in the clear.
class FakeSecureStorage : public SecureStringStorage {
 public:
  bool hasStorageKey = false;
  QMap<QString, QString> values;
  QSet<QString> failingWrites;  // entry names whose writes fail
  QStringList log;              // "set name", "get name", "has name", "delete name"

  FakeSecureStorage();
  ~FakeSecureStorage() override;

  QCoro::Task<bool> setString(QString name, QString value) override;
  QCoro::Task<std::optional<QString>> getString(QString name) override;
  QCoro::Task<bool> hasString(QString name) override;
  QCoro::Task<bool> deleteString(QString name) override;
};

// Installs fresh fakes for the lifetime of the object.
struct IdentityServicesFixture {
  std::shared_ptr<FakeClientEnvironment> environment = std::make_shared<FakeClientEnvironment>();
  std::shared_ptr<FakeIdentityDirectory> directory = std::make_shared<FakeIdentityDirectory>();
  std::shared_ptr<FakePreferenceStore> preferences = std::make_shared<FakePreferenceStore>();
  std::shared_ptr<FakeSecureStorage> secureStorage = std::make_shared<FakeSecureStorage>();

  IdentityServicesFixture();
  ~IdentityServicesFixture();
  IdentityServicesFixture(const IdentityServicesFixture&) = delete;
  IdentityServicesFixture& operator=(const IdentityServicesFixture&) = delete;
};

}  // namespace mervo::test
