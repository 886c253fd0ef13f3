// X25519 (RFC 7748) on raw 32-byte keys.
#pragma once

#include <QByteArray>

namespace mervo {

struct X25519KeyPair {
  QByteArray privateKey;  // 32 bytes, clamped
  QByteArray publicKey;   // 32 bytes, the u-coordinate
};

// Clears bits 0-2 of the first byte and bit 7 of the last, sets bit 6 of the last. Raises
// CryptoError when the key is not 32 bytes.
QByteArray x25519ClampPrivateKey(QByteArray privateKey);
// A new pair from the operating system's secure random source, the private half clamped.
X25519KeyPair x25519GenerateKeyPair();
QByteArray x25519PublicKey(const QByteArray& privateKey);
// The raw shared secret (no hash). Raises CryptoError when a key is not 32 bytes or the peer's
// key is of small order (the secret would be all zeros).
QByteArray x25519SharedSecret(const QByteArray& privateKey, const QByteArray& peerPublicKey);

}  // namespace mervo
