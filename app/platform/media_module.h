// The code over the large media libraries (Qt WebEngine, Qt Multimedia, libmpv, libav*, Qt Pdf)
// is a module of its own beside the library, loaded on first use: the loader's work for those
// libraries and their hundreds of dependencies stays off the start. The library reaches the
// module only through this table.
#pragma once

#include <QString>

#include <memory>
#include <optional>

class QObject;
class QWidget;

namespace mervo {

class AudioRecorder;
class CallWindowFactory;
class CameraBackend;
class MediaPlayer;
class PdfContent;
class SoundPlayer;
struct AudioRecordingSettings;
struct MediaPlayerOptions;
struct Waveform;
struct WaveformJob;

// One AAC-LC ".m4a" encoding (see AacFileWriter).
class AacEncoder {
 public:
  virtual ~AacEncoder() = default;
  virtual bool open(const QString& path, const AudioRecordingSettings& settings,
                    QString* error) = 0;
  virtual bool isOpen() const = 0;
  virtual bool write(const qint16* samples, qsizetype frames) = 0;
  virtual qint64 framesWritten() const = 0;
  virtual bool finish(QString* error) = 0;
};

struct MediaModule {
  // Null in a build without Qt WebEngine.
  std::shared_ptr<CallWindowFactory> (*callWindowFactory)();
  // Null in a build without Qt Multimedia.
  AudioRecorder* (*captureAudioRecorder)();
  std::unique_ptr<CameraBackend> (*cameraBackend)();
  std::unique_ptr<SoundPlayer> (*soundPlayer)();
  MediaPlayer* (*mediaPlayer)(MediaPlayerOptions options, QObject* parent);
  PdfContent* (*pdfContent)(const QString& path, bool allowSelection, QWidget* parent);
  std::optional<Waveform> (*waveformFromFile)(const QString& path, int pixelsPerSecond,
                                              const WaveformJob& job, QString* error);
  std::optional<Waveform> (*waveformFromBytes)(const QByteArray& bytes, int pixelsPerSecond,
                                               const WaveformJob& job, QString* error);
  std::unique_ptr<AacEncoder> (*aacEncoder)();
};

// Loads the module on the first call (from any thread); null, with the reason in `error`,
// when it cannot be loaded. The module stays loaded.
const MediaModule* mediaModule(QString* error = nullptr);

}  // namespace mervo

// The module's only export.
extern "C" const mervo::MediaModule* mervo_media_module();
