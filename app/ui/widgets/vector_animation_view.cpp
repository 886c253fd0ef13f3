/*
 * Decodes a vector animation with rlottie and renders one frame at a time into an off-screen
 * image, which paintEvent then draws. Loading renders frame 0 but leaves the timer stopped, so
 * play() has to follow before anything moves. Each timeout steps the frame number and renders it;
 * a resize renders the current frame again at the new size.
 */
#include "ui/widgets/vector_animation_view.h"

#include "functions/logger.h"
#include "functions/vector_animation_data.h"

#include <QFile>
#include <QPainter>

#include <rlottie.h>

#include <algorithm>
#include <cmath>

namespace mervo {
namespace {

const Logger vectorAnimationLogger(QStringLiteral("VectorAnimationView"));

// Far beyond any preview or page; keeps a hostile size from allocating a huge frame.
constexpr int kMaxFrameSide = 2048;

}  // namespace

VectorAnimationView::VectorAnimationView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  _timer.setTimerType(Qt::PreciseTimer);
  connect(&_timer, &QTimer::timeout, this, [this] { advance(); });
}

// Defined here because the header merely forward-declares rlottie::Animation, and the unique_ptr
// needs the complete type to delete it.
VectorAnimationView::~VectorAnimationView() = default;

bool VectorAnimationView::load(const QByteArray& fileBytes) {
  stop();
  _animation.reset();
  _image = QImage();
  _frame = 0;
  const std::optional<QByteArray> json = vectorAnimationJson(fileBytes);
  if (json) {
    // No resource folder and no model cache: nothing outside the document is read or kept.
    _animation =
        rlottie::Animation::loadFromData(json->toStdString(), std::string(), std::string(), false);
  }
  // The rate test is written as a negation so that NaN is refused along with zero and negative
  // rates.
  if (!_animation || _animation->totalFrame() == 0 || !(_animation->frameRate() > 0)) {
    _animation.reset();
    vectorAnimationLogger.warning(QStringLiteral("load: not a playable animation"));
    update();
    return false;
  }
  render();
  return true;
}

bool VectorAnimationView::loadFile(const QString& path) {
  QFile file(path);
  // Passing empty bytes on still makes load() stop and drop the animation shown before.
  if (!file.open(QIODevice::ReadOnly)) return load({});
  // A compressed file inflates to at most the bound; more bytes than that are no animation.
  return load(file.read(kMaxVectorAnimationJsonBytes + 1));
}

int VectorAnimationView::frameCount() const {
  return _animation ? static_cast<int>(_animation->totalFrame()) : 0;
}

double VectorAnimationView::frameRate() const {
  return _animation ? _animation->frameRate() : 0;
}

void VectorAnimationView::play() {
  if (!_animation) return;
  const double rate = std::clamp(_animation->frameRate(), 1.0, 120.0);
  // Whole milliseconds: 60 frames per second gives 1000 / 60 = 16.67, so 17 ms.
  _timer.start(static_cast<int>(std::lround(1000.0 / rate)));
}

void VectorAnimationView::stop() {
  _timer.stop();
}

void VectorAnimationView::showFrame(int frame) {
  if (!_animation) return;
  _frame = std::clamp(frame, 0, frameCount() - 1);
  render();
}

void VectorAnimationView::advance() {
  if (!_animation) return;
  if (_frame + 1 >= frameCount()) {
    if (!_repeat) {
      // The timer stops before the signal, so isPlaying() is already false for its handlers; the
      // last frame stays on screen.
      stop();
      Q_EMIT finished();
      return;
    }
    _frame = 0;
  } else {
    ++_frame;
  }
  render();
}

void VectorAnimationView::render() {
  if (!_animation) return;
  const qreal ratio = devicePixelRatioF();
  const int w = std::clamp(static_cast<int>(std::lround(width() * ratio)), 1, kMaxFrameSide);
  const int h = std::clamp(static_cast<int>(std::lround(height() * ratio)), 1, kMaxFrameSide);
  // The buffer is kept while the size in device pixels is unchanged. A widget 100 wide at ratio
  // 1.5 needs 150.
  if (_image.size() != QSize(w, h)) _image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  _image.fill(Qt::transparent);
  rlottie::Surface surface(reinterpret_cast<uint32_t*>(_image.bits()), static_cast<size_t>(w),
                           static_cast<size_t>(h), static_cast<size_t>(_image.bytesPerLine()));
  _animation->renderSync(static_cast<size_t>(_frame), surface);
  _image.setDevicePixelRatio(ratio);
  update();
}

void VectorAnimationView::paintEvent(QPaintEvent*) {
  if (_image.isNull()) return;
  QPainter painter(this);
  // Drawing into rect() stretches a frame limited to kMaxFrameSide back over the whole widget.
  painter.drawImage(rect(), _image);
}

void VectorAnimationView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  render();
}

}  // namespace mervo
