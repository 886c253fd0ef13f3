/*
 * Runs the file controller against scripted transfers and preview sources and checks what is left
 * on disk and in the file record. A download test puts encrypted content into the transfers, makes
 * a record, runs the task to its end and then compares state, paths and the offsets the stream was
 * asked to start from. Preview tests replace the source through the controller's hooks and read
 * the cached result back. The controller is a singleton, so hooks must be set before the call they
 * are meant for. The last tests cover the import of attachments from stored messages.
 */
#include "controller/file_fixture.h"
#include "functions/guid_functions.h"
#include "middleware/preferences/preferences_manager.h"
#include "model/attachment.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/edit_or_delete_message.h"
#include "security/openssl_cli.h"

#include <QBuffer>
#include <QFuture>
#include <QImage>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace mervo::test::file_controller_test {
namespace {

// Resuming works in whole chunks, so the expected sizes below are multiples of this. Contents that
// are cut after two chunks have to be longer than that.
constexpr qint64 kChunk = kAttachmentChunkSize;

class FileControllerTest : public FileTest {
 protected:
  FileController& files() { return FileController::instance(); }

  // Passes no declared size, so the size check stays out of these tests. A task that ends without
  // a value counts as a failed download.
  bool download(const std::shared_ptr<FileData>& record, bool isGroup,
                std::optional<QByteArray> iv) {
    return runTask(files().downloadAttachmentFile(record, isGroup, iv, messageKey)).value_or(false);
  }
};

// A cut stream keeps its partial file only where no account key can test it (the failure path
// decrypts what is left with that key); the second attempt has the key again.
TEST_F(FileControllerTest, PrivateDownloadResumesAfterACut) {
  const QString guid = ovNewGuid();
  const QByteArray plain = randomBytes(9'000'000);
  transfers->stored[guid] = privateContent(plain);
  auto record = newRecord(guid);

  models.accounts->crypto.reset();
  // The stream breaks off after two full chunks, which leaves a partial file whose length is a
  // chunk boundary, as resuming requires.
  transfers->cutAfterChunks = 2;
  EXPECT_FALSE(download(record, false, messageIv));
  EXPECT_EQ(record->state, FileState::downloadFailed);
  EXPECT_EQ(QFileInfo(downloadPath(guid)).size(), 2 * kChunk);
  EXPECT_EQ(record->transferSize, 2 * kChunk);

  // Signing in again brings back the account key, which the finished file needs for its encryption
  // at rest.
  models.signIn(QString::fromLatin1(kMe));
  transfers->cutAfterChunks = -1;
  EXPECT_TRUE(download(record, false, messageIv));
  // One entry per attempt: the second asks only for what follows the two chunks on disk. A second
  // 0 would mean a new start.
  EXPECT_EQ(transfers->startIndexes, (std::vector<qint64>{0, 2 * kChunk}));
  EXPECT_EQ(record->state, FileState::idle);
  EXPECT_EQ(record->encryptedPath, attachmentPath(guid));
  // Neither the partial file nor its backup may stay behind after a success.
  EXPECT_FALSE(QFileInfo::exists(downloadPath(guid)));
  EXPECT_FALSE(QFileInfo::exists(downloadPath(guid) + ".bak"));
  EXPECT_EQ(plainOf(record), plain);
  ASSERT_TRUE(record->decryptedPath);
  EXPECT_EQ(readAll(*record->decryptedPath), plain);
}

// The declared size holds the stream to the sizes its cipher text can have: the plain size or
// the padded one (as this client declares it). 5 MB under "11 B" fails before most of it is
// written, through the failure path.
TEST_F(FileControllerTest, ADeclaredSizeMustMatchTheStream) {
  const QByteArray plain = randomBytes(5'000'000);
  // The cipher text is padded to whole blocks of 16 bytes. As 5,000,000 is a multiple of 16, a
  // full block is added and this is 5,000,016; the last case, 5,000,017, then fits neither allowed
  // size.
  const qint64 cipher = privateContent(plain).size();
  for (const qint64 declared : {qint64(plain.size()), cipher, qint64(11), cipher + 1}) {
    SCOPED_TRACE(declared);
    // A new GUID for each size, so no file or record of the round before can be resumed.
    const QString guid = ovNewGuid();
    transfers->stored[guid] = privateContent(plain);
    auto record = newRecord(guid);
    const bool matches = declared == plain.size() || declared == cipher;
    EXPECT_EQ(
        runTask(files().downloadAttachmentFile(record, false, messageIv, messageKey, declared))
            .value_or(false),
        matches);
    if (matches) {
      EXPECT_EQ(plainOf(record), plain);
    } else {
      EXPECT_NE(record->state, FileState::idle);
      // Less than one chunk may have been counted when the download is given up; a size that was
      // never set counts as 0.
      EXPECT_LT(record->transferSize.value_or(0), kChunk);
    }
  }
}

TEST_F(FileControllerTest, GroupDownloadResumesWithTheFirstAttemptsIv) {
  const QString guid = ovNewGuid();
  const QByteArray plain = randomBytes(9'000'000);
  transfers->stored[guid] = groupContent(plain);
  auto record = newRecord(guid);

  models.accounts->crypto.reset();
  transfers->cutAfterChunks = 2;
  EXPECT_FALSE(download(record, true, std::nullopt));
  // The IV is not part of the file.
  EXPECT_EQ(QFileInfo(downloadPath(guid)).size(), 2 * kChunk - 16);
  // The record has to keep the IV: the second attempt starts behind it and does not receive it
  // again.
  EXPECT_EQ(record->receivedIv, groupIv);

  models.signIn(QString::fromLatin1(kMe));
  transfers->cutAfterChunks = -1;
  EXPECT_TRUE(download(record, true, std::nullopt));
  EXPECT_EQ(transfers->startIndexes, (std::vector<qint64>{0, 2 * kChunk}));
  EXPECT_EQ(record->state, FileState::idle);
  EXPECT_EQ(plainOf(record), plain);
}

TEST_F(FileControllerTest, GroupStreamWithoutIvDecryptsWithZeroBytes) {
  // Delivers the whole content in one chunk and never calls the IV callback.
  class NoIvStream : public StreamTransfers {
   public:
    QCoro::Task<DownloadFileResponse> downloadFile(QString guid, bool, DownloadChunkCallback chunk,
                                                   DownloadIvCallback, qint64) override {
      auto handing = chunk(guid, content.size(), content);
      co_await std::move(handing);
      co_return DownloadFileResponse::ok;
    }
    QByteArray content;
  };
  auto stream = std::make_shared<NoIvStream>();
  const QByteArray plain = randomBytes(1000);
  // Encrypted with a zero IV, while the call below passes messageIv. Correct plain text thus shows
  // that a group download does not use the IV handed in by the caller.
  stream->content = AesCrypto(messageKey, QByteArray(16, '\0')).encryptBytes(plain);
  FileControllerHooks hooks;
  hooks.transfers = stream;
  files().setHooks(hooks);
  auto record = newRecord(ovNewGuid());
  EXPECT_TRUE(download(record, true, messageIv));
  EXPECT_EQ(plainOf(record), plain);
}

TEST_F(FileControllerTest, PartialFilesThatCannotResumeStartAgain) {
  const QByteArray plain = randomBytes(9'000'000);
  struct Case {
    bool isGroup;
    qint64 transferSize;
    qint64 fileLength;
  };
  // Not at a chunk boundary, a group file without its first IV, or a file of another length.
  for (const Case c :
       {Case{false, 2 * kChunk - 16, 2 * kChunk - 16}, Case{false, kChunk - 1, kChunk - 1},
        Case{false, 2 * kChunk, 5}, Case{true, 2 * kChunk - 16, 2 * kChunk - 16}}) {
    const QString guid = ovNewGuid();
    transfers->stored[guid] = c.isGroup ? groupContent(plain) : privateContent(plain);
    // The list grows with each download, so it is emptied to show this case's attempt alone.
    transfers->startIndexes.clear();
    auto record = newRecord(guid);
    record->transferSize = c.transferSize;
    // Filler that is no valid cipher text: if the download were appended to it, the plain text
    // below would not match.
    writeAll(downloadPath(guid), QByteArray(c.fileLength, 'x'));
    EXPECT_TRUE(download(record, c.isGroup, messageIv)) << c.transferSize;
    EXPECT_EQ(transfers->startIndexes, std::vector<qint64>{0}) << c.transferSize;
    EXPECT_EQ(plainOf(record), plain) << c.transferSize;
  }
}

TEST_F(FileControllerTest, FailedDownloadRestoresTheEarlierFile) {
  const QString guid = ovNewGuid();
  transfers->stored[guid] = privateContent(randomBytes(6'000'000));
  // An earlier file that the account key reads.
  const QByteArray earlier = accountCrypto().encryptBytes("earlier content");
  writeAll(downloadPath(guid), earlier);
  auto record = newRecord(guid);
  transfers->cutAfterChunks = 1;
  LogCapture logs;
  EXPECT_FALSE(download(record, false, messageIv));
  // The bytes of the cut stream must not remain: the earlier file is back under its own name, and
  // no backup is left beside it.
  EXPECT_EQ(readAll(downloadPath(guid)), earlier);
  EXPECT_FALSE(QFileInfo::exists(downloadPath(guid) + ".bak"));
  EXPECT_EQ(record->state, FileState::downloadFailedButFileExists);
  EXPECT_TRUE(
      logs.messages().contains("downloadAttachmentFile: Error: DownloadFileResponse.grpcError"));

  // Nothing earlier and nothing the key reads: the file goes.
  const QString other = ovNewGuid();
  transfers->stored[other] = privateContent(randomBytes(6'000'000));
  auto second = newRecord(other);
  // The cut after one chunk is still set from above, so this download fails in the same way.
  EXPECT_FALSE(download(second, false, messageIv));
  EXPECT_FALSE(QFileInfo::exists(downloadPath(other)));
  EXPECT_EQ(second->state, FileState::vanished);
}

TEST_F(FileControllerTest, StreamResults) {
  const QString guid = ovNewGuid();
  auto record = newRecord(guid);
  transfers->answer = DownloadFileResponse::gone;
  EXPECT_FALSE(download(record, false, messageIv));
  // A file the server no longer has makes the download fail, but the record stays in the state it
  // got when the download began.
  EXPECT_EQ(record->state, FileState::downloading);

  // Announced more than it sent.
  transfers->answer.reset();
  // Ends with ok after announcing 100 bytes and handing over 40, so only the comparison of the two
  // totals can notice the loss.
  class ShortStream : public StreamTransfers {
   public:
    QCoro::Task<DownloadFileResponse> downloadFile(QString guid, bool, DownloadChunkCallback chunk,
                                                   DownloadIvCallback, qint64) override {
      auto handing = chunk(guid, 100, QByteArray(40, 'x'));
      co_await std::move(handing);
      co_return DownloadFileResponse::ok;
    }
  };
  FileControllerHooks hooks;
  hooks.transfers = std::make_shared<ShortStream>();
  files().setHooks(hooks);
  LogCapture logs;
  EXPECT_FALSE(download(record, false, messageIv));
  EXPECT_EQ(record->state, FileState::downloadFailed);
  EXPECT_TRUE(logs.messages().contains(
      "downloadAttachmentFile: transferSize (40) < totalTransferSize (100)"));
}

TEST_F(FileControllerTest, ReEncryptedFileReadsBackWithTheOpensslTool) {
  const QString guid = ovNewGuid();
  const QByteArray plain = randomBytes(100'000);
  // A private message without IV: 16 zero bytes stand in.
  transfers->stored[guid] = AesCrypto(messageKey, QByteArray(16, '\0')).encryptBytes(plain);
  auto record = newRecord(guid);
  // An assertion, because the encrypted path is dereferenced below and is needed for the tool's
  // arguments.
  ASSERT_TRUE(download(record, false, std::nullopt));
  const auto crypto = accountCrypto();
  // The check uses a second implementation: the tool decrypts the stored file with the account's
  // key and IV, so an error made alike in the controller's encryption and decryption would still
  // show.
  const CliResult out =
      runOpenssl({"enc", "-d", "-aes-256-cbc", "-K", QString::fromLatin1(crypto.key().toHex()),
                  "-iv", QString::fromLatin1(crypto.iv()->toHex()), "-in", *record->encryptedPath});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.out, plain);
}

TEST_F(FileControllerTest, LookupReportsAMissingDecryptedCopy) {
  const QString guid = ovNewGuid();
  auto record = newRecord(guid);
  record->state = FileState::idle;
  // A path to a file that was never written. The lookup has to notice this, clear the path and ask
  // for decryption again instead of handing out an idle record.
  record->decryptedPath = env.path("cache/gone.txt");
  runTask(files().putFileRecord(record.get()));
  const auto found = runTask(files().getFileRecord(guid)).value_or(nullptr);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->state, FileState::shouldDecrypt);
  EXPECT_FALSE(found->decryptedPath);
}

