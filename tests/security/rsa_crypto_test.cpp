/*
 * Checks RsaCrypto's key XML, encryption and signatures, with the openssl tool as an independent
 * judge. generatedPair() supplies a key shared by the tests; those that need a holder they can
 * change take a copy. pemFromXml() must run before expectInteroperates() for a generated key,
 * because the latter reads priv.pem and pub.pem from the same directory. The reader tests walk
 * tables of XML texts, each leading to a key, to nothing plus a warning, or to a CryptoError. The
 * other tests cover size limits, holders lacking a key, use from several threads and the cipher a
 * holder keeps from its first use.
 */
#include "security/rsa_crypto.h"

#include "security/crypto_error.h"
#include "security/openssl_cli.h"
#include "support/log_capture.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace mervo::rsa_crypto_test {
namespace {

using test::LogCapture;

// One generated pair per test process; generation takes a moment.
const RsaCrypto& generatedPair() {
  // Generated on the first call and then kept. The reference returned is const, so one test cannot
  // change the key another one sees.
  static const std::unique_ptr<RsaCrypto> pair = [] {
    auto crypto = std::make_unique<RsaCrypto>();
    EXPECT_TRUE(crypto->generateNewKeyPair());
    return crypto;
  }();
  return *pair;
}

QString bnHex(const BIGNUM* n) {
  // OpenSSL allocates the text, so it is copied into the QString first and then released with
  // OPENSSL_free. The digits come in whole bytes: 65537 reads "010001", not "10001".
  char* text = BN_bn2hex(n);
  QString out = QString::fromLatin1(text);
  OPENSSL_free(text);
  return out;
}

// The element values of an XML key text, by an independent pattern match.
QHash<QString, QString> xmlValues(const QString& xml) {
  QHash<QString, QString> out;
  // The value may hold no "<", so only leaf elements match and the root is passed over. The
  // back-reference makes the closing tag carry the same name. If a name occurs twice, the later
  // value replaces the earlier one in the hash.
  static const QRegularExpression element(QStringLiteral("<(\\w+)>([^<]*)</\\1>"));
  for (auto it = element.globalMatch(xml); it.hasNext();) {
    const auto match = it.next();
    out.insert(match.captured(1), match.captured(2));
  }
  return out;
}

bool writeFile(const QString& path, const QByteArray& data) {
  QFile file(path);
  // A short write counts as failure. The file is closed on return, so its content is complete
  // before openssl opens it.
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QString hexOfBase64(const QString& base64) {
  return QString::fromLatin1(QByteArray::fromBase64(base64.toLatin1()).toHex());
}

// Builds PEM files from the XML numbers with the openssl tool alone (asn1parse -genconf), so
// the tool judges every value we wrote: priv.pem, pub.pem.
void pemFromXml(const QTemporaryDir& dir, const QString& privateXml, const QString& publicXml) {
  // The ASSERT macros return without a value, which is why this helper is void and leaves its
  // results as files in dir.
  const auto priv = xmlValues(privateXml);
  const auto pub = xmlValues(publicXml);
  QString conf = QStringLiteral("asn1=SEQUENCE:key\n[key]\nversion=INTEGER:0\n");
  // The order matters: an RSA private key in DER is a sequence read by position, with n, e, d, p,
  // q, dP, dQ and qInv after the version. The names in the configuration are mere labels.
  for (const char* name : {"Modulus", "Exponent", "D", "P", "Q", "DP", "DQ", "InverseQ"}) {
    // For example, AQAB decodes to the bytes 01 00 01 and gives the line
    // "Exponent=INTEGER:0x010001".
    conf += QStringLiteral("%1=INTEGER:0x%2\n")
                .arg(QString::fromLatin1(name), hexOfBase64(priv.value(QString::fromLatin1(name))));
  }
  ASSERT_TRUE(writeFile(dir.filePath("priv.conf"), conf.toLatin1()));
  const QString pubConf =
      QStringLiteral("asn1=SEQUENCE:key\n[key]\nn=INTEGER:0x%1\ne=INTEGER:0x%2\n")
          .arg(hexOfBase64(pub.value(QStringLiteral("Modulus"))),
               hexOfBase64(pub.value(QStringLiteral("Exponent"))));
  ASSERT_TRUE(writeFile(dir.filePath("pub.conf"), pubConf.toLatin1()));
  ASSERT_TRUE(test::runOpenssl({"asn1parse", "-genconf", dir.filePath("priv.conf"), "-noout",
                                "-out", dir.filePath("priv.der")})
                  .ok());
  // The tool has to parse the DER as a private key before it can write it as PEM.
  ASSERT_TRUE(test::runOpenssl({"rsa", "-inform", "DER", "-in", dir.filePath("priv.der"), "-out",
                                dir.filePath("priv.pem")})
                  .ok());
  // -check: e·d = 1 mod lcm(p-1, q-1), and the CRT values match.
  const auto check = test::runOpenssl({"rsa", "-check", "-noout", "-in", dir.filePath("priv.pem")});
  ASSERT_TRUE(check.ok());
  EXPECT_TRUE(check.out.contains("RSA key ok")) << check.out.toStdString();
  ASSERT_TRUE(test::runOpenssl({"asn1parse", "-genconf", dir.filePath("pub.conf"), "-noout", "-out",
                                dir.filePath("pub.der")})
                  .ok());
  // pub.der holds just the modulus and exponent, hence -RSAPublicKey_in. With -pubout the tool
  // wraps them in the general public key form that the -pubin and -verify calls read.
  ASSERT_TRUE(
      test::runOpenssl({"rsa", "-RSAPublicKey_in", "-inform", "DER", "-in", dir.filePath("pub.der"),
                        "-pubout", "-out", dir.filePath("pub.pem")})
          .ok());
}

// Their OAEP block decrypts with our holder; our signature verifies with their tool.
void expectInteroperates(const QTemporaryDir& dir, RsaCrypto& ours) {
  const QByteArray message = "a message key, wrapped";
  ASSERT_TRUE(writeFile(dir.filePath("msg"), message));
  // Both the OAEP digest and the mask function are set to SHA-1 explicitly; the two sides have to
  // agree on each, or decryption fails.
  const auto theirs =
      test::runOpenssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", dir.filePath("pub.pem"), "-in",
                        dir.filePath("msg"), "-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt",
                        "rsa_oaep_md:sha1", "-pkeyopt", "rsa_mgf1_md:sha1"});
  ASSERT_TRUE(theirs.ok());
  EXPECT_EQ(ours.decrypt(theirs.out), message);

