// Encodes 16-bit PCM into an AAC-LC ".m4a" file (libavcodec's own AAC encoder, the MP4 muxer).
// Not thread-safe: one thread at a time, off the event loop.
#pragma once

#include "platform/audio_recorder.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class QThreadPool;

namespace mervo {

class AacEncoder;

class AacFileWriter {
 public:
  AacFileWriter();
  ~AacFileWriter();
  AacFileWriter(const AacFileWriter&) = delete;
  AacFileWriter& operator=(const AacFileWriter&) = delete;

  // Creates the file; false (with the reason) when the encoder or the file cannot be set up.
  bool open(const QString& path, const AudioRecordingSettings& settings, QString* error = nullptr);
  bool isOpen() const;
  // Interleaved samples, `frames` per channel.
  bool write(const qint16* samples, qsizetype frames);
  qint64 framesWritten() const;
  // Flushes the encoder and writes the index; the file is complete afterwards.
  bool finish(QString* error = nullptr);

 private:
  std::unique_ptr<AacEncoder> _encoder;
};

// An AacFileWriter in a one-thread pool of its own: the calls run in their order, off the event
// loop, so a finish right after the open waits for it.
class AacRecordingSink {
 public:
  AacRecordingSink();
  // Waits for the queued work.
  ~AacRecordingSink();

  void open(QString path, AudioRecordingSettings settings);
  // Interleaved 16-bit samples as captured.
  void write(QByteArray pcm);
  // Empty when the file is complete; otherwise the file is removed and the reason given.
  QCoro::Task<QString> finish();

 private:
  std::unique_ptr<QThreadPool> _pool;
  std::shared_ptr<AacFileWriter> _writer;
  QString _path;
  int _channels = 1;
};

}  // namespace mervo
