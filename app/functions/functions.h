// Byte and text encodings shared by every subsystem: base64 and the big-integer byte form.
#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/bn.h>

#include <memory>
#include <optional>

namespace mervo {

struct BignumDeleter {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
using BignumPtr = std::unique_ptr<BIGNUM, BignumDeleter>;

// Standard alphabet, "=" padding, no line breaks; null for null.
std::optional<QString> ovByteListToBase64String(const std::optional<QByteArray>& bytes);
QString ovByteListToBase64String(const QByteArray& bytes);

// Removes CR and LF only; any other character outside the alphabet gives null and one warning.
// The empty text gives an empty array.
std::optional<QByteArray> ovByteListFromBase64String(const std::optional<QString>& text);

// Minimal two's-complement, big-endian; never empty (zero is one 0x00 byte).
QByteArray ovEncodeBigInt(const BIGNUM* n);
// Reads every byte string as an unsigned big-endian magnitude; empty gives 0.
BignumPtr ovDecodeBigIntWithSign(const QByteArray& bytes);

}  // namespace mervo
