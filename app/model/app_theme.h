// The colour scheme a company hands to its business accounts.
#pragma once

#include "functions/json.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <optional>

namespace net::mervo::pb {
class Theme;
}  // namespace net::mervo::pb

namespace mervo {

class AppTheme {
 public:
  static constexpr QRgb kDefaultAccent = 0xFF129177;
  static constexpr QRgb kDefaultBubble = 0xFF009BAF;
  static constexpr QRgb kDefaultTrustUnknown = 0xFF9DA1A6;
  static constexpr QRgb kDefaultTrustUntrusted = 0xFFF44336;
  static constexpr QRgb kDefaultTrustMessageExchanged = 0xFFF8C742;
  static constexpr QRgb kDefaultTrustVerified = 0xFF2196F3;

  QString name = QStringLiteral("ORVANO");
  std::optional<QColor> accentColor;
  std::optional<QColor> darkAccentColor;
  std::optional<QColor> seedColor;
  std::optional<QColor> darkSeedColor;
  std::optional<QColor> bubbleColor;
  std::optional<QColor> trustUnknown;
  std::optional<QColor> trustUntrusted;
  std::optional<QColor> trustMessageExchanged;
  std::optional<QColor> trustVerified;
  std::optional<QByteArray> defaultChatBackground;

  // The client's own theme: every colour at its default, no background.
  static AppTheme defaultTheme();

  // A missing or null colour gives its default; a text that is not a number gives no colour.
  // A value of the wrong JSON type throws JsonReadError.
  static AppTheme fromJson(const Json& json);
  // Colours in their decimal text form, an absent colour (and background) as null.
  Json toJson() const;

  // An unset wire colour is transparent black; empty background bytes give none.
  static AppTheme fromPb(const ::net::mervo::pb::Theme& theme);

  // From the legacy company configuration's CSS-style colours. A colour text that is not
  // hexadecimal throws FormatError, a value that is not text JsonReadError; the caller keeps
  // its previous theme.
  static AppTheme fromLegacy(const Json& legacyConfiguration);

  friend bool operator==(const AppTheme&, const AppTheme&) = default;
};

}  // namespace mervo
