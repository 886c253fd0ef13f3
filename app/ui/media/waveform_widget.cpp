/*
 * Turns an audio file into a box that shows extraction progress, then the waveform, or an error
 * text if extraction fails. The box starts the extraction in its constructor, and the extraction's
 * signals switch the pages of a stacked layout. The player's positions are passed on to the
 * waveform view, which builds a short-lived painter object at each paint. That object holds the
 * arithmetic from samples and times to lines, apart from any widget.
 */
#include "ui/media/waveform_widget.h"

#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "platform/media_player.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mervo {
namespace {

const Logger waveformWidgetLogger(QStringLiteral("WaveformWidget"));

constexpr double kStrokeWidth = 1;
constexpr double kPixelsPerStep = 2;
constexpr double kBoxRadius = 20;

}  // namespace

AudioWaveformPainter::AudioWaveformPainter(std::shared_ptr<const Waveform> waveform,
                                           qint64 durationMicros, qint64 positionMicros,
                                           QColor waveColor)
    : _waveform(std::move(waveform)),
      _durationMicros(durationMicros),
      _positionMicros(positionMicros),
      _waveColor(waveColor) {}

// Maps a sample to a y coordinate, flipped because y grows downwards. With a height of 100, sample
// 0 lands at 100 - 1 - 50 = 49 in both formats, and the lowest sample at 99. Values outside the
// format's range are clamped first.
double AudioWaveformPainter::normalize(int sample, double height, int flags) {
  if (flags == 0) {
    const double v = 32768.0 + std::clamp(sample, -32768, 32767);
    return height - 1 - v * height / 65536.0;
  }
  const double v = 128.0 + std::clamp(sample, -128, 127);
  return height - 1 - v * height / 256.0;
}

// Multiplies before dividing to keep the integer result exact: 2 s at 44100 Hz with 441 samples
// per pixel give 2,000,000 * 44100 / 441,000,000 = 200. The 0 for a missing waveform makes lines
// and positionX yield nothing.
qint64 AudioWaveformPainter::durationPixels() const {
  if (!_waveform || _waveform->samplesPerPixel <= 0) return 0;
  return _durationMicros * _waveform->sampleRate /
         (qint64(_waveform->samplesPerPixel) * 1'000'000LL);
}

// Places a line every 2 device pixels, whatever the duration. For 200 waveform pixels on a width
// of 100 the step is 4, so pixels 0, 4, 8 are drawn at x = 0, 2, 4 and those between are skipped.
// On a width of 800 the step is 0.5, and a pixel is drawn twice.
std::vector<AudioWaveformPainter::Line> AudioWaveformPainter::lines(QSizeF size) const {
  std::vector<Line> result;
  const qint64 pixels = durationPixels();
  if (_durationMicros <= 0 || pixels <= 0 || size.width() <= 0) return result;
  const double perDevicePixel = double(pixels) / size.width();
  const double step = kPixelsPerStep * perDevicePixel;
  const double height = size.height();
  const double half = kStrokeWidth / 2;
  for (double i = 0; i <= double(pixels + 1); i += step) {
    const auto pixel = qint64(i);
    const double x = i / perDevicePixel;
    const double y1 = normalize(_waveform->pixelMin(pixel), height, _waveform->flags);
    const double y2 = normalize(_waveform->pixelMax(pixel), height, _waveform->flags);
    result.push_back(Line{QLineF(x + half, std::max(0.75 * kStrokeWidth, y1), x + half,
                                 std::min(height - 0.75 * kStrokeWidth, y2)),
                          pixel});
  }
  return result;
}

// Uses the same scale as lines, so the two stay aligned: 1 s into those 200 pixels on a width of
// 100 gives 100 / 2 = 50. The result is not limited to the width when the position exceeds the
// duration.
std::optional<double> AudioWaveformPainter::positionX(QSizeF size) const {
  const qint64 pixels = durationPixels();
  if (_durationMicros <= 0 || pixels <= 0 || size.width() <= 0) return std::nullopt;
  const double perDevicePixel = double(pixels) / size.width();
  const double at = double(_waveform->sampleRate) * double(_positionMicros) /
                    (double(_waveform->samplesPerPixel) * 1'000'000.0);
  return at / perDevicePixel;
}

