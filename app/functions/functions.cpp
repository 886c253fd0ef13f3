#include "functions/functions.h"

#include "functions/logger.h"

namespace mervo {
namespace {
const Logger logger(QStringLiteral("Functions"));
}

QString ovByteListToBase64String(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toBase64());
}

std::optional<QString> ovByteListToBase64String(const std::optional<QByteArray>& bytes) {
  if (!bytes) return std::nullopt;
  return ovByteListToBase64String(*bytes);
}

std::optional<QByteArray> ovByteListFromBase64String(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString cleaned = *text;
  cleaned.remove(QLatin1Char('\r'));
  cleaned.remove(QLatin1Char('\n'));
  // Qt skips bad characters unless told to abort; non-Latin-1 text can never be base64.
  bool latin1 = true;
  for (const QChar c : cleaned) {
    if (c.unicode() > 0x7F) {
      latin1 = false;
      break;
    }
  }
  if (latin1) {
    auto result = QByteArray::fromBase64Encoding(cleaned.toLatin1(),
                                                 QByteArray::AbortOnBase64DecodingErrors);
    if (result) return std::move(*result);
  }
  // The text may be a key: log its length, never the text.
  logger.warning(QStringLiteral("ovByteListFromBase64String: cannot base64decode string: ") +
                 QString::number(cleaned.size()));
  return std::nullopt;
}

QByteArray ovEncodeBigInt(const BIGNUM* n) {
  if (BN_is_zero(n)) return QByteArray(1, '\0');
  if (!BN_is_negative(n)) {
    const int bits = BN_num_bits(n);
    const int count = (bits + 7) / 8;
    QByteArray out(count, '\0');
    BN_bn2binpad(n, reinterpret_cast<unsigned char*>(out.data()), count);
    // A set top bit would read as negative in two's complement.
    if (static_cast<unsigned char>(out[0]) & 0x80) out.prepend('\0');
    return out;
  }
  // Negative: count from the bit length of (-n - 1), then 2^(8*count) + n in count bytes.
  BignumPtr magnitudeLess1(BN_dup(n));
  BN_set_negative(magnitudeLess1.get(), 0);
  BN_sub_word(magnitudeLess1.get(), 1);
  const int count = (BN_num_bits(magnitudeLess1.get()) + 8) / 8;
  BignumPtr value(BN_new());
  BN_set_bit(value.get(), 8 * count);
  BN_add(value.get(), value.get(), n);
  QByteArray out(count, '\0');
  BN_bn2binpad(value.get(), reinterpret_cast<unsigned char*>(out.data()), count);
  return out;
}

BignumPtr ovDecodeBigIntWithSign(const QByteArray& bytes) {
  return BignumPtr(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()),
                             static_cast<int>(bytes.size()), nullptr));
}

}  // namespace mervo
