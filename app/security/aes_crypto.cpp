/*
 * Encrypts and decrypts byte arrays, strings and files with AES-256-CBC and block padding through
 * OpenSSL. Calls on memory take a new context through init, update and final. Calls on files check
 * their input first, then hand copies of the paths, key and IV to a pool thread, which writes a
 * part file and moves it over the target. A session instead keeps one context per direction for
 * repeated work with the same key and IV. OpenSSL failures are thrown in memory, while the file
 * worker turns exceptions into false.
 */
#include "security/aes_crypto.h"

#include "functions/functions.h"
#include "functions/logger.h"
#include "functions/private_files.h"
#include "functions/replace_file.h"
#include "security/crypto_error.h"
#include "security/crypto_internal.h"
#include "security/file_cipher_pipeline.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/rand.h>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mervo {
namespace {

using namespace crypto_internal;

const Logger aesCryptoLogger(QStringLiteral("AesCrypto"));

constexpr int kKeyLength = 32;
constexpr int kBlockLength = 16;

// OpenSSL gets bare pointers and reads 32 and 16 bytes whatever the arrays hold, so a shorter
// array would be read past its end.
void checkKeyAndIv(const QByteArray& key, const QByteArray& iv) {
  if (key.size() != kKeyLength) {
    throw CryptoError(QStringLiteral("Invalid AES key length %1, expected 32").arg(key.size()));
  }
  if (iv.size() != kBlockLength) {
    throw CryptoError(QStringLiteral("Invalid IV length %1, expected 16").arg(iv.size()));
  }
}

CipherCtxPtr newCbcContext(bool encrypt, const QByteArray& key, const QByteArray& iv) {
  checkKeyAndIv(key, iv);
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, bytes(key), bytes(iv),
                                encrypt ? 1 : 0) != 1) {
    throwOpenSslError(QStringLiteral("AES-256-CBC init failed"));
  }
  return ctx;
}

// Runs one chunk through the cipher; the output may be empty.
QByteArray cipherUpdate(EVP_CIPHER_CTX* ctx, const QByteArray& input) {
  // The cipher may hold back input between calls, so the output can be shorter or longer than this
  // input; one spare block covers it. Decrypting 32 bytes writes 16 here, as the last block waits
  // for the padding check.
  QByteArray out(input.size() + kBlockLength, Qt::Uninitialized);
  int written = 0;
  if (EVP_CipherUpdate(ctx, bytes(out), &written, bytes(input), int(input.size())) != 1) {
    throwOpenSslError(QStringLiteral("AES-256-CBC update failed"));
  }
  out.truncate(written);
  return out;
}

QByteArray cipherFinal(EVP_CIPHER_CTX* ctx, bool encrypt) {
  QByteArray out(kBlockLength, Qt::Uninitialized);
  int written = 0;
  // Encrypting, this adds 1 to 16 bytes of padding, a whole block when the text already ends on a
  // block boundary. Decrypting, it checks and strips them, so a wrong key or a damaged end usually
  // shows here.
  if (EVP_CipherFinal_ex(ctx, bytes(out), &written) != 1) {
    throwOpenSslError(encrypt ? QStringLiteral("AES-256-CBC final block failed")
                              : QStringLiteral("Invalid or corrupted pad block"));
  }
  out.truncate(written);
  return out;
}

// The file being written beside its target under a name of its own; removed unless moved
// over the target.
struct PartFile {
  // Six random bytes become 12 hex digits, so two writers of the same target work on different
  // part files in its folder.
  explicit PartFile(const QString& target)
      : target(target),
        file(target + QStringLiteral(".") + QString::fromLatin1(secureRandomBytes(6).toHex()) +
             QStringLiteral(".part")) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() {
    if (!moved) {
      file.close();
      file.remove();
    }
  }

  bool open() {
    // NewOnly makes an existing file of that name an error instead of overwriting it. Unbuffered
    // matters for commit(): it syncs the handle without a flush, so nothing may still wait in a Qt
    // buffer.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                     kOwnerOnlyFile);
  }
  // `durable`: forced to the disk before the move, so that a crash cannot leave an empty or
  // partial file under the target's name.
  bool commit(bool durable) {
#ifdef Q_OS_WIN
    if (durable && ::_commit(file.handle()) != 0) return false;
#else
    if (durable && ::fdatasync(file.handle()) != 0) return false;
#endif
    // Closed before the move, because Windows does not readily replace or rename a file that is
    // still open.
    file.close();
    if (file.error() != QFileDevice::NoError) return false;
    // If the replacement fails, `moved` stays false and the destructor deletes the part file.
    moved = replaceFile(file.fileName(), target);
    return moved;
  }

