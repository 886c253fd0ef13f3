/*
 * Resolves the palette's colours: company colours from the account theme or a built-in default,
 * and rule-based ones for initials, trust, online status and tenant. Both palettes share this
 * code, and isDark() picks the variant where brightness matters. Company colours are read from the
 * CustomColors singleton at each call, so a new theme shows at the next read. Initial colours come
 * from a fixed table instead, which lets a mutex-guarded cache serve both palettes. The contrast
 * helpers at the end work on plain colours and touch no shared state.
 */
#include "ui/theme/platform_colors.h"

#include "functions/emoji.h"
#include "functions/latinize.h"
#include "model/contact.h"
#include "model/tenant.h"
#include "ui/theme/color_math.h"

#include <QHash>
#include <QMutex>

#include <algorithm>
#include <cmath>

namespace mervo {

namespace {
// Equals the table's entry for 'z', '#' and '@', so a name without a usable initial looks the same
// as those.
constexpr QRgb kNotAKey = 0xFFAD5943;
// Names whose initial's colour is kept: a few screens of contacts, far more than are painted.
constexpr qsizetype kRememberedInitialColors = 4096;

// An unset colour and one that is set but invalid both give the fallback.
QColor orDefault(const std::optional<QColor>& color, QRgb fallback) {
  return color && color->isValid() ? *color : QColor::fromRgba(fallback);
}
}  // namespace

CustomColors& CustomColors::instance() {
  static CustomColors colors;
  return colors;
}

void CustomColors::resetForTests() {
  instance()._theme = defaultTheme();
}

AppTheme CustomColors::defaultTheme() {
  return AppTheme::defaultTheme();
}

QColor CustomColors::accentColor() const {
  return orDefault(_theme.accentColor, AppTheme::kDefaultAccent);
}
// Falls back to the default accent, not to the company's accentColor(): a theme that sets only the
// light accent gets the default one here.
QColor CustomColors::darkAccentColor() const {
  return orDefault(_theme.darkAccentColor, AppTheme::kDefaultAccent);
}
QColor CustomColors::mervoBubble() const {
  return orDefault(_theme.bubbleColor, AppTheme::kDefaultBubble);
}
QColor CustomColors::trustUnknown() const {
  return orDefault(_theme.trustUnknown, AppTheme::kDefaultTrustUnknown);
}
QColor CustomColors::trustUntrusted() const {
  return orDefault(_theme.trustUntrusted, AppTheme::kDefaultTrustUntrusted);
}
QColor CustomColors::trustMessageExchanged() const {
  return orDefault(_theme.trustMessageExchanged, AppTheme::kDefaultTrustMessageExchanged);
}
QColor CustomColors::trustVerified() const {
  return orDefault(_theme.trustVerified, AppTheme::kDefaultTrustVerified);
}

const LightThemeColors& LightThemeColors::instance() {
  static const LightThemeColors colors;
  return colors;
}

const DarkThemeColors& DarkThemeColors::instance() {
  static const DarkThemeColors colors;
  return colors;
}

// The top byte is alpha, 0x20 (about 13 %) on dark and 0x40 (25 %) on light, so the line tints
// whatever lies beneath it. The QColor(QRgb) constructor would drop that alpha; fromRgba keeps it.
QColor PlatformColors::dividerColor() const {
  return QColor::fromRgba(isDark() ? 0x20F9FAFB : 0x40B6BABF);
}

QColor PlatformColors::blockUnblockColor() const {
  return QColor::fromRgba(isDark() ? 0xFF393C40 : 0xFFE6E8EB);
}

// The values are read at the call, so a list kept across setTheme() still holds the former company
// colours.
std::vector<std::pair<QString, QColor>> PlatformColors::namedColors() const {
  return {
      {"white", white()},
      {"black", black()},
      {"navyBlue", navyBlue()},
      {"mervoColor", mervoColor()},
      {"mervoIDColor", mervoIDColor()},
      {"mervoDarkColor", mervoDarkColor()},
      {"mervoBubble", mervoBubble()},
      {"accentColor", accentColor()},
      {"darkAccentColor", darkAccentColor()},
      {"seedColor", seedColor()},
      {"darkSeedColor", darkSeedColor()},
      {"primaryColor", primaryColor()},
      {"blue", blue()},
      {"green", green()},
      {"yellow", yellow()},
      {"orange", orange()},
      {"red", red()},
      {"darkYellow", darkYellow()},
      {"darkRed", darkRed()},
      {"gray0", gray0()},
      {"gray1", gray1()},
      {"gray2", gray2()},
      {"gray3", gray3()},
      {"gray4", gray4()},
      {"gray5", gray5()},
      {"gray6", gray6()},
      {"gray7", gray7()},
      {"gray8", gray8()},
      {"gray9", gray9()},
      {"lightBlack", lightBlack()},
      {"dividerColor", dividerColor()},
      {"messageBylineBackgroundColor", messageBylineBackgroundColor()},
      {"blockUnblockColor", blockUnblockColor()},
      {"trustUnknown", trustUnknown()},
      {"trustUntrusted", trustUntrusted()},
      {"trustMessageExchanged", trustMessageExchanged()},
      {"trustVerified", trustVerified()},
  };
}

QMap<QString, QColor> PlatformColors::contactInitialColors() const {
  static const std::pair<char16_t, QRgb> table[] = {
      {u'a', 0xFFAD439E}, {u'b', 0xFFA543AC}, {u'c', 0xFF9143AD}, {u'd', 0xFF7D43AD},
      {u'e', 0xFF6943AD}, {u'f', 0xFF464AAE}, {u'g', 0xFF464AAE}, {u'h', 0xFF435DAD},
      {u'i', 0xFF4372AD}, {u'j', 0xFF4386AD}, {u'k', 0xFF439BAD}, {u'l', 0xFF42ABA7},
      {u'm', 0xFF44AD94}, {u'n', 0xFF43AD7F}, {u'o', 0xFF43AD6A}, {u'p', 0xFF43AD56},
      {u'q', 0xFF48AE46}, {u'r', 0xFF5AAD43}, {u's', 0xFF6FAD44}, {u't', 0xFF84AD44},
      {u'u', 0xFF98AD44}, {u'v', 0xFFA8A741}, {u'w', 0xFFAD9743}, {u'x', 0xFFAD8243},
      {u'y', 0xFFAD6E43}, {u'z', 0xFFAD5943}, {u'#', 0xFFAD5943}, {u'@', 0xFFAD5943},
  };
  QMap<QString, QColor> map;
  for (const auto& [key, color] : table) map.insert(QString(QChar(key)), QColor::fromRgba(color));
  return map;
}

// The cached value is the colour before any lightening for the dark palette, and depends on
// neither brightness nor company theme; a theme change therefore needs no flush. The lock is
// released while the colour is worked out, so two threads may compute the same text, harmlessly,
// as both store an equal result.
QColor PlatformColors::baseColorForContactInitial(const QString& text) const {
  // Every avatar asks at every paint, and the transliteration and the grapheme split cost more
  // than the rest of the paint: the colour depends on the text alone, so it is found once.
  static QMutex guard;
  static QHash<QString, QColor> found;
  {
    const QMutexLocker lock(&guard);
    // Copies the colour out while the lock is held, since another thread's insert or clear would
    // invalidate the iterator.
    if (const auto known = found.constFind(text); known != found.cend()) return *known;
  }
  QString key = latinize(text).toLower();
  // "Zoe" becomes "zoe", then "z". A single grapheme made of several UTF-16 units stays whole,
  // matches no key and ends at the fallback.
  if (graphemeClusters(key).size() > 1) key = key.left(1);
  // Digits share the '#' entry: "42" is cut to "4", then becomes "#". The emptiness check is
  // needed because all_of is true for an empty range.
  const bool digitsOnly = !key.isEmpty() && std::all_of(key.begin(), key.end(), [](QChar c) {
    return c >= u'0' && c <= u'9';
  });
  if (digitsOnly) key = QStringLiteral("#");
  const QColor color = contactInitialColors().value(key, QColor::fromRgba(kNotAKey));
  const QMutexLocker lock(&guard);
  // Dropping everything bounds the memory and costs only recomputation.
  if (found.size() >= kRememberedInitialColors) found.clear();
  found.insert(text, color);
  return color;
}

QColor PlatformColors::colorForContactInitial(const QString& text) const {
  return isDark() ? lighterColorForContactInitial(text) : baseColorForContactInitial(text);
}

QColor PlatformColors::lighterColorForContactInitial(const QString& text) const {
  return colorWithLightness(baseColorForContactInitial(text), 0.6);
}

std::vector<QColor> PlatformColors::gradientColorsForContactInitials(const QString& text) const {
  const QColor c = colorForContactInitial(text);
  return {scaleChannels(c, 1.1), scaleChannels(c, 1.05), c, scaleChannels(c, 0.9),
          scaleChannels(c, 0.8)};
}

QLinearGradient PlatformColors::gradientForContactInitials(const QString& text) const {
  // The coordinates are fractions of the painted shape, which holds only with the bounding mode
  // set below; otherwise the gradient would span a single unit.
  QLinearGradient gradient(0.5, 0.0, 0.5, 1.0);
  gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
  const auto colors = gradientColorsForContactInitials(text);
  // Paired by index with the five colours, so both lists must change together. Before 0.1 and
  // after 0.9 the end colours continue flat.
  const double stops[] = {0.1, 0.2, 0.5, 0.8, 0.9};
  for (size_t i = 0; i < colors.size(); ++i) gradient.setColorAt(stops[i], colors[i]);
  return gradient;
}

QColor PlatformColors::trustColorForTrustStatus(std::optional<TrustStatus> status) const {
  if (!status) return trustUnknown();
  switch (*status) {
    case TrustStatus::unspecified:
      return CustomColors::instance().trustUnknown();
    case TrustStatus::untrusted:
      return trustUntrusted();
    case TrustStatus::messageExchanged:
      return trustMessageExchanged();
    case TrustStatus::verified:
      return trustVerified();
  }
  // Reached only by a value outside the enumerators above.
  return trustUnknown();
}

QColor PlatformColors::trustColorForContact(const Contact* contact) const {
  return trustColorForTrustStatus(contact ? std::optional(contact->trustStatus()) : std::nullopt);
}

QColor PlatformColors::onlineStatusColorForStatus(OnlineStatus status) const {
  switch (status) {
    case OnlineStatus::online:
    case OnlineStatus::writing:
      return green();
    case OnlineStatus::idle:
      return orange();
    case OnlineStatus::away:
      return gray8();
    case OnlineStatus::dnd:
      return red();
    case OnlineStatus::invisible:
      return white();
    // These share gray4 with a null contact, which is passed on as unspecified.
    case OnlineStatus::unspecified:
    case OnlineStatus::ooo:
    case OnlineStatus::offline:
      break;
  }
  return gray4();
}

QColor PlatformColors::onlineStatusColorForContact(const Contact* contact) const {
  return onlineStatusColorForStatus(contact ? contact->onlineStatus() : OnlineStatus::unspecified);
}

QColor PlatformColors::colorForTenant(const QString& ident) const {
  return ident == QLatin1String(Tenant::kBusinessIdent) ? navyBlue() : mervoColor();
}

// Must test the same condition as colorForTenant(), whose result is the background: white goes on
// navy, black on the other colour.
QColor PlatformColors::foregroundColorForTenant(const QString& ident) const {
  return ident == QLatin1String(Tenant::kBusinessIdent) ? white() : black();
}

namespace {
// Undoes the sRGB curve per channel before weighting, giving 0 for black and 1 for white. Alpha is
// ignored.
double relativeLuminance(const QColor& colour) {
  const auto channel = [](double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
         0.0722 * channel(colour.blueF());
}
}  // namespace

// The order of the arguments does not matter. Black and white give 1.05 / 0.05 = 21, equal colours
// give 1.
double contrastRatio(const QColor& a, const QColor& b) {
  const double x = relativeLuminance(a);
  const double y = relativeLuminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor readableOn(QColor color, const QColor& background, double ratio) {
  // Near 0.18 black and white contrast about equally with the background (0.23 / 0.05 = 4.6
  // against 1.05 / 0.23 = 4.57), so each side moves towards the end with more room.
  const bool lightBackground = relativeLuminance(background) > 0.18;
  // A colour that already meets the ratio is returned unchanged. Each step changes the HSV value
  // by a factor of 1.1, and 32 steps make about 21. The cap also ends the loop for a ratio that
  // cannot be met, such as one above 21; the last colour tried is then returned.
  for (int step = 0; step < 32 && contrastRatio(color, background) < ratio; ++step) {
    color = lightBackground ? color.darker(110) : color.lighter(110);
  }
  return color;
}

}  // namespace mervo
