#include "functions/functions.h"

#include "functions/errors.h"
#include "functions/logger.h"

#include <openssl/err.h>

#include <cstdint>
#include <cstring>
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

namespace {

bool isAsciiBytes(QByteArrayView bytes) {
  const char* p = bytes.data();
  qsizetype n = bytes.size();
  std::uint64_t high = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    high |= word;
  }
  for (; n > 0; ++p, --n) high |= static_cast<unsigned char>(*p);
  return (high & 0x8080808080808080ull) == 0;
}

// The text may be a key: its length without CR and LF is logged, never the text.
std::nullopt_t notBase64(qsizetype cleanedLength) {
  functionsLogger.warning(
      QStringLiteral("ovByteListFromBase64String: cannot base64decode string: ") +
      QString::number(cleanedLength));
  return std::nullopt;
}

// `ascii` without CR and LF, decoded. Qt skips bad characters unless told to abort, and it takes
// unpadded or cut-off text ("Q" gives nothing): our one written form is padded, so anything
// else is not base64.
std::optional<QByteArray> fromBase64Ascii(QByteArrayView ascii) {
  QByteArray cleaned;
  if (ascii.contains('\r') || ascii.contains('\n')) {
    cleaned = ascii.toByteArray();
    cleaned.removeIf([](char c) { return c == '\r' || c == '\n'; });
  } else {
    // Read in place: pictures are long.
    cleaned = QByteArray::fromRawData(ascii.data(), ascii.size());
  }
  if (cleaned.size() % 4 == 0) {
    auto result = QByteArray::fromBase64Encoding(cleaned, QByteArray::AbortOnBase64DecodingErrors);
    if (result) return std::move(*result);
  }
  return notBase64(cleaned.size());
}

}  // namespace

std::optional<QByteArray> ovByteListFromBase64String(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  // Non-ASCII text can never be base64.
  for (const QChar c : *text) {
    if (c.unicode() > 0x7F) {
      const qsizetype breaks = text->count(QLatin1Char('\r')) + text->count(QLatin1Char('\n'));
      return notBase64(text->size() - breaks);
    }
  }
  return fromBase64Ascii(text->toLatin1());
}

std::optional<QByteArray> ovByteListFromBase64Utf8(QByteArrayView utf8) {
  // ASCII is its own UTF-16 and Latin-1: no round trip through a QString.
  if (isAsciiBytes(utf8)) return fromBase64Ascii(utf8);
  return ovByteListFromBase64String(QString::fromUtf8(utf8));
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

namespace {

// Walks `bytes` as strict UTF-8, giving each code point to `put`; the first fault's message, or
// nothing when all of it is UTF-8.
template <typename Put>
std::optional<QString> walkUtf8(QByteArrayView bytes, Put put) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype size = bytes.size();
  qsizetype i = 0;
  while (i < size) {
    // Mostly ASCII: eight bytes at a time while they are.
    if (size - i >= 8 && isAsciiBytes(bytes.sliced(i, 8))) {
      for (int k = 0; k < 8; ++k) put(char32_t(in[i + k]));
      i += 8;
      continue;
    }
    const unsigned char lead = in[i];
    if (lead < 0x80) {
      put(char32_t(lead));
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
      return QStringLiteral("Invalid UTF-8 byte at offset %1").arg(i);
    }
    if (size - i < count) {
      return QStringLiteral("Unfinished UTF-8 sequence at offset %1").arg(i);
    }
    for (int k = 1; k < count; ++k) {
      const unsigned char next = in[i + k];
      if ((next & 0xC0) != 0x80) {
        return QStringLiteral("Invalid UTF-8 byte at offset %1").arg(i + k);
      }
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values beyond U+10FFFF are not UTF-8.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return QStringLiteral("Invalid UTF-8 sequence at offset %1").arg(i);
    }
    put(code);
    i += count;
  }
  return std::nullopt;
}

}  // namespace

QString decodeUtf8Strict(QByteArrayView bytes) {
  QString out(bytes.size(), Qt::Uninitialized);  // never more UTF-16 units than bytes
  char16_t* dst = reinterpret_cast<char16_t*>(out.data());
  qsizetype length = 0;
  const auto fault = walkUtf8(bytes, [&](char32_t code) {
    if (code >= 0x10000) {
      dst[length++] = QChar::highSurrogate(code);
      dst[length++] = QChar::lowSurrogate(code);
    } else {
      dst[length++] = static_cast<char16_t>(code);
    }
  });
  if (fault) throw FormatError(*fault);
  out.truncate(length);
  return out;
}

bool isStrictUtf8(QByteArrayView bytes) {
  return !walkUtf8(bytes, [](char32_t) {});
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
