// A user known to the account: identity, public keys, the published profile (received
// encrypted under the user's profile key), the local user's overrides and the relationship and
// online state. One row of the contacts table, stored as the JSON form written here; the own
// account extends it.
#pragma once

#include "functions/date_time.h"
#include "functions/enum_names.h"
#include "functions/json.h"
#include "functions/memory_image.h"
#include "model/key.h"
#include "model/orvobject.h"
#include "model/trust_status.h"
#include "security/rsa_party.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace net::mervo::pb {
enum OnlineStatusType : int;
}  // namespace net::mervo::pb

namespace mervo {

enum class ContactType { unspecified, own, private_, company };
enum class ConfirmationStatus { unspecified, waiting, confirmed };
enum class OnlineStatus { unspecified, online, writing, ooo, idle, away, dnd, invisible, offline };
enum class OsAbLinkType { unspecified, phone, email };

template <>
struct EnumInfo<ContactType> {
  static constexpr std::string_view typeName = "ContactType";
  static constexpr auto entries = std::to_array<std::pair<ContactType, std::string_view>>(
      {{ContactType::unspecified, "unspecified"},
       {ContactType::own, "own"},
       {ContactType::private_, "private"},
       {ContactType::company, "company"}});
};

// TrustStatus (model/trust_status.h) is ordered: trust only rises in that order when a private
// index entry is applied.

template <>
struct EnumInfo<ConfirmationStatus> {
  static constexpr std::string_view typeName = "ConfirmationStatus";
  static constexpr auto entries = std::to_array<std::pair<ConfirmationStatus, std::string_view>>(
      {{ConfirmationStatus::unspecified, "unspecified"},
       {ConfirmationStatus::waiting, "waiting"},
       {ConfirmationStatus::confirmed, "confirmed"}});
};

template <>
struct EnumInfo<OnlineStatus> {
  static constexpr std::string_view typeName = "OnlineStatus";
  static constexpr auto entries = std::to_array<std::pair<OnlineStatus, std::string_view>>(
      {{OnlineStatus::unspecified, "unspecified"},
       {OnlineStatus::online, "online"},
       {OnlineStatus::writing, "writing"},
       {OnlineStatus::ooo, "ooo"},
       {OnlineStatus::idle, "idle"},
       {OnlineStatus::away, "away"},
       {OnlineStatus::dnd, "dnd"},
       {OnlineStatus::invisible, "invisible"},
       {OnlineStatus::offline, "offline"}});
};

template <>
struct EnumInfo<OsAbLinkType> {
  static constexpr std::string_view typeName = "OsAbLinkType";
  static constexpr auto entries = std::to_array<std::pair<OsAbLinkType, std::string_view>>(
      {{OsAbLinkType::unspecified, "unspecified"},
       {OsAbLinkType::phone, "phone"},
       {OsAbLinkType::email, "email"}});
};

// The local user's overrides of a contact's profile. Shared with a private index entry built
// from the contact, so it is held by pointer.
struct LocalContactInfo {
  std::optional<QByteArray> profileImage;
  std::optional<QString> nickname;
  std::optional<QString> notes;

  Json toJson() const;
  static LocalContactInfo fromJson(const Json& json);
  friend bool operator==(const LocalContactInfo&, const LocalContactInfo&) = default;
};

// Public profile extras.
struct AdditionalPublicInfo {
  std::optional<QByteArray> profileAnimation;
  std::optional<DateTime> lastUpdated;

  Json toJson() const;
  static AdditionalPublicInfo fromJson(const Json& json);
  friend bool operator==(const AdditionalPublicInfo&, const AdditionalPublicInfo&) = default;
};

// The user's profile key and its time, which the own account passes to its other devices.
struct AdditionalInfo {
  std::optional<QByteArray> profileKey;
  std::optional<DateTime> lastUpdated;

  Json toJson() const;
  static AdditionalInfo fromJson(const Json& json);
  friend bool operator==(const AdditionalInfo&, const AdditionalInfo&) = default;
};

// A link to an entry of the device's address book; only read, written and copied here.
struct OsAbLink {
  std::optional<QString> osAbId;
  std::optional<OsAbLinkType> osAbLinkType;
  std::optional<QString> osAbSubId;
  std::optional<QString> osAbAdditionalInfo;

