// A rounded surface the module's rows, cards and chips are drawn on: one fill, an optional
// outline and shadow, and, with a tap action, a pressed shade and a pointing cursor.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPainter;

namespace mervo::trellan {
// A label in the theme's font at a size of logical pixels, in `color` (the text colour when
// invalid).
QLabel* textLabel(const QString& text, double size, QFont::Weight weight = QFont::Normal,
                  QColor color = {}, QWidget* parent = nullptr);
}  // namespace mervo::trellan

namespace mervo::trellan {

// A layer that ignores the pointer and paints what its function draws over its whole area.
class PaintedLayer : public QWidget {
  Q_OBJECT

 public:
  using Paint = std::function<void(QPainter&, const QWidget&)>;
  PaintedLayer(Paint paint, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Paint _paint;
};

class RoundedTile : public QWidget {
  Q_OBJECT

 public:
  RoundedTile(QColor fill, double radius, QWidget* parent = nullptr);

  void setOutline(QColor color, double width);
  // A soft shadow below the tile (elevated cards).
  void setElevated(bool elevated);
  void setOnTap(std::function<void()> onTap);
  bool tappable() const { return static_cast<bool>(_onTap); }
  void setFill(QColor fill);
  const QColor& fill() const { return _fill; }
  double radius() const { return _radius; }
  // Clicks the tile as a user would (for tests and keyboard users).
  void tap();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QColor _fill;
  double _radius;
  std::optional<std::pair<QColor, double>> _outline;
  bool _elevated = false;
  bool _pressed = false;
  std::function<void()> _onTap;
};

}  // namespace mervo::trellan
