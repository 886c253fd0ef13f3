/*
 * Turns icon names into glyphs of the icon fonts and draws them as widgets, pixmaps and icons.
 * initIcons copies a compiled-in table into one map shared by the process; resolve looks a name up
 * there and returns a spec for any name, and the widgets and pixmap pass that spec to paintGlyph,
 * which draws the glyph as text. Names resolved before initIcons has run therefore come out as the
 * wrench. outlined bypasses the map and searches a sorted array of its own.
 */
#include "ui/theme/platform_icons.h"

#include "ui/theme/bundled_fonts.h"
#include "ui/theme/platform_colors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace mervo {

namespace {

constexpr char32_t kWrench = 0xE869;  // Material Design "build"

// Holds only literals, so that the whole table can be constexpr; the font stays an enum value
// until initIcons turns it into a family name.
struct TableEntry {
  const char16_t* name;
  IconFont font;
  char32_t codePoint;
};
constexpr TableEntry kTable[] = {
#include "generated/icon_table.inc"
};

// Needs no font field: outlined gives every row the same family.
struct OutlinedEntry {
  const char16_t* name;
  char32_t codePoint;
};
// Sorted by name.
constexpr OutlinedEntry kOutlined[] = {
#include "generated/outlined_icons.inc"
};

// A local static is built on first use, so the map exists even if it is asked for during static
// initialisation.
std::map<QString, IconGlyph>& table() {
  static std::map<QString, IconGlyph> icons;
  return icons;
}

}  // namespace

// A code point above 0xFFFF becomes a surrogate pair, so the string may hold two QChars for one
// glyph.
QString IconGlyph::text() const {
  return QString::fromUcs4(&codePoint, 1);
}

const std::map<QString, IconGlyph>& PlatformIcons::icons() {
  return table();
}

std::optional<IconGlyph> PlatformIcons::glyphFor(const QString& name) {
  const auto found = table().find(name);
  if (found == table().end()) return std::nullopt;
  return found->second;
}

void PlatformIcons::initIcons() {
  // The table names the fonts' families only: the faces are registered meanwhile.
  startLoadingBundledFonts();
  for (const auto& entry : kTable) {
    // Assignment through operator[] overwrites, so if a name occurs twice in the table the later
    // row wins.
    table()[QString::fromUtf16(entry.name)] =
        IconGlyph{entry.codePoint, iconFontFamily(entry.font)};
  }
}

std::optional<IconGlyph> PlatformIcons::outlined(const QString& glyphName) {
  const auto* end = std::end(kOutlined);
  // The binary search relies on the array being sorted in the same order as QStringView's
  // operator<; a row out of place could be missed.
  const auto* found = std::lower_bound(std::begin(kOutlined), end, glyphName,
                                       [](const OutlinedEntry& entry, const QString& name) {
                                         return QStringView(entry.name) < QStringView(name);
                                       });
  // lower_bound stops at the first name not less than the one asked for: with rows "eco" and
  // "edit", "ed" lands on "edit", hence the equality test. The end check must come first, as end
  // can't be dereferenced.
  if (found == end || QStringView(found->name) != QStringView(glyphName)) return std::nullopt;
  // Done after the lookup, so that an unknown name loads no fonts.
  loadBundledFonts();
  return IconGlyph{found->codePoint, iconFontFamily(IconFont::materialIconsOutlined)};
}

// Until initIcons runs again, resolve answers every name with the wrench.
void PlatformIcons::clearForTests() {
  table().clear();
}

IconSpec PlatformIcons::resolve(const QString& name, std::optional<QColor> color,
                                std::optional<double> size) {
  if (const auto glyph = glyphFor(name)) {
    // A missing colour is passed on as an invalid QColor, which IconView replaces with the
    // palette's text colour when it paints.
    return IconSpec{*glyph, color.value_or(QColor()), size.value_or(kDefaultSize)};
  }
  return IconSpec{IconGlyph{kWrench, iconFontFamily()}, CustomColors::red(), kDefaultSize};
}

QWidget* PlatformIcons::icon(const QString& name, std::optional<QColor> color, bool inverted,
                             std::optional<double> size, QWidget* parent) {
  // The badge has a fixed look, so the colour and size are dropped as well.
  if (inverted) return _invertedIcon(parent);
  return _icon(name, color, size, parent);
}

QWidget* PlatformIcons::_icon(const QString& name, std::optional<QColor> color,
                              std::optional<double> size, QWidget* parent) {
  auto* view = new IconView(resolve(name, color, size), parent);
  // Carries the name asked for even when the wrench is drawn in its place.
  view->setObjectName(QStringLiteral("icon_") + name);
  return view;
}

QWidget* PlatformIcons::_invertedIcon(QWidget* parent) {
  return new InvertedIconBadge(parent);
}