  Json toJson() const;
  static OsAbLink fromJson(const Json& json);
  friend bool operator==(const OsAbLink&, const OsAbLink&) = default;
};

// The constructor's named arguments: every field but the GUID, in declaration order (which is
// also the JSON order), with its default.
struct ContactFields {
  QString accountId;
  bool systemAccount = false;
  std::optional<QByteArray> profileKey;
  std::optional<OVPublicKeyMap> publicKeyMap;
  std::optional<QByteArray> sharedSecret;
  std::optional<QString> tenant;
  std::optional<QByteArray> nicknameEncrypted;
  std::optional<QString> nickname;
  std::optional<QString> phone;
  std::optional<QString> email;
  std::optional<QString> firstname;
  std::optional<QString> lastname;
  std::optional<QString> department;
  std::optional<QString> companyIndexGuid;
  std::optional<QString> cieGuid;
  std::optional<OsAbLink> osAbLink;
  std::optional<QByteArray> profileImage;
  std::optional<QByteArray> profileImageEncrypted;
  std::optional<QByteArray> bioEncrypted;
  std::optional<QByteArray> statusMessageEncrypted;
  std::optional<QString> statusMessage;
  std::optional<QByteArray> additionalInfoEncrypted;
  std::optional<AdditionalInfo> additionalInfo;
  std::optional<QByteArray> additionalPublicInfoEncrypted;
  std::optional<AdditionalPublicInfo> additionalPublicInfo;
  ConfirmationStatus contactStatus = ConfirmationStatus::unspecified;
  TrustStatus trustStatus = TrustStatus::unspecified;
  ContactType contactType = ContactType::unspecified;
  OnlineStatus onlineStatus = OnlineStatus::unspecified;
  std::optional<DateTime> onlineStatusValidUntil;
  std::optional<DateTime> lastOnline;
  std::optional<QString> outOfOfficeMessage;
  std::optional<DateTime> outOfOfficeUntil;
  bool isFavorite = false;
  std::optional<DateTime> muteEndDate;
  bool blocked = false;
  bool deleted = false;
  std::optional<DateTime> lastUpdated;
  std::shared_ptr<LocalContactInfo> localInfo;
};

// Whether `text` contains the account ID. An empty account ID is contained in no text: taken
// literally it would be in every text, and the display-name repair would then delete every
// local nickname of such a contact. The private-index merge applies the same test.
bool containsAccountId(const QString& text, const QString& accountId);

class Contact : public OrvObject, public RsaParty {
 public:
  explicit Contact(QString guid, ContactFields fields = {});
  ~Contact() override;

  // 43 keys: the fields in order, then "localNickname", "localProfileImage" and "localNotes"
  // repeating `localInfo`.
  Json toJson() const override;
  // Throws JsonReadError on a missing or non-text "guid", a wrong JSON type, an unknown enum
  // name or an unparsable date.
  static std::shared_ptr<Contact> fromJson(const Json& json);

  // Fields.
  const QString& accountId() const { return _fields.accountId; }
  bool systemAccount() const { return _fields.systemAccount; }
  const std::optional<QByteArray>& profileKey() const { return _fields.profileKey; }
  const std::optional<OVPublicKeyMap>& publicKeyMap() const { return _fields.publicKeyMap; }
  const std::optional<QByteArray>& sharedSecret() const { return _fields.sharedSecret; }
  const std::optional<QString>& tenant() const { return _fields.tenant; }
  const std::optional<QByteArray>& nicknameEncrypted() const { return _fields.nicknameEncrypted; }
  const std::optional<QString>& nickname() const { return _fields.nickname; }
  const std::optional<QString>& phone() const { return _fields.phone; }
  const std::optional<QString>& email() const { return _fields.email; }
  const std::optional<QString>& firstname() const { return _fields.firstname; }
  const std::optional<QString>& lastname() const { return _fields.lastname; }
  const std::optional<QString>& department() const { return _fields.department; }
  const std::optional<QString>& companyIndexGuid() const { return _fields.companyIndexGuid; }
  const std::optional<QString>& cieGuid() const { return _fields.cieGuid; }
  const std::optional<OsAbLink>& osAbLink() const { return _fields.osAbLink; }
  const std::optional<QByteArray>& profileImage() const { return _fields.profileImage; }
  const std::optional<QByteArray>& profileImageEncrypted() const {
    return _fields.profileImageEncrypted;
  }
  const std::optional<QByteArray>& bioEncrypted() const { return _fields.bioEncrypted; }
  const std::optional<QByteArray>& statusMessageEncrypted() const {
    return _fields.statusMessageEncrypted;
  }
  const std::optional<QString>& statusMessage() const { return _fields.statusMessage; }
  const std::optional<QByteArray>& additionalInfoEncrypted() const {
    return _fields.additionalInfoEncrypted;
  }
  const std::optional<AdditionalInfo>& additionalInfo() const { return _fields.additionalInfo; }
  const std::optional<QByteArray>& additionalPublicInfoEncrypted() const {
    return _fields.additionalPublicInfoEncrypted;
  }
  const std::optional<AdditionalPublicInfo>& additionalPublicInfo() const {
    return _fields.additionalPublicInfo;
  }
  ConfirmationStatus contactStatus() const { return _fields.contactStatus; }
  TrustStatus trustStatus() const { return _fields.trustStatus; }
  ContactType contactType() const { return _fields.contactType; }
  OnlineStatus onlineStatus() const { return _fields.onlineStatus; }
  const std::optional<DateTime>& onlineStatusValidUntil() const {
    return _fields.onlineStatusValidUntil;
  }
  const std::optional<DateTime>& lastOnline() const { return _fields.lastOnline; }
  const std::optional<QString>& outOfOfficeMessage() const { return _fields.outOfOfficeMessage; }
  const std::optional<DateTime>& outOfOfficeUntil() const { return _fields.outOfOfficeUntil; }
  bool isFavorite() const { return _fields.isFavorite; }
  const std::optional<DateTime>& muteEndDate() const { return _fields.muteEndDate; }
  bool blocked() const { return _fields.blocked; }
  bool deleted() const { return _fields.deleted; }
  const std::optional<DateTime>& lastUpdated() const { return _fields.lastUpdated; }
  const std::shared_ptr<LocalContactInfo>& localInfo() const { return _fields.localInfo; }

