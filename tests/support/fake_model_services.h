// Fakes of the neighbours the chat and message model reads (model/model_services.h), and a
// fixture object that installs them for one test.
#pragma once

#include "functions/functions.h"
#include "functions/guid_functions.h"
#include "model/chat_list_rep.h"
#include "model/chat_message.h"
#include "model/files.h"
#include "model/job.h"
#include "model/account.h"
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
  std::optional<AesCrypto> crypto;
  std::optional<AesCrypto> currentAccountCrypto() const override { return crypto; }
};

class FakeContactSource : public ContactSource {
 public:
  std::map<QString, std::shared_ptr<Contact>> memory;
  std::map<QString, std::shared_ptr<Contact>> database;
  QStringList databaseLookups;

  std::shared_ptr<Contact> contactFromMemoryMap(const QString& guid) const override {
    const auto it = memory.find(guid);
    return it == memory.end() ? nullptr : it->second;
  }
  QCoro::Task<std::shared_ptr<Contact>> getContactFromDb(QString guid) override {
    databaseLookups << guid;
    const auto it = database.find(guid);
    co_return it == database.end() ? std::shared_ptr<Contact>() : it->second;
  }
};

class FakeSettings : public ChatSettingsSource {
 public:
  bool showAuthorName = true;
  bool showDisplayName = true;

  bool showAuthorNameInChat(const QString&) const override { return showAuthorName; }
  bool shouldShowDisplayNameForChat(const QString&) const override { return showDisplayName; }
};

class FakeConfiguration : public ConfigurationSource {
 public:
  int minimumBuild = 500;
  std::optional<bool> avCall = true;
  std::map<QString, QString> fileTypes{{QStringLiteral(".mp3"), QStringLiteral("audio/mpeg")},
                                       {QStringLiteral(".gif"), QStringLiteral("image/gif")},
                                       {QStringLiteral(".jpg"), QStringLiteral("image/jpeg")},
                                       {QStringLiteral(".txt"), QStringLiteral("text/plain")}};

  int minimumBuildNumberRequired() const override { return minimumBuild; }
  std::optional<bool> avCallEnabled() const override { return avCall; }
  std::optional<QString> mimeTypeForExtension(const QString& extension) const override {
    const auto it = fileTypes.find(extension);
    return it == fileTypes.end() ? std::nullopt : std::optional<QString>(it->second);
  }
};

// The English texts the model uses.
class FakeCatalogue : public CatalogueTexts {
 public:
  std::map<QString, QString> texts{
      {QStringLiteral("anonymousUser"), QStringLiteral("⏳")},
      {QStringLiteral("anonymousGroup"), QStringLiteral("⏳")},
      {QStringLiteral("archived"), QStringLiteral("Archived")},
      {QStringLiteral("readOnly"), QStringLiteral("Read only")},
      {QStringLiteral("deleted"), QStringLiteral("Deleted")},
      {QStringLiteral("youLeft"), QStringLiteral("You left this group.")},
      {QStringLiteral("contentError"), QStringLiteral("*** CONTENT ERROR ***")},
      {QStringLiteral("groupTypeChannel"), QStringLiteral("Channel")},
      {QStringLiteral("newGroup"), QStringLiteral("New group")},
      {QStringLiteral("newAnnouncementGroup"), QStringLiteral("New announcement group")},
  };

  std::optional<QString> text(const QString& key) const override {
    const auto it = texts.find(key);
    return it == texts.end() ? std::nullopt : std::optional<QString>(it->second);
  }
};

// Directories under one temporary folder: "cache", and per account "<uuid>/ORVATTCHMNTS" and
// "<uuid>/ORVUSERDATA".
class FakeDirectories : public DirectoryProvider {
 public:
  QTemporaryDir root;
  bool available = true;

  QString path(const QString& name) const { return QDir(root.path()).filePath(name); }
  std::optional<QString> cacheDirectory() const override {
    if (!available) return std::nullopt;
    QDir().mkpath(path(QStringLiteral("cache")));
    return path(QStringLiteral("cache"));
  }
  std::optional<QString> attachmentsDirectory(const QString& accountGuid) override {
    return accountDirectory(accountGuid, QStringLiteral("ORVATTCHMNTS"));
  }
  std::optional<QString> userDataDirectory(const QString& accountGuid) override {
    return accountDirectory(accountGuid, QStringLiteral("ORVUSERDATA"));
  }

 private:
  std::optional<QString> accountDirectory(const QString& accountGuid, const QString& leaf) {
    const auto uuid = ovUuidFromAccountGuid(accountGuid);
    if (!available || !uuid) return std::nullopt;
    const QString dir = path(*uuid + QLatin1Char('/') + leaf);
    QDir().mkpath(dir);
    return dir;
  }
};

class FakeFileController : public FileRecordController {
 public:
  struct Change {
    std::optional<FileState> newState;
    bool shouldNotify;
  };
  std::vector<Change> changes;
  int puts = 0;
  std::vector<Json> putJson;  // each put record as it was then
  std::map<QString, std::shared_ptr<FileData>> records;

  QCoro::Task<bool> putFileRecord(FileData* record) override {
    ++puts;
    putJson.push_back(record->toJson());
    co_return true;
  }
  QCoro::Task<std::shared_ptr<FileData>> getFileRecord(QString guid) override {
    const auto it = records.find(guid);
    co_return it == records.end() ? std::shared_ptr<FileData>() : it->second;
  }
  QCoro::Task<> fdChanged(FileData*, std::optional<FileState> newState,
                          bool shouldNotify) override {
    changes.push_back({newState, shouldNotify});
    co_return;
  }
  int notifications() const {
    int n = 0;
    for (const auto& change : changes) n += change.shouldNotify;
    return n;
  }
};

