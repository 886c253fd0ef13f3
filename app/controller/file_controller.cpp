/*
 * Keeps the local copies of message attachments: it loads and saves their records, moves files to
 * and from the server, changes their encryption and caches previews scaled for drawing. A download
 * is written chunk by chunk to the download folder, decrypted with the key handed in, then
 * encrypted with the account's key at its final place. The shared FileData record carries state,
 * paths and byte counts through these steps, and the counts decide whether a later attempt
 * resumes. Work on a file registers its GUID in a counter that isTransferRunning reads. The
 * controller must be initialized first, which instance() does, because the preview cache is made
 * there.
 */
#include "controller/file_controller.h"

#include "cache/dynamic_cache.h"
#include "controller/chat_controller.h"
#include "database/account_directories.h"
#include "database/providers/files_db_provider.h"
#include "database/providers/messages_db_provider.h"
#include "database/store_hooks.h"
#include "functions/async.h"
#include "functions/clock.h"
#include "functions/file_functions.h"
#include "functions/guid_functions.h"
#include "functions/image_functions.h"
#include "functions/logger.h"
#include "functions/private_files.h"
#include "middleware/preferences/preferences_manager.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "security/aes_crypto.h"
#include "state/application_state.h"
#include "state/device_state.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <chrono>

namespace mervo {
namespace {

const Logger fileControllerLogger(QStringLiteral("FileController"));

const QString kInitialRefreshKey = QStringLiteral("InitialDatabaseRefreshPerformed");
const QString kLastRefreshKey = QStringLiteral("LastRefreshDate");

QString validMark(const std::optional<QString>& path) {
  return orNull(path) + (FileController::isFileValid(path) ? QStringLiteral(" (valid)")
                                                           : QStringLiteral(" (invalid)"));
}

qint64 modificationMs(const QString& path) {
  return QFileInfo(path).lastModified().toMSecsSinceEpoch();
}

// The transfers used when the hooks supply none. Both methods only pass their arguments on to the
// free functions of the same name.
class ServiceTransfers final : public FileTransfers {
 public:
  QCoro::Task<DownloadFileResponse> downloadFile(QString guid, bool isGroup,
                                                 DownloadChunkCallback onChunk,
                                                 DownloadIvCallback onIv,
                                                 qint64 startIndex) override {
    // The namespace must be spelled out: inside the class the bare name finds this method and
    // would call itself.
    return mervo::downloadFile(std::move(guid), isGroup, std::move(onChunk), std::move(onIv),
                               startIndex);
  }
  QCoro::Task<bool> uploadFile(std::shared_ptr<Attachment> attachment,
                               OutgoingAttachmentInfo info) override {
    return mervo::uploadFile(std::move(attachment), std::move(info));
  }
};

std::unique_ptr<FileController>& fileControllerHolder() {
  static std::unique_ptr<FileController> instance;
  return instance;
}

// Copying and sharing prohibitions bind the receivers, not the sender, while a self-destructing
// message denies both to everyone. With copying prohibited, an own message stays exportable and a
// received one does not; once it is self-destructing, neither is. A message without data counts as
// having no prohibitions.
void setAccessRights(FileData& record, const ChatMessage& message, const Attachment& attachment) {
  const auto& data = message.chatMessageData;
  const bool own = message.isFromMe();
  const bool destructing = message.isSelfDestructingMessage();
  const bool noCopy = data && data->prohibitCopying.value_or(false);
  const bool noShare = data && data->prohibitSharing.value_or(false);
  record.setExportable((!noCopy || own) && !destructing);
  record.setShareable((!noShare || own) && !destructing);
  // Unlike the two rights above, the watermark makes no exception for own messages. Missing access
  // rights mean no watermark.
  record.setEnforceWatermark(attachment.accessRights &&
                             attachment.accessRights->watermarkedViewOnly);
}

}  // namespace

// The controller is built on the first call. If initialize() throws, the exception reaches the
// caller and the next call starts again with a new object.
FileController& FileController::instance() {
  auto& instance = fileControllerHolder();
  if (!instance) {
    instance.reset(new FileController());
    try {
      instance->initialize();
    } catch (...) {
      // Without an account it cannot start; a half-made controller must not stay behind.
      instance.reset();
      throw;
    }
  }
  return *instance;
}

// Destroys the controller, so references obtained from instance() end here and no transfer may
// still be running, since a RunningTransfer refers back to its owner. The next instance() starts
// with empty caches and without hooks; the source given to setPreviewSource is static and
// survives.
void FileController::resetForTests() {
  fileControllerHolder().reset();
}

FileController::FileController() : ChangeNotifier(&fileControllerLogger) {}
FileController::~FileController() = default;

void FileController::setHooks(FileControllerHooks hooks) {
  _hooks = std::move(hooks);
}

void FileController::initialize() {
  // The flag is set before the work, so a repeated call neither listens twice nor replaces a
  // filled preview cache.
  if (_initialized) return;
  _initialized = true;
  fileControllerLogger.info(QStringLiteral("initialize() called."));
  _databaseListener.listen(&FilesDbProvider::instance(),
                           [] { fileControllerLogger.fine(QStringLiteral("_databaseChanged")); });
  if (const auto performed = PreferencesManager::instance().getBool(kInitialRefreshKey)) {
    _initialRefresh = *performed;
  }
  // Passive: memory only, for the life of the process (the keys are globally unique).
  _filePreviewCache = std::make_unique<DynamicCache>(QStringLiteral("FilePreview"));
}

// The final place of a file, where it lies encrypted with the account's key. The folder depends on
// the account, so nothing is returned while none is open.
std::optional<QString> FileController::_getEncryptedAttachmentPath(const QString& guid) const {
  const auto account = CurrentAccountSource::instance().currentAccountGuid();
  if (!account) {
    fileControllerLogger.warning(QStringLiteral("_getDefaultEncryptedPath: No current account"));
    return std::nullopt;
  }
  auto path = ovNewAttachmentFilename(*account, guid);
  if (!path)
    fileControllerLogger.warning(
        QStringLiteral("_getDefaultEncryptedPath: No valid attachment folder!"));
  return path;
}

// The place of a file during its download, still encrypted as it was received. reCryptFile moves
// the content from here to the path of _getEncryptedAttachmentPath.
std::optional<QString> FileController::_getEncryptedDownloadPath(const QString& guid) const {
  const auto account = CurrentAccountSource::instance().currentAccountGuid();
  if (!account) {
    fileControllerLogger.warning(QStringLiteral("_getDefaultEncryptedPath: No current account"));
    return std::nullopt;
  }
  auto path = ovNewDownloadFilename(*account, guid);
  if (!path)
    fileControllerLogger.warning(
        QStringLiteral("_getDefaultEncryptedPath: No valid download folder!"));
  return path;
}

// ---- records

QCoro::Task<std::shared_ptr<FileData>> FileController::getFileRecord(QString guid) {
  auto record = co_await getFileRecord(std::optional<QString>(std::move(guid)), std::nullopt);
  co_return record;
}

// Finds the record by GUID or, when the GUID is missing or empty, takes the first record of the
// owner; with neither it returns null. Before handing the record out it corrects its state and
// decrypted path against the disk and prepares the preview. These corrections are made on the
// shared record in memory, and this method does not save them.
QCoro::Task<std::shared_ptr<FileData>> FileController::getFileRecord(
    std::optional<QString> guid, std::optional<QString> ownerGuid) {
  std::shared_ptr<FileData> record;
  bool fromCache = false;
  if (!guid || guid->isEmpty()) {
    if (!ownerGuid) co_return std::shared_ptr<FileData>();
    const auto records = co_await FilesDbProvider::instance().loadFileDataForOwner(*ownerGuid);
    if (!records.empty()) record = records.front();
  } else {
    // The synchronous lookup comes first, so that a record already at hand costs no wait; the
    // asynchronous one runs only after a miss.
    record = FilesDbProvider::instance().loadFileDataSync(*guid);
    fromCache = record != nullptr;
    if (!record) record = co_await FilesDbProvider::instance().loadFileData(*guid);
  }
  if (!record) co_return std::shared_ptr<FileData>();
  const bool encryptedValid = isFileValid(record->encryptedPath);
  if (!record->decryptedPath) {
    // Only an idle record is changed. A state such as downloading or reCryptFailed says more than
    // the missing decrypted copy and has to survive a mere lookup.
    if (record->state == FileState::idle) record->state = FileState::shouldDecrypt;
  } else if (!isFileValid(record->decryptedPath)) {
    if (record->state == FileState::idle) record->state = FileState::shouldDecrypt;
    // A path whose file is missing or empty is dropped, so that a path still set after this call
    // named a non-empty file when it was checked.
    record->decryptedPath.reset();
  }
  // This has to come before the synchronous read below, which looks only into the cache.
  co_await _prepareAndCachePreview(record);
  const auto preview = getFilePreviewSync(record->guid());
  fileControllerLogger.fine(
      QStringLiteral("getFileRecord: ") + record->guid() +
      (fromCache ? QStringLiteral(" (cache)") : QStringLiteral(" (db)")) +
      QStringLiteral(", name = ") + orNull(record->name) + QStringLiteral(", owner = ") +
      orNull(record->ownerGuid) + QStringLiteral(", reference = ") + orNull(record->reference) +
      QStringLiteral(", creationDate = ") +
      (record->creationDate ? QString::number(*record->creationDate) : QStringLiteral("null")) +
      QStringLiteral(", accessRights = ") + record->accessRights + QStringLiteral(", state = ") +
      enumName(record->state) + QStringLiteral(", mimeType = ") + orNull(record->mimeType) +
      QStringLiteral(", encryptedPath = ") + orNull(record->encryptedPath) +
      (encryptedValid ? QStringLiteral(" (valid)") : QStringLiteral(" (invalid)")) +
      QStringLiteral(", decryptedPath = ") + validMark(record->decryptedPath) +
      QStringLiteral(", decryptedSize = ") +
      (record->decryptedSize ? QString::number(*record->decryptedSize) : QStringLiteral("null")) +
      QStringLiteral(", preview = ") +
      (preview ? QString::number(preview->width) + QLatin1Char('x') +
                     QString::number(preview->height) + QLatin1Char(' ') + preview->fit
               : QStringLiteral("null")));
  co_return record;
}

// Skips the checks of getFileRecord: the decrypted path may name a file that is gone, and no
// preview is prepared.
std::shared_ptr<FileData> FileController::getFileRecordSync(const QString& guid) {
  return FilesDbProvider::instance().loadFileDataSync(guid);
}

// Returns a copy of the cached preview and counts the read as a use, where -1 stands for the size
// already known. A result does not prove that there is a picture: a failed preview is cached too,
// with a null image.
std::optional<FilePreview> FileController::getFilePreviewSync(const QString& guid) {
  const auto object = _filePreviewCache->loadItemSync(guid);
  if (!object) return std::nullopt;
  notePreviewUse(guid, -1);
  return *std::static_pointer_cast<FilePreview>(object);
}

// Keeps the previews in order of use and removes the oldest while their sum exceeds the budget.
// _previewBytes must equal the sum of the sizes in the list, and _previewUsePlaces must hold one
// position for each entry. With a budget of 100 and the entries A 60 and B 30, noting C with 40
// makes 130; A goes and 70 remain.
void FileController::notePreviewUse(const QString& guid, qint64 bytes) {
  const auto place = _previewUsePlaces.constFind(guid);
  if (place != _previewUsePlaces.cend()) {
    // A negative size means the same as before, so it has to be read here, before the entry is
    // erased. For a GUID that is not listed it stays negative and the method ends without adding
    // anything.
    if (bytes < 0) bytes = (*place)->second;
    _previewBytes -= (*place)->second;
    _previewUses.erase(*place);
    _previewUsePlaces.erase(place);
  }
  if (bytes < 0) return;  // a preview without pixels costs nothing worth counting
  // The entry goes to the newest end and its position is remembered. The container must keep
  // positions valid while other entries come and go, or the map would point to nothing.
  _previewUses.emplace_back(guid, bytes);
  _previewUsePlaces.insert(guid, std::prev(_previewUses.end()));
  _previewBytes += bytes;
  const qint64 budget = _hooks.previewCacheBytes.value_or(kPreviewCacheBytes);
  // The newest one stays, whatever its size.
  while (_previewBytes > budget && _previewUses.size() > 1) {
    // The entry is copied, not referenced: pop_front destroys it, and the GUID is still needed to
    // remove the preview from the cache.
    const auto [oldest, oldestBytes] = _previewUses.front();
    _previewUsePlaces.remove(oldest);
    _previewUses.pop_front();
    _previewBytes -= oldestBytes;
    _filePreviewCache->removeItem(oldest, false);
  }
}

// Takes a preview out of the byte count without touching the cache. It is needed when a preview
// with pixels is replaced by an empty one, whose old size would otherwise keep using up the
// budget.
void FileController::forgetPreviewUse(const QString& guid) {
  const auto place = _previewUsePlaces.constFind(guid);
  if (place == _previewUsePlaces.cend()) return;
  _previewBytes -= (*place)->second;
  _previewUses.erase(*place);
  _previewUsePlaces.erase(place);
}

// Returns the stored bytes, not the scaled picture from the cache. As it goes through
// getFileRecord, it also corrects the record's state and prepares the preview.
QCoro::Task<std::optional<QByteArray>> FileController::readFilePreviewFromRecord(QString guid) {
  const auto record = co_await getFileRecord(std::move(guid));
  if (!record || !record->preview) co_return std::nullopt;
  const QByteArray preview = *record->preview;
  co_return preview;
}

// The object must already be owned by a shared pointer, because shared_from_this throws otherwise.
// A null record counts as done and returns true.
QCoro::Task<bool> FileController::putFileRecord(FileData* record) {
  if (!record) co_return true;
  auto shared = record->shared_from_this();
  // Whatever is cached for the GUID is enough here, even an empty preview from a failed attempt; a
  // preview is prepared only when the cache has none.
  if (!_filePreviewCache->loadItemSync(shared->guid())) co_await _prepareAndCachePreview(shared);
  fileControllerLogger.fine(QStringLiteral("putFileRecord: ") + shared->guid() +
                            QStringLiteral(", state = ") + enumName(shared->state) +
                            QStringLiteral(", encryptedPath = ") + orNull(shared->encryptedPath) +
                            QStringLiteral(", decryptedPath = ") + orNull(shared->decryptedPath));
  FilesDbProvider::instance().saveFileData(shared);
  co_return true;
}

// Takes a shared pointer from the raw one, so that the record stays alive while the coroutine
// runs. The record must therefore already be owned by one.
QCoro::Task<> FileController::fdChanged(FileData* record, std::optional<FileState> newState,
                                        bool shouldNotify) {
  if (!record) co_return;
  co_await fdChanged(record->shared_from_this(), newState, shouldNotify);
}

// Sets the state if one is given, saves the record, and only then notifies, so that a listener
// reading the record finds the new state. Without a new state it still saves the other fields
// changed by the caller, which is how paths and byte counts are stored along the way.
QCoro::Task<> FileController::fdChanged(std::shared_ptr<FileData> record,
                                        std::optional<FileState> newState, bool shouldNotify) {
  if (newState) record->state = *newState;
  FilesDbProvider::instance().saveFileData(record);
  if (shouldNotify) {
    _notifyListeners(QStringLiteral("fdChanged ") + record->guid() + QStringLiteral(" -> ") +
                     enumName(record->state));
  }
  // Nothing in this function is awaited; the co_return is what makes it a coroutine.
  co_return;
}

// A file is valid when it is a regular file with at least one byte; its content is not examined.
// When fileName is given, it replaces file entirely. removeInvalid deletes only an empty regular
// file, while a directory or a missing path merely gives false. A failed deletion is logged and
// does not change the answer.
bool FileController::isFileValid(const std::optional<QString>& file,
                                 const std::optional<QString>& fileName, bool removeInvalid) {
  const std::optional<QString> path = fileName ? fileName : file;
  if (!path || path->isEmpty()) return false;
  const QFileInfo info(*path);
  const bool exists = info.exists() && info.isFile();
  const bool valid = exists && info.size() > 0;
  if (exists && !valid && removeInvalid) {
    QFile empty(*path);
    if (!empty.remove()) {
      fileControllerLogger.warning(QStringLiteral("isFileValid: Not valid but could not delete: ") +
                                   empty.errorString());
    }
  }
  fileControllerLogger.fine(
      QStringLiteral("isFileValid: ") + *path + QStringLiteral(", exists = ") +
      (exists ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", valid = ") +
      (valid ? QStringLiteral("true") : QStringLiteral("false")));
  return valid;
}

namespace {
// The preview source for the whole process, used when the controller's hooks bring none. It is
// kept outside the controller, so it can be set before the controller exists.
std::shared_ptr<FilePreviewSource>& defaultFilePreviewSource() {
  static std::shared_ptr<FilePreviewSource> source;
  return source;
}
}  // namespace

void FileController::setPreviewSource(std::shared_ptr<FilePreviewSource> previews) {
  defaultFilePreviewSource() = std::move(previews);
}

// ---- previews

int FileController::previewWidthLimit() const {
  if (_hooks.previewWidthLimit) return *_hooks.previewWidthLimit;
  return DeviceState::isTabletOrDesktop() ? 300 : 250;
}

namespace {
struct DecodedPreview {
  QImage image;  // at the box's size, as the bubble draws it
  QSize box;
  QString error;
};

// The bubble's box for a picture of `decoded` pixels: at least 160 each way, at most `limit`
// wide; a tall picture keeps its proportions, even above the limit.
QSize previewBox(QSize decoded, int limit) {
  // Computed in 64 bits, so that width times height cannot overflow below. The division needs a
  // width above zero, which decodePreview ensures before it calls this.
  const qint64 w = decoded.width();
  const qint64 h = decoded.height();
  const int width = int(std::min<qint64>(std::max<qint64>(w, 160), limit));
  int height = int(std::min<qint64>(std::max<qint64>(h, 160), limit));
  // A height that reaches the limit is worked out again from the proportions. With a limit of 300,
  // a picture of 400 by 1200 first gives 300 by 300 and then 300 * 1200 / 400 = 900, so the box is
  // 300 by 900. A picture of 200 by 100 does not get here: its height is raised to 160 and the box
  // is 200 by 160.
  if (height == limit) height = int(qint64(width) * h / w);
  return {width, height};
}

// Runs in a worker: the bubble draws the picture at its box's size, so it is scaled once here
// rather than on the event loop each time a row is made, and the cache holds no more pixels
// than are drawn.
DecodedPreview decodePreview(const QByteArray& data, bool generic, int limit) {
  DecodedPreview out;
  QImage image = decodePicture(data, {}, &out.error);
  // An unreadable or empty picture leaves the result's image null, which is how the caller
  // recognizes the failure.
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return out;
  // A generic picture is first made square, whatever its proportions, which gives a box of 160 by
  // 160 with the usual limits.
  if (generic) image = image.scaled(160, 160, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  out.box = previewBox(image.size(), limit);
  // The picture keeps its proportions inside the box and may be smaller than it in one direction:
  // 200 by 100 stays 200 by 100 in a box of 200 by 160. That is why the box is returned next to
  // the image.
  out.image = image.scaled(out.box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return out;
}
}  // namespace

// Builds the preview from the record's bytes or, when it has none, from the preview source, and
// caches it under the GUID. What the source returns is not written to the record here. A failure
// is remembered together with its inputs, so that the same broken picture is not decoded again on
// each lookup; a change to one of the inputs allows a new attempt.
QCoro::Task<> FileController::_prepareAndCachePreview(std::shared_ptr<FileData> record) {
  const QString guid = record->guid();
  // Captured before the first wait. The record is shared and may change while the source or the
  // worker runs, and a failure must be tied to the inputs that led to it.
  PreviewInputs inputs{record->preview,       record->name,          record->mimeType,
                       record->decryptedPath, record->decryptedSize, record->previewIsGeneric};
  // The cached entry is checked as well: if the empty preview has been removed from the cache, the
  // method has to run again to put one back.
  if (const auto failed = _failedPreviews.constFind(guid); failed != _failedPreviews.cend() &&
                                                           *failed == inputs &&
                                                           _filePreviewCache->loadItemSync(guid)) {
    co_return;
  }
  std::optional<QByteArray> bytes = record->preview;
  const auto previews = _hooks.previews ? _hooks.previews : defaultFilePreviewSource();
  if (!bytes && previews) {
    bytes = co_await previews->loadFilePreview(record, false);
  }
  auto preview = std::make_shared<FilePreview>();
  // Read here on the event loop, so that the worker receives a plain number and need not ask the
  // controller or the device state.
  const int limit = previewWidthLimit();
  DecodedPreview decoded;
  if (bytes) {
    // Decoding and scaling stay off the event loop: a chat scrolls through many previews.
    const bool generic = record->previewIsGeneric.value_or(false);
    // The lambda holds its own copies, so the worker thread touches neither the shared record nor
    // the controller.
    QFuture<DecodedPreview> decoding = QtConcurrent::run(
        &workerPool(),
        [data = *bytes, generic, limit] { return decodePreview(data, generic, limit); });
    decoded = co_await decoding;
  } else {
    decoded.error = QStringLiteral("no preview");
  }
  if (decoded.image.isNull()) {
    fileControllerLogger.warning(
        QStringLiteral("_prepareAndCachePreview: Could not build image: ") +
        (decoded.error.isEmpty() ? QStringLiteral("decoding failed") : decoded.error));
    // The empty preview saved below has no pixels, so the size of an earlier picture for this GUID
    // must leave the count.
    _failedPreviews.insert(guid, std::move(inputs));
    forgetPreviewUse(guid);
  } else {
    _failedPreviews.remove(guid);
    // Width and height describe the box, not the image, which may be smaller in one direction.
    preview->image = std::move(decoded.image);
    preview->width = decoded.box.width();
    preview->height = decoded.box.height();
    preview->fit = QStringLiteral("contain");
  }
  // Saved after a failure as well: the empty entry is what lets the check at the top return early
  // next time.
  _filePreviewCache->saveItemSync(guid, preview);
  if (!preview->image.isNull()) notePreviewUse(guid, preview->image.sizeInBytes());
}

// Counts instead of setting a flag because the uses nest. A download holds one entry, and the
// decryptFile and encryptFile called through reCryptFile each add another for the same GUID, so
// the count goes 1, 2, 1, 2, 1 and the file counts as busy until the outermost one ends.
FileController::RunningTransfer::RunningTransfer(FileController& owner, QString guid)
    : _owner(owner), _guid(std::move(guid)) {
  ++_owner._runningTransfers[_guid];
}

// As a destructor it also runs on early returns and exceptions. The entry has to be erased at
// zero, because isTransferRunning asks only whether one exists.
FileController::RunningTransfer::~RunningTransfer() {
  const auto found = _owner._runningTransfers.find(_guid);
  if (found != _owner._runningTransfers.end() && --found->second <= 0) {
    _owner._runningTransfers.erase(found);
  }
}

// True during uploads, imports, encryption and decryption as well, not only during downloads.
bool FileController::isTransferRunning(const QString& guid) const {
  return _runningTransfers.contains(guid);
}

// ---- download

QCoro::Task<bool> FileController::downloadAttachmentFile(std::shared_ptr<FileData> record,
                                                         bool isGroup, std::optional<QByteArray> iv,
                                                         std::optional<QByteArray> key,
                                                         std::optional<qint64> declaredSize) {
  // Held until the coroutine ends, so the GUID counts as busy from the first step through the
  // re-encryption. The method returns true only when the file lies encrypted at its final place
  // and the record is idle.
  const RunningTransfer running(*this, record->guid());
  const auto targetPath = _getEncryptedDownloadPath(record->guid());
  if (!targetPath) {
    fileControllerLogger.warning(
        QStringLiteral("downloadAttachmentFile: No valid destination folder!"));
    _notifyListeners(QStringLiteral("downloadAttachmentFile: No valid destination folder!"));
    co_return false;
  }
  const QString target = *targetPath;
  // Set before the save that follows, so that the record names the partial file while the download
  // runs. After success reCryptFile replaces it with the final path.
  record->encryptedPath = target;
  co_await fdChanged(record, FileState::downloading, false);
  _notifyListeners(QStringLiteral("downloadAttachmentFile: Downloading"));

  // The partial file must hold exactly the bytes counted so far, else it starts again. A group
  // stream counts its leading IV, which only a start at 0 delivers, so a resume needs the IV
  // of the first attempt.
  const qint64 held = record->transferSize.value_or(0);
  const QFileInfo existing(target);
  const bool fileMatches = existing.exists() && existing.size() == held;
  qint64 startIndex = 0;
  if (isGroup) {
    // The count of held bytes leaves out the IV, while the server's index includes it. If two
    // chunks less kGroupIvLength are held, the index is exactly two chunks and the stream can go
    // on there.
    const qint64 serverIndex = held + kGroupIvLength;
    if (held > 0 && fileMatches && record->receivedIv && serverIndex >= kChunkSize &&
        serverIndex % kChunkSize == 0) {
      startIndex = serverIndex;
    }
  } else if (held >= kChunkSize && held % kChunkSize == 0 && fileMatches) {
    // Without a leading IV the held bytes and the server's index are the same number. Only whole
    // chunks qualify; any other remainder starts again at 0.
    startIndex = held;
  }
  // writeChunk adds to this count, so a fresh start must clear it, or the bytes of the earlier
  // attempt would be counted twice.
  if (startIndex == 0) record->transferSize = 0;
  fileControllerLogger.info(QStringLiteral("downloadAttachmentFile: partialDownloadExists = ") +
                            (startIndex > 0 ? QStringLiteral("true") : QStringLiteral("false")));

  // The file as it was before this attempt is copied aside, so that restoreAfterFailedDownload can
  // return to it. If the copy fails, the download goes on without a backup.
  if (existing.exists()) {
    const QString backup = target + QStringLiteral(".bak");
    // QFile::copy does not overwrite an existing file, so an old backup has to go first.
    QFile::remove(backup);
    QFile source(target);
    if (!source.copy(backup)) {
      fileControllerLogger.warning(QStringLiteral("downloadAttachmentFile: Cannot backup file! ") +
                                   source.errorString());
    }
  } else {
    QFile empty(target);
    // Creates the file with owner-only permissions before any content arrives. A failure leaves
    // the method as an exception, not as false.
    if (!empty.open(QIODevice::WriteOnly, kOwnerOnlyFile)) {
      throw MervoError(QStringLiteral("downloadAttachmentFile: cannot create ") + target);
    }
  }

  // Tells writeChunk that the announced total includes the IV although the resumed stream does not
  // deliver it.
  const bool resumesGroup = isGroup && startIndex > 0;
  DownloadFileResponse result =
      co_await runDownload(record, isGroup, target, startIndex, resumesGroup, declaredSize);

  // This answer concerns the device or account rather than the file, so it goes to the application
  // state, and the file is neither restored nor marked as failed.
  if (result == DownloadFileResponse::gone) {
    co_await ApplicationState::instance().deviceOrAccountWasDeleted(
        QStringLiteral("downloadAttachmentFile"));
    co_return false;
  }
  const qint64 transferred = record->transferSize.value_or(0);
  const qint64 total = record->totalTransferSize.value_or(0);
  // An ok answer alone is not enough: a stream can end with fewer bytes than were announced, and
  // decrypting such a partial file would fail.
  if (result == DownloadFileResponse::ok && transferred >= total) {
    QFile::remove(target + QStringLiteral(".bak"));
    co_await fdChanged(record, FileState::shouldReCrypt, false);
    _notifyListeners(QStringLiteral("downloadAttachmentFile: shouldReCrypt"));
    // A resumed group stream brings no IV: the one of the first attempt stays.
    record->iv = iv;
    // reCryptFile takes the key from the record, and for a file outside a group the IV too, so
    // both must be set before the call.
    record->key = key;
    const auto recrypted = co_await reCryptFile(record, isGroup);
    // reCryptFile has already saved the reCryptFailed state, so only the listeners still have to
    // be told.
    if (!recrypted) {
      fileControllerLogger.warning(QStringLiteral("downloadAttachmentFile: ReCrypt failed!"));
      _notifyListeners(QStringLiteral("downloadAttachmentFile: reCryptFailed"));
      co_return false;
    }
    // Cleared only after success and stored by the save that follows. Without a count the next
    // download of this record starts at 0.
    record->transferSize.reset();
    co_await fdChanged(record, FileState::idle, false);
    _notifyListeners(QStringLiteral("downloadAttachmentFile: End"));
    co_return true;
  }
  // The stream ended without an error but too short. The partial file and its count stay as they
  // are, and the next call resumes from them if they still match and end on a whole chunk.
  if (result == DownloadFileResponse::ok) {
    fileControllerLogger.warning(
        QStringLiteral("downloadAttachmentFile: transferSize (") + QString::number(transferred) +
        QStringLiteral(") < totalTransferSize (") + QString::number(total) + QStringLiteral(")"));
    co_await fdChanged(record, FileState::downloadFailed, false);
  } else {
    fileControllerLogger.warning(QStringLiteral("downloadAttachmentFile: Error: ") +
                                 enumLogText(result));
    // The failure is saved first; restoreAfterFailedDownload may then replace it with
    // downloadFailedButFileExists or vanished, depending on what it finds.
    co_await fdChanged(record, FileState::downloadFailed, false);
    co_await restoreAfterFailedDownload(record, target);
  }
  _notifyListeners(QStringLiteral("downloadAttachmentFile: downloadFailed"));
  co_return false;
}

// Opens the target, streams the chunks into it through writeChunk and returns how the transfer
// ended. It leaves the record's state to the caller, except that writeChunk marks a failed write
// itself.
QCoro::Task<DownloadFileResponse> FileController::runDownload(std::shared_ptr<FileData> record,
                                                              bool isGroup, QString target,
                                                              qint64 startIndex, bool groupResume,
                                                              std::optional<qint64> declaredSize) {
  // Shared, because the chunk callback holds the file too and must find it open for as long as the
  // transfer calls it.
  auto sink = std::make_shared<QFile>(target);
  // A resume appends behind the bytes already held; a fresh start empties the file, so that
  // nothing of an older attempt remains after the new content.
  const QIODevice::OpenMode mode =
      QIODevice::WriteOnly | (startIndex > 0 ? QIODevice::Append : QIODevice::Truncate);
  if (!sink->open(mode, kOwnerOnlyFile)) {
    fileControllerLogger.warning(QStringLiteral("downloadAttachmentFile: Cannot open ") + target +
                                 QStringLiteral(": ") + sink->errorString());
    co_return DownloadFileResponse::error;
  }
  FileController* self = this;
  // The callback shares ownership of the record and the file but holds the controller as a plain
  // pointer, so the controller must outlive the transfer.
  DownloadChunkCallback onChunk = [self, record, sink, groupResume, declaredSize](
                                      QString, qint64 total, QByteArray chunk) {
    return self->writeChunk(record, sink, groupResume, declaredSize, total, std::move(chunk));
  };
  // Kept at once, so that a later resume (which brings none) decrypts with it.
  DownloadIvCallback onIv = [record](QByteArray iv) { record->receivedIv = std::move(iv); };
  auto transfers = _hooks.transfers ? _hooks.transfers : std::make_shared<ServiceTransfers>();
  DownloadFileResponse result = DownloadFileResponse::error;
  // Only a MervoError becomes an error result here; other exceptions go on to the caller.
  try {
    result = co_await transfers->downloadFile(record->guid(), isGroup, std::move(onChunk),
                                              std::move(onIv), startIndex);
  } catch (const MervoError&) {
    // A chunk refused by writeChunk (logged there) ends the stream as an error.
    result = DownloadFileResponse::error;
  }
  // Flushed before closing, so that bytes which could not be written turn the result into an error
  // instead of passing as a complete file.
  if (!sink->flush()) {
    fileControllerLogger.severe(QStringLiteral("downloadAttachmentFile: Sink close resulted in ") +
                                sink->errorString());
    result = DownloadFileResponse::error;
  }
  sink->close();
  co_return result;
}

// Handles one chunk: checks the announced size, writes and flushes, then adds to the count. The
// count grows only after a successful flush, because downloadAttachmentFile compares it with the
// size of the file to decide whether a resume is possible.
QCoro::Task<> FileController::writeChunk(std::shared_ptr<FileData> record,
                                         std::shared_ptr<QFile> sink, bool groupResume,
                                         std::optional<qint64> declaredSize, qint64 total,
                                         QByteArray chunk) {
  // The size of the content without the IV, compared with the declared one. For 1000 declared
  // bytes, 1000 to 1016 are accepted, which covers the padded size of 1008; 999 or 1017 end the
  // transfer. Without a declared size there is no check.
  const qint64 content = groupResume ? total - kGroupIvLength : total;
  // A sender declares the plain size or (as this client does) that of its padded cipher text;
  // AES-CBC with PKCS#7 adds 1 to 16 bytes. A stream of another size is not the file the
  // message announced: it ends here, before more of it is written.
  if (declaredSize && (content < *declaredSize || content > *declaredSize + 16)) {
    fileControllerLogger.warning(
        QStringLiteral("downloadAttachmentFile: size mismatch, declared %1 bytes, the server "
                       "announces %2")
            .arg(*declaredSize)
            .arg(content));
    // The exception ends the stream and is caught in runDownload, which reports an error; the
    // chunk has not been written.
    throw MervoError(QStringLiteral("attachment size mismatch"));
  }
  if (sink->write(chunk) != chunk.size() || !sink->flush()) {
    fileControllerLogger.warning(QStringLiteral("downloadAttachmentFile: Cannot flush chunk! ") +
                                 sink->errorString());
    // The failed chunk is not counted, so transferSize does not include bytes that may be missing
    // on the disk.
    co_await fdChanged(record, FileState::downloadFailed, false);
    _notifyListeners(QStringLiteral("downloadAttachmentFile: downloadFailed"));
    co_return;
  }
  // A resumed group stream announces the stored size with its IV; we count content only.
  record->totalTransferSize = content;
  // Continues from the value left by downloadAttachmentFile: 0 for a fresh start, the bytes
  // already held for a resume.
  record->transferSize = record->transferSize.value_or(0) + chunk.size();
  fileControllerLogger.fine(QStringLiteral("downloadAttachmentFile: totalTransferSize = ") +
                            QString::number(*record->totalTransferSize) +
                            QStringLiteral(", transferSize = ") +
                            QString::number(*record->transferSize));
}

// Settles what is left after a failed transfer. It puts the backup back if the sizes differ, makes
// the byte count agree with the file, and then tries to decrypt the file with the account's key.
// If that works, an earlier copy is still usable and the state says so; if not, the file is
// deleted and the record is marked as vanished.
QCoro::Task<> FileController::restoreAfterFailedDownload(std::shared_ptr<FileData> record,
                                                         QString target) {
  if (!QFileInfo::exists(target)) co_return;
  fileControllerLogger.fine(QStringLiteral("downloadAttachmentFile: Local file exists!"));
  const QString backup = target + QStringLiteral(".bak");
  const QFileInfo backupInfo(backup);
  // Only the sizes are compared: when they are equal, the file stays in place and the backup is
  // simply deleted.
  if (backupInfo.exists() && backupInfo.size() != QFileInfo(target).size()) {
    // The target must be removed first, because QFile::copy refuses to write over it.
    QFile::remove(target);
    QFile copy(backup);
    if (!copy.copy(target)) {
      fileControllerLogger.warning(QStringLiteral("downloadAttachmentFile: Cannot restore file! ") +
                                   copy.errorString());
    }
  }
  QFile::remove(backup);
  // What was restored or kept must match the counted bytes before a resume may use it.
  if (QFileInfo(target).size() != record->transferSize.value_or(0)) record->transferSize = 0;
  // Without an account key the file cannot be judged, so it is kept and the state stays at
  // downloadFailed.
  const auto crypto = services::currentAccountCrypto();
  if (!crypto) co_return;
  // The account's key is the right test because reCryptFile stores finished files under it.
  const bool decrypted = co_await record->decrypt(*crypto);
  if (decrypted) {
    co_await fdChanged(record, FileState::downloadFailedButFileExists, false);
  } else {
    ovSafeDeleteFileSync(target);
    // The count goes with the file, so that the two agree when the next attempt reads them.
    record->transferSize = 0;
    co_await fdChanged(record, FileState::vanished, false);
  }
}

// ---- crypto at rest

QCoro::Task<std::shared_ptr<FileData>> FileController::reCryptFile(std::shared_ptr<FileData> record,
                                                                   bool isGroup) {
  // Changes a downloaded file from the message's key to the account's key by way of a decrypted
  // copy. The download path is kept aside because encryptedPath is overwritten with the final path
  // further down. On success the record is returned idle; each handled failure saves
  // reCryptFailed, notifies the listeners and returns null.
  const std::optional<QString> downloadPath = record->encryptedPath;
  if (!record->key) {
    fileControllerLogger.warning(QStringLiteral("reCryptFile: key = null!"));
    co_await fdChanged(record, FileState::reCryptFailed, true);
    co_return std::shared_ptr<FileData>();
  }
  // A group file brings its IV in the stream, any other file in the message. The cipher works with
  // an IV of 16 bytes, so a missing one is replaced by 16 zero bytes.
  const std::optional<QByteArray> chosenIv = isGroup ? record->receivedIv : record->iv;
  const QByteArray iv = chosenIv ? *chosenIv : QByteArray(16, '\0');
  std::shared_ptr<FileData> result;
  bool plain = false;
  try {
    // A key of the wrong length raises; the record then fails like an undecryptable file.
    const AesCrypto messageCipher(*record->key, iv);
    co_await decryptFile(record, messageCipher);
    // decryptFile returns the record whether or not it succeeded, so the state has to tell. An
    // exception leaves plain at false and ends in the same failure branch.
    plain = record->state == FileState::idle;
  } catch (const std::exception& error) {
    fileControllerLogger.warning(QStringLiteral("reCryptFile: ") + QString::fromUtf8(error.what()));
  }
  if (!plain) {
    fileControllerLogger.warning(QStringLiteral("reCryptFile: Could not decrypt: name = ") +
                                 orNull(record->name) + QStringLiteral(", mimeType = ") +
                                 orNull(record->mimeType) + QStringLiteral(", type = ") +
                                 enumName(record->type) + QStringLiteral(", encryptedPath = ") +
                                 orNull(record->encryptedPath));
    co_await fdChanged(record, FileState::reCryptFailed, true);
    co_return std::shared_ptr<FileData>();
  }
  const auto crypto = services::currentAccountCrypto();
  if (!crypto) {
    fileControllerLogger.shout(QStringLiteral("reCryptFile: account crypto = null - abort!"));
    co_await fdChanged(record, FileState::reCryptFailed, true);
    co_return std::shared_ptr<FileData>();
  }
  const auto attachmentPath = _getEncryptedAttachmentPath(record->guid());
  if (!attachmentPath) {
    fileControllerLogger.shout(QStringLiteral("reCryptFile: No destination path - abort!"));
    co_await fdChanged(record, FileState::reCryptFailed, true);
    co_return std::shared_ptr<FileData>();
  }
  // Must be set before encryptFile, which receives no destination other than the one in the
  // record.
  record->encryptedPath = *attachmentPath;
  co_await encryptFile(record, *crypto);
  // The downloaded copy is no longer needed, but if both paths are the same, this would delete the
  // file that has just been written.
  if (downloadPath && *downloadPath != *attachmentPath) ovSafeDeleteFileSync(*downloadPath);
  // As after decrypting, the outcome is read from the record's state, because encryptFile returns
  // the record in either case.
  if (record->state == FileState::idle) {
    co_await fdChanged(record, FileState::idle, true);
    result = record;
    co_return result;
  }
  fileControllerLogger.warning(QStringLiteral("reCryptFile: Could not encrypt!"));
  co_await fdChanged(record, FileState::reCryptFailed, true);
  co_return std::shared_ptr<FileData>();
}

// Encrypts through the record, with the GUID counted as busy. A missing or empty result is only
// logged, so the caller has to check the record's state.
QCoro::Task<std::shared_ptr<FileData>> FileController::encryptFile(std::shared_ptr<FileData> record,
                                                                   AesCrypto crypto) {
  const RunningTransfer running(*this, record->guid());
  const bool encrypted = co_await record->encrypt(std::move(crypto));
  if (encrypted && !isFileValid(record->encryptedPath)) {
    fileControllerLogger.warning(QStringLiteral("encryptFile: No valid result!"));
  }
  co_return record;
}

// Uses the key handed in, as reCryptFile does with the message's key, or else the account's key
// for files at rest. The record is returned even when there is no key or the decryption fails, so
// callers must look at its state.
QCoro::Task<std::shared_ptr<FileData>> FileController::decryptFile(
    std::shared_ptr<FileData> record, std::optional<AesCrypto> crypto) {
  const RunningTransfer running(*this, record->guid());
  std::optional<AesCrypto> key = crypto ? crypto : services::currentAccountCrypto();
  if (!key) {
    fileControllerLogger.severe(QStringLiteral("decryptFile: No crypto!"));
    co_return record;
  }
  const bool decrypted = co_await record->decrypt(*key);
  if (decrypted && isFileValid(record->decryptedPath)) {
    // The size is taken from the decrypted file itself, replacing whatever value was declared or
    // estimated before.
    record->decryptedSize = QFileInfo(*record->decryptedPath).size();
    // An existing creation date, such as the send date set by an import, is kept; the file's own
    // time is only a fallback.
    if (!record->creationDate) record->creationDate = modificationMs(*record->decryptedPath);
  }
  co_return record;
}

// Uploads through the hook or the service and stores the outcome in the record: idle after
// success, uploadFailed otherwise. Listeners are not notified here; the caller learns the result
// from the return value.
QCoro::Task<bool> FileController::uploadAttachmentFile(std::shared_ptr<FileData> record,
                                                       std::shared_ptr<Attachment> attachment,
                                                       OutgoingAttachmentInfo info) {
  const RunningTransfer running(*this, record->guid());
  co_await fdChanged(record, FileState::uploading, false);
  auto transfers = _hooks.transfers ? _hooks.transfers : std::make_shared<ServiceTransfers>();
  const bool uploaded = co_await transfers->uploadFile(std::move(attachment), std::move(info));
  const FileState after = uploaded ? FileState::idle : FileState::uploadFailed;
  co_await fdChanged(record, after, false);
  co_return uploaded;
}

// ---- import

std::shared_ptr<FileData> FileController::createFileRecord(const QString& guid,
                                                           const QString& encryptedPath) {
  // A first record for a GUID that has none, named after the UUID in the GUID until an import
  // supplies a real name. A non-empty file at the path gives idle, anything else shouldDownload.
  // The record is not saved here.
  auto record = std::make_shared<FileData>(guid);
  record->accessRights = QStringLiteral("rw");
  record->encryptedPath = encryptedPath;
  record->name = ovUuidFromGuid(guid);
  const bool valid = isFileValid(encryptedPath);
  if (valid) record->creationDate = modificationMs(encryptedPath);
  record->state = valid ? FileState::idle : FileState::shouldDownload;
  return record;
}

// Brings the record into line with the message and with the files on the disk, then saves it. The
// state starts as importing and is replaced as soon as a file turns out to be missing; if it is
// still importing at the end, both checks found nothing to correct. Without an attachment or a
// folder the result is null.
QCoro::Task<std::shared_ptr<FileData>> FileController::importAttachmentFileData(
    std::shared_ptr<ChatMessage> message, bool withDecrypt, bool withRestoreOriginalPreview) {
  const auto attachment = message->attachment();
  if (!attachment) {
    fileControllerLogger.warning(QStringLiteral("importAttachmentFileData: No attachment for ") +
                                 message->guid());
    co_return std::shared_ptr<FileData>();
  }
  const RunningTransfer running(*this, attachment->guid());
  // A path given by the attachment itself takes precedence over the default place in the account's
  // folder.
  std::optional<QString> path = attachment->localPath();
  if (!path) path = _getEncryptedAttachmentPath(attachment->guid());
  if (!path) {
    fileControllerLogger.warning(
        QStringLiteral("importAttachmentFileData: No valid attachment folder!"));
    co_return std::shared_ptr<FileData>();
  }
  auto record = co_await getFileRecord(attachment->guid());
  if (!record) record = createFileRecord(attachment->guid(), *path);

  // Overwrites any earlier state, so that the outcome depends on the files found now and not on an
  // old failure.
  record->state = FileState::importing;
  // An empty file left at the path is deleted by this check, and the record then asks for a new
  // download.
  if (isFileValid(path, std::nullopt, true)) {
    record->encryptedPath = *path;
  } else {
    record->encryptedPath.reset();
    record->state = FileState::shouldDownload;
  }
  record->name = attachment->name;
  record->creationDate = message->sendDate
                             ? std::optional<qint64>(message->sendDate->millisecondsSinceEpoch())
                             : std::nullopt;
  record->ownerGuid = message->guid();
  record->reference = message->chatGuid;
  record->type = FileType::regular;
  record->mimeType = attachment->contentType;
  // The attachment's path is only a fallback for a record without one; either is checked against
  // the disk below.
  if (!record->decryptedPath) record->decryptedPath = attachment->decryptedPath;

  record->accessRights = QStringLiteral("rw");
  setAccessRights(*record, *message, *attachment);

  std::optional<qint64> size = attachment->size;
  qint64 time = 0;
  // Combines both files into one state. With the encrypted file missing, a valid decrypted copy
  // gives vanished, and none leaves shouldDownload. With the encrypted file present, an invalid
  // decrypted copy gives shouldDecrypt, while a valid one leaves importing, which becomes idle or
  // deleted at the end.
  if (record->decryptedPath) {
    if (isFileValid(record->decryptedPath, std::nullopt, true)) {
      size = QFileInfo(*record->decryptedPath).size();
      time = modificationMs(*record->decryptedPath);
      if (record->state == FileState::shouldDownload) record->state = FileState::vanished;
    } else {
      record->decryptedPath.reset();
      if (record->state != FileState::shouldDownload) record->state = FileState::shouldDecrypt;
    }
  }
  if (!record->name || record->name->isEmpty()) {
    // Only the last extension is cut off, so a decrypted file report.final.pdf gives the name
    // report.final.
    record->name = record->decryptedPath ? QFileInfo(*record->decryptedPath).completeBaseName()
                                         : ovUuidFromGuid(record->guid());
  }
  // Reached when the message has no send date. The time is that of the decrypted file, or 0 if
  // there is none.
  if (!record->creationDate) record->creationDate = time;
  record->decryptedSize = size;

  if (withDecrypt && record->state == FileState::shouldDecrypt) {
    co_await decryptFile(record);
    if (record->state != FileState::idle) {
      fileControllerLogger.warning(QStringLiteral("importAttachmentFileData: Could not decrypt!"));
    }
  }

  // When the original preview is to be restored, the stored one is ignored and the source is asked
  // again. If the source has nothing, the record ends up without a preview.
  std::optional<QByteArray> preview = withRestoreOriginalPreview ? std::nullopt : record->preview;
  const auto previews = _hooks.previews ? _hooks.previews : defaultFilePreviewSource();
  if (!preview && previews) preview = co_await previews->loadFilePreview(record, true);
  // Checked only after the source was asked, because the source works on the same record and may
  // have marked its picture as generic.
  if (record->previewIsGeneric.value_or(false)) {
    // A placeholder is never stored.
    record->preview.reset();
    record->previewIsGeneric = false;
  } else {
    record->preview = preview;
  }
  // Only an untouched importing state is completed here; shouldDownload, shouldDecrypt and
  // vanished must stay visible to the code that acts on them.
  if (record->state == FileState::importing) {
    record->state = message->isDeleted() ? FileState::deleted : FileState::idle;
  }
  FilesDbProvider::instance().saveFileData(record);
  co_await record->toDb();
  co_return record;
}

// Imports the attachments of the chats one after another. It does nothing while a device is being
// coupled or a backup restored, or while another run is active.
QCoro::Task<> FileController::importAllFilesForAllChats(bool /*flag*/) {
  const AppState phase = ApplicationState::instance().applicationState();
  if (phase == AppState::couplingDevice || phase == AppState::backupRestore) co_return;
  if (_importBusy) {
    fileControllerLogger.fine(QStringLiteral("importAllFilesForAllChats: Already active"));
    co_return;
  }
  // No wait lies between the check and this line, so two calls on the event loop cannot both get
  // past it.
  _importBusy = true;
  if (!_initialRefresh) {
    _initialRefresh = true;
    co_await PreferencesManager::instance().setBool(kInitialRefreshKey, true);
  }
  // Written before the first chat is handled, so it records the start of the run, not its end.
  co_await PreferencesManager::instance().setInt(kLastRefreshKey,
                                                 Clock::instance().nowMsSinceEpoch());
  _notifyListeners(QStringLiteral("importAllFilesForAllChats start"));
  // The list is taken once; chats that appear during the run wait for the next one.
  const auto chats = ChatController::instance().filteredChats(true);
  for (const auto& chat : chats) {
    // A chat that fails is logged and skipped, so that the others are still imported and the busy
    // flag is cleared at the end.
    try {
      co_await _importAllFilesForChat(chat->guid());
    } catch (const std::exception& error) {
      fileControllerLogger.warning(QStringLiteral("importAllFilesForChat: ") +
                                   QString::fromUtf8(error.what()));
    }
    // Keeps the event loop responsive during a long import.
    co_await Clock::instance().sleep(std::chrono::milliseconds(50));
  }
  _importBusy = false;
  _notifyListeners(QStringLiteral("importAllFilesForAllChats end"));
}

// Imports each message of the chat that has an attachment. A failed import is logged and left out
// of the count, and the loop goes on with the next message.
QCoro::Task<> FileController::_importAllFilesForChat(QString chatGuid) {
  MessagesDbProvider::MessageQuery query;
  query.chatGuid = chatGuid;
  const auto messages = co_await MessagesDbProvider::instance().loadMessagesForChat(query);
  if (messages.empty()) {
    fileControllerLogger.warning(QStringLiteral("importAllFilesForChat: No messages in ") +
                                 chatGuid);
    co_return;
  }
  int count = 0;
  for (const auto& message : messages) {
    if (!message || !message->attachment()) continue;
    // The files are not decrypted here, which would be slow for a whole chat, but their previews
    // are fetched from the source again.
    const auto record = co_await importAttachmentFileData(message, false, true);
    if (!record) {
      fileControllerLogger.warning(QStringLiteral("importAllFilesForChat: Failed in ") + chatGuid +
                                   QStringLiteral(" for ") + message->guid());
    } else {
      ++count;
    }
  }
  fileControllerLogger.info(QStringLiteral("importAllFilesForChat: imported ") +
                            QString::number(count) + QStringLiteral(" in ") + chatGuid);
}

// Makes a file belong to a message under a new GUID. It loads the record directly, without the
// state corrections and preview work of getFileRecord, and changes only the owner. Lookups by
// owner depend on this value. Null means that there is no record for the file.
QCoro::Task<std::shared_ptr<FileData>> FileController::setNewFileOwner(QString guid,
                                                                       QString newOwnerGuid) {
  auto record = co_await FilesDbProvider::instance().loadFileData(guid);
  if (!record) co_return std::shared_ptr<FileData>();
  record->ownerGuid = newOwnerGuid;
  FilesDbProvider::instance().saveFileData(record);
  co_await record->toDb();
  co_return record;
}

QCoro::Task<> FileController::optionallyExportToMediaFolder(std::shared_ptr<ChatMessage> message,
                                                            std::shared_ptr<FileData> record) {
  // Saving to the photo album does not exist on the desktop.
  (void)message;
  (void)record;
  co_return;
}

}  // namespace mervo
