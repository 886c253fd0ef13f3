// A picture that fills its box (fit inside at scale 1), zooms with the wheel about the cursor
// and pans by dragging while zoomed. An animated file (GIF) plays. Unzoomed, presses pass to the
// parent, so that a gallery around it pages and taps reach the page.
#pragma once

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <QMovie>

namespace mervo {

class ZoomablePicture : public QWidget {
  Q_OBJECT

 public:
  explicit ZoomablePicture(QWidget* parent = nullptr);

  // False (and the error look) when the file does not decode.
  bool loadFile(const QString& path);
  void setImage(QImage image);

  bool hasPicture() const { return !_image.isNull(); }
  bool animated() const { return _movie != nullptr; }
  int frameNumber() const;
  double scale() const { return _scale; }
  QPointF offset() const { return _offset; }
  // The wheel's step about a point of the widget.
  void zoomAt(QPointF position, double factor);
  void panBy(QPointF delta);
  // Where the picture lies in the widget now.
  QRectF pictureRect() const;

 Q_SIGNALS:
  // A click without a drag while zoomed (unzoomed clicks go to the parent).
  void tapped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRectF fittedRect() const;
  void clampOffset();

  QImage _image;
  QPointer<QMovie> _movie;
  bool _error = false;
  double _scale = 1;
  double _minScale = 1;
  double _maxScale = 5;
  QPointF _offset;
  bool _dragging = false;
  bool _moved = false;
  QPointF _lastPosition;
};

}  // namespace mervo
