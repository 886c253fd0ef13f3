// The microphone through QAudioSource; the encoding runs in AacRecordingSink's own thread, so the
// chunks reach the encoder in the order they were captured and the event loop never waits.
#include "platform/aac_file_writer.h"
#include "platform/audio_recorder.h"

#include "functions/logger.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace mervo {
namespace {

const Logger captureLogger(QStringLiteral("AudioRecorder"));

class CaptureAudioRecorder final : public QObject, public AudioRecorder {
 public:
  ~CaptureAudioRecorder() override { stopCapture(); }

  void start(AudioRecordingSettings settings, QString path) override {
    if (_sink) {
      captureLogger.warning(QStringLiteral("start: already recording"));
      return;
    }
    _path = path;
    _sink = std::make_shared<AacRecordingSink>();
    _sink->open(path, settings);
    QAudioFormat format;
    format.setSampleRate(settings.sampleRate);
    format.setChannelCount(settings.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    if (input.isNull()) {
      captureLogger.warning(QStringLiteral("start: no audio input"));
      return;
    }
    _input = input.id();
    // Qt applies no gain control, echo cancellation or noise suppression to a raw source.
    _source = new QAudioSource(input, format, this);
    _device = _source->start();
    if (!_device) {
      captureLogger.warning(QStringLiteral("start: the audio input did not start"));
      return;
    }
    connect(_device, &QIODevice::readyRead, this, [this] { readCaptured(); });
    // A change of the input device pauses the recording instead of switching midway.
    _devices = new QMediaDevices(this);
    connect(_devices, &QMediaDevices::audioInputsChanged, this, [this] {
      if (_source && QMediaDevices::defaultAudioInput().id() != _input) {
        captureLogger.info(QStringLiteral("the audio input changed: recording paused"));
        _source->suspend();
      }
    });
    connect(_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
      if (state == QAudio::StoppedState && _source && _source->error() != QAudio::NoError)
        captureLogger.warning(QStringLiteral("the audio input was interrupted"));
    });
  }

  QCoro::Task<std::optional<QString>> stop() override {
    if (!_sink) co_return std::nullopt;
    readCaptured();
    stopCapture();
    auto sink = std::exchange(_sink, nullptr);
    const QString path = _path;
    // Queued behind the set-up and every chunk: a stop right after the start waits for them.
    auto finishing = sink->finish();
    const QString error = co_await std::move(finishing);
    if (!error.isEmpty()) {
      captureLogger.warning(QStringLiteral("stop: ") + error);
      co_return std::nullopt;
    }
    co_return path;
  }

 private:
  void readCaptured() {
    if (!_device || !_sink) return;
    _sink->write(_device->readAll());
  }
  void stopCapture() {
    if (_source) {
      _source->stop();
      _source->deleteLater();
    }
    _source = nullptr;
    _device = nullptr;
    if (_devices) _devices->deleteLater();
    _devices = nullptr;
  }

  std::shared_ptr<AacRecordingSink> _sink;
  QString _path;
  QByteArray _input;
  QPointer<QAudioSource> _source;
  QPointer<QIODevice> _device;
  QPointer<QMediaDevices> _devices;
};

}  // namespace

AudioRecorder* createMultimediaAudioRecorder() {
  auto* recorder = new CaptureAudioRecorder();
  recorder->setParent(QCoreApplication::instance());
  return recorder;
}

}  // namespace mervo
