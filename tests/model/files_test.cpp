/*
 * Exercises a file record that encrypts a working copy, decrypts it into the cache directory, and
 * reports each state change to a file controller. A mutex on the record lets one operation run at
 * a time, and a watchdog turns a state that stays busy too long into a failure. The tests run
 * against fake services with real files in a test directory, and a fake clock drives the watchdog.
 * They check the resulting state together with the paths, the files on disk and the lock, because
 * a failure must leave all of these consistent.
 */
#include "model/files.h"

#include "model/model_test_util.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace mervo::files_test {
namespace {

using namespace test;
using namespace std::chrono_literals;
using S = FileState;

// Opening with WriteOnly truncates, so a second call replaces the content. The file is closed when
// the QFile goes out of scope, so the bytes are written out before the helper returns. ASSERT_TRUE
// needs a void function and leaves only this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

// EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that returns a value. If
// opening fails, the test is marked failed and the result is empty.
QByteArray readFile(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

// The record and the cipher are taken by value so that the coroutine frame owns them while it is
// suspended. The flag is only pointed to and must outlive the coroutine.
QCoro::Task<> decryptAndFlag(std::shared_ptr<FileData> record, AesCrypto crypto, bool* finished) {
  co_await record->decrypt(crypto);
  *finished = true;
}

// Holds the fake services and one working cipher, with a 32-byte key and a 16-byte initialization
// vector, that the tests share as their valid key.
class FileDataTest : public ::testing::Test {
 protected:
  QString path(const char* name) { return fakes.directories->path(QLatin1String(name)); }

  FakeModelServices fakes;
  AesCrypto local{QByteArray(32, 'L'), QByteArray(16, 'l')};
};

TEST_F(FileDataTest, NewRecordAndJson) {
  FileData fresh(kAttachmentGuid);
  EXPECT_EQ(fresh.state, S::undefined);
  EXPECT_EQ(fresh.type, FileType::regular);
  EXPECT_EQ(fresh.accessRights, QString());
  EXPECT_EQ(fresh.previewIsGeneric, false);
  // The watchdog tests below build their clock steps on this default of five seconds.
  EXPECT_EQ(fresh.watchdogTime, 5s);

  fresh.ownerGuid = kMessageGuid;
  fresh.creationDate = 1'709'632'800'000;
  fresh.state = S::downloadFailedButFileExists;
  fresh.accessRights = QStringLiteral("erw");
  fresh.mimeType = QStringLiteral("image/png");
  fresh.encryptedPath = QStringLiteral("/a/enc");
  fresh.preview = QByteArrayLiteral("pv");
  fresh.key = QByteArray(32, 'k');  // transient
  const Json json = fresh.toJson();
  // The preview is written as Base64, "pv" becoming cHY=, and unset values appear as null. The key
  // set above must not show up here.
  EXPECT_EQ(
      toJsonText(json),
      QStringLiteral(R"({"guid":")") + kAttachmentGuid + QStringLiteral(R"(","ownerGuid":")") +
          kMessageGuid +
          QStringLiteral(
              R"(","creationDate":1709632800000,"type":"regular","state":"downloadFailedButFileExists",)"
              R"("accessRights":"erw","name":null,"mimeType":"image/png","decryptedSize":null,"reference":null,)"
              R"("encryptedPath":"/a/enc","encryptedForExportPath":null,"decryptedPath":null,"stateMessage":null,)"
              R"("previewIsGeneric":false,"preview":"cHY="})"));
  const auto back = FileData::fromJson(json);
  EXPECT_EQ(toJsonText(back->toJson()), toJsonText(json));
  EXPECT_FALSE(back->key.has_value());
  // The database row differs from the JSON: it names the encrypted path encPath and leaves the
  // preview null although the record has one.
  EXPECT_EQ(back->toDbColumns()["encPath"], "/a/enc");
  EXPECT_TRUE(back->toDbColumns()["preview"].is_null());

  const auto minimal = FileData::fromJson(parseJson(QByteArrayLiteral(R"({"guid":"g"})")));
  // A missing previewIsGeneric stays null, whereas a newly built record starts with false.
  EXPECT_FALSE(minimal->previewIsGeneric.has_value());
  EXPECT_EQ(minimal->state, S::undefined);
  EXPECT_EQ(minimal->accessRights, QString());
  // A missing state falls back to undefined, but an unknown state name is an error.
  EXPECT_THROW(FileData::fromJson(parseJson(QByteArrayLiteral(R"({"guid":"g","state":"busy"})"))),
               JsonReadError);

  // Every state name, also of the states no operation sets, reads back.
  ASSERT_EQ(enumValues<S>().size(), 23u);
  for (const S state : enumValues<S>()) {
    FileData record(QStringLiteral("g"));
    record.state = state;
    EXPECT_EQ(FileData::fromJson(record.toJson())->state, state);
  }
  EXPECT_EQ(FileData::stateToString(S::shouldCalculatePreviewImage),
            QStringLiteral("shouldCalculatePreviewImage"));
  EXPECT_EQ(enumLogText(S::vanished), QStringLiteral("FileState.vanished"));
}

TEST_F(FileDataTest, AccessLetters) {
  FileData f(kAttachmentGuid);
  f.accessRights = QStringLiteral("rw");
  // The rights work as a set of letters. A new letter goes to the front, so "rw" becomes "erw" and
  // then "Eerw", and setting one twice adds nothing. Case matters: E stands for exported, e for
  // exportable.
  f.setExportable(true);
  EXPECT_EQ(f.accessRights, QStringLiteral("erw"));
  f.setExportable(true);
  EXPECT_EQ(f.accessRights, QStringLiteral("erw"));
  f.setExported(true);
  EXPECT_EQ(f.accessRights, QStringLiteral("Eerw"));
  f.setExportable(false);
  EXPECT_EQ(f.accessRights, QStringLiteral("Erw"));
  EXPECT_TRUE(f.exported());
  EXPECT_FALSE(f.exportable());
  f.accessRights = QStringLiteral("sMss");
  // Clearing a right removes every occurrence of its letter, so "sMss" shrinks to "M".
  f.setShareable(false);
  EXPECT_EQ(f.accessRights, QStringLiteral("M"));
  EXPECT_TRUE(f.enforceWatermark());
  // A capital S must not count as the lower-case letter that makes a file shareable.
  for (const char* letters : {"S", "rwS"}) {
    f.accessRights = QLatin1String(letters);
    EXPECT_FALSE(f.shareable()) << letters;
  }
}

TEST_F(FileDataTest, EncryptPreconditions) {
  test::LogCapture logs;
  auto f = std::make_shared<FileData>(kAttachmentGuid);
  // The checks run in a fixed order: first the decrypted file, then the target path. Without a
  // usable decrypted file the state asks for a decryption and is not a failure.
  EXPECT_FALSE(*runTask(f->encrypt(local)));
  EXPECT_EQ(f->state, S::shouldDecrypt);
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("encrypt: No decFile null")), 1);

  f->decryptedPath = path("empty");
  writeFile(*f->decryptedPath, QByteArray());
  // An existing but empty file is treated like a missing one.
  EXPECT_FALSE(*runTask(f->encrypt(local)));
  EXPECT_EQ(f->state, S::shouldDecrypt);

  writeFile(*f->decryptedPath, QByteArrayLiteral("plain"));
  EXPECT_FALSE(*runTask(f->encrypt(local)));
  EXPECT_EQ(f->state, S::encryptFailed);
  // The size is recorded before the missing target path stops the run; "plain" has 5 bytes.
  EXPECT_EQ(f->decryptedSize, 5);
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("encrypt: No encryptedPath available!")),
            1);
  // The early exits have to release the lock too, or the next operation on this record would wait
  // forever.
  EXPECT_FALSE(f->mutex.isLocked());
  // Each step was reported to the file controller, none with a notification.
  EXPECT_EQ(fakes.fileController->notifications(), 0);
  EXPECT_EQ(fakes.fileController->changes.back().newState, S::encryptFailed);
}