  // The opposite direction: the holder wraps with its public key and the tool unwraps with the
  // private one.
  const auto wrapped = ours.encrypt(message);
  ASSERT_TRUE(wrapped);
  ASSERT_TRUE(writeFile(dir.filePath("wrapped"), *wrapped));
  const auto unwrapped =
      test::runOpenssl({"pkeyutl", "-decrypt", "-inkey", dir.filePath("priv.pem"), "-in",
                        dir.filePath("wrapped"), "-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt",
                        "rsa_oaep_md:sha1", "-pkeyopt", "rsa_mgf1_md:sha1"});
  ASSERT_TRUE(unwrapped.ok());
  EXPECT_EQ(unwrapped.out, message);

  const QByteArray signature = ours.sign(message);
  // A signature is as long as the modulus: 2048 bits are 256 bytes.
  EXPECT_EQ(signature.size(), 256);
  ASSERT_TRUE(writeFile(dir.filePath("sig"), signature));
  // Without padding options the tool expects PKCS #1 v1.5, so this settles both the padding and
  // the SHA-256 digest of sign().
  const auto verified = test::runOpenssl({"dgst", "-sha256", "-verify", dir.filePath("pub.pem"),
                                          "-signature", dir.filePath("sig"), dir.filePath("msg")});
  EXPECT_TRUE(verified.ok());
  EXPECT_TRUE(verified.out.contains("Verified OK"));
}

