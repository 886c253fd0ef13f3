/*
 * Checks how typed identifiers are built, recognised and taken apart. A typed GUID is the number
 * of its kind, a colon and a UUID in braces, while the kind none is a bare UUID. The prefix table
 * drives ovNewGuid, guidType reads the kind back from the text, and ovUuidFromGuid recovers the
 * UUID. The tests run these against each other and then against odd texts, to fix what is
 * recognised and what passes through unchanged.
 */
#include "functions/guid_functions.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace mervo::guid_functions_test {
namespace {

const QString kUuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// Besides the grouping this requires the version digit 4 and one of 8, 9, a or b as the variant
// digit, and it takes lower case only.
bool isV4Uuid(const QString& text) {
  static const QRegularExpression pattern(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  return pattern.match(text).hasMatch();
}

TEST(GuidFunctionsTest, PrefixTableHasEveryKindInItsPlace) {
  // Listed in the order of the enumeration, because the loop below compares the position with the
  // numeric value. A new kind has to be entered here at its own place.
  const std::pair<GuidType, const char*> expected[] = {
      {GuidType::none, ""},
      {GuidType::job, "1000:"},
      {GuidType::account, "0:"},
      {GuidType::group, "7:"},
      {GuidType::device, "3:"},
      {GuidType::key, "4:"},
      {GuidType::attachment, "6:"},
      {GuidType::file, "8:"},
      {GuidType::streamGroup, "1:"},
      {GuidType::streamChannel, "21:"},
      {GuidType::streamService, "22:"},
      {GuidType::privateMessage, "100:"},
      {GuidType::groupMessage, "101:"},
      {GuidType::privateInternalMessage, "102:"},
      {GuidType::internalMessage, "103:"},
      {GuidType::internalPrioOneMessage, "104:"},
      {GuidType::reserved105, "105:"},
      {GuidType::channelMessage, "110:"},
      {GuidType::serviceMessage, "111:"},
      {GuidType::confirmTimedMessageSentMessage, "114:"},
      {GuidType::company, "201:"},
      {GuidType::privateIndex, "5001:"},
      {GuidType::temp, "3000:"},
      {GuidType::companyUser, "10010:"},
      {GuidType::backup, "99999:"},
  };
  // Both lists must be equally long; otherwise a kind missing from the expected list would go
  // unchecked.
  ASSERT_EQ(enumValues<GuidType>().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto [type, prefix] = expected[i];
    EXPECT_EQ(static_cast<std::size_t>(type), i);
    EXPECT_EQ(ovPrefixForGuidType(type), QLatin1String(prefix)) << enumName(type).toStdString();
  }
  EXPECT_EQ(enumLogText(GuidType::privateMessage), QStringLiteral("GuidType.privateMessage"));
  EXPECT_EQ(enumFromName<GuidType>(u"reserved105"), GuidType::reserved105);
}

// A bare UUID has 36 characters. The account form adds "0:{" in front and "}" behind, 3 + 36 + 1 =
// 40, which is why the UUID is cut out from position 3.
TEST(GuidFunctionsTest, NewGuidIsARandomV4UuidWithThePrefix) {
  const QString bare = ovNewGuid();
  EXPECT_EQ(bare.size(), 36);
  EXPECT_TRUE(isV4Uuid(bare)) << bare.toStdString();
  EXPECT_NE(ovNewGuid(), bare);

  const QString account = ovNewGuid(GuidType::account);
  EXPECT_EQ(account.size(), 40);
  EXPECT_TRUE(account.startsWith(QLatin1String("0:{")));
  EXPECT_TRUE(account.endsWith(QLatin1Char('}')));
  EXPECT_TRUE(isV4Uuid(account.mid(3, 36))) << account.toStdString();
}

TEST(GuidFunctionsTest, EveryKindComesBackFromItsNewGuidButReserved105) {
  for (const GuidType type : enumValues<GuidType>()) {
    const QString guid = ovNewGuid(type);
    // The kind reserved105 has the prefix "105:" and new GUIDs carry it, but guidType does not
    // recognise it and answers none.
    const GuidType expected = type == GuidType::reserved105 ? GuidType::none : type;
    EXPECT_EQ(guidType(guid), expected) << guid.toStdString();
    EXPECT_TRUE(isV4Uuid(ovUuidFromGuid(guid))) << guid.toStdString();
    // A GUID of kind none has no braces, so the form with prefix and braces does not apply to it.
    if (type != GuidType::none) {
      EXPECT_EQ(guid, ovPrefixForGuidType(type) + u'{' + ovUuidFromGuid(guid) + u'}');
    }
  }
}

// The whole text up to the colon must equal a known number. That keeps "1:", "100:", "1000:" and
// "10010:" apart although they begin alike, and makes "0100:" and "100" without a colon unknown.
// What follows the colon is not examined, so "3000:abc" is already a temp GUID.
TEST(GuidFunctionsTest, GuidTypeMatchesThePrefixTextExactly) {
  const std::pair<QString, GuidType> cases[] = {
      {QString(), GuidType::none},
      {kUuid, GuidType::none},
      {QStringLiteral(":{") + kUuid + u'}', GuidType::none},
      {QStringLiteral("105:{") + kUuid + u'}', GuidType::none},
      {QStringLiteral("0:{") + kUuid + u'}', GuidType::account},
      {QStringLiteral("0:{"), GuidType::account},
      {QStringLiteral("99999:"), GuidType::backup},
      {QStringLiteral("100:"), GuidType::privateMessage},
      {QStringLiteral("100:anything at all"), GuidType::privateMessage},
      {QStringLiteral("3000:abc"), GuidType::temp},
      {QStringLiteral("10010:{}"), GuidType::companyUser},
      {QStringLiteral("5001:"), GuidType::privateIndex},
      {QStringLiteral("1000:{x}"), GuidType::job},
      {QStringLiteral("1:"), GuidType::streamGroup},
      // No trimming, no numeric parsing.
      {QStringLiteral(" 100:{x}"), GuidType::none},
      {QStringLiteral("0100:{x}"), GuidType::none},
      {QStringLiteral("100 :{x}"), GuidType::none},
      {QStringLiteral("100"), GuidType::none},
      {QStringLiteral("abc:def"), GuidType::none},
      {QStringLiteral("42:{x}"), GuidType::none},
  };
  for (const auto& [text, expected] : cases) {
    // Compares the log texts so that a failure shows names such as GuidType.temp.
    EXPECT_EQ(enumLogText(guidType(text)), enumLogText(expected)) << text.toStdString();
  }
}

// A text without ":{" comes back unchanged, even if it has a closing brace. Otherwise everything
// up to the last "{" of the first line goes, then the first "}" of what is left: "7:{a{b}c}"
// becomes "b}c}" and then "bc}". LF, CR, U+2028 and U+2029 each end the first line, so a brace
// after one of them does not move the cut.
TEST(GuidFunctionsTest, UuidFromGuidCutsPrefixAndFirstClosingBrace) {
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("101:{") + kUuid + u'}', kUuid},
      {kUuid, kUuid},
      {QString(), QString()},
      {QStringLiteral("3000:abc"), QStringLiteral("3000:abc")},
      {QStringLiteral("3000:abc}"), QStringLiteral("3000:abc}")},  // no ":{": unchanged
      {QStringLiteral("7:{") + kUuid + QStringLiteral("}tail"), kUuid + QStringLiteral("tail")},
      {QStringLiteral("7:{") + kUuid, kUuid},
      // Up to the last "{" of the first line, then the first "}" of the rest.
      {QStringLiteral("7:{a{b}c}"), QStringLiteral("bc}")},
      {QStringLiteral("x{y0:{a}b}"), QStringLiteral("ab}")},
      {QStringLiteral("0:{a}\n{b}"), QStringLiteral("a\n{b}")},
      {QStringLiteral("0:{a}\r{b}"), QStringLiteral("a\r{b}")},
      {QStringLiteral("0:{a}") + QChar(0x2028) + QStringLiteral("{b}"),
       QStringLiteral("a") + QChar(0x2028) + QStringLiteral("{b}")},
      {QStringLiteral("0:{a}") + QChar(0x2029) + QStringLiteral("{b}"),
       QStringLiteral("a") + QChar(0x2029) + QStringLiteral("{b}")},
      // ":{" only after the first line break: nothing to cut, but the first "}" still goes.
      {QStringLiteral("ab}\n0:{c}"), QStringLiteral("ab\n0:{c}")},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ovUuidFromGuid(text), expected) << text.toStdString();
  }
}