TEST_F(FileDataTest, EncryptAndDecryptRoundTrip) {
  auto f = std::make_shared<FileData>(kAttachmentGuid);
  f->name = QStringLiteral("report.PDF");
  f->mimeType = QStringLiteral("application/pdf");
  f->decryptedPath = path("plain");
  f->encryptedPath = path("enc.bin");
  writeFile(*f->decryptedPath, QByteArrayLiteral("document"));
  ASSERT_TRUE(*runTask(f->encrypt(local)));
  EXPECT_EQ(f->state, S::idle);
  EXPECT_EQ(f->encryptedPath, path("enc.bin"));
  // Decrypting the bytes independently of the record shows that the file holds the cipher text and
  // nothing around it.
  EXPECT_EQ(local.decryptBytes(readFile(path("enc.bin"))), QByteArrayLiteral("document"));
  // One successful run stores the record once; the decryption below brings the count to 2.
  EXPECT_EQ(fakes.fileController->puts, 1);
  EXPECT_FALSE(f->mutex.isLocked());

  ASSERT_TRUE(*runTask(f->decrypt(local)));
  EXPECT_EQ(f->state, S::idle);
  // The working copy is named after the UUID within the record's guid, not after the file's own
  // name, and it replaces the earlier decrypted path.
  const QString expected =
      QDir::toNativeSeparators(*fakes.directories->cacheDirectory() + QLatin1Char('/') +
                               ovUuidFromGuid(kAttachmentGuid) + ".pdf");
  EXPECT_EQ(f->decryptedPath, expected);
  EXPECT_EQ(readFile(expected), QByteArrayLiteral("document"));
  EXPECT_EQ(f->decryptedSize, 8);
  EXPECT_EQ(fakes.fileController->puts, 2);
  // A second run overwrites the earlier working copy.
  ASSERT_TRUE(*runTask(f->decrypt(local)));
  EXPECT_EQ(f->decryptedPath, expected);
}