TEST(RsaCryptoTest, GeneratedKeyXmlHasTheFixedForm) {
  const RsaCrypto& pair = generatedPair();
  const QString pub = *pair.encodePublicKeyToXml();
  const QString priv = *pair.encodePrivateKeyToXml();
  static const QRegularExpression publicForm(QStringLiteral(
      "^<RSAKeyValue><Modulus>([A-Za-z0-9+/=]{344})</Modulus><Exponent>AQAB</Exponent>"
      "</RSAKeyValue>$"));
  const auto match = publicForm.match(pub);
  ASSERT_TRUE(match.hasMatch()) << pub.toStdString();
  // The modulus has its top bit set, so a zero byte goes before it to keep the number positive.
  // The length of the text cannot show this, as 256 and 257 bytes both take 86 groups of four
  // characters, 344 in all.
  EXPECT_EQ(QByteArray::fromBase64(match.captured(1).toLatin1()).at(0), '\0');
  // The order of the elements is part of the fixed form, with D at the very end.
  static const QRegularExpression privateForm(QStringLiteral(
      "^<RSAKeyValue><Modulus>[^<]+</Modulus><Exponent>AQAB</Exponent><P>[^<]+</P><Q>[^<]+</Q>"
      "<DP>[^<]+</DP><DQ>[^<]+</DQ><InverseQ>[^<]+</InverseQ><D>[^<]+</D></RSAKeyValue>$"));
  EXPECT_TRUE(privateForm.match(priv).hasMatch()) << priv.toStdString();
  EXPECT_EQ(xmlValues(priv).value("Modulus"), match.captured(1));
  // The byte forms are the same XML text in Latin-1, without any wrapping.
  EXPECT_EQ(pair.publicKeyBytes(), pub.toLatin1());
  EXPECT_EQ(pair.privateKeyBytes(), priv.toLatin1());
  EXPECT_EQ(BN_num_bits(pair.publicKey()->modulus()), 2048);
}

TEST(RsaCryptoTest, PrivateKeyReadBackKeepsNumbersAndExponent) {
  const RsaCrypto& pair = generatedPair();
  const auto key = RsaCrypto::parsePrivateKeyFromBytes(*pair.privateKeyBytes());
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, *pair.privateKey());
  // AQAB in the XML is 65537, or 010001 in hexadecimal.
  EXPECT_EQ(bnHex(key->publicExponent()), QStringLiteral("010001"));
  RsaCrypto reread;
  // This holder gets no public key, so the exponent it writes has to come from the private key
  // itself.
  reread.setPrivateKey(key);
  EXPECT_EQ(xmlValues(*reread.encodePrivateKeyToXml()).value("Exponent"), QStringLiteral("AQAB"));
  EXPECT_EQ(reread.encodePrivateKeyToXml(), pair.encodePrivateKeyToXml());
  const auto pub = RsaCrypto::parsePublicKeyFromBytes(*pair.publicKeyBytes());
  ASSERT_TRUE(pub);
  EXPECT_EQ(*pub, *pair.publicKey());
}

TEST(RsaCryptoTest, GeneratedKeyInteroperatesWithTheOpensslTool) {
  QTemporaryDir dir;
  // expectInteroperates() takes a non-const holder, so it gets a copy of the shared pair.
  RsaCrypto pair = generatedPair();
  pemFromXml(dir, *pair.encodePrivateKeyToXml(), *pair.encodePublicKeyToXml());
  expectInteroperates(dir, pair);
}