TEST_F(FileControllerTest, ValidityTestsTheNamedFile) {
  const QString empty = env.path("empty");
  const QString full = env.path("full");
  writeAll(empty, {});
  writeAll(full, "x");
  // With both paths given the second one decides: here it names the file with content, in the next
  // line the empty one.
  EXPECT_TRUE(FileController::isFileValid(empty, full));
  // The third argument has the invalid file removed, which is why the empty file is gone
  // afterwards.
  EXPECT_FALSE(FileController::isFileValid(full, empty, true));
  EXPECT_FALSE(QFileInfo::exists(empty));
  EXPECT_FALSE(FileController::isFileValid());
}

class FixedPreviews : public FilePreviewSource {
 public:
  // Has to be set again before each load that should give a picture; nullopt stands for a source
  // without a preview.
  std::optional<QByteArray> bytes;
  // Counts attempts, including those that give no bytes.
  int loads = 0;
  QCoro::Task<std::optional<QByteArray>> loadFilePreview(std::shared_ptr<FileData>, bool) override {
    ++loads;
    co_return bytes;
  }
};

QByteArray png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST_F(FileControllerTest, PreviewSizes) {
  auto previews = std::make_shared<FixedPreviews>();
  FileControllerHooks hooks;
  hooks.previews = previews;
  hooks.previewWidthLimit = 300;
  files().setHooks(hooks);
  struct Case {
    std::optional<QByteArray> bytes;
    int width;
    int height;
    bool image;
  };
  // Neither side goes below 160. 1000 x 100 shrinks by 0.3 to 300 x 30 and gets the height 160;
  // 100 x 1000 grows by 1.6 to 160 x 1600, as only the width is limited to 300. Bytes that are no
  // picture give a box of 160 x 160 without an image.
  for (const auto& c : {Case{png(1000, 100), 300, 160, true}, Case{png(100, 1000), 160, 1600, true},
                        Case{QByteArray("not a picture"), 160, 160, false}}) {
    previews->bytes = c.bytes;
    auto record = newRecord(ovNewGuid());
    runTask(files().putFileRecord(record.get()));
    const auto preview = files().getFilePreviewSync(record->guid());
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width, c.width);
    EXPECT_EQ(preview->height, c.height);
    EXPECT_EQ(!preview->image.isNull(), c.image);
    EXPECT_EQ(preview->fit, "contain");
  }
}

