/*
 * Turns a token into marked text that can be stored, and back. instance() picks one protector for
 * the process: the DPAPI one on Windows, otherwise the keyring one, which keeps a file protector
 * inside as its fallback. Those last two share seal() and open(), so they differ only in where the
 * key comes from, and a value sealed under either key has the same form. Protecting may create a
 * key, whereas unprotecting only looks for existing ones. Failures come back as an empty optional.
 */
#include "platform/token_protector.h"

#include "platform/secret_keyring.h"

#include "functions/file_functions.h"
#include "functions/logger.h"
#include "security/aes_crypto.h"
#include "security/security_manager.h"

#ifdef _WIN32
#include "platform/token_protector_dpapi.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mervo {
namespace {

const Logger tokenProtectorLogger("TokenProtector");

// The key length is also the test for a usable key, in the file and in the keyring. Nonce and tag
// lengths fix where open() cuts a payload, so changing them makes stored values unreadable.
constexpr qsizetype kKeyBytes = 32;
constexpr qsizetype kNonceBytes = 12;
constexpr qsizetype kTagBytes = 16;

// The marker decides how a stored value is read. If it changed, isMarked() would take older sealed
// values for plain tokens and hand them out as they are.
const QString& gcmMarker() {
  static const QString marker = QStringLiteral("gc1:");
  return marker;
}
const QString& dpapiMarker() {
  static const QString marker = QStringLiteral("dp1:");
  return marker;
}

std::optional<QByteArray> newKey() {
  try {
    return secureRandomBytes(int(kKeyBytes));
  } catch (const std::exception& e) {
    tokenProtectorLogger.warning(QStringLiteral("No random key: ") + QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

// Decoding is strict: one stray character rejects the whole value instead of being skipped. A
// value with the other marker gives nothing as well.
std::optional<QByteArray> base64Payload(const QString& stored, const QString& marker) {
  if (!stored.startsWith(marker)) return std::nullopt;
  const auto decoded = QByteArray::fromBase64Encoding(stored.mid(marker.size()).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return *decoded;
}

#ifdef _WIN32
class DpapiTokenProtector : public TokenProtector {
 public:
  QCoro::Task<std::optional<QString>> protect(QString token) override {
    const auto sealed = dpapi::protectForCurrentUser(token.toUtf8().toStdString());
    if (!sealed) co_return std::nullopt;
    co_return dpapiMarker() + QString::fromLatin1(QByteArray::fromStdString(*sealed).toBase64());
  }
  QCoro::Task<std::optional<QString>> unprotectMarked(QString stored) override {
    const auto payload = base64Payload(stored, dpapiMarker());
    if (!payload) co_return std::nullopt;
    const auto plain = dpapi::unprotectForCurrentUser(payload->toStdString());
    if (!plain) co_return std::nullopt;
    co_return QString::fromUtf8(QByteArray::fromStdString(*plain));
  }
};
#endif

// Empty unless a test installed a protector; instance() asks it on each call, so an override takes
// effect even after the platform's protector was built.
std::shared_ptr<TokenProtector>& overrideProtector() {
  static std::shared_ptr<TokenProtector> protector;
  return protector;
}

}  // namespace

bool TokenProtector::isMarked(const QString& stored) {
  return stored.startsWith(gcmMarker()) || stored.startsWith(dpapiMarker());
}

// An unmarked value returns before any key is looked up, so a plain token involves no keyring.
QCoro::Task<std::optional<QString>> TokenProtector::unprotect(QString stored) {
  if (!isMarked(stored)) co_return stored;
  co_return co_await unprotectMarked(std::move(stored));
}

TokenProtector& TokenProtector::instance() {
  if (overrideProtector()) return *overrideProtector();
#ifdef _WIN32
  static DpapiTokenProtector platform;
#else
  // Without an application support directory the path is empty. The file protector then neither
  // reads nor creates a key, and only the keyring can serve.
  static KeyringTokenProtector platform(
      createSecretServiceKeyring(),
      ovApplicationSupportDirectory()
          ? QDir(*ovApplicationSupportDirectory()).filePath(QStringLiteral("trellan_token.key"))
          : QString());
#endif
  return platform;
}

void TokenProtector::setInstanceForTests(std::shared_ptr<TokenProtector> protector) {
  overrideProtector() = std::move(protector);
}

FileKeyTokenProtector::FileKeyTokenProtector(QString keyFile) : _keyFile(std::move(keyFile)) {}

// A file of any other length, say 31 bytes, counts as no key at all.
std::optional<QByteArray> FileKeyTokenProtector::readKey() const {
  if (_keyFile.isEmpty()) return std::nullopt;
  QFile file(_keyFile);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray key = file.readAll();
  if (key.size() != kKeyBytes) return std::nullopt;
  return key;
}

std::optional<QByteArray> FileKeyTokenProtector::readOrCreateKey() {
  if (auto key = readKey()) return key;
  if (_keyFile.isEmpty()) return std::nullopt;
  QDir().mkpath(QFileInfo(_keyFile).absolutePath());
  // A damaged key file cannot unprotect anything any more; it is replaced.
  QFile::remove(_keyFile);
  // NewOnly fails on an existing file, hence the removal above. The owner-only permissions are
  // given at creation, so the key is not first written to a more widely readable file.
  QFile file(_keyFile);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    tokenProtectorLogger.warning(QStringLiteral("Cannot create the key file: ") +
                                 file.errorString());
    return std::nullopt;
  }
  const auto key = newKey();
  // A short write or failed flush takes the file away again, so a key that was not fully written
  // is neither left behind nor used for sealing.
  if (!key || file.write(*key) != key->size() || !file.flush()) {
    file.remove();
    return std::nullopt;
  }
  return key;
}

std::optional<QString> FileKeyTokenProtector::seal(const QString& token, const QByteArray& key) {
  try {
    // A fresh nonce for each call: AES-GCM loses its protection when a nonce repeats under the
    // same key. The same token therefore seals to different text each time.
    const QByteArray nonce = secureRandomBytes(int(kNonceBytes));
    const auto box = encryptUsingAesGcm({}, token.toUtf8(), nonce, key);
    if (!box) return std::nullopt;
    // open() relies on this order. A 40-byte token gives 12 + 40 + 16 = 68 bytes, which is 92
    // base64 characters, or 96 with the marker.
    return gcmMarker() + QString::fromLatin1((box->nonce + box->cipherText + box->mac).toBase64());
  } catch (const std::exception& e) {
    tokenProtectorLogger.warning(QStringLiteral("protect failed: ") + QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

std::optional<QString> FileKeyTokenProtector::open(const QString& stored, const QByteArray& key) {
  const auto payload = base64Payload(stored, gcmMarker());
  // Nonce and tag alone take 28 bytes, so at least 29 are needed. From 68 bytes, the first 12 are
  // the nonce, the next 40 the cipher text and the last 16 the tag.
  if (!payload || payload->size() <= kNonceBytes + kTagBytes) return std::nullopt;
  try {
    const auto plain =
        decryptUsingAesGcm({}, payload->right(kTagBytes),
                           payload->mid(kNonceBytes, payload->size() - kNonceBytes - kTagBytes),
                           payload->left(kNonceBytes), key);
    if (!plain) return std::nullopt;
    return QString::fromUtf8(*plain);
  } catch (const std::exception&) {
    return std::nullopt;  // a tag that does not verify: another key
  }
}

QCoro::Task<std::optional<QString>> FileKeyTokenProtector::protect(QString token) {
  const auto key = readOrCreateKey();
  if (!key) co_return std::nullopt;
  co_return seal(token, *key);
}

QCoro::Task<std::optional<QString>> FileKeyTokenProtector::unprotectMarked(QString stored) {
  // Only reads: a newly created key could not open a value that was sealed earlier.
  const auto key = readKey();
  if (!key) co_return std::nullopt;
  co_return open(stored, *key);
}

KeyringTokenProtector::KeyringTokenProtector(std::shared_ptr<SecretKeyring> keyring,
                                             QString keyFile)
    : _keyring(std::move(keyring)), _file(std::move(keyFile)) {}

// Finds the key in the keyring, or puts one there. An empty result sends the callers on to the key
// file. With create false no new key is made, though a key already in the file still moves over.
QCoro::Task<std::optional<QByteArray>> KeyringTokenProtector::keyringKey(bool create) {
  if (!_keyring) co_return std::nullopt;
  const QString name = QString::fromLatin1(kKeyName);
  const SecretKeyring::Lookup found = co_await _keyring->lookup(name);
  // No answer is not the same as no key: storing is not even tried, and the file takes over.
  if (found.status == SecretKeyring::Status::unavailable) co_return std::nullopt;
  if (found.status == SecretKeyring::Status::found) {
    const auto key = QByteArray::fromBase64Encoding(found.secret.toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (key && key.decoded.size() == kKeyBytes) co_return key.decoded;
    tokenProtectorLogger.warning(QStringLiteral("The keyring's token key is damaged"));
  }
  // The keyring answered without a usable key: the file's key moves in, or a new one.
  const auto fileKey = _file.readKey();
  // The file's key goes before a new one, so that values already sealed under it still open after
  // the move.
  std::optional<QByteArray> key = fileKey;
  if (!key && create) key = newKey();
  if (!key) co_return std::nullopt;
  const QString label = QStringLiteral("Mervo token key");
  const QString secret = QString::fromLatin1(key->toBase64());
  const bool stored = co_await _keyring->store(name, label, secret);
  if (!stored) {
    // A new key that could not be stored is dropped here: anything sealed with it would be lost
    // once this call ends.
    co_return fileKey;  // the file keeps serving; a new key would go to a file below
  }
  if (fileKey) {
    // Removed only after the keyring accepted the key; the other way round, a failed store would
    // lose the only copy.
    if (QFile::remove(_file.keyFile())) {
      tokenProtectorLogger.info(QStringLiteral("The token key moved into the keyring"));
    }
  }
  co_return key;
}

QCoro::Task<std::optional<QString>> KeyringTokenProtector::protect(QString token) {
  auto key = co_await keyringKey(true);
  if (!key) {
    tokenProtectorLogger.info(QStringLiteral("No keyring answers; the token key stays in a file"));
    // Reached too when the keyring answers but cannot store and the file has no key yet.
    key = _file.readOrCreateKey();
  }
  if (!key) co_return std::nullopt;
  co_return FileKeyTokenProtector::seal(token, *key);
}

QCoro::Task<std::optional<QString>> KeyringTokenProtector::unprotectMarked(QString stored) {
  if (const auto key = co_await keyringKey(false)) {
    // A key that does not open the value is no final answer: the file may hold a different one, so
    // it is tried next.
    if (auto token = FileKeyTokenProtector::open(stored, *key)) co_return token;
  }
  // Sealed while no keyring answered, under the file's key.
  if (const auto key = _file.readKey()) co_return FileKeyTokenProtector::open(stored, *key);
  co_return std::nullopt;
}

}  // namespace mervo