TEST(RsaCryptoTest, GenpkeyKeyReadFromXmlInteroperates) {
  QTemporaryDir dir;
  // Here the key starts in the tool and reaches our reader as XML, the reverse of the test above.
  // The PEM files come straight from the tool, so pemFromXml() is not needed.
  ASSERT_TRUE(test::runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                                "-out", dir.filePath("priv.pem")})
                  .ok());
  ASSERT_TRUE(test::runOpenssl({"pkey", "-in", dir.filePath("priv.pem"), "-pubout", "-out",
                                dir.filePath("pub.pem")})
                  .ok());
  // The traditional form is a flat sequence of integers. The newer PKCS #8 form would hide them
  // inside an octet string, where the asn1parse call below would not list them.
  const auto parsed = test::runOpenssl({"rsa", "-in", dir.filePath("priv.pem"), "-traditional",
                                        "-outform", "DER", "-out", dir.filePath("trad.der")});
  ASSERT_TRUE(parsed.ok());
  const auto asn1 =
      test::runOpenssl({"asn1parse", "-inform", "DER", "-in", dir.filePath("trad.der")});
  ASSERT_TRUE(asn1.ok());
  // version, n, e, d, p, q, dP, dQ, qInv
  QStringList numbers;
  static const QRegularExpression integer(QStringLiteral("INTEGER\\s*:([0-9A-F]+)"));
  for (auto it = integer.globalMatch(QString::fromLatin1(asn1.out)); it.hasNext();) {
    numbers << it.next().captured(1);
  }
  // The indexes below count on all nine numbers being found; index 0 is the version, so the
  // modulus is at 1.
  ASSERT_EQ(numbers.size(), 9);
  auto b64 = [](const QString& hex) {
    QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    // asn1parse prints the magnitude without a sign byte. A first byte of 0x80 or more gets a zero
    // byte in front, as in the XML we write: C5... becomes 00 C5..., while 01 00 01 stays as it is
    // and gives AQAB.
    if (uchar(bytes[0]) & 0x80) bytes.prepend('\0');
    return QString::fromLatin1(bytes.toBase64());
  };
  const QString n = b64(numbers[1]), e = b64(numbers[2]);
  // Elements in another order than ours; the reader does not care.
  const QString privateXml =
      QStringLiteral(
          "<RSAKeyValue><D>%1</D><P>%2</P><Q>%3</Q><DP>%4</DP><DQ>%5</DQ>"
          "<InverseQ>%6</InverseQ><Modulus>%7</Modulus><Exponent>%8</Exponent>"
          "</RSAKeyValue>")
          .arg(b64(numbers[3]), b64(numbers[4]), b64(numbers[5]), b64(numbers[6]), b64(numbers[7]),
               b64(numbers[8]), n, e);
  const QString publicXml =
      QStringLiteral("<RSAKeyValue><Modulus>%1</Modulus><Exponent>%2</Exponent></RSAKeyValue>")
          .arg(n, e);
  RsaCrypto ours;
  ours.setPrivateKey(RsaCrypto::parsePrivateKeyFromXml(privateXml));
  ours.setPublicKey(RsaCrypto::parsePublicKeyFromXml(publicXml));
  // Both readers can return nothing, so the keys are checked before the holder is put to work.
  ASSERT_TRUE(ours.privateKey() && ours.publicKey());
  expectInteroperates(dir, ours);
}

