/*
 * Holds RSA keys and runs the RSA operations through OpenSSL: OAEP wrapping, SHA-256 signatures,
 * unpadded encryption and the XML text form of keys. A key object copies its numbers, builds an
 * `EVP_PKEY` from them once and hands out borrowed pointers, so each operation starts from a
 * finished key. XML goes through one reader that collects elements by name, then through length
 * and base64 checks, and last into the key constructors, which throw when OpenSSL refuses the
 * numbers. Missing elements and bad XML give an empty result with a logged warning, while
 * malformed numbers throw `CryptoError`.
 */
#include "security/rsa_crypto.h"

#include "functions/logger.h"
#include "security/crypto_error.h"
#include "security/crypto_internal.h"

#include <QHash>
#include <QXmlStreamReader>

#include <mutex>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

namespace mervo {
namespace {

using namespace crypto_internal;

const Logger rsaCryptoLogger(QStringLiteral("RsaCrypto"));

struct BnCtxDeleter {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using BnCtxPtr = std::unique_ptr<BN_CTX, BnCtxDeleter>;

struct ParamBldDeleter {
  void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamDeleter {
  void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// A deep copy, so a key's numbers outlive the ones the caller passed in.
BignumPtr dup(const BIGNUM* n) {
  BignumPtr out(BN_dup(n));
  if (!out) throwOpenSslError(QStringLiteral("BN_dup failed"));
  return out;
}

BignumPtr newBn() {
  BignumPtr out(BN_new());
  if (!out) throwOpenSslError(QStringLiteral("BN_new failed"));
  return out;
}

// Works on a copy and leaves `n` as it is; used for p-1 and q-1, the factors of (p-1)(q-1).
BignumPtr minusOne(const BIGNUM* n) {
  BignumPtr out = dup(n);
  if (BN_sub_word(out.get(), 1) != 1) throwOpenSslError(QStringLiteral("BN_sub_word failed"));
  return out;
}

using Param = std::pair<const char*, const BIGNUM*>;

// `selection` tells OpenSSL whether the values make up a public key or a whole pair. Throws when
// the key cannot be built, so the result is never null.
PkeyPtr pkeyFromData(int selection, std::initializer_list<Param> values) {
  std::unique_ptr<OSSL_PARAM_BLD, ParamBldDeleter> bld(OSSL_PARAM_BLD_new());
  if (!bld) throwOpenSslError(QStringLiteral("OSSL_PARAM_BLD_new failed"));
  // The builder stores a reference to each number, not a copy: the numbers must stay alive until
  // `OSSL_PARAM_BLD_to_param` below has run.
  for (const auto& [name, value] : values) {
    if (OSSL_PARAM_BLD_push_BN(bld.get(), name, value) != 1) {
      throwOpenSslError(QStringLiteral("cannot set RSA parameter"));
    }
  }
  std::unique_ptr<OSSL_PARAM, ParamDeleter> params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  // A null `params` or `ctx` from the lines above is caught here, so all of these failures end in
  // one error.
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, selection, params.get()) != 1) {
    throwOpenSslError(QStringLiteral("cannot build the RSA key"));
  }
  return PkeyPtr(raw);
}

// OAEP with SHA-1 for both the label hash and the mask; the two sides must agree on both or
// decryption fails. The padding takes 2 * 20 + 2 bytes, so a 2,048-bit key wraps at most 256 - 42
// = 214 bytes. The init call has to come first, since the settings apply to the operation it
// selects.
PkeyCtxPtr oaepContext(EVP_PKEY* key, bool encrypt) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx ||
      (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) != 1) {
    throwOpenSslError(QStringLiteral("RSA-OAEP init failed"));
  }
  return ctx;
}

QString base64Of(const BIGNUM* n) {
  return ovByteListToBase64String(ovEncodeBigInt(n));
}

// The value goes in unescaped: base64 has no character that XML reserves.
QString element(const char* name, const BIGNUM* value) {
  const QString tag = QString::fromLatin1(name);
  return QLatin1Char('<') + tag + QLatin1Char('>') + base64Of(value) + QStringLiteral("</") + tag +
         QLatin1Char('>');
}

// Standard alphabet with "=" padding to a multiple of four; nothing else, no whitespace.
bool isStrictBase64(const QString& text) {
  // Empty text passes this check and the loop, and so counts as valid.
  if (text.size() % 4 != 0) return false;
  qsizetype padding = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                          (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
    // Once a "=" was seen only more of them may follow: "AQ==" passes, "AQ=B" stops at the B.
    if (c == u'=') {
      ++padding;
    } else if (!alphabet || padding > 0) {
      return false;
    }
  }
  // Three or more can still come out of a length that is a multiple of four, as in "A===".
  return padding <= 2;
}

// Keys of up to 4,096 bits, and the modulus and private exponent of older 8,192-bit keys: the
// cost of the checks of a private key grows with the square of its length.
int maxBitsOf(const QString& elementName) {
  return elementName == QLatin1String("Modulus") || elementName == QLatin1String("D") ? 8192 : 4096;
}

// Checks the length twice: roughly on the text, before any decoding work, and exactly on the
// number's bits. Throws on every refusal, so the number returned is never null.
BignumPtr decodeNumber(const QString& elementName, const QString& text) {
  // For 4,096 bits the text may hold 512 + 1 = 513 bytes, which is 171 groups of three, so 684
  // characters; for 8,192 bits it is 1,025 bytes, 342 groups and 1,368 characters.
  const int maxBits = maxBitsOf(elementName);
  // Base64 of the bytes, with the sign byte a set top bit needs.
  if (text.size() > (maxBits / 8 + 1 + 2) / 3 * 4) {
    throw CryptoError(QStringLiteral("The RSA key element ") + elementName +
                      QStringLiteral(" is longer than %1 bits").arg(maxBits));
  }
  // Both a failed alphabet check and a refusal by Qt's decoder fall through to the one error at
  // the end.
  if (isStrictBase64(text)) {
    auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded) {
      BignumPtr number = ovDecodeBigIntWithSign(*decoded);
      if (!number) throwOpenSslError(QStringLiteral("BN_bin2bn failed"));
      // The text limit alone is too coarse: 684 characters can carry 513 full bytes, which is
      // 4,104 bits.
      if (BN_num_bits(number.get()) > maxBits) {
        throw CryptoError(QStringLiteral("The RSA key element ") + elementName +
                          QStringLiteral(" is longer than %1 bits").arg(maxBits));
      }
      return number;
    }
  }
  throw CryptoError(QStringLiteral("Invalid base64 in the RSA key element ") + elementName);
}

