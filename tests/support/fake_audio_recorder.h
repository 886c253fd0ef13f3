// A recorder that captures nothing: a start is noted, a stop writes a small file at the started
// path (or nothing, when told so) and yields it. Installed for its lifetime.
#pragma once

#include "platform/audio_recorder.h"

#include <QFile>
#include <QStringList>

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
      QFile file(*_path);
      if (file.open(QIODevice::WriteOnly) && file.write("m4a") == 3) written = *_path;
    }
    _path.reset();
    co_return written;
  }

  QStringList starts;
  int stops = 0;
  bool writesFile = true;
  AudioRecordingSettings lastSettings;

 private:
  std::optional<QString> _path;
};

}  // namespace mervo::test
