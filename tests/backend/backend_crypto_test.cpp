// The backend's own checks against published vectors, against keys and signatures made with
// OpenSSL directly, and against what the client computes (two implementations that must agree).
#include "backend_crypto.h"

#include "security/bcrypt.h"
#include "security/rsa_crypto.h"
#include "support/bcrypt_vectors.h"
#include "support/rsa_pool.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

namespace mervo::backend_crypto_test {
namespace {

using backend::bcryptTextOf;
using backend::rsaPublicNumbersOf;
using backend::rsaSignatureVerifies;

TEST(BackendCryptoTest, BcryptGivesThePublishedTextsInTheSettingsScheme) {
  for (const test::BcryptVector& v : test::kBcryptVectors) {
    EXPECT_EQ(bcryptTextOf(v.phrase, v.setting), v.text) << v.phrase;
    // Under "$2b$" (these phrases hash alike) the text keeps that scheme.
    std::string setting = v.setting;
    std::string text = v.text;
    // Index 2 is the letter after "$2", so "$2a$04$..." becomes "$2b$04$..." in both copies while
    // cost, salt and hash stay as published.
    setting[2] = text[2] = 'b';
    EXPECT_EQ(bcryptTextOf(v.phrase, setting), text) << v.phrase;
  }
  // A full text as setting: only its cost and salt count.
  EXPECT_EQ(bcryptTextOf("U*U", std::string(test::kBcryptVectors[0].text)),
            test::kBcryptVectors[0].text);

  // These settings break one part of the format at a time: the scheme, the salt's length, the
  // scheme letter, a one-digit cost, a "*" outside bcrypt's alphabet, and the costs 03 and 32,
  // which lie just outside bcrypt's range of 4 to 31.
  for (const char* setting : {"$1$abcdefgh", "$2a$04$short", "$2y$05$CCCCCCCCCCCCCCCCCCCCC.",
                              "$2a$5$CCCCCCCCCCCCCCCCCCCCC.", "$2a$05$CCCCCCCCCCCCCCCCCCCC*.",
                              "$2a$03$CCCCCCCCCCCCCCCCCCCCC.", "$2a$32$CCCCCCCCCCCCCCCCCCCCC."}) {
    EXPECT_FALSE(bcryptTextOf("x", setting)) << setting;
  }
  // The explicit length 3 keeps the zero byte inside the phrase. Built from the literal alone, the
  // string would end after "a" and the case would test an ordinary phrase.
  EXPECT_FALSE(bcryptTextOf(std::string("a\0b", 3), "$2a$04$Qw3rKaBz8Gh2Jx9Mt4Vp6u"));

  // The client's texts under the tenants' settings are the backend's.
  for (const char* setting : {"$2a$04$Qw3rKaBz8Gh2Jx9Mt4Vp6u", "$2a$04$Ze7uWq1Rn5Xk0Bs8Fy2Ho."}) {
    for (const char* phrase : {"+4915112345678", "anna@example.org", "ü@example.org"}) {
      // Both sides must hash the same bytes: QByteArray takes the phrase as it stands in the
      // source, so the "ü" reaches the client in the same encoding as the backend.
      const auto client = bcryptText(QByteArray(phrase), QString::fromLatin1(setting));
      ASSERT_TRUE(client);
      EXPECT_EQ(bcryptTextOf(phrase, setting), client->toStdString()) << phrase;
    }
  }
}

// An EVP_PKEY is opaque and counted by OpenSSL, so it has to go back through EVP_PKEY_free; plain
// delete would not do.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Gives a key's number as base64 of its big-endian bytes, without leading zeros: the exponent
// 65537 is 01 00 01 and becomes "AQAB". OpenSSL allocates the number because the pointer starts as
// null, and it is freed here. A failed look-up gives an empty text.
std::string base64OfNumber(const EVP_PKEY* key, const char* name) {
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &number) != 1) return {};
  QByteArray bytes(BN_num_bytes(number), '\0');
  BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(number);
  return bytes.toBase64().toStdString();
}

std::string keyXmlOf(const EVP_PKEY* key) {
  return "<RSAKeyValue><Modulus>" + base64OfNumber(key, OSSL_PKEY_PARAM_RSA_N) +
         "</Modulus><Exponent>" + base64OfNumber(key, OSSL_PKEY_PARAM_RSA_E) +
         "</Exponent></RSAKeyValue>";
}

