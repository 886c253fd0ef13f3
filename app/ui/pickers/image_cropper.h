// Our own square cropper: the picture fitted into the dialog with a 1:1 frame that the user moves
// (drag inside it) and resizes (drag its lower-right handle). Done hands back the framed part of
// the picture at its own resolution.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

inline const QString kImageCropperRoute = QStringLiteral("imageCropper");

class ImageCropArea : public QWidget {
  Q_OBJECT

 public:
  explicit ImageCropArea(QImage image, QWidget* parent = nullptr);

  // The frame in picture pixels: at first the largest centred square.
  QRect cropRect() const { return _crop; }
  // Kept square and inside the picture.
  void setCropRect(const QRect& rect);
  QImage croppedImage() const { return _image.copy(_crop); }
  QSize sizeHint() const override;
  // Where the picture is drawn, fitted into the widget.
  QRectF pictureArea() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  double scale() const;
  QRectF frameOnScreen() const;

  QImage _image;
  QRect _crop;
  enum class Drag { none, move, resize } _drag = Drag::none;
  QPointF _pressAt;
  QRect _pressCrop;
};

namespace image_cropper {
// Opens the cropper on the file; the square part chosen, nothing when cancelled or when the file
// does not decode as a picture.
QCoro::Task<std::optional<QImage>> cropSquare(QString path);
}  // namespace image_cropper

}  // namespace mervo
