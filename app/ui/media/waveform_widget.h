// The waveform box of the audio views: the extraction's progress, then the waveform with a red
// line at the player's position.
#pragma once

#include "platform/waveform_extractor.h"

#include <QColor>
#include <QLineF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QStackedLayout;

namespace mervo {

class MediaPlayer;

// The drawing maths, apart from any canvas.
class AudioWaveformPainter {
 public:
  struct Line {
    QLineF line;
    qint64 pixel = 0;  // the waveform pixel it shows
  };

  AudioWaveformPainter(std::shared_ptr<const Waveform> waveform, qint64 durationMicros,
                       qint64 positionMicros, QColor waveColor);

  // Sample height: 16-bit data for flag 0, else 8-bit.
  static double normalize(int sample, double height, int flags = 0);
  std::vector<Line> lines(QSizeF size) const;
  // The position line's x; none when nothing is drawn.
  std::optional<double> positionX(QSizeF size) const;
  void paint(class QPainter& painter, QSizeF size) const;
  static bool shouldRepaint() { return true; }

  static constexpr QRgb kPositionColor = 0xFFF44336;

 private:
  // The duration in waveform pixels (P), and waveform pixels per device pixel (r).
  qint64 durationPixels() const;

  std::shared_ptr<const Waveform> _waveform;
  qint64 _durationMicros;
  qint64 _positionMicros;
  QColor _waveColor;
};

class AudioWaveformWidget : public QWidget {
  Q_OBJECT

 public:
  AudioWaveformWidget(std::shared_ptr<const Waveform> waveform, QWidget* parent = nullptr);
  void setPosition(std::chrono::milliseconds position);
  const Waveform& waveform() const { return *_waveform; }

 protected:
  void paintEvent(class QPaintEvent* event) override;

 private:
  std::shared_ptr<const Waveform> _waveform;
  std::chrono::milliseconds _position{0};
};

class WaveformWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPixelsPerSecond = 100;

  WaveformWidget(const QString& path, MediaPlayer* player, double height, int outerInset,
                 int innerInset, QWidget* parent = nullptr);

  enum class Content { progress, waveform, error };
  Content content() const { return _content; }
  double progress() const { return _progress; }
  AudioWaveformWidget* waveformView() const { return _wave; }

 Q_SIGNALS:
  // After each change of the content; for tests.
  void contentChanged();

 protected:
  void paintEvent(class QPaintEvent* event) override;

 private:
  void showProgress(double value);
  void showWaveform(const std::shared_ptr<const Waveform>& waveform);
  void showError();

  QPointer<MediaPlayer> _player;
  int _outerInset;
  int _innerInset;
  Content _content = Content::progress;
  double _progress = 0;
  std::chrono::milliseconds _position{0};
  QStackedLayout* _stack = nullptr;
  QProgressBar* _bar = nullptr;
  QLabel* _error = nullptr;
  AudioWaveformWidget* _wave = nullptr;
};

}  // namespace mervo