// The comparison is case-sensitive, and these are the same names the encoders write.
bool isKeyElement(const QString& name) {
  static const QStringList names{QStringLiteral("Modulus"),  QStringLiteral("Exponent"),
                                 QStringLiteral("P"),        QStringLiteral("Q"),
                                 QStringLiteral("DP"),       QStringLiteral("DQ"),
                                 QStringLiteral("InverseQ"), QStringLiteral("D")};
  return names.contains(name);
}

// The text content of the first child of each key name of the top-level RSAKeyValue element;
// other children are skipped.
// A syntax error anywhere logs the warning and finds nothing.
QHash<QString, QString> readKeyValueElements(const QString& xml, const QString& function) {
  // Stays empty for every failure, so callers see unreadable text just as they see text without
  // the elements they need.
  QHash<QString, QString> found;
  // Far more than the text of the largest key read; a longer one is not parsed at all.
  constexpr qsizetype kMaxKeyText = 64 * 1024;
  if (xml.size() > kMaxKeyText) {
    rsaCryptoLogger.warning(
        function + QStringLiteral(": key text of %1 characters is too long").arg(xml.size()));
    return found;
  }
  QXmlStreamReader reader(xml);
  // The loop keeps `depth` itself: 1 is the top-level element, 2 its children. Reading or skipping
  // a child consumes its end tag, which the loop then never sees, so that branch has to lower
  // `depth` by hand. With `<RSAKeyValue><Modulus>` it goes 1, 2 and back to 1 after the text is
  // read.
  bool inKeyValue = false;
  bool seenKeyValue = false;
  int depth = 0;
  while (!reader.atEnd()) {
    const auto token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) {
      ++depth;
      // Under a top-level element of another name `inKeyValue` stays false, and its children are
      // only counted in and out.
      if (depth == 1) {
        inKeyValue = !seenKeyValue && reader.name() == QLatin1StringView("RSAKeyValue");
        seenKeyValue = seenKeyValue || inKeyValue;
      } else if (depth == 2 && inKeyValue) {
        const QString name = reader.name().toString();
        if (!isKeyElement(name)) {
          // Read without recursion, however deep the element goes.
          reader.skipCurrentElement();
        } else {
          // A key number is text only; an element inside it is an error.
          const QString text = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
          // Leaves before the insert, so the partial text of a broken element is not stored.
          if (reader.hasError()) break;
          // A repeated element is still read to its end, but its text is dropped.
          if (!found.contains(name)) found.insert(name, text);
        }
        --depth;  // the end element is consumed
      }
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
      if (depth == 0) inKeyValue = false;
    }
  }
  // Text that breaks off midway is an error too. Elements already collected are thrown away with
  // it, so a key is never put together from half a document.
  if (reader.hasError()) {
    rsaCryptoLogger.warning(function + QStringLiteral(": Xml parser failed with ") +
                            reader.errorString() +
                            QStringLiteral(" (line %1, column %2)")
                                .arg(reader.lineNumber())
                                .arg(reader.columnNumber()));
    return {};
  }
  return found;
}

}  // namespace

