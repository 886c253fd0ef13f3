/*
 * Keeps texts in the preferences, encrypted under a key and IV derived from the application
 * password. The derivation runs in worker threads and can be started ahead;
 * deriveApplicationPasswordCrypto then picks up the prepared one or starts its own. Setting,
 * verifying or changing the password puts the result into _crypto, which the entry methods encrypt
 * and decrypt with. Until that has happened, reads give nothing and writes fail. The mutex keeps
 * entry operations from running in the middle of a password change.
 */
#include "middleware/secure_storage.h"

#include "database/store_hooks.h"
#include "functions/functions.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "middleware/preferences/preferences_manager.h"
#include "security/argon2id.h"
#include "security/crypto_error.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace mervo {
namespace {

const Logger secureStorageLogger(QStringLiteral("SecureStorage"));

// Fixed in every installation and never shown: an entered password is right when the
// verification entry decrypts to exactly this text.
constexpr char kVerificationText[] = "mervo:tarnwell:1";
// Sixteen characters and the closing zero. Any edit of the text would make existing verification
// entries fail, but only a change of its length is caught here.
static_assert(sizeof(kVerificationText) == 17);

// Password bytes shared by the caller and the workers, never copied, and overwritten when the
// last of them lets go.
using SecretBytes = std::shared_ptr<const QByteArray>;

// The deleter runs when the last holder lets go, which may be in a worker thread.
SecretBytes secretBytes(QByteArray bytes) {
  // The array must be the only owner of its bytes: data() would copy shared ones first.
  return SecretBytes(new QByteArray(std::move(bytes)), [](const QByteArray* secret) {
    auto* owned = const_cast<QByteArray*>(secret);
    // OPENSSL_cleanse is used because a plain memset just before the delete could be optimised
    // away.
    if (!owned->isEmpty()) OPENSSL_cleanse(owned->data(), std::size_t(owned->size()));
    delete owned;
  });
}

// The shared pointers come by value, so the bytes live until the worker is done. Every parameter
// below shapes the result: with another iteration count, memory size or parallelism, the same
// password would no longer open existing entries. Each run takes about 18.6 MiB, and two run side
// by side.
std::optional<QByteArray> deriveOne(SecretBytes password, SecretBytes salt, quint32 tagLength) {
  Argon2Parameters parameters;
  parameters.iterations = 3;
  parameters.memoryKiB = 19000;
  parameters.parallelism = 4;
  parameters.tagLength = tagLength;
  return argon2id(*password, *salt, parameters);
}

// The preference text of a value: base64 of its cipher text; an empty value is the empty text.
// Throws CryptoError.
QString storedForm(const AesCrypto& crypto, const QString& value) {
  return value.isEmpty() ? QString() : ovByteListToBase64String(crypto.encryptFromString(value));
}

QCoro::Task<> ensurePreferences() {
  PreferencesManager& prefs = PreferencesManager::instance();
  if (!prefs.initialized()) co_await prefs.initialize();
}

// The steady clock ignores adjustments of the system time, so its readings are good for measuring
// spans but say nothing about the time of day.
qint64 steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A derivation started ahead of its check, for the password it was started for.
struct PreparedDerivation {
  // Kept to recognise the password when the result is asked for.
  SecretBytes password;
  QFuture<std::optional<QByteArray>> key;
  QFuture<std::optional<QByteArray>> iv;
  qint64 startedNs = 0;
  QFuture<void> done;  // ends with the later of the two
};

// Holds one derivation at most; starting another replaces it.
std::optional<PreparedDerivation>& preparedDerivation() {
  static std::optional<PreparedDerivation> prepared;
  return prepared;
}

// CRYPTO_memcmp takes the same time wherever the first difference lies. It needs equal lengths,
// hence the size check first.
bool sameSecret(const QByteArray& a, const QByteArray& b) {
  return a.size() == b.size() &&
         CRYPTO_memcmp(a.constData(), b.constData(), std::size_t(a.size())) == 0;
}

// The key and IV derivations of the password's UTF-8 bytes `p`, started in workers.
PreparedDerivation startDerivation(SecretBytes p) {
  // Built from pointer and length to get a copy of its own; sorting must not touch the password
  // bytes.
  QByteArray sorted(p->constData(), p->size());
  // Sorts in descending order, so "b2a1" gives "ba21". The salt follows from the password alone
  // and need not be stored. Comparing as unsigned keeps the order the same on platforms where char
  // is signed; otherwise non-ASCII passwords would give different keys there.
  std::sort(sorted.begin(), sorted.end(), [](char a, char b) {
    return static_cast<unsigned char>(a) > static_cast<unsigned char>(b);
  });
  const SecretBytes s = secretBytes(std::move(sorted));
  const qint64 started = steadyNowNs();
  auto bothDone = std::make_shared<QPromise<void>>();
  bothDone->start();
  // Counts the workers still running. fetch_sub returns the value before the subtraction, so the
  // first to end sees 2 and the last sees 1 and finishes the promise.
  auto left = std::make_shared<std::atomic<int>>(2);
  const auto derive = [bothDone, left](SecretBytes input, SecretBytes salt, quint32 length) {
    std::optional<QByteArray> tag = deriveOne(std::move(input), std::move(salt), length);
    // Runs before the tag is returned, so `done` may end a moment before the later result can be
    // read.
    if (left->fetch_sub(1) == 1) bothDone->finish();
    return tag;
  };
  // The two inputs swap and H0 holds the tag length: the IV is no prefix of the key.
  return PreparedDerivation{p, QtConcurrent::run(derive, p, s, 32u),
                            QtConcurrent::run(derive, s, p, 16u), started, bothDone->future()};
}

}  // namespace

