/*
 * Checks the conversions between text and QColor. colorFromString reads decimal or 0x-prefixed
 * numbers and colorToString writes decimal ones, while colorFromCssColor reads bare or
 * "#"-prefixed hex digits. The tables pair an input with the packed 0xAARRGGBB value expected from
 * rgba(). The two readers treat bad text differently: colorFromString returns an empty optional,
 * whereas colorFromCssColor throws FormatError and returns nothing only when its argument is
 * absent.
 */
#include "functions/color_functions.h"

#include "functions/errors.h"

#include <gtest/gtest.h>

namespace mervo::color_functions_test {
namespace {

TEST(ColorFromStringTest, ReadsTheLow32BitsAsArgb) {
  struct Case {
    const char* text;
    QRgb argb;
  };
  const Case cases[] = {
      {"4294901760", 0xFFFF0000},  // opaque red
      {"+4294901760", 0xFFFF0000},
      {"4278190080", 0xFF000000},  // opaque black
      {"0", 0x00000000},
      {"2148676694", 0x80123456},
      {"0xFFFF0000", 0xFFFF0000},
      {"0xff00ff00", 0xFF00FF00},
      {"-1", 0xFFFFFFFF},
      {"-0x10", 0xFFFFFFF0},
      {"4294967296", 0x00000000},  // higher bits are ignored
      {"8589934591", 0xFFFFFFFF},
      {"0x1FFFF0000", 0xFFFF0000},
      {"18446744078004453376", 0xFFFF0000},  // 2^64 + 0xFFFF0000: beyond 64 bits too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto color = colorFromString(QString::fromUtf8(c.text));
    // Must be an ASSERT, since the lines after it dereference the optional.
    ASSERT_TRUE(color.has_value());
    EXPECT_EQ(color->rgba(), c.argb);
    // QColor's == compares the spec as well as the channels, so a colour held in another spec
    // would fail the comparison with QColor(255, 0, 0, 255) below.
    EXPECT_EQ(color->spec(), QColor::Rgb);
  }
  const auto red = colorFromString(QStringLiteral("4294901760"));
  EXPECT_EQ(*red, QColor(255, 0, 0, 255));
}

TEST(ColorFromStringTest, GivesNothingForTextThatIsNotAWholeNumber) {
  EXPECT_FALSE(colorFromString(std::nullopt));
  for (const char* text : {"", "red", "12a", "0x", "+", "-", "+-1", " 12", "12 ", "0xg1", "1.0",
                           "1e3", "\xEF\xBC\x91\xEF\xBC\x92" /* fullwidth 12 */}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(colorFromString(QString::fromUtf8(text)));
  }
}

TEST(ColorToStringTest, WritesTheDecimalArgbAndReadsBack) {
  EXPECT_FALSE(colorToString(std::nullopt));
  EXPECT_FALSE(colorToString(QColor()));
  EXPECT_EQ(colorToString(QColor(255, 0, 0)), QStringLiteral("4294901760"));
  EXPECT_EQ(colorToString(QColor(0, 0, 0, 0)), QStringLiteral("0"));
  // 0x00000001 has zero alpha and a blue of 1, so it shows that a fully transparent colour keeps
  // its channels on the way through the text.
  for (QRgb argb : {0xFFFF0000u, 0x80123456u, 0x00000001u, 0xFFFFFFFFu, 0x7F00FF80u}) {
    const auto text = colorToString(QColor::fromRgba(argb));
    ASSERT_TRUE(text);
    EXPECT_EQ(colorFromString(*text)->rgba(), argb);
  }
}

// "#FFF" has four characters, so no "ff" is put in front: it is read as the number 0xFFF, and its
// alpha and red are both 0.
TEST(ColorFromCssColorTest, PrefixesOpacityOnlyForSixOrSevenCharacters) {
  struct Case {
    const char* text;
    QRgb argb;
  };
  const Case cases[] = {
      {"#12AB34", 0xFF12AB34},  {"12AB34", 0xFF12AB34}, {"#8012AB34", 0x8012AB34},
      {"8012ab34", 0x8012AB34}, {"#FFF", 0x00000FFF},   {"#1", 0x00000001},
      {"1#2AB34", 0xFF12AB34},  // 7 characters: "ff" first, then the first "#" goes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto color = colorFromCssColor(QString::fromUtf8(c.text));
    ASSERT_TRUE(color);
    EXPECT_EQ(color->rgba(), c.argb);
  }
  EXPECT_FALSE(colorFromCssColor(std::nullopt));
  for (const char* bad : {"", "#", "#12AB3G", "red", "0x12AB34", "#12 AB34",
                          "##12AB34" /* only the first "#" is removed */}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(colorFromCssColor(QString::fromUtf8(bad)), FormatError);
  }
}

}  // namespace
}  // namespace mervo::color_functions_test
