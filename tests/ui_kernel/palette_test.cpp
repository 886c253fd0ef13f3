/*
 * Checks the colours that the light, dark and base palettes give for contact initials, trust and
 * online status, tenants and a company theme. The palettes are shared instances and the company
 * colours live in CustomColors, which is process-wide too, so the fixture resets it around the
 * tests. Expected values are ARGB words compared through rgba(), so a wrong alpha fails as well.
 */
#include "model/contact.h"
#include "model/tenant.h"
#include "ui/theme/platform_colors.h"

#include <gtest/gtest.h>

namespace mervo::palette_test {
namespace {

class PaletteTest : public ::testing::Test {
 protected:
  // One test below installs a company theme; without a reset on both sides its colours could reach
  // another test in the same process.
  void SetUp() override { CustomColors::resetForTests(); }
  void TearDown() override { CustomColors::resetForTests(); }
  const PlatformColors& light = LightThemeColors::instance();
  const PlatformColors& dark = DarkThemeColors::instance();
};

TEST_F(PaletteTest, InitialColours) {
  // The first letter decides, whatever its case or accent: É, é, E and e give one colour. Digits,
  // symbols, emoji and empty text share 0xFFAD5943, but so does "zora", so that value alone does
  // not mark a non-letter.
  const std::pair<QString, QRgb> cases[] = {
      {QString::fromUtf8("Émile"), 0xFF6943AD},
      {QString::fromUtf8("élan"), 0xFF6943AD},
      {"Eva", 0xFF6943AD},
      {"e", 0xFF6943AD},
      {"4711", 0xFFAD5943},
      {"1a", 0xFFAD5943},  // "1" after the first unit: digits only
      {"zora", 0xFFAD5943},
      {"#tag", 0xFFAD5943},
      {"@bot", 0xFFAD5943},
      {"", 0xFFAD5943},
      {QString::fromUtf8("\U0001F600"), 0xFFAD5943},
      {QString::fromUtf8("\U0001F600x"), 0xFFAD5943},
      {"anna", 0xFFAD439E},
      {"Gustav", 0xFF464AAE},
      {"!", 0xFFAD5943},
  };
  for (const auto& [text, color] : cases) {
    EXPECT_EQ(light.colorForContactInitial(text).rgba(), color) << text.toStdString();
  }
  EXPECT_EQ(light.contactInitialColors().size(), 28);
  EXPECT_EQ(PlatformColors().colorForContactInitial("anna").rgba(), 0xFFAD439E);
}

TEST_F(PaletteTest, DarkUsesTheLighterColourAndBuildsTheGradientOnIt) {
  EXPECT_EQ(dark.colorForContactInitial("anna").rgba(), 0xFFC66CB9);
  EXPECT_EQ(light.lighterColorForContactInitial("anna").rgba(), 0xFFC66CB9);
  const auto lightStops = light.gradientColorsForContactInitials("anna");
  // The stops are the middle colour scaled by 1.1, 1.05, 1, 0.9 and 0.8 with fractions cut off.
  // Red 0xAD is 173: 173 * 1.1 = 190.3 gives 190 (0xBE), and 173 * 0.8 = 138.4 gives 138 (0x8A).
  const std::vector<QRgb> expected = {0xFFBE49AD, 0xFFB546A5, 0xFFAD439E, 0xFF9B3C8E, 0xFF8A357E};
  ASSERT_EQ(lightStops.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lightStops[i].rgba(), expected[i]);
  const auto darkStops = dark.gradientColorsForContactInitials("anna");
  EXPECT_EQ(darkStops[2].rgba(), 0xFFC66CB9);
  // 198 is 0xC6, the red of the dark middle stop; 217.8 is cut to 217, so rounding up would fail
  // here.
  EXPECT_EQ(darkStops[0].red(), int(198 * 1.1));
  const QGradientStops stops = light.gradientForContactInitials("anna").stops();
  ASSERT_EQ(stops.size(), 5);
  EXPECT_DOUBLE_EQ(stops[0].first, 0.1);
  EXPECT_DOUBLE_EQ(stops[4].first, 0.9);
}

TEST_F(PaletteTest, OnlyDividerAndBlockUnblockDifferBetweenLightAndDark) {
  const auto l = light.namedColors();
  const auto d = dark.namedColors();
  ASSERT_EQ(l.size(), d.size());
  QStringList differing;
  // Entries are compared by index, so both palettes must list their names in the same order; the
  // size check above keeps d[i] in range.
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i].second != d[i].second) differing << l[i].first;
  }
  EXPECT_EQ(differing, (QStringList{"dividerColor", "blockUnblockColor"}));
  EXPECT_EQ(light.dividerColor().rgba(), 0x40B6BABF);
  EXPECT_EQ(dark.dividerColor().rgba(), 0x20F9FAFB);
  EXPECT_EQ(PlatformColors().blockUnblockColor().rgba(), 0xFFE6E8EB);
}

