// One account's store with the real file controller and attachment manager, the file
// functions' directories under the store's temporary folder, and a stream fake of the
// attachment transfer that serves chunks of 4,000,000 bytes and can cut a download short.
#pragma once

#include "application/attachment_wiring.h"
#include "controller/file_controller.h"
#include "database/account_directories.h"
#include "database/database_manager.h"
#include "functions/file_functions.h"
#include "middleware/attachment_manager.h"
#include "model/files.h"
#include "security/aes_crypto.h"
#include "state/application_state.h"
#include "support/fake_model_services.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <map>

namespace mervo::test {

// The server's side of the attachment transfer: the stored content per GUID (for a group with
// its leading IV), sent from the start index in chunks as the file service hands them on.
class StreamTransfers : public FileTransfers {
 public:
  std::map<QString, QByteArray> stored;
  std::vector<qint64> startIndexes;
  int cutAfterChunks = -1;                     // a gRPC error after that many chunks of one call
  std::optional<DownloadFileResponse> answer;  // instead of streaming
  bool uploadAnswer = true;
  int uploads = 0;

  QCoro::Task<DownloadFileResponse> downloadFile(QString guid, bool isGroup,
                                                 DownloadChunkCallback onChunk,
                                                 DownloadIvCallback onIv,
                                                 qint64 startIndex) override {
    startIndexes.push_back(startIndex);
    if (answer) co_return *answer;
    const QByteArray content = stored[guid];
    qint64 total = content.size();
    int sent = 0;
    bool ivTaken = false;
    for (qint64 offset = startIndex; offset < content.size(); offset += kAttachmentChunkSize) {
      if (sent == cutAfterChunks) co_return DownloadFileResponse::grpcError;
      QByteArray chunk = content.mid(offset, kAttachmentChunkSize);
      if (isGroup && startIndex == 0 && !ivTaken) {
        ivTaken = true;
        onIv(chunk.left(16));
        chunk = chunk.mid(16);
        total -= 16;
      }
      auto handing = onChunk(guid, total, chunk);
      co_await std::move(handing);
      ++sent;
    }
    co_return DownloadFileResponse::ok;
  }
  QCoro::Task<bool> uploadFile(std::shared_ptr<Attachment>, OutgoingAttachmentInfo) override {
    ++uploads;
    co_return uploadAnswer;
  }
};

// The file functions' own directories, as the running program installs them.
class FileFunctionDirectories : public DirectoryProvider {
 public:
  std::optional<QString> cacheDirectory() const override { return ovGetCacheDirectory(); }
  std::optional<QString> attachmentsDirectory(const QString& accountGuid) override {
    return ovGetAttachmentsDirectory(accountGuid);
  }
  std::optional<QString> userDataDirectory(const QString& accountGuid) override {
    return getWindowsUserDataDir(accountGuid);
  }
};

inline QByteArray randomBytes(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(42);
  generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), int(size / 4));
  return bytes;
}

inline QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

class FileTest : public ::testing::Test {
 protected:
  static constexpr char kMe[] = "0:{11111111-1111-4111-8111-111111111111}";

  void SetUp() override {
    ApplicationState::resetForTests();
    setPlatformDirectoriesForTests(
        PlatformDirectories{env.dir.path(), env.path("cache"), env.path("tmp")});
    ASSERT_TRUE(runTask(ovInitFileFunctions()).value_or(false));
    models.signIn(QString::fromLatin1(kMe));
    models.services.directories = std::make_shared<FileFunctionDirectories>();
    models.install();
    installFileServices();
    ASSERT_TRUE(env.openCurrentAccount(QString::fromLatin1(kMe)));
    DatabaseManager::instance().reInitDatabaseProviders();
    FileController::resetForTests();
    AttachmentManager::resetForTests();
    FileControllerHooks hooks;
    hooks.transfers = transfers;
    hooks.previewWidthLimit = 300;
    FileController::instance().setHooks(hooks);
  }
  void TearDown() override {
    AttachmentManager::resetForTests();
    FileController::resetForTests();
    resetFileFunctionsForTests();
    setPlatformDirectoriesForTests(std::nullopt);
  }

  AesCrypto accountCrypto() const { return *models.accounts->crypto; }
  QString downloadPath(const QString& guid) const {
    return *ovNewDownloadFilename(QString::fromLatin1(kMe), guid);
  }
  QString attachmentPath(const QString& guid) const {
    return *ovNewAttachmentFilename(QString::fromLatin1(kMe), guid);
  }
  // A record as the attachment manager prepares it for a download.
  std::shared_ptr<FileData> newRecord(const QString& guid) {
    auto record = std::make_shared<FileData>(guid);
    record->accessRights = QStringLiteral("rw");
    record->mimeType = QStringLiteral("application/octet-stream");
    record->state = FileState::shouldDownload;
    return record;
  }
  // The stored form of a private attachment: AES-CBC under the message key and IV.
  QByteArray privateContent(const QByteArray& plain) const {
    return AesCrypto(messageKey, messageIv).encryptBytes(plain);
  }
  // A group attachment's stored form: its IV, then the cipher text under the group key.
  QByteArray groupContent(const QByteArray& plain) const {
    return groupIv + AesCrypto(messageKey, groupIv).encryptBytes(plain);
  }
  QByteArray plainOf(const std::shared_ptr<FileData>& record) const {
    const QString plain = env.path("check.plain");
    QFile::remove(plain);
    const bool ok =
        runTask(accountCrypto().decryptFile(plain, *record->encryptedPath)).value_or(false);
    return ok ? readAll(plain) : QByteArray();
  }

  StoreEnvironment env;
  FakeModelServices models;
  std::shared_ptr<StreamTransfers> transfers = std::make_shared<StreamTransfers>();
  QByteArray messageKey = QByteArray(32, 'K');
  QByteArray messageIv = QByteArray(16, 'i');
  QByteArray groupIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
};

}  // namespace mervo::test
