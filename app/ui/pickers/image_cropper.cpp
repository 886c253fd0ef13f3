/*
 * Lets the user cut a square out of a picture. cropSquare() decodes the file on a worker thread,
 * shows an ImageCropArea in a dialog and awaits the image that Done pops. The area keeps its frame
 * in picture pixels; painting and mouse handling convert through scale() and pictureArea(), so a
 * change of the widget's size leaves the crop as it is. A press records the starting state, moves
 * are computed from it, and setCropRect() enforces the bounds.
 */
#include "ui/pickers/image_cropper.h"

#include "functions/image_functions.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace mervo {

namespace {
const Logger imageCropperLogger(QStringLiteral("ImageCropper"));
constexpr int kCropAreaSide = 480;
// In widget pixels, so the handle looks the same at any scale, whereas the smallest crop side
// below counts picture pixels.
constexpr double kHandle = 18;
constexpr int kMinCropSide = 16;

// Runs on a worker thread and so touches no widget. A file that cannot be opened gives a null
// image, which cropSquare() checks for.
QImage cropperReadPicture(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return decodePicture(file.readAll());
}

// The smaller ratio makes both sides fit: 1200x800 in 480x480 gives min(0.4, 0.6) = 0.4. Small
// pictures are enlarged, and an empty one gives 1 to avoid dividing by zero.
double cropperFitScale(const QSize& image, const QSize& area) {
  if (image.isEmpty()) return 1;
  return std::min(double(area.width()) / image.width(), double(area.height()) / image.height());
}
}  // namespace

ImageCropArea::ImageCropArea(QImage image, QWidget* parent)
    : QWidget(parent), _image(std::move(image)) {
  setObjectName(QStringLiteral("imageCropArea"));
  // For 1200x800 the side is 800 and the frame starts at (200, 0).
  const int side = std::min(_image.width(), _image.height());
  _crop = QRect((_image.width() - side) / 2, (_image.height() - side) / 2, side, side);
  // The picture fitted into the square, so that no empty panel lies around a wide or tall one.
  setMinimumSize(sizeHint());
}

// 1200x800 gives 480x320. A strip of 4000x20 would shrink to 480x2 and is raised to 480x16.
QSize ImageCropArea::sizeHint() const {
  const QSize square(kCropAreaSide, kCropAreaSide);
  if (_image.isNull()) return square;
  return _image.size()
      .scaled(square, Qt::KeepAspectRatio)
      .expandedTo(QSize(kMinCropSide, kMinCropSide));
}

void ImageCropArea::setCropRect(const QRect& rect) {
  // The side is settled first, because the room for the position depends on it: in 1200x800 a side
  // of 300 allows left up to 900 and top up to 500. A frame pushed over an edge therefore stops
  // there without shrinking. The lower bound drops to `limit` for pictures under 16 pixels, since
  // std::clamp needs its low bound no greater than the high one.
  const int limit = std::min(_image.width(), _image.height());
  const int side =
      std::clamp(std::min(rect.width(), rect.height()), std::min(kMinCropSide, limit), limit);
  const int left = std::clamp(rect.left(), 0, _image.width() - side);
  const int top = std::clamp(rect.top(), 0, _image.height() - side);
  _crop = QRect(left, top, side, side);
  update();
}

double ImageCropArea::scale() const {
  return cropperFitScale(_image.size(), size());
}

// Centres the picture in what the fit leaves over: 1200x800 in a 600x480 widget has scale 0.5, is
// shown as 600x400 and starts 40 pixels down.
QRectF ImageCropArea::pictureArea() const {
  const double s = scale();
  const QSizeF shown(_image.width() * s, _image.height() * s);
  return {QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown};
}

QRectF ImageCropArea::frameOnScreen() const {
  const double s = scale();
  const QPointF origin = pictureArea().topLeft();
  return {origin + QPointF(_crop.left() * s, _crop.top() * s),
          QSizeF(_crop.width() * s, _crop.height() * s)};
}

void ImageCropArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF picture = pictureArea();
  painter.drawImage(picture, _image);
  const QRectF frame = frameOnScreen();
  // Both rectangles go into one path: under QPainterPath's default odd-even rule the frame inside
  // the picture counts twice and stays unfilled, so only the surroundings are darkened.
  QPainterPath outside;
  outside.addRect(picture);
  outside.addRect(frame);
  painter.fillPath(outside, QColor(0, 0, 0, 140));
  painter.setPen(QPen(Qt::white, 2));
  painter.drawRect(frame);
  painter.fillRect(
      QRectF(frame.bottomRight() - QPointF(kHandle, kHandle), QSizeF(kHandle, kHandle)), Qt::white);
}

