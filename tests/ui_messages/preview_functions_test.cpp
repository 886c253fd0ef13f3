// Attachment previews and the tap loop, over fakes of the file controller and the attachment
// manager and a recording stand-in of the viewers.
#include "ui/messages/preview_functions.h"
#include "functions/file_functions.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/content_type.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"
#include "support/test_paths.h"
#include "support/ui/ui_fixture.h"
#include "ui/media/media_player_functions.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/vector_animation_view.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::preview_functions_test {
namespace {

using namespace preview_functions;

class FakeFiles final : public PreviewFileServices {
 public:
  // Both arguments are ignored, so whatever key is asked for yields the current record. A test
  // that swaps files->record therefore decides what the next lookup finds.
  QCoro::Task<std::shared_ptr<FileData>> getFileRecord(QString, QString) override {
    calls << "get";
    auto found = record;  // a copy: co_return would move the member
    co_return found;
  }
  QCoro::Task<std::shared_ptr<FileData>> importAttachmentFileData(std::shared_ptr<ChatMessage>,
                                                                  bool) override {
    calls << "import";
    auto found = record;
    co_return found;
  }
  QCoro::Task<> fdChanged(std::shared_ptr<FileData> changed, std::optional<FileState> state,
                          bool notify) override {
    // The new state is applied before the log entry is built, so the entry names the state after
    // the change. Without a state the current one is logged: an idle record with no notification
    // gives "fd:idle:-", while a change to shouldDownload with one gives "fd:shouldDownload:n".
    if (state) changed->state = *state;
    calls << QString("fd:%1:%2").arg(enumName(changed->state)).arg(notify ? "n" : "-");
    co_return;
  }
  bool isFileValid(const std::optional<QString>& path, bool) override {
    // QFileInfo reports size 0 for a path that does not exist, so absent and empty files both
    // count as invalid. Tests that need a valid file must write at least one byte.
    return path && QFileInfo(*path).size() > 0;
  }
  QCoro::Task<std::shared_ptr<FileData>> decryptFile(std::shared_ptr<FileData> r) override {
    calls << "decrypt";
    if (afterDecrypt) r->state = *afterDecrypt;
    co_return r;
  }
  QCoro::Task<std::shared_ptr<FileData>> downloadAttachment(std::shared_ptr<ChatMessage>) override {
    calls << "download";
    // The change goes to the shared record, not to a copy, so a test holding the same pointer sees
    // it. With afterDownload unset the download leaves the state as it was.
    if (afterDownload) record->state = *afterDownload;
    auto found = record;
    co_return found;
  }
  QCoro::Task<> optionallyExportToMediaFolder(std::shared_ptr<ChatMessage>,
                                              std::shared_ptr<FileData>) override {
    // The co_return is what makes this body a coroutine and gives the caller a finished task. No
    // entry is logged, so an export does not show up in the expected call strings.
    co_return;
  }
  // Not logged in calls, which lets the busy case of the tap table expect an entirely empty call
  // string.
  bool isTransferRunning(const QString&) override { return busy; }
  QCoro::Task<std::optional<QByteArray>> readFilePreviewFromRecord(QString) override {
    ++previewReads;
    // Reports that no preview is stored, which sends loadFilePreview down its placeholder path.
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<QByteArray>> loadBlob(QString) override {
    auto stored = blob;
    co_return stored;
  }

  std::shared_ptr<FileData> record;
  std::optional<FileState> afterDownload;
  std::optional<FileState> afterDecrypt;
  std::optional<QByteArray> blob;
  bool busy = false;
  int previewReads = 0;
  QStringList calls;
};

// Notes which viewer was asked for instead of showing one. Audio and image formats are judged by
// the real media_player_functions, so those expectations depend on the production format checks;
// Markdown and PDF are judged by simple suffix tests here.
class RecordingViewers final : public AttachmentViewers {
 public:
  bool isSupportedAudioFormat(const QString& path) override {
    return media_player_functions::isSupportedAudioFormat(path);
  }
  bool isSupportedImageFormat(const QString& path) override {
    return media_player_functions::isSupportedImageFormat(path);
  }
  void showAudioPlayer(std::shared_ptr<ChatMessage>, QString) override { opened << "audio"; }
  void presentSlideshow(std::shared_ptr<Chat>, std::shared_ptr<ChatMessage>) override {
    opened << "slideshow";
  }
  bool isSupportedMDFileFormat(const QString& path) override { return path.endsWith(".md"); }
  void showMarkdownViewer(std::shared_ptr<ChatMessage>, std::shared_ptr<FileData>) override {
    opened << "markdown";
  }
  bool isSupportedPdfFileFormat(const QString& path) override {
    // Case is ignored, unlike the Markdown test above, so "/f/A.PDF" counts as a PDF.
    return path.endsWith(".pdf", Qt::CaseInsensitive);
  }
  void showPdfViewer(std::shared_ptr<ChatMessage>, std::shared_ptr<FileData>) override {
    opened << "pdf";
  }
  void showUnsupportedAttachment(std::shared_ptr<ChatMessage>, std::shared_ptr<FileData>) override {
    opened << "unsupported";
  }
  void showImageViewer(std::shared_ptr<ChatMessage>, QString path, bool removeOnClose) override {
    opened << "image";
    imagePath = path;
    // The bytes are read during the call because the path may belong to a temporary file that is
    // to be removed on close. The lambda's QFile is closed again before the call returns, and a
    // file that cannot be opened yields an empty array.
    imageBytes = [&] {
      QFile file(path);
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    removeFileOnClose = removeOnClose;
  }
  QStringList opened;
  QString imagePath;
  QByteArray imageBytes;
  bool removeFileOnClose = false;
};

// Gives each test its own temporary folder, fakes and message. The services and directories are
// installed through free functions and outlive the fixture object, so what SetUp installs TearDown
// has to take back.
class PreviewFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The directories are redirected before ovInitFileFunctions runs, so paths it takes from them
    // lie inside the temporary folder. A failed assertion here skips the test body, but TearDown
    // still runs.
    setPlatformDirectoriesForTests(
        PlatformDirectories{dir.filePath("support"), dir.filePath("cache"), dir.filePath("tmp")});
    ASSERT_TRUE(test::runTask(ovInitFileFunctions()).value_or(false));
    setPreviewFileServices(files);
    setAttachmentViewers(viewers);
    message = std::make_shared<ChatMessage>("chat", "m1", ChatMessageType::regularMessage);
    message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::attachment);
    // The attachment and the record below share the id "a1"; the rename warning checked further
    // down is expected to carry this id.
    attachment = std::make_shared<Attachment>("a1");
    message->setAttachment(attachment);
    files->record = std::make_shared<FileData>("a1");
  }
  void TearDown() override {
    setPreviewFileServices(nullptr);
    setAttachmentViewers(nullptr);
    resetFileFunctionsForTests();
    setPlatformDirectoriesForTests(std::nullopt);
  }
  // Returns the full path of a file in the temporary folder. The QFile goes out of scope on
  // return, which flushes and closes it, so a later size check sees the content; the default
  // content is four bytes and passes isFileValid.
  QString writeFile(const QString& name, const QByteArray& bytes = "data") {
    const QString path = dir.filePath(name);
    QFile file(path);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  // Runs one complete tap on the fixture's message. The callback fails the test when invoked, so
  // every tap also checks that it stays unused. A failed ASSERT leaves only this helper, and the
  // calling test goes on.
  void tap() {
    ASSERT_TRUE(test::runVoidTask(previewTappedAction(
        nullptr, chat, message, [] { ADD_FAILURE() << "the loop calls no change callback"; })));
  }

  QTemporaryDir dir;
  std::shared_ptr<FakeFiles> files = std::make_shared<FakeFiles>();
  std::shared_ptr<RecordingViewers> viewers = std::make_shared<RecordingViewers>();
  std::shared_ptr<Chat> chat = std::make_shared<Chat>("chat", true, ChatType::private_);
  std::shared_ptr<ChatMessage> message;
  std::shared_ptr<Attachment> attachment;
};

// The type's picture is drawn once per type and side: a type at another side gets its own, and
// a type without a picture of its own keeps the bare page.
TEST_F(PreviewFunctionsTest, FileTypePictureByTypeAndSide) {
  // The label text and the pixmap are copied out before the unique_ptr deletes the widget, so the
  // results can be compared after it is gone.
  const auto picture = [](const QString& name, double side) {
    std::unique_ptr<QWidget> widget(fileTypeImageForFilename(name, side));
    auto* label = qobject_cast<QLabel*>(widget.get());
    return std::pair(label->property("fileTypeLabel").toString(), label->pixmap());
  };
  const auto [pdf, small] = picture("report.pdf", 40);
  const auto [again, smallAgain] = picture("other.pdf", 40);
  // Asked for after the 40 pixel picture of the same type, so a picture stored by type alone would
  // come back at the wrong size here.
  const auto [large, big] = picture("report.pdf", 80);
  const auto [none, bare] = picture("notes.zzz", 40);
  EXPECT_EQ(pdf, "PDF");
  EXPECT_EQ(again, "PDF");
  EXPECT_EQ(large, "PDF");
  EXPECT_EQ(none, QString());
  // The size is compared after division by the device pixel ratio. At a ratio of 2 the pixmap
  // holds 80 by 80 real pixels and still reports 40 by 40.
  EXPECT_EQ(small.deviceIndependentSize().toSize(), QSize(40, 40));
  EXPECT_EQ(big.deviceIndependentSize().toSize(), QSize(80, 80));
  EXPECT_EQ(small.toImage(), smallAgain.toImage());
  EXPECT_NE(small.toImage(), bare.toImage());
}

TEST_F(PreviewFunctionsTest, PlaceholderPictureByNameAndMimeType) {
  const QString folder = "rsrc/images/filetypes/";
  struct Case {
    std::optional<QString> name, mime;
    QString picture;
  };
  // A known extension decides first, whatever its case: "Song.MP3" gives mp3.png. An unknown or
  // absent extension falls back to the MIME type, so "notes.weird" with text/plain gives txt.png.
  // The fallback for application types depends on the name: with one the blank page is used,
  // without one the document picture. The vector animation type counts as a movie although it
  // starts with "image/".
  const std::vector<Case> cases = {
      {"report.pdf", "application/pdf", "pdf.png"},
      {"Song.MP3", "audio/mpeg", "mp3.png"},
      {"a.unknownext", "application/x-foo", "_blank.png"},
      {"notes.weird", "text/plain", "txt.png"},
      {"noext", "audio/ogg", "audio.png"},
      {std::nullopt, "image/x-lottie", "movie.png"},
      {std::nullopt, "image/png", "image.png"},
      {std::nullopt, "video/mp4", "video.png"},
      {std::nullopt, "application/zip", "document.png"},
      {std::nullopt, std::nullopt, "document.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.value_or("-").toStdString() + " " + c.mime.value_or("-").toStdString());
    EXPECT_EQ(placeholderAssetKey(c.name, c.mime), folder + c.picture);
  }
  // The exact count has to be adjusted whenever a picture name is added or removed.
  EXPECT_EQ(fileTypePictureNames().size(), 104);
  const QByteArray png =
      test::runTask(createPreviewPlaceholder("x.pdf", "application/pdf")).value();
  // The hexadecimal escape ends after 89 because P is not a hexadecimal digit, so this compares
  // the first four bytes of the PNG signature.
  EXPECT_TRUE(png.startsWith("\x89PNG"));
  EXPECT_EQ(fileTypeAssetKeyForFilename("a.wave"), folder + "wave.png");
  EXPECT_EQ(fileTypeAssetKeyForFilename("d.generic_document"), folder + "document.png");

  // A record without stored preview takes the placeholder and is marked generic; its own
  // preview stays untouched.
  auto record = std::make_shared<FileData>("f");
  record->name = "x.pdf";
  record->mimeType = "application/pdf";
  const QByteArray bytes = test::runTask(loadFilePreview(record, "f", false)).value();
  EXPECT_EQ(bytes, png);
  EXPECT_EQ(record->previewIsGeneric, true);
  EXPECT_FALSE(record->preview);
}

TEST_F(PreviewFunctionsTest, PreviewElementForEveryState) {
  // States whose element does not depend on a decrypted path. Those that are neither listed here
  // nor handled in the loop, such as shouldDownload and deleted, are expected to show
  // needsDownloading.
  const std::map<FileState, QString> expected = {
      {FileState::downloading, "downloading"}, {FileState::shouldDecrypt, "ready"},
      {FileState::decrypting, "ready"},        {FileState::shouldEncrypt, "ready"},
      {FileState::encrypting, "ready"},        {FileState::shouldReCrypt, "ready"},
  };
  // Walks the enum by number, which relies on its values being consecutive from 0 with undefined
  // as the last. A state added before undefined is covered automatically and expects
  // needsDownloading until it is given another element.
  for (int i = 0; i <= static_cast<int>(FileState::undefined); ++i) {
    const auto state = static_cast<FileState>(i);
    SCOPED_TRACE(enumName(state).toStdString());
    FileData record("f");
    record.state = state;
    // The pass without a path must come first, because the same record is reused and keeps the
    // path once it is set.
    for (const bool withPath : {false, true}) {
      if (withPath) record.decryptedPath = "/x/y.bin";
      const PreparedPreview prepared = preparePreviewElement(record);
      QString want = "needsDownloading";
      if (state == FileState::idle || state == FileState::shouldUpload) {
        want = withPath ? "decryptedFile" : "ready";
        // An idle or shouldUpload record claims to have a decrypted file. Without a path that
        // claim is false, so the element is "ready" and the repair flag is raised; with a path the
        // flag stays down.
        EXPECT_EQ(prepared.repairToShouldDecrypt, !withPath);
      } else if (state == FileState::downloadFailedButFileExists || state == FileState::vanished) {
        want = withPath ? "decryptedFile" : "plainPicture";
        EXPECT_FALSE(prepared.repairToShouldDecrypt);
      } else if (expected.contains(state)) {
        want = expected.at(state);
      }
      EXPECT_EQ(previewElementName(prepared.element), want);
    }
  }
  // Building repairs an idle record without path through the controller, with notification.
  test::LogCapture logs;
  auto record = std::make_shared<FileData>("f2");
  record->state = FileState::idle;
  record->mimeType = "video/mp4";
  std::unique_ptr<QWidget> element(filePreviewWidget("k", record, FilePreview()));
  EXPECT_EQ(element->property("previewElement").toString(), "ready");
  EXPECT_TRUE(element->findChild<QWidget*>("play"));
  // The repair goes through a coroutine of the controller, so the test waits for its log entry
  // instead of expecting it as soon as the widget is built.
  ASSERT_TRUE(test::waitUntil([&] { return files->calls.contains("fd:shouldDecrypt:n"); }));
  EXPECT_EQ(logs.count(LogLevel::Warning, "Inconsistent file state while showing file f2"), 1);
}

TEST_F(PreviewFunctionsTest, ADecryptedVectorAnimationPlaysAndABrokenOneShowsItsPreview) {
  for (const bool playable : {true, false}) {
    SCOPED_TRACE(playable);
    auto record = std::make_shared<FileData>(playable ? "good" : "bad");
    record->state = FileState::idle;
    record->mimeType = "image/x-lottie";
    // Both files are JSON, but the second holds no animation. Since both records are idle and have
    // a path, the element name is the same and only the widget class tells the outcomes apart.
    record->decryptedPath = playable ? test::testDataDir() + "/animations/dot.json"
                                     : test::testDataDir() + "/model/chat_message.json";
    FilePreview preview;
    preview.width = 120;
    preview.height = 120;
    std::unique_ptr<QWidget> element(filePreviewWidget("k", record, preview));
    EXPECT_EQ(element->property("previewElement").toString(), "decryptedFile");
    auto* animation = qobject_cast<VectorAnimationView*>(element.get());
    EXPECT_EQ(animation != nullptr, playable);
    if (animation) {
      EXPECT_TRUE(animation->isPlaying());
    }
  }
}

TEST_F(PreviewFunctionsTest, AdjustedSettingsOnDesktopAndPhone) {
  QWidget view;
  view.resize(400, 300);
  std::optional<FilePreview> none;
  // The empty optional is filled by the call, and the returned reference points into it, so it is
  // valid only as long as none keeps its value.
  FilePreview& fresh = adjustFilePreviewSettings(&view, none, {30}, MessagePreviewType::normal);
  EXPECT_EQ(fresh.width, 120);  // 160 lowered to 400 x 30 / 100
  EXPECT_EQ(fresh.flex, 30);
  EXPECT_EQ(fresh.fit, "contain");
  EXPECT_EQ(&fresh, &*none);  // changed in place

  std::optional<FilePreview> narrow = FilePreview();
  narrow->width = 50;
  narrow->height = 900;
  // The width limit is 400 x 30 / 100 = 120, and 50 is already below it. The two flex entries
  // differ, so picking the second one would show up as 50 instead of 30.
  adjustFilePreviewSettings(&view, narrow, {30, 50}, MessagePreviewType::small,
                            QList<int>{600, 100});
  EXPECT_EQ(narrow->width, 50);  // never raised
  EXPECT_EQ(narrow->fit, "none");
  // Without a root layout this counts as a desktop: the first entries, height capped at 300.
  EXPECT_EQ(narrow->flex, 30);
  EXPECT_EQ(narrow->height, 300);

  // A view not placed yet is a window of Qt's default 640 px: the screen's width counts instead.
  QWidget unplaced;
  std::optional<FilePreview> wide = FilePreview();
  wide->width = 300;
  adjustFilePreviewSettings(&unplaced, wide, {30}, MessagePreviewType::normal);
  // Counting the default 640 pixels would give 640 x 30 / 100 = 192. With the screen, a width of
  // 800 gives 240, and from 1000 upwards the limit is at least 300, so the preset width stays.
  const int screenLimit = QGuiApplication::primaryScreen()->availableGeometry().width() * 30 / 100;
  EXPECT_EQ(wide->width, std::min(300, screenLimit));
}

TEST_F(PreviewFunctionsTest, ViewerChoiceByTypeAndPath) {
  struct Case {
    QString mime, path, opened;
  };
  // An empty last column means no viewer opens. Audio and PNG also need a supported extension,
  // whereas image/gif opens the slideshow with any extension tried here. Without a MIME type the
  // path alone decides, as for notes.md.
  const std::vector<Case> cases = {
      {"audio/mpeg", "/f/a.mp3", "audio"},
      {"audio/mpeg", "/f/a.xyz", ""},
      {"image/png", "/f/a.png", "slideshow"},
      {"image/png", "/f/a.raw", ""},
      {"image/gif", "/f/a.anything", "slideshow"},
      {"video/mp4", "/f/a.mp4", ""},
      {"application/pdf", "/f/A.PDF", "pdf"},
      {"", "/f/notes.md", "markdown"},
      {"application/zip", "/f/a.zip", "unsupported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mime.toStdString() + " " + c.path.toStdString());
    viewers->opened.clear();
    auto record = std::make_shared<FileData>("f");
    // An empty string in the table stands for a record whose MIME type is not set at all.
    if (!c.mime.isEmpty()) record->mimeType = c.mime;
    record->decryptedPath = c.path;
    const bool opened = openViewerForType(getViewerType(*record), chat, message, record);
    // The return value must agree with what was recorded: false exactly when no viewer was opened.
    EXPECT_EQ(opened, !c.opened.isEmpty());
    EXPECT_EQ(viewers->opened.join(','), c.opened);
  }
}

TEST_F(PreviewFunctionsTest, TapLoopTable) {
  // Real files are needed because the fake's isFileValid looks at the size on disk.
  const QString encrypted = writeFile("enc.bin");
  const QString decrypted = writeFile("dec.pdf");
  struct Case {
    const char* name;
    FileState start;
    bool encryptedFile, decryptedFile, busy;
    std::optional<FileState> afterDownload, afterDecrypt;
    QString calls, opened;
    FileState end;
  };
  // The stale download, a downloading state with no transfer running, is only reset, and it takes
  // another tap to download. In the decrypt case the download puts the state back to shouldDecrypt
  // while there is still no encrypted file; the loop has to stop there, or it would download
  // forever. A busy attachment ends the tap before the record is even fetched.
  const std::vector<Case> cases = {
      {"stale download",
       FileState::downloading,
       false,
       false,
       false,
       {},
       {},
       "get fd:shouldDownload:n",
       "",
       FileState::shouldDownload},
      {"next tap downloads",
       FileState::shouldDownload,
       false,
       true,
       false,
       FileState::idle,
       {},
       "get download fd:idle:- ",
       "pdf",
       FileState::idle},
      {"decrypt without encrypted file downloads once",
       FileState::shouldDecrypt,
       false,
       false,
       false,
       FileState::shouldDecrypt,
       {},
       "get fd:shouldDownload:n download",
       "",
       FileState::shouldDecrypt},
      {"ready file opens its viewer",
       FileState::idle,
       true,
       true,
       false,
       {},
       {},
       "get fd:idle:-",
       "pdf",
       FileState::idle},
      {"deleted does nothing",
       FileState::deleted,
       false,
       false,
       false,
       {},
       {},
       "get import",
       "",
       FileState::deleted},
      {"busy attachment does nothing",
       FileState::downloading,
       false,
       false,
       true,
       {},
       {},
       "",
       "",
       FileState::downloading},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fakes are shared by all rows, so their logs and settings are renewed for each one;
    // otherwise entries of an earlier row would leak into the comparison.
    files->calls.clear();
    viewers->opened.clear();
    files->busy = c.busy;
    files->afterDownload = c.afterDownload;
    files->afterDecrypt = c.afterDecrypt;
    auto record = std::make_shared<FileData>("a1");
    record->state = c.start;
    record->mimeType = "application/pdf";
    if (c.encryptedFile) record->encryptedPath = encrypted;
    if (c.decryptedFile) record->decryptedPath = decrypted;
    // The fake hands out this same object, so the end state can be read from the local pointer
    // after the tap.
    files->record = record;
    tap();
    // Both sides are trimmed, so a trailing blank in a table entry does not matter.
    EXPECT_EQ(files->calls.join(' ').trimmed(), c.calls.trimmed());
    EXPECT_EQ(viewers->opened.join(','), c.opened);
    EXPECT_EQ(record->state, c.end);
  }
}

TEST_F(PreviewFunctionsTest, PrepareFileInfoGivesTheDecryptedFileItsExtension) {
  auto record = files->record;
  record->state = FileState::idle;
  record->mimeType = "application/pdf";
  record->decryptedPath = writeFile("plain");
  auto prepared = test::runTask(prepareFileInfo(message, record)).value();
  EXPECT_EQ(prepared->decryptedPath, dir.filePath("plain.pdf"));
  EXPECT_TRUE(QFile::exists(dir.filePath("plain.pdf")));

  // Trailing dots are dropped before the extension is added, giving "dots.pdf" and not
  // "dots....pdf".
  record->decryptedPath = writeFile("dots...");
  prepared = test::runTask(prepareFileInfo(message, record)).value();
  EXPECT_EQ(prepared->decryptedPath, dir.filePath("dots.pdf"));

  // The sender's name decides the extension unless no file system would take it.
  for (const auto& [name, extension] : std::vector<std::pair<QString, QString>>{
           {"a.b?", ".pdf"}, {"a.b:c", ".pdf"}, {"x.webmanifest", ".webmanifest"}}) {
    SCOPED_TRACE(name.toStdString());
    // "b?" and "b:c" contain characters that some file systems refuse, so the MIME type supplies
    // ".pdf". "webmanifest" is acceptable and wins even though the MIME type says PDF.
    EXPECT_EQ(getFileMimeTypeExt("/d/file", QString("application/pdf"), name).extension, extension);
  }

  // A rename that fails keeps the path that still holds the file.
  test::LogCapture logs;
  const QString blocked = writeFile("blocked");
  // A directory with content occupies the target name, so the file can neither be renamed onto it
  // nor take its place.
  ASSERT_TRUE(QDir(dir.path()).mkpath("blocked.pdf/inner"));
  record->decryptedPath = blocked;
  prepared = test::runTask(prepareFileInfo(message, record)).value();
  EXPECT_EQ(prepared->decryptedPath, blocked);
  EXPECT_EQ(logs.count(LogLevel::Warning, "prepareFileInfo: rename failed for a1"), 1);
}

TEST_F(PreviewFunctionsTest, PreviewOnlyWritesATemporaryFileForTheImageViewer) {
  test::UiFixture ui;
  attachment->isPreviewOnly = true;
  attachment->preview = QByteArray("preview-bytes");
  // The bytes come from the attachment itself, and the record has no decrypted path. The viewer
  // must therefore receive a file written for this call, placed under the cache folder and flagged
  // for removal on close.
  ASSERT_TRUE(test::runVoidTask(previewAttachment(nullptr, chat, message, files->record)));
  EXPECT_FALSE(attachment->isPreviewOnly);
  EXPECT_EQ(viewers->opened, QStringList{"image"});
  EXPECT_TRUE(viewers->removeFileOnClose);
  EXPECT_EQ(viewers->imageBytes, "preview-bytes");
  EXPECT_TRUE(viewers->imagePath.startsWith(dir.filePath("cache")));
  EXPECT_TRUE(files->calls.isEmpty());  // no record is prepared for a preview-only file
}

TEST_F(PreviewFunctionsTest, MissingDataShowsTheAlert) {
  test::UiFixture ui;
  test::LogCapture logs;
  // Idle without a decrypted path, and the attachment is not preview-only, so there is nothing
  // that could be shown.
  files->record->state = FileState::idle;
  ASSERT_TRUE(test::runVoidTask(previewAttachment(nullptr, chat, message, files->record)));
  EXPECT_EQ(logs.count(LogLevel::Warning, "previewAttachment: Missing attachment data"), 1);
  // The task has already finished while the alert is still open, so the alert is not awaited by
  // previewAttachment and the test has to wait for it separately.
  ASSERT_TRUE(
      test::waitUntil([] { return AlertDialogService::instance().topAlert().has_value(); }));
  EXPECT_EQ(AlertDialogService::instance().topAlert()->title, "Attachment data missing");
  // Answers the alert so that it does not stay open in the service, which is reached through a
  // shared instance and not owned by this test.
  EXPECT_TRUE(AlertDialogService::instance().press(AlertDialogButton::defaultButton));
}

}  // namespace
}  // namespace mervo::preview_functions_test