TEST(RsaCryptoTest, PublicKeyReaderCases) {
  const RsaCrypto& pair = generatedPair();
  const auto values = xmlValues(*pair.encodePublicKeyToXml());
  const QString n = values.value("Modulus");
  const QString e = values.value("Exponent");
  QString broken = n;
  // A single line feed after 64 characters, as wrapped base64 would have; the reader takes no
  // white space inside a value.
  broken.insert(64, QLatin1Char('\n'));
  // key means the text gives the shared key, null that the reader returns nothing and logs a
  // warning, raises that it throws CryptoError.
  enum Outcome { key, null, raises };
  struct Case {
    const char* name;
    QString xml;
    Outcome outcome;
    // Set where the XML parser itself reports an error, as opposed to text that is refused for its
    // length or is well formed but holds no usable key.
    bool parserWarning = false;
  };
  // Structure and values fail differently: a missing element or another root gives nothing, while
  // a value that is not strict base64 throws. The two nesting cases differ in size. 100,000 pairs
  // of tags make 700,000 characters, refused for length before parsing, whereas 10,000 opening and
  // ten closing tags make 30,040, which do reach the parser.
  const std::vector<Case> cases = {
      {"exponent first",
       "<RSAKeyValue><Exponent>" + e + "</Exponent><Modulus>" + n + "</Modulus></RSAKeyValue>",
       key},
      {"whitespace between elements, other children",
       "<?xml version=\"1.0\"?>\n<RSAKeyValue>\n  <Modulus>" + n +
           "</Modulus>\n  <X>y</X>"
           "<Exponent>" +
           e + "</Exponent>\n</RSAKeyValue>\n",
       key},
      {"the first of two moduli counts",
       "<RSAKeyValue><Modulus>" + n + "</Modulus><Modulus>AQ==</Modulus><Exponent>" + e +
           "</Exponent></RSAKeyValue>",
       key},
      {"line break inside the modulus",
       "<RSAKeyValue><Modulus>" + broken + "</Modulus><Exponent>" + e + "</Exponent></RSAKeyValue>",
       raises},
      {"blank inside the exponent",
       "<RSAKeyValue><Modulus>" + n + "</Modulus><Exponent>AQ AB</Exponent></RSAKeyValue>", raises},
      {"exponent without padding",
       "<RSAKeyValue><Modulus>" + n + "</Modulus><Exponent>AQA</Exponent></RSAKeyValue>", raises},
      {"no exponent", "<RSAKeyValue><Modulus>" + n + "</Modulus></RSAKeyValue>", null},
      {"another root", "<Key><Modulus>" + n + "</Modulus><Exponent>" + e + "</Exponent></Key>",
       null},
      {"nested one level deeper",
       "<Key><RSAKeyValue><Modulus>" + n + "</Modulus><Exponent>" + e +
           "</Exponent></RSAKeyValue></Key>",
       null},
      {"unclosed element", "<RSAKeyValue><Modulus>" + n + "</Modulus><Exponent>" + e, null, true},
      {"trailing garbage",
       "<RSAKeyValue><Modulus>" + n + "</Modulus><Exponent>" + e + "</Exponent></RSAKeyValue><x/>",
       null, true},
      {"empty text", "", null, true},
      {"an element inside the modulus",
       "<RSAKeyValue><Modulus><b>" + n + "</b></Modulus><Exponent>" + e +
           "</Exponent></RSAKeyValue>",
       null, true},
      {"deep elements elsewhere are skipped",
       "<RSAKeyValue><X>" + QString("<a>").repeated(1000) + QString("</a>").repeated(1000) +
           "</X><Modulus>" + n + "</Modulus><Exponent>" + e + "</Exponent></RSAKeyValue>",
       key},
      {"100,000 elements nested in the modulus: too long to be read",
       "<RSAKeyValue><Modulus>" + QString("<a>").repeated(100'000) +
           QString("</a>").repeated(100'000) + "</Modulus><Exponent>" + e +
           "</Exponent></RSAKeyValue>",
       null},
      {"10,000 elements nested in the modulus",
       "<RSAKeyValue><Modulus>" + QString("<a>").repeated(10'000) + QString("</a>").repeated(10) +
           "</Modulus><Exponent>" + e + "</Exponent></RSAKeyValue>",
       null, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for each case, so that the counts below concern this text alone.
    LogCapture logs;
    if (c.outcome == raises) {
      EXPECT_THROW(RsaCrypto::parsePublicKeyFromXml(c.xml), CryptoError);
      continue;
    }
    const auto parsed = RsaCrypto::parsePublicKeyFromXml(c.xml);
    if (c.outcome == key) {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(*parsed, *pair.publicKey());
      // A key that is read successfully must leave no log record at any level.
      EXPECT_TRUE(logs.records().empty());
    } else {
      EXPECT_FALSE(parsed);
      // The parser's warning comes in addition to the closing "NULL!" one, which has to be the
      // last in each null case.
      EXPECT_EQ(logs.count(LogLevel::Warning,
                           QStringLiteral("parsePublicKeyFromXml: Xml parser failed with ")),
                c.parserWarning ? 1 : 0);
      EXPECT_EQ(logs.messages(LogLevel::Warning).last(),
                QStringLiteral("parsePublicKeyFromXml: NULL!"));
    }
  }
}

TEST(RsaCryptoTest, PrivateKeyReaderCases) {
  const RsaCrypto& pair = generatedPair();
  const QString xml = *pair.encodePrivateKeyToXml();
  const auto values = xmlValues(xml);
  // Swaps one whole element in a copy of the XML, found by its present value. A null QString
  // removes the element altogether, whereas an empty but non-null one would leave its tags in
  // place.
  auto replace = [&xml, &values](const char* name, const QString& value) {
    QString out = xml;
    const QString tag = QString::fromLatin1(name);
    return out.replace("<" + tag + ">" + values.value(tag) + "</" + tag + ">",
                       value.isNull() ? QString() : "<" + tag + ">" + value + "</" + tag + ">");
  };
  enum Outcome { key, null, raises };
  struct Case {
    const char* name;
    QString xml;
    Outcome outcome;
  };
  // A wrong DP or an undecodable InverseQ still gives a key equal to the original, yet InverseQ
  // has to be present. D is decoded strictly, and P is checked against the modulus: 65537 times Q
  // cannot equal it. The last case merely loses its final ">".
  const std::vector<Case> cases = {
      {"as written", xml, key},
      {"DP holds a wrong value", replace("DP", QStringLiteral("AQAB")), key},
      {"unused values are not decoded", replace("InverseQ", QStringLiteral("not base64!")), key},
      {"lacks only InverseQ", replace("InverseQ", QString()), null},
      {"lacks Exponent", replace("Exponent", QString()), null},
      {"D is not base64", replace("D", QStringLiteral("AQ AB")), raises},
      {"P times Q is not the modulus", replace("P", QStringLiteral("AQAB")), raises},
      {"syntax error", xml.left(xml.size() - 1), null},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture logs;
    if (c.outcome == raises) {
      EXPECT_THROW(RsaCrypto::parsePrivateKeyFromXml(c.xml), CryptoError);
      continue;
    }
    const auto parsed = RsaCrypto::parsePrivateKeyFromXml(c.xml);
    if (c.outcome == key) {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(*parsed, *pair.privateKey());
    } else {
      EXPECT_FALSE(parsed);
      EXPECT_EQ(logs.messages(LogLevel::Warning).last(),
                QStringLiteral("parsePrivateKeyFromXml: NULL!"));
    }
  }
}

TEST(RsaCryptoTest, KeyNumbersBeyondTheirLengthsAreRefused) {
  const RsaCrypto& pair = generatedPair();
  const auto values = xmlValues(*pair.encodePublicKeyToXml());
  auto publicXml = [](const QString& n, const QString& e) {
    return "<RSAKeyValue><Modulus>" + n + "</Modulus><Exponent>" + e + "</Exponent></RSAKeyValue>";
  };
  // Builds a number of exactly the given bit length, which has to be a multiple of 8. For 8192
  // that is 1024 bytes of 0xff behind one zero byte, which keeps it positive and does not count
  // towards the limit.
  auto base64Bits = [](int bits) {
    QByteArray number(bits / 8, '\xff');
    number.prepend('\0');
    return QString::fromLatin1(number.toBase64());
  };
  // Up to 8,192 bits for the modulus, 4,096 for the others.
  EXPECT_NO_THROW(
      RsaCrypto::parsePublicKeyFromXml(publicXml(base64Bits(8192), values["Exponent"])));
  // One byte above the limit: 8200 bits are 1025 bytes. The exponent below goes over in the same
  // way, with 4104 bits against 4096.
  EXPECT_THROW(RsaCrypto::parsePublicKeyFromXml(publicXml(base64Bits(8200), values["Exponent"])),
               CryptoError);
  EXPECT_THROW(RsaCrypto::parsePublicKeyFromXml(publicXml(values["Modulus"], base64Bits(4104))),
               CryptoError);
  // A 262 KB key text is refused unread: the length's warning, not the number's error.
  LogCapture logs;
  // Each element is present and 262,000 is a multiple of four, so neither a missing value nor
  // broken base64 can explain the refusal.
  const QString huge = "<RSAKeyValue><Modulus>" + QString(262'000, 'A') +
                       "</Modulus><Exponent>AQAB</Exponent><P>AQ==</P><Q>AQ==</Q><DP>AQ==</DP>"
                       "<DQ>AQ==</DQ><InverseQ>AQ==</InverseQ><D>AQ==</D></RSAKeyValue>";
  EXPECT_FALSE(RsaCrypto::parsePrivateKeyFromXml(huge));
  // Only the leading digits are matched, since the tags and the other values add to the 262,000
  // characters of the modulus.
  EXPECT_TRUE(logs.contains(QStringLiteral("key text of 262")));
}

TEST(RsaCryptoTest, HolderOperationsAndTheirLimits) {
  RsaCrypto pair = generatedPair();
  // OAEP with SHA-1 takes two digests and two bytes out of the block: 256 - 2 * 20 - 2 = 214. The
  // next line goes one byte over.
  EXPECT_EQ(pair.encrypt(QByteArray(214, 'x'))->size(), 256);
  EXPECT_THROW(pair.encrypt(QByteArray(215, 'x')), CryptoError);
  // The length is right and the number lies below the modulus, whose top bit is set while 'x' is
  // 0x78, so it is the padding check that fails. The ten-byte input below fails on its length.
  EXPECT_THROW(pair.decrypt(QByteArray(256, 'x')), CryptoError);
  EXPECT_THROW(pair.decrypt(QByteArray(10, 'x')), CryptoError);
  // An empty message is a valid one and comes back as an empty value, not as nothing.
  EXPECT_EQ(pair.decrypt(*pair.encrypt("")), QByteArray(""));

  // Without a key, encrypting, decrypting and encoding return nothing, but signing throws; callers
  // have to handle both.
  RsaCrypto empty;
  EXPECT_FALSE(empty.encrypt("x"));
  EXPECT_FALSE(empty.decrypt(QByteArray(256, 'x')));
  EXPECT_THROW(empty.sign("x"), CryptoError);
  EXPECT_FALSE(empty.publicKeyBytes());
  EXPECT_FALSE(empty.privateKeyBytes());
  EXPECT_FALSE(empty.encodePublicKeyToXml());
  EXPECT_FALSE(RsaCrypto::encodeOnePublicKeyToXml(std::nullopt));

  RsaCrypto publicOnly;
  publicOnly.setPublicKey(pair.publicKey());
  // encrypt() has already run when decrypt() is called, and the missing private key still gives
  // nothing, not an error.
  EXPECT_FALSE(publicOnly.decrypt(*publicOnly.encrypt("x")));
  EXPECT_THROW(publicOnly.sign("x"), CryptoError);
  // PKCS #1 v1.5 signatures contain no random part, so the two results can be compared byte for
  // byte.
  EXPECT_EQ(RsaCrypto::signWithKey("x", *pair.privateKey()), pair.sign("x"));
}

// The encryption context kept with a key serves its copies in several threads at once, stays
// usable after a refused input and keeps OAEP randomized: every block decrypts to its own input.
TEST(RsaCryptoTest, ACopiedKeyWrapsFromManyThreads) {
  RsaCrypto pair = generatedPair();
  const RsaPublicKey key = *pair.publicKey();
  // The refused input comes first on purpose: the encryptions that follow then show that the key
  // still works after an error.
  EXPECT_THROW(key.oaepEncrypt(QByteArray(215, 'x')), CryptoError);
  const QByteArray once = key.oaepEncrypt("same");
  // OAEP mixes a fresh random seed into each block, so equal messages give different blocks.
  EXPECT_NE(key.oaepEncrypt("same"), once);
  constexpr int kThreads = 4, kEach = 25;
  // Sized before the threads start and not resized afterwards. Each thread appends only to its own
  // inner vector, so no lock is needed.
  std::vector<std::vector<QByteArray>> wrapped(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread owns a copy of the key, while wrapped is captured by reference and has to
    // outlive the threads; the joins below see to that.
    threads.emplace_back([&wrapped, t, copy = key] {
      for (int i = 0; i < kEach; ++i) {
        // Each message is unique, as kEach is below 1000: thread 2 at step 7 encrypts "2007". A
        // block mixed up between threads would decrypt to the wrong number.
        wrapped[std::size_t(t)].push_back(copy.oaepEncrypt(QByteArray::number(t * 1000 + i)));
      }
    });
  }
  // The results may be read only after all threads have finished.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(wrapped[std::size_t(t)].size(), std::size_t(kEach));
    for (int i = 0; i < kEach; ++i) {
      EXPECT_EQ(pair.decrypt(wrapped[std::size_t(t)][std::size_t(i)]),
                QByteArray::number(t * 1000 + i));
    }
  }
  EXPECT_EQ(pair.decrypt(once), QByteArray("same"));
}

TEST(RsaCryptoTest, GenerateRefusesAHolderWithAKey) {
  const RsaCrypto& pair = generatedPair();
  RsaCrypto withPublic;
  withPublic.setPublicKey(pair.publicKey());
  // One key of either kind is enough for a refusal, and the refusal leaves the holder as it was:
  // the public key is kept and no private key appears.
  EXPECT_FALSE(withPublic.generateNewKeyPair());
  EXPECT_EQ(*withPublic.publicKey(), *pair.publicKey());
  EXPECT_FALSE(withPublic.privateKey());
  RsaCrypto withPrivate;
  withPrivate.setPrivateKey(pair.privateKey());
  EXPECT_FALSE(withPrivate.generateNewKeyPair());
  // Setting a private key does not fill in the public one, although its numbers would allow it.
  EXPECT_FALSE(withPrivate.publicKey());
}

TEST(RsaCryptoTest, KeysSetAfterFirstUseAreNotPickedUp) {
  const RsaCrypto& first = generatedPair();
  RsaCrypto second;
  ASSERT_TRUE(second.generateNewKeyPair());
  RsaCrypto holder;
  holder.setPublicKey(first.publicKey());
  const QByteArray before = *holder.encrypt("k");  // builds the cipher with the first key
  // Both keys are replaced, but the cipher built by the encrypt() call above stays in use, so the
  // next block is still made for the first key.
  holder.setPublicKey(second.publicKey());
  holder.setPrivateKey(second.privateKey());
  const QByteArray after = *holder.encrypt("k");
  RsaCrypto firstCopy = first;
  EXPECT_EQ(firstCopy.decrypt(before), QByteArray("k"));
  // This block was made after the second pair was set, and still opens with the first private key.
  EXPECT_EQ(firstCopy.decrypt(after), QByteArray("k"));
  // The cipher has no private key, although the holder has one now.
  EXPECT_THROW(holder.decrypt(after), CryptoError);
}

}  // namespace
}  // namespace mervo::rsa_crypto_test
