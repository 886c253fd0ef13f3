// What the chat and message model reads from the layers above it, beyond what the identity
// model's services (model/identity_services.h: the current Account, package information,
// locales and localised texts) and the configured tenant (model/tenant.h) give: the account's
// local crypto, the contacts, the chat settings, the configuration, the current text catalogue,
// the account directories and the file and attachment controllers. The model owns these small
// interfaces; the managers implement them and install them once at start-up (tests install
// fakes). Every one may be missing: the model then behaves as without contacts, with default
// settings, without texts and without directories.
#pragma once

#include "functions/json.h"
#include "model/account.h"
#include "model/contact.h"
#include "model/identity_services.h"
#include "security/aes_crypto.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

class Attachment;
class ChatListRep;
class ChatMessage;
class FileData;
class Job;
enum class FileState;

// AccountManager's currentAccountCrypto (the current Account itself comes from the identity
// services).
class AccountSource {
 public:
  virtual ~AccountSource() = default;
  // Key and IV of the current account's registry entry, with which its local files are
  // encrypted; nothing without account or entry.
  virtual std::optional<AesCrypto> currentAccountCrypto() const = 0;
};

// ContactManager's lookups.
class ContactSource {
 public:
  virtual ~ContactSource() = default;
  // The private contact of that GUID, else the company-directory one; memory only.
  virtual std::shared_ptr<Contact> contactFromMemoryMap(const QString& guid) const = 0;
  virtual QCoro::Task<std::shared_ptr<Contact>> getContactFromDb(QString guid) = 0;
};

class ChatSettingsSource {
 public:
  virtual ~ChatSettingsSource() = default;
  // kShowAuthorNameInGroupChats for the chat, else global, else true.
  virtual bool showAuthorNameInChat(const QString& chatGuid) const = 0;
  // kShouldShowDisplayName for the chat, else global, else true.
  virtual bool shouldShowDisplayNameForChat(const QString& chatGuid) const = 0;
};

class ConfigurationSource {
 public:
  virtual ~ConfigurationSource() = default;
  virtual int minimumBuildNumberRequired() const = 0;
  // The `enabled` flag of avCallConfig; nothing when the configuration holds none.
  virtual std::optional<bool> avCallEnabled() const = 0;
  // Globals.fileType2Mime: a lower-case extension with its "." to a MIME type.
  virtual std::optional<QString> mimeTypeForExtension(const QString& extension) const = 0;
};

// The localised text catalogue, by key ("archived", "anonymousUser", ...).
class CatalogueTexts {
 public:
  virtual ~CatalogueTexts() = default;
  // The current locale's text; nothing while no catalogue is loaded.
  virtual std::optional<QString> text(const QString& key) const = 0;
};

class DirectoryProvider {
 public:
  virtual ~DirectoryProvider() = default;
  // The application cache directory, where temporary files go.
  virtual std::optional<QString> cacheDirectory() const = 0;
  // "ORVATTCHMNTS" / "ORVUSERDATA" of the account, created when missing; nothing when the GUID
  // is not an account GUID or the directory cannot be made.
  virtual std::optional<QString> attachmentsDirectory(const QString& accountGuid) = 0;
  virtual std::optional<QString> userDataDirectory(const QString& accountGuid) = 0;
};

// FileController, as the file records use it.
class FileRecordController {
 public:
  virtual ~FileRecordController() = default;
  // Logs, caches the preview and saves the record; true.
  virtual QCoro::Task<bool> putFileRecord(FileData* record) = 0;
  virtual QCoro::Task<std::shared_ptr<FileData>> getFileRecord(QString guid) = 0;
  // Saves the record (with the new state when given) and, with shouldNotify, notifies.
  virtual QCoro::Task<> fdChanged(FileData* record, std::optional<FileState> newState,
                                  bool shouldNotify) = 0;
};

// AttachmentManager and the preview helper.
class AttachmentService {
 public:
  virtual ~AttachmentService() = default;
  // Deletes the files of the message's attachment and its file record's files.
  virtual QCoro::Task<> deleteAttachmentsOfMessage(ChatMessage* message) = 0;
  // loadFilePreviewForAttachment: own preview, stored preview, blob or placeholder.
  virtual QCoro::Task<QByteArray> loadFilePreviewForAttachment(Attachment* attachment,
                                                               QString caller) = 0;
};

// The chat-list row builders (the row's JSON codec is ChatListRep's own).
class ChatListRepSource {
 public:
  virtual ~ChatListRepSource() = default;
  virtual std::shared_ptr<ChatListRep> chatMessageListRep(const ChatMessage& message) = 0;
  // Never fails; "--PTERROR--" when no text can be formed.
  virtual QString chatMessagePlainTextContent(const ChatMessage& message) = 0;
};

// JobsJournalDbProvider.saveJob.
class JobQueue {
 public:
  virtual ~JobQueue() = default;
  virtual QCoro::Task<bool> saveJob(const Job* job) = 0;
};

struct ModelServices {
  std::shared_ptr<AccountSource> accounts;
  std::shared_ptr<ContactSource> contacts;
  std::shared_ptr<ChatSettingsSource> settings;
  std::shared_ptr<ConfigurationSource> configuration;
  std::shared_ptr<CatalogueTexts> texts;
  std::shared_ptr<DirectoryProvider> directories;
  std::shared_ptr<FileRecordController> fileController;
  std::shared_ptr<AttachmentService> attachments;
  std::shared_ptr<ChatListRepSource> chatListReps;
  std::shared_ptr<JobQueue> jobs;
};

// Installed by the application core; tests install fakes. Replaces all ports at once.
void setModelServices(ModelServices services);
const ModelServices& modelServices();

// Shortcuts over the ports, with the behaviour of a missing one.
namespace services {
std::optional<AesCrypto> currentAccountCrypto();
std::shared_ptr<Contact> contactFromMemoryMap(const QString& guid);
QCoro::Task<std::shared_ptr<Contact>> getContactFromDb(QString guid);
bool showAuthorNameInChat(const QString& chatGuid);
bool shouldShowDisplayNameForChat(const QString& chatGuid);
// From the configured tenant (TenantConfiguration).
bool isBusinessTenant();
QString tenantUsername();
int minimumBuildNumberRequired();
std::optional<QString> catalogueText(const QString& key);
std::optional<QString> attachmentsDirectory(const QString& accountGuid);
}  // namespace services

}  // namespace mervo