// --- RsaPublicKey

struct RsaPublicKey::Data {
  // The numbers are kept beside the OpenSSL key so that the accessors and comparisons need not ask
  // OpenSSL for them.
  BignumPtr n, e;
  PkeyPtr pkey;
  // The OAEP context of encryptions to the key: setting one up costs about as much as a
  // wrap of a message key. A context serves one thread at a time.
  mutable std::mutex oaepMutex;
  // Empty until the first encryption and again after a failed one. Touch it only while holding
  // `oaepMutex`.
  mutable PkeyCtxPtr oaep;
};

// Everything is built in a local first: if a copy or the OpenSSL key fails, the exception leaves
// no half-made key behind.
RsaPublicKey::RsaPublicKey(const BIGNUM* modulus, const BIGNUM* exponent) {
  auto data = std::make_shared<Data>();
  data->n = dup(modulus);
  data->e = dup(exponent);
  data->pkey = pkeyFromData(EVP_PKEY_PUBLIC_KEY,
                            {{OSSL_PKEY_PARAM_RSA_N, modulus}, {OSSL_PKEY_PARAM_RSA_E, exponent}});
  _data = std::move(data);
}

// This pointer and those of the other accessors are borrowed: the key data owns the object, so
// callers must not free it or keep it longer than the key.
const BIGNUM* RsaPublicKey::modulus() const {
  return _data->n.get();
}
const BIGNUM* RsaPublicKey::exponent() const {
  return _data->e.get();
}
EVP_PKEY* RsaPublicKey::pkey() const {
  return _data->pkey.get();
}

QByteArray RsaPublicKey::oaepEncrypt(const QByteArray& plain) const {
  // Held to the end of the call, since both the setup and the two encrypt calls use the shared
  // context. Encryptions through the same key data therefore run one after another.
  std::lock_guard lock(_data->oaepMutex);
  if (!_data->oaep) _data->oaep = oaepContext(pkey(), true);
  EVP_PKEY_CTX* ctx = _data->oaep.get();
  size_t length = 0;
  QByteArray out;
  // With no output buffer OpenSSL only reports the size needed; the second call does the
  // encryption.
  bool done = EVP_PKEY_encrypt(ctx, nullptr, &length, bytes(plain), size_t(plain.size())) == 1;
  if (done) {
    out.resize(qsizetype(length));
    done = EVP_PKEY_encrypt(ctx, bytes(out), &length, bytes(plain), size_t(plain.size())) == 1;
  }
  if (!done) {
    // A failed call may leave the context in any state: the next one starts afresh.
    _data->oaep.reset();
    throwOpenSslError(QStringLiteral("RSA-OAEP encryption failed"));
  }
  // The size asked for first is an upper bound, and the second call sets `length` to the bytes
  // really written.
  out.truncate(qsizetype(length));
  return out;
}

