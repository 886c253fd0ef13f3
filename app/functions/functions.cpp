#include "functions/functions.h"

#include "functions/errors.h"
#include "functions/logger.h"

#include <openssl/err.h>

#include <new>

namespace mervo {
namespace {
const Logger functionsLogger(QStringLiteral("Functions"));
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
  // Qt skips bad characters unless told to abort, and it takes unpadded or cut-off text
  // ("Q" gives nothing): our one written form is padded, so anything else is not base64.
  // Non-ASCII text can never be base64.
  bool decodable = cleaned.size() % 4 == 0;
  for (const QChar c : cleaned) {
    if (c.unicode() > 0x7F) {
      decodable = false;
      break;
    }
  }
  if (decodable) {
    auto result =
        QByteArray::fromBase64Encoding(cleaned.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (result) return std::move(*result);
  }
  // The text may be a key: log its length, never the text.
  functionsLogger.warning(
      QStringLiteral("ovByteListFromBase64String: cannot base64decode string: ") +
      QString::number(cleaned.size()));
  return std::nullopt;
}

std::optional<QString> ovStringToBase64String(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return ovByteListToBase64String(text->toUtf8());
}

std::optional<QString> ovStringFromBase64String(const std::optional<QString>& text) {
  const auto bytes = ovByteListFromBase64String(text);
  if (!bytes) return std::nullopt;
  return decodeUtf8Strict(*bytes);
}

QString decodeUtf8Strict(QByteArrayView bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype size = bytes.size();
  QString out(size, Qt::Uninitialized);  // never more UTF-16 units than bytes
  char16_t* dst = reinterpret_cast<char16_t*>(out.data());
  qsizetype length = 0;
  qsizetype i = 0;
  while (i < size) {
    const unsigned char lead = in[i];
    if (lead < 0x80) {
      dst[length++] = lead;
      ++i;
      continue;
    }
    int count;
    char32_t code;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
      count = 2;
      code = lead & 0x1F;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      count = 3;
      code = lead & 0x0F;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      count = 4;
      code = lead & 0x07;
      minimum = 0x10000;
    } else {
      throw FormatError(QStringLiteral("Invalid UTF-8 byte at offset %1").arg(i));
    }
    if (size - i < count) {
      throw FormatError(QStringLiteral("Unfinished UTF-8 sequence at offset %1").arg(i));
    }
    for (int k = 1; k < count; ++k) {
      const unsigned char next = in[i + k];
      if ((next & 0xC0) != 0x80) {
        throw FormatError(QStringLiteral("Invalid UTF-8 byte at offset %1").arg(i + k));
      }
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values beyond U+10FFFF are not UTF-8.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      throw FormatError(QStringLiteral("Invalid UTF-8 sequence at offset %1").arg(i));
    }
    if (code >= 0x10000) {
      dst[length++] = QChar::highSurrogate(code);
      dst[length++] = QChar::lowSurrogate(code);
    } else {
      dst[length++] = static_cast<char16_t>(code);
    }
    i += count;
  }
  out.truncate(length);
  return out;
}

std::optional<QString> decodeUtf8OrNull(QByteArrayView bytes) {
  try {
    return decodeUtf8Strict(bytes);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

QString decodeLatin1(QByteArrayView bytes) {
  return QString::fromLatin1(bytes);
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
  // These steps fail only when memory runs out.
  auto check = [](bool ok) {
    if (!ok) {
      ERR_clear_error();
      throw std::bad_alloc();
    }
  };
  BignumPtr magnitudeLess1(BN_dup(n));
  check(magnitudeLess1 != nullptr);
  BN_set_negative(magnitudeLess1.get(), 0);
  check(BN_sub_word(magnitudeLess1.get(), 1) == 1);
  const int count = (BN_num_bits(magnitudeLess1.get()) + 8) / 8;
  BignumPtr value(BN_new());
  check(value != nullptr);
  check(BN_set_bit(value.get(), 8 * count) == 1);
  check(BN_add(value.get(), value.get(), n) == 1);
  QByteArray out(count, '\0');
  check(BN_bn2binpad(value.get(), reinterpret_cast<unsigned char*>(out.data()), count) == count);
  return out;
}

BignumPtr ovDecodeBigIntWithSign(const QByteArray& bytes) {
  return BignumPtr(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()),
                             static_cast<int>(bytes.size()), nullptr));
}

}  // namespace mervo
