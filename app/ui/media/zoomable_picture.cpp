/*
 * Shows one still or animated picture, placed by its fitted size, a zoom factor and the offset of
 * its centre from the widget's centre. Wheel and drag events change the factor and offset through
 * zoomAt() and panBy(), which clamp the offset and ask for a repaint. paintEvent() then works out
 * the rectangle anew; no geometry is cached, so a resize needs just a new clamp.
 */
#include "ui/media/zoomable_picture.h"

#include "ui/theme/platform_icons.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace mervo {

ZoomablePicture::ZoomablePicture(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("zoomablePicture"));
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

bool ZoomablePicture::loadFile(const QString& path) {
  if (_movie) _movie->deleteLater();
  _movie = nullptr;
  QImageReader reader(path);
  reader.setAutoTransform(true);
  // An animated format with a single frame skips QMovie and is read below as a still.
  if (reader.supportsAnimation() && reader.imageCount() > 1) {
    auto* movie = new QMovie(path, QByteArray(), this);
    if (movie->isValid()) {
      _movie = movie;
      connect(movie, &QMovie::frameChanged, this, [this] {
        // Reads through _movie, so a late frame from a replaced movie that awaits deletion cannot
        // bring its picture back.
        if (_movie) _image = _movie->currentImage();
        update();
      });
      movie->start();
      _image = movie->currentImage();
      _error = _image.isNull();
      update();
      return !_error;
    }
    movie->deleteLater();
  }
  QImage image = reader.read();
  _error = image.isNull();
  _image = std::move(image);
  _scale = std::clamp(1.0, _minScale, _maxScale);
  _offset = {};
  update();
  return !_error;
}

void ZoomablePicture::setImage(QImage image) {
  _image = std::move(image);
  _error = _image.isNull();
  update();
}

int ZoomablePicture::frameNumber() const {
  return _movie ? _movie->currentFrameNumber() : 0;
}

QRectF ZoomablePicture::fittedRect() const {
  if (_image.isNull() || width() <= 0 || height() <= 0) return {};
  // An 800x400 image in a 400x300 widget becomes 400x200 and sits at y = 50.
  const QSizeF fitted = QSizeF(_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  return {(width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
          fitted.height()};
}

QRectF ZoomablePicture::pictureRect() const {
  const QRectF fitted = fittedRect();
  if (fitted.isEmpty()) return fitted;
  const QPointF centre = QRectF(rect()).center() + _offset;
  const QSizeF scaled = fitted.size() * _scale;
  return {centre.x() - scaled.width() / 2, centre.y() - scaled.height() / 2, scaled.width(),
          scaled.height()};
}

// The limit is half of what overhangs the widget: a picture 300 wide in a widget 200 wide may
// shift 50 either way. An axis that fits has the limit 0, which centres it again.
void ZoomablePicture::clampOffset() {
  const QSizeF scaled = fittedRect().size() * _scale;
  const double maxX = std::max(0.0, (scaled.width() - width()) / 2);
  const double maxY = std::max(0.0, (scaled.height() - height()) / 2);
  _offset.setX(std::clamp(_offset.x(), -maxX, maxX));
  _offset.setY(std::clamp(_offset.y(), -maxY, maxY));
}

void ZoomablePicture::zoomAt(QPointF position, double factor) {
  const double next = std::clamp(_scale * factor, _minScale, _maxScale);
  if (next == _scale) return;
  // The point under the cursor stays under it.
  const QPointF centre = QRectF(rect()).center();
  // With the centre at 50, the cursor at 80, no offset and a zoom from 1 to 2, the distance 30
  // grows to 60, so the offset becomes 30 - 60 = -30 before clamping.
  const QPointF fromCentre = position - centre - _offset;
  _offset = position - centre - fromCentre * (next / _scale);
  _scale = next;
  clampOffset();
  update();
}

void ZoomablePicture::panBy(QPointF delta) {
  _offset += delta;
  clampOffset();
  update();
}

void ZoomablePicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (_error) {
    // The error look: a muted icon of a missing picture.
    const QIcon icon = PlatformIcons::qicon(QStringLiteral("image"), QColor(0xFF9DA1A6), 48);
    icon.paint(&painter, QRect(QPoint(width() / 2 - 24, height() / 2 - 24), QSize(48, 48)));
    return;
  }
  if (_image.isNull()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(pictureRect(), _image);
}

void ZoomablePicture::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  // A horizontal wheel pages the gallery around the picture.
  if (std::abs(delta.x()) > std::abs(delta.y()) || _minScale == _maxScale) {
    event->ignore();
    return;
  }
  // A delta of 120 gives a factor of about 1.2 and -120 its inverse, so a step in and a step back
  // cancel unless a limit cuts one short.
  zoomAt(event->position(), std::pow(1.0015, delta.y()));
  event->accept();
}

void ZoomablePicture::mousePressEvent(QMouseEvent* event) {
  // An ignored press leaves _dragging false, so the move and release handlers pass their events on
  // too.
  if (_scale <= _minScale + 1e-6 || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  _dragging = true;
  _moved = false;
  _lastPosition = event->position();
  event->accept();
}

void ZoomablePicture::mouseMoveEvent(QMouseEvent* event) {
  if (!_dragging) {
    event->ignore();
    return;
  }
  const QPointF delta = event->position() - _lastPosition;
  if (delta.manhattanLength() > 2) _moved = true;
  _lastPosition = event->position();
  panBy(delta);
}

void ZoomablePicture::mouseReleaseEvent(QMouseEvent* event) {
  if (!_dragging) {
    event->ignore();
    return;
  }
  _dragging = false;
  if (!_moved) Q_EMIT tapped();
}

void ZoomablePicture::resizeEvent(QResizeEvent*) {
  clampOffset();
}

}  // namespace mervo