void prepareApplicationPasswordCrypto(const QString& password) {
  SecretBytes utf8 = secretBytes(password.toUtf8());
  // One already under way for this password goes on: a second would halve both.
  if (const auto& prepared = preparedDerivation();
      prepared && sameSecret(*prepared->password, *utf8)) {
    return;
  }
  // Replacing an earlier derivation drops its futures but does not stop its workers; they run to
  // their end unused.
  preparedDerivation() = startDerivation(std::move(utf8));
}

// Both results are ready from the start, so the next derivation for this password skips the slow
// work but still waits one turn of the event loop.
void prepareDerivedApplicationPasswordCryptoForTests(const QString& password, QByteArray key,
                                                     QByteArray iv) {
  preparedDerivation() =
      PreparedDerivation{secretBytes(password.toUtf8()),
                         QtFuture::makeReadyFuture(std::optional<QByteArray>(std::move(key))),
                         QtFuture::makeReadyFuture(std::optional<QByteArray>(std::move(iv))),
                         steadyNowNs(), QtFuture::makeReadyFuture()};
}

// Only looks: the derivation stays in place for deriveApplicationPasswordCrypto to take.
std::optional<PreparedDerivationProgress> preparedApplicationPasswordDerivation() {
  const std::optional<PreparedDerivation>& prepared = preparedDerivation();
  if (!prepared) return std::nullopt;
  return PreparedDerivationProgress{prepared->startedNs, prepared->done};
}

QCoro::Task<std::optional<AesCrypto>> deriveApplicationPasswordCrypto(QString password) {
  const SecretBytes utf8 = secretBytes(password.toUtf8());
  // A prepared derivation serves once, and only its own password; any other drops it.
  std::optional<PreparedDerivation> prepared = std::exchange(preparedDerivation(), std::nullopt);
  if (!prepared || !sameSecret(*prepared->password, *utf8)) prepared = startDerivation(utf8);
  // Copies of a QFuture refer to the same result, so they stay valid after the reset below.
  QFuture<std::optional<QByteArray>> key = prepared->key;
  QFuture<std::optional<QByteArray>> iv = prepared->iv;
  prepared.reset();
  // One finished ahead still completes on a later turn of the loop, as a fresh one does: the
  // password page starts its check while the page is being built and shown.
  if (key.isFinished() && iv.isFinished()) {
    auto turn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(turn);
  }
  const std::optional<QByteArray> keyBytes = co_await key;
  const std::optional<QByteArray> ivBytes = co_await iv;
  // The sizes match the tag lengths asked for in startDerivation. If either half fails, there is
  // no crypto at all.
  if (!keyBytes || !ivBytes || keyBytes->size() != 32 || ivBytes->size() != 16) {
    co_return std::nullopt;
  }
  co_return AesCrypto(*keyBytes, *ivBytes);
}

