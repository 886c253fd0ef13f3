// Attachment previews from memory: every record reads as `preview`, after `delay`; the files
// themselves are never there.
#pragma once

#include "model/files.h"
#include "ui/messages/preview_functions.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace mervo::test {

// The buffer writes straight into bytes. A null image can't be saved and gives an empty array.
inline QByteArray pngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Record lookups, imports, downloads and blobs give nothing, and decryptFile hands back the record
// it got. So what a preview shows can come only from readFilePreviewFromRecord, which a test
// steers through the public members.
class FakePreviewFiles final : public PreviewFileServices {
 public:
  QCoro::Task<std::shared_ptr<FileData>> getFileRecord(QString, QString) override {
    co_return std::shared_ptr<FileData>();
  }
  QCoro::Task<std::shared_ptr<FileData>> importAttachmentFileData(std::shared_ptr<ChatMessage>,
                                                                  bool) override {
    co_return std::shared_ptr<FileData>();
  }
  QCoro::Task<> fdChanged(std::shared_ptr<FileData>, std::optional<FileState>, bool) override {
    co_return;
  }
  bool isFileValid(const std::optional<QString>&, bool) override { return false; }
  QCoro::Task<std::shared_ptr<FileData>> decryptFile(std::shared_ptr<FileData> r) override {
    co_return r;
  }
  QCoro::Task<std::shared_ptr<FileData>> downloadAttachment(std::shared_ptr<ChatMessage>) override {
    co_return std::shared_ptr<FileData>();
  }
  QCoro::Task<> optionallyExportToMediaFolder(std::shared_ptr<ChatMessage>,
                                              std::shared_ptr<FileData>) override {
    co_return;
  }
  bool isTransferRunning(const QString&) override { return false; }
  QCoro::Task<std::optional<QByteArray>> readFilePreviewFromRecord(QString) override {
    // Counted before the wait, so a load still under way is included.
    ++loads;
    // Without a delay the task doesn't suspend and is done when the call returns. With one,
    // preview is read only after the wait, so a change made meanwhile is what the caller gets.
    if (delay.count() > 0) co_await QCoro::sleepFor(delay);
    std::optional<QByteArray> bytes = preview;  // a copy: co_return would move the member
    co_return bytes;
  }
  QCoro::Task<std::optional<QByteArray>> loadBlob(QString) override { co_return std::nullopt; }

  int loads = 0;
  QByteArray preview;
  std::chrono::milliseconds delay{0};
};

}  // namespace mervo::test