// Qt's raster engine hands parts of a paint to its global pool and waits for them: a decode
// queued there would hold up the frame. With every thread of that pool taken, a preview still
// decodes. (A large picture's smooth scaling still lends short parts to that pool; this one is
// below Qt's split size.)
TEST_F(FileControllerTest, PreviewsDecodeOutsideQtsGlobalPool) {
  auto previews = std::make_shared<FixedPreviews>();
  FileControllerHooks hooks;
  hooks.previews = previews;
  hooks.previewWidthLimit = 300;
  files().setHooks(hooks);
  QThreadPool* global = QThreadPool::globalInstance();
  QSemaphore gate;
  std::vector<QFuture<void>> busy;
  // One blocking task per thread fills the pool, so a decode queued there could not start before
  // the gate opens.
  for (int i = 0; i < global->maxThreadCount(); ++i) {
    busy.push_back(QtConcurrent::run(global, [&gate] { gate.acquire(); }));
  }
  previews->bytes = png(240, 180);
  auto record = newRecord(ovNewGuid());
  PendingTask<bool> put(files().putFileRecord(record.get()));
  const bool decoded = put.wait(std::chrono::seconds(5));
  // Opened before the assertions: one that fails leaves the test, and the blocked tasks hold a
  // reference to the local gate.
  gate.release(int(busy.size()));
  for (auto& future : busy) future.waitForFinished();
  // If the first wait ran out, the put is given time to finish now that the pool is free. The next
  // line still reports that it was late.
  ASSERT_TRUE(decoded || put.wait());
  EXPECT_TRUE(decoded);
  const auto preview = files().getFilePreviewSync(record->guid());
  ASSERT_TRUE(preview);
  // 240 is below the width limit of 300, so the picture keeps its size.
  EXPECT_EQ(preview->image.size(), QSize(240, 180));
}

