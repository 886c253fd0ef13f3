/*
 * Draws a document icon: a page with a folded corner and, if the look has one, a coloured band
 * with a label. Coordinates are given on a square of 128 and scaled to the target box, so the
 * picture keeps its proportions at any size. fileTypePixmap runs the same painting on a
 * transparent pixmap for a given pixel ratio.
 */
#include "ui/widgets/file_type_picture.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace mervo {
namespace {

// The proportions of the bundled pictures, on a square of 128.
constexpr double kUnit = 128.0;
constexpr double kPageLeft = 20, kPageTop = 8, kPageRight = 108, kPageBottom = 120;
constexpr double kFold = 22;
constexpr double kBandTop = 70, kBandBottom = 104;
const QColor kPageFill(0xFA, 0xFA, 0xFA);
const QColor kPageEdge(0xBE, 0xC2, 0xC7);
const QColor kFoldFill(0xD6, 0xDA, 0xDE);

}  // namespace

void paintFileTypePicture(QPainter& painter, const QRectF& box, const FileTypeLook& look) {
  // The shorter side decides; in a box that is not square the picture keeps to the top left.
  const double scale = std::min(box.width(), box.height()) / kUnit;
  const auto at = [&](double x, double y) {
    return QPointF(box.left() + x * scale, box.top() + y * scale);
  };
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Outlines never get thinner than 1: a side of 48 gives a scale of 0.375 but an edge of 1, a
  // side of 256 gives 2.
  const double edge = std::max(1.0, scale);
  QPainterPath page;
  page.moveTo(at(kPageLeft, kPageTop));
  page.lineTo(at(kPageRight - kFold, kPageTop));
  page.lineTo(at(kPageRight, kPageTop + kFold));
  page.lineTo(at(kPageRight, kPageBottom));
  page.lineTo(at(kPageLeft, kPageBottom));
  page.closeSubpath();
  painter.setPen(QPen(kPageEdge, edge));
  painter.setBrush(kPageFill);
  painter.drawPath(page);
  QPainterPath fold;
  fold.moveTo(at(kPageRight - kFold, kPageTop));
  fold.lineTo(at(kPageRight - kFold, kPageTop + kFold));
  fold.lineTo(at(kPageRight, kPageTop + kFold));
  fold.closeSubpath();
  painter.setBrush(kFoldFill);
  painter.drawPath(fold);
  // The label belongs to the band, so a look without a band shows no label.
  if (look.band) {
    const QRectF band(at(kPageLeft, kBandTop), at(kPageRight, kBandBottom));
    painter.setPen(Qt::NoPen);
    painter.setBrush(*look.band);
    painter.drawRect(band);
    if (!look.label.isEmpty()) {
      // The name as large as the band allows, never wider than it.
      QFont font(QStringLiteral("Lato"));
      font.setWeight(QFont::Bold);
      // At a side of 128 the band is 34 high and the font starts at 21; a label 100 wide in a room
      // of 80 brings it down to 16.
      font.setPixelSize(std::max(1, int(band.height() * 0.62)));
      const double room = band.width() - 8 * scale;
      const double wide = QFontMetricsF(font).horizontalAdvance(look.label);
      if (wide > room && wide > 0)
        font.setPixelSize(std::max(1, int(font.pixelSize() * room / wide)));
      painter.setFont(font);
      painter.setPen(Qt::white);
      painter.drawText(band, Qt::AlignCenter, look.label);
    }
  }
  painter.restore();
}

QPixmap fileTypePixmap(const FileTypeLook& look, int side, qreal ratio) {
  const qreal r = std::max<qreal>(1.0, ratio);
  QPixmap pixmap(QSize(side, side) * r);
  // Set before painting, so drawing stays in logical units: a side of 40 at ratio 2 has 80 by 80
  // pixels but is painted as 40 by 40.
  pixmap.setDevicePixelRatio(r);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintFileTypePicture(painter, QRectF(0, 0, side, side), look);
  return pixmap;
}

}  // namespace mervo
