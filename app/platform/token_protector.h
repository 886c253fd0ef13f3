// Keeps a secret token unreadable at rest for anyone but the same operating-system user.
// Windows uses the user's data protection (DPAPI); elsewhere AES-256-GCM under a random key that
// the desktop's keyring keeps, or where no keyring answers a file only the user may read. Stored
// forms carry a marker: "dp1:" or "gc1:", then base64. A locked keyring may first ask the user,
// so both directions are asynchronous.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

class SecretKeyring;

class TokenProtector {
 public:
  virtual ~TokenProtector() = default;

  // The stored form of the token; nothing when it cannot be protected.
  virtual QCoro::Task<std::optional<QString>> protect(QString token) = 0;
  // The token of a marked stored form; nothing when it does not unprotect (other user, key
  // gone, damaged). Never raises.
  virtual QCoro::Task<std::optional<QString>> unprotectMarked(QString stored) = 0;

  // A value without a marker is a plain (older) token and is taken as it is.
  QCoro::Task<std::optional<QString>> unprotect(QString stored);
  static bool isMarked(const QString& stored);

  static TokenProtector& instance();
  static void setInstanceForTests(std::shared_ptr<TokenProtector> protector);
};

// AES-256-GCM under a random 32-byte key kept in `keyFile` (created on first use, mode 0600):
// "gc1:" and base64 of nonce, cipher text and tag.
class FileKeyTokenProtector : public TokenProtector {
 public:
  explicit FileKeyTokenProtector(QString keyFile);
  QCoro::Task<std::optional<QString>> protect(QString token) override;
  QCoro::Task<std::optional<QString>> unprotectMarked(QString stored) override;

  const QString& keyFile() const { return _keyFile; }
  std::optional<QByteArray> readKey() const;
  std::optional<QByteArray> readOrCreateKey();

  static std::optional<QString> seal(const QString& token, const QByteArray& key);
  static std::optional<QString> open(const QString& stored, const QByteArray& key);

 private:
  QString _keyFile;
};

// The same sealed form under a key kept in the keyring. A key file found beside the data moves
// into the keyring on first use (the file goes once the keyring holds its key); where the
// keyring does not answer, the key file serves as above.
class KeyringTokenProtector : public TokenProtector {
 public:
  static constexpr const char* kKeyName = "trellan_token_key";

  KeyringTokenProtector(std::shared_ptr<SecretKeyring> keyring, QString keyFile);
  QCoro::Task<std::optional<QString>> protect(QString token) override;
  QCoro::Task<std::optional<QString>> unprotectMarked(QString stored) override;

 private:
  QCoro::Task<std::optional<QByteArray>> keyringKey(bool create);

  std::shared_ptr<SecretKeyring> _keyring;
  FileKeyTokenProtector _file;
};

}  // namespace mervo
