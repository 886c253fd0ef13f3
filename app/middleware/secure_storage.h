// Small secrets of the installation (above all each account's local storage key), encrypted
// in the preference store under a key and IV that Argon2id derives from the application
// password, and the check of that password.
#pragma once

#include "functions/async.h"
#include "security/aes_crypto.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

// The key (P, salt S, 32 bytes) and the IV (S, salt P, 16 bytes), P the password's UTF-8
// bytes and S those sorted by byte, descending; Argon2id version 0x13, t = 3, m = 19000 KiB,
// p = 4. Computed in workers. Nothing when the derivation fails.
QCoro::Task<std::optional<AesCrypto>> deriveApplicationPasswordCrypto(QString password);
// Starts that derivation in workers for a password that is to be checked soon (one preset for
// the start), while the start goes on; the next derivation takes it if it is of the same
// password, and drops it otherwise. One already prepared for the same password is kept.
void prepareApplicationPasswordCrypto(const QString& password);
// A derivation prepared with its outcome: a start timed without the derivation's cost.
void prepareDerivedApplicationPasswordCryptoForTests(const QString& password, QByteArray key,
                                                     QByteArray iv);
// The prepared derivation, while it is there: when it started (steady clock, ns) and a future
// that ends with it.
struct PreparedDerivationProgress {
  qint64 startedNs = 0;
  QFuture<void> done;
};
std::optional<PreparedDerivationProgress> preparedApplicationPasswordDerivation();

class SecureStorage {
 public:
  static constexpr char kVerificationEntry[] = "_tarnwellKey";

  static SecureStorage& instance();

  QCoro::Task<bool> setString(QString key, QString value);
  QCoro::Task<std::optional<QString>> getString(QString key);
  // Need no crypto.
  QCoro::Task<bool> hasString(QString key);
  QCoro::Task<bool> deleteString(QString key);

  QCoro::Task<bool> setNewApplicationPassword(QString password);
  // The derived crypto becomes current only when it is kept and the password is right;
  // otherwise the crypto that was current before stays.
  QCoro::Task<bool> verifyApplicationPassword(QString password, bool keep);
  QCoro::Task<bool> deleteApplicationPassword();
  // Re-encrypts every secure entry of the given accounts (key, IV, backup password) and the
  // verification entry under the new password, in one write of the preference store, and only
  // then makes the new crypto current. When an entry cannot be read or the write fails,
  // nothing changes: everything still opens under the old password. The caller has verified
  // the old password.
  QCoro::Task<bool> changeApplicationPassword(QString newPassword, QStringList accountGuids);

  bool requiresApplicationPasswordVerification() const;
  bool isVerified() const { return _isVerified; }
  bool hasCrypto() const { return _crypto.has_value(); }

  // The account's local storage key in its two entries (UUID + "._corvalith" / "._lunebrace").
  static QString accountKeyEntry(const QString& accountGuid);
  static QString accountIvEntry(const QString& accountGuid);
  // The account's backup password: UUID + ".kCurrentBackupPassword".
  static QString backupPasswordEntry(const QString& accountGuid);
  // Both entries in one write: true only when both were stored.
  QCoro::Task<bool> saveAccountCrypto(QString accountGuid, std::optional<AesCrypto> crypto);
  QCoro::Task<std::optional<AesCrypto>> loadAccountCrypto(QString accountGuid);

  // For tests: back to the state at process start.
  void resetForTests();

 private:
  SecureStorage() = default;
  QCoro::Task<bool> setUnlocked(QString key, QString value, std::optional<AesCrypto> crypto);
  QCoro::Task<std::optional<QString>> getUnlocked(QString key, std::optional<AesCrypto> crypto);

  AsyncMutex _mutex;
  std::optional<AesCrypto> _crypto;
  bool _isVerified = false;
};

}  // namespace mervo
