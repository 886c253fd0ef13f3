/*
 * Checks the readers and writers of RSA-wrapped AES keys, the PBKDF2 derivation and AES-GCM
 * encryption. For the key tests the fixture registers a fake current account; a test wraps a text
 * with the shared RSA pair, and the reader decrypts it through that account. The readers answer
 * the failures tested here with an empty optional, so captured log messages are what tells the
 * reasons apart. The derivation is compared with the openssl program, the GCM functions with a
 * known answer, round trips and altered inputs.
 */
#include "security/security_manager.h"

#include "functions/date_time.h"
#include "security/crypto_error.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/rsa_pool.h"
#include "support/task_helpers.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace mervo::security_manager_test {
namespace {

using test::LogCapture;

// One generated pair per test process.
std::shared_ptr<RsaCrypto> ownKeyPair() {
  // Filled by the first call and then shared, so what one place wraps another can decrypt. The
  // check inside is EXPECT because the lambda returns a value, and ASSERT works only in a void
  // function.
  static const std::shared_ptr<RsaCrypto> pair = [] {
    auto crypto = std::make_shared<RsaCrypto>();
    EXPECT_TRUE(test::takePooledRsaPair(*crypto));
    return crypto;
  }();
  return pair;
}

// The own account as the key forms see it.
class FakeAccount : public RsaParty {
 public:
  // Null is a permitted argument and plays an account without a key pair: both asymmetric calls
  // then give an empty optional.
  explicit FakeAccount(std::shared_ptr<RsaCrypto> crypto) : crypto(std::move(crypto)) {}
  std::shared_ptr<RsaCrypto> rsaCrypto() override { return crypto; }
  std::optional<QByteArray> encryptAsym(const QByteArray& bytes) override {
    return crypto ? crypto->encrypt(bytes) : std::nullopt;
  }
  std::optional<QByteArray> decryptAsym(const QByteArray& bytes) override {
    return crypto ? crypto->decrypt(bytes) : std::nullopt;
  }
  std::shared_ptr<RsaCrypto> crypto;
};

class FakeAccountSource : public KeyFormAccountSource {
 public:
  std::shared_ptr<RsaParty> currentAccount() override { return account; }
  std::shared_ptr<RsaParty> account;
};

class SecurityManagerTest : public ::testing::Test {
 protected:
  // The registration reaches beyond this object, so the destructor takes it back; a later test
  // would otherwise find this account. The account holds the same pair that wrap uses.
  SecurityManagerTest() {
    _account = std::make_shared<FakeAccount>(ownKeyPair());
    _source = std::make_shared<FakeAccountSource>();
    _source->account = _account;
    setCurrentAccountSource(_source);
  }
  ~SecurityManagerTest() override { setCurrentAccountSource(nullptr); }

  // Dereferences unchecked, so plain must be something the pair can encrypt. Using the pair
  // directly keeps this working after a test has swapped the account or removed the source.
  QByteArray wrap(const QByteArray& plain) { return *ownKeyPair()->encrypt(plain); }
  std::optional<AesCrypto> fromXml(const QByteArray& wrapped) {
    return *test::runTask(aesCryptoFromLegacyKeyXml(wrapped));
  }
  std::optional<AesCrypto> fromBare(const QByteArray& wrapped, std::optional<QByteArray> iv) {
    return *test::runTask(aesCryptoFromLegacyKey(wrapped, iv));
  }

