// The waveform's values and the extraction in the thread pool; the decoding itself is in the
// media module.
#include "platform/waveform_extractor.h"

#include "platform/media_module.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtConcurrent>

namespace mervo {

std::optional<Waveform> extractWaveformFromFile(const QString& path, int pixelsPerSecond,
                                                const WaveformJob& job, QString* error) {
  const MediaModule* module = mediaModule(error);
  if (!module) return std::nullopt;
  return module->waveformFromFile(path, pixelsPerSecond, job, error);
}

std::optional<Waveform> extractWaveformFromBytes(const QByteArray& bytes, int pixelsPerSecond,
                                                 const WaveformJob& job, QString* error) {
  const MediaModule* module = mediaModule(error);
  if (!module) return std::nullopt;
  return module->waveformFromBytes(bytes, pixelsPerSecond, job, error);
}

namespace {

// The Qt side of a running extraction; read and cleared on the Qt thread only.
struct ExtractionTarget {
  // Null once the extraction is destroyed; queued results check it before they emit.
  WaveformExtraction* extraction = nullptr;
};

// Queued to the application object, so the function runs on that object's thread. Without an
// application it is dropped.
template <typename F>
void postToWaveformOwner(F function) {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, std::move(function), Qt::QueuedConnection);
  }
}

}  // namespace

qint64 Waveform::durationMicros() const {
  if (sampleRate <= 0) return 0;
  // Multiplied in 64 bits before dividing, so only the final fraction is lost: 3000 pixels of 441
  // samples at 44100 Hz give 30,000,000 microseconds.
  return qint64(length) * 1'000'000LL * samplesPerPixel / sampleRate;
}

// Outside the data the value is 0, so callers may ask past either end.
int Waveform::element(qint64 index) const {
  if (index < 0 || index >= qint64(data.size())) return 0;
  return data[size_t(index)];
}

WaveformExtraction::WaveformExtraction(QString path, int pixelsPerSecond, QObject* parent)
    : QObject(parent), _path(std::move(path)), _pixelsPerSecond(pixelsPerSecond) {}

// Only raises the flag and does not wait. The worker holds its own share of it, so it may finish
// after this object is gone.
WaveformExtraction::~WaveformExtraction() {
  *_cancelled = true;
}

// The worker gets copies and shared pointers, never this object itself. Its results travel through
// the event loop and arrive only if the extraction still exists.
void WaveformExtraction::start() {
  auto target = std::make_shared<ExtractionTarget>(ExtractionTarget{this});
  connect(this, &QObject::destroyed, [target] { target->extraction = nullptr; });
  auto cancelled = _cancelled;
  const QString path = _path;
  const int pixelsPerSecond = _pixelsPerSecond;
  (void)QtConcurrent::run([target, cancelled, path, pixelsPerSecond] {
    double reported = -1;
    WaveformJob job;
    job.cancelled = cancelled.get();
    job.progress = [&reported, target](double value) {
      // Starting from -1, a first value of 0 passes. After that, steps below 0.01 are dropped to
      // keep the event queue short, but 1.0 always gets through.
      if (value < reported + 0.01 && value < 1.0) return;
      reported = value;
      postToWaveformOwner([target, value] {
        if (target->extraction) Q_EMIT target->extraction->progress(value);
      });
    };
    QString error;
    std::optional<Waveform> waveform = extractWaveformFromFile(path, pixelsPerSecond, job, &error);
    // A cancelled run ends silently, with neither finished nor failed.
    if (*cancelled) return;
    if (waveform) {
      // Shared and constant, so queueing and emitting pass a pointer instead of copying the
      // samples.
      auto shared = std::make_shared<const Waveform>(std::move(*waveform));
      postToWaveformOwner([target, shared] {
        if (target->extraction) Q_EMIT target->extraction->finished(shared);
      });
    } else {
      postToWaveformOwner([target, error] {
        if (target->extraction) Q_EMIT target->extraction->failed(error);
      });
    }
  });
}

}  // namespace mervo