// Signs with SHA-256 and RSA's default padding and returns base64. The first EVP_DigestSign has no
// buffer and merely reports the room needed; the second writes the signature. If the first steps
// fail, the text returned is empty.
std::string signatureOf(EVP_PKEY* key, const std::string& data) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t length = 0;
  std::string signature;
  if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
      EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) == 1) {
    signature.resize(length);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // The second call sets the length really written, which may be below the room first reported.
    signature.resize(length);
  }
  EVP_MD_CTX_free(ctx);
  return QByteArray::fromStdString(signature).toBase64().toStdString();
}

TEST(BackendCryptoTest, SignaturesVerifyOnlyUnderTheirKeyOverTheirData) {
  const Pkey key(EVP_RSA_gen(2048));
  const Pkey other(EVP_RSA_gen(2048));
  ASSERT_TRUE(key && other);
  const std::string xml = keyXmlOf(key.get());
  const std::string data = "account transaction key marker {\"deviceGuid\":\"1\"}";
  const std::string signature = signatureOf(key.get(), data);

  EXPECT_TRUE(rsaSignatureVerifies(xml, data, signature));
  // White space around the key element does not matter.
  EXPECT_TRUE(rsaSignatureVerifies("\n  " + xml + "\n", data, signature));
  EXPECT_FALSE(rsaSignatureVerifies(xml, data + " ", signature));
  EXPECT_FALSE(rsaSignatureVerifies(keyXmlOf(other.get()), data, signature));
  EXPECT_FALSE(rsaSignatureVerifies(xml, data, signatureOf(other.get(), data)));
  std::string flipped = QByteArray::fromBase64(QByteArray::fromStdString(signature)).toStdString();
  // Flipping one bit in the decoded bytes keeps the length and the base64 valid, so the refusal
  // has to come from the RSA check and not from parsing.
  flipped[10] = char(flipped[10] ^ 1);
  EXPECT_FALSE(
      rsaSignatureVerifies(xml, data, QByteArray::fromStdString(flipped).toBase64().toStdString()));
  EXPECT_FALSE(rsaSignatureVerifies(xml, data, "not base64 !"));
  EXPECT_FALSE(rsaSignatureVerifies(xml, data, ""));

  // Texts that are no key.
  for (const std::string& text :
       {std::string(), std::string("a test key"), std::string("<RSAKeyValue></RSAKeyValue>"),
        std::string("<RSAKeyValue><Modulus>AQAB</Modulus></RSAKeyValue>"),
        std::string("<RSAKeyValue><Modulus>*</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>"),
        std::string("<Other><Modulus>AQAB</Modulus><Exponent>AQAB</Exponent></Other>"),
        "<RSAKeyValue><Modulus>" + std::string(70000, 'A') +
            "</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>"}) {
    // Among the texts are a missing exponent, a character outside base64, a wrong root element and
    // an overlong modulus. The message is cut to 80 characters because that last text has more
    // than 70000.
    EXPECT_FALSE(rsaPublicNumbersOf(text)) << text.substr(0, 80);
    EXPECT_FALSE(rsaSignatureVerifies(text, data, signature)) << text.substr(0, 80);
  }
}

TEST(BackendCryptoTest, TheClientsKeysAndSignaturesAreReadAlike) {
  RsaCrypto pair;
  ASSERT_TRUE(test::takePooledRsaPair(pair));
  const std::string xml = pair.encodePublicKeyToXml()->toStdString();
  const auto numbers = rsaPublicNumbersOf(xml);
  ASSERT_TRUE(numbers);
  // The client writes a sign byte before a set top bit; the number is the same.
  EXPECT_EQ(numbers->modulus.size() - (numbers->modulus[0] == '\0' ? 1 : 0), 256u);
  // 65537 is 0x010001; the length 3 is needed because the middle byte is zero and would otherwise
  // end the string.
  EXPECT_EQ(numbers->exponent, std::string("\x01\x00\x01", 3));
  const std::string data = "the device's public key";
  const std::string signature = pair.sign(QByteArray::fromStdString(data)).toBase64().toStdString();
  EXPECT_TRUE(rsaSignatureVerifies(xml, data, signature));
  EXPECT_FALSE(rsaSignatureVerifies(xml, data + "!", signature));
}

}  // namespace
}  // namespace mervo::backend_crypto_test
