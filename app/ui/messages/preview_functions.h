// What the user sees of an attachment and what a tap on it does: the preview bytes (with a
// picture by file type when there is no preview), the preview element by transfer state, the
// preview size, and the tap loop that drives the file record through download and decryption
// until the file opens in its viewer.
#pragma once

#include "controller/file_controller.h"
#include "model/chat_message.h"
#include "model/files.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace mervo {

class Attachment;
class Chat;

enum class ViewerType { audio, image, markdown, pdf, sticker, video, unspecified };
QString viewerTypeText(ViewerType type);  // "ViewerType.audio"

// A decoded picture shared by the views that show it; equal when it is the same image.
struct UiImageProvider {
  std::shared_ptr<const QImage> image;
  double scale = 1;
  friend bool operator==(const UiImageProvider& a, const UiImageProvider& b) {
    return a.image == b.image;
  }
};

// The file controller and the attachment manager as the previews use them; tests fake them.
class PreviewFileServices {
 public:
  virtual ~PreviewFileServices() = default;
  virtual QCoro::Task<std::shared_ptr<FileData>> getFileRecord(QString guid, QString ownerGuid) = 0;
  virtual QCoro::Task<std::shared_ptr<FileData>> importAttachmentFileData(
      std::shared_ptr<ChatMessage> message, bool withDecrypt) = 0;
  virtual QCoro::Task<> fdChanged(std::shared_ptr<FileData> record, std::optional<FileState> state,
                                  bool shouldNotify) = 0;
  virtual bool isFileValid(const std::optional<QString>& path, bool removeInvalid) = 0;
  virtual QCoro::Task<std::shared_ptr<FileData>> decryptFile(std::shared_ptr<FileData> record) = 0;
  virtual QCoro::Task<std::shared_ptr<FileData>> downloadAttachment(
      std::shared_ptr<ChatMessage> message) = 0;
  virtual QCoro::Task<> optionallyExportToMediaFolder(std::shared_ptr<ChatMessage> message,
                                                      std::shared_ptr<FileData> record) = 0;
  virtual bool isTransferRunning(const QString& attachmentGuid) = 0;
  virtual QCoro::Task<std::optional<QByteArray>> readFilePreviewFromRecord(QString guid) = 0;
  virtual QCoro::Task<std::optional<QByteArray>> loadBlob(QString guid) = 0;
};

// The viewers of the playback and viewer screens, which open what the tap loop chose.
class AttachmentViewers {
 public:
  virtual ~AttachmentViewers() = default;
  virtual bool isSupportedAudioFormat(const QString& path) = 0;
  virtual void showAudioPlayer(std::shared_ptr<ChatMessage> message, QString path) = 0;
  virtual bool isSupportedImageFormat(const QString& path) = 0;
  virtual void presentSlideshow(std::shared_ptr<Chat> chat,
                                std::shared_ptr<ChatMessage> message) = 0;
  virtual bool isSupportedMDFileFormat(const QString& path) = 0;
  virtual void showMarkdownViewer(std::shared_ptr<ChatMessage> message,
                                  std::shared_ptr<FileData> fileData) = 0;
  virtual bool isSupportedPdfFileFormat(const QString& path) = 0;
  virtual void showPdfViewer(std::shared_ptr<ChatMessage> message,
                             std::shared_ptr<FileData> fileData) = 0;
  virtual void showUnsupportedAttachment(std::shared_ptr<ChatMessage> message,
                                         std::shared_ptr<FileData> fileData) = 0;
  // The image viewer over a file of its own, deleted when the viewer closes.
  virtual void showImageViewer(std::shared_ptr<ChatMessage> message, QString path,
                               bool removeFileOnClose) = 0;
};

// Null restores the real services respectively no viewers (application/ installs the media
// area's).
void setPreviewFileServices(std::shared_ptr<PreviewFileServices> services);
PreviewFileServices& previewFileServices();
void setAttachmentViewers(std::shared_ptr<AttachmentViewers> viewers);
AttachmentViewers& attachmentViewers();
// The file controller's preview hook over loadFilePreview.
std::shared_ptr<FilePreviewSource> makePreviewFunctionsSource();

namespace preview_functions {

// The file-type pictures there are, by name without ".png".
const QStringList& fileTypePictureNames();
// The asset key of the placeholder picture for a name and MIME type.
QString placeholderAssetKey(const std::optional<QString>& fileName,
                            const std::optional<QString>& mimeType);

QCoro::Task<QByteArray> loadFilePreview(std::shared_ptr<FileData> record, QString blobKey,
                                        bool force);
QCoro::Task<QByteArray> createPreviewPlaceholder(std::optional<QString> fileName,
                                                 std::optional<QString> mimeType);
QCoro::Task<QByteArray> loadFilePreviewForAttachment(std::shared_ptr<Attachment> attachment,
                                                     QString caller);
// For the model's attachment service: the caller keeps the attachment alive.
QCoro::Task<QByteArray> loadFilePreviewForAttachmentRaw(Attachment* attachment, QString caller);
// The asset key the element shows ("rsrc/images/filetypes/<ext>.png", else document.png).
QString fileTypeAssetKeyForFilename(const QString& fileName);
QWidget* fileTypeImageForFilename(const QString& fileName, double size);
QImage emptyUiImage(int height, int width);

// Flexes and heights: two entries mean desktop, then phone.
FilePreview& adjustFilePreviewSettings(
    QWidget* context, std::optional<FilePreview>& preview, const QList<int>& flex,
    MessagePreviewType previewType, const std::optional<QList<int>>& previewHeight = std::nullopt);

// The element a state shows.
enum class PreviewElement { decryptedFile, ready, downloading, needsDownloading, plainPicture };
QString previewElementName(PreviewElement element);
struct PreparedPreview {
  PreviewElement element = PreviewElement::ready;
  bool repairToShouldDecrypt = false;  // idle or shouldUpload without a decrypted path
  bool inconsistent = false;
};
PreparedPreview preparePreviewElement(const FileData& record);
// Repairs the record (through the file controller, with notification) and builds the element.
QWidget* filePreviewWidget(const QString& key, std::shared_ptr<FileData> record,
                           const FilePreview& preview);

QCoro::Task<> previewTappedAction(QWidget* context, std::shared_ptr<Chat> chat,
                                  std::shared_ptr<ChatMessage> message,
                                  std::function<void()> onChanged);
QCoro::Task<> previewAttachment(QWidget* context, std::shared_ptr<Chat> chat,
                                std::shared_ptr<ChatMessage> message,
                                std::shared_ptr<FileData> fileData);
QCoro::Task<std::shared_ptr<FileData>> prepareFileInfo(
    std::shared_ptr<ChatMessage> message, std::shared_ptr<FileData> fileData = nullptr);
ViewerType getViewerType(const FileData& record);

// The viewer a type opens for the record; false when there is none.
bool openViewerForType(ViewerType type, std::shared_ptr<Chat> chat,
                       std::shared_ptr<ChatMessage> message, std::shared_ptr<FileData> record);

}  // namespace preview_functions
}  // namespace mervo
