// The screenshots here draw shared widgets alone, with no account's data: they keep sample
// values of their own instead of the realistic account.
#include "support/ui/ui_fixture.h"
#include "ui/theme/bundled_fonts.h"
#include "ui/theme/platform_icons.h"

#include <QFontInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainterPath>
#include <QRawFont>

#include <iterator>
#include <map>
#include <set>

#include <gtest/gtest.h>

namespace mervo::icons_test {
namespace {

// The icon table is static and outlives a test, so it is emptied before and after. A test that
// needs names calls initIcons itself, and the tests of the empty table don't depend on which ran
// before them.
class IconsTest : public ::testing::Test {
 protected:
  void SetUp() override { PlatformIcons::clearForTests(); }
  void TearDown() override { PlatformIcons::clearForTests(); }
};

// The table test below expects the names to use as many font families as are listed here, so a
// font added to this list also needs at least one icon name that draws from it.
constexpr IconFont kIconFonts[] = {
    IconFont::materialIcons,      IconFont::materialIconsOutlined,   IconFont::materialIconsRound,
    IconFont::materialIconsSharp, IconFont::materialSymbolsOutlined, IconFont::ios};

// A glyph the font maps and that draws something (a converted outline can come out empty).
bool drawsGlyph(const QRawFont& font, char32_t codePoint) {
  if (!font.supportsCharacter(codePoint)) return false;
  // The string conversion makes a surrogate pair of a code point above 0xFFFF, so one character
  // can be two UTF-16 units but must still give one glyph. Index 0 is the font's missing glyph and
  // does not count.
  const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&codePoint, 1));
  return glyphs.size() == 1 && glyphs[0] != 0 && !font.pathForGlyph(glyphs[0]).isEmpty();
}

TEST_F(IconsTest, BundledTextFontCoversCentralEuropeanLetters) {
  const QStringList families = loadBundledFonts();
  EXPECT_TRUE(families.contains(textFontFamily()));
  EXPECT_TRUE(families.contains(codeFontFamily()));
  for (const IconFont font : kIconFonts) EXPECT_TRUE(families.contains(iconFontFamily(font)));
  // The raw font reads this one file. A QFont could borrow a missing letter from another family
  // and hide the gap.
  const QRawFont lato(QStringLiteral(":/fonts/Lato-Regular.ttf"), 14);
  ASSERT_TRUE(lato.isValid());
  for (const QChar c : QString::fromUtf8("ŞĞİőřł"))
    EXPECT_TRUE(lato.supportsCharacter(c)) << int(c.unicode());
  // QFontInfo tells which face was really matched, not which was asked for. A missing semibold
  // face would show here as another style name.
  const QFontInfo code(QFont(codeFontFamily(), 14, QFont::DemiBold));
  EXPECT_EQ(code.family(), codeFontFamily());
  EXPECT_EQ(code.styleName(), "Semibold");
}

// Each weight of the text font finds its own face, italics included: the web faces gave Thin the
// weight of Light.
TEST_F(IconsTest, EveryLatoWeightFindsItsOwnFace) {
  loadBundledFonts();
  // The family's style names are shifted against Qt's weight names: Qt's Thin is the face called
  // Hairline, and the face called Thin belongs to ExtraLight. Matching the two by name would pick
  // the wrong face.
  const std::pair<QFont::Weight, const char*> faces[] = {
      {QFont::Thin, "Hairline"},  {QFont::ExtraLight, "Thin"}, {QFont::Light, "Light"},
      {QFont::Normal, "Regular"}, {QFont::Medium, "Medium"},   {QFont::DemiBold, "Semibold"},
      {QFont::Bold, "Bold"},      {QFont::ExtraBold, "Heavy"}, {QFont::Black, "Black"}};
  for (const auto& [weight, style] : faces) {
    for (const bool italic : {false, true}) {
      QFont font(textFontFamily(), 14, weight, italic);
      const QFontInfo info(font);
      EXPECT_EQ(info.family(), textFontFamily());
      const QString name = QString::fromLatin1(style);
      // The italic of the regular weight is called just "Italic", while the others add the word to
      // their own name, as in "Bold Italic".
      const QString expected = !italic ? name : name == "Regular" ? "Italic" : name + " Italic";
      EXPECT_EQ(info.styleName(), expected) << int(weight);
      EXPECT_EQ(info.italic(), italic) << style;
    }
  }
}

