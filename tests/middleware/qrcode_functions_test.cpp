// The invitation link: what the writer produces, what the reader accepts and refuses, and that
// a written link reaches the invitation handling through the application's link matcher.
#include "middleware/qrcode_functions.h"

#include "functions/functions.h"
#include "functions/package_info.h"
#include "model/account.h"
#include "state/application_state.h"
#include "support/fake_state_services.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace mervo::qrcode_functions_test {
namespace {

using namespace qrcode_functions;

// The exact bytes matter: fingerprint() hashes them as they stand, and the link test passes only
// if the writer hashes the same bytes. Even added whitespace in the XML would give another "s"
// value.
const QByteArray kPublicKey =
    "<RSAKeyValue><Modulus>AQID</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>";

// Only an RSA pair is present, and its private half is a plain word, so a test that gets a link
// from this account also shows that writing one needs no usable private key.
std::shared_ptr<Account> accountWithKey(const QString& accountId) {
  OVKeyPairMap keys;
  keys.insert(OVKeyType::rsa,
              OVKeyPair(OVKey(OVKeyType::rsa, "private"), OVKey(OVKeyType::rsa, kPublicKey)));
  return std::make_shared<Account>(QStringLiteral("0:{8a4b1d1e-0000-4000-8000-000000000001}"), keys,
                                   ContactFields{.accountId = accountId});
}

// A SHA-256 hash is 32 bytes, so its base64 text is 44 characters long and ends in one "=".
// Payloads built with it therefore have an "=" inside the value of "s" as well as after the names.
QString fingerprint() {
  return ovByteListToBase64String(QCryptographicHash::hash(kPublicKey, QCryptographicHash::Sha256));
}

// A link over any payload text, with the outer parts as given.
QString linkFor(const QString& payload, const QString& path = QStringLiteral("/mervo2"),
                const QString& names = QStringLiteral("pq")) {
  // The first character of names labels the payload and the second the check. The check is
  // computed over the plain payload, before base64 and escaping, and is appended without escaping.
  return invitationLinkPrefix() + path + QLatin1Char('?') + names.at(0) + QLatin1Char('=') +
         percentEncodeComponent(ovByteListToBase64String(payload.toUtf8())) + QLatin1Char('&') +
         names.at(1) + QLatin1Char('=') + invitationCheckValue(payload);
}

class QrCodeFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentPackageInfo(PackageInfo{QStringLiteral("mervo2"), QStringLiteral("mervo2"),
                                      QStringLiteral("1.0.0"), QStringLiteral("1")});
  }
  // Both the application state and the package info outlive a test, so they are cleared here to
  // keep the next one from seeing them.
  void TearDown() override {
    ApplicationState::resetForTests();
    setCurrentPackageInfo(std::nullopt);
  }
};

TEST_F(QrCodeFunctionsTest, WrittenLinkReadsBackAndHasTheDocumentedForm) {
  const auto account = accountWithKey(QStringLiteral("AB12CD34"));
  // The star unwraps the task runner's result; the optional left over is the writer's own answer,
  // empty when there is no link.
  const std::optional<QString> link = *test::runTask(generateQrCodeStringMervo(account));
  ASSERT_TRUE(link);
  const QString payload = QStringLiteral("p=1&c=0&i=AB12CD34&s=") + fingerprint();
  EXPECT_EQ(*link, linkFor(payload));
  EXPECT_TRUE(link->startsWith(QStringLiteral("https://localhost/mervo2?p=")));
  // The base64 padding is escaped with upper-case hex digits.
  EXPECT_TRUE(link->contains(QStringLiteral("%3D")));
  // With this account the payload is 65 bytes, which base64 pads with one "=". Unescaped, it would
  // stand directly before "&q".
  EXPECT_FALSE(link->contains(QLatin1Char('=') + QStringLiteral("&q")));
  EXPECT_FALSE(link->contains(invitationCheckSuffix()));
  const QString check = link->section(QStringLiteral("&q="), 1);
  EXPECT_EQ(check.size(), 40);
  EXPECT_EQ(check, check.toUpper());

  // The map holds the pairs inside the decoded payload, not the link's outer parameters: "p" is
  // "1" here, while the outer "p" carries the whole base64 text.
  const auto parsed = parseQrCodeStringV3(*link);
  ASSERT_TRUE(parsed);
  const QMap<QString, QString> expected{
      {"p", "1"}, {"c", "0"}, {"i", "AB12CD34"}, {"s", fingerprint()}};
  EXPECT_EQ(*parsed, expected);
}

TEST_F(QrCodeFunctionsTest, NoLinkWithoutRsaKey) {
  const auto account = std::make_shared<Account>(QStringLiteral("0:{x}"), OVKeyPairMap{},
                                                 ContactFields{.accountId = "AB12CD34"});
  EXPECT_FALSE(*test::runTask(generateQrCodeStringMervo(account)));
}