  // Plain assignments; the profile key has only the decrypting setter below.
  void setAccountId(QString value) { _fields.accountId = std::move(value); }
  void setSystemAccount(bool value) { _fields.systemAccount = value; }
  void setPublicKeyMap(std::optional<OVPublicKeyMap> value) {
    _fields.publicKeyMap = std::move(value);
  }
  void setSharedSecret(std::optional<QByteArray> value) { _fields.sharedSecret = std::move(value); }
  void setTenant(std::optional<QString> value) { _fields.tenant = std::move(value); }
  void setNicknameEncrypted(std::optional<QByteArray> value) {
    _fields.nicknameEncrypted = std::move(value);
  }
  void setNickname(std::optional<QString> value) { _fields.nickname = std::move(value); }
  void setPhone(std::optional<QString> value) { _fields.phone = std::move(value); }
  void setEmail(std::optional<QString> value) { _fields.email = std::move(value); }
  void setFirstname(std::optional<QString> value) { _fields.firstname = std::move(value); }
  void setLastname(std::optional<QString> value) { _fields.lastname = std::move(value); }
  void setDepartment(std::optional<QString> value) { _fields.department = std::move(value); }
  void setCompanyIndexGuid(std::optional<QString> value) {
    _fields.companyIndexGuid = std::move(value);
  }
  void setCieGuid(std::optional<QString> value) { _fields.cieGuid = std::move(value); }
  void setOsAbLink(std::optional<OsAbLink> value) { _fields.osAbLink = std::move(value); }
  void setProfileImage(std::optional<QByteArray> value) { _fields.profileImage = std::move(value); }
  void setProfileImageEncrypted(std::optional<QByteArray> value) {
    _fields.profileImageEncrypted = std::move(value);
  }
  void setStatusMessageEncrypted(std::optional<QByteArray> value) {
    _fields.statusMessageEncrypted = std::move(value);
  }
  void setStatusMessage(std::optional<QString> value) { _fields.statusMessage = std::move(value); }
  void setAdditionalInfoEncrypted(std::optional<QByteArray> value) {
    _fields.additionalInfoEncrypted = std::move(value);
  }
  void setAdditionalInfo(std::optional<AdditionalInfo> value) {
    _fields.additionalInfo = std::move(value);
  }
  void setAdditionalPublicInfo(std::optional<AdditionalPublicInfo> value) {
    _fields.additionalPublicInfo = std::move(value);
  }
  void setContactStatus(ConfirmationStatus value) { _fields.contactStatus = value; }
  void setTrustStatus(TrustStatus value) { _fields.trustStatus = value; }
  void setContactType(ContactType value) { _fields.contactType = value; }
  void setOnlineStatus(OnlineStatus value) { _fields.onlineStatus = value; }
  void setLastOnline(std::optional<DateTime> value) { _fields.lastOnline = std::move(value); }
  void setOutOfOfficeMessage(std::optional<QString> value) {
    _fields.outOfOfficeMessage = std::move(value);
  }
  void setOutOfOfficeUntil(std::optional<DateTime> value) {
    _fields.outOfOfficeUntil = std::move(value);
  }
  void setIsFavorite(bool value) { _fields.isFavorite = value; }
  void setMuteEndDate(std::optional<DateTime> value) { _fields.muteEndDate = std::move(value); }
  void setBlocked(bool value) { _fields.blocked = value; }
  void setDeleted(bool value) { _fields.deleted = value; }
  void setLastUpdated(std::optional<DateTime> value) { _fields.lastUpdated = std::move(value); }
  void setLocalInfo(std::shared_ptr<LocalContactInfo> value) {
    _fields.localInfo = std::move(value);
  }