// The faces are read in place and their pages given back once the first frame is drawn: a face
// first drawn with after that reads the same outlines as a copy of its file.
TEST_F(IconsTest, FacesDrawAsTheirFilesAfterTheirPagesAreGivenBack) {
  loadBundledFonts();
  releaseBundledFontPages();
  releaseBundledFontPages();  // once only: the second finds nothing left
  const struct {
    QString family;
    QString file;
    char32_t codePoint;
  } faces[] = {
      {textFontFamily(), QStringLiteral(":/fonts/Lato-Regular.ttf"), U'Ş'},
      {iconFontFamily(IconFont::materialIcons), iconFontFile(IconFont::materialIcons), 0xe8b6}};
  for (const auto& face : faces) {
    QFont font(face.family);
    font.setPixelSize(37);  // a size no other case set up an engine for
    // One raw font comes from the registered family, whose pages were given back, the other is
    // loaded separately from the same resource file. Equal outlines show that the registered face
    // can still be read.
    const QRawFont registered = QRawFont::fromFont(font);
    const QRawFont copy(face.file, 37);
    ASSERT_TRUE(registered.isValid() && copy.isValid()) << face.file.toStdString();
    const QString text = QString::fromUcs4(&face.codePoint, 1);
    const QList<quint32> glyphs = registered.glyphIndexesForString(text);
    // An assertion that ends the test, because the lines below take the first element.
    ASSERT_EQ(glyphs.size(), 1);
    // With the same glyph indexes in both fonts, one index can be used to fetch both outlines.
    ASSERT_EQ(copy.glyphIndexesForString(text), glyphs);
    // Two empty outlines would also be equal, so the comparison below means something only after
    // this check.
    EXPECT_FALSE(registered.pathForGlyph(glyphs[0]).isEmpty());
    EXPECT_EQ(registered.pathForGlyph(glyphs[0]), copy.pathForGlyph(glyphs[0]))
        << face.file.toStdString();
  }
}

TEST_F(IconsTest, AllNamesResolveToAGlyphOfTheirBundledFont) {
  EXPECT_TRUE(PlatformIcons::icons().empty());
  PlatformIcons::initIcons();
  // The exact count has to be changed along with the table when a name is added or removed.
  ASSERT_EQ(PlatformIcons::icons().size(), 190u);
  std::map<QString, QRawFont> fonts;
  for (const IconFont font : kIconFonts) {
    const QRawFont raw(iconFontFile(font), 24);
    ASSERT_TRUE(raw.isValid()) << iconFontFile(font).toStdString();
    // Table entries name their font by family, so the family written in the file has to be the one
    // iconFontFamily gives; the map below is keyed by it.
    EXPECT_EQ(raw.familyName(), iconFontFamily(font));
    fonts[iconFontFamily(font)] = raw;
  }
  std::set<QString> familiesUsed;
  for (const auto& [name, glyph] : PlatformIcons::icons()) {
    // Ends the test on an unknown family, since the map's index operator would insert an invalid
    // font for it and go on.
    ASSERT_TRUE(fonts.count(glyph.family)) << name.toStdString();
    EXPECT_TRUE(drawsGlyph(fonts[glyph.family], glyph.codePoint)) << name.toStdString();
    familiesUsed.insert(glyph.family);
  }
  // A font that no name uses is noticed here: the set of families must be as large as the list of
  // fonts.
  EXPECT_EQ(familiesUsed.size(), std::size(kIconFonts));
  EXPECT_EQ(PlatformIcons::glyphFor("forward")->family, iconFontFamily(IconFont::ios));
  EXPECT_EQ(*PlatformIcons::glyphFor("money_bag"),
            (IconGlyph{0xF3EE, iconFontFamily(IconFont::materialSymbolsOutlined)}));
  EXPECT_EQ(PlatformIcons::glyphFor("warning")->family,
            iconFontFamily(IconFont::materialIconsRound));
  EXPECT_EQ(*PlatformIcons::glyphFor("done"), *PlatformIcons::glyphFor("voip_accept"));
  EXPECT_EQ(*PlatformIcons::glyphFor("trellan"),
            (IconGlyph{0xEA35, iconFontFamily()}));  // eco, the leaf
  // The wrench of unknown names.
  EXPECT_TRUE(
      drawsGlyph(fonts[iconFontFamily()], PlatformIcons::resolve("?", {}, {}).glyph.codePoint));
  // A second call adds nothing and loses nothing, so the count stays at 190.
  PlatformIcons::initIcons();
  EXPECT_EQ(PlatformIcons::icons().size(), 190u);
}

