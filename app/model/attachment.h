// The file of a message: its kind, where its encrypted copy and its decrypted working copy lie,
// how far its transfer has come, its preview and the sender's access rights. Only the file name
// of the encrypted copy is kept; the full path is formed from the current account's attachments
// directory at each use.
#pragma once

#include "functions/async.h"
#include "functions/date_time.h"
#include "functions/enum_names.h"
#include "model/orvobject.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

class ChatMessage;

// Stored by name.
enum class AttachmentType {
  unspecified,
  albumImage,
  albumVideo,
  audioRecording,
  audioFile,
  pasteboardData,
  file,
  link,
  vCard,
  location,
};

template <>
struct EnumInfo<AttachmentType> {
  static constexpr std::string_view typeName = "AttachmentType";
  static constexpr auto entries = std::to_array<std::pair<AttachmentType, std::string_view>>({
      {AttachmentType::unspecified, "unspecified"},
      {AttachmentType::albumImage, "albumImage"},
      {AttachmentType::albumVideo, "albumVideo"},
      {AttachmentType::audioRecording, "audioRecording"},
      {AttachmentType::audioFile, "audioFile"},
      {AttachmentType::pasteboardData, "pasteboardData"},
      {AttachmentType::file, "file"},
      {AttachmentType::link, "link"},
      {AttachmentType::vCard, "vCard"},
      {AttachmentType::location, "location"},
  });
};

// Rights the sender attached; only made by the JSON reader, whose defaults allow everything but
// the watermark.
struct AttachmentAccessRights {
  bool forwardAllowed = true;
  bool exportAllowed = true;
  bool watermarkedViewOnly = false;
  bool dataroomSaveAllowed = true;
  std::optional<DateTime> deletingDate;

  Json toJson() const;
  static AttachmentAccessRights fromJson(const Json& json);
};

// An attachment encrypted for upload: in memory or in a temporary file. Group attachments carry
// the fresh IV that the uploader sends ahead of the cipher text.
struct OutgoingAttachmentInfo {
  std::optional<QString> path;
  std::optional<QByteArray> bytes;
  bool inFile = false;
  std::optional<QByteArray> iv;
  bool ivPrefix = false;
};

class Attachment : public OrvObject {
 public:
  explicit Attachment(QString guid);

  AttachmentType type = AttachmentType::unspecified;
  bool isDownloaded = false;
  bool requiresUpload = false;
  std::optional<QString> transferId;
  std::optional<qint64> totalSize;
  std::optional<qint64> transferSize;
  std::optional<QByteArray> iv;        // carried in the JSON only
  std::optional<QString> contentType;  // MIME type
  std::optional<QString> name;
  std::optional<qint64> size;
  // The encrypted file's name in the attachments directory; the storage behind localPath,
  // which reduces it to a file name when read.
  mutable std::optional<QString> contentPath;
  std::optional<QString> decryptedPath;
  std::optional<AttachmentAccessRights> accessRights;
  bool savedToAlbum = false;
  std::optional<double> audioDurationInSec;
  std::optional<QByteArray> preview;  // transient
  std::optional<qint64> previewWidth;
  std::optional<qint64> previewHeight;
  bool hasPreview = false;
  bool isPreviewOnly = false;

  // Writing reads localPath, with its side effects.
  Json toJson() const override;
  static std::shared_ptr<Attachment> fromJson(const Json& json);

  // The full path of the encrypted file, or nothing without account or directory.
  std::optional<QString> localPath() const;
  // Keeps the part after the last backslash (else the last slash) when that separator is not
  // the first character.
  void setLocalPath(const std::optional<QString>& path);

  bool isMarkedDownloaded() const;
  void attachmentChanged();

  // Encrypts the plain working copy with the message's key: files up to `inMemoryLimit` bytes
  // in memory, larger ones into a temporary file. Nothing on any failure. The message's GUID,
  // key and IV are read at the call.
  QCoro::Task<std::optional<OutgoingAttachmentInfo>> encryptedForSending(const ChatMessage& message,
                                                                         qint64 inMemoryLimit);

  // Makes sure a decrypted working copy exists (with the account's local key); true when
  // decryptedPath names one. Overlapping calls are serialised.
  QCoro::Task<bool> decryptAttachment();

 private:
  QCoro::Task<std::optional<OutgoingAttachmentInfo>> encryptedForSendingImpl(
      QString messageGuid, std::optional<QByteArray> key, std::optional<QByteArray> iv,
      qint64 inMemoryLimit);
  QCoro::Task<std::optional<OutgoingAttachmentInfo>> _encryptForGroup(QByteArray key,
                                                                      QString plainPath,
                                                                      qint64 inMemoryLimit);
  QCoro::Task<std::optional<OutgoingAttachmentInfo>> _encryptForPrivateChat(QByteArray key,
                                                                            QByteArray iv,
                                                                            QString plainPath,
                                                                            qint64 inMemoryLimit);
  QCoro::Task<std::optional<OutgoingAttachmentInfo>> encryptWith(QByteArray key, QByteArray iv,
                                                                 QString plainPath,
                                                                 qint64 inMemoryLimit,
                                                                 bool forGroup);
  // The working copy's path; settles `type` and `name` on the way.
  std::optional<QString> _createAttachmentFilename();

  AsyncMutex _decryptMutex;
};

}  // namespace mervo
