/*
 * Makes raw 32-byte X25519 keys and agrees on shared secrets through OpenSSL. x25519SharedSecret
 * checks both lengths, looks for the secret in one process-wide map behind a mutex, and runs the
 * agreement only on a miss. The raw bytes are turned into EVP keys anew for each computation, and
 * wrong lengths or OpenSSL failures raise.
 */
#include "security/x25519.h"

#include "security/aes_crypto.h"
#include "security/crypto_error.h"
#include "security/crypto_internal.h"

#include <QCryptographicHash>
#include <QHash>

#include <mutex>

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

// The caller must have checked the peer key's length: OpenSSL is told to read 32 bytes from it.
QByteArray computedSharedSecret(const QByteArray& privateKey, const QByteArray& peerPublicKey) {
  const PkeyPtr own = privatePkey(privateKey);
  const PkeyPtr peer(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(peerPublicKey), kKeyOctets));
  if (!peer) throwOpenSslError(QStringLiteral("cannot read the X25519 public key"));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
  QByteArray out(kKeyOctets, Qt::Uninitialized);
  size_t length = kKeyOctets;
  // The derive step fails on an all-zero secret, which is how a peer key of small order is
  // refused.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), bytes(out), &length) != 1 || length != kKeyOctets) {
    throwOpenSslError(QStringLiteral("X25519 key agreement failed"));
  }
  return out;
}

// The secrets of the pairs met last, by a digest of the pair: every text to a contact agrees
// on the same secret again, and reading the private key alone costs a scalar multiplication.
struct SharedSecrets {
  static constexpr std::size_t kMaxPairs = 64;
  std::mutex mutex;
  QHash<QByteArray, QByteArray> byPair;
};

SharedSecrets& sharedSecrets() {
  static auto* secrets = new SharedSecrets();  // used from worker threads until the end
  return *secrets;
}

// Both keys are 32 bytes by now, so joining them without a separator cannot make two different
// pairs look alike.
QByteArray pairDigest(const QByteArray& privateKey, const QByteArray& peerPublicKey) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(privateKey);
  hash.addData(peerPublicKey);
  return hash.result();
}

}  // namespace

QByteArray x25519ClampPrivateKey(QByteArray privateKey) {
  checkLength(privateKey, "private key");
  // A first byte of 0xFF becomes 0xF8; a last byte of 0x00 becomes 0x40, and 0xFF becomes 0x7F.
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
  checkLength(privateKey, "private key");
  checkLength(peerPublicKey, "public key");
  const QByteArray pair = pairDigest(privateKey, peerPublicKey);
  SharedSecrets& secrets = sharedSecrets();
  {
    // Held for the lookup only, so a slow agreement blocks no other thread. Two threads missing
    // the same pair both compute it and store the same value.
    std::lock_guard lock(secrets.mutex);
    if (const auto known = secrets.byPair.constFind(pair); known != secrets.byPair.cend()) {
      return *known;
    }
  }
  // Only agreements that succeeded are kept: a refused key is refused again.
  QByteArray secret = computedSharedSecret(privateKey, peerPublicKey);
  std::lock_guard lock(secrets.mutex);
  // A full map is emptied whole: with 64 pairs held, storing a 65th leaves one entry.
  if (std::size_t(secrets.byPair.size()) >= SharedSecrets::kMaxPairs) secrets.byPair.clear();
  secrets.byPair.insert(pair, secret);
  return secret;
}

}  // namespace mervo
