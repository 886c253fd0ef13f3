// Records the microphone into an audio file: the composer's voice messages.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

struct AudioRecordingSettings {
  int bitRate = 128'000;
  int sampleRate = 44'100;
  int channels = 1;
  // AAC-LC in an MP4 container, as the ".m4a" name says. No gain control, echo cancellation or
  // noise suppression: the recording is what the microphone heard.
  bool autoGain = false;
  bool echoCancel = false;
  bool noiseSuppress = false;
};

class AudioRecorder {
 public:
  virtual ~AudioRecorder() = default;
  // Starts recording into `path`; the set-up goes on in the background. A stop that comes
  // before it is done waits for it.
  virtual void start(AudioRecordingSettings settings, QString path) = 0;
  // The path written, or none when nothing was recorded (or nothing was started).
  virtual QCoro::Task<std::optional<QString>> stop() = 0;

  // The platform's layer unless a test installed another (nullptr restores it).
  static AudioRecorder& instance();
  static void setInstanceForTests(AudioRecorder* recorder);
};

}  // namespace mervo
