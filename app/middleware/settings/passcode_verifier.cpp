/*
 * Turns a passcode into an Argon2id digest string and checks a typed passcode against such a
 * string. create draws a salt, derives the digest in a worker and formats it with toPhc; matches
 * parses the string with fromPhc, derives again with the recorded costs and salt, and compares the
 * digests. Parsing accepts a single spelling of each number and base64 field, so a readable string
 * comes back unchanged from toPhc.
 */
#include "middleware/settings/passcode_verifier.h"

#include "security/aes_crypto.h"
#include "security/argon2id.h"

#include <qcoro/qcorofuture.h>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>

namespace mervo {

namespace {

const QString kPrefix = QStringLiteral("$argon2id$");
constexpr auto kBase64 = QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals;

// Unpadded standard base64 in its one canonical form.
std::optional<QByteArray> decodeBase64(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const QByteArray latin = text.toLatin1();
  auto decoded = QByteArray::fromBase64Encoding(
      latin, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  // Re-encoding catches what the decoder may tolerate: "QQ" and "QR" both stand for the byte 0x41,
  // but that byte encodes as "QQ", so "QR" is refused, and so is the padded "QQ==".
  if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.toBase64(kBase64) != latin) {
    return std::nullopt;
  }
  return decoded.decoded;
}

std::optional<quint32> parameter(const QString& text, const QString& name) {
  if (!text.startsWith(name + QLatin1Char('='))) return std::nullopt;
  const QString digits = text.mid(name.size() + 1);
  // Ten digits are enough for 4294967295; a larger ten-digit number such as 4294967296 gets past
  // this test and fails in toUInt. "0" passes here, "02" does not.
  if (digits.isEmpty() || digits.size() > 10 || (digits.size() > 1 && digits.startsWith('0'))) {
    return std::nullopt;
  }
  for (const QChar c : digits) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  bool ok = false;
  const quint32 value = digits.toUInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

std::optional<QByteArray> derive(const QByteArray& passcode, const PasscodeVerifier& verifier,
                                 int digestLength) {
  Argon2Parameters parameters;
  parameters.iterations = verifier.iterations;
  parameters.memoryKiB = verifier.memoryKiB;
  parameters.parallelism = verifier.parallelism;
  parameters.tagLength = quint32(digestLength);
  return argon2id(passcode, verifier.salt, parameters);
}

}  // namespace

bool PasscodeVerifier::isPhcText(const QString& text) {
  return text.startsWith(kPrefix);
}

std::optional<PasscodeVerifier> PasscodeVerifier::fromPhc(const QString& text) {
  if (!isPhcText(text)) return std::nullopt;
  // "", "argon2id", "v=19", "m=..,t=..,p=..", salt, digest
  const QStringList parts = text.split(QLatin1Char('$'));
  // The leading '$' makes parts[0] empty, so a complete text splits into exactly six; an
  // additional or absent '$' changes the count.
  if (parts.size() != 6 || parts[2] != QStringLiteral("v=19")) return std::nullopt;
  const QStringList values = parts[3].split(QLatin1Char(','));
  if (values.size() != 3) return std::nullopt;
  const auto m = parameter(values[0], QStringLiteral("m"));
  const auto t = parameter(values[1], QStringLiteral("t"));
  const auto p = parameter(values[2], QStringLiteral("p"));
  const auto salt = decodeBase64(parts[4]);
  const auto digest = decodeBase64(parts[5]);
  if (!m || !t || !p || !salt || !digest) return std::nullopt;
  // The limits of Argon2id itself (RFC 9106, 3.1).
  if (*t < 1 || *p < 1 || *p > 0xFFFFFF || *m < 8 * *p || digest->size() < 4) return std::nullopt;
  PasscodeVerifier verifier;
  verifier.memoryKiB = *m;
  verifier.iterations = *t;
  verifier.parallelism = *p;
  verifier.salt = *salt;
  verifier.digest = *digest;
  return verifier;
}

QString PasscodeVerifier::toPhc() const {
  // A new verifier gives "$argon2id$v=19$m=19456,t=2,p=1$", then 22 characters of salt, '$' and 43
  // characters of digest.
  return kPrefix +
         QStringLiteral("v=19$m=%1,t=%2,p=%3$").arg(memoryKiB).arg(iterations).arg(parallelism) +
         QString::fromLatin1(salt.toBase64(kBase64)) + QLatin1Char('$') +
         QString::fromLatin1(digest.toBase64(kBase64));
}

QCoro::Task<std::optional<QString>> PasscodeVerifier::create(QString passcode) {
  PasscodeVerifier verifier;
  verifier.salt = secureRandomBytes(kSaltLength);
  const QByteArray bytes = passcode.toUtf8();
  // The lambda copies the bytes and the verifier, so the worker holds no reference into this
  // suspended coroutine.
  QFuture<std::optional<QByteArray>> running =
      QtConcurrent::run([bytes, verifier] { return derive(bytes, verifier, kDigestLength); });
  const std::optional<QByteArray> digest = co_await running;
  if (!digest) co_return std::nullopt;
  verifier.digest = *digest;
  co_return verifier.toPhc();
}

QCoro::Task<bool> PasscodeVerifier::matches(QString phc, QString passcode) {
  const std::optional<PasscodeVerifier> verifier = fromPhc(phc);
  if (!verifier) co_return false;
  const QByteArray bytes = passcode.toUtf8();
  const PasscodeVerifier stored = *verifier;
  QFuture<std::optional<QByteArray>> running = QtConcurrent::run(
      [bytes, stored] { return derive(bytes, stored, int(stored.digest.size())); });
  const std::optional<QByteArray> digest = co_await running;
  // CRYPTO_memcmp reads the given length from both buffers, so unequal sizes have to be turned
  // away first; its running time does not depend on where the bytes differ.
  if (!digest || digest->size() != verifier->digest.size()) co_return false;
  co_return CRYPTO_memcmp(digest->constData(), verifier->digest.constData(),
                          std::size_t(digest->size())) == 0;
}

}  // namespace mervo
