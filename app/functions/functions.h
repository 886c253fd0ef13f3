// Byte and text encodings shared by every subsystem: base64, strict UTF-8, one character per
// byte, and the big-integer byte form.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <openssl/bn.h>

#include <memory>
#include <optional>

namespace mervo {

// Numbers of private keys pass through these too: their memory is cleared when freed.
struct BignumDeleter {
  void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
using BignumPtr = std::unique_ptr<BIGNUM, BignumDeleter>;

// Standard alphabet, "=" padding, no line breaks; null for null.
std::optional<QString> ovByteListToBase64String(const std::optional<QByteArray>& bytes);
QString ovByteListToBase64String(const QByteArray& bytes);

// Removes CR and LF only; any other character outside the alphabet, or a length that is not a
// multiple of four, gives null and one warning. The empty text gives an empty array.
std::optional<QByteArray> ovByteListFromBase64String(const std::optional<QString>& text);
// The same for text given as its UTF-8 bytes.
std::optional<QByteArray> ovByteListFromBase64Utf8(QByteArrayView utf8);

// Base64 of the text's UTF-8 bytes; null for null.
std::optional<QString> ovStringToBase64String(const std::optional<QString>& text);
// The text whose UTF-8 bytes the base64 holds; null for null and for text that is not base64.
// Throws FormatError when the bytes are not valid UTF-8.
std::optional<QString> ovStringFromBase64String(const std::optional<QString>& text);

// Strict UTF-8: a malformed, overlong, surrogate or truncated sequence throws FormatError
// instead of becoming U+FFFD. A leading byte order mark is kept as the character U+FEFF.
QString decodeUtf8Strict(QByteArrayView bytes);
// Whether decodeUtf8Strict takes the bytes (its text then gives them back through toUtf8()).
bool isStrictUtf8(QByteArrayView bytes);
// The same, with null in place of the error.
std::optional<QString> decodeUtf8OrNull(QByteArrayView bytes);
// One character per byte: each byte value 0 to 255 is the character code. Never fails.
QString decodeLatin1(QByteArrayView bytes);

// Minimal two's-complement, big-endian; never empty (zero is one 0x00 byte).
QByteArray ovEncodeBigInt(const BIGNUM* n);
// Reads every byte string as an unsigned big-endian magnitude; empty gives 0.
BignumPtr ovDecodeBigIntWithSign(const QByteArray& bytes);

}  // namespace mervo
