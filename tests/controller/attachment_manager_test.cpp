/*
 * Runs AttachmentManager with a fake clock, fake connectivity and fake transfers, and checks when
 * an attachment is downloaded and what is then left on disk and in the file records. The policy
 * tests ask only for the decision, through shouldDownloadAttachment; the others take a message
 * through download, decryption, upload or deletion. An attachment and its file record are tied
 * together by the attachment's guid. Manager, settings and FileController are shared instances, so
 * the fixture installs its hooks and resets the settings before each test.
 */
#include "controller/file_fixture.h"
#include "functions/clock.h"
#include "functions/guid_functions.h"
#include "middleware/settings/settings_manager.h"
#include "model/account.h"
#include "model/attachment.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/tenant.h"
#include "support/fake_clock.h"
#include "support/fake_file_platform.h"

namespace mervo::test::attachment_manager_test {
namespace {

// Takes the place of message storage: each call is counted and finishes at once, and the message
// itself is dropped.
class RecordingStore : public AttachmentMessageStore {
 public:
  int saves = 0;
  int updates = 0;
  QCoro::Task<> saveMessageForChat(std::shared_ptr<ChatMessage>) override {
    ++saves;
    // The co_return makes this body a coroutine; without it the function would have to build and
    // return a Task itself.
    co_return;
  }
  QCoro::Task<> updateMessageWithChat(std::shared_ptr<ChatMessage>) override {
    ++updates;
    co_return;
  }
};

class AttachmentManagerTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    SettingsManager::resetForTests();
    AttachmentManagerHooks hooks;
    hooks.messages = store;
    // The hook reads the member at call time, so a test can change retentionDays after SetUp and
    // the manager sees the new value.
    hooks.retentionDays = [this] { return retentionDays; };
    manager().setHooks(hooks);
  }
  void TearDown() override {
    SettingsManager::resetForTests();
    FileTest::TearDown();
  }
  static AttachmentManager& manager() { return AttachmentManager::instance(); }

  std::shared_ptr<Attachment> attachmentOf(AttachmentType type) {
    auto attachment = std::make_shared<Attachment>(ovNewGuid());
    attachment->type = type;
    return attachment;
  }
  bool should(const std::shared_ptr<Attachment>& attachment) {
    // A task that yields no result counts as a decision not to download.
    return runTask(manager().shouldDownloadAttachment(attachment)).value_or(false);
  }
  // A received message (from someone else unless `own`) with an attachment the server holds.
  std::shared_ptr<ChatMessage> received(bool own = false) {
    auto message = std::make_shared<ChatMessage>(ovNewGuid(GuidType::account),
                                                 ovNewGuid(GuidType::privateMessage),
                                                 ChatMessageType::regularMessage);
    message->senderGuid = own ? QString::fromLatin1(kMe) : ovNewGuid(GuidType::account);
    message->key = messageKey;
    message->iv = messageIv;
    // The date comes from the fake clock, so a fresh message has age zero and tests can shift it
    // by exact days.
    message->sendDate = DateTime::fromMicrosecondsSinceEpoch(clock.nowMicrosSinceEpoch(), true);
    message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::albumImage);
    auto attachment = attachmentOf(AttachmentType::albumImage);
    attachment->name = QStringLiteral("photo.jpg");
    attachment->contentType = QStringLiteral("image/jpeg");
    message->setAttachment(attachment);
    // The stored content is keyed by the attachment's guid; after a download and decryption the
    // tests expect to read "jpeg bytes" again.
    transfers->stored[attachment->guid()] = privateContent("jpeg bytes");
    return message;
  }

  FakeClock clock;
  FakeConnectivity connectivity;
  std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
  int retentionDays = 30;
};

