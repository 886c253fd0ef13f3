/*
 * Provides the painted building blocks for rows and cards: themed labels, a layer drawn by a
 * callback, and a rounded tile that can be tapped. The tile's setters store a look and request a
 * repaint, and paintEvent draws shadow, fill, pressed shade and outline in that order. A press
 * arms the tile, and a release inside it runs the action through tap().
 */
#include "ui/trellan/rounded_tile.h"

#include "ui/theme/platform_theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace mervo::trellan {

QLabel* textLabel(const QString& text, double size, QFont::Weight weight, QColor color,
                  QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(PlatformTheme::instance().fontOf(parent, size, weight));
  // An invalid colour leaves the label's palette as it is.
  if (color.isValid()) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
  }
  return label;
}

PaintedLayer::PaintedLayer(Paint paint, QWidget* parent)
    : QWidget(parent), _paint(std::move(paint)) {
  // The pointer passes through to what lies beneath, so the layer can cover a tappable tile.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PaintedLayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (_paint) _paint(painter, *this);
}

RoundedTile::RoundedTile(QColor fill, double radius, QWidget* parent)
    : QWidget(parent), _fill(fill), _radius(radius) {}

void RoundedTile::setOutline(QColor color, double width) {
  _outline = std::make_pair(color, width);
  update();
}

void RoundedTile::setElevated(bool elevated) {
  _elevated = elevated;
  // These margins match the strip that paintEvent keeps free for the shadow, so children stay on
  // the fill. A bottom margin of 2 or more is left as set.
  if (elevated && contentsMargins().bottom() < 2) setContentsMargins(1, 0, 1, 2);
  update();
}

// An empty function makes the tile inert again, with the plain arrow cursor.
void RoundedTile::setOnTap(std::function<void()> onTap) {
  _onTap = std::move(onTap);
  setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void RoundedTile::setFill(QColor fill) {
  _fill = fill;
  update();
}

void RoundedTile::tap() {
  if (_onTap) _onTap();
}

void RoundedTile::mousePressEvent(QMouseEvent* event) {
  // The base class ignores the press, so a parent widget can still handle it.
  if (!_onTap || event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  _pressed = true;
  update();
}

void RoundedTile::mouseReleaseEvent(QMouseEvent* event) {
  if (!_pressed) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  _pressed = false;
  update();
  // Letting go outside cancels the tap. The action runs last, after the pressed state is cleared,
  // so no member is touched once it has run.
  if (rect().contains(event->position().toPoint())) tap();
}

void RoundedTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QRectF box = QRectF(rect());
  if (_elevated) {
    // In a 100x50 tile the box spans 1 to 99 across and 0 to 48 down; the shadow, 1.5 lower, ends
    // at 49.5 and is not cut off.
    box.adjust(1, 0, -1, -2);
    QPainterPath shadow;
    shadow.addRoundedRect(box.translated(0, 1.5), _radius, _radius);
    painter.fillPath(shadow, QColor(0, 0, 0, 28));
  }
  QPainterPath path;
  path.addRoundedRect(box, _radius, _radius);
  painter.fillPath(path, _fill);
  if (_pressed) painter.fillPath(path, QColor(0, 0, 0, 20));
  if (_outline) {
    QPen pen(_outline->first);
    pen.setWidthF(_outline->second);
    painter.setPen(pen);
    // A pen is centred on its path, so moving in by half its width keeps the line inside the box:
    // width 2 gives an inset of 1.
    const double inset = _outline->second / 2;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), _radius, _radius);
  }
}

}  // namespace mervo::trellan
