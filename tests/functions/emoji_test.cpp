#include "functions/emoji.h"

#include "generated/emoji_forms.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace mervo::emoji_test {
namespace {

using generated::EmojiKind;
using generated::kEmojiFormCount;
using generated::kEmojiForms;

QString formText(const generated::EmojiForm& form) {
  return QString::fromUtf16(form.units, form.length);
}

QString u16(const char16_t* text) {
  return QString::fromUtf16(text);
}

TEST(EmojiTable, HasTheCountsOfUnicodeEmoji151) {
  std::map<EmojiKind, std::set<int>> sequences;
  std::set<QString> forms;
  std::set<QString> withoutSelector;
  std::size_t longest = 0;
  int zwjWithOne = 0, zwjWithTwo = 0;
  for (std::size_t i = 0; i < kEmojiFormCount; ++i) {
    const auto& form = kEmojiForms[i];
    const QString text = formText(form);
    EXPECT_TRUE(forms.insert(text).second) << "duplicate form " << i;
    const bool newSequence = sequences[form.kind].insert(form.sequence).second;
    if (newSequence && form.kind == EmojiKind::zwjSequence) {
      // The first form of a sequence is the fully qualified one.
      const auto selectors = text.count(QChar(0xFE0F));
      zwjWithOne += selectors == 1;
      zwjWithTwo += selectors == 2;
    }
    QString bare = text;
    withoutSelector.insert(bare.remove(QChar(0xFE0F)));
    longest = std::max<std::size_t>(longest, form.length);
  }
  EXPECT_EQ(sequences[EmojiKind::single].size(), 1386u);
  EXPECT_EQ(sequences[EmojiKind::keycap].size(), 12u);
  EXPECT_EQ(sequences[EmojiKind::flag].size(), 258u);
  EXPECT_EQ(sequences[EmojiKind::subdivisionFlag].size(), 3u);
  // 131 modifier bases have recommended skin tones in 15.1 (3,782 emoji in all).
  EXPECT_EQ(sequences[EmojiKind::modifierSequence].size(), 655u);
  EXPECT_EQ(sequences[EmojiKind::zwjSequence].size(), 1468u);
  EXPECT_EQ(zwjWithOne, 895);
  EXPECT_EQ(zwjWithTwo, 46);
  EXPECT_EQ(withoutSelector.size(), 3782u);
  EXPECT_EQ(generated::kEmojiSequenceCount, 3782u);
  EXPECT_EQ(forms.size(), 5065u);
  EXPECT_EQ(longest, 15u);
}

TEST(EmojiTable, SelectorIsOptionalAfterExactlyThe238ListedCharacters) {
  std::set<QString> singles;
  for (std::size_t i = 0; i < kEmojiFormCount; ++i) {
    if (kEmojiForms[i].kind == EmojiKind::single) singles.insert(formText(kEmojiForms[i]));
  }
  int withSelector = 0, bmp = 0;
  for (const auto& form : singles) {
    if (!form.endsWith(QChar(0xFE0F))) continue;
    ++withSelector;
    bmp += form.size() == 2;
    EXPECT_TRUE(singles.count(form.left(form.size() - 1))) << "no bare form";
  }
  EXPECT_EQ(withSelector, 238);
  EXPECT_EQ(bmp, 140);
  EXPECT_EQ(singles.size(), 1386u + 238u);
}

TEST(EmojiPattern, TakesEveryFormWholeFromItsFirstCodeUnit) {
  const auto& pattern = emojiRegEx();
  for (std::size_t i = 0; i < kEmojiFormCount; ++i) {
    const QString text = formText(kEmojiForms[i]);
    ASSERT_EQ(pattern.matchLengthAt(text, 0), text.size()) << "form " << i;
    // Also inside text, followed by something that continues no form.
    const QString embedded = QStringLiteral("ab") + text + QStringLiteral("x");
    const auto match = pattern.find(embedded);
    ASSERT_EQ(match.start, 2) << "form " << i;
    ASSERT_EQ(match.length, text.size()) << "form " << i;
  }
}

TEST(EmojiPattern, WhatIsNotAnEmoji) {
  const auto& pattern = emojiRegEx();
  for (const QString& text :
       {QStringLiteral("0"), QStringLiteral("7"), QStringLiteral("#"), QStringLiteral("*"),
        u16(u"\U0001F1E9"), QStringLiteral("a"), QString(QChar(0xFE0F)), QString(QChar(0x200D)),
        QString(QChar(0xD83D)), u16(u"\u20E3")}) {
    EXPECT_FALSE(pattern.containsMatch(text)) << text.toStdString();
  }
  // A selector after a character that takes none is not part of the match.
  EXPECT_EQ(pattern.matchLengthAt(u16(u"\U0001F600\uFE0F"), 0), 2);
  EXPECT_EQ(pattern.matchLengthAt(u16(u"\u2B50\uFE0F"), 0), 1);
  // No selector between a modifier base and its skin tone.
  EXPECT_EQ(pattern.matchLengthAt(u16(u"\u261D\uFE0F\U0001F3FB"), 0), 2);
  EXPECT_EQ(pattern.matchLengthAt(u16(u"\u261D\U0001F3FB"), 0), 3);
  // Two regional indicators that are no recommended flag: only nothing.
  EXPECT_FALSE(pattern.containsMatch(u16(u"\U0001F1E6\U0001F1E6")));
}

TEST(EmojiFunctions, StripEmojis) {
  struct Case {
    const char16_t* input;
    const char16_t* expected;
  };
  const Case cases[] = {
      // A family in one match, no joiner left behind.
      {u"a\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466b", u"ab"},
      // Plain-text symbols count without U+FE0F.
      {u"\u00A9 2024 Mervo\u2122", u" 2024 Mervo"},
      {u"\u00A9\uFE0F!", u"!"},
      // A digit with U+20E3, and the full keycap.
      {u"1\u20E3 2\uFE0F\u20E3 3", u"  3"},
      // The selector after a character that takes none stays.
      {u"\U0001F600\uFE0Fx", u"\uFE0Fx"},
      // The heart and its sequences: each removed whole.
      {u"\u2764\uFE0F\u200D\U0001F525 \u2764 \u2764\uFE0F", u"  "},
      // Skin tone, flag, subdivision flag.
      {u"\U0001F44D\U0001F3FD\U0001F1E9\U0001F1EA\U0001F3F4\U000E0067\U000E0062\U000E0065"
       u"\U000E006E\U000E0067\U000E007F.",
       u"."},
      // The rainbow flag also without its selector.
      {u"\U0001F3F3\u200D\U0001F308", u""},
      {u"#1 * 9", u"#1 * 9"},
      {u"\U0001F1E9x", u"\U0001F1E9x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stripEmojis(u16(c.input)), u16(c.expected)) << u16(c.input).toStdString();
  }
  EXPECT_EQ(stripEmojis(std::nullopt), QString());
  EXPECT_FALSE(stripEmojis(std::nullopt).isNull());
  EXPECT_EQ(stripEmojis(QString()), QString());
}

TEST(EmojiFunctions, HasOnlyEmojis) {
  struct Case {
    const char16_t* input;
    bool expected;
  };
  const Case cases[] = {
      {u"\U0001F44D\U0001F3FD \U0001F389", true},
      {u"\U0001F44Dok", false},
      {u"\U0001F44D ok", false},
      {u"", true},
      {u"   ", true},
      // Only U+0020 is removed: other white space is a cluster without emoji.
      {u"\U0001F44D\t\U0001F44D", false},
      {u"\U0001F44D\u00A0", false},
      {u"\u00A9\u2122", true},
      {u"\U0001F468\u200D\U0001F469\u200D\U0001F467", true},
      {u"1", false},
      // A cluster that holds an emoji somewhere counts.
      {u"\U0001F600\u0301", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hasOnlyEmojis(u16(c.input)), c.expected) << u16(c.input).toStdString();
  }
}

TEST(EmojiFunctions, GraphemeClusters) {
  const QString text = u16(u"e\u0301a\U0001F44D\U0001F3FD\U0001F1E9\U0001F1EA\r\n");
  const QStringList clusters = graphemeClusters(text);
  ASSERT_EQ(clusters.size(), 5);
  EXPECT_EQ(clusters.at(0), u16(u"e\u0301"));
  EXPECT_EQ(clusters.at(2), u16(u"\U0001F44D\U0001F3FD"));
  EXPECT_EQ(clusters.at(3), u16(u"\U0001F1E9\U0001F1EA"));
  EXPECT_EQ(clusters.at(4), QStringLiteral("\r\n"));
  EXPECT_TRUE(graphemeClusters(QString()).isEmpty());
}

}  // namespace
}  // namespace mervo::emoji_test
