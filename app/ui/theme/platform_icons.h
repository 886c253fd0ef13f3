// The icon set: screens ask for an icon by the system's own short name, and one table maps it to
// a glyph of the bundled icon font.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>

namespace mervo {

struct IconGlyph {
  char32_t codePoint = 0;
  QString family;

  QString text() const;
  friend bool operator==(const IconGlyph&, const IconGlyph&) = default;
};

// What an icon view draws.
struct IconSpec {
  IconGlyph glyph;
  QColor color;  // invalid: the widget's text colour
  double size = 24;
};

class PlatformIcons {
 public:
  static constexpr double kDefaultSize = 24;

  // The public table: empty until initIcons; a name without an entry gives no glyph.
  static const std::map<QString, IconGlyph>& icons();
  static std::optional<IconGlyph> glyphFor(const QString& name);
  // Fills the table; a second call writes the same entries again.
  static void initIcons();
  // Any glyph of the outlined Material Icons by its published name ("eco", "water_drop"); no
  // initIcons needed. Nothing for an unknown name.
  static std::optional<IconGlyph> outlined(const QString& glyphName);
  static void clearForTests();

  // The glyph, colour and size `_icon` draws: a name without an entry gives the red wrench at
  // the default size, whatever was asked for.
  static IconSpec resolve(const QString& name, std::optional<QColor> color,
                          std::optional<double> size);

  // inverted: the no-network badge, whatever the name.
  static QWidget* icon(const QString& name, std::optional<QColor> color = std::nullopt,
                       bool inverted = false, std::optional<double> size = std::nullopt,
                       QWidget* parent = nullptr);
  static QWidget* _icon(const QString& name, std::optional<QColor> color,
                        std::optional<double> size, QWidget* parent = nullptr);
  static QWidget* _invertedIcon(QWidget* parent = nullptr);

  // For buttons and menus that take an icon.
  static QPixmap pixmap(const QString& name, const QColor& color,
                        std::optional<double> size = std::nullopt, qreal devicePixelRatio = 1);
  static QIcon qicon(const QString& name, const QColor& color,
                     std::optional<double> size = std::nullopt);
};

// One glyph in a square box of its size.
class IconView : public QWidget {
  Q_OBJECT

 public:
  IconView(IconSpec spec, QWidget* parent = nullptr);
  const IconSpec& spec() const { return _spec; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  IconSpec _spec;
};

// The inverted badge: "no_network" in white at 22 in a 24 box, red with radius 5, padding 3.
class InvertedIconBadge : public QWidget {
  Q_OBJECT

 public:
  explicit InvertedIconBadge(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A named icon in white on a square of side size + 8 in `color`, corners of radius 6.
class ColorIcon : public QWidget {
  Q_OBJECT

 public:
  ColorIcon(QString iconName, QColor color, double size, QWidget* parent = nullptr);
  const QString& iconName() const { return _iconName; }
  const QColor& color() const { return _color; }
  double size() const { return _size; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _iconName;
  QColor _color;
  double _size;
};

// Draws a glyph centred in `box`.
void paintGlyph(QPainter& painter, const QRectF& box, const IconSpec& spec);
// Loads each icon font's face into the calling thread's font cache, which the first glyph of a
// family otherwise pays for in the middle of a paint. The event loop's thread only.
void warmUpIconFonts();

}  // namespace mervo
