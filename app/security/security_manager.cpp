/*
 * Recovers AES keys wrapped with RSA, builds the text form in which such a key is wrapped, derives
 * keys from passwords with PBKDF2, and seals and opens data with AES-256-GCM. The legacy key paths
 * reach the own account through one process-wide source, so setCurrentAccountSource has to run
 * first; until then they yield nullopt or empty results. Batch unwrapping and PBKDF2 run in
 * QtConcurrent workers that get copies of what they need, while the coroutine awaits their
 * futures. The bytes a batch unwraps can be passed on to aesCryptoFromLegacyKey, which then skips
 * the RSA step. The GCM functions work on their arguments alone.
 */
#include "security/security_manager.h"

#include "functions/date_functions.h"
#include "functions/functions.h"
#include "functions/logger.h"
#include "security/crypto_error.h"
#include "security/crypto_internal.h"
#include "security/rsa_crypto.h"

#include <QtConcurrent/QtConcurrentRun>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <qcoro/qcorofuture.h>

namespace mervo {
namespace {

using namespace crypto_internal;

const Logger securityManagerLogger(QStringLiteral("SecurityManager"));

// Part of the derivation's result: another count gives another key for the same password and salt.
constexpr int kPbkdf2Iterations = 8000;
// Equal to kGcmKeyLength, so a derived key passes the length check in gcmContext.
constexpr int kDerivedKeyLength = 32;
constexpr int kGcmKeyLength = 32;
constexpr int kGcmTagLength = 16;

// Matched character for character when read, so the writer and legacyKeyXml share these constants;
// other spacing or quotes would not be found.
const QString kIvTag = QStringLiteral("<data name=\"iv\">");
const QString kKeyTag = QStringLiteral("<data name=\"key\">");
const QString kTimestampTag = QStringLiteral("<data name=\"timestamp\">");
const QString kEndTag = QStringLiteral("</data>");

// Returned by reference so that setCurrentAccountSource can assign to it. Only the first
// initialization is guarded by the language, not later assignments; the workers never read it.
std::shared_ptr<KeyFormAccountSource>& accountSource() {
  static std::shared_ptr<KeyFormAccountSource> source;
  return source;
}

// Null both when no source is set and when the source has no current account; callers handle the
// two alike.
std::shared_ptr<RsaParty> currentAccountParty() {
  const auto& source = accountSource();
  return source ? source->currentAccount() : nullptr;
}

// One AES block of zeros, the IV used wherever a legacy key comes without a usable one.
QByteArray zeroIv() {
  return QByteArray(16, '\0');
}

// The text after the first occurrence of the tag; null when the piece does not hold it.
QString textAfter(const QString& piece, const QString& tag) {
  const qsizetype at = piece.indexOf(tag);
  return at < 0 ? QString() : piece.mid(at + tag.size());
}

// Unwraps a key whose plain text is the tagged form written by xmlKeyFromAesKey. Every failure up
// to reading the key is logged and gives nullopt; the AesCrypto constructor runs outside the try,
// so anything it raises reaches the caller.
std::optional<AesCrypto> legacyKeyXml(const QByteArray& wrapped) {
  const auto account = currentAccountParty();
  if (!account) {
    securityManagerLogger.severe(QStringLiteral("aesCryptoFromLegacyKey: No account (hugh?\?)"));
    return std::nullopt;
  }
  const auto rsa = account->rsaCrypto();
  if (!rsa) {
    securityManagerLogger.severe(
        QStringLiteral("aesCryptoFromLegacyKey: No RsaCrypto for my account"));
    return std::nullopt;
  }
  std::optional<QByteArray> plain;
  // An exception leaves plain unset, so the check below ends the call and a failed decryption logs
  // two messages.
  try {
    plain = rsa->decrypt(wrapped);
  } catch (const std::exception& error) {
    securityManagerLogger.severe(QStringLiteral("aesCryptoFromLegacyKey: error = ") +
                                 QString::fromUtf8(error.what()));
  }
  if (!plain) {
    securityManagerLogger.severe(
        QStringLiteral("aesCryptoFromLegacyKey: Cannot decrypt legacyKey with my PublicKey"));
    return std::nullopt;
  }
  // Read by text, not by an XML parser: older clients' texts need not be well-formed XML.
  const QString text = decodeLatin1(*plain);
  QString ivText, keyText;
  bool haveIv = false;
  if (!text.isEmpty()) {
    // Splitting at the end tag leaves each value as the tail of its piece. The form with iv, key
    // and timestamp gives four pieces, the last one empty and matching nothing. If a tag occurs
    // twice, the later value wins.
    for (const QString& piece : text.split(kEndTag)) {
      if (piece.contains(kIvTag)) {
        ivText = textAfter(piece, kIvTag);
        haveIv = true;
      } else if (piece.contains(kKeyTag)) {
        keyText = textAfter(piece, kKeyTag);
      } else if (piece.contains(kTimestampTag)) {
        securityManagerLogger.fine(QStringLiteral("aesCryptoFromLegacyKey: timestamp ") +
                                   textAfter(piece, kTimestampTag));
      }
    }
  }
  // The key is the one required element. Only the text's length is logged, as the text may hold
  // key material.
  if (keyText.isEmpty()) {
    securityManagerLogger.severe(
        QStringLiteral("aesCryptoFromLegacyKey: nothing found in the pseudoXml ") +
        QString::number(text.size()));
    return std::nullopt;
  }
  const auto key = ovByteListFromBase64String(keyText);
  if (!key) {
    securityManagerLogger.severe(
        QStringLiteral("aesCryptoFromLegacyKey: could not convert keyString to key: ") +
        QString::number(keyText.size()));
    return std::nullopt;
  }
  // A missing iv element and one that does not decode end the same way, with the zero IV.
  std::optional<QByteArray> iv;
  if (haveIv) iv = ovByteListFromBase64String(ivText);
  return AesCrypto(*key, iv ? *iv : zeroIv());
}

// Unlike legacyKeyXml, expects the unwrapped bytes to be just the key's base64 text, with the IV
// supplied separately. When plain is given, RSA is skipped and wrapped serves only for the log.
std::optional<AesCrypto> legacyKey(const QByteArray& wrapped, const std::optional<QByteArray>& iv,
                                   std::optional<QByteArray> plain) {
  const auto account = currentAccountParty();
  if (!account) {
    securityManagerLogger.severe(QStringLiteral("aesCryptoFromLegacyKey2: No account!"));
    return std::nullopt;
  }
  try {
    if (!plain) plain = account->decryptAsym(wrapped);
  } catch (const std::exception&) {
    securityManagerLogger.warning(QStringLiteral("aesCryptoFromLegacyKey2: No valid legacyKey2: ") +
                                  byteListText(wrapped));
    return std::nullopt;
  }
  if (!plain) {
    securityManagerLogger.severe(
        QStringLiteral("aesCryptoFromLegacyKey2: Could not decrypt the aes-key ") +
        byteListText(wrapped));
    return std::nullopt;
  }
  QString keyText;
  try {
    keyText = decodeUtf8Strict(*plain);
  } catch (const FormatError& error) {
    securityManagerLogger.severe(QStringLiteral("aesCryptoFromLegacyKey: error ") +
                                 error.message());
    return std::nullopt;
  }
  const auto key = ovByteListFromBase64String(keyText);
  if (!key) {
    securityManagerLogger.severe(
        QStringLiteral("aesCryptoFromLegacyKey: could not decrypt key -3 "));
    return std::nullopt;
  }
  return AesCrypto(*key, iv ? *iv : zeroIv());
}

// The worker: touches nothing but its arguments.
UnwrappedLegacyKey unwrapLegacyKeyJob(LegacyKeyJob job, RsaPrivateKey key) {
  const WorkerThreadStateGuard threadState;
  UnwrappedLegacyKey result;
  try {
    // Stored before the body is tried: if the key text or the body then fails, the caller still
    // gets the unwrapped bytes and need not repeat the RSA step.
    result.unwrapped = RsaCrypto::decryptWithKey(job.wrapped, key);
    if (job.body) {
      const auto aesKey = ovByteListFromBase64String(decodeUtf8Strict(*result.unwrapped));
      if (aesKey) {
        result.body = AesCrypto(*aesKey, job.iv ? *job.iv : zeroIv()).decryptToString(*job.body);
      }
    }
  } catch (const std::exception&) {
    // Done again on the event loop, which logs it.
  }
  return result;
}

// The worker: touches nothing but its arguments.
QByteArray pbkdf2(QByteArray salt, QByteArray password) {
  const WorkerThreadStateGuard threadState;
  QByteArray out(kDerivedKeyLength, Qt::Uninitialized);
  // Returns 1 on success; a failure becomes an empty array, which deriveKeyUsingPBKDF2 recognizes
  // by its size.
  if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), bytes(salt), int(salt.size()),
                        kPbkdf2Iterations, EVP_sha256(), kDerivedKeyLength, bytes(out)) != 1) {
    return {};
  }
  return out;
}

