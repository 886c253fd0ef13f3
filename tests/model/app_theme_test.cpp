/*
 * Checks the three ways to build a theme, from JSON, from a protobuf message and from legacy
 * company settings, and how it is written back to JSON. The sources treat a missing colour
 * differently: JSON fills in a default, protobuf gives transparent black, and the legacy settings
 * leave it absent. In JSON a colour is the decimal text of its packed ARGB number, while the
 * legacy settings use hex strings in the manner of CSS.
 */
#include "model/app_theme.h"

#include "functions/errors.h"

#include "net/mervo/pb/theme.pb.h"
#include "net/mervo/pb/util.pb.h"

#include <gtest/gtest.h>

namespace mervo::app_theme_test {
namespace {

namespace pb = ::net::mervo::pb;

// Packs a colour into 0xAARRGGBB. An absent colour stays an empty optional, which equals no
// number, so comparing with a literal also checks that the colour is there, even for 0x00000000.
std::optional<QRgb> argb(const std::optional<QColor>& color) {
  if (!color) return std::nullopt;
  return color->rgba();
}

TEST(AppThemeTest, EmptyJsonReadsAsTheDefaultTheme) {
  const AppTheme t = AppTheme::fromJson(parseJson(QByteArrayView("{}")));
  EXPECT_EQ(t.name, QStringLiteral("ORVANO"));
  EXPECT_EQ(argb(t.accentColor), 0xFF129177u);
  EXPECT_EQ(argb(t.darkAccentColor), 0xFF129177u);
  EXPECT_EQ(argb(t.seedColor), 0xFF129177u);
  EXPECT_EQ(argb(t.darkSeedColor), 0xFF129177u);
  EXPECT_EQ(argb(t.bubbleColor), 0xFF009BAFu);
  EXPECT_EQ(argb(t.trustUnknown), 0xFF9DA1A6u);
  EXPECT_EQ(argb(t.trustUntrusted), 0xFFF44336u);
  EXPECT_EQ(argb(t.trustMessageExchanged), 0xFFF8C742u);
  EXPECT_EQ(argb(t.trustVerified), 0xFF2196F3u);
  EXPECT_FALSE(t.defaultChatBackground);
  // Null reads like missing.
  const AppTheme nulls = AppTheme::fromJson(parseJson(QByteArrayView(
      R"({"name":null,"accentColor":null,"trustVerified":null,"defaultChatBackground":null})")));
  // The JSON above sets some keys to null and leaves the others out, and the whole theme still
  // equals the one read from {}.
  EXPECT_EQ(nulls, t);
}

TEST(AppThemeTest, NonNumericColourIsAbsentAndWritesNullWhichReadsBackAsDefault) {
  const AppTheme t = AppTheme::fromJson(
      parseJson(QByteArrayView(R"({"accentColor":"teal","bubbleColor":"4278190080","extra":1})")));
  // Text that is not a number gives no colour at all. The default is kept for keys that are
  // missing or null, as seedColor shows below.
  EXPECT_FALSE(t.accentColor);
  // 4278190080 is 0xFF000000, opaque black. The unknown key "extra" does not disturb the reading.
  EXPECT_EQ(argb(t.bubbleColor), 0xFF000000u);
  EXPECT_EQ(argb(t.seedColor), 0xFF129177u);

  const Json written = t.toJson();
  EXPECT_TRUE(written.at("accentColor").is_null());
  EXPECT_EQ(argb(AppTheme::fromJson(written).accentColor), 0xFF129177u);

  // A number where the colour text belongs is a wrong JSON type.
  EXPECT_THROW(AppTheme::fromJson(parseJson(QByteArrayView(R"({"accentColor":4278190080})"))),
               JsonReadError);
}

TEST(AppThemeTest, JsonRoundTripKeepsEveryColourAndTheBackground) {
  AppTheme t;
  t.name = QStringLiteral("ACME");
  // The values reach the edges of the packed number: all bits clear, all bits set, and alpha
  // values with and without the top bit.
  t.accentColor = QColor::fromRgba(0xFF000001);
  t.darkAccentColor = QColor::fromRgba(0x80000002);
  t.seedColor = QColor::fromRgba(0x00000000);
  t.darkSeedColor = QColor::fromRgba(0xFFFFFFFF);
  t.bubbleColor = QColor::fromRgba(0x12345678);
  t.trustUnknown = QColor::fromRgba(0xFF9DA1A6);
  t.trustUntrusted = QColor::fromRgba(0x01020304);
  t.trustMessageExchanged = QColor::fromRgba(0xFEDCBA98);
  t.trustVerified = QColor::fromRgba(0x7F7F7F7F);
  // The explicit length is needed because the data contains a zero byte, at which a plain C string
  // would end.
  t.defaultChatBackground = QByteArray("\x89PNG\x00\x01", 6);
  const Json json = t.toJson();
  // Colours are written as unsigned decimals: 0x80000002 becomes 2147483650, which would come out
  // negative as a signed 32-bit number. The six background bytes become eight Base64 characters.
  EXPECT_EQ(toJsonBytes(json),
            QByteArray(R"({"name":"ACME","accentColor":"4278190081",)"
                       R"("darkAccentColor":"2147483650","seedColor":"0",)"
                       R"("darkSeedColor":"4294967295","bubbleColor":"305419896",)"
                       R"("trustUnknown":"4288520614","trustUntrusted":"16909060",)"
                       R"("trustMessageExchanged":"4275878552","trustVerified":"2139062143",)"
                       R"("defaultChatBackground":"iVBORwAB"})"));
  EXPECT_EQ(AppTheme::fromJson(json), t);

  // A default-constructed theme has the default name but no colours; the colour defaults come in
  // only when JSON is read.
  AppTheme empty;
  EXPECT_EQ(toJsonBytes(empty.toJson()),
            QByteArray(R"({"name":"ORVANO","accentColor":null,"darkAccentColor":null,)"
                       R"("seedColor":null,"darkSeedColor":null,"bubbleColor":null,)"
                       R"("trustUnknown":null,"trustUntrusted":null,)"
                       R"("trustMessageExchanged":null,"trustVerified":null,)"
                       R"("defaultChatBackground":null})"));
}

TEST(AppThemeTest, FromPbUnsetColoursAreTransparentBlack) {
  pb::Theme theme;
  pb::Color* bubble = theme.mutable_bubble();
  bubble->set_alpha(0x1FF);  // low 8 bits only
  bubble->set_red(0x0C);
  bubble->set_green(0x47);
  bubble->set_blue(0x9D);
  const AppTheme t = AppTheme::fromPb(theme);
  EXPECT_EQ(t.name, QString());
  // 0x1FF is cut to its low byte 0xFF, so the bubble comes out opaque.
  EXPECT_EQ(argb(t.bubbleColor), 0xFF0C479Du);
  for (const auto& c :
       {t.accentColor, t.darkAccentColor, t.seedColor, t.darkSeedColor, t.trustUnknown,
        t.trustUntrusted, t.trustMessageExchanged, t.trustVerified}) {
    // An unset protobuf colour has zero in all four channels, so the result is a present colour of
    // value 0, neither absent nor the JSON default.
    EXPECT_EQ(argb(c), 0x00000000u);
  }
  EXPECT_FALSE(t.defaultChatBackground);

  theme.set_name("ACME");
  theme.mutable_trust_verified()->set_alpha(0x80);
  theme.mutable_trust_verified()->set_blue(0x10);
  theme.set_default_chat_background(std::string("\x00\x01", 2));
  const AppTheme full = AppTheme::fromPb(theme);
  EXPECT_EQ(full.name, QStringLiteral("ACME"));
  // Channels left unset stay 0, so alpha 0x80 and blue 0x10 alone give 0x80000010.
  EXPECT_EQ(argb(full.trustVerified), 0x80000010u);
  EXPECT_EQ(full.defaultChatBackground, QByteArray("\x00\x01", 2));
}

TEST(AppThemeTest, FromLegacyMapsTheFiveCssColours) {
  const AppTheme only =
      AppTheme::fromLegacy(parseJson(QByteArrayView(R"({"torv_company_colorMain":"#0C479D"})")));
  EXPECT_EQ(only.name, QStringLiteral("BUSINESSLegacy"));
  // The main colour fills three fields at once: accent, dark accent and bubble. The fields fed by
  // the other four settings stay empty.
  EXPECT_EQ(argb(only.accentColor), 0xFF0C479Du);
  EXPECT_EQ(argb(only.darkAccentColor), 0xFF0C479Du);
  EXPECT_EQ(argb(only.bubbleColor), 0xFF0C479Du);
  for (const auto& c : {only.seedColor, only.darkSeedColor, only.trustUnknown, only.trustUntrusted,
                        only.trustMessageExchanged, only.trustVerified}) {
    EXPECT_FALSE(c);
  }
  EXPECT_FALSE(only.defaultChatBackground);

  const AppTheme all = AppTheme::fromLegacy(parseJson(QByteArrayView(
      R"({"torv_company_colorMain":"12AB34","torv_company_colorAction":"#8012AB34",)"
      R"("torv_company_colorSecLevelLow":"#ff0000","torv_company_colorSecLevelMed":"FFF",)"
      R"("torv_company_colorSecLevelHigh":"0000ff00"})")));
  // The leading # is optional. Six digits get an opaque alpha in front, so 12AB34 becomes
  // 0xFF12AB34, while eight digits already bring their own alpha.
  EXPECT_EQ(argb(all.accentColor), 0xFF12AB34u);
  EXPECT_EQ(argb(all.seedColor), 0x8012AB34u);
  EXPECT_EQ(argb(all.darkSeedColor), 0x8012AB34u);
  EXPECT_EQ(argb(all.trustUnknown), 0xFFFF0000u);
  // The low level feeds two fields, unknown and untrusted, just as the action colour feeds both
  // seeds.
  EXPECT_EQ(argb(all.trustUntrusted), 0xFFFF0000u);
  EXPECT_EQ(argb(all.trustMessageExchanged), 0x00000FFFu);  // no "ff" for 3 characters
  EXPECT_EQ(argb(all.trustVerified), 0x0000FF00u);

  // Bad hex digits throw here, whereas bad colour text in the JSON format reads as an absent
  // colour.
  EXPECT_THROW(
      AppTheme::fromLegacy(parseJson(QByteArrayView(R"({"torv_company_colorAction":"#zz0000"})"))),
      FormatError);
}

}  // namespace
}  // namespace mervo::app_theme_test
