/*
 * Builds the user's own account from fresh keys or from JSON, writes it as JSON or as a protobuf
 * record, and does the key work for messages. The rsa pair serves the crypto object, the XML text
 * and the digest; the ecc pair serves the secret shared with a contact. A missing pair gives an
 * empty result, not an exception. Additional info from the user's other devices is decrypted,
 * compared by date with what is held, and then replaces it or is dropped.
 */
#include "model/account.h"

#include "functions/async.h"
#include "functions/functions.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "model/company_info.h"
#include "model/device.h"
#include "model/tenant.h"
#include "security/aes_crypto.h"
#include "security/x25519.h"

#include "net/mervo/pb/account.pb.h"
#include "net/mervo/pb/key.pb.h"
#include "net/mervo/pb/tenant.pb.h"

#include <QCryptographicHash>

namespace mervo {
namespace {

const Logger accountLogger(QStringLiteral("Account"));

}  // namespace

Account::Account(QString guid, OVKeyPairMap keyPairMap, ContactFields fields)
    : Contact(std::move(guid), std::move(fields), &accountLogger),
      _keyPairMap(std::move(keyPairMap)) {}

Account::~Account() = default;

QCoro::Task<std::shared_ptr<Account>> Account::newAccount(std::optional<QString> phone,
                                                          std::optional<QString> email) {
  OVKeyPairMap keys = co_await generateNewKeyPairMap();
  accountLogger.info(QStringLiteral("Account::newAccount::kpMap.length = %1").arg(keys.size()));
  if (keys.size() != 2) co_return std::shared_ptr<Account>();

  ContactFields fields;
  fields.contactType = ContactType::own;
  fields.nickname = QString(QLatin1String(""));
  fields.phone = std::move(phone);
  fields.email = std::move(email);
  fields.profileKey = AesCrypto::generateNewAesKey();
  fields.tenant = TenantConfiguration::instance().tenant().ident();
  co_return std::make_shared<Account>(ovNewGuid(GuidType::account), std::move(keys),
                                      std::move(fields));
}

Json Account::toJson() const {
  JsonWriter w(Contact::toJson());
  w.json("keyPairMap", keyPairMapToJson(_keyPairMap))
      .enumValue("managementStatus", _managementStatus)
      .text("backupPasstoken", _backupPasstoken)
      .json("companyInfo", _companyInfo ? _companyInfo->toJson() : Json());
  return w.take();
}

std::shared_ptr<Account> Account::fromJson(const Json& json) {
  const JsonReader r(json, "Account");
  // The GUID and the key map are read before the object exists, so a missing one throws without
  // leaving a half-read account. The other contact fields keep their defaults until readJsonFields
  // runs at the end.
  auto account = std::make_shared<Account>(
      r.requiredText("guid"), keyPairMapFromJson(r.requiredEnumMap<OVKeyType>("keyPairMap")));
  account->_managementStatus = r.optEnum<AccountManagementStatus>("managementStatus");
  if (const Json* company = r.optObject("companyInfo")) {
    account->_companyInfo = CompanyInfo::fromJson(*company);
  }
  account->_backupPasstoken = r.optText("backupPasstoken");
  account->readJsonFields(r, /*accountKeysRequired=*/true);
  return account;
}

net::mervo::pb::Account Account::toPb() const {
  net::mervo::pb::Account pb;
  pb.set_guid(guid().toStdString());
  *pb.mutable_tenant() = myGrpcTenant();
  for (auto& key : grpcPublicKeyList(_keyPairMap)) *pb.add_public_keys() = std::move(key);
  if (phone()) pb.set_phone(phone()->toStdString());
  if (email()) pb.set_email(email()->toStdString());
  return pb;
}

std::shared_ptr<RsaCrypto> Account::rsaCrypto() {
  // The cached object cannot go stale through this class, as the key map has no setter.
  if (_rsaCrypto) return _rsaCrypto;
  const OVKeyPair* rsa = pair(OVKeyType::rsa);
  if (!rsa) return nullptr;
  try {
    // Filled as a local and stored only after both keys are parsed: if the private key raises, no
    // object with just a public key stays behind.
    auto crypto = std::make_shared<RsaCrypto>();
    crypto->setPublicKey(RsaCrypto::parsePublicKeyFromBytes(rsa->publicKey().data()));
    crypto->setPrivateKey(RsaCrypto::parsePrivateKeyFromBytes(rsa->privateKey().data()));
    // Kept even when a reader gave no key: its operations then give nothing.
    _rsaCrypto = std::move(crypto);
  } catch (const std::exception& e) {
    accountLogger.severe(QStringLiteral("RsaKeyError: ") + exceptionText(e));
    return nullptr;
  }
  return _rsaCrypto;
}

std::optional<QString> Account::rsaPublicKeyXml() const {
  const OVKeyPair* rsa = pair(OVKeyType::rsa);
  if (!rsa) return std::nullopt;
  return QString::fromUtf8(rsa->publicKey().data());
}

QCoro::Task<std::optional<QByteArray>> Account::getRsaPublicKeySignature() {
  const OVKeyPair* rsa = pair(OVKeyType::rsa);
  if (!rsa) co_return std::nullopt;
  // Hashes the key bytes as stored, not the text from rsaPublicKeyXml, so no conversion can alter
  // the result. It is a plain digest; the private key takes no part.
  co_return QCryptographicHash::hash(rsa->publicKey().data(), QCryptographicHash::Sha256);
}

QCoro::Task<std::optional<QByteArray>> Account::sharedSecretWithContact(
    std::shared_ptr<Contact> contact) {
  // A stored secret wins even when the contact also has an ecc key, and the keys are then not
  // looked at.
  if (contact->sharedSecret()) co_return *contact->sharedSecret();
  const auto& keys = contact->publicKeyMap();
  if (!keys || keys->empty()) co_return std::nullopt;
  if (const OVKey* ecc = keys->find(OVKeyType::ecc)) {
    // This answer is final: without an own ecc pair the result is null and does not fall through
    // to the random key below. The key is passed by value, so the called coroutine holds its own
    // copy.
    co_return co_await eccSharedSecretWithRemotePublicKey(*ecc);
  }
  // Not stored on the contact: every call gives another key.
  co_return AesCrypto::generateNewAesKey();
}

QCoro::Task<std::optional<QByteArray>> Account::eccSharedSecretWithRemotePublicKey(
    OVKey remoteKey) {
  const OVKeyPair* ecc = pair(OVKeyType::ecc);
  if (!ecc) co_return std::nullopt;
  // Used directly as the AES-256 key: both sides get the same bytes.
  co_return x25519SharedSecret(ecc->privateKey().data(), remoteKey.data());
}

// Leaves the account unchanged unless the record can be decrypted, read and accepted by date; the
// fields are assigned only after all of that.
QCoro::Task<> Account::setEncryptedAdditionalInfo(std::optional<QByteArray> encrypted) {
  if (!encrypted) co_return;
  try {
    const auto plain = decryptAsym(*encrypted);
    if (!plain) co_return;
    const AdditionalInfo received = AdditionalInfo::fromJson(parseJson(decodeUtf8Strict(*plain)));
    const auto& current = additionalInfo();
    const DateTime epoch = DateTime::local(1970, 1, 1);
    // A held record without a date counts as dated 1 January 1970, so one with a later date
    // replaces it.
    const DateTime currentDate = current && current->lastUpdated ? *current->lastUpdated : epoch;
    // Strictly later: if the held record is from 5 May, another from 5 May is dropped and one from
    // 6 May is taken. The same record arriving twice therefore changes nothing.
    const bool newer = received.lastUpdated && *received.lastUpdated > currentDate;
    // An undated record cannot be compared, so it is taken only while none is held.
    const bool firstUndated = !received.lastUpdated && !current;
    if (!newer && !firstUndated) co_return;
    // A record without a profile key leaves the present one in place.
    if (received.profileKey) _fields.profileKey = received.profileKey;
    _fields.additionalInfo = received;
  } catch (const std::exception& e) {
    // The error ends here, so an unreadable record does not disturb the caller. The catch also
    // covers bad UTF-8 and bad JSON, and the log gets the length, not the content.
    accountLogger.warning(
        QStringLiteral("Received additional info, but could not decrypt it, len= %1, error = ")
            .arg(encrypted->size()) +
        exceptionText(e));
  }
}

}  // namespace mervo
