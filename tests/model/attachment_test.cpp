/*
 * Checks how an attachment handles its encrypted stored file and its plain working copy. The
 * stored file lies in the account's attachments directory under a bare file name;
 * decryptAttachment turns it into a copy in the cache directory and keeps the place in
 * decryptedPath. encryptedForSending takes that copy and encrypts it anew with the key of a
 * message. All tests share a fixture of fake services that is signed in from the start, because
 * the attachments directory belongs to an account. Failed decryption is reported as false together
 * with a log entry, so the tests check both.
 */
#include "model/attachment.h"

#include "model/chat_message.h"
#include "model/model_test_util.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace mervo::attachment_test {
namespace {

using namespace test;

// 1024 * 1024 bytes. The limit is inclusive: content of exactly this size is still encrypted in
// memory, and one byte more goes to a file.
constexpr qint64 kLimit = 1'048'576;

// Opening with WriteOnly truncates, so writing to the same path again replaces the old content.
// The file is closed when the QFile goes out of scope. ASSERT_TRUE needs a function that returns
// void.
void writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

// This returns a value, so it can only use EXPECT_TRUE: a failed open marks the test as failed and
// the caller still goes on.
QByteArray readFile(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

class AttachmentTest : public ::testing::Test {
 protected:
  // localPath() gives nothing without a signed-in account, so the sign-in has to come before a
  // test touches stored files.
  AttachmentTest() { fakes.signIn(kMyGuid); }

  QString attachmentsDir() { return *fakes.directories->attachmentsDirectory(kMyGuid); }

  // A stored attachment: `plain` encrypted with the account's local key in the attachments
  // directory.
  std::shared_ptr<Attachment> stored(const QByteArray& plain,
                                     const QString& guid = kAttachmentGuid) {
    // The file names are fixed, so a second call within one test reuses both paths; only one
    // stored attachment can be in play at a time.
    const QString encrypted = QDir(attachmentsDir()).filePath(QStringLiteral("stored.bin"));
    const QString source = fakes.directories->path(QStringLiteral("plain.src"));
    writeFile(source, plain);
    EXPECT_TRUE(*runTask(fakes.accounts->crypto->encryptFile(source, encrypted)));
    auto a = std::make_shared<Attachment>(guid);
    // Only the file name is kept of this path. It resolves again because the file lies directly in
    // the attachments directory.
    a->setLocalPath(encrypted);
    return a;
  }

  FakeModelServices fakes;
};

TEST_F(AttachmentTest, LocalPathKeepsTheFileName) {
  // A backslash takes precedence: the path is cut after the last one, and a slash counts only if
  // there is none, so a\b/c becomes b/c and not c. A separator at the very start does not lead to
  // a cut, and one at the very end leaves an empty name.
  const struct {
    std::optional<QString> given;
    std::optional<QString> stored;
  } cases[] = {
      {QStringLiteral("C:\\Users\\x\\att\\abc.bin"), QStringLiteral("abc.bin")},
      {QStringLiteral("dir/x.png"), QStringLiteral("x.png")},
      {QStringLiteral("a\\b/c"), QStringLiteral("b/c")},
      {QStringLiteral("\\only"), QStringLiteral("\\only")},
      {QStringLiteral("/only"), QStringLiteral("/only")},
      {QStringLiteral("dir\\"), QString()},
      {QStringLiteral("plain"), QStringLiteral("plain")},
      {std::nullopt, std::nullopt},
  };
  // One attachment goes through all the cases, so the null at the end also shows that a path set
  // earlier can be cleared.
  Attachment a(kAttachmentGuid);
  for (const auto& c : cases) {
    a.setLocalPath(c.given);
    EXPECT_EQ(a.contentPath, c.stored) << c.given.value_or(QStringLiteral("null")).toStdString();
  }
  a.setLocalPath(QStringLiteral("name.bin"));
  EXPECT_EQ(a.localPath(),
            QDir::toNativeSeparators(attachmentsDir() + QStringLiteral("/name.bin")));

  // The constructor's path stays whole until localPath is read.
  Attachment raw(kAttachmentGuid);
  raw.contentPath = QStringLiteral("x/y/z.bin");
  raw.localPath();
  // Reading has a side effect: localPath() shortens contentPath itself, here from x/y/z.bin to
  // z.bin.
  EXPECT_EQ(raw.contentPath, QStringLiteral("z.bin"));
}

TEST_F(AttachmentTest, WithoutAccountThereIsNoLocalPath) {
  fakes.signOut();
  Attachment a(kAttachmentGuid);
  a.setLocalPath(QStringLiteral("file.bin"));
  EXPECT_FALSE(a.localPath().has_value());
  const Json json = a.toJson();
  EXPECT_EQ(json["contentPath"], "file.bin");
  EXPECT_TRUE(json["localPath"].is_null());
  // The contentPath written to JSON is not taken over on reading: it holds file.bin, yet with a
  // null localPath the new attachment has no path.
  EXPECT_FALSE(Attachment::fromJson(json)->contentPath.has_value());
  // The number of keys and the place of localPath at the end are part of the written format, so a
  // new field has to be counted in here.
  EXPECT_EQ(json.size(), 21u);
  EXPECT_EQ(std::prev(json.end()).key(), "localPath");
}

TEST_F(AttachmentTest, ReaderDefaults) {
  const auto a = Attachment::fromJson(
      parseJson(QByteArrayLiteral(R"({"guid":"6:{a}","size":10.9,"accessRights":{},"iv":"??"})")));
  EXPECT_EQ(a->type, AttachmentType::unspecified);
  // The fraction is cut off, not rounded, so 10.9 gives 10 and not 11.
  EXPECT_EQ(a->size, 10);
  // An iv text that cannot be decoded reads as absent and does not make the whole attachment fail.
  EXPECT_FALSE(a->iv.has_value());
  EXPECT_FALSE(a->isDownloaded || a->requiresUpload || a->hasPreview || a->isPreviewOnly);
  // An empty object still yields access rights: the three permissions are on, the watermark
  // restriction is off and there is no deleting date.
  const auto& rights = *a->accessRights;
  EXPECT_TRUE(rights.forwardAllowed && rights.exportAllowed && rights.dataroomSaveAllowed);
  EXPECT_FALSE(rights.watermarkedViewOnly);
  EXPECT_FALSE(rights.deletingDate.has_value());
  EXPECT_EQ(
      toJsonText(rights.toJson()),
      QStringLiteral(
          R"({"forwardAllowed":true,"exportAllowed":true,"watermarkedViewOnly":false,"dataroomSaveAllowed":true,"deletingDate":null})"));
  // The reader is not lenient everywhere: a missing guid, an unknown type word and a number in
  // place of the name are errors.
  EXPECT_THROW(Attachment::fromJson(parseJson(QByteArrayLiteral(R"({"type":"file"})"))),
               JsonReadError);
  EXPECT_THROW(Attachment::fromJson(parseJson(QByteArrayLiteral(R"({"guid":"g","type":"pdf"})"))),
               JsonReadError);
  EXPECT_THROW(Attachment::fromJson(parseJson(QByteArrayLiteral(R"({"guid":"g","name":3})"))),
               JsonReadError);
}

TEST_F(AttachmentTest, MarkedDownloaded) {
  Attachment a(kAttachmentGuid);
  EXPECT_FALSE(a.isMarkedDownloaded());
  a.isPreviewOnly = true;
  EXPECT_TRUE(a.isMarkedDownloaded());
  // With the preview flag off again, it is the file written below that makes the attachment count
  // as downloaded.
  a.isPreviewOnly = false;
  a.setLocalPath(QStringLiteral("present.bin"));
  writeFile(*a.localPath(), "x");
  EXPECT_TRUE(a.isMarkedDownloaded());
}

TEST_F(AttachmentTest, EncryptionForSendingAtTheInMemoryLimit) {
  const AesCrypto messageCrypto(QByteArray(32, 'm'), QByteArray(16, 'i'));
  // The two sizes lie on either side of the switch from memory to file: 1048576 bytes come back in
  // info->bytes, 1048577 bytes through info->path.
  for (const qint64 size : {kLimit, kLimit + 1}) {
    SCOPED_TRACE(size);
    const QByteArray plain(size, 'p');
    auto a = std::make_shared<Attachment>(kAttachmentGuid);
    a->decryptedPath = fakes.directories->path(QStringLiteral("plain"));
    writeFile(*a->decryptedPath, plain);

    ChatMessage privateMessage(kPartnerGuid, kMessageGuid, ChatMessageType::regularMessage);
    privateMessage.key = messageCrypto.key();
    privateMessage.iv = messageCrypto.iv();
    const auto info = *runTask(a->encryptedForSending(privateMessage, kLimit));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->inFile, size > kLimit);
    // A private message brings its own iv, which is used as it is, so no iv is handed back and
    // there is no prefix to send.
    EXPECT_FALSE(info->iv.has_value());
    EXPECT_FALSE(info->ivPrefix);
    if (info->inFile) {
      ASSERT_TRUE(info->path.has_value());
      EXPECT_FALSE(info->bytes.has_value());
      // The encrypted file is placed directly in the cache directory, apart from the stored
      // attachments.
      EXPECT_EQ(QFileInfo(*info->path).dir().path(), *fakes.directories->cacheDirectory());
      EXPECT_EQ(messageCrypto.decryptBytes(readFile(*info->path)), plain);
    } else {
      EXPECT_FALSE(info->path.has_value());
      EXPECT_EQ(messageCrypto.decryptBytes(*info->bytes), plain);
    }

    ChatMessage groupMessage(kGroupGuid, kGroupMessageGuid, ChatMessageType::regularMessage);
    // No iv is set here. For a group message encryptedForSending makes a new one and hands it back
    // with ivPrefix set, because without it the data could not be decrypted.
    groupMessage.key = messageCrypto.key();
    const auto group = *runTask(a->encryptedForSending(groupMessage, kLimit));
    ASSERT_TRUE(group.has_value());
    ASSERT_TRUE(group->iv.has_value());
    EXPECT_EQ(group->iv->size(), 16);
    EXPECT_NE(*group->iv, *messageCrypto.iv());
    EXPECT_TRUE(group->ivPrefix);
    const AesCrypto groupCrypto(messageCrypto.key(), group->iv);
    // The group result follows the same size limit, so the cipher text is fetched from wherever
    // this round put it.
    const QByteArray cipher = group->inFile ? readFile(*group->path) : *group->bytes;
    EXPECT_EQ(groupCrypto.decryptBytes(cipher), plain);
  }
}

TEST_F(AttachmentTest, EncryptionForSendingNeedsKeysAndAMessageKind) {
  auto a = std::make_shared<Attachment>(kAttachmentGuid);
  a->decryptedPath = fakes.directories->path(QStringLiteral("plain"));
  writeFile(*a->decryptedPath, "data");
  test::LogCapture logs;
  // The partner, the type, the key and the iv would all do for a private message, so the message
  // GUID alone decides that there is no result. This case is silent, unlike the missing key and iv
  // below.
  ChatMessage other(kPartnerGuid, QStringLiteral("1000:{j}"), ChatMessageType::regularMessage);
  other.key = QByteArray(32, 'k');
  other.iv = QByteArray(16, 'i');
  EXPECT_FALSE(runTask(a->encryptedForSending(other, kLimit))->has_value());
  EXPECT_TRUE(logs.records().empty());

  ChatMessage noKey(kPartnerGuid, kMessageGuid, ChatMessageType::regularMessage);
  EXPECT_FALSE(runTask(a->encryptedForSending(noKey, kLimit))->has_value());
  EXPECT_EQ(logs.count(LogLevel::Severe, QStringLiteral("Key for encrypting outgoing is null")), 1);
  // With the key in place the next check is reached, which finds that a private message still has
  // no iv.
  noKey.key = QByteArray(32, 'k');
  EXPECT_FALSE(runTask(a->encryptedForSending(noKey, kLimit))->has_value());
  EXPECT_EQ(
      logs.count(LogLevel::Severe, QStringLiteral("IV for encrypting the attachment is null")), 1);

  // No working copy and nothing to decrypt it from.
  auto gone = std::make_shared<Attachment>(kAttachmentGuid);
  EXPECT_FALSE(runTask(gone->encryptedForSending(other, kLimit))->has_value());
}

TEST_F(AttachmentTest, DecryptionMakesAWorkingCopyOnce) {
  auto a = stored(QByteArrayLiteral("picture bytes"));
  // The name carries a Windows path and capitals to show what happens to each: the path is dropped
  // from the name, and the extension is lowercased for the working copy, while the name itself
  // keeps its .JPG.
  a->name = QStringLiteral("C:\\pics\\Holiday.JPG");
  ASSERT_TRUE(*runTask(a->decryptAttachment()));
  const QString expected =
      QDir::toNativeSeparators(*fakes.directories->cacheDirectory() + QLatin1Char('/') +
                               ovUuidFromGuid(kAttachmentGuid) + ".jpg");
  EXPECT_EQ(a->decryptedPath, expected);
  EXPECT_EQ(readFile(expected), QByteArrayLiteral("picture bytes"));
  EXPECT_EQ(a->name, QStringLiteral("Holiday.JPG"));

  // The working copy is reused, even after the stored file is gone.
  QFile::remove(*a->localPath());
  test::LogCapture logs;
  EXPECT_TRUE(*runTask(a->decryptAttachment()));
  EXPECT_TRUE(logs.contains(QStringLiteral("decryptAttachment: decPath = ")));
  EXPECT_FALSE(logs.contains(QStringLiteral("is gone")));

  // Now both files are gone. The attempt has to fail, and decryptedPath is cleared so that it no
  // longer points to a missing file.
  QFile::remove(expected);
  EXPECT_FALSE(*runTask(a->decryptAttachment()));
  EXPECT_EQ(
      logs.count(LogLevel::Shout, QStringLiteral("decryptAttachment: Encrypted attachment at ")),
      1);
  EXPECT_FALSE(a->decryptedPath.has_value());
}

TEST_F(AttachmentTest, NamesFromOutsideNeverLeaveTheirFolders) {
  // A sender's GUID and name must not place the working copy outside the cache.
  const QString cache = *fakes.directories->cacheDirectory();
  // The stored file itself is valid, so it is the GUID that makes decryption fail. Taken as a file
  // name, the part in braces would lead from the cache directory into a neighbouring folder.
  auto a = stored(QByteArrayLiteral("plain text of the sender"),
                  QStringLiteral("6:{../elsewhere/dropped}"));
  a->name = QStringLiteral("run.desktop");
  EXPECT_FALSE(*runTask(a->decryptAttachment()));
  EXPECT_FALSE(a->decryptedPath.has_value());
  EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/../elsewhere/dropped.desktop")));
  // Not even the folder may have been created on the way.
  EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/../elsewhere")));

  // A stored name keeps to the attachments folder.
  Attachment b(kAttachmentGuid);
  // The names are put into contentPath directly, without setLocalPath. A name that still has a
  // leading separator, or that is . or .., gives no path at all.
  for (const char* name : {"/passwd", "\\only", "..", "."}) {
    b.contentPath = QString::fromUtf8(name);
    EXPECT_FALSE(b.localPath().has_value()) << name;
  }
  // Here the cut after the last slash leaves passwd, which is an ordinary name inside the
  // attachments folder.
  b.setLocalPath(QStringLiteral("../../etc/passwd"));
  EXPECT_EQ(b.localPath(), QDir::toNativeSeparators(attachmentsDir() + QStringLiteral("/passwd")));
}

TEST_F(AttachmentTest, AFailedDecryptionLeavesNoPlainText) {
  auto a = stored(QByteArray(18000, 'p'));
  QFile encrypted(*a->localPath());
  ASSERT_TRUE(encrypted.open(QIODevice::ReadWrite));
  // This removes exactly one AES block from the end, so most of the content is still intact and
  // part of it could already be written out before the error is noticed.
  ASSERT_TRUE(encrypted.resize(encrypted.size() - 16));
  encrypted.close();
  EXPECT_FALSE(*runTask(a->decryptAttachment()));
  EXPECT_FALSE(a->decryptedPath.has_value());
  // Hidden files are listed too, so a partial copy left under a dotted temporary name would also
  // be found.
  EXPECT_TRUE(
      QDir(*fakes.directories->cacheDirectory()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(AttachmentTest, DecryptionFailures) {
  // One capture runs through the whole test, so each count also includes the earlier steps. The
  // steps are told apart by log level and message text.
  test::LogCapture logs;
  Attachment noPath(kAttachmentGuid);
  EXPECT_FALSE(*runTask(noPath.decryptAttachment()));
  EXPECT_EQ(logs.count(LogLevel::Warning, QStringLiteral("decryptAttachment: No Local path")), 1);

  Attachment empty(kAttachmentGuid);
  empty.setLocalPath(QStringLiteral("empty.bin"));
  writeFile(*empty.localPath(), QByteArray());
  EXPECT_FALSE(*runTask(empty.decryptAttachment()));
  EXPECT_EQ(logs.count(LogLevel::Shout, QStringLiteral("decryptAttachment: ")), 1);

  Attachment garbage(kAttachmentGuid);
  garbage.setLocalPath(QStringLiteral("garbage.bin"));
  // 33 bytes is 2 * 16 + 1 and thus not a whole number of AES blocks.
  writeFile(*garbage.localPath(), QByteArray(33, 'g'));
  EXPECT_FALSE(*runTask(garbage.decryptAttachment()));
  EXPECT_EQ(
      logs.count(LogLevel::Warning, QStringLiteral("decryptAttachment: Error decrypting file")), 1);

  // This has to come last, because from here on the fixture's account has no crypto. The
  // attachment still has its path and file, so the missing crypto is what stops it.
  fakes.accounts->crypto.reset();
  EXPECT_FALSE(*runTask(garbage.decryptAttachment()));
  EXPECT_EQ(logs.count(LogLevel::Severe,
                       QStringLiteral("decryptAttachment: account crypto = null - abort!")),
            1);
}

TEST_F(AttachmentTest, WorkingCopyNamesSettleTypeAndName) {
  // A known extension in the name sets the type, even if it was file before: Clip.MOV gives .mov
  // and albumVideo. Without a name the content type supplies both, and application/pdf gives the
  // type file with no extension. With neither of them, an audio recording still gets .m4a. The
  // name notes has no extension, so link stays link.
  const struct {
    std::optional<QString> name;
    std::optional<QString> contentType;
    AttachmentType typeBefore;
    QString extension;
    AttachmentType typeAfter;
  } cases[] = {
      {QStringLiteral("Clip.MOV"), std::nullopt, AttachmentType::file, QStringLiteral(".mov"),
       AttachmentType::albumVideo},
      {std::nullopt, QStringLiteral("image/jpeg"), AttachmentType::unspecified,
       QStringLiteral(".jpg"), AttachmentType::albumImage},
      {std::nullopt, QStringLiteral("application/pdf"), AttachmentType::unspecified, QString(),
       AttachmentType::file},
      {std::nullopt, QStringLiteral("video/mpeg"), AttachmentType::unspecified,
       QStringLiteral(".mp4"), AttachmentType::albumVideo},
      {std::nullopt, QStringLiteral("audio/mpeg"), AttachmentType::unspecified,
       QStringLiteral(".m4a"), AttachmentType::audioFile},
      {std::nullopt, std::nullopt, AttachmentType::audioRecording, QStringLiteral(".m4a"),
       AttachmentType::audioRecording},
      {QStringLiteral("notes"), std::nullopt, AttachmentType::link, QString(),
       AttachmentType::link},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.value_or(c.contentType.value_or(QStringLiteral("-"))).toStdString());
    auto a = stored(QByteArrayLiteral("bytes"));
    a->name = c.name;
    a->contentType = c.contentType;
    a->type = c.typeBefore;
    ASSERT_TRUE(*runTask(a->decryptAttachment()));
    // Since the GUID part is matched together with the end of the path, an empty extension also
    // checks that nothing follows the GUID part.
    EXPECT_TRUE(a->decryptedPath->endsWith(ovUuidFromGuid(kAttachmentGuid) + c.extension));
    EXPECT_EQ(a->type, c.typeAfter);
    // A missing name is filled with the same GUID part, but without the extension.
    EXPECT_EQ(a->name, c.name.value_or(ovUuidFromGuid(kAttachmentGuid)));
    // All rows use the same GUID, so rows with the same extension, such as the two with .m4a,
    // share one path and would otherwise meet a leftover copy.
    QFile::remove(*a->decryptedPath);
  }
}

}  // namespace
}  // namespace mervo::attachment_test
