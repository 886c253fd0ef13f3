// The records inside the sync data that an existing device sends to a newly coupled one: the
// own account, the chats with the delivery state of their recent messages, and the contacts.
// Unlike the stored JSON forms, these leave out the keys that have no value.
#pragma once

#include "functions/date_time.h"
#include "functions/json.h"
#include "model/contact.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mervo {

class Account;
class CompanyInfo;

// ---- Messages

// A chat message as the coupling builder reads it; the chat model implements it.
class CouplingMessageSource {
 public:
  virtual ~CouplingMessageSource() = default;
  virtual QString guid() const = 0;
  virtual std::optional<DateTime> sendDate() const = 0;
  virtual bool isFromMe() const = 0;
  virtual std::optional<DateTime> downloadDate() const = 0;
  virtual std::optional<DateTime> readDate() const = 0;
  // The message's recipient set, each in its JSON form; nothing when it has none.
  virtual std::optional<std::vector<Json>> recipientsJson() const = 0;
};

struct CouplingChatMessage {
  QString guid;
  DateTime sendDate;
  std::optional<std::vector<Json>> recipients;
  std::optional<DateTime> downloadDate;
  std::optional<DateTime> readDate;

  // Nothing without a send date. An outgoing group message carries its recipients and no
  // dates; an incoming or outgoing private message its dates.
  static std::optional<CouplingChatMessage> fromChatMessage(const CouplingMessageSource& message);
  Json toJson() const;
};

// ---- Chats

// The group part of a chat as the coupling builder reads it. Enum values are their names.
struct CouplingGroupFields {
  std::optional<QString> name;
  std::optional<QString> owner;
  // The legacy group type text.
  std::optional<QString> type;
  std::optional<QByteArray> aesKey;
  std::optional<QByteArray> iv;
  std::optional<QStringList> admins;
  std::optional<QStringList> members;
  std::optional<QStringList> writers;
  std::optional<QString> writeRight;
  QString memberVisibility;
  QString adminVisibility;
  QString ownerVisibility;
  QString writerVisibility;
  std::optional<DateTime> dateInvited;
  bool confirmed = false;
  // The group settings' JSON form.
  std::optional<Json> groupSettings;
};

// A chat as the coupling builder reads it; the chat model implements it.
class CouplingChatSource {
 public:
  enum class Kind { group, privateChat, other };

  virtual ~CouplingChatSource() = default;
  virtual QString guid() const = 0;
  virtual Kind kind() const = 0;
  virtual bool confirmed() const = 0;
  virtual bool isReadOnly() const = 0;
  virtual bool isArchived() const = 0;
  virtual std::optional<qint64> pinPosition() const = 0;
  // Only asked of a group.
  virtual CouplingGroupFields groupFields() const = 0;
};

// The messages table as the coupling builder reads it.
class CouplingMessageStore {
 public:
  virtual ~CouplingMessageStore() = default;
  // GUID and send date of every message of the chat, newest first; empty when none.
  virtual QCoro::Task<std::vector<std::pair<QString, DateTime>>> loadMessageInfoForChat(
      QString chatGuid) = 0;
  // The message from the cache or the table, or null.
  virtual QCoro::Task<std::shared_ptr<CouplingMessageSource>> loadMessage(QString guid) = 0;
};

struct CouplingChat {
  static constexpr char kAnyoneInGroup[] = "anyoneInGroup";

  // A message entry: {"GM": message} for a group, {"PM": message} for a private chat.
  struct MessageEntry {
    bool group = false;
    CouplingChatMessage message;
  };

  QString guid;
  std::optional<QString> name;
  std::optional<QString> owner;
  std::optional<QString> type;
  std::optional<QString> aesKey;  // base64
  std::optional<QString> iv;      // base64
  std::optional<QStringList> admins;
  std::optional<QStringList> members;
  std::optional<QStringList> writers;
  std::optional<QString> writeRight;
  QString memberVisibility = QString::fromLatin1(kAnyoneInGroup);
  QString adminVisibility = QString::fromLatin1(kAnyoneInGroup);
  QString ownerVisibility = QString::fromLatin1(kAnyoneInGroup);
  QString writerVisibility = QString::fromLatin1(kAnyoneInGroup);
  std::optional<DateTime> dateInvited;
  bool confirmed = false;
  std::optional<qint64> pinPosition;
  bool isArchived = false;
  std::optional<Json> groupSettings;
  std::optional<std::vector<MessageEntry>> messages;

  // A group, or a confirmed private chat that is not read-only, with the messages younger
  // than the configured tenant's retention; a private chat left without messages gives
  // nothing, a group is sent anyway.
  static QCoro::Task<std::optional<CouplingChat>> fromChat(
      std::shared_ptr<const CouplingChatSource> chat, std::shared_ptr<CouplingMessageStore> store);
  Json toJson() const;
};

// ---- Account

struct CouplingAccount {
  static constexpr char kBackupGenerator[] = "orvano";
  static constexpr char kTenantId[] = "default";

  QString backupGenerator = QString::fromLatin1(kBackupGenerator);
  QString guid;
  QString accountId;
  QString phone;
  QString profileKey;  // base64
  std::optional<QString> nickname;
  QString tenantId = QString::fromLatin1(kTenantId);
  QString rsaPrivateKeyXml;
  std::optional<QString> rsaPublicKeyXml;
  std::optional<QByteArray> eccPrivateKey;
  std::optional<QByteArray> eccPublicKey;
  std::shared_ptr<CompanyInfo> company;
  std::optional<QString> email;

  // Nothing without profile key, RSA public key XML or RSA pair.
  static QCoro::Task<std::optional<CouplingAccount>> fromAccount(std::shared_ptr<Account> account);
  // "backupGenerator" and "tenantId" are written as the constants whatever the fields hold.
  Json toJson() const;
};

// ---- Contacts

struct CouplingContact {
  QString guid;
  std::optional<QByteArray> profileKey;
  std::optional<QString> nickname;
  std::optional<QString> firstname;
  std::optional<QString> lastname;
  TrustStatus trustStatus = TrustStatus::unspecified;
  std::optional<DateTime> muteEndDate;
  bool isFavorite = false;
  std::optional<OsAbLink> osAbLink;
  std::optional<QString> cieGuid;
  std::shared_ptr<LocalContactInfo> localInfo;

  // One record per private contact with a profile key that is neither blocked nor deleted;
  // nothing when none qualifies.
  static std::optional<std::vector<CouplingContact>> couplingContacts();
  // "guid", "trustStatus" and "isFavorite" are required. Throws JsonReadError.
  static CouplingContact fromJson(const Json& json);
  Json toJson() const;
};

}  // namespace mervo
