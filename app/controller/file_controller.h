// The process-wide owner of the file records of message attachments: lookup and storage, the
// resumable chunked download with its re-encryption from the message key to the account key,
// encryption and decryption at rest, uploads, the decoded previews, and the rebuilding of the
// records from the stored messages.
#pragma once

#include "api/file_service.h"
#include "functions/change_notifier.h"
#include "model/files.h"
#include "model/model_services.h"
#include "security/aes_crypto.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

#include <list>
#include <map>
#include <memory>
#include <optional>

class QFile;

namespace mervo {

class Attachment;
class ChatMessage;
class DynamicCache;

struct FilePreview {
  QImage image;  // null when the preview could not be decoded
  QString fit = QStringLiteral("contain");
  int width = 160;
  int height = 160;
  int flex = 85;
};

// The attachment transfer (file_service); tests put a stream fake in its place.
class FileTransfers {
 public:
  virtual ~FileTransfers() = default;
  virtual QCoro::Task<DownloadFileResponse> downloadFile(QString guid, bool isGroup,
                                                         DownloadChunkCallback onChunk,
                                                         DownloadIvCallback onIv,
                                                         qint64 startIndex) = 0;
  virtual QCoro::Task<bool> uploadFile(std::shared_ptr<Attachment> attachment,
                                       OutgoingAttachmentInfo info) = 0;
};

// preview_functions.loadFilePreview: the stored preview of the record, else a placeholder for
// its name and MIME type (which marks previewIsGeneric); nothing when none can be made.
class FilePreviewSource {
 public:
  virtual ~FilePreviewSource() = default;
  virtual QCoro::Task<std::optional<QByteArray>> loadFilePreview(std::shared_ptr<FileData> record,
                                                                 bool forceReload) = 0;
};

// Missing ones: the backend's file service, no previews, the layout's own preview limit.
struct FileControllerHooks {
  std::shared_ptr<FileTransfers> transfers;
  std::shared_ptr<FilePreviewSource> previews;
  std::optional<int> previewWidthLimit;
  std::optional<qint64> previewCacheBytes;
};

class FileController final : public ChangeNotifier, public FileRecordController {
 public:
  static constexpr qint64 kChunkSize = kAttachmentChunkSize;
  static constexpr qint64 kGroupIvLength = 16;
  // The decoded previews' pixels held in memory: some screens of a chat's pictures at their
  // display size; one scrolled back to beyond them is decoded again in a worker.
  static constexpr qint64 kPreviewCacheBytes = 12 * 1024 * 1024;

  static FileController& instance();
  // Tests start from a fresh controller.
  static void resetForTests();
  void setHooks(FileControllerHooks hooks);
  // The preview source when the hooks name none; kept across resetForTests, and set without
  // making the controller (which needs an open account).
  static void setPreviewSource(std::shared_ptr<FilePreviewSource> previews);

  // FileRecordController
  QCoro::Task<bool> putFileRecord(FileData* record) override;
  QCoro::Task<std::shared_ptr<FileData>> getFileRecord(QString guid) override;
  QCoro::Task<> fdChanged(FileData* record, std::optional<FileState> newState,
                          bool shouldNotify) override;

  // Without guid: the owner's newest regular record that is not deleted.
  QCoro::Task<std::shared_ptr<FileData>> getFileRecord(std::optional<QString> guid,
                                                       std::optional<QString> ownerGuid);
  std::shared_ptr<FileData> getFileRecordSync(const QString& guid);
  std::optional<FilePreview> getFilePreviewSync(const QString& guid);
  qint64 previewCacheBytes() const { return _previewBytes; }
  QCoro::Task<std::optional<QByteArray>> readFilePreviewFromRecord(QString guid);
  QCoro::Task<> fdChanged(std::shared_ptr<FileData> record,
                          std::optional<FileState> newState = std::nullopt,
                          bool shouldNotify = true);

  // Exists and is longer than 0 bytes; `fileName` wins over `file`.
  static bool isFileValid(const std::optional<QString>& file = std::nullopt,
                          const std::optional<QString>& fileName = std::nullopt,
                          bool removeInvalid = false);