SecureStorage& SecureStorage::instance() {
  static SecureStorage storage;
  return storage;
}

// Brings the storage back to its locked state and drops a prepared derivation, which could
// otherwise serve a later test.
void SecureStorage::resetForTests() {
  preparedDerivation().reset();
  _crypto.reset();
  _isVerified = false;
}

// Depends on the existence of accounts alone, not on whether a password has been verified already.
bool SecureStorage::requiresApplicationPasswordVerification() const {
  return CurrentAccountSource::instance().hasAccounts();
}

// Takes no lock, so the caller has to hold the mutex. The crypto comes as a copy and cannot change
// while the preferences are being initialised.
QCoro::Task<bool> SecureStorage::setUnlocked(QString key, QString value,
                                             std::optional<AesCrypto> crypto) {
  co_await ensurePreferences();
  if (!crypto) {
    secureStorageLogger.severe(QStringLiteral("_desktopSetString: No crypto!"));
    co_return false;
  }
  QString stored;
  try {
    stored = storedForm(*crypto, value);
  } catch (const CryptoError& error) {
    secureStorageLogger.severe(QStringLiteral("_desktopSetString: failed with ") + error.message());
    co_return false;
  }
  // Reached only after the encryption has succeeded, so a failure there leaves the old entry
  // untouched.
  const bool written = co_await PreferencesManager::instance().setString(key, stored);
  co_return written;
}

// A missing crypto, a missing entry, broken base64 and a failed decryption all give nothing; only
// the last is logged. Takes no lock, so that changeApplicationPassword can call it while it holds
// the mutex.
QCoro::Task<std::optional<QString>> SecureStorage::getUnlocked(QString key,
                                                               std::optional<AesCrypto> crypto) {
  co_await ensurePreferences();
  if (!crypto) co_return std::nullopt;
  const auto stored = PreferencesManager::instance().getString(key);
  if (!stored) co_return std::nullopt;
  const auto bytes = ovByteListFromBase64String(*stored);
  if (!bytes) co_return std::nullopt;
  // storedForm writes an empty value as empty text, so there is no cipher text to decrypt.
  if (bytes->isEmpty()) co_return QString();
  try {
    co_return crypto->decryptToString(*bytes);
  } catch (const CryptoError& error) {
    secureStorageLogger.severe(QStringLiteral("_desktopGetString: failed with ") + error.message());
    co_return std::nullopt;
  }
}

QCoro::Task<bool> SecureStorage::setString(QString key, QString value) {
  auto locker = co_await _mutex.lock();
  // _crypto is read after the lock is taken, so a write that waited for a password change already
  // uses the new one.
  const bool written = co_await setUnlocked(key, value, _crypto);
  co_return written;
}

QCoro::Task<std::optional<QString>> SecureStorage::getString(QString key) {
  auto locker = co_await _mutex.lock();
  auto value = co_await getUnlocked(key, _crypto);
  co_return value;
}

// Tests for presence only and needs no password; an entry that cannot be decrypted counts as well.
QCoro::Task<bool> SecureStorage::hasString(QString key) {
  auto locker = co_await _mutex.lock();
  co_await ensurePreferences();
  co_return PreferencesManager::instance().getString(key).has_value();
}

// Works without a password, and its answer is true whatever removeEntry returns.
QCoro::Task<bool> SecureStorage::deleteString(QString key) {
  auto locker = co_await _mutex.lock();
  co_await ensurePreferences();
  co_await PreferencesManager::instance().removeEntry(key);
  co_return true;
}