// Compares the numbers, so keys read from differently laid out XML are equal when modulus and
// exponent match.
bool RsaPublicKey::operator==(const RsaPublicKey& other) const {
  return BN_cmp(modulus(), other.modulus()) == 0 && BN_cmp(exponent(), other.exponent()) == 0;
}

// --- RsaPrivateKey

struct RsaPrivateKey::Data {
  // `n`, `d`, `p` and `q` are copied from the caller; the other four are derived from them in the
  // constructor.
  BignumPtr n, d, p, q, e, dP, dQ, qInv;
  PkeyPtr pkey;
};

// Takes the four numbers that define the key and computes the rest. With p = 11, q = 3 and d = 7,
// n is 33 and (p-1)(q-1) is 20, so e = 3 (7 * 3 = 21), dP = 7 mod 10 = 7, dQ = 7 mod 2 = 1 and
// qInv = 4 (3 * 4 = 12, which is 1 mod 11).
RsaPrivateKey::RsaPrivateKey(const BIGNUM* modulus, const BIGNUM* privateExponent, const BIGNUM* p,
                             const BIGNUM* q) {
  BnCtxPtr ctx(BN_CTX_new());
  if (!ctx) throwOpenSslError(QStringLiteral("BN_CTX_new failed"));
  BignumPtr product = newBn();
  if (BN_mul(product.get(), p, q, ctx.get()) != 1) {
    throwOpenSslError(QStringLiteral("BN_mul failed"));
  }
  // Comes first because all that follows relies on p and q belonging to this modulus.
  if (BN_cmp(product.get(), modulus) != 0) {
    throw CryptoError(QStringLiteral("Invalid RSA private key: p*q is not the modulus"));
  }
  auto data = std::make_shared<Data>();
  data->n = dup(modulus);
  data->d = dup(privateExponent);
  data->p = dup(p);
  data->q = dup(q);
  const BignumPtr p1 = minusOne(p);
  const BignumPtr q1 = minusOne(q);
  BignumPtr phi = newBn();
  data->e = newBn();
  data->dP = newBn();
  data->dQ = newBn();
  data->qInv = newBn();
  // A factor of 1 passes the product check when the other is the modulus itself; it gives a
  // modulus of 0 here, and the reduction fails.
  if (BN_mul(phi.get(), p1.get(), q1.get(), ctx.get()) != 1 ||
      BN_nnmod(data->dP.get(), privateExponent, p1.get(), ctx.get()) != 1 ||
      BN_nnmod(data->dQ.get(), privateExponent, q1.get(), ctx.get()) != 1) {
    ERR_clear_error();
    throw CryptoError(QStringLiteral("Invalid RSA private key: bad primes"));
  }
  // `d` has an inverse only if it shares no factor with (p-1)(q-1), so an even `d` fails for odd
  // primes; `q` has none modulo `p` when the two are equal.
  if (!BN_mod_inverse(data->e.get(), privateExponent, phi.get(), ctx.get()) ||
      !BN_mod_inverse(data->qInv.get(), q, p, ctx.get())) {
    // The exception has its own text, so OpenSSL's queue entries are dropped here rather than left
    // to show up in a later error.
    ERR_clear_error();
    throw CryptoError(QStringLiteral("Invalid RSA private key: d or q has no inverse"));
  }
  // With the factors and the three derived values OpenSSL can do private operations modulo p and
  // q, which is much faster than modulo n.
  data->pkey =
      pkeyFromData(EVP_PKEY_KEYPAIR, {{OSSL_PKEY_PARAM_RSA_N, data->n.get()},
                                      {OSSL_PKEY_PARAM_RSA_E, data->e.get()},
                                      {OSSL_PKEY_PARAM_RSA_D, data->d.get()},
                                      {OSSL_PKEY_PARAM_RSA_FACTOR1, data->p.get()},
                                      {OSSL_PKEY_PARAM_RSA_FACTOR2, data->q.get()},
                                      {OSSL_PKEY_PARAM_RSA_EXPONENT1, data->dP.get()},
                                      {OSSL_PKEY_PARAM_RSA_EXPONENT2, data->dQ.get()},
                                      {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, data->qInv.get()}});
  _data = std::move(data);
}