  // No byte occurs twice in either value, so a shifted or swapped one cannot compare equal. The
  // texts below are computed from these bytes in declaration order, so the bytes must stay
  // declared first.
  const QByteArray _key =
      QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const QByteArray _iv = QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  const QString _keyText = QString::fromLatin1(_key.toBase64());
  const QString _ivText = QString::fromLatin1(_iv.toBase64());
  std::shared_ptr<FakeAccount> _account;
  std::shared_ptr<FakeAccountSource> _source;
};

// Pins the text piece by piece: 47 characters for the IV piece, 68 for the key piece and 58 for
// the timestamp piece make 173.
TEST_F(SecurityManagerTest, LegacyKeyXmlIsTheFixedFragment) {
  // The stamp is in local time, so the zone is fixed first, and tzset makes the C library take it
  // up. 08:35:09.123 UTC plus five and a half hours is the expected 14:05:09.123; the expected
  // offset text is +0500.
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  // Has to outlive both calls: the second text is certain to equal the first only while the time
  // stands still.
  test::FakeClock clock(DateTime::utc(2024, 3, 5, 8, 35, 9, 123).microsecondsSinceEpoch());
  const QByteArray xml = xmlKeyFromAesKeyBytes(_iv, _key);
  EXPECT_EQ(xml, "<data name=\"iv\">" + _iv.toBase64() + "</data><data name=\"key\">" +
                     _key.toBase64() +
                     "</data><data name=\"timestamp\">2024-03-05 14:05:09.123+0500</data>");
  EXPECT_EQ(xml.size(), 173);
  EXPECT_EQ(xmlKeyFromAesKey(_ivText, _keyText), xml);
}

// One table for the reader: every input is wrapped for the own account and read back.
TEST_F(SecurityManagerTest, LegacyKeyXmlReaderCases) {
  const QByteArray zero(16, '\0');
  const QString iv = "<data name=\"iv\">" + _ivText + "</data>";
  const QString key = "<data name=\"key\">" + _keyText + "</data>";
  const QString stamp =
      QStringLiteral("<data name=\"timestamp\">2024-03-05 14:05:09.123+0100</data>");
  const QString otherKey = QString::fromLatin1(QByteArray(32, 'z').toBase64());
  struct Case {
    const char* name;
    QByteArray plain;  // null: the round trip through xmlKeyFromAesKeyForContact
    std::optional<QByteArray> key;
    QByteArray iv;
    const char* error = nullptr;
  };
  // The pieces are searched for, not parsed as XML: order, surrounding text and a missing last
  // closing tag do not matter, and a later key wins. A piece runs to the next closing tag, though.
  // In the swallowing case the IV piece lacks its own, so it takes in the whole key piece, and no
  // key is found.
  const std::vector<Case> cases = {
      {"round trip through the own account", {}, _key, _iv},
      {"key, timestamp, IV", (key + stamp + iv).toUtf8(), _key, _iv},
      {"no IV piece", (key + stamp).toUtf8(), _key, zero},
      {"an IV that does not decode", ("<data name=\"iv\">no!</data>" + key).toUtf8(), _key, zero},
      {"text before the tags", ("<x>junk" + iv + "more junk" + key).toUtf8(), _key, _iv},
      {"no final </data>", (iv + "<data name=\"key\">" + _keyText).toUtf8(), _key, _iv},
      {"a later key replaces an earlier one",
       (key + iv + "<data name=\"key\">" + otherKey + "</data>").toUtf8(), QByteArray(32, 'z'),
       _iv},
      {"not XML at all", (iv + key + "<<<&&&").toUtf8(), _key, _iv},
      {"bytes above 127 in the timestamp",
       (iv + key).toUtf8() + "<data name=\"timestamp\">\xff\xfe</data>", _key, _iv},
      {"a key that is not base64",
       (iv + "<data name=\"key\">secret key text</data>").toUtf8(),
       std::nullopt,
       {},
       "aesCryptoFromLegacyKey: could not convert keyString to key: "},
      {"no key piece",
       (iv + stamp).toUtf8(),
       std::nullopt,
       {},
       "aesCryptoFromLegacyKey: nothing found in the pseudoXml "},
      {"an empty key",
       (iv + "<data name=\"key\"></data>").toUtf8(),
       std::nullopt,
       {},
       "aesCryptoFromLegacyKey: nothing found in the pseudoXml "},
      {"the IV tag swallows the key",
       ("<data name=\"iv\">" + _ivText + key).toUtf8(),
       std::nullopt,
       {},
       "aesCryptoFromLegacyKey: nothing found in the pseudoXml "},
      {"empty plain text",
       QByteArray(""),
       std::nullopt,
       {},
       "aesCryptoFromLegacyKey: nothing found in the pseudoXml "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null test, not an empty test, picks the round trip. The case with empty plain text passes
    // a QByteArray built from "", which is empty but not null, and so goes through wrap.
    const QByteArray wrapped =
        c.plain.isNull() ? *xmlKeyFromAesKeyForContact(*_account, _iv, _key) : wrap(c.plain);
    // Opened after the wrapping and anew for every case, so the counts cover the reading alone.
    LogCapture logs;
    const auto aes = fromXml(wrapped);
    if (c.key) {
      ASSERT_TRUE(aes);
      EXPECT_EQ(aes->key(), *c.key);
      EXPECT_EQ(aes->iv(), c.iv);
      EXPECT_EQ(logs.count(LogLevel::Severe, QString()), 0);
    } else {
      EXPECT_FALSE(aes);
      EXPECT_EQ(logs.count(LogLevel::Severe, QString::fromLatin1(c.error)), 1);
      // The key text never reaches the log.
      EXPECT_FALSE(logs.contains(QStringLiteral("secret key")));
    }
  }
}

TEST_F(SecurityManagerTest, LegacyKeyXmlReaderFailuresBeforeTheText) {
  // With only the public half this object can encrypt but not decrypt, so its account passes the
  // check for an RSA holder and fails at the decryption.
  auto publicOnly = std::make_shared<RsaCrypto>();
  publicOnly->setPublicKey(ownKeyPair()->publicKey());
  const QByteArray wrapped = wrap("<data name=\"key\">AAAA</data>");
  struct Case {
    const char* name;
    std::shared_ptr<RsaParty> account;
    QByteArray input;
    QStringList errors;
  };
  // Messages stand in the order they are logged: a damaged block gives the detail first, then the
  // general one. The backslash between the question marks keeps the compiler from reading them and
  // the bracket as a trigraph for a closing square bracket.
  const std::vector<Case> cases = {
      {"no account", nullptr, wrapped, {"aesCryptoFromLegacyKey: No account (hugh?\?)"}},
      {"no RSA holder",
       std::make_shared<FakeAccount>(nullptr),
       wrapped,
       {"aesCryptoFromLegacyKey: No RsaCrypto for my account"}},
      {"no private key",
       std::make_shared<FakeAccount>(publicOnly),
       wrapped,
       {"aesCryptoFromLegacyKey: Cannot decrypt legacyKey with my PublicKey"}},
      {"not an OAEP block",
       _account,
       QByteArray(256, 'x'),
       {"aesCryptoFromLegacyKey: error = ",
        "aesCryptoFromLegacyKey: Cannot decrypt legacyKey with my PublicKey"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _source->account = c.account;
    LogCapture logs;
    EXPECT_FALSE(fromXml(c.input));
    const QStringList severe = logs.messages(LogLevel::Severe);
    ASSERT_EQ(severe.size(), c.errors.size()) << severe.join('|').toStdString();
    for (int i = 0; i < severe.size(); ++i) EXPECT_TRUE(severe[i].startsWith(c.errors[i]));
  }
}

TEST_F(SecurityManagerTest, LegacyKeyXmlWithoutAnAccountSource) {
  setCurrentAccountSource(nullptr);
  LogCapture logs;
  EXPECT_FALSE(fromXml(wrap("x")));
  EXPECT_EQ(logs.messages(LogLevel::Severe),
            QStringList{"aesCryptoFromLegacyKey: No account (hugh?\?)"});
}

TEST_F(SecurityManagerTest, ForContactIsNullWithoutAnRsaKey) {
  FakeAccount noKey(nullptr);
  EXPECT_FALSE(xmlKeyFromAesKeyForContact(noKey, _iv, _key));
  // A contact with only the public key can receive it; only the key pair reads it back.
  auto publicOnly = std::make_shared<RsaCrypto>();
  publicOnly->setPublicKey(ownKeyPair()->publicKey());
  FakeAccount contact(publicOnly);
  const auto wrapped = xmlKeyFromAesKeyForContact(contact, _iv, _key);
  ASSERT_TRUE(wrapped);
  const auto aes = fromXml(*wrapped);
  ASSERT_TRUE(aes);
  EXPECT_EQ(aes->key(), _key);
}

// The account whose decryptAsym raises, as a broken key pair would.
class RaisingAccount : public FakeAccount {
 public:
  RaisingAccount() : FakeAccount(nullptr) {}
  std::optional<QByteArray> decryptAsym(const QByteArray&) override {
    throw CryptoError(QStringLiteral("broken"));
  }
};

// The bare form wraps only the key's base64 text; the IV travels beside it. An exception during
// decryption is logged as a warning, while an empty decryption result and decrypted text that is
// not UTF-8 or not base64 are severe.
TEST_F(SecurityManagerTest, BareWrappedKeyCases) {
  struct Case {
    const char* name;
    std::shared_ptr<RsaParty> account;
    QByteArray wrapped;
    std::optional<QByteArray> iv;
    std::optional<QByteArray> key;
    QByteArray expectedIv;
    LogLevel level = LogLevel::Severe;
    const char* log = nullptr;
  };
  const QByteArray wrappedKey = wrap(_keyText.toUtf8());
  // The messages list the wrapped bytes in decimal: "\x01\x02" becomes [1, 2], and a block of the
  // letter x, which is 120, starts with [120, 120.
  const std::vector<Case> cases = {
      {"with an IV", _account, wrappedKey, _iv, _key, _iv},
      {"IV null gives zeros", _account, wrappedKey, std::nullopt, _key, QByteArray(16, '\0')},
      {"no account",
       nullptr,
       wrappedKey,
       _iv,
       std::nullopt,
       {},
       LogLevel::Severe,
       "aesCryptoFromLegacyKey2: No account!"},
      {"decryption raises",
       std::make_shared<RaisingAccount>(),
       "\x01\x02",
       _iv,
       std::nullopt,
       {},
       LogLevel::Warning,
       "aesCryptoFromLegacyKey2: No valid legacyKey2: [1, 2]"},
      {"not an OAEP block",
       _account,
       QByteArray(256, 'x'),
       _iv,
       std::nullopt,
       {},
       LogLevel::Warning,
       "aesCryptoFromLegacyKey2: No valid legacyKey2: [120, 120"},
      {"no key pair",
       std::make_shared<FakeAccount>(nullptr),
       "\x03",
       _iv,
       std::nullopt,
       {},
       LogLevel::Severe,
       "aesCryptoFromLegacyKey2: Could not decrypt the aes-key [3]"},
      {"not UTF-8",
       _account,
       wrap("\xff\xfe"),
       _iv,
       std::nullopt,
       {},
       LogLevel::Severe,
       "aesCryptoFromLegacyKey: error "},
      {"not base64",
       _account,
       wrap("not base64"),
       _iv,
       std::nullopt,
       {},
       LogLevel::Severe,
       "aesCryptoFromLegacyKey: could not decrypt key -3 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _source->account = c.account;
    LogCapture logs;
    const auto aes = fromBare(c.wrapped, c.iv);
    if (c.key) {
      ASSERT_TRUE(aes);
      EXPECT_EQ(aes->key(), *c.key);
      EXPECT_EQ(aes->iv(), c.expectedIv);
    } else {
      EXPECT_FALSE(aes);
      EXPECT_EQ(logs.count(c.level, QString::fromLatin1(c.log)), 1)
          << logs.messages().join('|').toStdString();
    }
  }
}

// Needs an openssl program on the search path that knows the kdf command. The tool is given 32
// bytes, SHA-256 and 8000 iterations; changing one of these on one side alone makes the results
// differ.
TEST(Pbkdf2Test, MatchesTheOpensslTool) {
  struct Case {
    QString password;
    QByteArray salt;
  };
  // The second password has characters outside ASCII, which shows that it enters as UTF-8. Its
  // salt begins with a zero byte, and would count as empty if it were handled as a C string.
  for (const Case& c : {Case{QStringLiteral("company key material"), "salt of the tenant"},
                        Case{QStringLiteral("Grüße €"), QByteArray::fromHex("00ff10203040")}}) {
    SCOPED_TRACE(c.password.toStdString());
    const auto ours =
        test::runTask(deriveKeyUsingPBKDF2(MacAlgorithm::hmacSha256, c.salt, c.password));
    ASSERT_TRUE(ours && *ours);
    QProcess tool;
    tool.start(
        QStringLiteral("openssl"),
        {"kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt",
         "hexpass:" + QString::fromLatin1(c.password.toUtf8().toHex()), "-kdfopt",
         "hexsalt:" + QString::fromLatin1(c.salt.toHex()), "-kdfopt", "iter:8000", "PBKDF2"});
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QByteArray theirs =
        QByteArray::fromHex(tool.readAllStandardOutput().trimmed().replace(':', ""));
    EXPECT_EQ(theirs.size(), 32);
    EXPECT_EQ(**ours, theirs);
  }
}

TEST(Pbkdf2Test, EmptyPasswordAndSaltStillGiveAKey) {
  const auto key = test::runTask(deriveKeyUsingPBKDF2(MacAlgorithm::hmacSha256, {}, QString()));
  ASSERT_TRUE(key && *key);
  EXPECT_EQ((*key)->size(), 32);
}

// The GCM specification's test case 18: AES-256, a 60-byte IV, additional data.
TEST(AesGcmTest, KnownAnswerWithA60ByteNonce) {
  const QByteArray key =
      QByteArray::fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  const QByteArray plain = QByteArray::fromHex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449"
      "a6b525b16aedf5aa0de657ba637b39");
  const QByteArray aad = QByteArray::fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  // GCM takes a 12-byte nonce directly as the start of its counter and hashes any other length
  // first; this vector covers the second way.
  const QByteArray nonce = QByteArray::fromHex(
      "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728c3c0c95156809539fcf0e242"
      "9a6b525416aedbf5a0de6a57a637b39b");
  const QByteArray cipher = QByteArray::fromHex(
      "5a8def2f0c9e53f1f75d7853659e2a20eeb2b22aafde6419a058ab4f6f746bf40fc0c3b780f244452da3ebf1c5"
      "d82cdea2418997200ef82e44ae7e3f");
  const QByteArray tag = QByteArray::fromHex("a44a8266ee1c8eb0c8b5d4cf5ae9f19a");
  // All arguments are byte arrays, so the compiler does not catch a swap. Decryption takes the tag
  // and the cipher text between the additional data and the nonce.
  const auto box = encryptUsingAesGcm(aad, plain, nonce, key);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->cipherText.toHex(), cipher.toHex());
  EXPECT_EQ(box->mac.toHex(), tag.toHex());
  EXPECT_EQ(box->nonce, nonce);
  EXPECT_EQ(decryptUsingAesGcm(aad, tag, cipher, nonce, key), plain);
}

TEST(AesGcmTest, SixteenByteNonceRoundTripAndTampering) {
  const QByteArray key = AesCrypto::generateNewAesKey();
  const QByteArray nonce = AesCrypto::generateNewIV();
  const QByteArray aad = "device coupling";
  const QByteArray plain = "the account data";
  const auto box = encryptUsingAesGcm(aad, plain, nonce, key);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->cipherText.size(), plain.size());
  EXPECT_EQ(box->mac.size(), 16);
  EXPECT_EQ(decryptUsingAesGcm(aad, box->mac, box->cipherText, nonce, key), plain);
  const auto withoutAad = encryptUsingAesGcm({}, plain, nonce, key);
  ASSERT_TRUE(withoutAad);
  EXPECT_EQ(decryptUsingAesGcm({}, withoutAad->mac, withoutAad->cipherText, nonce, key), plain);

  // Changes its own copy, so the good values remain for the other cases. At index 3 of the
  // additional data the letter i (0x69) becomes h (0x68).
  auto flip = [](QByteArray bytes, qsizetype at) {
    bytes[at] = char(bytes[at] ^ 1);
    return bytes;
  };
  struct Case {
    const char* name;
    QByteArray aad, tag, cipher, nonce, key;
  };
  // Every case departs from the good call in one argument. A 12-byte tag and a 16-byte key are
  // valid in GCM and AES as such, but here they are refused.
  const std::vector<Case> raising = {
      {"a changed byte of additional data", flip(aad, 3), box->mac, box->cipherText, nonce, key},
      {"a changed tag", aad, flip(box->mac, 15), box->cipherText, nonce, key},
      {"a changed cipher byte", aad, box->mac, flip(box->cipherText, 0), nonce, key},
      {"another nonce", aad, box->mac, box->cipherText, flip(nonce, 0), key},
      {"a shortened tag", aad, box->mac.left(12), box->cipherText, nonce, key},
      {"an empty tag", aad, QByteArray(), box->cipherText, nonce, key},
      {"a key of 16 bytes", aad, box->mac, box->cipherText, nonce, key.left(16)},
  };
  for (const Case& c : raising) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(decryptUsingAesGcm(c.aad, c.tag, c.cipher, c.nonce, c.key), CryptoError);
  }
  EXPECT_THROW(encryptUsingAesGcm(aad, plain, nonce, key.left(31)), CryptoError);
}

// An empty text, nonce or key gives null without an exception, so callers have two kinds of
// failure to handle. An empty tag is different: it raises, as tested above.
TEST(AesGcmTest, EmptyInputsGiveNull) {
  const QByteArray key(32, 'k'), nonce(16, 'n'), tag(16, 't');
  EXPECT_FALSE(encryptUsingAesGcm("aad", {}, nonce, key));
  EXPECT_FALSE(encryptUsingAesGcm("aad", "plain", {}, key));
  EXPECT_FALSE(encryptUsingAesGcm("aad", "plain", nonce, {}));
  EXPECT_FALSE(decryptUsingAesGcm("aad", tag, {}, nonce, key));
  EXPECT_FALSE(decryptUsingAesGcm("aad", tag, "cipher", {}, key));
  EXPECT_FALSE(decryptUsingAesGcm("aad", tag, "cipher", nonce, {}));
}

}  // namespace
}  // namespace mervo::security_manager_test
