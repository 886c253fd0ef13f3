/*
 * Makes outlined glyphs available as a widget, as direct painting and as a QIcon, all through
 * outlinedSpec so that they share one lookup and one fallback. A separate table maps the icon
 * names of effects to glyph names.
 */
#include "ui/trellan/trellan_icons.h"

#include <QPainter>

#include <array>
#include <cmath>
#include <utility>

namespace mervo::trellan {

namespace {
// Pairs of accepted name and glyph name. Names must be in lower case, because the lookup lowers
// its input before comparing.
constexpr std::array<std::pair<const char*, const char*>, 13> kIconNames = {{
    {"eco", "eco"},
    {"leaf", "eco"},
    {"groups", "groups"},
    {"people", "groups"},
    {"trending_up", "trending_up"},
    {"savings", "trending_up"},
    {"co2", "cloud"},
    {"air", "cloud"},
    {"water", "water_drop"},
    {"water_drop", "water_drop"},
    {"bolt", "bolt"},
    {"energy", "bolt"},
    {"recycle", "recycling"},
}};
}  // namespace

IconSpec outlinedSpec(const QString& glyphName, const QColor& color, double size) {
  IconSpec spec;
  // An unknown name gives a default-constructed glyph instead of an error.
  spec.glyph = PlatformIcons::outlined(glyphName).value_or(IconGlyph{});
  spec.color = color;
  spec.size = size;
  return spec;
}

IconView* outlinedIcon(const QString& glyphName, const QColor& color, double size,
                       QWidget* parent) {
  auto* view = new IconView(outlinedSpec(glyphName, color, size), parent);
  view->setObjectName(QStringLiteral("icon_") + glyphName);
  // Clicks pass through to the widget beneath, so an icon on a tappable tile doesn't swallow the
  // tap.
  view->setAttribute(Qt::WA_TransparentForMouseEvents);
  return view;
}

void paintOutlined(QPainter& painter, const QRectF& box, const QString& glyphName,
                   const QColor& color, double size) {
  paintGlyph(painter, box, outlinedSpec(glyphName, color, size));
}

QIcon outlinedQIcon(const QString& glyphName, const QColor& color, double size) {
  // Rounded up so a fractional size isn't cut off: 22.5 gives a side of 23 and a pixmap of 46 by
  // 46 pixels, painted in 23 logical units at ratio 2.
  const int side = static_cast<int>(std::ceil(size));
  QPixmap pixmap(side * 2, side * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintOutlined(painter, QRectF(0, 0, side, side), glyphName, color, size);
  painter.end();
  return QIcon(pixmap);
}

std::optional<QString> _resolveIcon(const QString& iconName) {
  // " Leaf " becomes "leaf" and resolves to "eco".
  const QString key = iconName.trimmed().toLower();
  for (const auto& [name, glyph] : kIconNames) {
    if (key == QLatin1String(name)) return QString::fromLatin1(glyph);
  }
  return std::nullopt;
}

QString trellanEffectIcon(const QString& iconName) {
  return _resolveIcon(iconName).value_or(QStringLiteral("auto_awesome"));
}

}  // namespace mervo::trellan