TEST_F(IconsTest, NavigateForwardDrawsTheChevronForwardGlyph) {
  PlatformIcons::initIcons();
  EXPECT_EQ(*PlatformIcons::glyphFor("navigate_forward"),
            *PlatformIcons::glyphFor("chevron_forward"));
  const QImage forward = PlatformIcons::pixmap("navigate_forward", Qt::black).toImage();
  const QImage chevron = PlatformIcons::pixmap("chevron_forward", Qt::black).toImage();
  EXPECT_EQ(forward, chevron);
  // Guards against a comparison that passes for the wrong reason: if unknown names gave the same
  // fallback picture for all three, the two forward icons would be equal as well. The blank image
  // below rules out that both drew nothing.
  EXPECT_NE(forward, PlatformIcons::pixmap("chevron_back", Qt::black).toImage());
  QImage blank(forward.size(), forward.format());
  blank.fill(Qt::transparent);
  EXPECT_NE(forward, blank);
}

// This lookup goes by the published name of the glyph and works without initIcons, which is not
// called here. An unknown or empty name gives no value, where resolve would give the wrench.
TEST_F(IconsTest, OutlinedGlyphsByPublishedName) {
  const QRawFont font(iconFontFile(IconFont::materialIconsOutlined), 24);
  for (const char* name : {"eco", "groups", "trending_up", "cloud", "water_drop", "bolt",
                           "recycling", "auto_awesome", "10k", "zoom_out"}) {
    const auto glyph = PlatformIcons::outlined(QString::fromLatin1(name));
    ASSERT_TRUE(glyph) << name;
    EXPECT_EQ(glyph->family, iconFontFamily(IconFont::materialIconsOutlined));
    EXPECT_TRUE(drawsGlyph(font, glyph->codePoint)) << name;
  }
  EXPECT_EQ(PlatformIcons::outlined("eco")->codePoint, 0xEA35u);
  EXPECT_FALSE(PlatformIcons::outlined("leaf"));
  EXPECT_FALSE(PlatformIcons::outlined(""));
  EXPECT_FALSE(PlatformIcons::outlined("zzz"));
}

TEST_F(IconsTest, UnknownNamesAndAnyNameBeforeInitGiveTheRedWrenchAtTheDefaultSize) {
  // "search" is a known name, but the table is still empty. The fallback ignores the caller's blue
  // and 40 and takes its own red and 24, so it stands out wherever it appears.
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
  // ColorIcon has a size() of its own that hides the widget's. The icon is 22 and the widget
  // around it 30 by 30, so the base class has to be named to get the outer size.
  EXPECT_EQ(icon.QWidget::size(), QSize(30, 30));
  EXPECT_EQ(icon.size(), 22);
  // No parent is given, so the test owns the returned widget and holds it in a unique_ptr.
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
    // Eight cells to a row: number 17 goes to row 2, column 1. The 190 names fill 24 rows, the
    // last one with six cells.
    grid->addWidget(cell, i / 8, i % 8);
    ++i;
  }
  sheet.resize(1400, 900);
  EXPECT_FALSE(test::writeGrab(&sheet, "icons_all").isEmpty());
}

}  // namespace
}  // namespace mervo::icons_test
