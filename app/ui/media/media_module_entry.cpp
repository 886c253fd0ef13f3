// The media module's table (platform/media_module.h). Built into the module, not the library.
#include "platform/media_module.h"

#include "platform/audio_recorder.h"
#include "platform/call_window.h"
#include "platform/camera_backend.h"
#include "platform/media_player.h"
#include "platform/waveform_extractor.h"
#include "ui/media/pdf_file_viewer.h"

namespace mervo {

#ifdef MERVO_HAVE_WEBENGINE
// Declared by hand, so the signature must stay the same as the definition's; the guard matches the
// one in the table below, which takes the address only when the macro is set.
std::shared_ptr<CallWindowFactory> createWebEngineCallWindowFactory();
#endif
#ifdef MERVO_HAVE_MULTIMEDIA
AudioRecorder* createMultimediaAudioRecorder();
std::unique_ptr<CameraBackend> makeMultimediaCameraBackend();
#endif
std::unique_ptr<SoundPlayer> createMpvSoundPlayer();
MediaPlayer* createMpvMediaPlayer(MediaPlayerOptions options, QObject* parent);
PdfContent* createQtPdfContent(const QString& path, bool allowSelection, QWidget* parent);
std::optional<Waveform> decodeWaveformFromFile(const QString& path, int pixelsPerSecond,
                                               const WaveformJob& job, QString* error);
std::optional<Waveform> decodeWaveformFromBytes(const QByteArray& bytes, int pixelsPerSecond,
                                                const WaveformJob& job, QString* error);
std::unique_ptr<AacEncoder> createLibavAacEncoder();

}  // namespace mervo

// C linkage keeps the symbol's name unmangled, and default visibility exports it even when the
// build hides symbols, so it can be looked up by name.
extern "C" __attribute__((visibility("default"))) const mervo::MediaModule* mervo_media_module() {
  using namespace mervo;
  // Filled by position: the entries must follow the field order of MediaModule. The null entries
  // hold the places of what is not built in: with neither macro set the first three are null and
  // createMpvSoundPlayer is still fourth.
  static const MediaModule module{
#ifdef MERVO_HAVE_WEBENGINE
      &createWebEngineCallWindowFactory,
#else
      nullptr,
#endif
#ifdef MERVO_HAVE_MULTIMEDIA
      &createMultimediaAudioRecorder,
      &makeMultimediaCameraBackend,
#else
      nullptr,
      nullptr,
#endif
      &createMpvSoundPlayer,
      &createMpvMediaPlayer,
      &createQtPdfContent,
      &decodeWaveformFromFile,
      &decodeWaveformFromBytes,
      &createLibavAacEncoder,
  };
  // Points to static storage, so the caller must not delete it.
  return &module;
}