TEST_F(AttachmentManagerTest, AutoDownloadPolicyWithTheDefaults) {
  using C = ConnectivityResult;
  using T = AttachmentType;
  struct Case {
    T type;
    std::vector<C> kinds;
    bool expected;
  };
  // With default settings, images and audio files pass even without a connection, while videos and
  // files need wifi or ethernet. A VPN on top of mobile does not lift the limit for files.
  // Recordings, locations, contact cards and untyped attachments without a record are refused even
  // on a good connection.
  const std::vector<Case> cases = {
      {T::albumImage, {C::mobile}, true},     {T::albumImage, {C::none}, true},
      {T::albumVideo, {C::mobile}, false},    {T::albumVideo, {C::wifi}, true},
      {T::file, {C::mobile, C::vpn}, false},  {T::file, {C::ethernet}, true},
      {T::audioFile, {C::none}, true},        {T::audioRecording, {C::wifi}, false},
      {T::location, {C::ethernet}, false},    {T::vCard, {C::wifi}, false},
      {T::unspecified, {C::ethernet}, false},
  };
  for (const auto& c : cases) {
    connectivity.kinds = c.kinds;
    EXPECT_EQ(should(attachmentOf(c.type)), c.expected)
        << enumName(c.type).toStdString() << " " << connectivityText(c.kinds).toStdString();
  }
  // Wifi was enough for videos in the table above; with wiredNetwork only the ethernet case may
  // still pass.
  SettingsManager::instance().setAutoDownloadVideosForChat(AutoDownloadAttachment::wiredNetwork);
  connectivity.kinds = {C::wifi};
  EXPECT_FALSE(should(attachmentOf(T::albumVideo)));
  connectivity.kinds = {C::ethernet};
  EXPECT_TRUE(should(attachmentOf(T::albumVideo)));
}

