/*
 * Obtains a profile picture: the user picks an image file, crops it to a square, and the result is
 * scaled and encoded as JPEG on a worker thread. A route with a blurred, tinted veil and a turning
 * spinner covers the window meanwhile. pickPfp opens the veil, awaits the picking and processing,
 * then removes the veil whichever way they ended. The caller's callback runs only when there are
 * bytes to deliver.
 */
#include "ui/pickers/pfp_picker.h"

#include "functions/async.h"
#include "functions/image_functions.h"
#include "functions/logger.h"
#include "ui/kernel/blur.h"
#include "ui/kernel/clock_animation.h"
#include "ui/kernel/guarded_timer.h"
#include "ui/kernel/shared_colors.h"
#include "ui/pickers/file_picker.h"
#include "ui/pickers/image_cropper.h"
#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/navigator.h"

#include <QBuffer>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cmath>
#include <memory>

namespace mervo {

namespace {
const Logger pfpPickerLogger(QStringLiteral("PfpPicker"));
constexpr int kPfpSide = 400;
constexpr int kPfpJpegQuality = 90;
constexpr int kVeilSpinnerSide = 36;
constexpr std::chrono::milliseconds kVeilFade{50};
constexpr std::chrono::milliseconds kSpinnerGrowth{100};
}  // namespace

PfpVeil::PfpVeil(QImage backdrop, bool dark, QWidget* parent)
    : QWidget(parent), _backdrop(std::move(backdrop)) {
  setObjectName(QStringLiteral("pfpVeil"));
  _tint = dialogBarrierColor(dark);
  _tint.setAlphaF(0.5);
  // The animations just request repaints; paintEvent reads their current values.
  _fade = new ClockAnimation(this, kVeilFade, [this](double) { update(); });
  _grow = new ClockAnimation(this, kSpinnerGrowth, [this](double) { update(); });
  _fade->start(0, 1);
  _grow->start(0, 1);
  GuardedTimer::periodic(this, kTurningArcStep, [this] {
    _angle = (_angle + kTurningArcStepDegrees) % 360;
    update();
  });
}

double PfpVeil::opacity() const {
  return _fade->value();
}
double PfpVeil::spinnerScale() const {
  return _grow->value();
}

void PfpVeil::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setOpacity(_fade->value());
  if (!_backdrop.isNull()) painter.drawImage(rect(), _backdrop);
  painter.fillRect(rect(), _tint);
  // Back to full opacity, so the fade applies to the backdrop and tint but not to the spinner.
  painter.setOpacity(1);
  const double scale = _grow->value();
  if (scale <= 0) return;
  // Grows from the top-left corner of its place in the centre.
  const QPointF corner(width() / 2.0 - kVeilSpinnerSide / 2.0,
                       height() / 2.0 - kVeilSpinnerSide / 2.0);
  // Moving before scaling keeps the corner fixed. On a veil of 800 by 600 it lies at (382, 282),
  // and at scale 0.5 the arc fills the 18 pixels right of and below it.
  painter.translate(corner);
  painter.scale(scale, scale);
  paintTurningArc(painter, QRectF(0, 0, kVeilSpinnerSide, kVeilSpinnerSide), 4,
                  PlatformTheme::instance().themeOf(this).schemePrimary, _angle);
}

namespace pfp_picker {

// Runs on a worker thread, so it must not touch widgets. The inner block ends the buffer's use of
// the byte array before the array is read. A null image or a failed save leaves the array empty,
// which ends in nullopt.
std::optional<QByteArray> profilePictureBytes(const QImage& cropped) {
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (cropped.isNull() || !cropped.save(&buffer, "PNG")) png.clear();
  }
  const QImage image = png.isEmpty() ? QImage() : decodePicture(png, "PNG");
  if (image.isNull()) {
    pfpPickerLogger.warning(QStringLiteral("pickPfp: image == null"));
    return std::nullopt;
  }
  int width = kPfpSide;
  int height = kPfpSide;
  // 800 by 600 becomes 400 by 300, and a small 100 by 50 is enlarged to 400 by 200. The lower
  // bound of 1 matters for extreme shapes: 1000 by 1 would round to a height of 0. A square takes
  // the second branch and gives 400 by 400.
  if (image.width() > image.height()) {
    height = std::max(1, int(std::lround(double(image.height()) * kPfpSide / image.width())));
  } else {
    width = std::max(1, int(std::lround(double(image.width()) * kPfpSide / image.height())));
  }
  return encodeJpeg(bicubicResize(image, width, height), kPfpJpegQuality);
}

namespace {
QCoro::Task<> processPicked(QString path, std::function<void(QByteArray)> onResult) {
  pfpPickerLogger.fine(QStringLiteral("pickPfp: Process image with cropper"));
  auto cropping = image_cropper::cropSquare(path);
  const std::optional<QImage> cropped = co_await std::move(cropping);
  // No cropped image ends the flow without calling onResult.
  if (!cropped) co_return;
  QFuture<std::optional<QByteArray>> encoding = QtConcurrent::run(profilePictureBytes, *cropped);
  const std::optional<QByteArray> bytes = co_await encoding;
  if (bytes && onResult) onResult(*bytes);
}
}  // namespace

QCoro::Task<> pickPfp(QWidget* context, std::function<void(QByteArray)> onResult) {
  QPointer<Navigator> navigator = Navigator::root();
  // Shared between the builder, which fills it, and this coroutine, which needs the widget later
  // to find its route. The inner QPointer turns null if the veil is destroyed first.
  auto veil = std::make_shared<QPointer<QWidget>>();
  std::optional<QCoro::Task<QVariant>> veilRoute;
  if (navigator) {
    QPointer<QWidget> window(context ? context->window() : nullptr);
    RouteBuilder builder = [veil, window](const QVariant&) -> QWidget* {
      const bool dark = PlatformTheme::instance().isDarkMode(window.data());
      QImage backdrop;
      if (window) backdrop = blurredBackdrop(window, window->rect(), PfpVeil::kBlurSigma);
      auto* widget = new PfpVeil(std::move(backdrop), dark);
      *veil = widget;
      return widget;
    };
    veilRoute.emplace(
        navigator->push(kPfpVeilRoute, builder, RouteOptions{RouteKind::dialog, true}));
  }
  // Catching here lets a failed pick or crop still reach the removal of the veil below.
  try {
    auto picking = ImagePicker::pickProfileImageFile();
    const std::optional<PickedFile> file = co_await std::move(picking);
    if (file) {
      auto processing = processPicked(*file, std::move(onResult));
      co_await std::move(processing);
    }
  } catch (const std::exception& error) {
    pfpPickerLogger.warning(QStringLiteral("pickPfp: ") + QString::fromUtf8(error.what()));
  }
  // Removes the veil's own route instead of popping whatever is on top.
  if (navigator && *veil) navigator->removeRouteOf(veil->data());
  if (veilRoute) {
    QCoro::Task<QVariant> route = std::move(*veilRoute);
    // Waits for the route to complete, so the flow does not end before its veil.
    co_await std::move(route);
  }
}

}  // namespace pfp_picker

// Passes on bytes only: when the user cancels or the encoding fails, result is not called at all,
// not even with nullopt. The flag is ignored.
void PfpPickerPort::pickPfp(QWidget* context, bool,
                            std::function<void(std::optional<QByteArray>)> result) {
  auto onResult = [result](QByteArray bytes) {
    if (result) result(std::move(bytes));
  };
  runDetached(pfp_picker::pickPfp(context, onResult), QStringLiteral("pickPfp"));
}

}  // namespace mervo
