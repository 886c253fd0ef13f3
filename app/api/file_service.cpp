/*
 * Moves attachment content to and from the attachment server in chunks, over one gRPC stream per
 * transfer. For an upload, uploadFile opens the stream, _uploadFileStreamer writes the start
 * record, the data and the finish record from an UploadSource, and uploadFile then collects the
 * server's answer and updates the Attachment. For a download, downloadFile reads one record at a
 * time, needs the start record before any data, and awaits the caller's callback for each chunk
 * before reading on. Both check backend access first and turn failures into their return value.
 */
#include "api/file_service.h"

#include "api/call_frame.h"
#include "api/grpc/attachment_service_client.h"
#include "api/grpc/grpc_status.h"
#include "api/grpc/network_module.h"
#include "api/pb/response_status.h"
#include "config/application_configuration.h"
#include "functions/logger.h"

#include <QFile>

#include <limits>

namespace mervo {

namespace {

namespace pb = ::net::mervo::pb;

// The upload and the download share this logger.
const Logger fileServiceLogger(QStringLiteral("FileService"));

// Fits a 64-bit size into the 32-bit fields of the records by clamping rather than wrapping: -1
// becomes 0, and 5,000,000,000 becomes 4,294,967,295.
std::uint32_t wireSize(qint64 value) {
  return static_cast<std::uint32_t>(
      std::clamp<qint64>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Passes the length explicitly, so zero bytes in encrypted content do not cut the string short.
std::string stdBytes(const QByteArray& bytes) {
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// The encrypted content as the upload reads it: a buffer in memory or the temporary file, with
// the IV of a group attachment in front.
class UploadSource {
 public:
  // Picks the source once: memory when the content is not marked as a file and bytes are there,
  // otherwise the file at the path. If neither can be used, it only logs, and totalSize stays 0.
  UploadSource(const OutgoingAttachmentInfo& info, qint64 startIndex) {
    // Both are required: the flag that asks for the prefix and an IV to put there.
    const bool withIv = info.ivPrefix && info.iv;
    if (!info.inFile && info.bytes) {
      // In memory the IV becomes part of the buffer, so totalSize and the positions passed to
      // next() already include it.
      _buffer = withIv ? *info.iv + *info.bytes : *info.bytes;
      _inMemory = true;
      totalSize = _buffer.size();
      return;
    }
    if (!info.inFile || !info.path) {
      fileServiceLogger.warning(QStringLiteral("••• something is fishy here"));
      return;
    }
    _file.setFileName(*info.path);
    // Tested here because the constructor has no result; next() later recognises a failed open by
    // the file not being open.
    if (!_file.exists() || !_file.open(QIODevice::ReadOnly)) {
      fileServiceLogger.warning(QStringLiteral("••• No buffer or random access file"));
      return;
    }
    totalSize = _file.size();
    _file.seek(startIndex);
    // The file's content is not loaded, so the IV is kept apart and only counted here: a file of
    // 1,000 bytes with a 16-byte IV gives a totalSize of 1,016.
    if (withIv) {
      _iv = *info.iv;
      totalSize += _iv.size();
    }
  }

  // The chunk at `position`; empty at the end or without a source.
  QByteArray next(qint64 position) {
    // Memory is addressed by position, and the last chunk is whatever remains: 9,000,000 bytes
    // give chunks of 4,000,000, 4,000,000 and 1,000,000.
    if (_inMemory) {
      if (position >= _buffer.size()) return {};
      return _buffer.mid(position,
                         std::min<qint64>(kAttachmentChunkSize, _buffer.size() - position));
    }
    if (!_file.isOpen()) return {};
    // Reads from the file's own cursor, not from the position argument, so calls must follow one
    // another in order without skipping or repeating.
    QByteArray chunk = _file.read(kAttachmentChunkSize);
    if (position == 0 && !_iv.isEmpty() && !chunk.isEmpty()) chunk.prepend(_iv);
    return chunk;
  }

  // Length of the whole content including any IV, not of what is left after the start index. The
  // streamer announces it and uses it as its loop limit.
  qint64 totalSize = 0;

 private:
  bool _inMemory = false;
  QByteArray _buffer;
  QFile _file;
  // Set only for a file source; for memory the IV is already in the buffer.
  QByteArray _iv;
};

using UploadStream = GrpcClientStream<pb::UploadAttachmentRequest, pb::UploadAttachmentResponse>;

// The request stream. True when every request was handed to the call, with the total size the
// finish record gave (none when the source ended early).
QCoro::Task<std::optional<std::optional<qint64>>> _uploadFileStreamer(
    UploadStream* stream, std::shared_ptr<Attachment> attachment, OutgoingAttachmentInfo info) {
  using Result = std::optional<std::optional<qint64>>;
  // The result has two levels: the outer optional is empty when a write was refused, the inner one
  // when no finish record was sent. The stream is borrowed and must outlive this coroutine, which
  // uploadFile ensures by awaiting it.
  fileServiceLogger.fine(QStringLiteral("_uploadAttachmentStreamer"));
  // An attachment without a recorded transferSize starts at 0.
  const qint64 startIndex = attachment->transferSize.value_or(0);
  UploadSource source(info, startIndex);
  const std::string transferId = attachment->guid().toStdString();

  fileServiceLogger.fine(QStringLiteral("••• sending startUploadAttachment"));
  pb::UploadAttachmentRequest start;
  auto* record = start.mutable_start_upload_attachment();
  record->set_transfer_id(transferId);
  record->set_total_size(wireSize(source.totalSize));
  record->set_start_index(wireSize(startIndex));
  record->set_chunk_size(wireSize(kAttachmentChunkSize));
  // Each write is awaited before the next record is prepared, which keeps the records in order and
  // holds only one chunk at a time for sending. A refused write ends the streaming at once.
  const bool writtenStart = co_await stream->write(std::move(start));
  if (!writtenStart) co_return Result();

  qint64 position = startIndex;
  while (position < source.totalSize) {
    fileServiceLogger.fine(QStringLiteral("••• sending data, pos: ") + QString::number(position));
    QByteArray chunk = source.next(position);
    // The source has nothing more although totalSize promised it; without this exit the position
    // would stop moving and the loop would never end.
    if (chunk.isEmpty()) break;
    pb::UploadAttachmentRequest data;
    data.set_data(stdBytes(chunk));
    fileServiceLogger.fine(QStringLiteral("••• hasFinishUploadAttachment = false"));
    const bool writtenData = co_await stream->write(std::move(data));
    if (!writtenData) co_return Result();
    // Advances by the bytes really sent, not by the nominal chunk size, so a short read keeps the
    // count right.
    position += chunk.size();
  }
  fileServiceLogger.info(QStringLiteral("••• DATA STREAM OK"));
  // The content fell short of the announced size, so no finish record is written. The outer
  // optional is set, the inner one is not, and uploadFile will not mark the attachment as
  // uploaded.
  if (position < source.totalSize) co_return Result(std::optional<qint64>());
  pb::UploadAttachmentRequest finish;
  finish.mutable_finish_upload_attachment()->set_transfer_id(transferId);
  finish.mutable_finish_upload_attachment()->set_total_size(wireSize(position));
  fileServiceLogger.fine(QStringLiteral("••• will send finishUpLoadAttachment = ") +
                         QString::fromStdString(finish.ShortDebugString()));
  const bool writtenFinish = co_await stream->write(std::move(finish));
  if (!writtenFinish) co_return Result();
  co_return Result(std::optional<qint64>(position));
}

}  // namespace

QCoro::Task<bool> uploadFile(std::shared_ptr<Attachment> attachment, OutgoingAttachmentInfo info) {
  // Comes before the channel is opened, so a refusal leaves the attachment untouched.
  const bool access = co_await detail::haveCallAccess(CallAccess::backend);
  if (!access) co_return false;
  const Server endpoint = ApplicationConfiguration::instance().attachmentServer();
  fileServiceLogger.info(QStringLiteral("uploadAttachment: will upload attachment"));
  // Declared before the client and the stream, so it is destroyed after both of them.
  ServiceChannel channel(ChannelVariant::attachmentUpload, endpoint);
  const auto client =
      makeClient<AttachmentServiceClient>(channel.channelForCall(), detail::callInterceptors(true));
  UploadStream stream = client->uploadAttachment(backstopHook());
  auto streaming = _uploadFileStreamer(&stream, attachment, std::move(info));
  const auto streamed = co_await std::move(streaming);
  // Called even when a write was refused, because the call's final status, logged below, comes
  // from here.
  auto finishing = stream.finish();
  const GrpcResult<pb::UploadAttachmentResponse> result = co_await std::move(finishing);
  // Tests only the outer optional and comes before the result check, so the transfer id is set
  // even if the server then reports an error.
  if (streamed) attachment->transferId = attachment->guid();
  if (!result.ok()) {
    fileServiceLogger.severe(QStringLiteral("uploadAttachment: error: ") +
                             grpcStatusText(result.status));
    co_return false;
  }
  fileServiceLogger.info(QStringLiteral("uploadAttachment: result = ") +
                         QString::fromStdString(result.response.ShortDebugString()));
  const bool ok = result.response.response_status() == pb::RESPONSE_STATUS_OK;
  // Uploaded only once the server has the whole content.
  if (ok && streamed && *streamed) {
    attachment->requiresUpload = false;
    // The first dereference opens the outer optional, the second gives the size sent in the finish
    // record. The condition above has checked both.
    attachment->transferSize = **streamed;
  }
  // Follows the server's status alone; the marks above also need a finish record to have been
  // sent.
  co_return ok;
}

QCoro::Task<DownloadFileResponse> downloadFile(QString attachmentGuid, bool isGroup,
                                               DownloadChunkCallback onChunk,
                                               DownloadIvCallback onIv, qint64 startIndex) {
  using R = DownloadFileResponse;
  // Has a result of its own, so callers can tell a transfer that never began from one that failed.
  const bool access = co_await detail::haveCallAccess(CallAccess::backend);
  if (!access) co_return R::noBackendAccess;
  const Server endpoint = ApplicationConfiguration::instance().attachmentServer();
  fileServiceLogger.fine(QStringLiteral("**** Will Start Receiving Download Messages"));
  ServiceChannel channel(ChannelVariant::attachmentDownload, endpoint);
  const auto client =
      makeClient<AttachmentServiceClient>(channel.channelForCall(), detail::callInterceptors(true));
  pb::DownloadAttachmentRequest request;
  request.set_attachment_guid(attachmentGuid.toStdString());
  request.set_start_index(wireSize(startIndex));
  auto stream = client->downloadAttachment(std::move(request), backstopHook());
  fileServiceLogger.fine(QStringLiteral("**** stream = ") + attachmentGuid);

  // Doubles as the sign that the start record has arrived; data that comes while it is empty ends
  // the download.
  std::optional<qint64> totalSize;  // set by the start record
  bool ivTaken = false;
  try {
    while (true) {
      auto reading = stream.read();
      std::optional<pb::DownloadAttachmentResponse> element = co_await std::move(reading);
      // The stream ended without a finish record; the status check after the loop decides between
      // grpcError and serverError.
      if (!element) break;
      switch (element->step_case()) {
        case pb::DownloadAttachmentResponse::kResponseStatus: {
          fileServiceLogger.warning(QStringLiteral("downloadFile: Unexpected responseStatus"));
          // Each early return inside the switch cancels first, because the server may still have
          // records to send. A status record at this point ends the download whatever its value,
          // and two values get their own result.
          stream.cancel();
          const int status = element->response_status();
          if (status == pb::RESPONSE_STATUS_TOO_EARLY) co_return R::requiresConversion;
          if (status == pb::RESPONSE_STATUS_GONE) co_return R::gone;
          co_return R::error;
        }
        case pb::DownloadAttachmentResponse::kStartDownload: {
          const auto& start = element->start_download();
          fileServiceLogger.fine(QStringLiteral("**** hasStartDownload ") +
                                 QString::fromStdString(start.attachment_guid()) +
                                 QLatin1Char(' ') + QString::number(start.total_size()) +
                                 QLatin1Char(' ') + QString::number(start.start_index()) +
                                 QLatin1Char(' ') + QString::number(start.chunk_size()) +
                                 QStringLiteral(" isGroup = ") +
                                 (isGroup ? QStringLiteral("true") : QStringLiteral("false")));
          totalSize = start.total_size();
          break;
        }
        case pb::DownloadAttachmentResponse::kLegacyData: {
          fileServiceLogger.fine(QStringLiteral("**** hasLegacyData!"));
          if (!totalSize) {
            fileServiceLogger.warning(
                QStringLiteral("**** Received data BEFORE receiving StartDownload"));
            stream.cancel();
            co_return R::error;
          }
          QByteArray chunk = QByteArray::fromStdString(element->legacy_data());
          // Only the first data record of a group download from 0 carries the IV; the flag keeps
          // later records whole.
          if (isGroup && startIndex == 0 && !ivTaken) {
            ivTaken = true;
            const QByteArray iv = chunk.left(16);
            // The IV leaves both the chunk and the total: a first chunk of 4,000,000 bytes out of
            // 10,000,000 reaches the callback as 3,999,984 out of 9,999,984.
            chunk = chunk.mid(16);
            *totalSize -= 16;
            if (onIv) onIv(iv);
          }
          if (onChunk) {
            // Awaited inside the loop, so a slow consumer holds back the next read and chunks
            // cannot overtake each other.
            auto handing = onChunk(attachmentGuid, *totalSize, std::move(chunk));
            co_await std::move(handing);
          }
          break;
        }
        case pb::DownloadAttachmentResponse::kFinishDownload:
          fileServiceLogger.fine(QStringLiteral("**** hasFinishDownload"));
          // Ending the stream here is no error: the download is complete.
          stream.cancel();
          co_return R::ok;
        default:
          break;  // among them `data` (field 3), which this client does not read
      }
    }
  } catch (const std::exception& error) {
    // Also reached by whatever the two callbacks throw, since both run inside the try block.
    fileServiceLogger.severe(QStringLiteral("downloadFile: err = ") +
                             QString::fromUtf8(error.what()));
    co_return R::grpcError;
  } catch (...) {
    fileServiceLogger.severe(QStringLiteral("downloadFile: err = unknown"));
    co_return R::grpcError;
  }
  if (!stream.status().ok()) {
    fileServiceLogger.severe(QStringLiteral("downloadFile: err = ") +
                             grpcStatusText(stream.status()));
    co_return R::grpcError;
  }
  // The call itself ended with an OK status but sent no finish record, so the content cannot be
  // taken as complete.
  fileServiceLogger.severe(QStringLiteral("downloadFile: Server Error"));
  co_return R::serverError;
}

}  // namespace mervo
