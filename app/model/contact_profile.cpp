// The encrypted profile fields of a contact: decrypting received forms once the profile key is
// known, producing (and caching) the forms the own account sends, and the RSA operations.
#include "model/contact.h"

#include "functions/async.h"
#include "functions/functions.h"
#include "functions/logger.h"
#include "security/aes_crypto.h"
#include "security/rsa_crypto.h"

#include <QCryptographicHash>

#include <exception>

namespace mervo {
namespace {

const Logger contactProfileLogger(QStringLiteral("Contact"));

// Profile fields use a zero IV: peers decrypt them that way.
AesCrypto profileCipher(const QByteArray& profileKey) {
  // 16 bytes is the AES block size, which is the length an IV must have. Each caller builds the
  // cipher inside its own try block, so an exception raised here over a bad profile key ends as a
  // logged failure and doesn't reach whoever called the contact.
  return AesCrypto(profileKey, QByteArray(16, '\0'));
}

// One null stands for both a missing map and a map without an RSA key. The key still belongs to
// the map, so the pointer must be used before publicKeyMap is replaced.
const OVKey* rsaPublicKey(const std::optional<OVPublicKeyMap>& map) {
  if (!map) return nullptr;
  return map->find(OVKeyType::rsa);
}

}  // namespace

// ---- receiving

QCoro::Task<> Contact::setProfileKey(std::optional<QByteArray> profileKey) {
  // The key has to be stored before the refresh, since each step returns early without one; forms
  // that arrived ahead of the key are decrypted now. With null nothing is decrypted: plain values
  // read earlier stay, and the encrypted forms wait for the next key.
  _fields.profileKey = std::move(profileKey);
  co_await refresh();
}

// A step acts only on a form that is present, so a second call with nothing new changes nothing.
// The steps are independent and catch their own decryption errors: a broken nickname doesn't keep
// the image from being read. Forms cached by the sending getters below sit in the same fields, so
// a refresh with a profile key decrypts and drops those too, and the next getter call encrypts
// again.
QCoro::Task<> Contact::refresh() {
  _checkEncryptedNickname();
  _checkEncryptedImage();
  _checkEncryptedStatusMessage();
  _checkEncryptedAdditionalPublicInfo();
  _checkEncryptedAdditionalInfo();
  co_return;
}

// Replaces a form that is still waiting or cached. With a profile key the nickname is decrypted
// before the coroutine ends; without one the form stays until setProfileKey() brings it. Null
// drops the stored form and leaves the plain nickname as it was.
QCoro::Task<> Contact::setEncryptedNickname(std::optional<QByteArray> encrypted) {
  _fields.nicknameEncrypted = std::move(encrypted);
  _checkEncryptedNickname();
  co_return;
}

QCoro::Task<> Contact::setEncryptedProfileImage(std::optional<QByteArray> encrypted) {
  _fields.profileImageEncrypted = std::move(encrypted);
  _checkEncryptedImage();
  co_return;
}

QCoro::Task<> Contact::setEncryptedAdditionalPublicInfo(std::optional<QByteArray> encrypted) {
  _fields.additionalPublicInfoEncrypted = std::move(encrypted);
  _checkEncryptedAdditionalPublicInfo();
  co_return;
}

QCoro::Task<> Contact::setEncryptedAdditionalInfo(std::optional<QByteArray> encrypted) {
  _fields.additionalInfoEncrypted = std::move(encrypted);
  _checkEncryptedAdditionalInfo();
  co_return;
}

// Each step decrypts once: the encrypted form is dropped whether or not that worked, so a bad
// form is not retried on every refresh. Without a profile key it waits.

void Contact::_checkEncryptedNickname() {
  ContactFields& f = _fields;
  if (!f.nicknameEncrypted || !f.profileKey) return;
  try {
    f.nickname = profileCipher(*f.profileKey).decryptToString(*f.nicknameEncrypted);
  } catch (const std::exception& e) {
    contactProfileLogger.warning(QStringLiteral("_checkEncryptedNickname: Could not decrypt for ") +
                                 guid() + QStringLiteral(": ") + exceptionText(e));
  }
  f.nicknameEncrypted.reset();
}

void Contact::_checkEncryptedImage() {
  ContactFields& f = _fields;
  if (!f.profileImageEncrypted || !f.profileKey) return;
  try {
    const QString base64 = profileCipher(*f.profileKey).decryptToString(*f.profileImageEncrypted);
    // The decrypted content is base64 text, not the image bytes. If it yields no bytes the
    // previous image stays, and nothing is logged because no exception is involved.
    if (auto image = ovByteListFromBase64String(base64)) f.profileImage = std::move(*image);
  } catch (const std::exception& e) {
    contactProfileLogger.warning(QStringLiteral("_checkEncryptedImage: Could not decrypt for ") +
                                 guid() + QStringLiteral(": ") + exceptionText(e));
  }
  f.profileImageEncrypted.reset();
}

void Contact::_checkEncryptedStatusMessage() {
  ContactFields& f = _fields;
  if (!f.statusMessageEncrypted || !f.profileKey) return;
  // Cleared before the attempt, so a form that fails to decrypt leaves no status message at all. A
  // failed nickname or image keeps its earlier value instead.
  f.statusMessage.reset();
  try {
    f.statusMessage = profileCipher(*f.profileKey).decryptToString(*f.statusMessageEncrypted);
  } catch (const std::exception& e) {
    contactProfileLogger.warning(
        QStringLiteral("_checkEncryptedStatusMessage: Could not decrypt for ") + guid() +
        QStringLiteral(": ") + exceptionText(e));
  }
  f.statusMessageEncrypted.reset();
}

void Contact::_checkEncryptedAdditionalPublicInfo() {
  ContactFields& f = _fields;
  if (!f.additionalPublicInfoEncrypted || !f.profileKey) return;
  try {
    const QString text =
        profileCipher(*f.profileKey).decryptToString(*f.additionalPublicInfoEncrypted);
    // Assigned only once decryption, parsing and fromJson have all succeeded; an exception in one
    // of them leaves the earlier info in place.
    f.additionalPublicInfo = AdditionalPublicInfo::fromJson(parseJson(text));
  } catch (const std::exception& e) {
    contactProfileLogger.warning(
        QStringLiteral("_checkEncryptedAdditionalPublicInfo: Could not decrypt for ") + guid() +
        QStringLiteral(": ") + exceptionText(e));
  }
  f.additionalPublicInfoEncrypted.reset();
}

// A plain contact reads the additional info as the AES form; the own account overrides the
// setter and decrypts its RSA form.
void Contact::_checkEncryptedAdditionalInfo() {
  ContactFields& f = _fields;
  if (!f.additionalInfoEncrypted || !f.profileKey) return;
  try {
    const QString text = profileCipher(*f.profileKey).decryptToString(*f.additionalInfoEncrypted);
    f.additionalInfo = AdditionalInfo::fromJson(parseJson(text));
  } catch (const std::exception& e) {
    contactProfileLogger.warning(
        QStringLiteral("_checkEncryptedAdditionalInfo: Could not decrypt for ") + guid() +
        QStringLiteral(": ") + exceptionText(e));
  }
  f.additionalInfoEncrypted.reset();
}

// ---- sending: the produced forms are cached in the encrypted fields. These coroutines
// return copies: QCoro's Task moves from a non-const lvalue given to co_return, which would
// empty the cache.

QCoro::Task<std::optional<QByteArray>> Contact::getEncryptedNickname() {
  ContactFields& f = _fields;
  // A stored form shorter than one useful byte is produced again.
  if (f.nicknameEncrypted && f.nicknameEncrypted->size() >= 2)
    co_return std::optional<QByteArray>(f.nicknameEncrypted);
  // Reached with no stored form, or with one of 0 or 1 bytes. Such a short form is not handed out
  // when the key or the nickname is missing.
  if (!f.profileKey || !f.nickname) co_return std::nullopt;
  try {
    f.nicknameEncrypted = profileCipher(*f.profileKey).encryptFromString(*f.nickname);
  } catch (const std::exception& e) {
    contactProfileLogger.warning(
        QStringLiteral("getEncryptedNickname: nickname could not be encrypted for ") + guid() +
        QStringLiteral(": ") + exceptionText(e));
  }
  co_return std::optional<QByteArray>(f.nicknameEncrypted);
}

QCoro::Task<std::optional<QByteArray>> Contact::getEncryptedProfileImage() {
  ContactFields& f = _fields;
  // A stored form is returned whatever its length, and without asking for the profile key. This
  // includes a received form that is still waiting for its key.
  if (f.profileImageEncrypted) co_return std::optional<QByteArray>(f.profileImageEncrypted);
  if (!f.profileKey || !f.profileImage) co_return std::nullopt;
  try {
    // Encrypted as text: peers expect the base64 of the image inside.
    f.profileImageEncrypted =
        profileCipher(*f.profileKey).encryptFromString(ovByteListToBase64String(*f.profileImage));
  } catch (const std::exception& e) {
    contactProfileLogger.warning(
        QStringLiteral("getEncryptedProfileImage: profileImage could not be encrypted for ") +
        guid() + QStringLiteral(": ") + exceptionText(e));
  }
  co_return std::optional<QByteArray>(f.profileImageEncrypted);
}

QCoro::Task<std::optional<QByteArray>> Contact::getEncryptedStatusMessage() {
  ContactFields& f = _fields;
  if (f.statusMessageEncrypted) co_return std::optional<QByteArray>(f.statusMessageEncrypted);
  if (!f.profileKey || !f.statusMessage) co_return std::nullopt;
  try {
    f.statusMessageEncrypted = profileCipher(*f.profileKey).encryptFromString(*f.statusMessage);
  } catch (const std::exception& e) {
    contactProfileLogger.warning(
        QStringLiteral("getEncryptedStatusMessage: statusMessage could not be encrypted for ") +
        guid() + QStringLiteral(": ") + exceptionText(e));
  }
  co_return std::optional<QByteArray>(f.statusMessageEncrypted);
}

QCoro::Task<std::optional<QByteArray>> Contact::getEncryptedAdditionalPublicInfo() {
  ContactFields& f = _fields;
  if (f.additionalPublicInfoEncrypted)
    co_return std::optional<QByteArray>(f.additionalPublicInfoEncrypted);
  if (!f.profileKey || !f.additionalPublicInfo) co_return std::nullopt;
  try {
    // The JSON bytes are encrypted directly, without a step through base64. The receiving side
    // reads them with decryptToString and parseJson, so they must remain text.
    f.additionalPublicInfoEncrypted =
        profileCipher(*f.profileKey).encryptBytes(toJsonBytes(f.additionalPublicInfo->toJson()));
  } catch (const std::exception& e) {
    contactProfileLogger.warning(
        QStringLiteral("getEncryptedAdditionalPublicInfo: additionalPublicInfo could "
                       "not be encrypted for ") +
        guid() + QStringLiteral(": ") + exceptionText(e));
  }
  co_return std::optional<QByteArray>(f.additionalPublicInfoEncrypted);
}

QCoro::Task<std::optional<QByteArray>> Contact::getEncryptedAdditionalInfo() {
  // Unlike the other getters this one doesn't store what it produces, so each call without a
  // stored form encrypts anew. The result is an RSA form, and if it were kept in
  // additionalInfoEncrypted, the next refresh of a plain contact would try to read it as AES.
  const ContactFields& f = _fields;
  if (f.additionalInfoEncrypted) co_return std::optional<QByteArray>(f.additionalInfoEncrypted);
  // The profile key only has to be present here; the encryption below uses the contact's RSA
  // public key.
  if (!f.profileKey || !f.additionalInfo) co_return std::nullopt;
  std::optional<QByteArray> encrypted;
  try {
    // Null without an exception when the contact has no usable RSA key; the getter then returns
    // null as well.
    encrypted = encryptAsym(toJsonBytes(f.additionalInfo->toJson()));
  } catch (const std::exception& e) {
    contactProfileLogger.warning(
        QStringLiteral("getEncryptedAdditionalInfo: Could not encrypt additionalInfo for ") +
        guid() + QStringLiteral(": ") + exceptionText(e));
  }
  co_return encrypted;
}

// ---- RSA

std::shared_ptr<RsaCrypto> Contact::rsaCrypto() {
  // Builds a new object from the public key map on each call, so a changed map takes effect at
  // once. A missing RSA key gives null silently, one that can't be parsed gives null with a
  // warning; callers need only the one null check.
  const OVKey* key = rsaPublicKey(_fields.publicKeyMap);
  if (!key) return nullptr;
  auto rsa = std::make_shared<RsaCrypto>();
  try {
    rsa->setPublicKey(RsaCrypto::parsePublicKeyFromBytes(key->data()));
  } catch (const std::exception& e) {
    contactProfileLogger.warning(QStringLiteral("rsaCrypto: RsaKeyError for ") + guid() +
                                 QStringLiteral(": ") + exceptionText(e));
    return nullptr;
  }
  return rsa;
}

// Null means there is no usable public key. An exception from the encryption itself is not caught
// here, so callers need their own try block, as getEncryptedAdditionalInfo() has.
std::optional<QByteArray> Contact::encryptAsym(const QByteArray& plain) {
  const auto rsa = rsaCrypto();
  if (!rsa) return std::nullopt;
  return rsa->encrypt(plain);
}

// Needs a private key, while rsaCrypto() above sets only the public one; with that version the
// result is null for want of a private key.
std::optional<QByteArray> Contact::decryptAsym(const QByteArray& cipherText) {
  const auto rsa = rsaCrypto();
  if (!rsa || !rsa->privateKey()) return std::nullopt;
  return rsa->decrypt(cipherText);
}

// Has the same private key condition as decryptAsym(): null means nothing was signed.
std::optional<QByteArray> Contact::sign(const QByteArray& data) {
  const auto rsa = rsaCrypto();
  if (!rsa || !rsa->privateKey()) return std::nullopt;
  return rsa->sign(data);
}

// The result is a SHA-256 digest of the stored key bytes, 32 bytes long, and not an RSA signature.
// It needs no private key and doesn't parse the key, so it depends on the exact stored encoding:
// the same key encoded differently gives another digest.
QCoro::Task<std::optional<QByteArray>> Contact::getRsaPublicKeySignature() {
  const OVKey* key = rsaPublicKey(_fields.publicKeyMap);
  if (!key) co_return std::nullopt;
  co_return QCryptographicHash::hash(key->data(), QCryptographicHash::Sha256);
}

}  // namespace mervo
