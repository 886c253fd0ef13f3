// Keeps a secret token unreadable at rest for anyone but the same operating-system user.
// Windows uses the user's data protection (DPAPI); elsewhere AES-256-GCM under a random key in a
// file only the user may read. Stored forms carry a marker: "dp1:" or "gc1:", then base64.
#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace mervo {

class TokenProtector {
 public:
  virtual ~TokenProtector() = default;

  // The stored form of the token; nothing when it cannot be protected.
  virtual std::optional<QString> protect(const QString& token) = 0;
  // The token of a marked stored form; nothing when it does not unprotect (other user, key
  // gone, damaged). Never raises.
  virtual std::optional<QString> unprotectMarked(const QString& stored) = 0;

  // A value without a marker is a plain (older) token and is taken as it is.
  std::optional<QString> unprotect(const QString& stored);
  static bool isMarked(const QString& stored);

  static TokenProtector& instance();
  static void setInstanceForTests(std::shared_ptr<TokenProtector> protector);
};

// AES-256-GCM under a random 32-byte key kept in `keyFile` (created on first use, mode 0600):
// "gc1:" and base64 of nonce, cipher text and tag.
class FileKeyTokenProtector : public TokenProtector {
 public:
  explicit FileKeyTokenProtector(QString keyFile);
  std::optional<QString> protect(const QString& token) override;
  std::optional<QString> unprotectMarked(const QString& stored) override;

  const QString& keyFile() const { return _keyFile; }

 private:
  std::optional<QByteArray> readKey() const;
  std::optional<QByteArray> readOrCreateKey();

  QString _keyFile;
};

}  // namespace mervo