// Stores the verification entry under the new crypto and rewrites no other entry. Where account
// entries exist, changeApplicationPassword is the one that carries them over. A failed derivation
// leaves the storage without a crypto.
QCoro::Task<bool> SecureStorage::setNewApplicationPassword(QString password) {
  _crypto = co_await deriveApplicationPasswordCrypto(password);
  if (!_crypto) {
    secureStorageLogger.severe(QStringLiteral("setNewApplicationPassword: failed!"));
    co_return false;
  }
  const QString entry = QString::fromLatin1(kVerificationEntry);
  const QString text = QString::fromLatin1(kVerificationText);
  const bool written = co_await setString(entry, text);
  co_return written;
}

QCoro::Task<bool> SecureStorage::verifyApplicationPassword(QString password, bool keep) {
  _isVerified = false;
  // The candidate is tried on the check entry alone: entry operations waiting meanwhile keep
  // the current crypto, and a wrong password never becomes the one entries are written under.
  const std::optional<AesCrypto> candidate = co_await deriveApplicationPasswordCrypto(password);
  if (!candidate) {
    secureStorageLogger.warning(QStringLiteral("verifyApplicationPassword: failed!"));
    co_return false;
  }
  bool verified = false;
  {
    // Locked only after the slow derivation, so entry operations are not held up by it.
    auto locker = co_await _mutex.lock();
    const QString entry = QString::fromLatin1(kVerificationEntry);
    const auto text = co_await getUnlocked(entry, candidate);
    // An empty optional never equals the text, so a missing or undecryptable entry counts as a
    // wrong password.
    verified = text == QString::fromLatin1(kVerificationText);
  }
  _isVerified = verified;
  // Without `keep` this is a mere check, and the crypto in use stays as it was.
  if (keep && verified) _crypto = candidate;
  co_return verified;
}

// Removes only the verification entry, after which no password verifies. The account entries and
// the current _crypto stay.
QCoro::Task<bool> SecureStorage::deleteApplicationPassword() {
  co_await ensurePreferences();
  const QString entry = QString::fromLatin1(kVerificationEntry);
  const bool removed = co_await PreferencesManager::instance().removeEntry(entry);
  co_return removed;
}

// Reads all entries under the old crypto, encrypts them under the new one, writes them in one go
// and only then switches _crypto, so a failure at any step leaves the old password in force. The
// caller must name every account: one left out keeps entries that the new password does not open.
// The mutex is held throughout, derivation included, so nothing is written under the old crypto in
// between.
QCoro::Task<bool> SecureStorage::changeApplicationPassword(QString newPassword,
                                                           QStringList accountGuids) {
  auto locker = co_await _mutex.lock();
  co_await ensurePreferences();
  if (!_crypto) {
    secureStorageLogger.severe(QStringLiteral("changeApplicationPassword: No crypto!"));
    co_return false;
  }
  PreferencesManager& prefs = PreferencesManager::instance();
  QMap<QString, QString> plain;
  for (const QString& guid : accountGuids) {
    const QString backupPassword = backupPasswordEntry(guid);
    QStringList keys{accountKeyEntry(guid), accountIvEntry(guid)};
    // An account without a backup has no such entry.
    if (prefs.containsKey(backupPassword)) keys.append(backupPassword);
    for (const QString& key : keys) {
      const auto value = co_await getUnlocked(key, _crypto);
      // One unreadable entry stops the whole change, since going on would lose it for good.
      if (!value) {
        secureStorageLogger.severe(
            QStringLiteral("changeApplicationPassword: cannot read the entries of ") + guid);
        co_return false;
      }
      plain.insert(key, *value);
    }
  }
  // The verification entry travels in the same map, so it changes over together with the account
  // entries.
  plain.insert(QString::fromLatin1(kVerificationEntry), QString::fromLatin1(kVerificationText));
  const std::optional<AesCrypto> crypto = co_await deriveApplicationPasswordCrypto(newPassword);
  if (!crypto) {
    secureStorageLogger.severe(QStringLiteral("changeApplicationPassword: failed!"));
    co_return false;
  }
  QMap<QString, QString> rewritten;
  try {
    // Everything is encrypted before the first write, so an error here costs nothing.
    for (auto it = plain.cbegin(); it != plain.cend(); ++it) {
      rewritten.insert(it.key(), storedForm(*crypto, it.value()));
    }
  } catch (const CryptoError& error) {
    secureStorageLogger.severe(QStringLiteral("changeApplicationPassword: failed with ") +
                               error.message());
    co_return false;
  }
  // One replacement of the preference file: a half-changed set would leave entries that
  // neither password opens.
  const bool written = co_await prefs.setStrings(rewritten);
  if (!written) {
    secureStorageLogger.severe(
        QStringLiteral("changeApplicationPassword: the entries could not be written; the old "
                       "password stays"));
    co_return false;
  }
  // Comes last, because _crypto must match what the file holds.
  _crypto = crypto;
  co_return true;
}

