/*
 * Builds a colour scheme from built-in defaults, JSON, a protobuf message or a legacy
 * configuration, and writes it back as JSON. One table ties each JSON member to its field and
 * default and drives both JSON directions, while the other builders assign field by field. Each
 * builder fills a local theme and returns it whole, so an exception never leaves a caller with a
 * half-filled one.
 */
#include "model/app_theme.h"

#include "api/pb/wire_shared.h"
#include "functions/color_functions.h"

#include "net/mervo/pb/theme.pb.h"
#include "net/mervo/pb/util.pb.h"

#include <array>

namespace mervo {

// fromRgba keeps the alpha byte: 0xFF129177 becomes an opaque colour with red 18, green 145 and
// blue 119.
AppTheme AppTheme::defaultTheme() {
  AppTheme theme;
  theme.accentColor = QColor::fromRgba(kDefaultAccent);
  theme.darkAccentColor = QColor::fromRgba(kDefaultAccent);
  theme.seedColor = QColor::fromRgba(kDefaultAccent);
  theme.darkSeedColor = QColor::fromRgba(kDefaultAccent);
  theme.bubbleColor = QColor::fromRgba(kDefaultBubble);
  theme.trustUnknown = QColor::fromRgba(kDefaultTrustUnknown);
  theme.trustUntrusted = QColor::fromRgba(kDefaultTrustUntrusted);
  theme.trustMessageExchanged = QColor::fromRgba(kDefaultTrustMessageExchanged);
  theme.trustVerified = QColor::fromRgba(kDefaultTrustVerified);
  return theme;
}
namespace {

using ColorField = std::optional<QColor> AppTheme::*;

// A new colour needs a row and a larger array size below, and also its own line in defaultTheme,
// fromPb and fromLegacy, which do not use the table.
struct ColorKey {
  const char* key;
  ColorField field;
  QRgb defaultArgb;
};

// Key order is the JSON member order.
constexpr std::array<ColorKey, 9> kColorKeys = {{
    {"accentColor", &AppTheme::accentColor, AppTheme::kDefaultAccent},
    {"darkAccentColor", &AppTheme::darkAccentColor, AppTheme::kDefaultAccent},
    {"seedColor", &AppTheme::seedColor, AppTheme::kDefaultAccent},
    {"darkSeedColor", &AppTheme::darkSeedColor, AppTheme::kDefaultAccent},
    {"bubbleColor", &AppTheme::bubbleColor, AppTheme::kDefaultBubble},
    {"trustUnknown", &AppTheme::trustUnknown, AppTheme::kDefaultTrustUnknown},
    {"trustUntrusted", &AppTheme::trustUntrusted, AppTheme::kDefaultTrustUntrusted},
    {"trustMessageExchanged", &AppTheme::trustMessageExchanged,
     AppTheme::kDefaultTrustMessageExchanged},
    {"trustVerified", &AppTheme::trustVerified, AppTheme::kDefaultTrustVerified},
}};

}  // namespace

AppTheme AppTheme::fromJson(const Json& json) {
  const JsonReader r(json, "AppTheme");
  AppTheme theme;
  theme.name = r.optText("name").value_or(QStringLiteral("ORVANO"));
  for (const auto& c : kColorKeys) {
    // The default stands in only for an absent text. A text that is present but unreadable leaves
    // the field empty.
    const auto text = r.optText(c.key);
    theme.*c.field = text ? colorFromString(text) : QColor::fromRgba(c.defaultArgb);
  }
  theme.defaultChatBackground = r.optBytes("defaultChatBackground");
  return theme;
}

// An empty colour is written as null, which fromJson reads as the default: a theme without
// bubbleColor comes back with kDefaultBubble.
Json AppTheme::toJson() const {
  JsonWriter w;
  w.text("name", name);
  for (const auto& c : kColorKeys) w.text(c.key, colorToString(this->*c.field));
  w.bytes("defaultChatBackground", defaultChatBackground);
  return w.take();
}

AppTheme AppTheme::fromPb(const ::net::mervo::pb::Theme& pb) {
  AppTheme theme;
  // An unset protobuf string reads as empty, so the name may be empty here and does not fall back
  // to the initial one.
  theme.name = QString::fromStdString(pb.name());
  theme.accentColor = wire::colorFromWire(pb.accent());
  theme.darkAccentColor = wire::colorFromWire(pb.dark_accent());
  theme.seedColor = wire::colorFromWire(pb.seed());
  theme.darkSeedColor = wire::colorFromWire(pb.dark_seed());
  theme.bubbleColor = wire::colorFromWire(pb.bubble());
  theme.trustUnknown = wire::colorFromWire(pb.trust_unknown());
  theme.trustUntrusted = wire::colorFromWire(pb.trust_untrusted());
  theme.trustMessageExchanged = wire::colorFromWire(pb.trust_message_exchanged());
  theme.trustVerified = wire::colorFromWire(pb.trust_verified());
  const std::string& background = pb.default_chat_background();
  if (!background.empty()) {
    // Copies by length, so zero bytes inside the image survive and the theme does not depend on
    // the message's lifetime.
    theme.defaultChatBackground = QByteArray(background.data(), qsizetype(background.size()));
  }
  return theme;
}

AppTheme AppTheme::fromLegacy(const Json& legacyConfiguration) {
  const JsonReader r(legacyConfiguration, "AppTheme legacy configuration");
  const auto color = [&r](const char* key) { return colorFromCssColor(r.optText(key)); };
  AppTheme theme;
  theme.name = QStringLiteral("BUSINESSLegacy");
  // Five legacy colours fill nine fields: main serves three, action and low two each, medium and
  // high one each. No kDefault colour is put in for a missing one.
  const auto main = color("torv_company_colorMain");
  const auto action = color("torv_company_colorAction");
  const auto low = color("torv_company_colorSecLevelLow");
  const auto medium = color("torv_company_colorSecLevelMed");
  const auto high = color("torv_company_colorSecLevelHigh");
  theme.accentColor = main;
  theme.darkAccentColor = main;
  theme.bubbleColor = main;
  theme.seedColor = action;
  theme.darkSeedColor = action;
  theme.trustUnknown = low;
  theme.trustUntrusted = low;
  theme.trustMessageExchanged = medium;
  theme.trustVerified = high;
  return theme;
}

}  // namespace mervo