const BIGNUM* RsaPrivateKey::modulus() const {
  return _data->n.get();
}
const BIGNUM* RsaPrivateKey::privateExponent() const {
  return _data->d.get();
}
const BIGNUM* RsaPrivateKey::p() const {
  return _data->p.get();
}
const BIGNUM* RsaPrivateKey::q() const {
  return _data->q.get();
}
// The exponent derived from `d`, not one the caller supplied.
const BIGNUM* RsaPrivateKey::publicExponent() const {
  return _data->e.get();
}
const BIGNUM* RsaPrivateKey::dP() const {
  return _data->dP.get();
}
const BIGNUM* RsaPrivateKey::dQ() const {
  return _data->dQ.get();
}
const BIGNUM* RsaPrivateKey::qInv() const {
  return _data->qInv.get();
}
EVP_PKEY* RsaPrivateKey::pkey() const {
  return _data->pkey.get();
}

// The remaining values follow from these four. The order of the primes counts: the same key with p
// and q swapped is unequal.
bool RsaPrivateKey::operator==(const RsaPrivateKey& other) const {
  return BN_cmp(modulus(), other.modulus()) == 0 &&
         BN_cmp(privateExponent(), other.privateExponent()) == 0 && BN_cmp(p(), other.p()) == 0 &&
         BN_cmp(q(), other.q()) == 0;
}

// --- RsaCrypto

bool RsaCrypto::generateNewKeyPair() {
  // Never replaces a key: even one half of a pair already present makes this return false with
  // nothing changed.
  if (_privateKey || _publicKey) return false;
  BignumPtr e = newBn();
  if (BN_set_word(e.get(), RSA_F4) != 1) throwOpenSslError(QStringLiteral("BN_set_word failed"));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kKeyBits) != 1 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) != 1 ||
      EVP_PKEY_generate(ctx.get(), &raw) != 1) {
    throwOpenSslError(QStringLiteral("RSA key generation failed"));
  }
  const PkeyPtr generated(raw);
  // OpenSSL allocates a number when it is given a null pointer, and the caller then owns it.
  BIGNUM* rawP = nullptr;
  BIGNUM* rawQ = nullptr;
  const bool havePrimes =
      EVP_PKEY_get_bn_param(generated.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, &rawP) == 1 &&
      EVP_PKEY_get_bn_param(generated.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, &rawQ) == 1;
  // Ownership is taken before the check, so a prime that was read is freed even if reading the
  // other failed.
  const BignumPtr p(rawP), q(rawQ);
  if (!havePrimes) throwOpenSslError(QStringLiteral("cannot read the generated primes"));

  // OpenSSL's d is e^-1 mod lcm(p-1, q-1). Stored keys are read back by deriving e from d
  // modulo (p-1)(q-1), which gives 65537 again only for d = e^-1 mod (p-1)(q-1).
  BnCtxPtr bnCtx(BN_CTX_new());
  // For example p = 11, q = 7 and e = 7: the lcm of 10 and 6 is 30 and gives d = 13, the product
  // 60 gives d = 43. Deriving e again modulo 60 yields 37 from 13, but 7 from 43.
  BignumPtr n = newBn(), phi = newBn(), d = newBn();
  const BignumPtr p1 = minusOne(p.get()), q1 = minusOne(q.get());
  if (!bnCtx || BN_mul(n.get(), p.get(), q.get(), bnCtx.get()) != 1 ||
      BN_mul(phi.get(), p1.get(), q1.get(), bnCtx.get()) != 1 ||
      !BN_mod_inverse(d.get(), e.get(), phi.get(), bnCtx.get())) {
    throwOpenSslError(QStringLiteral("cannot compute the private exponent"));
  }
  // Both keys are complete before either member is set, so a failure in the second constructor
  // does not leave a private key without its public one.
  RsaPrivateKey privateKey(n.get(), d.get(), p.get(), q.get());
  RsaPublicKey publicKey(n.get(), e.get());
  _privateKey = std::move(privateKey);
  _publicKey = std::move(publicKey);
  return true;
}