// A received attachment has no type: its record's MIME type picks the setting that applies.
TEST_F(AttachmentManagerTest, UnspecifiedTypeTakesTheRecordsMimeType) {
  using C = ConnectivityResult;
  struct Case {
    std::optional<QString> mime;  // none: no MIME type on the record
    bool onMobile;
    bool onEthernet;
  };
  // The PDF, octet-stream and text rows share one result, refused on mobile and accepted on
  // ethernet. An empty MIME type behaves like a missing one: with no setting to apply, the answer
  // is no even on ethernet.
  const std::vector<Case> cases = {
      {QStringLiteral("video/mp4"), false, true},
      {QStringLiteral("image/png"), true, true},
      {QStringLiteral("audio/mpeg"), true, true},
      {QStringLiteral("application/pdf"), false, true},
      {QStringLiteral("application/octetstream"), false, true},
      {QStringLiteral("text/plain"), false, true},
      {QString(), false, false},
      {std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    auto attachment = attachmentOf(AttachmentType::unspecified);
    auto record = newRecord(attachment->guid());
    record->mimeType = c.mime;
    // The record has to be stored before the question is asked, because the attachment itself
    // carries no type to decide by.
    runTask(FileController::instance().putFileRecord(record.get()));
    const std::string label = c.mime ? c.mime->toStdString() : "no MIME type";
    connectivity.kinds = {C::mobile};
    EXPECT_EQ(should(attachment), c.onMobile) << label;
    connectivity.kinds = {C::ethernet};
    EXPECT_EQ(should(attachment), c.onEthernet) << label;
  }
  // A document follows the documents setting, not the videos one.
  SettingsManager::instance().setAutoDownloadDocumentsForChat(AutoDownloadAttachment::never);
  auto document = attachmentOf(AttachmentType::unspecified);
  auto record = newRecord(document->guid());
  record->mimeType = QStringLiteral("application/pdf");
  runTask(FileController::instance().putFileRecord(record.get()));
  // Connectivity is still ethernet from the last table row, where a PDF passes by default, so the
  // refusal comes from the setting.
  EXPECT_FALSE(should(document));
  SettingsManager::instance().setAutoDownloadDocumentsForChat(AutoDownloadAttachment::always);
  connectivity.kinds = {C::mobile};
  EXPECT_TRUE(should(document));
}

TEST_F(AttachmentManagerTest, BackgroundSwitchOnlyOutOfTheForeground) {
  SettingsManager::instance().setBackgroundDownloadForChat(false);
  // An album image passes the default policy on mobile and even offline, which leaves the
  // background switch as the deciding factor.
  const auto image = attachmentOf(AttachmentType::albumImage);
  EXPECT_TRUE(should(image));
  ApplicationState::instance().setAppIsInForeground(false);
  EXPECT_FALSE(should(image));
  SettingsManager::instance().setBackgroundDownloadForChat(true);
  EXPECT_TRUE(should(image));
  // The application state is shared, so the foreground flag is put back for the tests that follow.
  ApplicationState::instance().setAppIsInForeground(true);
}

TEST_F(AttachmentManagerTest, RetentionPeriodOfTheTenant) {
  EXPECT_EQ(Tenant::defaultTenant().mrd(), 30);
  struct Case {
    int mrd;
    std::optional<int> daysAgo;
    bool downloaded;
  };
  // The limit follows the tenant's period: at 30 days, an age of 31 is refused and 29 accepted; at
  // 90 days, 31 is accepted and 91 refused. A message without a send date has no age to compare
  // and is downloaded.
  for (const Case c : {Case{30, 31, false}, Case{30, 29, true}, Case{90, 31, true},
                       Case{90, 91, false}, Case{30, std::nullopt, true}}) {
    retentionDays = c.mrd;
    auto message = received();
    if (c.daysAgo) {
      message->sendDate = message->sendDate->addDays(-*c.daysAgo);
    } else {
      message->sendDate.reset();
    }
    // A new capture in each round keeps the message of an earlier refusal from counting for this
    // case.
    LogCapture logs;
    const auto record = runTask(manager().downloadAttachmentOfMessage(message)).value_or(nullptr);
    EXPECT_EQ(record != nullptr, c.downloaded) << c.mrd << " " << c.daysAgo.value_or(-1);
    EXPECT_EQ(logs.messages().contains("downloadAttachmentOfMessage: serverRetention exceeded!"),
              !c.downloaded);
  }
}

TEST_F(AttachmentManagerTest, BatchSkipsOwnMessagesAndDownloadsOthers) {
  auto own = received(true);
  auto other = received(false);
  manager().addMessagesToDownload(own);
  manager().addMessagesToDownload(other);
  ASSERT_TRUE(runVoidTask(manager().downloadAttachmentsOfMessages()));
  EXPECT_EQ(manager().pendingDownloads(), 0u);
  EXPECT_FALSE(own->attachment()->isDownloaded);
  // The test stored no record for this attachment, so the record found here was made while the
  // message was queued or skipped. Its state still marks the file as to be downloaded.
  const auto ownRecord = FileController::instance().getFileRecordSync(own->attachment()->guid());
  ASSERT_TRUE(ownRecord);
  EXPECT_EQ(ownRecord->state, FileState::shouldDownload);

  const auto attachment = other->attachment();
  EXPECT_TRUE(attachment->isDownloaded);
  EXPECT_FALSE(attachment->isPreviewOnly);
  // localPath names the file in the attachment folder, while decryptedPath leads to the readable
  // content checked below.
  EXPECT_EQ(attachment->localPath(), attachmentPath(attachment->guid()));
  ASSERT_TRUE(attachment->decryptedPath);
  EXPECT_EQ(readAll(*attachment->decryptedPath), "jpeg bytes");
  EXPECT_FALSE(manager().isBusy());
}

// A failed download shows the preview and leaves the attachment to be downloaded later.
TEST_F(AttachmentManagerTest, FailedDownloadShowsThePreview) {
  auto message = received();
  transfers->answer = DownloadFileResponse::serverError;
  LogCapture logs;
  EXPECT_FALSE(runTask(manager().downloadAttachment(message)).value_or(nullptr));
  EXPECT_FALSE(message->attachment()->isDownloaded);
  EXPECT_TRUE(message->attachment()->isPreviewOnly);
  EXPECT_FALSE(manager().isBusy());
  EXPECT_TRUE(logs.messages().contains("_notifyListeners: downloadAttachment finished with error"));
}

TEST_F(AttachmentManagerTest, CouplingBlocksDownloadsSilently) {
  manager().couplingProcessStarted();
  auto message = received();
  LogCapture logs;
  EXPECT_FALSE(runTask(manager().downloadAttachment(message)).value_or(nullptr));
  EXPECT_TRUE(logs.messages().isEmpty());
  // No start index was recorded, so the refusal came before any transfer began.
  EXPECT_TRUE(transfers->startIndexes.empty());
  runVoidTask(manager().couplingProcessFinished());
  // The same message is used again: the earlier refusal must not leave a state that blocks it once
  // coupling is over.
  EXPECT_TRUE(runTask(manager().downloadAttachment(message)).value_or(nullptr));
}

TEST_F(AttachmentManagerTest, DeletingASentMessageKeepsTheUsersOwnFile) {
  // This folder stands for a place of the user's own, apart from the attachment and cache folders.
  QTemporaryDir outside;
  const QString source = QDir(outside.path()).filePath("holiday.jpg");
  writeAll(source, "the user's picture");
  auto message = received(true);
  const auto attachment = message->attachment();
  const QString encrypted = attachmentPath(attachment->guid());
  writeAll(encrypted, "cipher");
  const QString cachedCopy = *ovGetCacheDirectory() + "/copy.jpg";
  writeAll(cachedCopy, "copy");
  attachment->setLocalPath(encrypted);
  // For a sent message the decrypted path can be the original the user picked, so deletion must
  // tell it apart from copies such as cachedCopy.
  attachment->decryptedPath = source;
  auto record = newRecord(attachment->guid());
  record->encryptedPath = encrypted;
  record->decryptedPath = source;
  record->encryptedForExportPath = cachedCopy;
  runTask(FileController::instance().putFileRecord(record.get()));

  runVoidTask(manager().deleteAttachmentsOfMessage(message));
  EXPECT_EQ(readAll(source), "the user's picture");
  EXPECT_FALSE(QFileInfo::exists(encrypted));
  EXPECT_FALSE(QFileInfo::exists(cachedCopy));
  // The check reads the very object stored above, so the deletion has to update that record and
  // not just a copy.
  EXPECT_EQ(record->state, FileState::deleted);
  // All three paths are cleared, even the one whose file was spared.
  EXPECT_FALSE(record->encryptedPath || record->decryptedPath || record->encryptedForExportPath);
  EXPECT_FALSE(attachment->decryptedPath);
  EXPECT_FALSE(attachment->localPath());
}

TEST_F(AttachmentManagerTest, DeletingAnAccountsAttachmentsEmptiesItsFolderAndTellsTheListeners) {
  const QString encrypted = attachmentPath(ovNewGuid());
  writeAll(encrypted, "cipher");
  const auto account = std::make_shared<Account>(QString::fromLatin1(kMe), OVKeyPairMap());
  int heard = 0;
  ChangeSubscription listening(&manager(), [&] { ++heard; });
  runVoidTask(manager().deleteAttachmentsOfAccount(account));
  EXPECT_FALSE(QFileInfo::exists(encrypted));
  // The folder goes as well, not just the files in it.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(encrypted).path()));
  EXPECT_EQ(heard, 1);
}

TEST_F(AttachmentManagerTest, DecryptForForwardingReusesAValidCopy) {
  auto message = received();
  ASSERT_TRUE(runTask(manager().downloadAttachment(message)).value_or(nullptr));
  const auto attachment = message->attachment();
  const auto first =
      runTask(manager().decryptAttachment(message, attachment)).value_or(std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, attachment->decryptedPath);
  // Removing the file leaves decryptedPath pointing at nothing, so the second call has to decrypt
  // again instead of returning the old path.
  QFile::remove(*first);
  const auto again =
      runTask(manager().decryptAttachment(message, attachment)).value_or(std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(readAll(*again), "jpeg bytes");
}

TEST_F(AttachmentManagerTest, UploadWithoutFileRecordFails) {
  auto message = received(true);
  const auto attachment = message->attachment();
  attachment->decryptedPath = env.path("cache/photo.jpg");
  writeAll(*attachment->decryptedPath, "jpeg bytes");
  LogCapture logs;
  // The fallback is true, so a task without a result fails the check; the false must come from
  // uploadAttachment itself.
  EXPECT_FALSE(runTask(manager().uploadAttachment(attachment, message)).value_or(true));
  EXPECT_TRUE(logs.messages().contains("_notifyListeners: uploadAttachment failed - no fileData"));
  EXPECT_EQ(transfers->uploads, 0);
  EXPECT_FALSE(manager().isBusy());

  // The temporary record lives until the end of this full expression, which covers the whole run
  // of the task. With a record in place the same upload succeeds.
  runTask(FileController::instance().putFileRecord(newRecord(attachment->guid()).get()));
  EXPECT_TRUE(runTask(manager().uploadAttachment(attachment, message)).value_or(false));
  EXPECT_EQ(transfers->uploads, 1);
  EXPECT_EQ(FileController::instance().getFileRecordSync(attachment->guid())->state,
            FileState::idle);
}

}  // namespace
}  // namespace mervo::test::attachment_manager_test
