/*
 * Supplies the model layer with services that answer from members and maps or from directories
 * under root, and that record the calls a test may want to check. FakeModelServices gathers them
 * into one services struct, installs it when built and clears it when destroyed. Its helpers set
 * up whole situations: signIn() fills the account and its crypto together, and addContact() fills
 * both contact maps. A test builds the object first, calls the helpers, then runs the model code.
 */
#include "support/fake_model_services.h"

namespace mervo::test {

FakeModelAccountSource::FakeModelAccountSource() = default;
FakeModelAccountSource::~FakeModelAccountSource() = default;

std::optional<AesCrypto> FakeModelAccountSource::currentAccountCrypto() const {
  return crypto;
}

FakeContactSource::FakeContactSource() = default;
FakeContactSource::~FakeContactSource() = default;

std::shared_ptr<Contact> FakeContactSource::contactFromMemoryMap(const QString& guid) const {
  // The memory map is separate from the database map, and unlike getContactFromDb() this lookup
  // leaves no record.
  const auto it = memory.find(guid);
  return it == memory.end() ? nullptr : it->second;
}

QCoro::Task<std::shared_ptr<Contact>> FakeContactSource::getContactFromDb(QString guid) {
  databaseLookups << guid;
  const auto it = database.find(guid);
  co_return it == database.end() ? std::shared_ptr<Contact>() : it->second;
}

FakeSettings::FakeSettings() = default;
FakeSettings::~FakeSettings() = default;

bool FakeSettings::showAuthorNameInChat(const QString&) const {
  return showAuthorName;
}

bool FakeSettings::shouldShowDisplayNameForChat(const QString&) const {
  return showDisplayName;
}

// Extensions are keyed with their dot: .mp3 gives audio/mpeg, while mp3 without it gives nothing.
FakeConfiguration::FakeConfiguration()
    : fileTypes{{QStringLiteral(".mp3"), QStringLiteral("audio/mpeg")},
                {QStringLiteral(".gif"), QStringLiteral("image/gif")},
                {QStringLiteral(".jpg"), QStringLiteral("image/jpeg")},
                {QStringLiteral(".txt"), QStringLiteral("text/plain")}} {}
FakeConfiguration::~FakeConfiguration() = default;

int FakeConfiguration::minimumBuildNumberRequired() const {
  return minimumBuild;
}

std::optional<bool> FakeConfiguration::avCallEnabled() const {
  return avCall;
}

std::optional<QString> FakeConfiguration::mimeTypeForExtension(const QString& extension) const {
  const auto it = fileTypes.find(extension);
  return it == fileTypes.end() ? std::nullopt : std::optional<QString>(it->second);
}

FakeCatalogue::FakeCatalogue()
    : texts{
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
      } {}
FakeCatalogue::~FakeCatalogue() = default;

std::optional<QString> FakeCatalogue::text(const QString& key) const {
  const auto it = texts.find(key);
  return it == texts.end() ? std::nullopt : std::optional<QString>(it->second);
}

FakeDirectories::FakeDirectories() = default;
FakeDirectories::~FakeDirectories() = default;

QString FakeDirectories::path(const QString& name) const {
  return QDir(root.path()).filePath(name);
}

std::optional<QString> FakeDirectories::cacheDirectory() const {
  if (!available) return std::nullopt;
  QDir().mkpath(path(QStringLiteral("cache")));
  return path(QStringLiteral("cache"));
}

std::optional<QString> FakeDirectories::attachmentsDirectory(const QString& accountGuid) {
  return accountDirectory(accountGuid, QStringLiteral("ORVATTCHMNTS"));
}

std::optional<QString> FakeDirectories::userDataDirectory(const QString& accountGuid) {
  return accountDirectory(accountGuid, QStringLiteral("ORVUSERDATA"));
}

std::optional<QString> FakeDirectories::accountDirectory(const QString& accountGuid,
                                                         const QString& leaf) {
  // Nothing comes back when the GUID yields no UUID or available is off. Otherwise the path is
  // root, then the UUID, then the leaf, which keeps accounts apart and attachments away from user
  // data.
  const auto uuid = ovUuidFromAccountGuid(accountGuid);
  if (!available || !uuid) return std::nullopt;
  const QString dir = path(*uuid + QLatin1Char('/') + leaf);
  QDir().mkpath(dir);
  return dir;
}

FakeFileController::FakeFileController() = default;
FakeFileController::~FakeFileController() = default;

QCoro::Task<bool> FakeFileController::putFileRecord(FileData* record) {
  ++puts;
  // Stores the JSON as it is at this moment, so later changes to the record do not show in
  // putJson. The record does not go into records, so getFileRecord() will not find it there.
  putJson.push_back(record->toJson());
  co_return true;
}

QCoro::Task<std::shared_ptr<FileData>> FakeFileController::getFileRecord(QString guid) {
  const auto it = records.find(guid);
  co_return it == records.end() ? std::shared_ptr<FileData>() : it->second;
}

QCoro::Task<> FakeFileController::fdChanged(FileData*, std::optional<FileState> newState,
                                            bool shouldNotify) {
  // Only the request is noted; the record itself keeps its old state.
  changes.push_back({newState, shouldNotify});
  co_return;
}

int FakeFileController::notifications() const {
  int n = 0;
  // shouldNotify counts as 0 or 1: changes with true, false, true add up to 2.
  for (const auto& change : changes) n += change.shouldNotify;
  return n;
}

FakeAttachmentService::FakeAttachmentService() = default;
FakeAttachmentService::~FakeAttachmentService() = default;

QCoro::Task<> FakeAttachmentService::deleteAttachmentsOfMessage(ChatMessage* message) {
  deletedFor.push_back(message);
  // The hook runs after the message is noted and before the task completes, so a test can look at
  // the state midway through a deletion.
  if (duringDelete) duringDelete(message);
  co_return;
}

QCoro::Task<QByteArray> FakeAttachmentService::loadFilePreviewForAttachment(Attachment*, QString) {
  ++previewLoads;
  co_return previewToLoad;
}

FakeChatListReps::FakeChatListReps() = default;
FakeChatListReps::~FakeChatListReps() = default;

std::shared_ptr<ChatListRep> FakeChatListReps::chatMessageListRep(const ChatMessage& message) {
  auto rep = std::make_shared<ChatListRep>();
  rep->text = chatMessagePlainTextContent(message);
  rep->senderNickname = message.senderNickname;
  rep->isFromMe = message.isFromMe();
  return rep;
}

QString FakeChatListReps::chatMessagePlainTextContent(const ChatMessage& message) {
  // A message of another type or without data gives the marker text, while a regular message whose
  // data has no content gives an empty string.
  if (message.type != ChatMessageType::regularMessage || !message.chatMessageData) {
    return QStringLiteral("--PTERROR--");
  }
  return QString::fromUtf8(message.chatMessageData->content.value_or(QByteArray()));
}

FakeJobQueue::FakeJobQueue() = default;
FakeJobQueue::~FakeJobQueue() = default;

QCoro::Task<bool> FakeJobQueue::saveJob(const Job* job) {
  saved << job->guid();
  co_return answer;
}

AesCrypto parseLegacyKeyXml(const QByteArray& xml) {
  const QString text = QString::fromLatin1(xml);
  const auto part = [&](const QString& name) {
    const QString open = QStringLiteral("<data name=\"") + name + QStringLiteral("\">");
    // start is the first character after the opening tag. For a key entry at index 0 that tag is
    // 17 characters long, so the value starts at 17; with the closing tag found at 21, mid() takes
    // 4 characters. Both entries must be present, with name in double quotes as the only
    // attribute.
    const qsizetype start = text.indexOf(open) + open.size();
    return text.mid(start, text.indexOf(QStringLiteral("</data>"), start) - start);
  };
  // The key must decode, since its result is dereferenced; the iv is passed on as decoded, set or
  // not.
  return AesCrypto(*ovByteListFromBase64String(part(QStringLiteral("key"))),
                   ovByteListFromBase64String(part(QStringLiteral("iv"))));
}

FakeModelServices::FakeModelServices() {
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
  // Replaces the fake's defaults 4.5.6 and 789 with nothing, so tests that need a version or build
  // number set one themselves.
  identity.environment->packageVersionValue.reset();
  identity.environment->packageBuildValue.reset();
}

FakeModelServices::~FakeModelServices() {
  setModelServices({});
  // Undoes useBusinessTenant(), which would otherwise carry over into the next test.
  TenantConfiguration::setInstance(nullptr);
}

void FakeModelServices::install() {
  setModelServices(services);
}

std::shared_ptr<Account> FakeModelServices::signIn(QString guid,
                                                   const std::shared_ptr<RsaCrypto>& rsa) {
  OVKeyPairMap pairs;
  if (rsa) {
    // rsa must hold both halves, as both are dereferenced; the private key goes first. With a null
    // rsa the account gets no key pairs.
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

void FakeModelServices::signOut() {
  // Both go together: crypto left behind would let the model see a key without an account.
  identity.directory->account.reset();
  accounts->crypto.reset();
}

std::shared_ptr<Contact> FakeModelServices::addContact(const QString& guid,
                                                       std::optional<QString> nickname,
                                                       TrustStatus trust) {
  ContactFields fields;
  fields.nickname = std::move(nickname);
  fields.trustStatus = trust;
  auto contact = std::make_shared<Contact>(guid, std::move(fields));
  // Both maps share one object, so a change made through either shows in the other. A GUID added
  // twice ends up with the later contact. For a contact known to the database alone, erase it from
  // memory.
  contacts->memory[guid] = contact;
  contacts->database[guid] = contact;
  return contact;
}

void FakeModelServices::giveRsaKey(Contact& contact, const RsaCrypto& rsa) {
  OVPublicKeyMap keys;
  // rsa needs its public key here; the private half is not used.
  keys.insert(OVKeyType::rsa, OVKey(OVKeyType::rsa, *rsa.publicKeyBytes()));
  contact.setPublicKeyMap(keys);
}

void FakeModelServices::useBusinessTenant() {
  struct Business : TenantConfiguration {
    Tenant tenant() const override { return Tenant::fromIdent(QStringLiteral("ba")); }
  };
  TenantConfiguration::setInstance(std::make_shared<Business>());
}

}  // namespace mervo::test
