/*
 * Models a file attached to a message: its metadata as JSON, its encrypted copy in the account's
 * folder and a decrypted working copy. Only a file name is kept for the encrypted copy, and
 * localPath joins it to the current account's folder on each call. For sending, the working copy
 * is made first if it is missing, by decrypting with the account's crypto; it is then encrypted
 * again with the message's key, into memory or a temporary file depending on its size. Failures
 * along this path are logged or passed on as an empty result or false.
 */
#include "model/attachment.h"

#include "functions/guid_functions.h"
#include "functions/safe_paths.h"
#include "model/chat_message.h"
#include "model/model_files.h"
#include "model/model_services.h"
#include "security/aes_crypto.h"
#include "security/crypto_error.h"

#include <QFile>
#include <QFileInfo>

#include <array>

namespace mervo {

namespace {

const Logger attachmentLogger(QStringLiteral("Attachment"));

// The part after the last backslash, else after the last slash, when that separator is not the
// first character; otherwise the text itself.
QString reducedToFileName(const QString& path) {
  // "C:\docs\a.pdf" gives "a.pdf", while "/a.pdf" has its separator at 0 and stays whole. A
  // backslash wins over a later slash: "a\b/c.txt" gives "b/c.txt", so the result can still hold a
  // slash and localPath has to check it against the folder.
  qsizetype separator = path.lastIndexOf(QLatin1Char('\\'));
  if (separator < 0) separator = path.lastIndexOf(QLatin1Char('/'));
  if (separator > 0 && separator < path.size()) return path.mid(separator + 1);
  return path;
}

// Extensions are compared exactly, with their dot. The array size must match the list: a surplus
// element would be a null pointer, which compares equal to an empty extension and would turn files
// without one into videos.
constexpr std::array<const char*, 23> kVideoExtensions{
    ".3gp", ".3g2", ".avi",  ".flv",   ".h264", ".h265", ".m4v", ".mkv",
    ".mp2", ".mp4", ".mpeg", ".mpg",   ".mts",  ".m2ts", ".mov", ".ogg",
    ".ogv", ".qt",  ".ts",   ".video", ".vob",  ".webm", ".wmv"};

}  // namespace

Json AttachmentAccessRights::toJson() const {
  JsonWriter w;
  w.boolean("forwardAllowed", forwardAllowed)
      .boolean("exportAllowed", exportAllowed)
      .boolean("watermarkedViewOnly", watermarkedViewOnly)
      .boolean("dataroomSaveAllowed", dataroomSaveAllowed)
      .dateTime("deletingDate", deletingDate);
  return w.take();
}

// Missing members give the permissive values: forwarding, exporting and data room saving allowed,
// no watermark restriction, no deletion date.
AttachmentAccessRights AttachmentAccessRights::fromJson(const Json& json) {
  const JsonReader r(json, "AttachmentAccessRights");
  AttachmentAccessRights rights;
  rights.forwardAllowed = r.optBool("forwardAllowed").value_or(true);
  rights.exportAllowed = r.optBool("exportAllowed").value_or(true);
  rights.watermarkedViewOnly = r.optBool("watermarkedViewOnly").value_or(false);
  rights.dataroomSaveAllowed = r.optBool("dataroomSaveAllowed").value_or(true);
  rights.deletingDate = r.optDateTime("deletingDate");
  return rights;
}

Attachment::Attachment(QString guid) : OrvObject(std::move(guid), &attachmentLogger) {}

Json Attachment::toJson() const {
  JsonWriter w(OrvObject::toJson());
  w.enumValue("type", type)
      .boolean("isDownloaded", isDownloaded)
      .boolean("requiresUpload", requiresUpload)
      .text("transferId", transferId)
      .integer("totalSize", totalSize)
      .integer("transferSize", transferSize)
      .bytes("iv", iv)
      .text("contentType", contentType)
      .text("name", name)
      .integer("size", size)
      .text("contentPath", contentPath)
      .text("decryptedPath", decryptedPath)
      .json("accessRights", accessRights ? accessRights->toJson() : Json())
      .boolean("savedToAlbum", savedToAlbum)
      .number("audioDurationInSec", audioDurationInSec)
      .integer("previewWidth", previewWidth)
      .integer("previewHeight", previewHeight)
      .boolean("hasPreview", hasPreview)
      .boolean("isPreviewOnly", isPreviewOnly)
      .text("localPath", localPath());
  return w.take();
}

// Only "guid" is required. Missing flags become false and a missing type becomes unspecified.
std::shared_ptr<Attachment> Attachment::fromJson(const Json& json) {
  const JsonReader r(json, "Attachment");
  auto a = std::make_shared<Attachment>(r.requiredText("guid"));
  a->type = r.optEnum<AttachmentType>("type").value_or(AttachmentType::unspecified);
  a->isDownloaded = r.optBool("isDownloaded").value_or(false);
  a->requiresUpload = r.optBool("requiresUpload").value_or(false);
  a->isPreviewOnly = r.optBool("isPreviewOnly").value_or(false);
  a->hasPreview = r.optBool("hasPreview").value_or(false);
  a->savedToAlbum = r.optBool("savedToAlbum").value_or(false);
  a->transferId = r.optText("transferId");
  a->contentType = r.optText("contentType");
  a->name = r.optText("name");
  a->contentPath = r.optText("contentPath");
  a->decryptedPath = r.optText("decryptedPath");
  a->size = r.optInt("size");
  a->totalSize = r.optInt("totalSize");
  a->transferSize = r.optInt("transferSize");
  a->previewWidth = r.optInt("previewWidth");
  a->previewHeight = r.optInt("previewHeight");
  a->audioDurationInSec = r.optDouble("audioDurationInSec");
  a->iv = r.optBytes("iv");
  // Without the object accessRights stays empty, which differs from a rights object filled with
  // defaults.
  if (const Json* rights = r.optObject("accessRights")) {
    a->accessRights = AttachmentAccessRights::fromJson(*rights);
  }
  // Applied last: "localPath" decides contentPath.
  a->setLocalPath(r.optText("localPath"));
  return a;
}

// The result depends on which account is current at the time of the call, so it should not be kept
// across an account change. No content path, no account or no folder gives an empty result.
std::optional<QString> Attachment::localPath() const {
  if (!contentPath) return std::nullopt;
  const auto account = currentAccount();
  if (!account) return std::nullopt;
  // Writes the shortened name back although the method is const, so a full path set directly in
  // contentPath is reduced on first use.
  contentPath = reducedToFileName(*contentPath);
  const auto directory = services::attachmentsDirectory(account->guid());
  if (!directory) return std::nullopt;
  // The name may come from a message or a backup: ".." or an absolute name must not leave
  // the folder.
  return pathInsideDirectory(*directory, *contentPath);
}

// Drops the folder: "/tmp/x/a.bin" is kept as "a.bin", and localPath later puts the account's
// folder in front.
void Attachment::setLocalPath(const std::optional<QString>& path) {
  contentPath = path ? std::optional<QString>(reducedToFileName(*path)) : std::nullopt;
}

// The flag decides without a look at the disk. Without it an existing local file counts, and last
// a preview-only attachment counts even with no file.
bool Attachment::isMarkedDownloaded() const {
  if (isDownloaded) return true;
  const auto local = localPath();
  if (local && modelfs::fileExists(local)) return true;
  return isPreviewOnly;
}

void Attachment::attachmentChanged() {
  attachmentLogger.fine(QStringLiteral("attachmentChanged: ") + guid());
  notifyListeners(QStringLiteral("attachmentChanged"));
}

// Passes copies of the message's GUID, key and IV, so the coroutine holds no reference to a
// message that might go away while it waits.
QCoro::Task<std::optional<OutgoingAttachmentInfo>> Attachment::encryptedForSending(
    const ChatMessage& message, qint64 inMemoryLimit) {
  return encryptedForSendingImpl(message.guid(), message.key, message.iv, inMemoryLimit);
}

QCoro::Task<std::optional<OutgoingAttachmentInfo>> Attachment::encryptedForSendingImpl(
    QString messageGuid, std::optional<QByteArray> key, std::optional<QByteArray> iv,
    qint64 inMemoryLimit) {
  // The result of decryptAttachment is not needed: the two checks below cover both an empty path
  // and a path whose file is gone.
  if (!decryptedPath || !modelfs::fileExists(decryptedPath)) co_await decryptAttachment();
  if (!decryptedPath) co_return std::nullopt;
  if (!modelfs::fileExists(decryptedPath)) {
    attachmentLogger.info(QStringLiteral("File missing: ") + *decryptedPath);
    co_return std::nullopt;
  }
  // A copy, because the member may change while the encryption waits.
  const QString plainPath = *decryptedPath;
  // The kind of message GUID picks the scheme. A private message needs its key and IV; a group
  // message needs only the key, as _encryptForGroup generates an IV. Other kinds give nothing.
  switch (guidType(messageGuid)) {
    case GuidType::privateMessage:
      if (!key) {
        attachmentLogger.severe(QStringLiteral("Key for encrypting outgoing is null"));
        co_return std::nullopt;
      }
      if (!iv) {
        attachmentLogger.severe(QStringLiteral("IV for encrypting the attachment is null"));
        co_return std::nullopt;
      }
      co_return co_await _encryptForPrivateChat(*key, *iv, plainPath, inMemoryLimit);
    case GuidType::groupMessage:
      if (!key) {
        attachmentLogger.severe(QStringLiteral("Key for encrypting outgoing is null"));
        co_return std::nullopt;
      }
      co_return co_await _encryptForGroup(*key, plainPath, inMemoryLimit);
    default:
      co_return std::nullopt;
  }
}

QCoro::Task<std::optional<OutgoingAttachmentInfo>> Attachment::_encryptForGroup(
    QByteArray key, QString plainPath, qint64 inMemoryLimit) {
  return encryptWith(std::move(key), AesCrypto::generateNewIV(), std::move(plainPath),
                     inMemoryLimit, true);
}

QCoro::Task<std::optional<OutgoingAttachmentInfo>> Attachment::_encryptForPrivateChat(
    QByteArray key, QByteArray iv, QString plainPath, qint64 inMemoryLimit) {
  return encryptWith(std::move(key), std::move(iv), std::move(plainPath), inMemoryLimit, false);
}

QCoro::Task<std::optional<OutgoingAttachmentInfo>> Attachment::encryptWith(
    QByteArray key, QByteArray iv, QString plainPath, qint64 inMemoryLimit, bool forGroup) {
  // A file that has vanished has size 0 here, so with a limit of 0 or more it takes the in-memory
  // branch and fails at open.
  const qint64 length = QFileInfo(plainPath).size();
  const AesCrypto crypto(key, iv);
  OutgoingAttachmentInfo info;
  // The group IV is new and stands nowhere in the message, so it has to travel with the result.
  // For a private chat the message's own IV was used.
  if (forGroup) {
    info.iv = iv;
    info.ivPrefix = true;
  }
  // A file of exactly the limit stays in memory: with a limit of 1000, 1000 bytes are encrypted in
  // memory and 1001 go to a file.
  if (length > inMemoryLimit) {
    const auto temporary = modelfs::newTemporaryFilename(ovNewGuid());
    bool encrypted = false;
    if (temporary) encrypted = co_await crypto.encryptFile(plainPath, *temporary);
    if (!encrypted) {
      if (forGroup) attachmentLogger.info(QStringLiteral("Could not encrypt TO file"));
      co_return std::nullopt;
    }
    // The caller takes over the temporary file; nothing here deletes it after success.
    info.path = temporary;
    info.inFile = true;
    co_return info;
  }
  QFile file(plainPath);
  if (!file.open(QIODevice::ReadOnly)) {
    attachmentLogger.info(QStringLiteral("File missing: ") + plainPath);
    co_return std::nullopt;
  }
  // encryptBytes reports failure by exception; it is turned into the empty result that the other
  // failures give.
  try {
    info.bytes = crypto.encryptBytes(file.readAll());
  } catch (const CryptoError& error) {
    attachmentLogger.severe(QStringLiteral("encryptedForSending: ") + error.message());
    co_return std::nullopt;
  }
  co_return info;
}

QCoro::Task<bool> Attachment::decryptAttachment() {
  const auto crypto = services::currentAccountCrypto();
  if (!crypto) {
    attachmentLogger.severe(QStringLiteral("decryptAttachment: account crypto = null - abort!"));
    co_return false;
  }
  const auto encryptedPath = localPath();
  if (!encryptedPath) {
    attachmentLogger.warning(
        QStringLiteral("decryptAttachment: No Local path, i.e.: attachment gone?"));
    co_return false;
  }
  // Two overlapping calls would write the same working copy.
  auto locker = co_await _decryptMutex.lock();
  // Checked under the lock: a second caller that waited finds the copy the first one made and
  // returns at once.
  if (decryptedPath && modelfs::fileExists(decryptedPath)) {
    attachmentLogger.info(QStringLiteral("decryptAttachment: decPath = ") + *decryptedPath);
    co_return true;
  }
  // Cleared before the work, so a failure below leaves no path to a file that does not exist.
  decryptedPath.reset();
  // Not a plain getter: it may also change name and type, so the type logged below is the updated
  // one.
  const auto target = _createAttachmentFilename();
  attachmentLogger.info(QStringLiteral("decryptAttachment: decPath = ") + orNull(target));
  attachmentLogger.info(QStringLiteral("decryptAttachment: contentType = ") + orNull(contentType) +
                        QStringLiteral(", type = ") + enumLogText(type));
  if (!modelfs::fileExists(encryptedPath)) {
    attachmentLogger.shout(QStringLiteral("decryptAttachment: Encrypted attachment at ") +
                           *encryptedPath + QStringLiteral(" is gone "));
    co_return false;
  }
  if (QFileInfo(*encryptedPath).size() == 0) {
    attachmentLogger.shout(QStringLiteral("decryptAttachment: ") + *encryptedPath +
                           QStringLiteral(" length == 0"));
    co_return false;
  }
  bool decrypted = false;
  // decryptFile takes the target first, then the source, the reverse of the order in which
  // encryptWith calls encryptFile.
  if (target) decrypted = co_await crypto->decryptFile(*target, *encryptedPath);
  if (!decrypted) {
    attachmentLogger.warning(QStringLiteral("decryptAttachment: Error decrypting file"));
    co_return false;
  }
  decryptedPath = target;
  co_return true;
}

std::optional<QString> Attachment::_createAttachmentFilename() {
  // The GUID and the name come from the sender: only a canonical GUID names the file, and the
  // name gives no more than an extension.
  const auto uuid = canonicalUuidFromGuid(guid());
  const auto base = uuid ? modelfs::newTemporaryFilename(*uuid) : std::nullopt;
  // With a GUID that is not canonical this text serves only as the display name; the method still
  // updates name and type but returns no path.
  QString fileName = uuid.value_or(ovUuidFromGuid(guid()));
  if (name) {
    // The later of the two separators counts, so "dir/a\b.txt" gives "b.txt". Without any, -1 + 1
    // = 0 keeps the whole name.
    const qsizetype separator =
        std::max(name->lastIndexOf(QLatin1Char('/')), name->lastIndexOf(QLatin1Char('\\')));
    fileName = name->mid(separator + 1);
  }
  QString extension = modelfs::fileExtension(fileName);
  // The type and content type are consulted only when the name has no extension. A name "holiday"
  // with no content type and type albumImage gets ".jpg" for the file, while name stays "holiday".
  if (extension.isEmpty()) {
    if (!contentType) {
      switch (type) {
        case AttachmentType::albumImage:
          extension = QStringLiteral(".jpg");
          break;
        case AttachmentType::albumVideo:
          extension = QStringLiteral(".mp4");
          break;
        case AttachmentType::audioRecording:
        case AttachmentType::audioFile:
          extension = QStringLiteral(".m4a");
          break;
        default:
          break;
      }
    } else if (*contentType == QLatin1String("video/mpeg")) {
      extension = QStringLiteral(".mp4");
      type = AttachmentType::albumVideo;
    } else if (*contentType == QLatin1String("image/jpeg")) {
      extension = QStringLiteral(".jpg");
      type = AttachmentType::albumImage;
    } else if (*contentType == QLatin1String("audio/mpeg")) {
      extension = QStringLiteral(".m4a");
      type = AttachmentType::audioFile;
    } else {
      // An unlisted content type makes this a plain file without extension.
      type = AttachmentType::file;
    }
  }
  // Runs last, so a video extension overrides the earlier type and content type: "clip.webm"
  // becomes albumVideo even if it arrived as a file.
  for (const char* video : kVideoExtensions) {
    if (extension == QLatin1String(video)) type = AttachmentType::albumVideo;
  }
  name = fileName;
  if (!base) {
    attachmentLogger.warning(QStringLiteral("decryptAttachment: no file name for this GUID"));
    return std::nullopt;
  }
  // Base is set only when uuid is, so the dereference holds. An extension that fails the check is
  // dropped, and the file is still created under the bare UUID name.
  if (!isSafeFileName(*uuid + extension)) extension.clear();
  return *base + extension;
}

}  // namespace mervo
