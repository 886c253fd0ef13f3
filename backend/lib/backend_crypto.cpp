/*
 * Recomputes bcrypt texts through libxcrypt and verifies RSA signatures through OpenSSL. A
 * signature check runs from the key XML to its two numbers, from them to an OpenSSL key and from
 * there to the digest verification. The XML and base64 are parsed by hand, and a step that cannot
 * go on returns an empty optional or a null pointer, which ends as no result or as false. No state
 * is kept between calls.
 */
#include "backend_crypto.h"

#include <crypt.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>
#include <memory>

namespace mervo::backend {

namespace {

// Far more than the text of an 8,192-bit key.
constexpr std::size_t kMaxKeyXml = 64 * 1024;

// The alphabet of bcrypt's own base64, which has '.' where the standard one has '+' and knows no
// '=' padding; base64Value therefore cannot stand in for it.
bool isBcryptSaltCharacter(char c) {
  return c == '.' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9');
}

std::string trimmedText(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // The last position cannot be npos, because a character that is not blank was found above.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The six-bit value of a standard base64 character: 'A' gives 0, 'a' 26, '0' 52. Anything else
// gives -1, '=' and line breaks included.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64, padding optional; none at any other character.
std::optional<std::string> decodedBase64(const std::string& text) {
  std::string body = text;
  std::size_t padding = 0;
  // At most two '=' come off; a third stays in the body and is refused there by base64Value.
  while (!body.empty() && body.back() == '=' && padding < 2) {
    body.pop_back();
    ++padding;
  }
  // One character over a multiple of four holds six bits, too few for a byte.
  if (body.size() % 4 == 1) return std::nullopt;
  // Padding may be left out but not be wrong: "QQ" and "QQ==" pass, "QQ=" has three characters and
  // fails.
  if (padding > 0 && (body.size() + padding) % 4 != 0) return std::nullopt;
  std::string bytes;
  unsigned int bits = 0;
  int count = 0;
  for (const char c : body) {
    const int value = base64Value(c);
    if (value < 0) return std::nullopt;
    // `count` is the number of bits not yet written out. For "TW" the values 19 and 22 give 19 *
    // 64 + 22 = 1238 with 12 bits; shifted right by 4 that is 77, 'M', and 4 bits stay. Older bits
    // are never cleared: they leave at the top of the unsigned value, and the mask hides them
    // until then. Bits left at the end are dropped.
    bits = (bits << 6) | unsigned(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(char((bits >> count) & 0xffu));
    }
  }
  return bytes;
}

// The text of the first element `name` (no attributes, no children) inside `xml`.
std::optional<std::string> elementText(const std::string& xml, const std::string& name) {
  const std::string open = "<" + name + ">";
  const std::string close = "</" + name + ">";
  const auto start = xml.find(open);
  if (start == std::string::npos) return std::nullopt;
  const auto from = start + open.size();
  const auto end = xml.find(close, from);
  if (end == std::string::npos) return std::nullopt;
  const std::string text = xml.substr(from, end - from);
  if (text.find('<') != std::string::npos) return std::nullopt;
  return trimmedText(text);
}

// A deleter with the release function in its type, so that the pointers below need no function
// passed when they are made.
template <class T, void (*release)(T*)>
struct Releasing {
  void operator()(T* object) const { release(object); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Releasing<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Releasing<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Releasing<EVP_MD_CTX, EVP_MD_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Releasing<BIGNUM, BN_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Releasing<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Releasing<OSSL_PARAM, OSSL_PARAM_free>>;

// Reads the bytes as a big-endian number. The cast to int holds because rsaPublicNumbersOf limits
// the whole key text to kMaxKeyXml.
BnPtr bignumOf(const std::string& bytes) {
  return BnPtr(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), nullptr));
}

// Null when any step fails. The builder refers to `n` and `e` until OSSL_PARAM_BLD_to_param has
// run, so both must live at least that long.
PkeyPtr publicKeyOf(const RsaPublicNumbers& numbers) {
  const auto n = bignumOf(numbers.modulus);
  const auto e = bignumOf(numbers.exponent);
  ParamBldPtr builder(OSSL_PARAM_BLD_new());
  if (!n || !e || !builder ||
      !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
    return nullptr;
  }
  ParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return nullptr;
  }
  return PkeyPtr(key);
}

}  // namespace

std::optional<std::string> bcryptTextOf(const std::string& phrase, const std::string& setting) {
  // "$2a$" and "$2b$" hash these phrases alike; libxcrypt computes under "$2b$" here, whatever
  // scheme the client's own code took.
  const bool known = setting.size() >= 29 && setting.compare(0, 2, "$2") == 0 &&
                     (setting[2] == 'a' || setting[2] == 'b') && setting[3] == '$' &&
                     setting[4] >= '0' && setting[4] <= '9' && setting[5] >= '0' &&
                     setting[5] <= '9' && setting[6] == '$';
  // crypt_rn takes a C string: a phrase with a zero byte would be hashed only up to that byte.
  if (!known || phrase.find('\0') != std::string::npos) return std::nullopt;
  // Positions 0 to 6 hold scheme and cost, 7 to 28 the 22 salt characters; the size check above
  // makes these reads valid.
  for (std::size_t i = 7; i < 29; ++i) {
    if (!isBcryptSaltCharacter(setting[i])) return std::nullopt;
  }
  // The 25 characters from position 4 are two cost digits, '$' and the salt, so the setting is 29
  // long and whatever followed the salt is gone.
  const std::string own = "$2b$" + setting.substr(4, 25);
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* hashed = crypt_rn(phrase.c_str(), own.c_str(), data.get(), sizeof(crypt_data));
  // A text that begins with '*' is how crypt reports failure. A good one has 60 characters: the 29
  // of the setting and 31 of hash.
  if (!hashed || hashed[0] == '*' || std::strlen(hashed) != 60) return std::nullopt;
  // Puts the caller's scheme back, so a "$2a$" setting gets a "$2a$" text that can be compared as
  // a whole.
  return setting.substr(0, 4) + std::string(hashed + 4);
}

std::optional<RsaPublicNumbers> rsaPublicNumbersOf(const std::string& keyXml) {
  if (keyXml.size() > kMaxKeyXml) return std::nullopt;
  const std::string xml = trimmedText(keyXml);
  const std::string open = "<RSAKeyValue>";
  const std::string close = "</RSAKeyValue>";
  // The size test comes first: without it the subtraction for the closing tag could wrap around.
  if (xml.size() < open.size() + close.size() || xml.compare(0, open.size(), open) != 0 ||
      xml.compare(xml.size() - close.size(), close.size(), close) != 0) {
    return std::nullopt;
  }
  const auto modulus = elementText(xml, "Modulus");
  const auto exponent = elementText(xml, "Exponent");
  if (!modulus || !exponent) return std::nullopt;
  auto n = decodedBase64(*modulus);
  auto e = decodedBase64(*exponent);
  if (!n || !e || n->empty() || e->empty()) return std::nullopt;
  return RsaPublicNumbers{std::move(*n), std::move(*e)};
}

bool rsaSignatureVerifies(const std::string& keyXml, const std::string& data,
                          const std::string& signatureBase64) {
  const auto numbers = rsaPublicNumbersOf(keyXml);
  const auto signature = decodedBase64(signatureBase64);
  if (!numbers || !signature) return false;
  const auto key = publicKeyOf(*numbers);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // EVP_DigestVerify gives 1 for a match, 0 for a mismatch and may be negative for other errors,
  // so the result must be compared with 1 and not taken as a truth value.
  const bool verified =
      key && ctx &&
      EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                       signature->size(), reinterpret_cast<const unsigned char*>(data.data()),
                       data.size()) == 1;
  // A refused signature is an answer: its errors must not stay in the thread's queue.
  if (!verified) ERR_clear_error();
  return verified;
}

}  // namespace mervo::backend
