/*
 * Chooses the audio recorder the application uses. One installed by a test wins; otherwise the
 * platform's is created on first use and kept, taken from the media module where that offers one,
 * or else a silent one.
 */
#include "platform/audio_recorder.h"

#include "functions/logger.h"
#include "platform/media_module.h"

namespace mervo {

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
  // Looked at before the static below, so a test that installs its recorder first never creates
  // the platform's.
  if (installedAudioRecorder()) return *installedAudioRecorder();
  static AudioRecorder* const platform = [] {
#ifdef MERVO_HAVE_MULTIMEDIA
    // Owned by the application object, so it goes before Qt does.
    const MediaModule* module = mediaModule();
    if (module && module->captureAudioRecorder) return module->captureAudioRecorder();
#endif
    // The cast gives both returns of the lambda the same type, which its deduced return type
    // demands.
    return static_cast<AudioRecorder*>(new SilentAudioRecorder());
  }();
  return *platform;
}

void AudioRecorder::setInstanceForTests(AudioRecorder* recorder) {
  installedAudioRecorder() = recorder;
}

}  // namespace mervo