  // Display names. `currentNickname` drops an unusable local nickname from `localInfo`.
  QString currentNickname();
  QString listName();
  QString displayInitials();
  QString strippedDisplayNickname();

  // Local overrides. Each setter creates `localInfo` when it is absent, also for null.
  std::optional<QString> localNickname() const;
  std::optional<QByteArray> localProfileImage() const;
  std::optional<QString> localNotes() const;
  // The empty text is stored as null.
  void setLocalNickname(std::optional<QString> nickname);
  void setLocalProfileImage(std::optional<QByteArray> image);
  void setLocalNotes(std::optional<QString> notes);
  void removeLocalInfo() { _fields.localInfo.reset(); }

  // Profile image: the local one wins when set (any length).
  std::optional<QByteArray> currentProfileImage() const;
  std::optional<MemoryImage> getProfileImage() const;
  // A one-byte image counts as no image.
  bool hasProfileImage() const;

  // Mute; `isMuted` clears an expired end date.
  bool isMuted();
  bool isMutedPermanently();
  void mutePermanently();

  // Stored contact-type codes: unspecified 0, own 1, private 2, company 3.
  int contactTypeAsInt() const { return contactTypeAsIntFrom(_fields.contactType); }
  static int contactTypeAsIntFrom(ContactType type);
  static QString contactTypeToString(ContactType type);

  // Profile encryption. Received encrypted forms wait until the profile key is known and are
  // dropped once decryption was tried; sent forms are cached. Never throw.
  QCoro::Task<> setProfileKey(std::optional<QByteArray> profileKey);
  QCoro::Task<> refresh();
  QCoro::Task<> setEncryptedNickname(std::optional<QByteArray> encrypted);
  QCoro::Task<> setEncryptedProfileImage(std::optional<QByteArray> encrypted);
  QCoro::Task<> setEncryptedAdditionalPublicInfo(std::optional<QByteArray> encrypted);
  virtual QCoro::Task<> setEncryptedAdditionalInfo(std::optional<QByteArray> encrypted);

  QCoro::Task<std::optional<QByteArray>> getEncryptedNickname();
  QCoro::Task<std::optional<QByteArray>> getEncryptedProfileImage();
  QCoro::Task<std::optional<QByteArray>> getEncryptedStatusMessage();
  QCoro::Task<std::optional<QByteArray>> getEncryptedAdditionalPublicInfo();
  // RSA to the contact's own key each time, never cached.
  QCoro::Task<std::optional<QByteArray>> getEncryptedAdditionalInfo();

  // RSA-OAEP to this contact; null without an RSA key. RSA errors reach the caller.
  std::optional<QByteArray> encryptAsym(const QByteArray& plain) override;
  // With the private key of `rsaCrypto`, which only the own account has; null without it.
  std::optional<QByteArray> decryptAsym(const QByteArray& cipherText) override;
  std::optional<QByteArray> sign(const QByteArray& data);

  // A new holder of the public key of the `rsa` entry of `publicKeyMap`; null without that
  // entry or when its key text is broken (logged). Never raises.
  std::shared_ptr<RsaCrypto> rsaCrypto() override;
  // SHA-256 of the `rsa` public key data, or null.
  virtual QCoro::Task<std::optional<QByteArray>> getRsaPublicKeySignature();

 protected:
  Contact(QString guid, ContactFields fields, const Logger* logger);

  // Reads every key but "guid" into this contact, all or nothing. With `accountKeysRequired`
  // (the own account's reader) "accountId", the four booleans and the four status enums must
  // be present instead of taking their defaults.
  void readJsonFields(const JsonReader& reader, bool accountKeysRequired = false);

  void _checkEncryptedNickname();
  void _checkEncryptedImage();
  void _checkEncryptedStatusMessage();
  void _checkEncryptedAdditionalPublicInfo();
  void _checkEncryptedAdditionalInfo();

  LocalContactInfo& ensureLocalInfo();

  ContactFields _fields;
};

// Icon names of the shared icon set.
QString trustIconNameForTrustStatus(TrustStatus status);
// Older than 300 seconds (exactly 300 is not expired).
bool isContactOnlineStatusExpired(const DateTime& time);
// Older than 90 days.
bool isContactOnlineStatusTooOld(const DateTime& time);
OnlineStatus fromGrpcOnlineStatus(::net::mervo::pb::OnlineStatusType status);

}  // namespace mervo
