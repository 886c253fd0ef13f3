// AES-256-CBC with PKCS#7 padding for message contents, keys, files, profile fields and rows.
// A plain value holder of one key and its IV; the cipher text is exactly the CBC output.
#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <QByteArrayView>

#include <memory>
#include <optional>

namespace mervo {

class AesCrypto {
 public:
  AesCrypto() = default;
  AesCrypto(QByteArray key, std::optional<QByteArray> iv)
      : _key(std::move(key)), _iv(std::move(iv)) {}

  const QByteArray& key() const { return _key; }
  void setKey(QByteArray key) { _key = std::move(key); }
  const std::optional<QByteArray>& iv() const { return _iv; }
  void setIv(std::optional<QByteArray> iv) { _iv = std::move(iv); }

  // Empty input gives an empty result and an error log, never a padding block. A key that is
  // not 32 bytes or an IV that is not 16 bytes (or none) raises CryptoError.
  QByteArray encryptBytes(const QByteArray& plain) const;
  QByteArray encryptFromString(const QString& text) const;
  // Empty input or no IV gives an empty result and an error log (the empty input is checked
  // first). A bad key or IV length, a length that is not a multiple of 16 or wrong padding
  // raises CryptoError.
  QByteArray decryptBytes(const QByteArray& cipherText) const;
  // Strict UTF-8, else one character per byte with a warning; errors of decryptBytes raise.
  QString decryptToString(const QByteArray& cipherText) const;

  // Whole files, in a worker given copies of the paths, key and IV; every failure is false.
  // The plain file's path comes first in both. The target appears (0600) only when complete;
  // a failure leaves an earlier target as it was and no partial one.
  QCoro::Task<bool> encryptFile(const QString& plainPath, const QString& encryptedPath) const;
  QCoro::Task<bool> decryptFile(const QString& plainPath, const QString& encryptedPath) const;

  static QByteArray generateNewAesKey();
  static QByteArray generateNewIV();

 private:
  QByteArray _key;
  std::optional<QByteArray> _iv;
};

// Many short texts under one key and IV, one after another on one thread: the cipher is set up
// once, not for each text, which costs more than the cipher itself on a row of a kilobyte.
// Results are those of AesCrypto's encryptBytes and decryptBytes.
class AesCbcSession {
 public:
  // A key that is not 32 bytes or an IV that is not 16 bytes raises CryptoError.
  AesCbcSession(const QByteArray& key, const QByteArray& iv);
  ~AesCbcSession();
  AesCbcSession(const AesCbcSession&) = delete;
  AesCbcSession& operator=(const AesCbcSession&) = delete;

  // Empty input, a length that is not a multiple of 16 or wrong padding raises CryptoError.
  QByteArray decrypt(QByteArrayView cipherText);
  // encryptBytes(plain), where `cipherText` is the encryption of a text whose first `same` bytes
  // are those of `plain`: the cipher blocks before the first change are the old ones, so only
  // the rest is encrypted. Empty `plain` raises CryptoError.
  QByteArray reencrypt(QByteArrayView cipherText, QByteArrayView plain, qsizetype same);

 private:
  struct Contexts;
  std::unique_ptr<Contexts> _contexts;
  QByteArray _iv;
};

// Sets up OpenSSL's cipher implementations (its configuration, the default provider, the
// AES-256-CBC methods), which its first cipher context does otherwise. Thread-safe: the start
// runs it in a worker while the password's keys are derived, so that the check of the password
// does not wait for it. Never throws.
void prepareCipherImplementations();

// Bytes from the operating system's secure random source; raises CryptoError when it fails.
QByteArray secureRandomBytes(int count);

// The list text form of bytes, for example "[1, 2, 255]" ("[]" when empty).
QString byteListText(const QByteArray& bytes);

}  // namespace mervo