// Stricter than ovUuidFromGuid: the text has to begin with exactly "0:{". "00:{" is refused, and
// so are "0:" without a brace and a bare UUID, which ovUuidFromGuid would hand back as it is.
TEST(GuidFunctionsTest, AccountUuidOnlyForAccountGuids) {
  EXPECT_EQ(ovUuidFromAccountGuid(QStringLiteral("0:{") + kUuid + u'}'), kUuid);
  EXPECT_EQ(ovUuidFromAccountGuid(QStringLiteral("3:{") + kUuid + u'}'), std::nullopt);
  EXPECT_EQ(ovUuidFromAccountGuid(QStringLiteral("00:{") + kUuid + u'}'), std::nullopt);
  EXPECT_EQ(ovUuidFromAccountGuid(QStringLiteral("0:") + kUuid), std::nullopt);
  EXPECT_EQ(ovUuidFromAccountGuid(kUuid), std::nullopt);
}

// Only the prefix changes, from "0:" to "99999:". The UUID is carried over and not newly drawn, so
// the same account gives the same backup GUID each time.
TEST(GuidFunctionsTest, BackupGuidCarriesTheAccountUuid) {
  const QString backup = ovBackupGuid(QStringLiteral("0:{") + kUuid + u'}');
  EXPECT_EQ(backup, QStringLiteral("99999:{") + kUuid + u'}');
  EXPECT_EQ(guidType(backup), GuidType::backup);
}

}  // namespace
}  // namespace mervo::guid_functions_test