// The pictures are held at the size their box draws them, and only as many as the budget takes:
// the least recently used leave first and come back decoded when asked for again.
TEST_F(FileControllerTest, PreviewsAreHeldAtTheirBoxSizeWithinABudget) {
  auto previews = std::make_shared<FixedPreviews>();
  // 600 x 400 is scaled to the limit of 300 x 200; at 4 bytes a pixel that is 240,000 bytes.
  const qint64 onePreview = 300 * 200 * 4;
  FileControllerHooks hooks;
  hooks.previews = previews;
  hooks.previewWidthLimit = 300;
  // Room for two and a half, 600,000 bytes: two previews take 480,000, a third would make 720,000
  // and forces one out.
  hooks.previewCacheBytes = onePreview * 5 / 2;
  files().setHooks(hooks);
  const auto put = [&] {
    previews->bytes = png(600, 400);  // the source's answer is moved out at each load
    auto record = newRecord(ovNewGuid());
    runTask(files().putFileRecord(record.get()));
    return record->guid();
  };
  const QString a = put();
  const QString b = put();
  // Reading a preview counts as a use. This makes b the least recently used one, although a was
  // stored first.
  const auto held = files().getFilePreviewSync(a);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->image.size(), QSize(300, 200));
  EXPECT_EQ(QSize(held->width, held->height), QSize(300, 200));
  const QString c = put();
  // These look-ups set the order for the next step as well: a is read before c, so a is the one to
  // leave when b returns.
  EXPECT_TRUE(files().getFilePreviewSync(a));
  EXPECT_FALSE(files().getFilePreviewSync(b));
  EXPECT_TRUE(files().getFilePreviewSync(c));
  EXPECT_LE(files().previewCacheBytes(), onePreview * 5 / 2);
  // Asked for again, the dropped one is built anew, and the least recently used one goes.
  previews->bytes = png(600, 400);
  // Looking up the record builds the missing preview again, and the task is run to its end before
  // the cache is read.
  ASSERT_TRUE(runTask(files().getFileRecord(b)).value_or(nullptr));
  EXPECT_TRUE(files().getFilePreviewSync(b));
  EXPECT_FALSE(files().getFilePreviewSync(a));
  EXPECT_EQ(files().previewCacheBytes(), 2 * onePreview);
}

