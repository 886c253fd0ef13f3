#include "platform/audio_recorder.h"

#include "functions/logger.h"

namespace mervo {

#ifdef MERVO_HAVE_MULTIMEDIA
// Owned by the application object, so it goes before Qt does.
AudioRecorder* createCaptureAudioRecorder();
#endif

namespace {

const Logger audioRecorderLogger(QStringLiteral("AudioRecorder"));

// Without Qt Multimedia: records nothing.
class SilentAudioRecorder final : public AudioRecorder {
 public:
  void start(AudioRecordingSettings, QString) override {
    audioRecorderLogger.warning(QStringLiteral("start: no audio capture on this platform"));
  }
  QCoro::Task<std::optional<QString>> stop() override { co_return std::nullopt; }
};

AudioRecorder*& installedAudioRecorder() {
  static AudioRecorder* recorder = nullptr;
  return recorder;
}

}  // namespace

AudioRecorder& AudioRecorder::instance() {
  if (installedAudioRecorder()) return *installedAudioRecorder();
#ifdef MERVO_HAVE_MULTIMEDIA
  static AudioRecorder* const platform = createCaptureAudioRecorder();
  return *platform;
#else
  static SilentAudioRecorder platform;
  return platform;
#endif
}

void AudioRecorder::setInstanceForTests(AudioRecorder* recorder) {
  installedAudioRecorder() = recorder;
}

}  // namespace mervo
