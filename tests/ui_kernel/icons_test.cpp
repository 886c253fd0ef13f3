#include "support/ui/ui_fixture.h"
#include "ui/theme/bundled_fonts.h"
#include "ui/theme/platform_icons.h"

#include <QGridLayout>
#include <QLabel>
#include <QRawFont>

#include <gtest/gtest.h>

namespace mervo::icons_test {
namespace {

class IconsTest : public ::testing::Test {
 protected:
  void SetUp() override { PlatformIcons::clearForTests(); }
  void TearDown() override { PlatformIcons::clearForTests(); }
};

TEST_F(IconsTest, BundledTextFontCoversCentralEuropeanLetters) {
  const QStringList families = loadBundledFonts();
  EXPECT_TRUE(families.contains(textFontFamily()));
  EXPECT_TRUE(families.contains(codeFontFamily()));
  EXPECT_TRUE(families.contains(iconFontFamily()));
  const QRawFont lato(QStringLiteral(":/fonts/Lato-Regular.ttf"), 14);
  ASSERT_TRUE(lato.isValid());
  for (const QChar c : QString::fromUtf8("ŞĞİőřł")) EXPECT_TRUE(lato.supportsCharacter(c)) << int(c.unicode());
  EXPECT_TRUE(QRawFont(QStringLiteral(":/fonts/FiraCode-SemiBold.ttf"), 14).isValid());
}

TEST_F(IconsTest, AllNamesResolveToAGlyphOfTheBundledFont) {
  EXPECT_TRUE(PlatformIcons::icons().empty());
  PlatformIcons::initIcons();
  ASSERT_EQ(PlatformIcons::icons().size(), 190u);
  const QRawFont font(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"), 24);
  ASSERT_TRUE(font.isValid());
  for (const auto& [name, glyph] : PlatformIcons::icons()) {
    EXPECT_TRUE(font.supportsCharacter(glyph.codePoint)) << name.toStdString();
    EXPECT_EQ(glyph.family, iconFontFamily());
  }
  EXPECT_EQ(*PlatformIcons::glyphFor("navigate_forward"), *PlatformIcons::glyphFor("chevron_forward"));
  EXPECT_EQ(*PlatformIcons::glyphFor("done"), *PlatformIcons::glyphFor("voip_accept"));
  EXPECT_EQ(PlatformIcons::glyphFor("trellan")->codePoint, 0xEA35u);  // eco, the leaf
  PlatformIcons::initIcons();
  EXPECT_EQ(PlatformIcons::icons().size(), 190u);
}

TEST_F(IconsTest, UnknownNamesAndAnyNameBeforeInitGiveTheRedWrenchAtTheDefaultSize) {
  const IconSpec early = PlatformIcons::resolve("search", QColor(Qt::blue), 40);
  EXPECT_EQ(early.glyph.codePoint, 0xE869u);
  EXPECT_EQ(early.color.rgba(), 0xFFF44336);
  EXPECT_EQ(early.size, 24);
  EXPECT_FALSE(PlatformIcons::glyphFor("search"));
  PlatformIcons::initIcons();
  const IconSpec unknown = PlatformIcons::resolve("no_such_icon", QColor(Qt::blue), 40);
  EXPECT_EQ(unknown.glyph.codePoint, 0xE869u);
  EXPECT_EQ(unknown.size, 24);
  EXPECT_FALSE(PlatformIcons::glyphFor("no_such_icon"));
  const IconSpec known = PlatformIcons::resolve("search", QColor(Qt::blue), 40);
  EXPECT_EQ(known.size, 40);
  EXPECT_EQ(known.color, QColor(Qt::blue));
}

TEST_F(IconsTest, ColorIconAndInvertedBadgeSizes) {
  PlatformIcons::initIcons();
  ColorIcon icon("appearance", QColor::fromRgba(0xFF129177), 22);
  EXPECT_EQ(icon.QWidget::size(), QSize(30, 30));
  EXPECT_EQ(icon.size(), 22);
  std::unique_ptr<QWidget> inverted(PlatformIcons::icon("search", std::nullopt, true));
  EXPECT_EQ(inverted->objectName(), "invertedIcon");
  EXPECT_EQ(inverted->size(), QSize(30, 30));
  std::unique_ptr<QWidget> plain(PlatformIcons::icon("search", std::nullopt, false, 32));
  EXPECT_EQ(plain->size(), QSize(32, 32));
}

TEST_F(IconsTest, ScreenshotOfAllIcons) {
  test::UiFixture ui(1500, 1000);
  PlatformIcons::initIcons();
  QWidget sheet;
  sheet.setStyleSheet("background: white; color: black;");
  auto* grid = new QGridLayout(&sheet);
  int i = 0;
  for (const auto& [name, glyph] : PlatformIcons::icons()) {
    auto* cell = new QWidget(&sheet);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(2, 2, 2, 2);
    row->addWidget(PlatformIcons::icon(name, QColor(Qt::black)));
    auto* label = new QLabel(name);
    label->setFont(QFont(textFontFamily(), 8));
    row->addWidget(label);
    grid->addWidget(cell, i / 8, i % 8);
    ++i;
  }
  sheet.resize(1400, 900);
  EXPECT_FALSE(test::writeGrab(&sheet, "icons_all").isEmpty());
}

}  // namespace
}  // namespace mervo::icons_test
