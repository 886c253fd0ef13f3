#include "platform/token_protector.h"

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

constexpr qsizetype kKeyBytes = 32;
constexpr qsizetype kNonceBytes = 12;
constexpr qsizetype kTagBytes = 16;

const QString& gcmMarker() {
  static const QString marker = QStringLiteral("gc1:");
  return marker;
}
const QString& dpapiMarker() {
  static const QString marker = QStringLiteral("dp1:");
  return marker;
}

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
  std::optional<QString> protect(const QString& token) override {
    const auto sealed = dpapi::protectForCurrentUser(token.toUtf8().toStdString());
    if (!sealed) return std::nullopt;
    return dpapiMarker() + QString::fromLatin1(QByteArray::fromStdString(*sealed).toBase64());
  }
  std::optional<QString> unprotectMarked(const QString& stored) override {
    const auto payload = base64Payload(stored, dpapiMarker());
    if (!payload) return std::nullopt;
    const auto plain = dpapi::unprotectForCurrentUser(payload->toStdString());
    if (!plain) return std::nullopt;
    return QString::fromUtf8(QByteArray::fromStdString(*plain));
  }
};
#endif

std::shared_ptr<TokenProtector>& overrideProtector() {
  static std::shared_ptr<TokenProtector> protector;
  return protector;
}

}  // namespace

bool TokenProtector::isMarked(const QString& stored) {
  return stored.startsWith(gcmMarker()) || stored.startsWith(dpapiMarker());
}

std::optional<QString> TokenProtector::unprotect(const QString& stored) {
  if (!isMarked(stored)) return stored;
  return unprotectMarked(stored);
}

TokenProtector& TokenProtector::instance() {
  if (overrideProtector()) return *overrideProtector();
#ifdef _WIN32
  static DpapiTokenProtector platform;
#else
  static FileKeyTokenProtector platform(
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
  QFile file(_keyFile);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    tokenProtectorLogger.warning(QStringLiteral("Cannot create the key file: ") +
                                 file.errorString());
    return std::nullopt;
  }
  QByteArray key;
  try {
    key = secureRandomBytes(int(kKeyBytes));
  } catch (const std::exception& e) {
    tokenProtectorLogger.warning(QStringLiteral("No random key: ") + QString::fromUtf8(e.what()));
    file.remove();
    return std::nullopt;
  }
  if (file.write(key) != key.size() || !file.flush()) {
    file.remove();
    return std::nullopt;
  }
  return key;
}

std::optional<QString> FileKeyTokenProtector::protect(const QString& token) {
  const auto key = readOrCreateKey();
  if (!key) return std::nullopt;
  try {
    const QByteArray nonce = secureRandomBytes(int(kNonceBytes));
    const auto box = encryptUsingAesGcm({}, token.toUtf8(), nonce, *key);
    if (!box) return std::nullopt;
    return gcmMarker() + QString::fromLatin1((box->nonce + box->cipherText + box->mac).toBase64());
  } catch (const std::exception& e) {
    tokenProtectorLogger.warning(QStringLiteral("protect failed: ") + QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

std::optional<QString> FileKeyTokenProtector::unprotectMarked(const QString& stored) {
  const auto payload = base64Payload(stored, gcmMarker());
  if (!payload || payload->size() <= kNonceBytes + kTagBytes) return std::nullopt;
  const auto key = readKey();
  if (!key) return std::nullopt;
  try {
    const auto plain =
        decryptUsingAesGcm({}, payload->right(kTagBytes),
                           payload->mid(kNonceBytes, payload->size() - kNonceBytes - kTagBytes),
                           payload->left(kNonceBytes), *key);
    if (!plain) return std::nullopt;
    return QString::fromUtf8(*plain);
  } catch (const std::exception&) {
    return std::nullopt;  // a tag that does not verify: another key
  }
}

}  // namespace mervo
