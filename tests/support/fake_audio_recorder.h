// A recorder that captures nothing: a start is noted, a stop writes a small file at the started
// path (or nothing, when told so) and yields it. Installed for its lifetime. Told to, it writes a
// real AAC recording of a few syllables instead, so that players and waveforms have something
// to decode.
#pragma once

#include "platform/aac_file_writer.h"
#include "platform/audio_recorder.h"

#include <QFile>
#include <QStringList>

#include <cmath>
#include <vector>

namespace mervo::test {

class FakeAudioRecorder : public AudioRecorder {
 public:
  FakeAudioRecorder() { AudioRecorder::setInstanceForTests(this); }
  ~FakeAudioRecorder() override { AudioRecorder::setInstanceForTests(nullptr); }
  FakeAudioRecorder(const FakeAudioRecorder&) = delete;
  FakeAudioRecorder& operator=(const FakeAudioRecorder&) = delete;

  void start(AudioRecordingSettings settings, QString path) override {
    starts << path;
    lastSettings = settings;
    _path = path;
  }
  QCoro::Task<std::optional<QString>> stop() override {
    ++stops;
    std::optional<QString> written;
    if (_path && writesFile) {
      if (writesAac) {
        if (writeSpeechLikeAac(*_path, lastSettings, aacSeconds)) written = *_path;
      } else {
        QFile file(*_path);
        if (file.open(QIODevice::WriteOnly) && file.write("m4a") == 3) written = *_path;
      }
    }
    _path.reset();
    co_return written;
  }

  QStringList starts;
  int stops = 0;
  bool writesFile = true;
  bool writesAac = false;
  double aacSeconds = 3.0;
  AudioRecordingSettings lastSettings;

  // A 220 Hz tone whose loudness rises and falls about four times a second, with short pauses:
  // a waveform of it has the shape of speech.
  static bool writeSpeechLikeAac(const QString& path, const AudioRecordingSettings& settings,
                                 double seconds) {
    AacFileWriter writer;
    if (!writer.open(path, settings)) return false;
    const int rate = settings.sampleRate;
    const int channels = settings.channels;
    std::vector<qint16> samples(std::size_t(seconds * rate) * std::size_t(channels));
    constexpr double kPi = 3.14159265358979323846;
    for (std::size_t frame = 0; frame < samples.size() / std::size_t(channels); ++frame) {
      const double t = double(frame) / rate;
      const double syllable = std::max(0.0, std::sin(2 * kPi * 2.1 * t)) *
                              (0.55 + 0.45 * std::sin(2 * kPi * 0.37 * t + 1.0));
      const double value = 26000.0 * syllable * std::sin(2 * kPi * 220.0 * t);
      for (int c = 0; c < channels; ++c)
        samples[frame * std::size_t(channels) + std::size_t(c)] = qint16(value);
    }
    return writer.write(samples.data(), qsizetype(samples.size() / std::size_t(channels))) &&
           writer.finish();
  }

 private:
  std::optional<QString> _path;
};

}  // namespace mervo::test