QPixmap PlatformIcons::pixmap(const QString& name, const QColor& color, std::optional<double> size,
                              qreal devicePixelRatio) {
  const IconSpec spec = resolve(name, color, size);
  // Rounded up so that a fraction of a pixel isn't cut off: size 15 at ratio 1.5 is 22.5, which
  // gives 23 pixels.
  const int side = static_cast<int>(std::ceil(spec.size * devicePixelRatio));
  QPixmap pixmap(side, side);
  // Set before the painter opens, so that painting is in logical units and the box below is
  // spec.size at any ratio.
  pixmap.setDevicePixelRatio(devicePixelRatio);
  // A new pixmap's contents are uninitialised, so it has to be cleared before the glyph is drawn.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintGlyph(painter, QRectF(0, 0, spec.size, spec.size), spec);
  return pixmap;
}

// Carries two renderings for QIcon to choose from by screen density: size 24 gives pixmaps of 24
// and 48 pixels.
QIcon PlatformIcons::qicon(const QString& name, const QColor& color, std::optional<double> size) {
  QIcon icon;
  icon.addPixmap(pixmap(name, color, size, 1));
  icon.addPixmap(pixmap(name, color, size, 2));
  return icon;
}

void paintGlyph(QPainter& painter, const QRectF& box, const IconSpec& spec) {
  QFont font(spec.glyph.family);
  // Qt wants a whole pixel size above zero; a size of 0.3 rounds to 0 and is raised to 1.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(spec.size))));
  painter.save();
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font);
  painter.setPen(spec.color);
  painter.drawText(box, Qt::AlignCenter, spec.glyph.text());
  painter.restore();
}

void warmUpIconFonts() {
  // The families and sizes that the chat list and the chat stream draw their icons at: each
  // pair is a font engine of its own, set up through fontconfig on first use.
  struct Warm {
    IconFont font;
    int size;
  };
  static constexpr Warm kWarm[] = {
      {IconFont::materialIcons, 15},         {IconFont::materialIcons, 20},
      {IconFont::materialIcons, 24},         {IconFont::materialIconsOutlined, 24},
      {IconFont::materialIconsOutlined, 40}, {IconFont::materialIconsOutlined, 48},
      {IconFont::materialIconsOutlined, 64}, {IconFont::ios, 16},
  };
  for (const Warm& warm : kWarm) {
    QFont font(iconFontFamily(warm.font));
    font.setPixelSize(warm.size);
    // The width is thrown away: measuring a character is enough to make Qt set up the font's
    // engine, without a painter.
    QFontMetricsF(font).horizontalAdvance(QChar(0xe000));
  }
}

IconView::IconView(IconSpec spec, QWidget* parent) : QWidget(parent), _spec(std::move(spec)) {
  // Reads the member, since the parameter has been moved from.
  const int side = static_cast<int>(std::lround(_spec.size));
  setFixedSize(side, side);
}

QSize IconView::sizeHint() const {
  const int side = static_cast<int>(std::lround(_spec.size));
  return QSize(side, side);
}

void IconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Works on a copy so that _spec keeps its invalid colour, and each paint picks up the palette
  // then in force.
  IconSpec spec = _spec;
  if (!spec.color.isValid()) spec.color = palette().color(QPalette::WindowText);
  paintGlyph(painter, rect(), spec);
}

InvertedIconBadge::InvertedIconBadge(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("invertedIcon"));
  setFixedSize(30, 30);
}

void InvertedIconBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(rect(), 5, 5);
  painter.fillPath(path, CustomColors::red());
  IconSpec spec = PlatformIcons::resolve(QStringLiteral("no_network"), Qt::white, 22);
  // Set again because resolve ignores the requested colour and size for a name without an entry:
  // the wrench would otherwise be red on red, at 24.
  spec.size = 22;
  spec.color = Qt::white;
  paintGlyph(painter, QRectF(3, 3, 24, 24), spec);
}

ColorIcon::ColorIcon(QString iconName, QColor color, double size, QWidget* parent)
    : QWidget(parent), _iconName(std::move(iconName)), _color(std::move(color)), _size(size) {
  setObjectName(QStringLiteral("colorIcon_") + _iconName);
  // The extra 8 is a margin of 4 on each side, matching the offset in paintEvent: size 20 gives a
  // side of 28, with the glyph's box from 4 to 24.
  const int side = static_cast<int>(std::lround(_size + 8));
  setFixedSize(side, side);
}

QSize ColorIcon::sizeHint() const {
  const int side = static_cast<int>(std::lround(_size + 8));
  return QSize(side, side);
}

void ColorIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(rect(), 6, 6);
  painter.fillPath(path, _color);
  paintGlyph(painter, QRectF(4, 4, _size, _size),
             PlatformIcons::resolve(_iconName, QColor(Qt::white), _size));
}

}  // namespace mervo
