#include "ui/widgets/banded_fill.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mervo {

void fillPathInBands(QPainter& painter, const QPainterPath& path, const QBrush& brush) {
  const QRectF reach = path.boundingRect();
  const int top = int(std::floor(reach.top())) - 1;
  const int bottom = int(std::ceil(reach.bottom())) + 1;
  // Bands are rows of the device: only a translation keeps them rows of the path too.
  if (painter.transform().type() > QTransform::TxTranslate || bottom - top <= kFillBandRows) {
    painter.fillPath(path, brush);
    return;
  }
  const int left = int(std::floor(reach.left())) - 1;
  const int width = int(std::ceil(reach.right())) + 1 - left;
  for (int y = top; y < bottom; y += kFillBandRows) {
    painter.save();
    painter.setClipRect(QRect(left, y, width, kFillBandRows), Qt::IntersectClip);
    painter.fillPath(path, brush);
    painter.restore();
  }
}

}  // namespace mervo
