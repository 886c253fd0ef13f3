#include "security/x25519.h"

#include "security/aes_crypto.h"
#include "security/crypto_error.h"
#include "security/crypto_internal.h"

namespace mervo {
namespace {

using namespace crypto_internal;

constexpr int kKeyOctets = 32;

void checkLength(const QByteArray& key, const char* what) {
  if (key.size() != kKeyOctets) {
    throw CryptoError(QStringLiteral("X25519 %1 must be 32 bytes, not %2")
                          .arg(QLatin1StringView(what))
                          .arg(key.size()));
  }
}

PkeyPtr privatePkey(const QByteArray& privateKey) {
  checkLength(privateKey, "private key");
  PkeyPtr key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(privateKey), kKeyOctets));
  if (!key) throwOpenSslError(QStringLiteral("cannot read the X25519 private key"));
  return key;
}

}  // namespace

QByteArray x25519ClampPrivateKey(QByteArray privateKey) {
  checkLength(privateKey, "private key");
  privateKey[0] = char(uchar(privateKey[0]) & 0xF8);
  privateKey[31] = char((uchar(privateKey[31]) & 0x7F) | 0x40);
  return privateKey;
}

X25519KeyPair x25519GenerateKeyPair() {
  X25519KeyPair pair;
  pair.privateKey = x25519ClampPrivateKey(secureRandomBytes(kKeyOctets));
  pair.publicKey = x25519PublicKey(pair.privateKey);
  return pair;
}

QByteArray x25519PublicKey(const QByteArray& privateKey) {
  const PkeyPtr key = privatePkey(privateKey);
  QByteArray out(kKeyOctets, Qt::Uninitialized);
  size_t length = kKeyOctets;
  if (EVP_PKEY_get_raw_public_key(key.get(), bytes(out), &length) != 1 || length != kKeyOctets) {
    throwOpenSslError(QStringLiteral("cannot derive the X25519 public key"));
  }
  return out;
}

QByteArray x25519SharedSecret(const QByteArray& privateKey, const QByteArray& peerPublicKey) {
  const PkeyPtr own = privatePkey(privateKey);
  checkLength(peerPublicKey, "public key");
  const PkeyPtr peer(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(peerPublicKey), kKeyOctets));
  if (!peer) throwOpenSslError(QStringLiteral("cannot read the X25519 public key"));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
  QByteArray out(kKeyOctets, Qt::Uninitialized);
  size_t length = kKeyOctets;
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), bytes(out), &length) != 1 || length != kKeyOctets) {
    throwOpenSslError(QStringLiteral("X25519 key agreement failed"));
  }
  return out;
}

}  // namespace mervo