// Copies the keys held at the first call, and later calls get that same pair for as long as
// `_cipher` is set. A key that arrives after this is not in it.
const RsaCrypto::Cipher& RsaCrypto::cipher() {
  if (!_cipher) _cipher = Cipher{_publicKey, _privateKey};
  return *_cipher;
}

// Empty without a public key. The throw covers the other case: the cipher was built by an earlier
// `decrypt` while only the private key was there.
std::optional<QByteArray> RsaCrypto::encrypt(const QByteArray& plain) {
  if (!_publicKey) return std::nullopt;
  const Cipher& c = cipher();
  if (!c.publicKey) throw CryptoError(QStringLiteral("RSA cipher was built without a public key"));
  return c.publicKey->oaepEncrypt(plain);
}

// Mirrors `encrypt`: empty without a private key, an exception when the key came after the cipher
// was built.
std::optional<QByteArray> RsaCrypto::decrypt(const QByteArray& cipherText) {
  if (!_privateKey) return std::nullopt;
  const Cipher& c = cipher();
  if (!c.privateKey) {
    throw CryptoError(QStringLiteral("RSA cipher was built without a private key"));
  }
  return decryptWithKey(cipherText, *c.privateKey);
}

QByteArray RsaCrypto::decryptWithKey(const QByteArray& cipherText, const RsaPrivateKey& key) {
  // A fresh context for each call, so unlike `oaepEncrypt` this needs no lock.
  PkeyCtxPtr ctx = oaepContext(key.pkey(), false);
  size_t length = 0;
  if (EVP_PKEY_decrypt(ctx.get(), nullptr, &length, bytes(cipherText), size_t(cipherText.size())) !=
      1) {
    throwOpenSslError(QStringLiteral("RSA-OAEP decryption failed"));
  }
  // The first call can only report the largest possible size, since the plain text's length is
  // known after unpadding: a 32-byte message under a 2,048-bit key gets a 256-byte buffer, cut to
  // 32 below.
  QByteArray out(qsizetype(length), Qt::Uninitialized);
  if (EVP_PKEY_decrypt(ctx.get(), bytes(out), &length, bytes(cipherText),
                       size_t(cipherText.size())) != 1) {
    throwOpenSslError(QStringLiteral("RSA-OAEP decryption failed"));
  }
  out.truncate(qsizetype(length));
  return out;
}

// Throws without a private key, where `encrypt` and `decrypt` return an empty result.
QByteArray RsaCrypto::sign(const QByteArray& data) const {
  if (!_privateKey) throw CryptoError(QStringLiteral("sign: no private key"));
  return signWithKey(data, *_privateKey);
}

// PKCS#1 v1.5 padding over a SHA-256 digest. It uses no random salt, so the same data and key give
// the same signature each time.
QByteArray RsaCrypto::signWithKey(const QByteArray& data, const RsaPrivateKey& key) {
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  // Belongs to `ctx` and is freed with it; it is fetched only to set the padding.
  EVP_PKEY_CTX* pctx = nullptr;
  size_t length = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key.pkey()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, bytes(data), size_t(data.size())) != 1) {
    throwOpenSslError(QStringLiteral("RSA signature failed"));
  }
  QByteArray out(qsizetype(length), Qt::Uninitialized);
  // The earlier call with no buffer only asked for the length; this one hashes the data and signs.
  if (EVP_DigestSign(ctx.get(), bytes(out), &length, bytes(data), size_t(data.size())) != 1) {
    throwOpenSslError(QStringLiteral("RSA signature failed"));
  }
  out.truncate(qsizetype(length));
  return out;
}

