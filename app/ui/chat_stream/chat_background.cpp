#include "ui/chat_stream/chat_background.h"

#include "ui/kernel/blur.h"

#include <QPainter>

namespace mervo {

namespace {

// `image` scaled to cover `area`, centred.
void drawCovering(QPainter& painter, const QImage& image, const QRect& area) {
  const QSize scaled = image.size().scaled(area.size(), Qt::KeepAspectRatioByExpanding);
  painter.drawImage(QRect(QPoint(area.x() + (area.width() - scaled.width()) / 2,
                                 area.y() + (area.height() - scaled.height()) / 2),
                          scaled),
                    image);
}

}  // namespace

ChatBackgroundView::ChatBackgroundView(QImage image, bool darken, QColor fill, QWidget* parent)
    : QWidget(parent), _image(std::move(image)), _darken(darken), _fill(fill) {}

void ChatBackgroundView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (_image.isNull()) {
    painter.fillRect(rect(), _fill);
    return;
  }
  // Scaled to cover, centred; darkened with black at 0.4.
  drawCovering(painter, _image, rect());
  if (_darken) painter.fillRect(rect(), QColor(0, 0, 0, 102));
}

PinnedStripBackdrop::PinnedStripBackdrop(QImage image, bool darkMode, QColor fill, QColor divider,
                                         QWidget* parent)
    : QWidget(parent),
      _image(std::move(image)),
      _darkMode(darkMode),
      _fill(fill),
      _divider(divider) {}

const QImage& PinnedStripBackdrop::ground() {
  const double ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  if (_image.isNull() || pixels.isEmpty()) {
    _ground = QImage();
    return _ground;
  }
  if (_ground.size() == pixels) return _ground;
  // The strip does not move over its picture: one blur per size, not per frame.
  QImage composed(pixels, QImage::Format_ARGB32_Premultiplied);
  composed.fill(Qt::transparent);
  {
    QPainter painter(&composed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawCovering(painter, _image, composed.rect());
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(composed.rect(), _darkMode ? QColor(0, 0, 0, 102) : QColor(255, 255, 255, 102));
  }
  _ground = gaussianBlur(composed, kBlurSigma * ratio);
  _ground.setDevicePixelRatio(ratio);
  return _ground;
}

void PinnedStripBackdrop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (_image.isNull()) {
    painter.fillRect(rect(), _fill);
    painter.fillRect(QRectF(0, height() - 1.5, width(), 1.5), _divider);
    return;
  }
  painter.drawImage(QPointF(0, 0), ground());
}

}  // namespace mervo
