/*
 * Checks the X25519 functions against the published vectors and then against each other. Private
 * keys are clamped, turned into public keys and combined with a peer's public key, and both
 * directions have to reach the same secret. Wrong lengths and a public key of small order must
 * raise CryptoError. The last test asks for many secrets repeatedly, because earlier results are
 * kept and must not be mixed up.
 */
#include "security/x25519.h"

#include "security/crypto_error.h"

#include <QSet>

#include <gtest/gtest.h>

#include <vector>

namespace mervo::x25519_test {
namespace {

QByteArray hex(const char* text) {
  return QByteArray::fromHex(text);
}

// RFC 7748, section 5.2: scalar, u-coordinate, result.
TEST(X25519Test, Rfc7748ScalarMultiplicationVectors) {
  struct Case {
    const char* scalar;
    const char* u;
    const char* result;
  };
  // The scalars are given unclamped, so the function has to clamp them itself: the first one's
  // leading byte a5 becomes a0 and its last byte c4 becomes 44. In the second u-coordinate the
  // last byte 93 counts as 13.
  for (const Case& c : {
           Case{"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
                "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
                "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
           // The u-coordinate's top bit is set: it must be ignored.
           Case{"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
                "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
                "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
       }) {
    EXPECT_EQ(x25519SharedSecret(hex(c.scalar), hex(c.u)).toHex(), QByteArray(c.result));
  }
}

// RFC 7748, section 5.2: the iterated vector after 1 and 1000 rounds.
TEST(X25519Test, Rfc7748IteratedVector) {
  QByteArray k = hex("0900000000000000000000000000000000000000000000000000000000000000");
  QByteArray u = k;
  // Each round needs the old k twice, as the scalar and as the next u, so the result waits in a
  // separate variable. The start value is 9, the base point, with its lowest byte first.
  for (int i = 1; i <= 1000; ++i) {
    const QByteArray next = x25519SharedSecret(k, u);
    u = k;
    k = next;
    if (i == 1) {
      EXPECT_EQ(k.toHex(), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(k.toHex(), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

// RFC 7748, section 6.1: Alice and Bob.
TEST(X25519Test, Rfc7748DiffieHellman) {
  const QByteArray alicePrivate =
      hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const QByteArray bobPrivate =
      hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const QByteArray alicePublic = x25519PublicKey(alicePrivate);
  const QByteArray bobPublic = x25519PublicKey(bobPrivate);
  EXPECT_EQ(alicePublic.toHex(),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(bobPublic.toHex(), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  // This is hex text, not the 32 bytes themselves, so the results are turned into hex before
  // comparing.
  const QByteArray shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  EXPECT_EQ(x25519SharedSecret(alicePrivate, bobPublic).toHex(), shared);
  EXPECT_EQ(x25519SharedSecret(bobPrivate, alicePublic).toHex(), shared);
  // Clamping the stored key changes nothing: the agreement clamps again.
  EXPECT_EQ(x25519SharedSecret(x25519ClampPrivateKey(alicePrivate), bobPublic).toHex(), shared);
  EXPECT_EQ(x25519PublicKey(x25519ClampPrivateKey(alicePrivate)), alicePublic);
}

TEST(X25519Test, GeneratedPairsAreClampedAndAgree) {
  const X25519KeyPair a = x25519GenerateKeyPair();
  const X25519KeyPair b = x25519GenerateKeyPair();
  for (const X25519KeyPair& pair : {a, b}) {
    ASSERT_EQ(pair.privateKey.size(), 32);
    ASSERT_EQ(pair.publicKey.size(), 32);
    // Clamping clears the three lowest bits of the first byte, clears the top bit of the last byte
    // and sets the bit below it. A key already in that form must come back unchanged.
    EXPECT_EQ(uchar(pair.privateKey[0]) & 0x07, 0);
    EXPECT_EQ(uchar(pair.privateKey[31]) & 0xC0, 0x40);
    EXPECT_EQ(x25519ClampPrivateKey(pair.privateKey), pair.privateKey);
  }
  EXPECT_NE(a.privateKey, b.privateKey);
  EXPECT_EQ(x25519SharedSecret(a.privateKey, b.publicKey),
            x25519SharedSecret(b.privateKey, a.publicKey));
}

TEST(X25519Test, ClampSetsAndClearsTheRfcBits) {
  // From all ones, ff becomes f8 in the first byte and 7f in the last; from all zeros, only the
  // last byte changes, to 40.
  EXPECT_EQ(x25519ClampPrivateKey(QByteArray(32, '\xff')).toHex(),
            "f8ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  EXPECT_EQ(x25519ClampPrivateKey(QByteArray(32, '\0')).toHex(),
            "0000000000000000000000000000000000000000000000000000000000000040");
}

TEST(X25519Test, WrongLengthsAndSmallOrderPointsRaise) {
  const X25519KeyPair pair = x25519GenerateKeyPair();
  // One byte too few and one too many are both refused; nothing is cut or padded to 32.
  EXPECT_THROW(x25519SharedSecret(pair.privateKey.left(31), pair.publicKey), CryptoError);
  EXPECT_THROW(x25519SharedSecret(pair.privateKey, pair.publicKey + "x"), CryptoError);
  EXPECT_THROW(x25519PublicKey(QByteArray()), CryptoError);
  EXPECT_THROW(x25519ClampPrivateKey(QByteArray(33, 'x')), CryptoError);
  // u = 0 has small order: the secret would be all zeros.
  EXPECT_THROW(x25519SharedSecret(pair.privateKey, QByteArray(32, '\0')), CryptoError);
}

// Secrets are kept for the pairs met last: over more pairs than are kept, asked in both
// directions and again, each pair agrees on its own secret; a refused key is refused again.
TEST(X25519Test, KeptSecretsBelongToTheirPairs) {
  std::vector<X25519KeyPair> pairs;
  for (int i = 0; i < 50; ++i) pairs.push_back(x25519GenerateKeyPair());
  QSet<QByteArray> secrets;
  for (int round = 0; round < 2; ++round) {
    // Neighbours are paired, so 50 key pairs give 49 secrets. The first round collects them, and
    // the second must find its answers among them, after the later pairs had the chance to push
    // out the earlier ones.
    for (std::size_t i = 1; i < pairs.size(); ++i) {
      const QByteArray one = x25519SharedSecret(pairs[i - 1].privateKey, pairs[i].publicKey);
      EXPECT_EQ(one, x25519SharedSecret(pairs[i].privateKey, pairs[i - 1].publicKey));
      // The same key with another peer is another secret.
      EXPECT_NE(one, x25519SharedSecret(pairs[i - 1].privateKey, pairs[0].publicKey));
      if (round == 0) secrets << one;
      EXPECT_TRUE(secrets.contains(one));
    }
  }
  EXPECT_EQ(secrets.size(), qsizetype(pairs.size() - 1));
  // Asked twice, so that a refusal is not kept and then returned as if it were a secret.
  for (int i = 0; i < 2; ++i) {
    EXPECT_THROW(x25519SharedSecret(pairs[0].privateKey, QByteArray(32, '\0')), CryptoError);
  }
}

}  // namespace
}  // namespace mervo::x25519_test