class FakeAttachmentService : public AttachmentService {
 public:
  std::vector<ChatMessage*> deletedFor;
  // Runs inside deleteAttachmentsOfMessage, so a test can look at the message meanwhile.
  std::function<void(ChatMessage*)> duringDelete;
  QByteArray previewToLoad = QByteArrayLiteral("PREVIEW");
  int previewLoads = 0;

  QCoro::Task<> deleteAttachmentsOfMessage(ChatMessage* message) override {
    deletedFor.push_back(message);
    if (duringDelete) duringDelete(message);
    co_return;
  }
  QCoro::Task<QByteArray> loadFilePreviewForAttachment(Attachment*, QString) override {
    ++previewLoads;
    co_return previewToLoad;
  }
};

// A row of the message's text, as the store's builder would give it.
class FakeChatListReps : public ChatListRepSource {
 public:
  std::shared_ptr<ChatListRep> chatMessageListRep(const ChatMessage& message) override {
    auto rep = std::make_shared<ChatListRep>();
    rep->text = chatMessagePlainTextContent(message);
    rep->senderNickname = message.senderNickname;
    rep->isFromMe = message.isFromMe();
    return rep;
  }
  QString chatMessagePlainTextContent(const ChatMessage& message) override {
    if (message.type != ChatMessageType::regularMessage || !message.chatMessageData) {
      return QStringLiteral("--PTERROR--");
    }
    return QString::fromUtf8(message.chatMessageData->content.value_or(QByteArray()));
  }
};

class FakeJobQueue : public JobQueue {
 public:
  QStringList saved;
  bool answer = true;
  QCoro::Task<bool> saveJob(const Job* job) override {
    saved << job->guid();
    co_return answer;
  }
};

// Reads the key and IV back out of a legacy key XML.
inline AesCrypto parseLegacyKeyXml(const QByteArray& xml) {
  const QString text = QString::fromLatin1(xml);
  const auto part = [&](const QString& name) {
    const QString open = QStringLiteral("<data name=\"") + name + QStringLiteral("\">");
    const qsizetype start = text.indexOf(open) + open.size();
    return text.mid(start, text.indexOf(QStringLiteral("</data>"), start) - start);
  };
  return AesCrypto(*ovByteListFromBase64String(part(QStringLiteral("key"))),
                   ovByteListFromBase64String(part(QStringLiteral("iv"))));
}

// Installs a full set of fakes for the test's lifetime; `signIn` gives it a current account.
class FakeModelServices {
 public:
  FakeModelServices() {
    services.accounts = accounts;
    services.contacts = contacts;
    services.settings = settings;
    services.configuration = configuration;
    services.texts = catalogue;
    services.directories = directories;
    services.fileController = fileController;
    services.attachments = attachments;
    services.chatListReps = chatListReps;
    services.jobs = jobs;
    install();
    identity.environment->appNameValue = QStringLiteral("mervo2");
    identity.environment->packageVersionValue.reset();
    identity.environment->packageBuildValue.reset();
  }
  ~FakeModelServices() {
    setModelServices({});
    TenantConfiguration::setInstance(nullptr);
  }

  void install() { setModelServices(services); }

  // A current account "MYACCOUNTID" named "Me", with the key pair of `rsa` when given.
  std::shared_ptr<Account> signIn(
      QString guid = QStringLiteral("0:{11111111-1111-4111-8111-111111111111}"),
      const std::shared_ptr<RsaCrypto>& rsa = nullptr) {
    OVKeyPairMap pairs;
    if (rsa) {
      pairs.insert(OVKeyType::rsa, OVKeyPair(OVKey(OVKeyType::rsa, *rsa->privateKeyBytes()),
                                             OVKey(OVKeyType::rsa, *rsa->publicKeyBytes())));
    }
    ContactFields fields;
    fields.accountId = QStringLiteral("MYACCOUNTID");
    fields.nickname = QStringLiteral("Me");
    identity.directory->account = std::make_shared<Account>(std::move(guid), pairs, fields);
    accounts->crypto = AesCrypto(QByteArray(32, 'L'), QByteArray(16, 'l'));
    return identity.directory->account;
  }
  void signOut() {
    identity.directory->account.reset();
    accounts->crypto.reset();
  }
  // A contact in the memory maps and in the database.
  std::shared_ptr<Contact> addContact(const QString& guid, std::optional<QString> nickname,
                                      TrustStatus trust = TrustStatus::verified) {
    ContactFields fields;
    fields.nickname = std::move(nickname);
    fields.trustStatus = trust;
    auto contact = std::make_shared<Contact>(guid, std::move(fields));
    contacts->memory[guid] = contact;
    contacts->database[guid] = contact;
    return contact;
  }
  // Gives the contact the public key of `rsa`.
  static void giveRsaKey(Contact& contact, const RsaCrypto& rsa) {
    OVPublicKeyMap keys;
    keys.insert(OVKeyType::rsa, OVKey(OVKeyType::rsa, *rsa.publicKeyBytes()));
    contact.setPublicKeyMap(keys);
  }
  void useBusinessTenant() {
    struct Business : TenantConfiguration {
      Tenant tenant() const override { return Tenant::fromIdent(QStringLiteral("ba")); }
    };
    TenantConfiguration::setInstance(std::make_shared<Business>());
  }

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