TEST_F(QrCodeFunctionsTest, ReaderAcceptsAndRefuses) {
  const QString payload = QStringLiteral("p=1&c=0&i=AB12CD34&s=") + fingerprint();
  const QString good = linkFor(payload);
  const QString query = good.section(QLatin1Char('?'), 1);
  // Cutting at the first "&" is sound because the base64 text is percent-encoded. This piece keeps
  // its "p=" name, whereas check below is the bare value.
  const QString payloadParameter = query.section(QLatin1Char('&'), 0, 0);
  const QString check = query.section(QStringLiteral("&q="), 1);
  struct Case {
    const char* name;
    QString text;
    bool accepted;
  };
  // Accepted variants show what the reader tolerates: either letter case in the check, a second
  // round of escaping ("=" becomes "%3D", then "%253D"), and any path or one-letter outer names.
  // The refused ones include links that are good except for an added parameter or question mark.
  // The wrong check swaps the last character for "1" if it is "0" and for "0" otherwise, so it is
  // sure to differ.
  const QList<Case> cases{
      {"lower-case check", good.section(QStringLiteral("&q="), 0, 0) + "&q=" + check.toLower(),
       true},
      {"payload encoded twice",
       invitationLinkPrefix() + "/mervo2?p=" +
           percentEncodeComponent(
               percentEncodeComponent(ovByteListToBase64String(payload.toUtf8()))) +
           "&q=" + check,
       true},
      {"other outer names and path", linkFor(payload, "/anything/else", "xy"), true},
      {"check with escapes is not decoded",
       invitationLinkPrefix() + "/mervo2?" + payloadParameter + "&q=%41" + check.mid(1), false},
      {"third parameter", good + "&r=1", false},
      {"second question mark", good + "?", false},
      {"question mark in path", invitationLinkPrefix() + "/a?b?" + query, false},
      {"other host", QString(good).replace(invitationLinkPrefix(), "https://other.example"), false},
      {"wrong check", good.left(good.size() - 1) + (good.endsWith('0') ? "1" : "0"), false},
      {"broken escape", invitationLinkPrefix() + "/mervo2?p=%ZZ&q=" + check, false},
      {"escape cut off", invitationLinkPrefix() + "/mervo2?p=abc%4&q=" + check, false},
      {"not base64", invitationLinkPrefix() + "/mervo2?p=p%3D%21%21%21%21&q=" + check, false},
      {"unpadded base64", invitationLinkPrefix() + "/mervo2?p=p%3DQQ&q=" + check, false},
      // "\xff\xfe" is no UTF-8.
      {"payload not UTF-8",
       invitationLinkPrefix() + "/mervo2?p=" +
           percentEncodeComponent("p=" + ovByteListToBase64String(QByteArray("\xff\xfe", 2))) +
           "&q=" + check,
       false},
      {"empty", QString(), false},
  };
  test::LogCapture logs;
  for (const Case& c : cases) {
    // A non-fatal expectation with the case name lets the remaining cases run after a mismatch.
    EXPECT_EQ(parseQrCodeStringV3(c.text).has_value(), c.accepted) << c.name;
  }
  // The reader only ever logs at FINE.
  EXPECT_EQ(logs.count(LogLevel::Warning, QString()), 0);
  EXPECT_EQ(logs.count(LogLevel::Info, QString()), 0);
}

TEST_F(QrCodeFunctionsTest, PayloadPairsAndTheSuffixRule) {
  const QString suffix = invitationCheckSuffix();
  ASSERT_EQ(suffix.size(), 14);
  // Being ASCII letters only, the suffix cannot introduce an "&" or "=" that would split the
  // payload below differently.
  for (const QChar c : suffix) EXPECT_TRUE(c.isLetter() && c.unicode() < 0x80);

  // Any order, extra and duplicated pairs; the suffix's first occurrence leaves "s", and the
  // check is still over the payload as received.
  const QString payload = "s=ab" + suffix + "cd" + suffix + "&i=X&extra=1&i=Y&=lead&plain";
  const auto parsed = parseQrCodeStringV3(linkFor(payload));
  ASSERT_TRUE(parsed);
  // For "s", the first suffix is cut out of the middle and the second stays. The later "i" wins,
  // so "X" is lost. Both "=lead" and "plain" come back as an empty name with an empty value and so
  // share one entry.
  const QMap<QString, QString> expected{
      {"s", "abcd" + suffix}, {"i", "Y"}, {"extra", "1"}, {"", ""}};
  EXPECT_EQ(*parsed, expected);

  // The split is at the first "=", so later ones belong to the value. Without a name in front of
  // it, the value is dropped too.
  EXPECT_EQ(_parseUrlParam("q=a==b"), std::make_pair(QString("q"), QString("a==b")));
  EXPECT_EQ(_parseUrlParam("=x"), std::make_pair(QString(), QString()));
  EXPECT_EQ(_parseUrlParam("none"), std::make_pair(QString(), QString()));
  // A space becomes "%20", not "+", and a non-ASCII character is escaped byte by byte from its
  // UTF-8 form.
  EXPECT_EQ(percentEncodeComponent("aZ9-_.!~*'() +/=\xc3\xa4"), "aZ9-_.!~*'()%20%2B%2F%3D%C3%A4");
}

// Gives the matcher the same base the writer puts in front of its links; the other services stay
// those of the fake.
class LinkServices : public test::FakeStateServices {
 public:
  QString invitationLinkBase() const override { return invitationLinkPrefix(); }
};

TEST_F(QrCodeFunctionsTest, WrittenLinkPassesTheAppLinkMatcher) {
  LinkServices services;
  const auto link = *test::runTask(generateQrCodeStringMervo(accountWithKey("AB12CD34")));
  ASSERT_TRUE(link);
  ASSERT_TRUE(test::runVoidTask(ApplicationState::instance().processIncomingAppLink(*link)));
  // The handler must receive the link unchanged, escapes included. On failure the recorded calls
  // are printed.
  EXPECT_TRUE(services.calls.contains("invitation " + *link))
      << services.calls.join('\n').toStdString();
}

}  // namespace
}  // namespace mervo::qrcode_functions_test