// Every look-up of a record (a driver's dump reads them all) would try a failed preview again.
TEST_F(FileControllerTest, APreviewThatCannotBeBuiltIsTriedAgainOnlyWhenTheFileChanges) {
  auto previews = std::make_shared<FixedPreviews>();
  FileControllerHooks hooks;
  hooks.previews = previews;
  files().setHooks(hooks);
  const LogCapture logs;
  const auto failures = [&] {
    return logs.count(LogLevel::Warning,
                      QStringLiteral("_prepareAndCachePreview: Could not build"));
  };
  auto record = newRecord(ovNewGuid());
  const QString guid = record->guid();
  runTask(files().putFileRecord(record.get()));
  // The put has already tried once and failed; three look-ups must add neither a load nor a
  // warning.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(runTask(files().getFileRecord(guid)).value_or(nullptr));
  EXPECT_EQ(previews->loads, 1);
  EXPECT_EQ(failures(), 1);
  const auto preview = files().getFilePreviewSync(guid);
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->image.isNull());

  // A changed file is tried again, and once it has a picture the preview is built.
  auto changed = *runTask(files().getFileRecord(guid));
  // A different size is enough to make the file count as changed, even though the source still has
  // no picture.
  changed->decryptedSize = 42;
  runVoidTask(files().fdChanged(changed, std::nullopt, false));
  runTask(files().getFileRecord(guid));
  runTask(files().getFileRecord(guid));
  // Two look-ups after the change cost only one more attempt.
  EXPECT_EQ(previews->loads, 2);
  EXPECT_EQ(failures(), 2);
  // The bytes now come with the record itself, while the preview source still gives none.
  changed->preview = png(200, 200);
  runVoidTask(files().fdChanged(changed, std::nullopt, false));
  runTask(files().getFileRecord(guid));
  EXPECT_EQ(failures(), 2);
  EXPECT_FALSE(files().getFilePreviewSync(guid)->image.isNull());
}