bool RsaCrypto::verifyWithKey(const QByteArray& data, const QByteArray& signature,
                              const RsaPublicKey& key) {
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  // Only a result of exactly 1 counts: OpenSSL returns 0 for a mismatch and may return a negative
  // value for an error, and both become false, as does a failed allocation. No padding is set
  // because PKCS#1 v1.5, which `signWithKey` uses, is the default for RSA keys.
  const bool verified =
      ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.pkey()) == 1 &&
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                       static_cast<size_t>(signature.size()),
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<size_t>(data.size())) == 1;
  // A failed check is an answer, not an error: its queue entries must not reach later texts.
  if (!verified) ERR_clear_error();
  return verified;
}

// Computes block^e mod n with no padding scheme, so equal blocks give equal results.
QByteArray RsaCrypto::encryptRawWithKey(const QByteArray& block, const RsaPublicKey& key) {
  const int modulusBytes = BN_num_bytes(key.modulus());
  if (block.size() > modulusBytes) throw CryptoError(QStringLiteral("RSA block too long"));
  // Without padding OpenSSL wants input of exactly the modulus length. Zeros in front leave the
  // big-endian value unchanged: a 254-byte block under a 256-byte modulus gets two. A block of
  // full length must still be below the modulus in value, or OpenSSL refuses it.
  QByteArray padded(modulusBytes - block.size(), '\0');
  padded += block;
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.pkey(), nullptr));
  size_t length = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &length, bytes(padded), size_t(padded.size())) != 1) {
    throwOpenSslError(QStringLiteral("raw RSA failed"));
  }
  QByteArray out(qsizetype(length), Qt::Uninitialized);
  if (EVP_PKEY_encrypt(ctx.get(), bytes(out), &length, bytes(padded), size_t(padded.size())) != 1) {
    throwOpenSslError(QStringLiteral("raw RSA failed"));
  }
  out.truncate(qsizetype(length));
  // OpenSSL writes the full block; keep it at the modulus length whatever it reports.
  if (out.size() < modulusBytes) out.prepend(QByteArray(modulusBytes - out.size(), '\0'));
  return out;
}

std::optional<QByteArray> RsaCrypto::publicKeyBytes() const {
  auto xml = encodePublicKeyToXml();
  if (!xml) return std::nullopt;
  // Loses nothing: the text is made of tag names and base64, all ASCII.
  return xml->toLatin1();
}

std::optional<QByteArray> RsaCrypto::privateKeyBytes() const {
  auto xml = encodePrivateKeyToXml();
  if (!xml) return std::nullopt;
  return xml->toLatin1();
}

std::optional<QString> RsaCrypto::encodePublicKeyToXml() const {
  return encodeOnePublicKeyToXml(_publicKey);
}

std::optional<QString> RsaCrypto::encodeOnePublicKeyToXml(const std::optional<RsaPublicKey>& key) {
  // An absent key stays an empty result all the way up through `encodePublicKeyToXml` and
  // `publicKeyBytes`.
  if (!key) return std::nullopt;
  return QStringLiteral("<RSAKeyValue>") + element("Modulus", key->modulus()) +
         element("Exponent", key->exponent()) + QStringLiteral("</RSAKeyValue>");
}

std::optional<QString> RsaCrypto::encodePrivateKeyToXml() const {
  if (!_privateKey) return std::nullopt;
  const RsaPrivateKey& k = *_privateKey;
  // Writes all eight elements because `parsePrivateKeyFromXml` requires each of them; their order
  // does not matter to it.
  return QStringLiteral("<RSAKeyValue>") + element("Modulus", k.modulus()) +
         element("Exponent", k.publicExponent()) + element("P", k.p()) + element("Q", k.q()) +
         element("DP", k.dP()) + element("DQ", k.dQ()) + element("InverseQ", k.qInv()) +
         element("D", k.privateExponent()) + QStringLiteral("</RSAKeyValue>");
}