void ImageCropArea::mousePressEvent(QMouseEvent* event) {
  const QRectF frame = frameOnScreen();
  const QPointF at = event->position();
  const QRectF handle(frame.bottomRight() - QPointF(kHandle, kHandle), QSizeF(kHandle, kHandle));
  // The handle is tested before the frame because it lies inside it; otherwise a press there would
  // move the frame. It reacts 4 pixels beyond its painted edges.
  _drag = handle.adjusted(-4, -4, 4, 4).contains(at) ? Drag::resize
          : frame.contains(at)                       ? Drag::move
                                                     : Drag::none;
  _pressAt = at;
  _pressCrop = _crop;
}

void ImageCropArea::mouseMoveEvent(QMouseEvent* event) {
  if (_drag == Drag::none) return;
  const double s = scale();
  // Measured from the press and not from the last event, so rounding does not add up and the frame
  // follows the pointer back after hitting an edge. Dividing by the scale gives picture pixels: at
  // 0.4, 40 pixels of mouse travel are 100.
  const QPointF delta = (event->position() - _pressAt) / (s > 0 ? s : 1);
  if (_drag == Drag::move) {
    setCropRect(_pressCrop.translated(int(delta.x()), int(delta.y())));
    return;
  }
  // The larger movement wins: (30, -10) grows the side by 30, and shrinking needs both to be
  // negative, (-20, -50) taking off 20.
  const int grow = int(std::max(delta.x(), delta.y()));
  // The room right of and below the fixed upper-left corner. Without this limit setCropRect()
  // would accept a larger side and shift the corner to make it fit. In 1200x800 with the corner at
  // (700, 100) the side ends at 500.
  const int limit =
      std::min(_image.width() - _pressCrop.left(), _image.height() - _pressCrop.top());
  const int side = std::clamp(_pressCrop.width() + grow, std::min(kMinCropSide, limit), limit);
  setCropRect(QRect(_pressCrop.topLeft(), QSize(side, side)));
}

void ImageCropArea::mouseReleaseEvent(QMouseEvent*) {
  _drag = Drag::none;
}

namespace image_cropper {

QCoro::Task<std::optional<QImage>> cropSquare(QString path) {
  QFuture<QImage> reading = QtConcurrent::run(cropperReadPicture, path);
  const QImage picture = co_await reading;
  if (picture.isNull()) {
    imageCropperLogger.warning(QStringLiteral("cropSquare: cannot open the picture"));
    co_return std::nullopt;
  }
  // The picture is captured by value; QImage shares its pixels, so this copies no image data.
  DialogBuilder builder = [picture](Navigator* navigator) -> QWidget* {
    const l10n::S& s = *l10n::S::current();
    auto* area = new ImageCropArea(picture);
    QPointer<Navigator> guard(navigator);
    QPointer<ImageCropArea> areaGuard(area);
    auto* cancel = ui_functions::dialogAction(s.cancel(), false, [guard] {
      if (guard) guard->pop();
    });
    cancel->setObjectName(QStringLiteral("imageCropperCancel"));
    auto* done = ui_functions::dialogAction(s.done(), false, [guard, areaGuard] {
      if (!guard || !areaGuard) return;
      // The crop is taken before pop() runs, as its argument, so it does not matter what closing
      // does to the area.
      guard->pop(QVariant::fromValue(areaGuard->croppedImage()));
    });
    done->setObjectName(QStringLiteral("imageCropperDone"));
    auto* title = new QLabel(s.setProfileImage());
    title->setObjectName(QStringLiteral("imageCropperTitle"));
    QFont font = title->font();
    setLogicalPixelSize(font, PlatformTheme::instance().themeOf(nullptr).text.titleLarge());
    title->setFont(font);
    return ui_functions::alertDialog({cancel, done}, area, title);
  };
  auto showing = ui_functions::showPlatformAlertDialog(false, builder, nullptr, kImageCropperRoute);
  const QVariant result = co_await std::move(showing);
  // A result that holds no image means that nothing was chosen, and a null image is treated the
  // same way.
  if (!result.canConvert<QImage>()) co_return std::nullopt;
  const QImage cropped = result.value<QImage>();
  if (cropped.isNull()) co_return std::nullopt;
  co_return cropped;
}

}  // namespace image_cropper

}  // namespace mervo
