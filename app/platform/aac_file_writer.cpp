/*
 * Passes AAC writing on to an encoder supplied by the media module, and runs it on a worker thread
 * for recordings. The sink queues open, write and finish on its own pool, and the tasks share the
 * writer through a shared pointer. Errors of the earlier steps are not reported when they happen;
 * they surface as the text returned by finish.
 */
#include "platform/aac_file_writer.h"

#include "platform/media_module.h"

#include <QFile>
#include <QThreadPool>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace mervo {

AacFileWriter::AacFileWriter() = default;
AacFileWriter::~AacFileWriter() = default;

bool AacFileWriter::open(const QString& path, const AudioRecordingSettings& settings,
                         QString* error) {
  QString reason;
  const MediaModule* module = mediaModule(&reason);
  if (!module) {
    // Drops an encoder from an earlier open, so that isOpen does not answer for the old file.
    _encoder.reset();
    if (error) *error = reason;
    return false;
  }
  _encoder = module->aacEncoder();
  return _encoder->open(path, settings, error);
}

bool AacFileWriter::isOpen() const {
  return _encoder && _encoder->isOpen();
}

bool AacFileWriter::write(const qint16* samples, qsizetype frames) {
  return _encoder && _encoder->write(samples, frames);
}

qint64 AacFileWriter::framesWritten() const {
  return _encoder ? _encoder->framesWritten() : 0;
}

bool AacFileWriter::finish(QString* error) {
  if (!_encoder) {
    if (error) *error = QStringLiteral("not open");
    return false;
  }
  return _encoder->finish(error);
}

AacRecordingSink::AacRecordingSink()
    : _pool(std::make_unique<QThreadPool>()), _writer(std::make_shared<AacFileWriter>()) {
  // One thread keeps the tasks in the order queued and meets the writer's rule of one thread at a
  // time.
  _pool->setMaxThreadCount(1);
}

AacRecordingSink::~AacRecordingSink() {
  _pool->waitForDone();
}

void AacRecordingSink::open(QString path, AudioRecordingSettings settings) {
  _path = path;
  _channels = std::max(1, settings.channels);
  auto writer = _writer;
  // A failure shows at the finish: nothing was written.
  _pool->start([writer, path, settings] { writer->open(path, settings); });
}

void AacRecordingSink::write(QByteArray pcm) {
  // A frame is two bytes for each channel: 4096 stereo bytes are 1024 frames. Bytes beyond the
  // last whole frame are ignored.
  const qsizetype frames = pcm.size() / qsizetype(2 * _channels);
  if (frames <= 0) return;
  auto writer = _writer;
  // The captured array keeps the samples alive until the task has run.
  _pool->start([writer, pcm, frames] {
    writer->write(reinterpret_cast<const qint16*>(pcm.constData()), frames);
  });
}

QCoro::Task<QString> AacRecordingSink::finish() {
  auto writer = _writer;
  const QString path = _path;
  QFuture<QString> finishing = QtConcurrent::run(_pool.get(), [writer, path] {
    // This text stands when the open failed or no frames arrived; a failing finish of the writer
    // replaces it.
    QString error = QStringLiteral("nothing recorded");
    if (writer->isOpen() && writer->framesWritten() > 0 && writer->finish(&error)) return QString();
    if (!path.isEmpty()) QFile::remove(path);
    return error;
  });
  const QString error = co_await std::move(finishing);
  co_return error;
}

}  // namespace mervo
