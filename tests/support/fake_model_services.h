// Fakes of the neighbours the chat and message model reads (model/model_services.h), and a
// fixture object that installs them for one test.
#pragma once

#include "functions/functions.h"
#include "functions/guid_functions.h"
#include "model/account.h"
#include "model/chat_list_rep.h"
#include "model/chat_message.h"
#include "model/files.h"
#include "model/job.h"
#include "model/model_services.h"
#include "model/tenant.h"
#include "security/rsa_crypto.h"
#include "support/fake_identity_services.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mervo::test {

class FakeModelAccountSource : public AccountSource {
 public:
  // Out of line, like the members of every fake below: they compile once, not in each test.
  FakeModelAccountSource();
  ~FakeModelAccountSource() override;

  std::optional<AesCrypto> crypto;
  std::optional<AesCrypto> currentAccountCrypto() const override;
};

class FakeContactSource : public ContactSource {
 public:
  FakeContactSource();
  ~FakeContactSource() override;

  std::map<QString, std::shared_ptr<Contact>> memory;
  std::map<QString, std::shared_ptr<Contact>> database;
  QStringList databaseLookups;

  std::shared_ptr<Contact> contactFromMemoryMap(const QString& guid) const override;
  QCoro::Task<std::shared_ptr<Contact>> getContactFromDb(QString guid) override;
};

class FakeSettings : public ChatSettingsSource {
 public:
  FakeSettings();
  ~FakeSettings() override;

  bool showAuthorName = true;
  bool showDisplayName = true;

  bool showAuthorNameInChat(const QString&) const override;
  bool shouldShowDisplayNameForChat(const QString&) const override;
};

class FakeConfiguration : public ConfigurationSource {
 public:
  FakeConfiguration();
  ~FakeConfiguration() override;

  int minimumBuild = 500;
  std::optional<bool> avCall = true;
  // ".mp3", ".gif", ".jpg" and ".txt".
  std::map<QString, QString> fileTypes;

  int minimumBuildNumberRequired() const override;
  std::optional<bool> avCallEnabled() const override;
  std::optional<QString> mimeTypeForExtension(const QString& extension) const override;
};

// The English texts the model uses.
class FakeCatalogue : public CatalogueTexts {
 public:
  FakeCatalogue();
  ~FakeCatalogue() override;

  std::map<QString, QString> texts;

  std::optional<QString> text(const QString& key) const override;
};

// Directories under one temporary folder: "cache", and per account "<uuid>/ORVATTCHMNTS" and
// "<uuid>/ORVUSERDATA".
class FakeDirectories : public DirectoryProvider {
 public:
  FakeDirectories();
  ~FakeDirectories() override;

  QTemporaryDir root;
  bool available = true;

  QString path(const QString& name) const;
  std::optional<QString> cacheDirectory() const override;
  std::optional<QString> attachmentsDirectory(const QString& accountGuid) override;
  std::optional<QString> userDataDirectory(const QString& accountGuid) override;

 private:
  std::optional<QString> accountDirectory(const QString& accountGuid, const QString& leaf);
};

class FakeFileController : public FileRecordController {
 public:
  FakeFileController();
  ~FakeFileController() override;

  struct Change {
    std::optional<FileState> newState;
    bool shouldNotify;
  };
  std::vector<Change> changes;
  int puts = 0;
  std::vector<Json> putJson;  // each put record as it was then
  std::map<QString, std::shared_ptr<FileData>> records;

  QCoro::Task<bool> putFileRecord(FileData* record) override;
  QCoro::Task<std::shared_ptr<FileData>> getFileRecord(QString guid) override;
  QCoro::Task<> fdChanged(FileData*, std::optional<FileState> newState, bool shouldNotify) override;
  int notifications() const;
};

class FakeAttachmentService : public AttachmentService {
 public:
  FakeAttachmentService();
  ~FakeAttachmentService() override;

  std::vector<ChatMessage*> deletedFor;
  // Runs inside deleteAttachmentsOfMessage, so a test can look at the message meanwhile.
  std::function<void(ChatMessage*)> duringDelete;
  QByteArray previewToLoad = QByteArrayLiteral("PREVIEW");
  int previewLoads = 0;

  QCoro::Task<> deleteAttachmentsOfMessage(ChatMessage* message) override;
  QCoro::Task<QByteArray> loadFilePreviewForAttachment(Attachment*, QString) override;
};

// A row of the message's text, as the store's builder would give it.
class FakeChatListReps : public ChatListRepSource {
 public:
  FakeChatListReps();
  ~FakeChatListReps() override;

  std::shared_ptr<ChatListRep> chatMessageListRep(const ChatMessage& message) override;
  QString chatMessagePlainTextContent(const ChatMessage& message) override;
};

class FakeJobQueue : public JobQueue {
 public:
  FakeJobQueue();
  ~FakeJobQueue() override;

  QStringList saved;
  bool answer = true;
  QCoro::Task<bool> saveJob(const Job* job) override;
};

// Reads the key and IV back out of a legacy key XML.
AesCrypto parseLegacyKeyXml(const QByteArray& xml);

// Installs a full set of fakes for the test's lifetime; `signIn` gives it a current account.
class FakeModelServices {
 public:
  FakeModelServices();
  ~FakeModelServices();

  void install();

  // A current account "MYACCOUNTID" named "Me", with the key pair of `rsa` when given.
  std::shared_ptr<Account> signIn(
      QString guid = QStringLiteral("0:{11111111-1111-4111-8111-111111111111}"),
      const std::shared_ptr<RsaCrypto>& rsa = nullptr);
  void signOut();
  // A contact in the memory maps and in the database.
  std::shared_ptr<Contact> addContact(const QString& guid, std::optional<QString> nickname,
                                      TrustStatus trust = TrustStatus::verified);
  // Gives the contact the public key of `rsa`.
  static void giveRsaKey(Contact& contact, const RsaCrypto& rsa);
  void useBusinessTenant();

  IdentityServicesFixture identity;
  std::shared_ptr<FakeModelAccountSource> accounts = std::make_shared<FakeModelAccountSource>();
  std::shared_ptr<FakeContactSource> contacts = std::make_shared<FakeContactSource>();
  std::shared_ptr<FakeSettings> settings = std::make_shared<FakeSettings>();
  std::shared_ptr<FakeConfiguration> configuration = std::make_shared<FakeConfiguration>();
  std::shared_ptr<FakeCatalogue> catalogue = std::make_shared<FakeCatalogue>();
  std::shared_ptr<FakeDirectories> directories = std::make_shared<FakeDirectories>();
  std::shared_ptr<FakeFileController> fileController = std::make_shared<FakeFileController>();
  std::shared_ptr<FakeAttachmentService> attachments = std::make_shared<FakeAttachmentService>();
  std::shared_ptr<FakeChatListReps> chatListReps = std::make_shared<FakeChatListReps>();
  std::shared_ptr<FakeJobQueue> jobs = std::make_shared<FakeJobQueue>();
  ModelServices services;
};

}  // namespace mervo::test