namespace {

// A contact's key is read again for every message to it, at about the cost of the encryption.
// Keys are public and immutable: the ones read lately are kept by their text.
class ParsedPublicKeys {
 public:
  // Returns a copy made under the lock, so a `keep` in another thread that clears the table cannot
  // pull the key away from the caller.
  std::optional<RsaPublicKey> find(const QString& xml) {
    const std::lock_guard lock(_mutex);
    const auto found = _keys.constFind(xml);
    if (found == _keys.constEnd()) return std::nullopt;
    return *found;
  }
  void keep(const QString& xml, const RsaPublicKey& key) {
    const std::lock_guard lock(_mutex);
    // When the table is full it is emptied whole, with no record of which keys were used last: the
    // 257th text finds 256 entries, clears them and is then the only one.
    if (_keys.size() >= kKept) _keys.clear();
    _keys.insert(xml, key);
  }

 private:
  static constexpr qsizetype kKept = 256;
  std::mutex _mutex;
  QHash<QString, RsaPublicKey> _keys;
};

ParsedPublicKeys& parsedPublicKeys() {
  // Created on first use, which C++ makes thread-safe for a local static, and never deleted, so
  // code that still parses keys during program exit finds it intact.
  static auto* keys = new ParsedPublicKeys();
  return *keys;
}

}  // namespace

std::optional<RsaPublicKey> RsaCrypto::parsePublicKeyFromXml(const QString& xml) {
  // The lookup goes by the exact text, so the same key with other whitespace is parsed and kept
  // separately.
  if (auto kept = parsedPublicKeys().find(xml)) return kept;
  const QString function = QStringLiteral("parsePublicKeyFromXml");
  const auto found = readKeyValueElements(xml, function);
  const QString modulus = QStringLiteral("Modulus"), exponent = QStringLiteral("Exponent");
  // A missing element gives an empty result, whereas one that is present but malformed makes
  // `decodeNumber` throw.
  if (!found.contains(modulus) || !found.contains(exponent)) {
    rsaCryptoLogger.warning(function + QStringLiteral(": NULL!"));
    return std::nullopt;
  }
  const BignumPtr n = decodeNumber(modulus, found.value(modulus));
  const BignumPtr e = decodeNumber(exponent, found.value(exponent));
  RsaPublicKey key(n.get(), e.get());
  // Reached only by a key that was fully built, so failures are not remembered and the same bad
  // text is parsed and logged again. Two threads may both miss and parse one text; the later
  // insert then replaces an equal key.
  parsedPublicKeys().keep(xml, key);
  return key;
}

std::optional<RsaPublicKey> RsaCrypto::parsePublicKeyFromBytes(const QByteArray& bytes) {
  return parsePublicKeyFromXml(QString::fromLatin1(bytes));
}

std::optional<RsaPrivateKey> RsaCrypto::parsePrivateKeyFromXml(const QString& xml) {
  const QString function = QStringLiteral("parsePrivateKeyFromXml");
  const auto found = readKeyValueElements(xml, function);
  // All eight must be present, although only four are decoded below.
  for (const char* name : {"Modulus", "Exponent", "P", "Q", "DP", "DQ", "InverseQ", "D"}) {
    if (!found.contains(QString::fromLatin1(name))) {
      rsaCryptoLogger.warning(function + QStringLiteral(": NULL!"));
      return std::nullopt;
    }
  }
  auto number = [&found](const char* name) {
    const QString key = QString::fromLatin1(name);
    return decodeNumber(key, found.value(key));
  };
  // The constructor derives the public exponent, `DP`, `DQ` and `InverseQ` from these four, so the
  // texts of those elements have no influence on the key. Unlike public keys, the result is not
  // kept in a table.
  const BignumPtr n = number("Modulus"), d = number("D"), p = number("P"), q = number("Q");
  return RsaPrivateKey(n.get(), d.get(), p.get(), q.get());
}

std::optional<RsaPrivateKey> RsaCrypto::parsePrivateKeyFromBytes(const QByteArray& bytes) {
  return parsePrivateKeyFromXml(QString::fromLatin1(bytes));
}

}  // namespace mervo