TEST_F(PaletteTest, TrustAndOnlineStatus) {
  // A missing status must give the same grey as the unspecified one.
  const std::pair<std::optional<TrustStatus>, QRgb> trust[] = {
      {TrustStatus::unspecified, 0xFF9DA1A6},
      {TrustStatus::untrusted, 0xFFF44336},
      {TrustStatus::messageExchanged, 0xFFF8C742},
      {TrustStatus::verified, 0xFF2196F3},
      {std::nullopt, 0xFF9DA1A6},
  };
  for (const auto& [status, color] : trust)
    EXPECT_EQ(light.trustColorForTrustStatus(status).rgba(), color);
  const std::pair<OnlineStatus, QRgb> online[] = {
      {OnlineStatus::unspecified, 0xFFB6BABF}, {OnlineStatus::online, 0xFF4CAF50},
      {OnlineStatus::writing, 0xFF4CAF50},     {OnlineStatus::ooo, 0xFFB6BABF},
      {OnlineStatus::idle, 0xFFFF9800},        {OnlineStatus::away, 0xFF232323},
      {OnlineStatus::dnd, 0xFFF44336},         {OnlineStatus::invisible, 0xFFFFFFFF},
      {OnlineStatus::offline, 0xFFB6BABF},
  };
  for (const auto& [status, color] : online)
    EXPECT_EQ(light.onlineStatusColorForStatus(status).rgba(), color);
  EXPECT_EQ(light.onlineStatusColorForContact(nullptr).rgba(), 0xFFB6BABF);
}

TEST_F(PaletteTest, CompanyColoursAreReadAtEveryCall) {
  AppTheme company;
  company.accentColor = QColor::fromRgba(0xFF112233);
  company.seedColor = QColor::fromRgba(0xFF445566);
  company.darkSeedColor = QColor::fromRgba(0xFF778899);
  company.trustUntrusted = QColor::fromRgba(0xFF010203);
  CustomColors::instance().setTheme(company);
  // The accent wins over both seed colours: 0xFF445566 and 0xFF778899 are set above, yet the two
  // seed getters return the accent.
  EXPECT_EQ(light.seedColor().rgba(), 0xFF112233);
  EXPECT_EQ(dark.darkSeedColor().rgba(), 0xFF112233);
  EXPECT_EQ(light.accentColor().rgba(), 0xFF112233);
  // The dark accent does not follow the company accent, and the verified colour, which this
  // company theme does not set, keeps its usual blue.
  EXPECT_EQ(light.darkAccentColor().rgba(), 0xFF129177);
  EXPECT_EQ(light.trustColorForTrustStatus(TrustStatus::verified).rgba(), 0xFF2196F3);
  EXPECT_EQ(light.trustColorForTrustStatus(TrustStatus::untrusted).rgba(), 0xFF010203);
  CustomColors::instance().setTheme(CustomColors::defaultTheme());
  EXPECT_EQ(light.seedColor().rgba(), 0xFF129177);
}

TEST_F(PaletteTest, TenantColoursAgreeWithTheTenantModel) {
  for (const QString ident : {"ba", "default", "BA"}) {
    const Tenant tenant = Tenant::fromIdent(ident);
    EXPECT_EQ(light.colorForTenant(ident), tenant.backgroundColor()) << ident.toStdString();
    EXPECT_EQ(light.foregroundColorForTenant(ident), tenant.foregroundColor());
  }
  EXPECT_EQ(light.colorForTenant("ba").rgba(), 0xFF0C479D);
  EXPECT_EQ(light.foregroundColorForTenant("x").rgba(), 0xFF000000);
}

}  // namespace
}  // namespace mervo::palette_test
