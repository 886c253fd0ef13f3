// RSA-2048: OAEP (SHA-1, MGF1-SHA-1, empty label) to wrap keys, PKCS#1 v1.5 SHA-256 signatures,
// and the one stored and exchanged text form of a key, the RSAKeyValue XML.
#pragma once

#include "functions/functions.h"

#include <QByteArray>
#include <QString>

#include <openssl/types.h>

#include <memory>
#include <optional>

namespace mervo {

// Immutable and cheap to copy (shared).
class RsaPublicKey {
 public:
  // Raises CryptoError when OpenSSL cannot build a key from the numbers.
  RsaPublicKey(const BIGNUM* modulus, const BIGNUM* exponent);

  const BIGNUM* modulus() const;
  const BIGNUM* exponent() const;
  EVP_PKEY* pkey() const;

  // RSA-OAEP (SHA-1, MGF1-SHA-1) to this key. Its context is made once and kept with the key,
  // for every copy and thread. Raises CryptoError (input over one block, OpenSSL failures).
  QByteArray oaepEncrypt(const QByteArray& plain) const;

  bool operator==(const RsaPublicKey& other) const;

 private:
  struct Data;
  std::shared_ptr<const Data> _data;
};

// Only n, d, p and q define the key; the public exponent is the inverse of d modulo
// (p - 1)(q - 1) and the CRT values are computed from d.
class RsaPrivateKey {
 public:
  // Raises CryptoError when p·q is not n or d has no inverse.
  RsaPrivateKey(const BIGNUM* modulus, const BIGNUM* privateExponent, const BIGNUM* p,
                const BIGNUM* q);

  const BIGNUM* modulus() const;
  const BIGNUM* privateExponent() const;
  const BIGNUM* p() const;
  const BIGNUM* q() const;
  const BIGNUM* publicExponent() const;  // derived
  const BIGNUM* dP() const;
  const BIGNUM* dQ() const;
  const BIGNUM* qInv() const;
  EVP_PKEY* pkey() const;

  // Same n, d, p and q.
  bool operator==(const RsaPrivateKey& other) const;

 private:
  struct Data;
  std::shared_ptr<const Data> _data;
};

class RsaCrypto {
 public:
  static constexpr int kKeyBits = 2048;

  const std::optional<RsaPrivateKey>& privateKey() const { return _privateKey; }
  void setPrivateKey(std::optional<RsaPrivateKey> key) { _privateKey = std::move(key); }
  const std::optional<RsaPublicKey>& publicKey() const { return _publicKey; }
  void setPublicKey(std::optional<RsaPublicKey> key) { _publicKey = std::move(key); }

  // False, changing nothing, when the holder already has either key.
  bool generateNewKeyPair();

  // nullopt only when the key is missing. Input over one OAEP block (214 bytes) or cipher text
  // that does not decode raises CryptoError. The keys are taken at the first encrypt or
  // decrypt and kept: keys set later are not used by these two.
  std::optional<QByteArray> encrypt(const QByteArray& plain);
  std::optional<QByteArray> decrypt(const QByteArray& cipherText);
  // The same with the given key: touches nothing else, so it may run in a worker.
  static QByteArray decryptWithKey(const QByteArray& cipherText, const RsaPrivateKey& key);

  // Raises CryptoError without a private key.
  QByteArray sign(const QByteArray& data) const;
  static QByteArray signWithKey(const QByteArray& data, const RsaPrivateKey& key);
  // PKCS#1 v1.5 SHA-256; false for any signature that does not verify.
  static bool verifyWithKey(const QByteArray& data, const QByteArray& signature,
                            const RsaPublicKey& key);
  // The bare RSA primitive (no padding): `block` read as a big-endian number, shorter blocks
  // zero-padded on the left to the modulus length; the result is a block of that length with
  // its leading zero bytes. Raises CryptoError for a block longer than the modulus or a number
  // not below it.
  static QByteArray encryptRawWithKey(const QByteArray& block, const RsaPublicKey& key);

  // The XML text's characters, one byte each.
  std::optional<QByteArray> publicKeyBytes() const;
  std::optional<QByteArray> privateKeyBytes() const;

  std::optional<QString> encodePublicKeyToXml() const;
  static std::optional<QString> encodeOnePublicKeyToXml(const std::optional<RsaPublicKey>& key);
  std::optional<QString> encodePrivateKeyToXml() const;

  // nullopt (with a warning) for unparsable XML and missing elements; a value that is not
  // strict base64, or a private key whose p·q is not the modulus, raises CryptoError.
  static std::optional<RsaPublicKey> parsePublicKeyFromXml(const QString& xml);
  static std::optional<RsaPublicKey> parsePublicKeyFromBytes(const QByteArray& bytes);
  static std::optional<RsaPrivateKey> parsePrivateKeyFromXml(const QString& xml);
  static std::optional<RsaPrivateKey> parsePrivateKeyFromBytes(const QByteArray& bytes);

 private:
  struct Cipher {
    std::optional<RsaPublicKey> publicKey;
    std::optional<RsaPrivateKey> privateKey;
  };
  const Cipher& cipher();

  std::optional<RsaPrivateKey> _privateKey;
  std::optional<RsaPublicKey> _publicKey;
  std::optional<Cipher> _cipher;
};

}  // namespace mervo
