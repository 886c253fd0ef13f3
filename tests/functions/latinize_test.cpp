/*
 * Pins what latinize() rewrites, what it leaves alone and how large its mapping is. Listed pairs
 * cover whole words and single letters, and a second list holds text that must come back
 * unchanged. The last test passes each UTF-16 code unit on its own and counts the results, so a
 * mapping change that the listed examples miss can still show up there.
 */
#include "functions/latinize.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace mervo::latinize_test {
namespace {

TEST(LatinizeTest, RewritesLettersLigaturesAndCyrillic) {
  // One letter may become several, so the output can be longer than the input: the five letters of
  // the last Cyrillic row give the six characters of ob'yom, its hard sign turning into an
  // apostrophe.
  const std::pair<QString, QString> cases[] = {
      {QString(), QString()},
      {QStringLiteral("Stra\u00dfe"), QStringLiteral("Strasse")},
      {QStringLiteral("\ufb01x"), QStringLiteral("fix")},
      {QStringLiteral("\u0429\u0443\u043a\u0430"), QStringLiteral("SCHuka")},        // Щука
      {QStringLiteral("\u042f\u043d\u0430"), QStringLiteral("Yana")},                // Яна
      {QStringLiteral("\u043e\u0431\u044a\u0451\u043c"), QStringLiteral("ob'yom")},  // объём
      {QStringLiteral("\u00c9milie \u0152uvre \ufb03"), QStringLiteral("Emilie OEuvre ffi")},
      {QStringLiteral("\u0110\u00f8 \u0142\u00e6"), QStringLiteral("Do lae")},
      {QStringLiteral("ASCII 123 !?"), QStringLiteral("ASCII 123 !?")},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(latinize(text), expected);
}

TEST(LatinizeTest, KeepsOtherScriptsEmojiCombiningMarksAndLoneSurrogates) {
  const QString kept[] = {
      QStringLiteral("\u03b1\u03b2\u03b3 \u0391"),            // Greek
      QStringLiteral("\u0645\u0631\u062d\u0628\u0627"),       // Arabic
      QStringLiteral("\u4f60\u597d"),                         // Chinese
      QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x91\x8D"),  // emoji
      QStringLiteral("e\u0301"),                              // only precomposed letters map
      QString(QChar(0xD800)),
      QStringLiteral("\u00d7\u00f7\u00bf"),  // Latin-1 symbols
      QStringLiteral("\u0404\u0406"),        // Ukrainian, not Russian
  };
  for (const QString& text : kept) EXPECT_EQ(latinize(text), text);
}

TEST(LatinizeTest, CaseExceptions) {
  // Upper case does not follow one rule: U+042F gives "Ya" but U+0401 gives "YO", and the
  // titlecase U+01C5 gives just "D" where U+01C4 gives "DZ".
  const std::pair<char16_t, const char*> cases[] = {
      {u'\u0410', "a"},  // Cyrillic capital A
      {u'\u0430', "a"},   {u'\u042f', "Ya"}, {u'\u044f', "ya"}, {u'\u0401', "YO"},
      {u'\u0416', "ZH"},  {u'\u0426', "TS"}, {u'\u0427', "CH"}, {u'\u0428', "SH"},
      {u'\u0429', "SCH"}, {u'\u042e', "YU"}, {u'\u042a', "'"},  {u'\u044a', "'"},
      {u'\u042c', "'"},   {u'\u044c', "'"},  {u'\u01c5', "D"},  {u'\u01c8', "L"},
      {u'\u01cb', "N"},   {u'\u01f2', "D"},  {u'\u01c4', "DZ"}, {u'\u01c6', "dz"},
      {u'\u01c7', "LJ"},  {u'\u01cc', "nj"},
  };
  for (const auto& [key, value] : cases) {
    EXPECT_EQ(latinize(QString(QChar(key))), QLatin1String(value)) << int(key);
  }
}

// Sweeps every code unit: the table's size and value lengths are its fingerprint.
TEST(LatinizeTest, TableHas891KeysAnd116Values) {
  int keys = 0;
  std::set<QString> values;
  std::map<qsizetype, int> byLength;
  // The counter is an int because a 16-bit one would wrap from 0xFFFF to 0 and never end the loop.
  for (int unit = 0; unit <= 0xFFFF; ++unit) {
    const QString key{QChar(char16_t(unit))};
    const QString value = latinize(key);
    if (value == key) continue;
    ++keys;
    values.insert(value);
    ++byLength[value.size()];
    for (const QChar c : value) {
      EXPECT_TRUE(c.unicode() < 0x80 && (c.isLetter() || c == u'\'')) << unit;
    }
  }
  // The lengths must add up to the key count: 815 + 72 + 4 = 891. A unit rewritten to nothing
  // would add an entry for length 0 and fail the map comparison.
  EXPECT_EQ(keys, 891);
  EXPECT_EQ(values.size(), 116u);
  EXPECT_EQ(byLength, (std::map<qsizetype, int>{{1, 815}, {2, 72}, {3, 4}}));
}

}  // namespace
}  // namespace mervo::latinize_test
