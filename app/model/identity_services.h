// What the identity model (accounts, devices, the account registry, the private contact index
// and the coupling records) reads from the layers above it: the running client's facts, the
// current account and the private contacts, the preference store and the secure storage. The
// model owns these small interfaces; the application core, the managers and the store implement
// them and install them at start-up (tests install fakes). A missing one behaves as "nothing
// there": no current account, no contacts, stores whose writes fail, and the client facts of
// `DefaultClientEnvironment`.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Account;
class Contact;

// The running client: configuration, package information, device facts, locales and texts.
class ClientEnvironment {
 public:
  virtual ~ClientEnvironment() = default;

  // `appName` of the application configuration.
  virtual QString appName() const = 0;
  // Package information; nothing before it was read.
  virtual std::optional<QString> packageName() const = 0;
  virtual std::optional<QString> packageVersion() const = 0;
  virtual std::optional<QString> packageBuildNumber() const = 0;
  // `platformFull` of the device state: the platform name, a blank and the OS version.
  virtual QString platformFull() const = 0;
  // The computer's name from the platform device information; nothing when not known.
  virtual std::optional<QString> computerName() const = 0;
  virtual QString hostName() const = 0;
  // The identifier of the formatting locale in use ("en", "de_CH").
  virtual QString currentLocale() const = 0;
  // The locale the user chose in the settings, else nothing.
  virtual std::optional<QString> userSelectedLocale() const = 0;
  // The first locale of the operating system, else English.
  virtual QString primaryDeviceLocale() const = 0;
  // The catalogue text of `key` in `locale`, loading that catalogue.
  virtual QCoro::Task<QString> localizedText(QString locale, QString key) = 0;
};

// What answers without an installed environment: no package information, the Qt facts of this
// machine, the application's current locale and the English texts.
class DefaultClientEnvironment : public ClientEnvironment {
 public:
  QString appName() const override;
  std::optional<QString> packageName() const override { return std::nullopt; }
  std::optional<QString> packageVersion() const override { return std::nullopt; }
  std::optional<QString> packageBuildNumber() const override { return std::nullopt; }
  QString platformFull() const override;
  std::optional<QString> computerName() const override { return std::nullopt; }
  QString hostName() const override;
  QString currentLocale() const override;
  std::optional<QString> userSelectedLocale() const override { return std::nullopt; }
  QString primaryDeviceLocale() const override;
  QCoro::Task<QString> localizedText(QString locale, QString key) override;
};

// The account manager and the contact manager, as far as the identity model reads them.
class IdentityDirectory {
 public:
  virtual ~IdentityDirectory() = default;
  // The open account, or null. Never raises.
  virtual std::shared_ptr<Account> currentAccount() const = 0;
  // The GUID of the current account's own device; nothing without account or device.
  virtual std::optional<QString> currentOwnDeviceGuid() const;
  // The private contacts, in the contact manager's order.
  virtual std::vector<std::shared_ptr<Contact>> privateContacts() const = 0;
};

// The application-wide preference store.
class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;
  // Loads the platform store once; later calls do nothing.
  virtual QCoro::Task<> initialize() = 0;
  virtual std::optional<QString> getString(const QString& key) const = 0;
  virtual QCoro::Task<bool> setString(QString key, QString value) = 0;
  virtual QCoro::Task<bool> removeEntry(QString key) = 0;
};

// The password-protected secure storage: entries encrypted under the storage key that the
// application password gives.
class SecureStringStorage {
 public:
  virtual ~SecureStringStorage() = default;
  // False when no storage key is set yet, or the write fails.
  virtual QCoro::Task<bool> setString(QString name, QString value) = 0;
  // Nothing without storage key, for a missing entry or one that does not decrypt.
  virtual QCoro::Task<std::optional<QString>> getString(QString name) = 0;
  // Whether the entry exists; needs no storage key.
  virtual QCoro::Task<bool> hasString(QString name) = 0;
  virtual QCoro::Task<bool> deleteString(QString name) = 0;
};

struct IdentityServices {
  std::shared_ptr<ClientEnvironment> environment;
  std::shared_ptr<IdentityDirectory> directory;
  std::shared_ptr<PreferenceStore> preferences;
  std::shared_ptr<SecureStringStorage> secureStorage;
};

// Replaces all services at once; event-loop thread only.
void setIdentityServices(IdentityServices services);
const IdentityServices& identityServices();

// Shorthands over the installed services.
ClientEnvironment& clientEnvironment();
std::shared_ptr<Account> currentAccount();

}  // namespace mervo
