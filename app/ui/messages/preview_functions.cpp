/*
 * Finds preview pictures for attachments and files, builds the widgets that show them, and carries
 * a tap on one through to a viewer. Previews come from what the object already holds, then from
 * storage, then from a bundled file-type picture. A tap goes through previewTappedAction, which
 * downloads or decrypts until a readable file exists, then previewAttachment, prepareFileInfo,
 * getViewerType and openViewerForType. Storage, transfers and viewers are reached through two
 * replaceable objects kept in function-local slots, which get defaults on first use. FileData's
 * state and decrypted path together decide both what is drawn and what a tap does.
 */
#include "ui/messages/preview_functions.h"

#include "database/providers/files_db_provider.h"
#include "functions/assets.h"
#include "functions/async.h"
#include "functions/enum_names.h"
#include "functions/file_functions.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/attachment_manager.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/content_type.h"
#include "state/device_state.h"
#include "ui/kernel/blur.h"
#include "ui/messages/wrapper_functions.h"
#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/file_type_picture.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/vector_animation_view.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QStackedWidget>

namespace mervo {
namespace {

const Logger previewFunctionsLogger(QStringLiteral("PreviewFunctions"));
const QString kFileTypeFolder = QStringLiteral("rsrc/images/filetypes/");

// Passes each call on to the application's shared controllers. The rest of the code knows only the
// interface, so setPreviewFileServices can put another implementation in its place.
class RealPreviewFileServices final : public PreviewFileServices {
 public:
  QCoro::Task<std::shared_ptr<FileData>> getFileRecord(QString guid, QString ownerGuid) override {
    return FileController::instance().getFileRecord(std::optional<QString>(std::move(guid)),
                                                    std::optional<QString>(std::move(ownerGuid)));
  }
  QCoro::Task<std::shared_ptr<FileData>> importAttachmentFileData(
      std::shared_ptr<ChatMessage> message, bool withDecrypt) override {
    return FileController::instance().importAttachmentFileData(std::move(message), withDecrypt);
  }
  QCoro::Task<> fdChanged(std::shared_ptr<FileData> record, std::optional<FileState> state,
                          bool shouldNotify) override {
    return FileController::instance().fdChanged(std::move(record), state, shouldNotify);
  }
  bool isFileValid(const std::optional<QString>& path, bool removeInvalid) override {
    return FileController::isFileValid(path, std::nullopt, removeInvalid);
  }
  QCoro::Task<std::shared_ptr<FileData>> decryptFile(std::shared_ptr<FileData> record) override {
    return FileController::instance().decryptFile(std::move(record));
  }
  QCoro::Task<std::shared_ptr<FileData>> downloadAttachment(
      std::shared_ptr<ChatMessage> message) override {
    return AttachmentManager::instance().downloadAttachment(std::move(message));
  }
  QCoro::Task<> optionallyExportToMediaFolder(std::shared_ptr<ChatMessage> message,
                                              std::shared_ptr<FileData> record) override {
    return FileController::instance().optionallyExportToMediaFolder(std::move(message),
                                                                    std::move(record));
  }
  bool isTransferRunning(const QString& attachmentGuid) override {
    return FileController::instance().isTransferRunning(attachmentGuid);
  }
  QCoro::Task<std::optional<QByteArray>> readFilePreviewFromRecord(QString guid) override {
    return FileController::instance().readFilePreviewFromRecord(std::move(guid));
  }
  QCoro::Task<std::optional<QByteArray>> loadBlob(QString guid) override {
    return BlobDbProvider::instance().loadBlob(std::move(guid), false);
  }
};

// Until the media area's viewers are installed, a tap opens nothing.
class NoAttachmentViewers final : public AttachmentViewers {
 public:
  // With each format check answering false, openViewerForType reports no viewer for audio, image,
  // markdown and pdf files. Stickers and unspecified files have no such check: they reach the
  // empty methods below and count as opened.
  bool isSupportedAudioFormat(const QString&) override { return false; }
  void showAudioPlayer(std::shared_ptr<ChatMessage>, QString) override {}
  bool isSupportedImageFormat(const QString&) override { return false; }
  void presentSlideshow(std::shared_ptr<Chat>, std::shared_ptr<ChatMessage>) override {}
  bool isSupportedMDFileFormat(const QString&) override { return false; }
  void showMarkdownViewer(std::shared_ptr<ChatMessage>, std::shared_ptr<FileData>) override {}
  bool isSupportedPdfFileFormat(const QString&) override { return false; }
  void showPdfViewer(std::shared_ptr<ChatMessage>, std::shared_ptr<FileData>) override {}
  void showUnsupportedAttachment(std::shared_ptr<ChatMessage>, std::shared_ptr<FileData>) override {
  }
  void showImageViewer(std::shared_ptr<ChatMessage>, QString, bool) override {}
};

// Returns the slot itself by reference, so the setter and the getter share it. As a local static
// it is made on first use and does not depend on the order in which globals are initialised.
std::shared_ptr<PreviewFileServices>& installedPreviewServices() {
  static std::shared_ptr<PreviewFileServices> services;
  return services;
}

std::shared_ptr<AttachmentViewers>& installedViewers() {
  static std::shared_ptr<AttachmentViewers> viewers;
  return viewers;
}

bool stateIn(FileState state, std::initializer_list<FileState> states) {
  return std::find(states.begin(), states.end(), state) != states.end();
}

// The attachment's width and height from the picture's header; nothing is redrawn.
void readPreviewSize(Attachment* attachment, const QByteArray& bytes) {
  // QImageReader reads the size without decoding the whole picture. If the bytes are empty or the
  // size is unknown, the attachment keeps the width and height it had.
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (size.isValid()) {
    attachment->previewWidth = size.width();
    attachment->previewHeight = size.height();
  }
}

// Looks in order at the attachment's own preview, the file record's, the stored blob and finally
// the placeholder, and remembers the result in the attachment. The pointer is used again after
// each wait, so the caller has to keep the attachment alive until the task ends.
QCoro::Task<QByteArray> loadAttachmentPreview(Attachment* attachment) {
  if (attachment->preview) {
    attachment->hasPreview = true;
    const QByteArray own = *attachment->preview;
    readPreviewSize(attachment, own);
    co_return own;
  }
  PreviewFileServices& services = previewFileServices();
  const QString guid = attachment->guid();
  std::optional<QByteArray> bytes = co_await services.readFilePreviewFromRecord(guid);
  // The blob is asked for only when the record gave no value at all; a value that is present but
  // empty goes straight to the placeholder.
  if (!bytes) bytes = co_await services.loadBlob(guid);
  if (!bytes || bytes->isEmpty()) {
    const std::optional<QString> name = attachment->name;
    const std::optional<QString> mime = attachment->contentType;
    bytes = co_await preview_functions::createPreviewPlaceholder(name, mime);
  }
  // Placeholders are stored as well, so the next call returns at the top without touching storage.
  // This holds even for an empty result, when the bundled picture could not be loaded: the preview
  // then has a value and is not looked up again.
  attachment->preview = *bytes;
  attachment->hasPreview = true;
  readPreviewSize(attachment, *bytes);
  const QByteArray result = *bytes;
  co_return result;
}

// Feeds the file controller's preview hook.
class PreviewFunctionsSource final : public FilePreviewSource {
 public:
  // The record's guid doubles as the blob key. Empty bytes become nullopt, so the file controller
  // can tell that there is no preview.
  QCoro::Task<std::optional<QByteArray>> loadFilePreview(std::shared_ptr<FileData> record,
                                                         bool forceReload) override {
    const QString key = record->guid();
    const QByteArray bytes = co_await preview_functions::loadFilePreview(record, key, forceReload);
    if (bytes.isEmpty()) co_return std::nullopt;
    co_return bytes;
  }
};

// Builds a box of the preview's size with the picture and the overlay in the same grid cell, so
// the overlay lies on top, centred. The box has no parent yet; the caller has to place it.
QWidget* pictureBox(const QString& key, const FilePreview& preview, QWidget* overlay) {
  auto* box = new QWidget();
  box->setObjectName(key);
  box->setFixedSize(preview.width, preview.height);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* picture = new QLabel(box);
  picture->setObjectName(QStringLiteral("previewPicture"));
  const QImage image = preview.image.isNull()
                           ? preview_functions::emptyUiImage(preview.height, preview.width)
                           : preview.image;
  const Qt::AspectRatioMode mode =
      preview.fit == QLatin1String("none") ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio;
  // For a box of 200 by 100 and a picture of 400 by 400, "none" cuts out the top left 200 by 100
  // unscaled, while any other fit scales the picture to 100 by 100 and the label centres it.
  QImage shown = preview.fit == QLatin1String("none")
                     ? image.copy(0, 0, preview.width, preview.height)
                     : image.scaled(preview.width, preview.height, mode, Qt::SmoothTransformation);
  picture->setPixmap(QPixmap::fromImage(shown));
  picture->setAlignment(Qt::AlignCenter);
  grid->addWidget(picture, 0, 0);
  if (overlay) grid->addWidget(overlay, 0, 0, Qt::AlignCenter);
  return box;
}

// Audio and video get a play symbol over the picture. It is a bare icon without a handler here;
// the tap is dealt with elsewhere.
QWidget* readyElement(const QString& key, const FilePreview& preview, bool audioOrVideo) {
  QWidget* play =
      audioOrVideo ? PlatformIcons::icon(QStringLiteral("play"), Qt::white, false, 48) : nullptr;
  if (play) play->setObjectName(QStringLiteral("play"));
  QWidget* box = pictureBox(key, preview, play);
  box->setProperty("previewElement", QStringLiteral("ready"));
  return box;
}

// A missing type becomes an empty string, which fails each of the prefix and equality tests made
// on it.
QString mimeOf(const FileData& record) {
  return record.mimeType.value_or(QString());
}

// For attachments of which just the preview is to be shown: writes the preview's bytes to a
// temporary file and opens that in the image viewer. It ends quietly when no file name can be made
// or the write fails.
QCoro::Task<> previewWithPreviewOnly(std::shared_ptr<ChatMessage> message,
                                     std::shared_ptr<Attachment> attachment) {
  const QByteArray bytes = co_await preview_functions::loadFilePreviewForAttachment(
      attachment, QStringLiteral("_previewWithPreviewOnly"));
  QString path;
  try {
    path = ovNewTemporaryFilename(ovNewGuid());
  } catch (const std::exception& error) {
    previewFunctionsLogger.warning(QStringLiteral("_previewWithPreviewOnly: ") +
                                   QString::fromUtf8(error.what()));
    co_return;
  }
  const bool written = co_await ovWriteBufferToFile(bytes, path);
  if (!written) co_return;
  // Without a root navigator no viewer is opened to take the file over, so it is deleted here.
  if (!Navigator::root()) {
    ovSafeDeleteFileSync(path);
    co_return;
  }
  attachmentViewers().showImageViewer(message, path, true);
}

}  // namespace

QString viewerTypeText(ViewerType type) {
  // Indexed by the enumerator's value: the names have to stand in the order in which ViewerType
  // declares them, and a new enumerator needs its entry at the same place.
  static const char* const names[] = {"audio",   "image", "markdown",   "pdf",
                                      "sticker", "video", "unspecified"};
  return QStringLiteral("ViewerType.") + QLatin1String(names[static_cast<int>(type)]);
}

// Setting null brings the real services back at the next use. Running coroutines hold a plain
// reference to the installed object across their waits, so it should not be swapped while one is
// under way.
void setPreviewFileServices(std::shared_ptr<PreviewFileServices> services) {
  installedPreviewServices() = std::move(services);
}

PreviewFileServices& previewFileServices() {
  auto& services = installedPreviewServices();
  if (!services) services = std::make_shared<RealPreviewFileServices>();
  return *services;
}

// As with the file services, null leads back to the default at the next use, here the viewers that
// open nothing.
void setAttachmentViewers(std::shared_ptr<AttachmentViewers> viewers) {
  installedViewers() = std::move(viewers);
}

AttachmentViewers& attachmentViewers() {
  auto& viewers = installedViewers();
  if (!viewers) viewers = std::make_shared<NoAttachmentViewers>();
  return *viewers;
}

std::shared_ptr<FilePreviewSource> makePreviewFunctionsSource() {
  return std::make_shared<PreviewFunctionsSource>();
}

namespace preview_functions {

// The names that have a bundled picture, compared exactly and in lower case. Each piece of the
// literal ends in a space because the pieces are joined before the split: without it, "mpg" and
// "numbers" would merge into one name that matches nothing.
const QStringList& fileTypePictureNames() {
  static const QStringList names =
      QStringLiteral(
          "_blank _page aac ai aiff audio avi bash bmp c cbl cpp csh css csv dart dat dmg doc "
          "document docx dotx dwf dwg dxf emf emlx eps exe flash flv gif go h hpp html ics image "
          "ind indd iso java jpg js key less m m4a m4v mid mind mindmap mov movie mp3 mp4 mpg "
          "numbers odb odf odg odp ods odt otp ots ott pages pdf pgp php png ppt pptx program psd "
          "py qt quarkxpress rar rb rtf sass scss sh sql swift tga tgz tiff txt vcf video visio "
          "vsd "
          "wav wave wiki xls xlsx xml yaml yml zip")
          .split(QLatin1Char(' '));
  return names;
}

// A file name with a dot decides by its extension; only without one does the MIME type choose. No
// name and "audio/mpeg" give rsrc/images/filetypes/audio.png, and no name and no type give
// document.png.
QString placeholderAssetKey(const std::optional<QString>& fileName,
                            const std::optional<QString>& mimeType) {
  const QString mime = mimeType.value_or(QString());
  QString picture;
  if (fileName && fileName->contains(QLatin1Char('.'))) {
    QString extension = getFileMimeTypeExt(*fileName, mime).extension;
    extension.remove(QLatin1Char('.'));
    picture = extension;
  } else if (mime.startsWith(QLatin1String("audio/"))) {
    // Has to come before the general image test, which would also match this type.
    picture = QStringLiteral("audio");
  } else if (mime == QLatin1String("image/x-lottie")) {
    picture = QStringLiteral("movie");
  } else if (mime.startsWith(QLatin1String("image/"))) {
    picture = QStringLiteral("image");
  } else if (mime.startsWith(QLatin1String("video/"))) {
    picture = QStringLiteral("video");
  } else {
    picture = QStringLiteral("document");
  }
  // Reached through an extension without a picture of its own, or an empty one; the names set from
  // the MIME type above are all in the list. Plain text still gets the text picture then.
  if (!fileTypePictureNames().contains(picture)) {
    return kFileTypeFolder + (mime == QLatin1String("text/plain") ? QStringLiteral("txt.png")
                                                                  : QStringLiteral("_blank.png"));
  }
  return kFileTypeFolder + picture + QStringLiteral(".png");
}

// `force` skips the preview held in the record, but not the stored blob. The bytes are returned
// without being put into the record, so a caller that wants to keep them has to do so itself.
QCoro::Task<QByteArray> loadFilePreview(std::shared_ptr<FileData> record, QString blobKey,
                                        bool force) {
  if (record->preview && !force) {
    const QByteArray own = *record->preview;
    co_return own;
  }
  const std::optional<QByteArray> blob = co_await previewFileServices().loadBlob(blobKey);
  if (blob && !blob->isEmpty()) {
    const QByteArray stored = *blob;
    co_return stored;
  }
  const std::optional<QString> name = record->name;
  const std::optional<QString> mime = record->mimeType;
  const QByteArray placeholder = co_await createPreviewPlaceholder(name, mime);
  // Set only on the way to the placeholder: true means that the picture stands for the file's type
  // and not its content. It is false when even the placeholder is missing.
  record->previewIsGeneric = !placeholder.isEmpty();
  co_return placeholder;
}

// An asset that cannot be loaded is logged and gives empty bytes; callers have to expect these.
QCoro::Task<QByteArray> createPreviewPlaceholder(std::optional<QString> fileName,
                                                 std::optional<QString> mimeType) {
  const QString key = placeholderAssetKey(fileName, mimeType);
  QString error;
  const std::optional<QByteArray> bytes = loadAssetBytes(key, &error);
  if (!bytes) {
    previewFunctionsLogger.warning(
        QStringLiteral("createPreviewPlaceholder: Loading preview asset: ") + error);
    co_return QByteArray();
  }
  const QByteArray result = *bytes;
  co_return result;
}

// Taking the shared pointer by value keeps the attachment alive in the coroutine's frame while the
// lookup waits. A null attachment gives empty bytes.
QCoro::Task<QByteArray> loadFilePreviewForAttachment(std::shared_ptr<Attachment> attachment,
                                                     QString /*caller*/) {
  if (!attachment) co_return QByteArray();
  const QByteArray bytes = co_await loadAttachmentPreview(attachment.get());
  co_return bytes;
}

// The same lookup for callers that hold only a plain pointer: nothing here keeps the attachment
// alive, so they must do so until the task has finished.
QCoro::Task<QByteArray> loadFilePreviewForAttachmentRaw(Attachment* attachment,
                                                        QString /*caller*/) {
  if (!attachment) co_return QByteArray();
  const QByteArray bytes = co_await loadAttachmentPreview(attachment);
  co_return bytes;
}

// Goes by the extension alone, and falls back to "document" where placeholderAssetKey would choose
// the blank page. "notes.zip" gives rsrc/images/filetypes/zip.png.
QString fileTypeAssetKeyForFilename(const QString& fileName) {
  QString picture = ovFileExtension(fileName);
  picture.remove(QLatin1Char('.'));
  if (!fileTypePictureNames().contains(picture)) picture = QStringLiteral("document");
  return kFileTypeFolder + picture + QStringLiteral(".png");
}

namespace {
// Drawn at the size shown: the bundled pictures are small and grow blocky when scaled up. They
// give the type's colour; a type without a picture of its own gets the bare page.
FileTypeLook fileTypeLookFor(const QString& extension, const QString& key) {
  FileTypeLook look;
  if (!fileTypePictureNames().contains(extension)) return look;
  QImage image;
  if (const auto bytes = loadAssetBytes(key)) image.loadFromData(*bytes);
  if (image.isNull()) return look;
  // Samples one pixel at a fixed share of the picture's size: (24, 72) in one of 128 by 128, (12,
  // 36) in one of 64 by 64.
  const QColor band = image.pixelColor(image.width() * 24 / 128, image.height() * 72 / 128);
  // The pixel counts as the type's colour only when it is nearly opaque and clearly not grey.
  // Otherwise the look stays without band and label, like that of an unknown type.
  if (band.alpha() > 200 && band.saturation() > 40) {
    look.band = band;
    look.label = extension.toUpper();
  }
  return look;
}

// The label is kept beside the drawn page because the widget also exposes it as a property.
struct FileTypePicture {
  QString label;
  QPixmap pixmap;
};

// Each attachment row asks for its type's picture: decoding the bundled picture and drawing the
// page cost more than the rest of the row, and depend on the type, the side and the ratio alone.
const FileTypePicture& fileTypePicture(const QString& extension, const QString& key, int side,
                                       qreal ratio) {
  // Shared by all calls without a lock, so this belongs on the GUI thread, as pixmaps do. The
  // returned reference points into the hash and can be invalidated by the next call that inserts
  // or clears; use it at once.
  static QHash<QString, FileTypePicture> drawn;
  // For example "pdf|64|2". The ratio is part of the id because a pixmap drawn for one screen
  // scale would look blurred or too fine on another.
  const QString id = extension + QLatin1Char('|') + QString::number(side) + QLatin1Char('|') +
                     QString::number(ratio);
  if (const auto found = drawn.constFind(id); found != drawn.cend()) return *found;
  // A few types at a few sides; the bound only keeps a stream of odd names from growing it.
  if (drawn.size() >= 256) drawn.clear();
  const FileTypeLook look = fileTypeLookFor(extension, key);
  return *drawn.insert(id, FileTypePicture{look.label, fileTypePixmap(look, side, ratio)});
}
}  // namespace

// Returns a label without a parent, which the caller has to place or delete. The "asset" property
// names the bundled picture's key, while the page itself is drawn from the extension: for an
// unlisted one the key says document.png but the bare page is shown.
QWidget* fileTypeImageForFilename(const QString& fileName, double size) {
  const QString key = fileTypeAssetKeyForFilename(fileName);
  auto* label = new QLabel();
  label->setObjectName(QStringLiteral("fileTypeImage"));
  label->setProperty("asset", key);
  const int side = qRound(size);
  label->setFixedSize(side, side);
  QString extension = ovFileExtension(fileName);
  extension.remove(QLatin1Char('.'));
  const FileTypePicture& picture =
      fileTypePicture(extension, key, side, label->devicePixelRatioF());
  label->setProperty("fileTypeLabel", picture.label);
  label->setPixmap(picture.pixmap);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

QImage emptyUiImage(int height, int width) {
  // At least one pixel each way, as a QImage with a zero side is null and cannot be filled or
  // painted on.
  QImage image(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// Fills in the caller's optional if it is empty and returns a reference into it, valid as long as
// that optional keeps its value. The width is only ever reduced here, while the height can first
// be replaced and is then capped.
FilePreview& adjustFilePreviewSettings(QWidget* context, std::optional<FilePreview>& preview,
                                       const QList<int>& flex, MessagePreviewType previewType,
                                       const std::optional<QList<int>>& previewHeight) {
  if (!preview) preview = FilePreview();
  const bool desktop = DeviceState::isTabletOrDesktop();
  // Of two values the first is for tablets and desktops, the second for phones: {40, 70} gives 40
  // or 70. With any other count the first value is used everywhere.
  const auto pick = [desktop](const QList<int>& values) {
    return values.size() == 2 && !desktop ? values[1] : values.value(0);
  };
  if (!flex.isEmpty()) preview->flex = pick(flex);
  preview->fit =
      previewType == MessagePreviewType::small ? QStringLiteral("none") : QStringLiteral("contain");
  // A view made before it is placed is a window of its own, at Qt's default size: the window it
  // will be shown in counts then.
  double viewWidth = 0;
  // A window that is neither visible nor was given a size reports a default width that says
  // nothing about the later layout.
  const auto sized = [](const QWidget* window) {
    return window && (window->isVisible() || window->testAttribute(Qt::WA_Resized));
  };
  const QWidget* own = context ? context->window() : nullptr;
  const Navigator* root = Navigator::root();
  const QWidget* main = root && root->host() ? root->host()->window() : nullptr;
  if (sized(own)) {
    viewWidth = own->width();
  } else if (sized(main)) {
    viewWidth = main->width();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    viewWidth = screen->availableGeometry().width();
  }
  // `flex` is a percentage of the window's width: 40 in a window of 1000 allows 400, so a preview
  // 500 wide shrinks to 400 and one of 300 stays. If neither a window nor a screen is found, the
  // limit is 0.
  const int limit = static_cast<int>(viewWidth * preview->flex / 100);
  if (preview->width > limit) preview->width = limit;
  if (previewHeight && !previewHeight->isEmpty()) preview->height = pick(*previewHeight);
  // The limit named for the width serves for the height too. It is applied after `previewHeight`,
  // so an explicitly given height is capped as well.
  const int maxHeight = wrapper_functions::maxAttachmentPreviewWidth();
  if (preview->height > maxHeight) preview->height = maxHeight;
  return *preview;
}

// These names end up in the widget's "previewElement" property. The return after the switch is for
// a value outside the enumeration.
QString previewElementName(PreviewElement element) {
  switch (element) {
    case PreviewElement::decryptedFile:
      return QStringLiteral("decryptedFile");
    case PreviewElement::ready:
      return QStringLiteral("ready");
    case PreviewElement::downloading:
      return QStringLiteral("downloading");
    case PreviewElement::needsDownloading:
      return QStringLiteral("needsDownloading");
    case PreviewElement::plainPicture:
      return QStringLiteral("plainPicture");
  }
  return QString();
}

// Decides from state and path alone what to show and changes nothing itself; the log entry and the
// repair are left to filePreviewWidget. `decryptedFile` is chosen only when the record has a
// decrypted path, which the widget code relies on when it reads the path.
PreparedPreview preparePreviewElement(const FileData& record) {
  PreparedPreview prepared;
  const bool hasPath = record.decryptedPath.has_value();
  switch (record.state) {
    case FileState::idle:
    case FileState::shouldUpload:
      // These states imply a decrypted file. If its path is missing, the preview is shown as ready
      // for now and the record is to be sent back to shouldDecrypt.
      prepared.inconsistent = !hasPath;
      prepared.repairToShouldDecrypt = !hasPath;
      prepared.element = hasPath ? PreviewElement::decryptedFile : PreviewElement::ready;
      break;
    case FileState::downloadFailedButFileExists:
    case FileState::vanished:
      // Here a missing path is reported but not repaired, and the picture is shown without any
      // symbol.
      prepared.inconsistent = !hasPath;
      prepared.element = hasPath ? PreviewElement::decryptedFile : PreviewElement::plainPicture;
      break;
    case FileState::downloading:
      prepared.element = PreviewElement::downloading;
      break;
    case FileState::shouldDecrypt:
    case FileState::decrypting:
    case FileState::shouldEncrypt:
    case FileState::encrypting:
    case FileState::shouldReCrypt:
      prepared.element = PreviewElement::ready;
      break;
    default:
      // Covers shouldDownload, and also states such as importing, deleted and reCryptFailed.
      prepared.element = PreviewElement::needsDownloading;
      break;
  }
  return prepared;
}

// Builds the widget for the record's present state; it does not follow later changes, so a new
// state needs a new widget. The result has no parent, and `key` becomes its object name.
QWidget* filePreviewWidget(const QString& key, std::shared_ptr<FileData> record,
                           const FilePreview& preview) {
  const PreparedPreview prepared = preparePreviewElement(*record);
  if (prepared.inconsistent) {
    previewFunctionsLogger.warning(QStringLiteral("Inconsistent file state while showing file ") +
                                   record->guid() + QStringLiteral(" - no decPath but state = ") +
                                   enumName(record->state) + QStringLiteral("!"));
  }
  if (prepared.repairToShouldDecrypt) {
    // The notification redraws the views of the record once the state is stored.
    runDetached(previewFileServices().fdChanged(record, FileState::shouldDecrypt, true),
                QStringLiteral("filePreviewWidget: repair"));
  }
  const QString mime = mimeOf(*record);
  const bool audioOrVideo =
      mime.startsWith(QLatin1String("video/")) || mime.startsWith(QLatin1String("audio/"));
  const bool gif = mime == QLatin1String("image/gif");
  QWidget* element = nullptr;
  switch (prepared.element) {
    case PreviewElement::decryptedFile:
      if (gif) {
        auto* movieBox = new QLabel();
        movieBox->setObjectName(key);
        movieBox->setFixedSize(preview.width, preview.height);
        // The movie is a child of the label and goes with it. Its frames are scaled to exactly the
        // preview's size, without keeping their proportions.
        auto* movie = new QMovie(*record->decryptedPath, QByteArray(), movieBox);
        movie->setScaledSize(QSize(preview.width, preview.height));
        movieBox->setMovie(movie);
        movie->start();
        element = movieBox;
      } else if (mime == QLatin1String("image/x-lottie")) {
        auto* animation = new VectorAnimationView();
        animation->setObjectName(key);
        animation->setFixedSize(preview.width, preview.height);
        if (animation->loadFile(*record->decryptedPath)) {
          animation->play();
          element = animation;
        } else {
          // Not playable: the preview stands in for it.
          delete animation;
          element = readyElement(key, preview, audioOrVideo);
        }
      } else {
        element = readyElement(key, preview, audioOrVideo);
      }
      break;
    case PreviewElement::ready:
      element = readyElement(key, preview, audioOrVideo);
      break;
    case PreviewElement::downloading: {
      // Works on a copy, so the caller's preview keeps its sharp picture for the time after the
      // download.
      FilePreview blurred = preview;
      const QImage source =
          preview.image.isNull() ? emptyUiImage(preview.height, preview.width) : preview.image;
      blurred.image = gaussianBlur(source.convertToFormat(QImage::Format_ARGB32_Premultiplied), 8);
      auto* progress = new CircularProgress(36, 4);
      progress->setObjectName(QStringLiteral("downloadProgress"));
      element = pictureBox(key, blurred, progress);
      break;
    }
    case PreviewElement::needsDownloading: {
      QWidget* icon = PlatformIcons::icon(QStringLiteral("download"),
                                          CustomColors::instance().accentColor(), false, 48);
      icon->setObjectName(QStringLiteral("download"));
      element = pictureBox(key, preview, icon);
      break;
    }
    case PreviewElement::plainPicture:
      element = pictureBox(key, preview, nullptr);
      break;
  }
  // Replaces the "ready" that readyElement has set: a decrypted file shown as a still picture
  // reports "decryptedFile".
  element->setProperty("previewElement", previewElementName(prepared.element));
  return element;
}

// Brings the attachment's file step by step to a readable state and then opens it. Each turn of
// the loop acts on the record's current state; a download that returns a record in shouldDecrypt,
// and a decryption that returns one in idle, take three turns to reach the viewer.
QCoro::Task<> previewTappedAction(QWidget* context, std::shared_ptr<Chat> chat,
                                  std::shared_ptr<ChatMessage> message,
                                  std::function<void()> /*onChanged*/) {
  const auto attachment = message->attachment();
  if (!attachment) co_return;
  PreviewFileServices& services = previewFileServices();
  const QString attachmentGuid = attachment->guid();
  // A second tap must not restart or redirect a transfer that writes the file right now.
  if (services.isTransferRunning(attachmentGuid)) {
    previewFunctionsLogger.info(QStringLiteral("previewTappedAction: transfer running for ") +
                                attachmentGuid);
    co_return;
  }
  std::shared_ptr<FileData> record =
      co_await services.getFileRecord(attachmentGuid, message->guid());
  // Without a record, or with one in a state not listed, the file is imported from the message
  // first. The listed states are ones the loop can carry on from directly.
  if (!record ||
      !stateIn(record->state, {FileState::idle, FileState::shouldDecrypt, FileState::decrypting,
                               FileState::shouldDownload, FileState::downloading,
                               FileState::importing, FileState::vanished})) {
    record = co_await services.importAttachmentFileData(message, true);
  }
  if (!record) co_return;

  bool keepGoing = true;
  // One download and one decryption per tap: if the same state comes back after its attempt, the
  // loop ends instead of trying for ever.
  bool triedDownloading = false;
  bool triedDecrypting = false;
  while (keepGoing && record) {
    switch (record->state) {
      case FileState::importing:
      case FileState::downloading:
      case FileState::decrypting:
      case FileState::encrypting:
        // No transfer was running for this attachment when the tap came in, so such a state is
        // treated as left behind. It is set back to shouldDownload and the loop stops; a later tap
        // can then start the download.
        co_await services.fdChanged(record, FileState::shouldDownload, true);
        keepGoing = false;
        break;
      case FileState::shouldDownload:
      case FileState::reCryptFailed:
        if (triedDownloading) {
          keepGoing = false;
          break;
        }
        triedDownloading = true;
        {
          auto downloaded = co_await services.downloadAttachment(message);
          co_await services.optionallyExportToMediaFolder(message, downloaded);
          if (!downloaded) {
            // The old record stays in place. If it still asks for a download, the next turn finds
            // the attempt used up and ends the loop.
            previewFunctionsLogger.severe(QStringLiteral("After shouldDownload: No valid fd!"));
          } else {
            record = downloaded;
          }
        }
        break;
      case FileState::shouldDecrypt:
        if (triedDecrypting) {
          keepGoing = false;
          break;
        }
        triedDecrypting = true;
        if (services.isFileValid(record->encryptedPath, true)) {
          auto decrypted = co_await services.decryptFile(record);
          if (decrypted) record = decrypted;
        } else {
          // Without a valid encrypted file there is nothing to decrypt, so the record is sent back
          // to be downloaded, which the next turn can do if that was not tried yet.
          co_await services.fdChanged(record, FileState::shouldDownload, true);
        }
        break;
      case FileState::deleted:
        keepGoing = false;
        break;
      default:
        // Idle, vanished and the other remaining states depend on the file itself: if it is valid,
        // the record becomes idle without a notification and the viewer opens; if not, the record
        // goes back to decryption.
        if (services.isFileValid(record->decryptedPath, true)) {
          co_await services.fdChanged(record, FileState::idle, false);
          co_await previewAttachment(context, chat, message, record);
          keepGoing = false;
        } else {
          co_await services.fdChanged(record, FileState::shouldDecrypt, true);
        }
        break;
    }
  }
}

QCoro::Task<> previewAttachment(QWidget* /*context*/, std::shared_ptr<Chat> chat,
                                std::shared_ptr<ChatMessage> message,
                                std::shared_ptr<FileData> fileData) {
  const auto attachment = message->attachment();
  if (attachment && attachment->isPreviewOnly) {
    // Cleared before the preview is shown, so the next call for this attachment takes the normal
    // way through the file.
    attachment->isPreviewOnly = false;
    co_await previewWithPreviewOnly(message, attachment);
    co_return;
  }
  const auto record = co_await prepareFileInfo(message, fileData);
  // prepareFileInfo drops a path whose file is not valid, so a missing path here means that there
  // is nothing to open. The alert runs detached and this task does not wait for it to be closed.
  if (!record || !record->decryptedPath) {
    previewFunctionsLogger.warning(QStringLiteral("previewAttachment: Missing attachment data"));
    const auto s = l10n::S::current();
    runDetached(showAlertDialog(s->dismiss(), s->missingAttachmentMsg(), nullptr,
                                s->missingAttachmentTitle()),
                QStringLiteral("previewAttachment: alert"));
    co_return;
  }
  if (!openViewerForType(getViewerType(*record), chat, message, record)) {
    previewFunctionsLogger.warning(QStringLiteral("previewAttachment: No viewer for ") +
                                   *record->decryptedPath);
  }
}

// Chooses the viewer call first, logs it, then runs it; returns false when there is none. Videos
// have no viewer here, and the audio, image, markdown and pdf cases also need the installed
// viewers to support the path.
bool openViewerForType(ViewerType type, std::shared_ptr<Chat> chat,
                       std::shared_ptr<ChatMessage> message, std::shared_ptr<FileData> record) {
  AttachmentViewers& viewers = attachmentViewers();
  const QString path = record->decryptedPath.value_or(QString());
  std::function<void()> open;
  QString kind = QStringLiteral("null");
  switch (type) {
    case ViewerType::audio:
      if (viewers.isSupportedAudioFormat(path)) {
        kind = QStringLiteral("showAudioPlayer");
        // Captures by reference, which holds only because `open` is run before this function
        // returns. It must not be stored or queued.
        open = [&] { viewers.showAudioPlayer(message, path); };
      }
      break;
    case ViewerType::image:
      if (viewers.isSupportedImageFormat(path)) {
        kind = QStringLiteral("presentSlideshow");
        open = [&] { viewers.presentSlideshow(chat, message); };
      }
      break;
    case ViewerType::sticker:
      kind = QStringLiteral("presentSlideshow");
      open = [&] { viewers.presentSlideshow(chat, message); };
      break;
    case ViewerType::markdown:
      if (viewers.isSupportedMDFileFormat(path)) {
        kind = QStringLiteral("showMarkdownViewer");
        open = [&] { viewers.showMarkdownViewer(message, record); };
      }
      break;
    case ViewerType::pdf:
      if (viewers.isSupportedPdfFileFormat(path)) {
        kind = QStringLiteral("showPdfViewer");
        open = [&] { viewers.showPdfViewer(message, record); };
      }
      break;
    case ViewerType::video:
      break;
    case ViewerType::unspecified:
      kind = QStringLiteral("showUnsupportedAttachment");
      open = [&] { viewers.showUnsupportedAttachment(message, record); };
      break;
  }
  previewFunctionsLogger.info(QStringLiteral("getViewerForPlatform => ") + kind);
  if (!open) return false;
  open();
  return true;
}

// Returns the record ready for a viewer, or null if none can be found. It changes the record
// object itself: a path without a valid file is removed, and a file with an unsuitable name is
// renamed on disk along with its path.
QCoro::Task<std::shared_ptr<FileData>> prepareFileInfo(std::shared_ptr<ChatMessage> message,
                                                       std::shared_ptr<FileData> fileData) {
  PreviewFileServices& services = previewFileServices();
  std::shared_ptr<FileData> record = fileData;
  const auto attachment = message->attachment();
  if (!record && attachment)
    record = co_await services.getFileRecord(attachment->guid(), message->guid());
  const auto validDecrypted = [&services](const std::shared_ptr<FileData>& candidate) {
    return candidate && candidate->decryptedPath &&
           services.isFileValid(candidate->decryptedPath, true);
  };
  bool valid = validDecrypted(record);
  // Importing is left out while the record is waiting for or undergoing a download or decryption,
  // since a missing decrypted file is to be expected then.
  if (!valid &&
      (!record || !stateIn(record->state, {FileState::shouldDecrypt, FileState::decrypting,
                                           FileState::shouldDownload, FileState::downloading}))) {
    record = co_await services.importAttachmentFileData(message, true);
    valid = validDecrypted(record);
  }
  if (!record) co_return std::shared_ptr<FileData>();
  // In other states the file is not renamed. The record is returned as it is, keeping its path
  // only if the file behind it is valid.
  if (!stateIn(record->state, {FileState::idle, FileState::vanished, FileState::shouldUpload})) {
    if (!valid) record->decryptedPath.reset();
    previewFunctionsLogger.warning(
        QStringLiteral("prepareFileInfo: ") + record->guid() + QStringLiteral(" - noop state ") +
        enumName(record->state) + QStringLiteral(" with ") +
        (valid ? QString() : QStringLiteral("no ")) + QStringLiteral("valid decFile - skipping."));
    co_return record;
  }
  if (!valid) {
    previewFunctionsLogger.warning(QStringLiteral("prepareFileInfo: No valid ") +
                                   record->decryptedPath.value_or(QStringLiteral("null")) +
                                   QStringLiteral(" -> set to null"));
    record->decryptedPath.reset();
    co_return record;
  }
  const QString path = *record->decryptedPath;
  if (path.isEmpty()) co_return record;
  // Trailing dots are cut, so "photo.." becomes "photo" and then gets an extension below. At least
  // one character is kept.
  QString clean = path;
  while (clean.size() > 1 && clean.endsWith(QLatin1Char('.'))) clean.chop(1);
  const QString fileName = QFileInfo(clean).fileName();
  QString newPath = clean;
  // Tests the file name and not the whole path, as a folder such as "x.y" may contain a dot too.
  if (fileName.contains(QLatin1Char('.'))) {
    const QString extension = fileName.mid(fileName.lastIndexOf(QLatin1Char('.')));
    const QString corrected =
        careOfSqueamishPlatform(extension, record->mimeType).value_or(QString());
    // Swaps just the extension: if ".jpeg" is corrected to ".jpg", "/tmp/a.jpeg" keeps its first
    // 11 - 5 = 6 characters and becomes "/tmp/a.jpg". Without a correction the name stays.
    if (!corrected.isEmpty()) newPath = clean.left(clean.size() - extension.size()) + corrected;
  } else {
    const FileMimeTypeExt found = getFileMimeTypeExt(clean, record->mimeType, record->name);
    // The type found for a name without extension also replaces the record's own, so that
    // getViewerType later decides by the same type as the new extension.
    if (!found.mimeType.isEmpty() && record->mimeType != found.mimeType) {
      record->mimeType = found.mimeType;
    }
    newPath = clean + found.extension;
  }
  if (newPath != path) {
    // QFile::rename does not overwrite, so it also fails when a file with the new name exists.
    if (!QFile::rename(path, newPath)) {
      // The old name still holds the file: storing the new one would lose it.
      previewFunctionsLogger.warning(QStringLiteral("prepareFileInfo: rename failed for ") +
                                     record->guid());
      co_return record;
    }
  }
  record->decryptedPath = newPath;
  co_return record;
}

// The MIME type decides first, so a file of type "image/png" is an image whatever its name. The
// path is looked at only when the type gives no answer.
ViewerType getViewerType(const FileData& record) {
  const QString mime = mimeOf(record);
  ViewerType type = ViewerType::unspecified;
  if (mime.startsWith(QLatin1String("audio/"))) {
    // Animated formats are picked out before the general image test, which would match them as
    // well. As stickers they are opened without a format check.
    type = ViewerType::audio;
  } else if (mime == QLatin1String("image/x-lottie") || mime == QLatin1String("image/gif")) {
    type = ViewerType::sticker;
  } else if (mime.startsWith(QLatin1String("image/"))) {
    type = ViewerType::image;
  } else if (mime.startsWith(QLatin1String("video/"))) {
    type = ViewerType::video;
  }
  if (type == ViewerType::unspecified) {
    const QString path = record.decryptedPath.value_or(QString());
    // Compared without regard to case, so "a.pdf" matches too. Markdown depends on the installed
    // viewers: with the default ones such a file stays unspecified.
    if (path.endsWith(QLatin1String(".PDF"), Qt::CaseInsensitive)) {
      type = ViewerType::pdf;
    } else if (attachmentViewers().isSupportedMDFileFormat(path)) {
      type = ViewerType::markdown;
    }
  }
  previewFunctionsLogger.info(QStringLiteral("getViewerType => ") + viewerTypeText(type));
  return type;
}

}  // namespace preview_functions
}  // namespace mervo
