// The local record of one file that the account keeps encrypted on disk, above all a message
// attachment's: owner, kind, where the encrypted file and the decrypted working copy lie, and
// the step of its transfer and encryption. Encryption and decryption of one record run one at
// a time under its own lock; a watchdog marks a busy state that lasts too long as failed.
#pragma once

#include "functions/async.h"
#include "functions/clock.h"
#include "functions/enum_names.h"
#include "model/orvobject.h"
#include "security/aes_crypto.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace mervo {

enum class FileType { regular, directory, link };

// Stored by name; also the values that no operation sets must be read and written.
enum class FileState {
  idle,
  importing,
  shouldDownload,
  downloading,
  downloadFailed,
  downloadFailedButFileExists,
  shouldDecrypt,
  decrypting,
  decryptFailed,
  shouldEncrypt,
  encrypting,
  encryptFailed,
  shouldReCrypt,
  reCrypt,
  reCryptFailed,
  shouldUpload,
  uploading,
  uploadFailed,
  shouldDelete,
  shouldCalculatePreviewImage,
  deleted,
  vanished,
  undefined,
};

template <>
struct EnumInfo<FileType> {
  static constexpr std::string_view typeName = "FileType";
  static constexpr auto entries = std::to_array<std::pair<FileType, std::string_view>>({
      {FileType::regular, "regular"},
      {FileType::directory, "directory"},
      {FileType::link, "link"},
  });
};

template <>
struct EnumInfo<FileState> {
  using S = FileState;
  static constexpr std::string_view typeName = "FileState";
  static constexpr auto entries = std::to_array<std::pair<S, std::string_view>>({
      {S::idle, "idle"},
      {S::importing, "importing"},
      {S::shouldDownload, "shouldDownload"},
      {S::downloading, "downloading"},
      {S::downloadFailed, "downloadFailed"},
      {S::downloadFailedButFileExists, "downloadFailedButFileExists"},
      {S::shouldDecrypt, "shouldDecrypt"},
      {S::decrypting, "decrypting"},
      {S::decryptFailed, "decryptFailed"},
      {S::shouldEncrypt, "shouldEncrypt"},
      {S::encrypting, "encrypting"},
      {S::encryptFailed, "encryptFailed"},
      {S::shouldReCrypt, "shouldReCrypt"},
      {S::reCrypt, "reCrypt"},
      {S::reCryptFailed, "reCryptFailed"},
      {S::shouldUpload, "shouldUpload"},
      {S::uploading, "uploading"},
      {S::uploadFailed, "uploadFailed"},
      {S::shouldDelete, "shouldDelete"},
      {S::shouldCalculatePreviewImage, "shouldCalculatePreviewImage"},
      {S::deleted, "deleted"},
      {S::vanished, "vanished"},
      {S::undefined, "undefined"},
  });
};

class FileData : public OrvObject, public std::enable_shared_from_this<FileData> {
 public:
  explicit FileData(QString guid);
  ~FileData() override;

  std::optional<QString> ownerGuid;    // for an attachment: the message
  std::optional<qint64> creationDate;  // milliseconds since the epoch
  FileType type = FileType::regular;
  FileState state = FileState::undefined;
  QString accessRights;  // single-letter flags, case-sensitive
  std::optional<QString> name;
  std::optional<QString> mimeType;
  std::optional<qint64> decryptedSize;
  std::optional<QString> reference;  // for an attachment: the chat
  std::optional<QString> encryptedPath;
  std::optional<QString> encryptedForExportPath;
  std::optional<QString> decryptedPath;
  std::optional<QString> stateMessage;
  std::optional<bool> previewIsGeneric = false;
  // Transient: filled and read by the download and re-encryption steps.
  std::optional<qint64> transferSize;
  std::optional<qint64> totalTransferSize;
  std::optional<QByteArray> key;
  std::optional<QByteArray> iv;
  std::optional<QByteArray> receivedIv;
  std::optional<QByteArray> preview;
  AsyncMutex mutex;  // serialises encrypt and decrypt of this record
  std::chrono::milliseconds watchdogTime = std::chrono::seconds(5);

  Json toJson() const override;
  // A missing "previewIsGeneric" reads as null.
  static std::shared_ptr<FileData> fromJson(const Json& json);
  // The index columns of the record's row in table "files".
  Json toDbColumns() const;

  static QString stateToString(FileState state) { return enumName(state); }
  static QString typeToString(FileType type) { return enumName(type); }

  // Strokes the watchdog and saves the record through the file controller.
  QCoro::Task<bool> toDb();
  static QCoro::Task<std::shared_ptr<FileData>> fromDb(QString guid);

  // The working copy into the encrypted file. The new file is written beside the target and
  // replaces it only on success, so a failure keeps an earlier encrypted file.
  QCoro::Task<bool> encrypt(AesCrypto crypto);
  // The encrypted file into a working copy in the cache directory, named by the MIME type.
  QCoro::Task<bool> decrypt(AesCrypto crypto);

  QCoro::Task<> notifyFileController(FileState newState, bool shouldNotify = false);
  QCoro::Task<> _setState(FileState newState, bool report);

  // In a busy state, starts the watchdog for it; only the latest stroke's timer can act.
  void strokeWatchDog();

  bool enforceWatermark() const { return hasLetter(QLatin1Char('M')); }
  void setEnforceWatermark(bool on) { setLetter(QLatin1Char('M'), on); }
  bool shareable() const { return hasLetter(QLatin1Char('s')); }
  void setShareable(bool on) { setLetter(QLatin1Char('s'), on); }
  bool exportable() const { return hasLetter(QLatin1Char('e')); }
  void setExportable(bool on) { setLetter(QLatin1Char('e'), on); }
  bool exported() const { return hasLetter(QLatin1Char('E')); }
  void setExported(bool on) { setLetter(QLatin1Char('E'), on); }

 private:
  bool hasLetter(QChar letter) const { return accessRights.contains(letter); }
  void setLetter(QChar letter, bool on);
  // Under the record's lock; an exception ends in the failed state.
  QCoro::Task<bool> cryptUnderLock(bool encrypting, AesCrypto crypto);
  QCoro::Task<bool> encryptLocked(AesCrypto crypto);
  QCoro::Task<bool> decryptLocked(AesCrypto crypto);
  void watchdogFired(quint64 generation, FileState busyState, FileState failureState);

  std::unique_ptr<ClockTimer> _watchdog;
  quint64 _watchdogGeneration = 0;
};

}  // namespace mervo
