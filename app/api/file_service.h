// Moving the encrypted content of attachments: the upload as a client stream (a start record,
// chunks of 4,000,000 bytes, a finish record) and the download as a server stream whose chunks go
// to the caller's callback in order. Both continue from a start index and never throw.
#pragma once

#include "functions/enum_names.h"
#include "model/attachment.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mervo {

inline constexpr qint64 kAttachmentChunkSize = 4'000'000;

enum class DownloadFileResponse {
  ok,
  error,
  gone,
  grpcError,
  noBackendAccess,
  requiresConversion,
  serverError,
};

template <>
struct EnumInfo<DownloadFileResponse> {
  using R = DownloadFileResponse;
  static constexpr std::string_view typeName = "DownloadFileResponse";
  static constexpr auto entries = std::to_array<std::pair<R, std::string_view>>({
      {R::ok, "ok"},
      {R::error, "error"},
      {R::gone, "gone"},
      {R::grpcError, "grpcError"},
      {R::noBackendAccess, "noBackendAccess"},
      {R::requiresConversion, "requiresConversion"},
      {R::serverError, "serverError"},
  });
};

// Awaited for every chunk, in order, before the next is read: (attachment GUID, total size,
// bytes). What it raises ends the download with grpcError.
using DownloadChunkCallback = std::function<QCoro::Task<>(QString, qint64, QByteArray)>;
// Given the 16-byte IV of a group download from its start; called at most once, before the
// first chunk.
using DownloadIvCallback = std::function<void(QByteArray)>;

// True when the server answered the upload with OK. Only then is the attachment marked as
// uploaded (`requiresUpload` false, `transferSize` the total size); a failed upload keeps both,
// so that a retry uploads again from the same start index. A complete request stream sets
// `transferId` to the attachment's GUID. The upload starts at the attachment's `transferSize`.
QCoro::Task<bool> uploadFile(std::shared_ptr<Attachment> attachment, OutgoingAttachmentInfo info);

// `isGroup`: the stored content starts with the 16-byte IV, which a download from start index 0
// hands to the IV callback. `startIndex`: the bytes the caller already holds.
QCoro::Task<DownloadFileResponse> downloadFile(QString attachmentGuid, bool isGroup,
                                               DownloadChunkCallback onChunk,
                                               DownloadIvCallback onIv, qint64 startIndex);

}  // namespace mervo