TEST_F(FileDataTest, AFailedEncryptionKeepsTheOldEncryptedFile) {
  auto f = std::make_shared<FileData>(kAttachmentGuid);
  f->decryptedPath = path("plain");
  writeFile(*f->decryptedPath, QByteArrayLiteral("new content"));
  f->encryptedPath = path("enc.bin");
  writeFile(path("enc.bin"), QByteArrayLiteral("old cipher"));
  // AES accepts keys of 16, 24 or 32 bytes, so a key of 31 bytes makes the encryption itself fail
  // after the preconditions have passed.
  const AesCrypto broken(QByteArray(31, 'k'), QByteArray(16, 'i'));
  EXPECT_FALSE(*runTask(f->encrypt(broken)));
  EXPECT_EQ(f->state, S::encryptFailed);
  EXPECT_EQ(f->encryptedPath, path("enc.bin"));
  EXPECT_EQ(readFile(path("enc.bin")), QByteArrayLiteral("old cipher"));
  // The two files are the plain text and the old cipher text; a temporary file left by the failed
  // run would be a third.
  EXPECT_EQ(QDir(fakes.directories->root.path()).entryList(QDir::Files).size(), 2);  // no leftovers
  EXPECT_FALSE(f->mutex.isLocked());

  // Without an earlier file, the path stays cleared.
  QFile::remove(path("enc.bin"));
  f->encryptedPath = path("enc.bin");
  EXPECT_FALSE(*runTask(f->encrypt(broken)));
  EXPECT_FALSE(f->encryptedPath.has_value());

  // A successful run replaces an existing file.
  writeFile(path("enc.bin"), QByteArrayLiteral("old cipher"));
  // The failed run above cleared the path, so it has to be set again.
  f->encryptedPath = path("enc.bin");
  ASSERT_TRUE(*runTask(f->encrypt(local)));
  EXPECT_EQ(local.decryptBytes(readFile(path("enc.bin"))), QByteArrayLiteral("new content"));
}

TEST_F(FileDataTest, DecryptFailures) {
  auto f = std::make_shared<FileData>(kAttachmentGuid);
  // This marker shows which failures touch the decrypted path. A vanished source leaves it alone,
  // while a decryption that was tried and failed clears it.
  f->decryptedPath = QStringLiteral("/kept");
  EXPECT_FALSE(*runTask(f->decrypt(local)));
  EXPECT_EQ(f->state, S::vanished);
  f->encryptedPath = path("empty.bin");
  writeFile(path("empty.bin"), QByteArray());
  EXPECT_FALSE(*runTask(f->decrypt(local)));
  EXPECT_EQ(f->state, S::vanished);
  EXPECT_EQ(f->decryptedPath, QStringLiteral("/kept"));

  // 32 bytes are two whole AES blocks, so the length alone does not rule the content out.
  writeFile(path("garbage.bin"), QByteArray(32, 'g'));
  f->encryptedPath = path("garbage.bin");
  EXPECT_FALSE(*runTask(f->decrypt(local)));
  EXPECT_EQ(f->state, S::decryptFailed);
  EXPECT_FALSE(f->decryptedPath.has_value());

  // A decryption that gives an empty file: both paths cleared, the file deleted. The first
  // block of a full padding block's cipher text is the cipher text of the empty text.
  writeFile(path("zero.bin"), local.encryptBytes(QByteArray(16, '\x10')).left(16));
  // Decrypted, the block is sixteen bytes of value 16, which the padding rule strips completely,
  // leaving 0 bytes of text.
  f->encryptedPath = path("zero.bin");
  f->mimeType = QStringLiteral("text/plain");
  EXPECT_FALSE(*runTask(f->decrypt(local)));
  // An empty result makes the local cipher text useless, so the record asks for a new download.
  EXPECT_EQ(f->state, S::shouldDownload);
  EXPECT_FALSE(f->decryptedPath.has_value());
  EXPECT_FALSE(f->encryptedPath.has_value());
  EXPECT_FALSE(QFile::exists(*fakes.directories->cacheDirectory() + QLatin1Char('/') +
                             ovUuidFromGuid(kAttachmentGuid) + ".txt"));
  EXPECT_FALSE(f->mutex.isLocked());

  // A GUID from outside that would climb out of the cache names no working copy.
  auto climbing = std::make_shared<FileData>(QStringLiteral("8:{../climbed}"));
  climbing->encryptedPath = path("good.bin");
  // The cipher text and the key are both good here, so only the guid can cause the failure.
  writeFile(path("good.bin"), local.encryptBytes(QByteArrayLiteral("secret")));
  EXPECT_FALSE(*runTask(climbing->decrypt(local)));
  EXPECT_EQ(climbing->state, S::decryptFailed);
  EXPECT_FALSE(climbing->decryptedPath.has_value());
  EXPECT_FALSE(QFile::exists(*fakes.directories->cacheDirectory() + QStringLiteral("/../climbed")));
}