  QString target;
  QFile file;
  bool moved = false;
};

// The worker: touches nothing but its arguments. Errors go to the console, not the log.
bool isolatedCipherFile(bool encrypt, QString sourcePath, QString targetPath, QByteArray key,
                        QByteArray iv) {
  const WorkerThreadStateGuard threadState;
  try {
    checkKeyAndIv(key, iv);
    QFile source(sourcePath);
    // Unbuffered: the pipeline reads large blocks, a buffer would only copy them once more.
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
      throw CryptoError(QStringLiteral("cannot open ") + sourcePath + QStringLiteral(": ") +
                        source.errorString());
    }
    // A new file beside the target, 0600 from its creation, that replaces the target only when
    // complete: a failure half way leaves no plain text behind. An encrypted file is often the
    // only copy that is kept, so it reaches the disk before the move; a decrypted one is a
    // working copy that its encrypted source can give again, and is not forced there.
    PartFile part(targetPath);
    if (!part.open()) {
      throw CryptoError(QStringLiteral("cannot open ") + targetPath + QStringLiteral(": ") +
                        part.file.errorString());
    }
    const bool durable = encrypt;
    pipeFileThroughCipher(encrypt, durable, key, iv, source, sourcePath, part.file, targetPath);
    if (!part.commit(durable)) {
      throw CryptoError(QStringLiteral("cannot write ") + targetPath + QStringLiteral(": ") +
                        part.file.errorString());
    }
    return true;
  } catch (const std::exception& error) {
    // By now unwinding has destroyed the PartFile, so an incomplete output is already removed when
    // the failure is reported.
    std::fprintf(stderr, "%s%s\n",
                 encrypt ? "isolatedEncryptFile: " : "isolatedDecryptFile: ", error.what());
    return false;
  }
}

// The parameters are taken by value because a coroutine can outlive its caller's variables;
// references could dangle after the first suspension.
QCoro::Task<bool> runFileWorker(bool encrypt, QString sourcePath, QString targetPath,
                                QByteArray key, QByteArray iv) {
  QFuture<bool> future =
      QtConcurrent::run(isolatedCipherFile, encrypt, sourcePath, targetPath, key, iv);
  const bool ok = co_await future;
  co_return ok;
}

// Wraps a known result in a task. With it encryptFile and decryptFile stay plain functions: their
// checks run during the call, and no suspended coroutine depends on the AesCrypto object.
QCoro::Task<bool> doneWith(bool result) {
  co_return result;
}

}  // namespace

// Empty input gives an empty result, not a lone padding block, while a missing IV throws. Other
// output is the text rounded up to the next larger multiple of 16: 20 bytes give 32, and 16 also
// give 32.
QByteArray AesCrypto::encryptBytes(const QByteArray& plain) const {
  if (plain.isEmpty()) {
    aesCryptoLogger.severe(QStringLiteral("encryptBytes: bytes = [] / isEmpty = true"));
    return {};
  }
  if (!_iv) throw CryptoError(QStringLiteral("encryptBytes: no IV set"));
  CipherCtxPtr ctx = newCbcContext(true, _key, *_iv);
  // Kept as a statement of its own: the operands of + have no fixed order of evaluation, and the
  // final step must follow the update.
  QByteArray out = cipherUpdate(ctx.get(), plain);
  return out + cipherFinal(ctx.get(), true);
}

QByteArray AesCrypto::encryptFromString(const QString& text) const {
  return encryptBytes(text.toUtf8());
}

// Empty input and a missing IV are logged and give an empty result; wrong lengths and bad padding
// throw. Callers have to handle both.
QByteArray AesCrypto::decryptBytes(const QByteArray& cipherText) const {
  if (cipherText.isEmpty()) {
    aesCryptoLogger.severe(QStringLiteral("decryptBytes: bytes isEmpty."));
    return {};
  }
  if (!_iv) {
    aesCryptoLogger.severe(QStringLiteral("decryptBytes: nonce is null."));
    return {};
  }
  checkKeyAndIv(_key, *_iv);
  if (cipherText.size() % kBlockLength != 0) {
    throw CryptoError(
        QStringLiteral("Cipher text length %1 is not a multiple of 16").arg(cipherText.size()));
  }
  CipherCtxPtr ctx = newCbcContext(false, _key, *_iv);
  QByteArray out = cipherUpdate(ctx.get(), cipherText);
  return out + cipherFinal(ctx.get(), false);
}