// The three entry names share the account's UUID and differ in the suffix. The suffixes are part
// of the stored data: with a changed one, existing entries would not be found.
QString SecureStorage::accountKeyEntry(const QString& accountGuid) {
  return ovUuidFromGuid(accountGuid) + QStringLiteral("._corvalith");
}

QString SecureStorage::accountIvEntry(const QString& accountGuid) {
  return ovUuidFromGuid(accountGuid) + QStringLiteral("._lunebrace");
}

QString SecureStorage::backupPasswordEntry(const QString& accountGuid) {
  return ovUuidFromGuid(accountGuid) + QStringLiteral(".kCurrentBackupPassword");
}

// Two cryptos meet here: the parameter is the account's and gets stored, while _crypto encrypts
// it.
QCoro::Task<bool> SecureStorage::saveAccountCrypto(QString accountGuid,
                                                   std::optional<AesCrypto> crypto) {
  secureStorageLogger.info(QStringLiteral("saveMyCrypto: ") + accountGuid);
  if (!crypto) {
    secureStorageLogger.severe(QStringLiteral("saveLocalCrypto: no local crypto!"));
    co_return false;
  }
  if (!crypto->iv()) co_return false;
  auto locker = co_await _mutex.lock();
  co_await ensurePreferences();
  if (!_crypto) {
    secureStorageLogger.severe(QStringLiteral("_desktopSetString: No crypto!"));
    co_return false;
  }
  // Both or neither: a new key beside the old IV would open nothing.
  QMap<QString, QString> entries;
  try {
    // The raw key becomes base64 text before it is encrypted, since storedForm takes text; a
    // 32-byte key gives 44 characters. The cipher text is then base64-encoded again for the
    // preferences.
    entries.insert(accountKeyEntry(accountGuid),
                   storedForm(*_crypto, ovByteListToBase64String(crypto->key())));
    entries.insert(accountIvEntry(accountGuid),
                   storedForm(*_crypto, ovByteListToBase64String(*crypto->iv())));
  } catch (const CryptoError& error) {
    secureStorageLogger.severe(QStringLiteral("_desktopSetString: failed with ") + error.message());
    co_return false;
  }
  const bool written = co_await PreferencesManager::instance().setStrings(entries);
  if (!written)
    secureStorageLogger.severe(QStringLiteral("saveMyCrypto: could not store ") + accountGuid);
  co_return written;
}

// Reverses saveAccountCrypto: getString removes the outer base64 and the encryption, and the
// decoding below turns the text back into raw bytes. Needs the application password to have been
// set or verified before.
QCoro::Task<std::optional<AesCrypto>> SecureStorage::loadAccountCrypto(QString accountGuid) {
  secureStorageLogger.info(QStringLiteral("loadMyCrypto: ") + accountGuid);
  const QString keyEntry = accountKeyEntry(accountGuid);
  const QString ivEntry = accountIvEntry(accountGuid);
  const std::optional<QString> keyText = co_await getString(keyEntry);
  const std::optional<QString> ivText = co_await getString(ivEntry);
  const auto key = ovByteListFromBase64String(keyText);
  const auto iv = ovByteListFromBase64String(ivText);
  if (!key || !iv) {
    secureStorageLogger.severe(QStringLiteral("loadMyCrypto: no local crypto!"));
    co_return std::nullopt;
  }
  co_return AesCrypto(*key, *iv);
}

}  // namespace mervo
