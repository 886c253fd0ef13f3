// Carrying message keys between users and deriving keys: the legacy key XML and the bare
// wrapped key that older clients understand, PBKDF2 for the company key, and AES-GCM for the
// account data sent to a newly coupled device.
#pragma once

#include "security/aes_crypto.h"
#include "security/rsa_party.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

// Where the key forms find the current account; the account manager provides it.
class KeyFormAccountSource {
 public:
  virtual ~KeyFormAccountSource() = default;
  // The open account, or null before one is opened and after it is closed. Never raises.
  virtual std::shared_ptr<RsaParty> currentAccount() = 0;
};

// Installs the source (null: no account, the default).
void setCurrentAccountSource(std::shared_ptr<KeyFormAccountSource> source);

// The unwrapped legacy key XML: "<data name="iv">", base64 IV, "</data>", the same for "key",
// then "timestamp" with the local time of writing; as UTF-8. The IV comes first everywhere.
QByteArray xmlKeyFromAesKey(const QString& ivBase64, const QString& keyBase64);
QByteArray xmlKeyFromAesKeyBytes(const QByteArray& iv, const QByteArray& key);
// The legacy key XML wrapped with RSA-OAEP for the party; nullopt when it has no RSA key.
// RSA errors raise CryptoError.
std::optional<QByteArray> xmlKeyFromAesKeyForContact(RsaParty& contact, const QByteArray& iv,
                                                     const QByteArray& key);

// Unwraps a legacy key XML with the current account's RSA holder. Never raises: every failure
// is nullopt with an error log. A missing or undecodable IV becomes 16 zero bytes.
QCoro::Task<std::optional<AesCrypto>> aesCryptoFromLegacyKeyXml(QByteArray wrapped);
// Unwraps a bare wrapped key (RSA-OAEP over the key's base64 text) with the current account;
// a null IV becomes 16 zero bytes. Never raises.
// `unwrapped`, when given, is the RSA step's result from unwrapLegacyKeys for these bytes.
QCoro::Task<std::optional<AesCrypto>> aesCryptoFromLegacyKey(
    QByteArray wrapped, std::optional<QByteArray> iv,
    std::optional<QByteArray> unwrapped = std::nullopt);

// A bare wrapped key to unwrap ahead, and the body to decrypt with it (cipher text only).
struct LegacyKeyJob {
  QByteArray wrapped;
  std::optional<QByteArray> iv;
  std::optional<QByteArray> body;
};
struct UnwrappedLegacyKey {
  std::optional<QByteArray> unwrapped;  // the RSA step's result
  std::optional<QString> body;          // the decrypted body
};
// The RSA and AES steps of many messages at once, in worker threads, with the current
// account's private key taken here on the event loop; results in the jobs' order. Nothing is
// logged: what fails here is done again by the forms above, which say why.
QCoro::Task<std::vector<UnwrappedLegacyKey>> unwrapLegacyKeys(std::vector<LegacyKeyJob> jobs);

enum class MacAlgorithm { hmacSha256 };

// PBKDF2 with 8000 iterations and a 32-byte result over the UTF-8 bytes of the password, in a
// worker. nullopt only for a result of the wrong length.
QCoro::Task<std::optional<QByteArray>> deriveKeyUsingPBKDF2(MacAlgorithm mac, QByteArray salt,
                                                            QString password);

struct AesGcmSealedBox {
  QByteArray cipherText;
  QByteArray nonce;
  QByteArray mac;  // the 16-byte tag, kept apart from the cipher text
};

// AES-256-GCM with a nonce of any length the mode allows (not only 12 bytes) and a 16-byte
// tag. nullopt when the plain bytes, the key or the nonce is empty; a key that is not 32 bytes
// raises CryptoError.
std::optional<AesGcmSealedBox> encryptUsingAesGcm(const QByteArray& additionalData,
                                                  const QByteArray& plain, const QByteArray& nonce,
                                                  const QByteArray& key);
// nullopt when the cipher bytes, the key or the nonce is empty; a key that is not 32 bytes or a
// tag that does not verify (a tag must be 16 bytes) raises CryptoError.
std::optional<QByteArray> decryptUsingAesGcm(const QByteArray& additionalData,
                                             const QByteArray& tag, const QByteArray& cipherText,
                                             const QByteArray& nonce, const QByteArray& key);

}  // namespace mervo