// Strict UTF-8 comes first, with Latin-1 as the fallback: a lone byte 0xE9 is invalid UTF-8 and
// becomes "é". Exceptions from the decryption itself lie outside the try and reach the caller.
QString AesCrypto::decryptToString(const QByteArray& cipherText) const {
  const QByteArray plain = decryptBytes(cipherText);
  try {
    return decodeUtf8Strict(plain);
  } catch (const FormatError& error) {
    aesCryptoLogger.warning(QStringLiteral("decryptToString: Utf8Codec.decode failed with ") +
                            error.message());
  }
  // Every byte value is a character code, so this cannot fail.
  return decodeLatin1(plain);
}

QCoro::Task<bool> AesCrypto::encryptFile(const QString& plainPath,
                                         const QString& encryptedPath) const {
  if (!_iv) return doneWith(false);
  const QFileInfo plain(plainPath);
  if (!plain.exists()) {
    aesCryptoLogger.severe(QStringLiteral("encryptFile: decryptedFile ") + plainPath +
                           QStringLiteral(" does not exist"));
    return doneWith(false);
  }
  // Refused before a part file is made, so an encrypted file already at the target stays as it is.
  if (plain.size() == 0) {
    aesCryptoLogger.warning(QStringLiteral("encryptFile: decryptedFile length = 0"));
    return doneWith(false);
  }
  aesCryptoLogger.fine(QStringLiteral("encryptFile: isolated -> ") + plainPath);
  return runFileWorker(true, plainPath, encryptedPath, _key, *_iv);
}

QCoro::Task<bool> AesCrypto::decryptFile(const QString& plainPath,
                                         const QString& encryptedPath) const {
  if (!_iv) return doneWith(false);
  const QFileInfo encrypted(encryptedPath);
  if (!encrypted.exists()) {
    aesCryptoLogger.severe(QStringLiteral("decryptFile: encryptedFile ") + encryptedPath +
                           QStringLiteral(" does not exist"));
    return doneWith(false);
  }
  if (encrypted.size() == 0) {
    aesCryptoLogger.severe(QStringLiteral("decryptFile: encryptedFile length = 0"));
    return doneWith(false);
  }
  aesCryptoLogger.fine(QStringLiteral("decryptFile: isolated -> ") + encryptedPath);
  // Both public methods take the plain path first, but the worker expects source and then target,
  // hence the swapped order here.
  return runFileWorker(false, encryptedPath, plainPath, _key, *_iv);
}

QByteArray AesCrypto::generateNewAesKey() {
  return secureRandomBytes(kKeyLength);
}

QByteArray AesCrypto::generateNewIV() {
  return secureRandomBytes(kBlockLength);
}

struct AesCbcSession::Contexts {
  CipherCtxPtr encrypt;
  CipherCtxPtr decrypt;
};

// newCbcContext checks the lengths and sets cipher and key once. The later init calls pass null
// for both and rely on that, replacing only the IV.
AesCbcSession::AesCbcSession(const QByteArray& key, const QByteArray& iv)
    : _contexts(new Contexts{newCbcContext(true, key, iv), newCbcContext(false, key, iv)}),
      _iv(iv) {}

AesCbcSession::~AesCbcSession() = default;

