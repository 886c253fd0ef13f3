/*
 * Downloads, decrypts, uploads and deletes the files attached to chat messages, keeping the
 * FileData record, the message's Attachment and the stored message in step. Queued messages go
 * from downloadAttachmentsOfMessages through the retention, foreground and network checks to
 * downloadAttachment, which lets FileController fetch the file and then settles the attachment's
 * type. Messages are written through store(), whose target the hooks can replace. Downloads and
 * uploads set _busy and notify the listeners at start and end. Files are deleted only inside the
 * client's own directories, which isClientOwnedFile decides.
 */
#include "middleware/attachment_manager.h"

#include "config/globals.h"
#include "controller/file_controller.h"
#include "controller/message_manager.h"
#include "database/account_directories.h"
#include "database/store_paths.h"
#include "functions/async.h"
#include "functions/clock.h"
#include "functions/file_functions.h"
#include "functions/logger.h"
#include "middleware/settings/data_and_storage_settings_manager.h"
#include "model/account.h"
#include "model/attachment.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/content_type.h"
#include "model/files.h"
#include "model/tenant.h"
#include "platform/connectivity.h"
#include "state/application_state.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace mervo {
namespace {

const Logger attachmentManagerLogger(QStringLiteral("AttachmentManager"));

std::unique_ptr<AttachmentManager>& attachmentManagerHolder() {
  static std::unique_ptr<AttachmentManager> instance;
  return instance;
}

// The default target of store(): it passes messages on to MessageManager when the hooks name no
// other store.
class ManagerStore final : public AttachmentMessageStore {
 public:
  QCoro::Task<> saveMessageForChat(std::shared_ptr<ChatMessage> message) override {
    co_await MessageManager::instance().saveMessageForChat(std::move(message));
  }
  QCoro::Task<> updateMessageWithChat(std::shared_ptr<ChatMessage> message) override {
    co_await MessageManager::instance().updateMessageWithChat(std::move(message));
  }
};

std::optional<QString> canonicalDirectory(const std::optional<QString>& directory) {
  if (!directory) return std::nullopt;
  const QString canonical = QFileInfo(*directory).canonicalFilePath();
  if (canonical.isEmpty()) return std::nullopt;
  // The closing slash makes a prefix test stop at a directory border: "/data/app/" does not match
  // "/data/app2/x", which "/data/app" would.
  return canonical + QLatin1Char('/');
}

// Deletes the file only when the client made it; the path is forgotten either way.
void deleteOwnFile(std::optional<QString>& path) {
  // A file that is already gone does not count as owned, so calling this for two paths to the same
  // file deletes it once and does nothing the second time.
  if (path && isClientOwnedFile(*path)) ovSafeDeleteFileSync(*path);
  path.reset();
}

// Only images, videos and documents follow a user setting. Audio files are always fetched, and any
// kind not listed is not fetched automatically.
AutoDownloadAttachment policyFor(AttachmentType kind) {
  const DataAndStorageSettingsManager& settings = DataAndStorageSettingsManager::instance();
  switch (kind) {
    case AttachmentType::albumImage:
      return settings.getAutoDownloadImagesForChat();
    case AttachmentType::albumVideo:
      return settings.getAutoDownloadVideosForChat();
    case AttachmentType::file:
      return settings.getAutoDownloadDocumentsForChat();
    case AttachmentType::audioFile:
      return AutoDownloadAttachment::always;
    default:
      return AutoDownloadAttachment::never;
  }
}

bool contains(const std::vector<ConnectivityResult>& kinds, ConnectivityResult kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace

// The prefixes include the slash and are case-sensitive: "image/png" is an album image,
// "audio/ogg" an audio file, "application/pdf" a document. An empty type stays unspecified, which
// policyFor maps to never.
AttachmentType downloadKindOfMimeType(const QString& mimeType) {
  if (mimeType.isEmpty()) return AttachmentType::unspecified;
  if (mimeType.startsWith(QLatin1String("image/"))) return AttachmentType::albumImage;
  if (mimeType.startsWith(QLatin1String("video/"))) return AttachmentType::albumVideo;
  if (mimeType.startsWith(QLatin1String("audio/"))) return AttachmentType::audioFile;
  // A received file carries no type, only its MIME type: any other one is a document.
  return AttachmentType::file;
}

bool isClientOwnedFile(const QString& path) {
  // The canonical path has symbolic links and ".." resolved, so a link inside the client's
  // directory that leads to a user's file does not count as owned. Qt returns an empty string for
  // a file that does not exist.
  const QString resolved = QFileInfo(path).canonicalFilePath();
  if (resolved.isEmpty()) return false;
  // Both directories are resolved anew on each call. One that is unknown or does not exist yet
  // gives nullopt and cannot match.
  for (const auto& directory : {canonicalDirectory(store_paths::packageDirectory()),
                                canonicalDirectory(ovApplicationCacheDirectory())}) {
    if (directory && resolved.startsWith(*directory)) return true;
  }
  return false;
}

AttachmentManager& AttachmentManager::instance() {
  auto& instance = attachmentManagerHolder();
  if (!instance) instance.reset(new AttachmentManager());
  return *instance;
}

void AttachmentManager::resetForTests() {
  attachmentManagerHolder().reset();
}

AttachmentManager::AttachmentManager() : ChangeNotifier(&attachmentManagerLogger) {}
AttachmentManager::~AttachmentManager() = default;

void AttachmentManager::setHooks(AttachmentManagerHooks hooks) {
  _hooks = std::move(hooks);
}

AttachmentMessageStore& AttachmentManager::store() {
  // Created on first use, also after setHooks has passed hooks without a message store.
  if (!_hooks.messages) _hooks.messages = std::make_shared<ManagerStore>();
  return *_hooks.messages;
}

void AttachmentManager::addMessagesToDownload(std::shared_ptr<ChatMessage> message) {
  // Messages without an attachment are dropped here, so the batch holds only messages that had one
  // when they were added.
  if (message && message->attachment()) _downloadList.push_back(std::move(message));
}

void AttachmentManager::addCouplingMessagesToDownload(std::shared_ptr<ChatMessage> message) {
  if (message && message->attachment()) _couplingList.push_back(std::move(message));
}

void AttachmentManager::couplingProcessStarted() {
  // While this is set, downloadAttachment returns null before it touches the file record or the
  // message.
  _coupling = true;
  _couplingList.clear();
}

QCoro::Task<> AttachmentManager::couplingProcessFinished() {
  _coupling = false;
  _couplingList.clear();
  co_return;
}

// ---- policy

QCoro::Task<bool> AttachmentManager::shouldDownloadAttachment(
    std::shared_ptr<Attachment> attachment) {
  // In the background everything depends on the background setting, and the policy for the kind is
  // not even looked up. In the foreground that setting plays no part.
  if (!ApplicationState::instance().appIsInForeground() &&
      !DataAndStorageSettingsManager::instance().getBackgroundDownloadForChat()) {
    attachmentManagerLogger.warning(
        QStringLiteral("shouldDownloadAttachment: Cannot bg-download ") + attachment->guid());
    co_return false;
  }
  AttachmentType kind = attachment->type;
  // A received attachment may have no type yet; the MIME type in its file record then decides.
  // Without a record or a MIME type the kind stays unspecified and the answer is no.
  if (kind == AttachmentType::unspecified) {
    const auto record = co_await FileController::instance().getFileRecord(attachment->guid());
    const QString mime = record && record->mimeType ? *record->mimeType : QString();
    kind = downloadKindOfMimeType(mime);
  }
  const AutoDownloadAttachment policy = policyFor(kind);
  const auto connectivity = Connectivity::instance().checkConnectivity();
  attachmentManagerLogger.info(
      QStringLiteral("shouldDownloadAttachment: atd = ") + enumLogText(policy) +
      QStringLiteral(", attachment type = ") + enumLogText(attachment->type) +
      QStringLiteral(", connectivityResult = ") + connectivityText(connectivity));
  // Several connections can be active at once, and one that fits is enough. With Wi-Fi alone,
  // wifiOrWiredNetwork allows the download and wiredNetwork refuses it; with neither Wi-Fi nor
  // ethernet both refuse.
  switch (policy) {
    case AutoDownloadAttachment::always:
      co_return true;
    case AutoDownloadAttachment::wifiOrWiredNetwork:
      co_return contains(connectivity, ConnectivityResult::wifi) ||
          contains(connectivity, ConnectivityResult::ethernet);
    case AutoDownloadAttachment::wiredNetwork:
      co_return contains(connectivity, ConnectivityResult::ethernet);
    case AutoDownloadAttachment::never:
      break;
  }
  attachmentManagerLogger.warning(
      QStringLiteral("shouldDownloadAttachment: Cannot auto-download ") + attachment->guid());
  co_return false;
}

bool AttachmentManager::_isWithinRetentionPeriod(const ChatMessage& message) const {
  // The hook overrides the tenant's value when it is set.
  const int days = _hooks.retentionDays ? _hooks.retentionDays()
                                        : TenantConfiguration::instance().tenant().mrd();
  const DateTime now =
      DateTime::fromMicrosecondsSinceEpoch(Clock::instance().nowMicrosSinceEpoch(), true);
  const DateTime sent = message.sendDate ? *message.sendDate : now;
  // With 30 days, a message sent on 1 June at 10:00 is within the period until just before 1 July
  // at 10:00; at that moment it is out. A message without a send date always passes: the second
  // test is needed because with 0 days the first would compare now with itself and fail.
  return sent.addDays(days) > now || !message.sendDate;
}

// ---- downloads

QCoro::Task<> AttachmentManager::downloadAttachmentsOfMessages() {
  if (_downloadList.empty()) co_return;
  // Messages added meanwhile wait for the next batch.
  std::vector<std::shared_ptr<ChatMessage>> batch;
  batch.swap(_downloadList);
  attachmentManagerLogger.fine(QStringLiteral("downloadAttachmentsOfMessages: ") +
                               QString::number(batch.size()));
  // The files are fetched one after another, and own messages are skipped. The batch belongs to
  // this coroutine, so messages queued during a wait cannot disturb the loop.
  for (const auto& message : batch) {
    co_await downloadAttachmentOfMessage(message, true);
  }
}

// The automatic way to a file: it adds the download policy and the export to the media folder
// around downloadAttachment. Calling downloadAttachment directly bypasses the policy but not the
// retention check.
QCoro::Task<std::shared_ptr<FileData>> AttachmentManager::downloadAttachmentOfMessage(
    std::shared_ptr<ChatMessage> message, bool skipOwnAttachments) {
  const auto attachment = message->attachment();
  if (!attachment) co_return std::shared_ptr<FileData>();
  // The ownership is set before the checks, so the file belongs to this message even when nothing
  // is downloaded now.
  co_await FileController::instance().setNewFileOwner(attachment->guid(), message->guid());
  if (!_isWithinRetentionPeriod(*message)) {
    attachmentManagerLogger.warning(
        QStringLiteral("downloadAttachmentOfMessage: serverRetention exceeded!"));
    co_return std::shared_ptr<FileData>();
  }
  const bool allowed = co_await shouldDownloadAttachment(attachment);
  if (!allowed) co_return std::shared_ptr<FileData>();
  auto record = co_await downloadAttachment(message, skipOwnAttachments);
  co_await FileController::instance().optionallyExportToMediaFolder(message, record);
  co_return record;
}

QCoro::Task<std::shared_ptr<FileData>> AttachmentManager::downloadAttachment(
    std::shared_ptr<ChatMessage> message, bool skipOwnAttachments) {
  if (_coupling) co_return std::shared_ptr<FileData>();
  if (!_isWithinRetentionPeriod(*message)) {
    attachmentManagerLogger.warning(
        QStringLiteral("downloadAttachment: serverRetention exceeded!"));
    co_return std::shared_ptr<FileData>();
  }
  const auto attachment = message->attachment();
  if (!attachment) {
    attachmentManagerLogger.warning(QStringLiteral("downloadAttachment: No attachment for ") +
                                    message->guid());
    _notifyListeners(QStringLiteral("Download aborted"));
    co_return std::shared_ptr<FileData>();
  }
  _busy = true;
  _notifyListeners(QStringLiteral("Downloading attachment"));
  auto& files = FileController::instance();
  // The record cannot be null here, since the attachment was checked above. It is stored before
  // the transfer starts.
  auto record = co_await initFileDataForMessageAttachment(message);
  co_await files.fdChanged(record, FileState::shouldDownload, false);
  attachment->name = record->name;
  attachment->contentType = record->mimeType;

  // An own attachment is stored as not downloaded but its record is still returned, so a non-null
  // result does not by itself mean that the file was fetched.
  if (skipOwnAttachments && message->isFromMe()) {
    attachmentManagerLogger.info(QStringLiteral("downloadAttachment: Skip for own ") +
                                 message->guid());
    attachment->isDownloaded = false;
    message->setAttachment(attachment);
    co_await store().saveMessageForChat(message);
  } else {
    const bool downloaded = co_await files.downloadAttachmentFile(
        record, message->isGroupMessage(), message->iv, message->key, attachment->size);
    // Only a file the download wrote and checked (or one already there) counts: a message marked
    // downloaded is never offered for download again.
    attachment->isDownloaded =
        downloaded || record->state == FileState::downloadFailedButFileExists;
    // The paths are taken over from the record whatever the outcome; the type detection below
    // needs decryptedPath.
    attachment->setLocalPath(record->encryptedPath);
    attachment->decryptedPath = record->decryptedPath;
    message->setAttachment(attachment);
    co_await store().saveMessageForChat(message);
    attachment->isPreviewOnly = false;
    attachmentManagerLogger.info(QStringLiteral("downloadAttachment: fileState = ") +
                                 enumLogText(record->state));
    // The same two conditions as for isDownloaded: a failed transfer whose file already exists
    // goes on like a success, and any other failure ends here with null.
    if (!downloaded && record->state != FileState::downloadFailedButFileExists) {
      // The message shows its preview instead.
      attachment->isPreviewOnly = true;
      co_await store().updateMessageWithChat(message);
      co_await _attachmentChanged(attachment, message);
      _busy = false;
      _notifyListeners(QStringLiteral("downloadAttachment finished with error"));
      co_return std::shared_ptr<FileData>();
    }
    // Runs only once the file is there, since it looks at the decrypted file. The message is
    // stored again afterwards because its content type may have changed.
    exploreAndSetAttachmentType(message, attachment);
    message->setAttachment(attachment);
    co_await store().updateMessageWithChat(message);
    co_await _attachmentChanged(attachment, message);
  }
  _busy = false;
  _notifyListeners(QStringLiteral("downloadAttachment finished"));
  co_return record;
}

QCoro::Task<std::shared_ptr<FileData>> AttachmentManager::initFileDataForMessageAttachment(
    std::shared_ptr<ChatMessage> message) {
  const auto attachment = message->attachment();
  if (!attachment) co_return std::shared_ptr<FileData>();
  auto record = co_await FileData::fromDb(attachment->guid());
  attachmentManagerLogger.fine(QStringLiteral("initFileDataForMessageAttachment -> ") +
                               attachment->guid() + QStringLiteral(", historic = ") +
                               (record ? QStringLiteral("true") : QStringLiteral("false")));
  // An existing record is reused and updated, so fields not set below keep their values; a new one
  // starts as a regular file in an undefined state.
  if (!record) {
    record = std::make_shared<FileData>(attachment->guid());
    record->type = FileType::regular;
    record->state = FileState::undefined;
  }
  record->name = attachment->name;
  record->mimeType = attachment->contentType;
  record->ownerGuid = message->guid();
  record->reference = message->chatGuid;
  // Set on every call, so for an existing record it tells when it was last prepared and not when
  // it was first made.
  record->creationDate = Clock::instance().nowMsSinceEpoch();

  // Read before accessRights is overwritten and put back afterwards, so that preparing the record
  // again does not lose the fact that the file was exported.
  const bool exported = record->exported();
  record->accessRights = QStringLiteral("rw");
  record->setExported(exported);
  const auto& data = message->chatMessageData;
  const bool own = message->isFromMe();
  const bool destructing = message->isSelfDestructingMessage();
  // A ban on copying binds the receivers but not the sender, whereas self-destruction binds both.
  // An own message with prohibitCopying is exportable; as soon as it is self-destructing it is
  // not. Sharing follows the same rule with prohibitSharing.
  record->setExportable((!(data && data->prohibitCopying.value_or(false)) || own) && !destructing);
  record->setShareable((!(data && data->prohibitSharing.value_or(false)) || own) && !destructing);
  record->setEnforceWatermark(attachment->accessRights &&
                              attachment->accessRights->watermarkedViewOnly);

  const QByteArray preview = co_await instance().loadFilePreviewForAttachment(
      attachment.get(), QStringLiteral("initFileDataForMessageAttachment"));
  // An empty result does not overwrite a preview the record already has.
  if (!preview.isEmpty()) record->preview = preview;
  co_await record->toDb();
  co_return record;
}

namespace {
// Shared by the whole process and kept outside the manager, so a loader stays installed across
// resetForTests.
AttachmentManager::PreviewLoader& attachmentPreviewLoader() {
  static AttachmentManager::PreviewLoader loader;
  return loader;
}
}  // namespace

void AttachmentManager::setPreviewLoader(PreviewLoader loader) {
  attachmentPreviewLoader() = std::move(loader);
}

QCoro::Task<QByteArray> AttachmentManager::loadFilePreviewForAttachment(Attachment* attachment,
                                                                        QString caller) {
  // An installed loader has the final word: if it returns nothing, the attachment's own preview is
  // not tried. The attachment is a raw pointer and must stay alive until the loader is done;
  // initFileDataForMessageAttachment holds it for that long.
  if (attachment && attachmentPreviewLoader()) {
    // A copy, because setPreviewLoader may replace the loader during the wait and would otherwise
    // destroy the function that is running.
    const PreviewLoader loader = attachmentPreviewLoader();
    const QByteArray loaded = co_await loader(attachment, std::move(caller));
    co_return loaded;
  }
  if (attachment && attachment->preview) {
    const QByteArray preview = *attachment->preview;
    co_return preview;
  }
  co_return QByteArray();
}

void AttachmentManager::exploreAndSetAttachmentType(const std::shared_ptr<ChatMessage>& message,
                                                    const std::shared_ptr<Attachment>& attachment) {
  // Without a name, a decrypted file or a recognised MIME type this returns early and leaves both
  // the attachment and the message as they are.
  if (!attachment->name) {
    attachmentManagerLogger.warning(
        QStringLiteral("exploreAndSetAttachmentType: Attachment has no name"));
    return;
  }
  if (!attachment->decryptedPath) {
    attachmentManagerLogger.warning(
        QStringLiteral("exploreAndSetAttachmentType: Attachment is not decrypted"));
    return;
  }
  const auto& data = message->chatMessageData;
  const MessageContentType messageType = data ? data->contentType : MessageContentType::unspecified;
  // Works from the decrypted file, the message's content type and the MIME type known so far. The
  // result then sets the attachment's MIME type and the message's content type together, so that
  // the two agree.
  const AttachmentTypeResult result =
      exploreAttachmentType(*attachment->decryptedPath, messageType, attachment->contentType);
  if (!result.mimeType) {
    attachmentManagerLogger.fine(
        QStringLiteral("exploreAndSetAttachmentType: Could not determine file type"));
    return;
  }
  attachment->contentType = result.mimeType;
  message->setContentType(result.contentType);
  message->setAttachment(attachment);
}

QCoro::Task<> AttachmentManager::_attachmentChanged(std::shared_ptr<Attachment> attachment,
                                                    std::shared_ptr<ChatMessage> message) {
  // The attachment is told first and then set on the message again, so that the update below
  // stores the message with its present state.
  attachment->attachmentChanged();
  message->setAttachment(attachment);
  co_await store().updateMessageWithChat(message);
}

// ---- forwarding and upload

QCoro::Task<std::optional<QString>> AttachmentManager::decryptAttachment(
    std::shared_ptr<ChatMessage> message, std::shared_ptr<Attachment> attachment) {
  auto record = co_await FileData::fromDb(attachment->guid());
  if (!record) {
    attachmentManagerLogger.warning(QStringLiteral("decryptAttachment: No file record!"));
    co_return std::nullopt;
  }
  // A valid decrypted file is used again, which also spares the need for the account key: this
  // path works without an open account.
  if (FileController::isFileValid(std::nullopt, record->decryptedPath, true)) {
    attachmentManagerLogger.fine(QStringLiteral("decryptAttachment: Use already decrypted"));
    const std::optional<QString> path = record->decryptedPath;
    co_return path;
  }
  // The key of the open account. Without it nothing is changed, and the record keeps its paths for
  // a later attempt.
  const auto crypto = services::currentAccountCrypto();
  if (!crypto) {
    attachmentManagerLogger.severe(QStringLiteral("decryptAttachment: No account crypto!"));
    _notifyListeners(QStringLiteral("Attachment decryption aborted!"));
    co_return std::nullopt;
  }
  const bool decrypted = co_await record->decrypt(*crypto);
  if (decrypted) {
    attachment->decryptedPath = record->decryptedPath;
    exploreAndSetAttachmentType(message, attachment);
    message->setAttachment(attachment);
    co_await _attachmentChanged(attachment, message);
  } else {
    // After a failed decryption neither side may point to a decrypted file. The cleared path is
    // then stored with the record and is also what the caller gets back: nullopt.
    record->decryptedPath.reset();
    attachment->decryptedPath.reset();
  }
  co_await record->toDb();
  co_await _attachmentChanged(attachment, message);
  _notifyListeners(QStringLiteral("Attachment decrypted"));
  const std::optional<QString> path = record->decryptedPath;
  co_return path;
}

QCoro::Task<bool> AttachmentManager::uploadAttachment(std::shared_ptr<Attachment> attachment,
                                                      std::shared_ptr<ChatMessage> message) {
  attachmentManagerLogger.fine(QStringLiteral("uploadAttachment: ") + attachment->guid());
  _busy = true;
  _notifyListeners(QStringLiteral("uploadAttachment start"));
  // The file is encrypted before the record is read, so the record loaded below is the one as it
  // stands after that step.
  auto info = co_await attachment->encryptedForSending(*message, Globals::maxInMemoryBuffer);
  if (!info) {
    _busy = false;
    _notifyListeners(QStringLiteral("uploadAttachment failed"));
    co_return false;
  }
  // The upload needs an existing record; unlike a download, this method does not create one.
  auto record = co_await FileData::fromDb(attachment->guid());
  if (!record) {
    _busy = false;
    _notifyListeners(QStringLiteral("uploadAttachment failed - no fileData"));
    co_return false;
  }
  auto& files = FileController::instance();
  const bool uploaded = co_await files.uploadAttachmentFile(record, attachment, std::move(*info));
  // Only a successful upload sets the state to idle here. After a failure the state is not
  // touched, and the caller learns of it through the result.
  if (uploaded) co_await files.fdChanged(record, FileState::idle, false);
  _busy = false;
  _notifyListeners(QStringLiteral("uploadAttachment end"));
  co_return uploaded;
}

// ---- deleting

QCoro::Task<std::shared_ptr<Attachment>> AttachmentManager::deleteFilesOfMessage(
    ChatMessage* message) {
  // The message is used without a null check, so callers must pass one. A null result means that
  // it had no attachment and nothing was done.
  const auto attachment = message->attachment();
  if (!attachment) co_return std::shared_ptr<Attachment>();
  if (auto record = co_await FileData::fromDb(attachment->guid())) {
    // The record is kept and marked as deleted. Name, MIME type and preview are cleared below, so
    // nothing about the content remains in those fields.
    record->state = FileState::deleted;
    // A sent attachment's decrypted path is the user's own file: only ours are deleted.
    deleteOwnFile(record->encryptedPath);
    deleteOwnFile(record->decryptedPath);
    deleteOwnFile(record->encryptedForExportPath);
    record->name.reset();
    record->mimeType.reset();
    record->preview.reset();
    co_await record->toDb();
  }
  // The attachment has paths of its own, which may name the same files as the record or, without a
  // record, the only known ones. localPath is changed through its setter, so the deletion works on
  // a copy.
  std::optional<QString> local = attachment->localPath();
  deleteOwnFile(local);
  attachment->setLocalPath(std::nullopt);
  deleteOwnFile(attachment->decryptedPath);
  co_return attachment;
}

// The model calls with the message it is changing (or deleting) itself; it stores the message.
QCoro::Task<> AttachmentManager::deleteAttachmentsOfMessage(ChatMessage* message) {
  if (!message) co_return;
  const auto attachment = co_await deleteFilesOfMessage(message);
  if (!attachment) co_return;
  // The message is not stored here, unlike in the overload for shared pointers; the caller does
  // that with its own changes.
  attachment->attachmentChanged();
  _notifyListeners(QStringLiteral("Attachment deleted"));
}

QCoro::Task<> AttachmentManager::deleteAttachmentsOfMessage(std::shared_ptr<ChatMessage> message) {
  const auto attachment = co_await deleteFilesOfMessage(message.get());
  if (!attachment) co_return;
  // The update of the message runs on its own, so the caller does not wait for it: when this
  // method ends the files have been dealt with, but the message may not be stored yet. The shared
  // pointers passed along keep attachment and message alive until then.
  runDetached(_attachmentChanged(attachment, message),
              QStringLiteral("deleteAttachmentsOfMessage"));
  _notifyListeners(QStringLiteral("Attachment deleted"));
}

QCoro::Task<> AttachmentManager::deleteAttachmentsOfMessageList(
    std::vector<std::shared_ptr<ChatMessage>> messages) {
  for (const auto& message : messages) {
    // Null entries are skipped, because deleteFilesOfMessage expects a message. The messages are
    // handled one after another.
    if (message) co_await deleteAttachmentsOfMessage(message);
  }
}

QCoro::Task<> AttachmentManager::deleteAttachmentsOfAccount(std::shared_ptr<Account> account) {
  // Removes the account's attachment directory as a whole. The messages and file records are not
  // updated here, and the listeners are notified even when there is no account.
  if (account) co_await deleteAttachmentsDirectory(account->guid());
  _notifyListeners(QStringLiteral("Attachment directory deleted"));
}

}  // namespace mervo