// The two paths choose the case for the import: an attachment file, a decrypted copy, or neither.
// The files themselves are up to the test.
std::shared_ptr<ChatMessage> messageWithAttachment(const QString& attachmentGuid,
                                                   std::optional<QString> localPath,
                                                   std::optional<QString> decryptedPath) {
  auto message = std::make_shared<ChatMessage>(ovNewGuid(GuidType::account),
                                               ovNewGuid(GuidType::privateMessage),
                                               ChatMessageType::regularMessage);
  message->senderGuid = ovNewGuid(GuidType::account);
  message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::attachment);
  auto attachment = std::make_shared<Attachment>(attachmentGuid);
  attachment->name = QStringLiteral("report.pdf");
  attachment->contentType = QStringLiteral("application/pdf");
  attachment->setLocalPath(localPath);
  attachment->decryptedPath = decryptedPath;
  message->setAttachment(attachment);
  return message;
}

// Deletion is expressed through the edit history, which is replaced by a single delete command.
// The message must already have its data object.
void markDeleted(ChatMessage& message) {
  EditOrDeleteMessage command;
  command.action = EditOrDeleteMessageAction::delete_;
  message.chatMessageData->editHistory = std::vector<EditOrDeleteMessage>{command};
}

TEST_F(FileControllerTest, ImportEndStates) {
  // A deleted message whose attachment file is there.
  const QString kept = ovNewGuid();
  // The file exists, so the state deleted checked below can come only from the message and not
  // from a missing file.
  writeAll(attachmentPath(kept), "cipher");
  auto deleted = messageWithAttachment(kept, ovUuidFromGuid(kept), std::nullopt);
  markDeleted(*deleted);
  auto record = runTask(files().importAttachmentFileData(deleted)).value_or(nullptr);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, FileState::deleted);
  EXPECT_TRUE(record->accessRights.endsWith("rw"));

  // Neither the attachment file nor a decrypted copy.
  const QString missing = ovNewGuid();
  record = runTask(files().importAttachmentFileData(
                       messageWithAttachment(missing, std::nullopt, std::nullopt)))
               .value_or(nullptr);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, FileState::shouldDownload);
  EXPECT_FALSE(record->encryptedPath);

  // Only a decrypted copy.
  const QString plainOnly = ovNewGuid();
  const QString copy = env.path("cache/plain.pdf");
  writeAll(copy, "plain");
  // A readable copy does not make up for the missing attachment file: the state is vanished, yet
  // the copy is still measured, 5 bytes for "plain".
  record = runTask(files().importAttachmentFileData(
                       messageWithAttachment(plainOnly, std::nullopt, copy)))
               .value_or(nullptr);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, FileState::vanished);
  EXPECT_EQ(record->decryptedSize, 5);
}

TEST_F(FileControllerTest, FullImportWaitsOutCouplingAndRestore) {
  for (const AppState phase : {AppState::couplingDevice, AppState::backupRestore}) {
    ApplicationState::instance().setApplicationState(phase);
    runVoidTask(files().importAllFilesForAllChats(true));
    // Neither key may be written in these phases, since they would mark a refresh as done that did
    // not take place.
    EXPECT_FALSE(PreferencesManager::instance().containsKey("InitialDatabaseRefreshPerformed"));
    EXPECT_FALSE(PreferencesManager::instance().containsKey("LastRefreshDate"));
  }
}

}  // namespace
}  // namespace mervo::test::file_controller_test