// Decrypts one complete message per call; unlike decryptBytes it throws on empty input. The call
// rewinds and advances the session's context, so two decryptions on one session must not overlap.
QByteArray AesCbcSession::decrypt(QByteArrayView cipherText) {
  if (cipherText.isEmpty() || cipherText.size() % kBlockLength != 0) {
    throw CryptoError(
        QStringLiteral("Cipher text length %1 is not a multiple of 16").arg(cipherText.size()));
  }
  EVP_CIPHER_CTX* ctx = _contexts->decrypt.get();
  // The key schedule stays; only the chain starts over.
  if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, bytes(_iv)) != 1) {
    throwOpenSslError(QStringLiteral("AES-256-CBC init failed"));
  }
  QByteArray out(cipherText.size() + kBlockLength, Qt::Uninitialized);
  int written = 0;
  int last = 0;
  if (EVP_DecryptUpdate(ctx, bytes(out), &written,
                        reinterpret_cast<const unsigned char*>(cipherText.data()),
                        int(cipherText.size())) != 1) {
    throwOpenSslError(QStringLiteral("AES-256-CBC update failed"));
  }
  // The final bytes go right behind those of the update. For 48 bytes with 5 of padding the update
  // writes 32 and this 11, so the result is cut to 43.
  if (EVP_DecryptFinal_ex(ctx, bytes(out) + written, &last) != 1) {
    throwOpenSslError(QStringLiteral("Invalid or corrupted pad block"));
  }
  out.truncate(written + last);
  return out;
}

// Gives what a full encryption of `plain` under the session's key and IV would, but copies the
// leading blocks that cannot have changed: in CBC a block depends only on the text up to its own
// end. `same` is the number of leading bytes equal to the old text. It is not verified here, and
// too large a value would keep blocks of the old text.
QByteArray AesCbcSession::reencrypt(QByteArrayView cipherText, QByteArrayView plain,
                                    qsizetype same) {
  if (plain.isEmpty()) throw CryptoError(QStringLiteral("encryptBytes: bytes = []"));
  // Whole blocks of unchanged text before the change, and never the old padding block.
  const qsizetype kept =
      std::min<qsizetype>({same, plain.size(), cipherText.size() - kBlockLength}) / kBlockLength *
      kBlockLength;
  // Empty cipher text makes `kept` -16; raised to 0, it means that everything is encrypted anew.
  const qsizetype keep = std::max<qsizetype>(kept, 0);
  EVP_CIPHER_CTX* ctx = _contexts->encrypt.get();
  // CBC mixes each block with the cipher block before it, so the last kept block takes the place
  // of the IV: with keep = 32, bytes 16 to 31.
  const auto* chain =
      keep > 0 ? reinterpret_cast<const unsigned char*>(cipherText.data()) + keep - kBlockLength
               : bytes(_iv);
  if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, chain) != 1) {
    throwOpenSslError(QStringLiteral("AES-256-CBC init failed"));
  }
  // This can be 0, as when 40 bytes are cut to their first 32: both blocks are kept and the final
  // step adds just a padding block.
  const qsizetype rest = plain.size() - keep;
  QByteArray out(keep + rest + kBlockLength, Qt::Uninitialized);
  std::memcpy(out.data(), cipherText.data(), size_t(keep));
  int written = 0;
  int last = 0;
  if (EVP_EncryptUpdate(ctx, bytes(out) + keep, &written,
                        reinterpret_cast<const unsigned char*>(plain.data()) + keep,
                        int(rest)) != 1) {
    throwOpenSslError(QStringLiteral("AES-256-CBC update failed"));
  }
  if (EVP_EncryptFinal_ex(ctx, bytes(out) + keep + written, &last) != 1) {
    throwOpenSslError(QStringLiteral("AES-256-CBC final block failed"));
  }
  out.truncate(keep + written + last);
  return out;
}

// Run for its side effect: the first init makes OpenSSL set itself up and find the cipher, which
// later calls then need not wait for. A failure is ignored here, since real calls report their
// own. One 32-byte array serves as key and, with its first 16 bytes, as IV.
void prepareCipherImplementations() {
  const unsigned char zeros[32] = {};
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (ctx) EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, zeros, zeros, 0);
}

QByteArray secureRandomBytes(int count) {
  QByteArray out(count, Qt::Uninitialized);
  // The array starts uninitialised, so a failure has to throw: returning it would pass off
  // arbitrary memory as random bytes. A count of 0 gives an empty array.
  if (count > 0 && RAND_bytes(crypto_internal::bytes(out), count) != 1) {
    throwOpenSslError(QStringLiteral("secure random source failed"));
  }
  return out;
}

QString byteListText(const QByteArray& bytes) {
  QString out = QStringLiteral("[");
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += QStringLiteral(", ");
    // Where char is signed, the byte 0xFF would print as -1 without the cast; with it, 0x00 0xFF
    // gives "[0, 255]".
    out += QString::number(static_cast<unsigned char>(bytes[i]));
  }
  return out + QLatin1Char(']');
}

}  // namespace mervo