// Prepares a context for either direction. The cipher is chosen first, without key or nonce,
// because the nonce length can only be set on a chosen cipher; the last call then supplies both.
CipherCtxPtr gcmContext(bool encrypt, const QByteArray& nonce, const QByteArray& key) {
  if (key.size() != kGcmKeyLength) {
    throw CryptoError(QStringLiteral("Invalid AES-GCM key length %1, expected 32").arg(key.size()));
  }
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  // The nonce length must be set before the nonce: other lengths than 12 go through GHASH.
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce), encrypt) != 1) {
    throwOpenSslError(QStringLiteral("AES-GCM init failed"));
  }
  return ctx;
}

// A null output pointer tells OpenSSL that the input is authenticated but not encrypted. It must
// come before the text itself, and both sides must pass the same bytes or the tag will not verify.
void gcmAdditionalData(EVP_CIPHER_CTX* ctx, const QByteArray& additionalData) {
  int ignored = 0;
  if (!additionalData.isEmpty() && EVP_CipherUpdate(ctx, nullptr, &ignored, bytes(additionalData),
                                                    int(additionalData.size())) != 1) {
    throwOpenSslError(QStringLiteral("AES-GCM additional data failed"));
  }
}

}  // namespace

void setCurrentAccountSource(std::shared_ptr<KeyFormAccountSource> source) {
  accountSource() = std::move(source);
}

