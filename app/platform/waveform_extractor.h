// The waveform of an audio file: decoded (libavformat, libavcodec, libswresample) to mono
// 16-bit at 48,000 Hz, with the lowest and highest sample of each waveform pixel. At 100 pixels
// per second a pixel is a whole 480 samples, so the length and the position line stay exact.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

struct Waveform {
  int flags = 0;  // 0: 16-bit samples, otherwise 8-bit
  int sampleRate = 0;
  int samplesPerPixel = 0;
  int length = 0;  // in waveform pixels
  // Per pixel the lowest and then the highest sample.
  std::vector<qint16> data;

  // length × 1,000,000 × samples per pixel / sample rate.
  qint64 durationMicros() const;
  // The element at `index`; 0 outside the data.
  int element(qint64 index) const;
  int pixelMin(qint64 pixel) const { return element(2 * pixel); }
  int pixelMax(qint64 pixel) const { return element(2 * pixel + 1); }
};

inline constexpr int kWaveformSampleRate = 48'000;
// Longer recordings are refused: their decoding would run for minutes.
inline constexpr int kMaxWaveformSeconds = 4 * 60 * 60;

// Progress from 0 to 1 during the decoding; the caller's cancel flag stops it.
struct WaveformJob {
  std::function<void(double)> progress;
  const std::atomic_bool* cancelled = nullptr;
};

// Synchronous decoding; none with the reason in `error`. Touches no Qt object but the input.
std::optional<Waveform> extractWaveformFromFile(const QString& path, int pixelsPerSecond,
                                                const WaveformJob& job, QString* error);
std::optional<Waveform> extractWaveformFromBytes(const QByteArray& bytes, int pixelsPerSecond,
                                                 const WaveformJob& job, QString* error);

// One extraction in the thread pool; results arrive on the Qt thread. Destroying it cancels it.
class WaveformExtraction : public QObject {
  Q_OBJECT

 public:
  WaveformExtraction(QString path, int pixelsPerSecond, QObject* parent = nullptr);
  ~WaveformExtraction() override;
  void start();

 Q_SIGNALS:
  void progress(double value);
  void finished(const std::shared_ptr<const Waveform>& waveform);
  void failed(const QString& error);

 private:
  QString _path;
  int _pixelsPerSecond;
  std::shared_ptr<std::atomic_bool> _cancelled = std::make_shared<std::atomic_bool>(false);
};

}  // namespace mervo
