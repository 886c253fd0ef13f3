// Received audio files: the waveform decoder reads them through our own I/O only, and what it
// accepts is a waveform whose data matches its length.
#include "fuzz_target.h"

#include "platform/waveform_extractor.h"

#if defined(MERVO_LIBFUZZER)
// The fuzz build has no media module to load: its decoder is linked into the target.
namespace mervo {
std::optional<Waveform> decodeWaveformFromBytes(const QByteArray& bytes, int pixelsPerSecond,
                                                const WaveformJob& job, QString* error);
}
#endif

MERVO_FUZZ_TARGET(waveform) {
  QString error;
#if defined(MERVO_LIBFUZZER)
  const auto waveform =
      mervo::decodeWaveformFromBytes(mervo::fuzz::bytesOf(data, size), 100, {}, &error);
#else
  const auto waveform =
      mervo::extractWaveformFromBytes(mervo::fuzz::bytesOf(data, size), 100, {}, &error);
#endif
  if (waveform) {
    MERVO_FUZZ_CHECK(waveform->length > 0);
    MERVO_FUZZ_CHECK(waveform->data.size() == size_t(waveform->length) * 2);
    MERVO_FUZZ_CHECK(waveform->samplesPerPixel == 480);
    MERVO_FUZZ_CHECK(waveform->length <= qint64(mervo::kMaxWaveformSeconds) * 100);
    for (size_t i = 0; i < waveform->data.size(); i += 2) {
      MERVO_FUZZ_CHECK(waveform->data[i] <= waveform->data[i + 1]);
    }
  } else {
    MERVO_FUZZ_CHECK(!error.isEmpty());
  }
}