// The fixed tags take 16 + 7 + 17 + 7 + 23 + 7 = 77 bytes. A 16-byte IV (24 base64 characters) and
// a 32-byte key (44) bring that to 145, leaving 69 of the 214 bytes of one RSA-2048 OAEP block for
// the timestamp. Longer tags or added elements use up that room.
QByteArray xmlKeyFromAesKey(const QString& ivBase64, const QString& keyBase64) {
  return (kIvTag + ivBase64 + kEndTag + kKeyTag + keyBase64 + kEndTag + kTimestampTag +
          ovDateTimeToTorvik(DateTime::now()) + kEndTag)
      .toUtf8();
}

QByteArray xmlKeyFromAesKeyBytes(const QByteArray& iv, const QByteArray& key) {
  return xmlKeyFromAesKey(ovByteListToBase64String(iv), ovByteListToBase64String(key));
}

std::optional<QByteArray> xmlKeyFromAesKeyForContact(RsaParty& contact, const QByteArray& iv,
                                                     const QByteArray& key) {
  return contact.encryptAsym(xmlKeyFromAesKeyBytes(iv, key));
}

// Has no co_await, so the RSA work is done on the calling thread; unwrapLegacyKeys is the way to
// move it to workers.
QCoro::Task<std::optional<AesCrypto>> aesCryptoFromLegacyKeyXml(QByteArray wrapped) {
  co_return legacyKeyXml(wrapped);
}

QCoro::Task<std::optional<AesCrypto>> aesCryptoFromLegacyKey(QByteArray wrapped,
                                                             std::optional<QByteArray> iv,
                                                             std::optional<QByteArray> unwrapped) {
  co_return legacyKey(wrapped, iv, std::move(unwrapped));
}

// Results stand in the order of the jobs, one for each. Without an account, RSA holder or private
// key they all stay default-constructed, so callers can index them either way.
QCoro::Task<std::vector<UnwrappedLegacyKey>> unwrapLegacyKeys(std::vector<LegacyKeyJob> jobs) {
  std::vector<UnwrappedLegacyKey> results(jobs.size());
  const auto account = currentAccountParty();
  const auto rsa = account ? account->rsaCrypto() : nullptr;
  if (!rsa || !rsa->privateKey()) co_return results;
  // Copied before the first suspension, so a key set on the holder meanwhile does not affect this
  // batch. The workers use it directly and leave the holder's kept cipher alone.
  const RsaPrivateKey key = *rsa->privateKey();
  std::vector<QFuture<UnwrappedLegacyKey>> running;
  running.reserve(jobs.size());
  for (LegacyKeyJob& job : jobs) {
    running.push_back(QtConcurrent::run(unwrapLegacyKeyJob, std::move(job), key));
  }
  // All jobs are already started, so awaiting them one by one fixes only the order of collection,
  // not of the work.
  for (std::size_t i = 0; i < running.size(); ++i) results[i] = co_await running[i];
  co_return results;
}

