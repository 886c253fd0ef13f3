/*
 * Checks bytes against the UTF-8 rules before decoding them, so that malformed text gives nothing
 * and an error with its offset instead of replacement characters.
 */
#include "security/crypto_internal.h"

#include <QStringDecoder>

namespace mervo::crypto_internal {

std::optional<QString> decodeUtf8Strict(const QByteArray& data, QString* error) {
  const auto* p = bytes(data);
  const qsizetype n = data.size();
  qsizetype i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    // C0 and C1 match no branch because they could only start overlong forms, so length stays 0,
    // as for a stray continuation byte.
    if (c < 0x80) {
      length = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;   // overlong
      if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;   // overlong
      if (c == 0xF4) high = 0x8F;  // above U+10FFFF
    }
    // A character cut off by the end fails before its missing bytes are read: a final E2 82 needs
    // three bytes and has two.
    bool valid = length > 0 && i + length <= n;
    for (int k = 1; valid && k < length; ++k) {
      const unsigned char next = p[i + k];
      valid = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    }
    if (!valid) {
      if (error) {
        *error = (length > 0 && i + length > n)
                     ? QStringLiteral("Unfinished UTF-8 octet sequence (at offset %1)").arg(i)
                     : QStringLiteral("Invalid UTF-8 byte (at offset %1)").arg(i);
      }
      return std::nullopt;
    }
    i += length;
  }
  // QString::fromUtf8 would drop a leading BOM.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  return QString(decoder.decode(data));
}

}  // namespace mervo::crypto_internal
