// Every application font is bundled, regular and bold, under the family name the settings use,
// and draws the Turkish capitals of the sample itself.
#include "middleware/settings/appearance_settings.h"
#include "ui/theme/bundled_fonts.h"

#include <QFont>
#include <QRawFont>

#include <gtest/gtest.h>

namespace mervo::app_fonts_test {
namespace {

TEST(AppFontsTest, EachFamilyIsBundledInBothWeightsAndCoversLatinExtended) {
  const QStringList families = loadBundledFonts();
  for (AppFont font : font_functions::allFonts()) {
    const QString family = font_functions::appFontName(font);
    EXPECT_TRUE(families.contains(family)) << family.toStdString();
    for (QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
      QFont face(family);
      face.setWeight(weight);
      const QRawFont raw = QRawFont::fromFont(face);
      ASSERT_TRUE(raw.isValid()) << family.toStdString();
      EXPECT_EQ(raw.familyName(), family);
      EXPECT_EQ(raw.weight(), int(weight)) << family.toStdString();
      for (QChar c : QStringLiteral("\u015E\u011E\u0130a\u00E4")) {
        EXPECT_TRUE(raw.supportsCharacter(c)) << family.toStdString() << " U+" << std::hex
                                              << int(c.unicode());
      }
    }
  }
}

}  // namespace
}  // namespace mervo::app_fonts_test