QCoro::Task<std::optional<QByteArray>> deriveKeyUsingPBKDF2(MacAlgorithm mac, QByteArray salt,
                                                            QString password) {
  Q_UNUSED(mac);  // HMAC-SHA-256 is the only one
  // OpenSSL derives in one call; the worker keeps the event loop free meanwhile.
  QFuture<QByteArray> future = QtConcurrent::run(pbkdf2, salt, password.toUtf8());
  const QByteArray key = co_await future;
  if (key.size() != kDerivedKeyLength) co_return std::nullopt;
  co_return key;
}

// An empty plain text, key or nonce gives nullopt, while a non-empty key of the wrong length
// raises CryptoError. GCM requires that a nonce is never reused with the same key; that is up to
// the caller, as nothing here checks it.
std::optional<AesGcmSealedBox> encryptUsingAesGcm(const QByteArray& additionalData,
                                                  const QByteArray& plain, const QByteArray& nonce,
                                                  const QByteArray& key) {
  if (plain.isEmpty() || key.isEmpty() || nonce.isEmpty()) return std::nullopt;
  CipherCtxPtr ctx = gcmContext(true, nonce, key);
  gcmAdditionalData(ctx.get(), additionalData);
  // GCM does not pad: 20 bytes of plain text give 20 bytes of cipher text, with the 16-byte tag
  // kept apart.
  QByteArray cipherText(plain.size(), Qt::Uninitialized);
  int written = 0, finalWritten = 0;
  QByteArray tag(kGcmTagLength, Qt::Uninitialized);
  if (EVP_EncryptUpdate(ctx.get(), bytes(cipherText), &written, bytes(plain), int(plain.size())) !=
          1 ||
      EVP_EncryptFinal_ex(ctx.get(), bytes(cipherText) + written, &finalWritten) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagLength, bytes(tag)) != 1) {
    throwOpenSslError(QStringLiteral("AES-GCM encryption failed"));
  }
  cipherText.truncate(written + finalWritten);
  return AesGcmSealedBox{cipherText, nonce, tag};
}

// Nullopt means only that an input was empty; a tag of the wrong length or one that does not
// verify raises CryptoError.
std::optional<QByteArray> decryptUsingAesGcm(const QByteArray& additionalData,
                                             const QByteArray& tag, const QByteArray& cipherText,
                                             const QByteArray& nonce, const QByteArray& key) {
  if (cipherText.isEmpty() || key.isEmpty() || nonce.isEmpty()) return std::nullopt;
  CipherCtxPtr ctx = gcmContext(false, nonce, key);
  // A shorter tag would be checked only in part.
  if (tag.size() != kGcmTagLength) {
    throw CryptoError(QStringLiteral("AES-GCM tag must be 16 bytes, not %1").arg(tag.size()));
  }
  gcmAdditionalData(ctx.get(), additionalData);
  QByteArray plain(cipherText.size(), Qt::Uninitialized);
  int written = 0, finalWritten = 0;
  // The bytes written here are not yet authenticated. They must not leave this function before
  // EVP_DecryptFinal_ex has accepted the tag.
  if (EVP_DecryptUpdate(ctx.get(), bytes(plain), &written, bytes(cipherText),
                        int(cipherText.size())) != 1) {
    throwOpenSslError(QStringLiteral("AES-GCM decryption failed"));
  }
  // The control call takes a non-const pointer, hence a copy of the caller's tag; it has to be set
  // before the final step, which compares it.
  QByteArray tagCopy = tag;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagLength, bytes(tagCopy)) != 1) {
    throwOpenSslError(QStringLiteral("AES-GCM tag failed"));
  }
  if (EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + written, &finalWritten) != 1) {
    // Empties this thread's OpenSSL error queue, so that a later failure is not reported with
    // entries left from this one.
    ERR_clear_error();
    throw CryptoError(QStringLiteral("AES-GCM: the authentication tag does not verify"));
  }
  plain.truncate(written + finalWritten);
  return plain;
}

}  // namespace mervo
