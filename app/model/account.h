// The local user's own identity: a contact that also holds the user's key pairs. It decrypts
// what others wrapped for the user, agrees the key for private messages with a contact, reads
// the additional info its other devices encrypted for it, and becomes the server's account
// record for registration.
#pragma once

#include "functions/enum_names.h"
#include "model/contact.h"
#include "model/key.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace net::mervo::pb {
class Account;
}  // namespace net::mervo::pb

namespace mervo {

class AccountDatabaseInstance;
class AccountPreferences;
class CompanyInfo;
class Device;

// Stored by name.
enum class AccountManagementStatus {
  unspecified,
  pending,
  managed,
  newAccount,
  emailRequired,
  emailFailed,
  phoneRequired,
  phoneFailed,
  deleted,
  declined,
};

template <>
struct EnumInfo<AccountManagementStatus> {
  static constexpr std::string_view typeName = "AccountManagementStatus";
  static constexpr auto entries =
      std::to_array<std::pair<AccountManagementStatus, std::string_view>>(
          {{AccountManagementStatus::unspecified, "unspecified"},
           {AccountManagementStatus::pending, "pending"},
           {AccountManagementStatus::managed, "managed"},
           {AccountManagementStatus::newAccount, "newAccount"},
           {AccountManagementStatus::emailRequired, "emailRequired"},
           {AccountManagementStatus::emailFailed, "emailFailed"},
           {AccountManagementStatus::phoneRequired, "phoneRequired"},
           {AccountManagementStatus::phoneFailed, "phoneFailed"},
           {AccountManagementStatus::deleted, "deleted"},
           {AccountManagementStatus::declined, "declined"}});
};

class Account : public Contact {
 public:
  Account(QString guid, OVKeyPairMap keyPairMap, ContactFields fields = {});
  ~Account() override;

  // A new own account with new key pairs and profile key; null when the key pair map is
  // incomplete. Key generation errors raise CryptoError.
  static QCoro::Task<std::shared_ptr<Account>> newAccount(std::optional<QString> phone,
                                                          std::optional<QString> email);

  // Contact's 43 keys, then "keyPairMap", "managementStatus", "backupPasstoken",
  // "companyInfo".
  Json toJson() const override;
  // Stricter than Contact's reader: "accountId", the four booleans and the four status enums
  // must be present, and "keyPairMap" must be an object. Throws JsonReadError.
  static std::shared_ptr<Account> fromJson(const Json& json);

  // The registration record: GUID, configured tenant, public keys (rsa then ecc), and phone
  // and e-mail when set.
  ::net::mervo::pb::Account toPb() const;

  // Built once from the rsa pair and kept; a key text that raises leaves nothing kept, so the
  // next call tries again. Never raises.
  std::shared_ptr<RsaCrypto> rsaCrypto() override;
  std::optional<QString> rsaPublicKeyXml() const;
  // SHA-256 of the public key's XML bytes.
  QCoro::Task<std::optional<QByteArray>> getRsaPublicKeySignature() override;

  // The stored shared secret, else the raw X25519 secret with the contact's ecc key, else a
  // fresh random key (not stored); null when the contact has no public keys.
  QCoro::Task<std::optional<QByteArray>> sharedSecretWithContact(std::shared_ptr<Contact> contact);
  // The raw 32-byte X25519 output, used as it is as the AES key; null without an own ecc pair.
  // A key that is not 32 bytes raises CryptoError.
  QCoro::Task<std::optional<QByteArray>> eccSharedSecretWithRemotePublicKey(OVKey remoteKey);

  // Takes over a newer additional-info record that the account's devices encrypted to it;
  // the bytes themselves are not stored.
  QCoro::Task<> setEncryptedAdditionalInfo(std::optional<QByteArray> encrypted) override;

  const OVKeyPairMap& keyPairMap() const { return _keyPairMap; }
  const std::optional<AccountManagementStatus>& managementStatus() const {
    return _managementStatus;
  }
  void setManagementStatus(std::optional<AccountManagementStatus> value) {
    _managementStatus = value;
  }
  const std::optional<QString>& backupPasstoken() const { return _backupPasstoken; }
  const std::shared_ptr<CompanyInfo>& companyInfo() const { return _companyInfo; }
  void setCompanyInfo(std::shared_ptr<CompanyInfo> value) { _companyInfo = std::move(value); }

  // Attached by the account manager; never serialised.
  const std::shared_ptr<AccountDatabaseInstance>& database() const { return _database; }
  void setDatabase(std::shared_ptr<AccountDatabaseInstance> value) { _database = std::move(value); }
  const std::shared_ptr<AccountPreferences>& accountPreferences() const { return _preferences; }
  void setAccountPreferences(std::shared_ptr<AccountPreferences> value) {
    _preferences = std::move(value);
  }
  const std::shared_ptr<Device>& ownDevice() const { return _ownDevice; }
  void setOwnDevice(std::shared_ptr<Device> value) { _ownDevice = std::move(value); }

 private:
  const OVKeyPair* pair(OVKeyType type) const { return _keyPairMap.find(type); }

  OVKeyPairMap _keyPairMap;
  std::optional<AccountManagementStatus> _managementStatus;
  std::optional<QString> _backupPasstoken;
  std::shared_ptr<CompanyInfo> _companyInfo;
  std::shared_ptr<AccountDatabaseInstance> _database;
  std::shared_ptr<AccountPreferences> _preferences;
  std::shared_ptr<Device> _ownDevice;
  std::shared_ptr<RsaCrypto> _rsaCrypto;
};

}  // namespace mervo