TEST_F(FileDataTest, OneOperationAtATime) {
  auto f = std::make_shared<FileData>(kAttachmentGuid);
  auto held = f->mutex.tryLock();
  ASSERT_TRUE(held.ownsLock());
  bool done = false;
  // A QCoro task starts running at once, so by the time this call returns it is already waiting
  // for the lock.
  auto waiting = decryptAndFlag(f, local, &done);
  EXPECT_FALSE(done);
  EXPECT_EQ(f->state, S::undefined);  // not started while another operation holds the lock
  held.unlock();
  // The waiting task may be resumed later than the unlock call, hence the polling. The record has
  // no encrypted path, so reaching vanished proves that the decryption really ran.
  EXPECT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(f->state, S::vanished);
}

TEST_F(FileDataTest, WatchdogMarksALongBusyStateFailed) {
  FakeClock clock;
  auto f = std::make_shared<FileData>(kAttachmentGuid);
  test::LogCapture logs;
  runVoidTask(f->_setState(S::encrypting, false));
  // Stopping one millisecond short and then adding it pins the limit: the alarm comes at exactly
  // 5000 ms.
  clock.advance(4999ms);
  EXPECT_EQ(f->state, S::encrypting);
  clock.advance(1ms);
  EXPECT_EQ(f->state, S::encryptFailed);
  // The state was set without a notification, so the one counted here comes from the watchdog.
  EXPECT_EQ(fakes.fileController->notifications(), 1);
  EXPECT_EQ(logs.count(LogLevel::Warning,
                       QStringLiteral("Watchdog alarm for ") + kAttachmentGuid +
                           QStringLiteral(": FileState.encrypting -> FileState.encryptFailed")),
            1);

  // A record that left its busy state in time is left alone.
  runVoidTask(f->_setState(S::decrypting, false));
  runVoidTask(f->_setState(S::idle, false));
  // Six seconds pass the limit, yet the count stays at 1 because the record was idle by then.
  clock.advance(6s);
  EXPECT_EQ(f->state, S::idle);
  EXPECT_EQ(fakes.fileController->notifications(), 1);
}

// Both runs use the same busy state, so comparing states is not enough for an old alarm to know
// that its run is over. The first alarm falls due at 5 s, while the second run, begun at 3 s, has
// until 8 s.
TEST_F(FileDataTest, AnEarlierRunsWatchdogDoesNotFailALaterRun) {
  FakeClock clock;
  auto f = std::make_shared<FileData>(kAttachmentGuid);
  runVoidTask(f->_setState(S::encrypting, false));  // run 1 at 0 s
  clock.advance(1s);
  runVoidTask(f->_setState(S::idle, false));
  clock.advance(2s);
  runVoidTask(f->_setState(S::encrypting, false));  // run 2 at 3 s
  clock.advance(2500ms);                            // past run 1's 5 s
  // The clock stands at 5.5 s, and the second run has been busy for only 2.5 s.
  EXPECT_EQ(f->state, S::encrypting);
  EXPECT_EQ(fakes.fileController->notifications(), 0);
  clock.advance(2500ms);  // 5 s after run 2's last stroke
  EXPECT_EQ(f->state, S::encryptFailed);
  EXPECT_EQ(fakes.fileController->notifications(), 1);
}

TEST_F(FileDataTest, RecordsThroughTheFileController) {
  auto record = std::make_shared<FileData>(kAttachmentGuid);
  fakes.fileController->records[kAttachmentGuid] = record;
  // The very same object comes back, not a copy, so holders of one guid share its state and mutex.
  // An unknown guid gives null.
  EXPECT_EQ(*runTask(FileData::fromDb(kAttachmentGuid)), record);
  EXPECT_EQ(*runTask(FileData::fromDb(QStringLiteral("other"))), nullptr);
  EXPECT_TRUE(*runTask(record->toDb()));
  // After this call the record itself is in the new state, and the controller has seen one
  // notification.
  runVoidTask(record->notifyFileController(S::uploading, true));
  EXPECT_EQ(record->state, S::uploading);
  EXPECT_EQ(fakes.fileController->notifications(), 1);
}

}  // namespace
}  // namespace mervo::files_test