void AudioWaveformPainter::paint(QPainter& painter, QSizeF size) const {
  QPen wave(_waveColor, kStrokeWidth, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(wave);
  for (const Line& line : lines(size)) painter.drawLine(line.line);
  // Drawn after the wave so that the position line lies on top.
  if (const auto x = positionX(size)) {
    painter.setPen(QPen(QColor::fromRgba(kPositionColor), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QLineF(*x, 0, *x, size.height()));
  }
}

// The waveform must not be null, since painting and waveform() dereference it.
AudioWaveformWidget::AudioWaveformWidget(std::shared_ptr<const Waveform> waveform, QWidget* parent)
    : QWidget(parent), _waveform(std::move(waveform)) {
  setObjectName(QStringLiteral("audioWaveform"));
}

void AudioWaveformWidget::setPosition(std::chrono::milliseconds position) {
  _position = position;
  update();
}

void AudioWaveformWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Cuts off a position line that falls outside the widget.
  painter.setClipRect(rect());
  const qint64 duration = _waveform->durationMicros();
  AudioWaveformPainter(_waveform, duration, qint64(_position.count()) * 1000,
                       CustomColors::instance().mervoBubble())
      .paint(painter, QSizeF(size()));
}

WaveformWidget::WaveformWidget(const QString& path, MediaPlayer* player, double height,
                               int outerInset, int innerInset, QWidget* parent)
    : QWidget(parent), _player(player), _outerInset(outerInset), _innerInset(innerInset) {
  setObjectName(QStringLiteral("waveformBox"));
  // A weighted layout around it may give it less than the height, as it may.
  setMaximumHeight(int(std::lround(height)) + 2 * outerInset);
  // Leaves room for the insets and the 4 pixel progress bar: outer 8 and inner 12 give 2 * 20 + 4
  // = 44.
  setMinimumHeight(2 * (outerInset + innerInset) + 4);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  const int margin = outerInset + innerInset;
  // A stacked layout ignores margins; the box's insets go around it.
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(margin, margin, margin, margin);
  _stack = new QStackedLayout();
  frame->addLayout(_stack);
  // The holder's stretches above and below keep the thin bar centred in the page's height.
  auto* barHolder = new QWidget(this);
  auto* barLayout = new QVBoxLayout(barHolder);
  barLayout->setContentsMargins(0, 0, 0, 0);
  _bar = new QProgressBar(barHolder);
  _bar->setObjectName(QStringLiteral("waveformProgress"));
  _bar->setRange(0, 1000);
  _bar->setValue(0);
  _bar->setTextVisible(false);
  _bar->setFixedHeight(4);
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  _bar->setStyleSheet(
      QStringLiteral("QProgressBar { background: %1; border: none; }"
                     "QProgressBar::chunk { background: %2; }")
          .arg(theme.dividerColor.name(QColor::HexArgb), theme.primaryColor.name(QColor::HexArgb)));
  barLayout->addStretch();
  barLayout->addWidget(_bar);
  barLayout->addStretch();
  _stack->addWidget(barHolder);
  _error = new QLabel(l10n::S::current()->unableToParseAudioWaveform(), this);
  _error->setObjectName(QStringLiteral("waveformError"));
  _error->setAlignment(Qt::AlignCenter);
  _error->setWordWrap(true);
  _stack->addWidget(_error);

  // The signals are connected before start(), so that nothing it reports early is lost. The box is
  // the parent and takes the extraction down with it.
  auto* extraction = new WaveformExtraction(path, kPixelsPerSecond, this);
  connect(extraction, &WaveformExtraction::progress, this, &WaveformWidget::showProgress);
  connect(extraction, &WaveformExtraction::finished, this, &WaveformWidget::showWaveform);
  connect(extraction, &WaveformExtraction::failed, this, [this](const QString& error) {
    waveformWidgetLogger.fine(QStringLiteral("extraction failed: ") + error);
    showError();
  });
  // start() may also throw instead of signalling; both ways end on the same error page, and the
  // exception does not leave the constructor.
  try {
    extraction->start();
  } catch (const std::exception& error) {
    waveformWidgetLogger.warning(QStringLiteral("Error happened: ") +
                                 QString::fromUtf8(error.what()));
    showError();
  }
  if (_player) {
    connect(_player, &MediaPlayer::positionChanged, this,
            [this](std::chrono::milliseconds position) {
              // Kept even before the waveform exists: showWaveform falls back on it if the player
              // is gone by then.
              _position = position;
              if (_wave) _wave->setPosition(position);
            });
  }
}

void WaveformWidget::showProgress(double value) {
  // Progress that arrives after the waveform or the error is shown is ignored.
  if (_content != Content::progress) return;
  _progress = value;
  // The bar counts in thousandths, so 0.256 becomes 256.
  _bar->setValue(int(std::lround(value * 1000)));
  Q_EMIT contentChanged();
}

void WaveformWidget::showWaveform(const std::shared_ptr<const Waveform>& waveform) {
  _wave = new AudioWaveformWidget(waveform, this);
  // Set before the page is shown, so the first paint already has the line in the right place.
  _wave->setPosition(_player ? _player->position() : _position);
  _stack->addWidget(_wave);
  _stack->setCurrentWidget(_wave);
  _content = Content::waveform;
  Q_EMIT contentChanged();
}

void WaveformWidget::showError() {
  _stack->setCurrentWidget(_error);
  _content = Content::error;
  Q_EMIT contentChanged();
}

void WaveformWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = PlatformTheme::instance().isDarkMode(this);
  QPainterPath box;
  // The outer inset stays unpainted around the box; the inner one lies between its edge and the
  // content.
  box.addRoundedRect(QRectF(rect()).adjusted(_outerInset, _outerInset, -_outerInset, -_outerInset),
                     kBoxRadius, kBoxRadius);
  painter.fillPath(box, dark ? CustomColors::gray7() : CustomColors::gray2());
}

}  // namespace mervo