  // True when the attachment file is in place, re-encrypted with the account key.
  // `declaredSize`: the plain size the message declares; a stream that cannot be its cipher
  // text fails the download.
  QCoro::Task<bool> downloadAttachmentFile(std::shared_ptr<FileData> record, bool isGroup,
                                           std::optional<QByteArray> iv,
                                           std::optional<QByteArray> key,
                                           std::optional<qint64> declaredSize = std::nullopt);
  QCoro::Task<std::shared_ptr<FileData>> reCryptFile(std::shared_ptr<FileData> record,
                                                     bool isGroup);
  QCoro::Task<std::shared_ptr<FileData>> encryptFile(std::shared_ptr<FileData> record,
                                                     AesCrypto crypto);
  QCoro::Task<std::shared_ptr<FileData>> decryptFile(std::shared_ptr<FileData> record,
                                                     std::optional<AesCrypto> crypto = {});
  QCoro::Task<bool> uploadAttachmentFile(std::shared_ptr<FileData> record,
                                         std::shared_ptr<Attachment> attachment,
                                         OutgoingAttachmentInfo info);

  QCoro::Task<std::shared_ptr<FileData>> importAttachmentFileData(
      std::shared_ptr<ChatMessage> message, bool withDecrypt = false,
      bool withRestoreOriginalPreview = false);
  // A new, unsaved record for an encrypted file.
  std::shared_ptr<FileData> createFileRecord(const QString& guid, const QString& encryptedPath);
  QCoro::Task<> importAllFilesForAllChats(bool flag = false);
  QCoro::Task<std::shared_ptr<FileData>> setNewFileOwner(QString guid, QString newOwnerGuid);
  QCoro::Task<> optionallyExportToMediaFolder(std::shared_ptr<ChatMessage> message,
                                              std::shared_ptr<FileData> record);

  // A download, upload, decryption or import of the attachment runs in this process now.
  bool isTransferRunning(const QString& guid) const;

  bool importBusy() const { return _importBusy; }

  ~FileController() override;

 private:
  FileController();

  void initialize();
  std::optional<QString> _getEncryptedAttachmentPath(const QString& guid) const;
  std::optional<QString> _getEncryptedDownloadPath(const QString& guid) const;
  void _notifyListeners(const QString& reason) { notifyListeners(reason); }
  QCoro::Task<> _prepareAndCachePreview(std::shared_ptr<FileData> record);
  int previewWidthLimit() const;
  // A preview with pixels was cached or shown; beyond the budget the least recently used ones
  // leave the cache and are decoded again when next shown.
  void notePreviewUse(const QString& guid, qint64 bytes);
  void forgetPreviewUse(const QString& guid);
  QCoro::Task<DownloadFileResponse> runDownload(std::shared_ptr<FileData> record, bool isGroup,
                                                QString target, qint64 startIndex, bool groupResume,
                                                std::optional<qint64> declaredSize);
  QCoro::Task<> writeChunk(std::shared_ptr<FileData> record, std::shared_ptr<QFile> sink,
                           bool groupResume, std::optional<qint64> declaredSize, qint64 total,
                           QByteArray chunk);
  QCoro::Task<> restoreAfterFailedDownload(std::shared_ptr<FileData> record, QString target);
  QCoro::Task<> _importAllFilesForChat(QString chatGuid);

  // Marks the GUID as running for the lifetime of the object (nesting counts).
  class RunningTransfer {
   public:
    RunningTransfer(FileController& owner, QString guid);
    ~RunningTransfer();
    RunningTransfer(const RunningTransfer&) = delete;
    RunningTransfer& operator=(const RunningTransfer&) = delete;

   private:
    FileController& _owner;
    QString _guid;
  };

  FileControllerHooks _hooks;
  std::map<QString, int> _runningTransfers;
  std::unique_ptr<DynamicCache> _filePreviewCache;
  ChangeSubscription _databaseListener;
  // What a preview was built from; a failed build is not tried again until one of these changes.
  struct PreviewInputs {
    std::optional<QByteArray> preview;
    std::optional<QString> name;
    std::optional<QString> mimeType;
    std::optional<QString> decryptedPath;
    std::optional<qint64> decryptedSize;
    std::optional<bool> previewIsGeneric;
    bool operator==(const PreviewInputs&) const = default;
  };
  QHash<QString, PreviewInputs> _failedPreviews;
  using PreviewUses = std::list<std::pair<QString, qint64>>;
  PreviewUses _previewUses;  // least recently used first
  QHash<QString, PreviewUses::iterator> _previewUsePlaces;
  qint64 _previewBytes = 0;
  bool _initialized = false;
  bool _importBusy = false;
  bool _initialRefresh = false;
};

}  // namespace mervo
