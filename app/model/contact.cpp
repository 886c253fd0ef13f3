/*
 * Builds contacts from stored JSON, writes them back, and works out the name, image and mute state
 * to show for them. All of this state sits in `_fields`: reading fills a separate `ContactFields`
 * and then replaces the whole struct, while writing walks it in a fixed key order. Names and
 * images look at the user's own overrides in `localInfo` first and fall back to the published
 * values. Some lookups also repair what they read: `currentNickname` and `isMuted` clear values
 * that no longer hold, so they are not const, nor are the functions built on them.
 */
#include "model/contact.h"

#include "functions/date_texts.h"
#include "functions/emoji.h"
#include "functions/logger.h"
#include "functions/name_functions.h"

#include "net/mervo/pb/user_status.pb.h"

namespace mervo {
namespace {

const Logger contactLogger(QStringLiteral("Contact"));

// The name built from first and last name; nothing when neither exists (it may be empty).
std::optional<QString> fullName(const ContactFields& f) {
  // The space is added even when one part is present but empty, so "" and "Berg" give " Berg".
  if (f.firstname && f.lastname) return *f.firstname + QLatin1Char(' ') + *f.lastname;
  if (f.firstname) return f.firstname;
  return f.lastname;
}

// Needs only a truth test and `->`, so it serves both the `std::optional` records and the shared
// pointer `localInfo`.
Json optionalJson(const auto& value) {
  return value ? value->toJson() : Json();
}

}  // namespace

// A plain, case-sensitive substring test, not a whole-word one: the ID "12" is found in "Max 123".
bool containsAccountId(const QString& text, const QString& accountId) {
  return !accountId.isEmpty() && text.contains(accountId);
}

// ---- nested records

Json LocalContactInfo::toJson() const {
  JsonWriter w;
  w.bytes("profileImage", profileImage).text("nickname", nickname).text("notes", notes);
  return w.take();
}

LocalContactInfo LocalContactInfo::fromJson(const Json& json) {
  const JsonReader r(json, "LocalContactInfo");
  // The values are matched to the struct's members by position. Nickname and notes have the same
  // type, so reordering either the members or this list would swap them without a compile error.
  return {r.optBytes("profileImage"), r.optText("nickname"), r.optText("notes")};
}

Json AdditionalPublicInfo::toJson() const {
  JsonWriter w;
  w.bytes("profileAnimation", profileAnimation).dateTime("lastUpdated", lastUpdated);
  return w.take();
}

AdditionalPublicInfo AdditionalPublicInfo::fromJson(const Json& json) {
  const JsonReader r(json, "AdditionalPublicInfo");
  return {r.optBytes("profileAnimation"), r.optDateTime("lastUpdated")};
}

Json AdditionalInfo::toJson() const {
  JsonWriter w;
  w.bytes("profileKey", profileKey).dateTime("lastUpdated", lastUpdated);
  return w.take();
}

AdditionalInfo AdditionalInfo::fromJson(const Json& json) {
  const JsonReader r(json, "AdditionalInfo");
  return {r.optBytes("profileKey"), r.optDateTime("lastUpdated")};
}

Json OsAbLink::toJson() const {
  JsonWriter w;
  w.text("osAbId", osAbId)
      .enumValue("osAbLinkType", osAbLinkType)
      .text("osAbSubId", osAbSubId)
      .text("osAbAdditionalInfo", osAbAdditionalInfo);
  return w.take();
}

OsAbLink OsAbLink::fromJson(const Json& json) {
  const JsonReader r(json, "OsAbLink");
  // Positional again, and three of the four members are texts, so the order here must follow the
  // declaration in `OsAbLink`.
  return {r.optText("osAbId"), r.optEnum<OsAbLinkType>("osAbLinkType"), r.optText("osAbSubId"),
          r.optText("osAbAdditionalInfo")};
}

// ---- construction and JSON

Contact::Contact(QString guid, ContactFields fields)
    : Contact(std::move(guid), std::move(fields), &contactLogger) {}

// Lets a derived class pass its own logger; the public constructor comes through here with the one
// of this module.
Contact::Contact(QString guid, ContactFields fields, const Logger* moduleLogger)
    : OrvObject(std::move(guid), moduleLogger), _fields(std::move(fields)) {}

Contact::~Contact() = default;

// The local overrides are written twice, nested under "localInfo" and as three flat keys. The flat
// keys must stay: `readJsonFields` applies them last, even when they are absent, so without them
// the overrides would be lost on the next load.
Json Contact::toJson() const {
  const ContactFields& f = _fields;
  const LocalContactInfo* local = f.localInfo.get();
  JsonWriter w(OrvObject::toJson());
  w.text("accountId", f.accountId)
      .boolean("systemAccount", f.systemAccount)
      .bytes("profileKey", f.profileKey)
      .json("publicKeyMap", f.publicKeyMap ? publicKeyMapToJson(*f.publicKeyMap) : Json())
      .bytes("sharedSecret", f.sharedSecret)
      .text("tenant", f.tenant)
      .bytes("nicknameEncrypted", f.nicknameEncrypted)
      .text("nickname", f.nickname)
      .text("phone", f.phone)
      .text("email", f.email)
      .text("firstname", f.firstname)
      .text("lastname", f.lastname)
      .text("department", f.department)
      .text("companyIndexGuid", f.companyIndexGuid)
      .text("cieGuid", f.cieGuid)
      .json("osAbLink", optionalJson(f.osAbLink))
      .bytes("profileImage", f.profileImage)
      .bytes("profileImageEncrypted", f.profileImageEncrypted)
      .bytes("bioEncrypted", f.bioEncrypted)
      .bytes("statusMessageEncrypted", f.statusMessageEncrypted)
      .text("statusMessage", f.statusMessage)
      .bytes("additionalInfoEncrypted", f.additionalInfoEncrypted)
      .json("additionalInfo", optionalJson(f.additionalInfo))
      .bytes("additionalPublicInfoEncrypted", f.additionalPublicInfoEncrypted)
      .json("additionalPublicInfo", optionalJson(f.additionalPublicInfo))
      .enumValue("contactStatus", f.contactStatus)
      .enumValue("trustStatus", f.trustStatus)
      .enumValue("contactType", f.contactType)
      .enumValue("onlineStatus", f.onlineStatus)
      .dateTime("onlineStatusValidUntil", f.onlineStatusValidUntil)
      .dateTime("lastOnline", f.lastOnline)
      .text("outOfOfficeMessage", f.outOfOfficeMessage)
      .dateTime("outOfOfficeUntil", f.outOfOfficeUntil)
      .boolean("isFavorite", f.isFavorite)
      .dateTime("muteEndDate", f.muteEndDate)
      .boolean("blocked", f.blocked)
      .boolean("deleted", f.deleted)
      .dateTime("lastUpdated", f.lastUpdated)
      .json("localInfo", optionalJson(f.localInfo))
      .text("localNickname", local ? local->nickname : std::nullopt)
      .bytes("localProfileImage", local ? local->profileImage : std::nullopt)
      .text("localNotes", local ? local->notes : std::nullopt);
  return w.take();
}

// The contact starts with its GUID and default fields. If a later key cannot be read, the
// exception leaves this function and the half-built contact is destroyed with it.
std::shared_ptr<Contact> Contact::fromJson(const Json& json) {
  const JsonReader r(json, "Contact");
  auto contact = std::make_shared<Contact>(r.requiredText("guid"));
  contact->readJsonFields(r);
  return contact;
}

// The three lambdas hold the difference between the strict and the lenient reader. Lenient means
// only that a missing key takes a default; a value of the wrong type still throws.
void Contact::readJsonFields(const JsonReader& r, bool accountKeysRequired) {
  const auto boolean = [&](std::string_view key) {
    return accountKeysRequired ? r.requiredBool(key) : r.optBool(key).value_or(false);
  };
  // The second parameter only tells the compiler which enum `E` is; its value is ignored. `E{}` is
  // the enumerator with value 0, which is `unspecified` for the contact, confirmation and online
  // enums.
  const auto status = [&]<typename E>(std::string_view key, E) {
    return accountKeysRequired ? r.requiredEnum<E>(key) : r.optEnum<E>(key).value_or(E{});
  };
  // The pointer is likewise just a type tag. Callers pass null and it is never dereferenced.
  const auto record = [&]<typename R>(std::string_view key, R*) -> std::optional<R> {
    if (const Json* object = r.optObject(key)) return R::fromJson(*object);
    return std::nullopt;
  };

  ContactFields f;
  f.accountId = accountKeysRequired ? r.requiredText("accountId")
                                    : r.optText("accountId").value_or(QString());
  f.systemAccount = boolean("systemAccount");
  f.profileKey = r.optBytes("profileKey");
  // A missing map stays absent instead of turning into an empty one.
  if (const auto entries = r.optEnumMap<OVKeyType>("publicKeyMap")) {
    f.publicKeyMap = publicKeyMapFromJson(*entries);
  }
  f.sharedSecret = r.optBytes("sharedSecret");
  f.tenant = r.optText("tenant");
  f.nicknameEncrypted = r.optBytes("nicknameEncrypted");
  f.nickname = r.optText("nickname");
  f.phone = r.optText("phone");
  f.email = r.optText("email");
  f.firstname = r.optText("firstname");
  f.lastname = r.optText("lastname");
  f.department = r.optText("department");
  f.companyIndexGuid = r.optText("companyIndexGuid");
  f.cieGuid = r.optText("cieGuid");
  f.osAbLink = record("osAbLink", static_cast<OsAbLink*>(nullptr));
  f.profileImage = r.optBytes("profileImage");
  f.profileImageEncrypted = r.optBytes("profileImageEncrypted");
  f.bioEncrypted = r.optBytes("bioEncrypted");
  f.statusMessageEncrypted = r.optBytes("statusMessageEncrypted");
  f.statusMessage = r.optText("statusMessage");
  f.additionalInfoEncrypted = r.optBytes("additionalInfoEncrypted");
  f.additionalInfo = record("additionalInfo", static_cast<AdditionalInfo*>(nullptr));
  f.additionalPublicInfoEncrypted = r.optBytes("additionalPublicInfoEncrypted");
  f.additionalPublicInfo =
      record("additionalPublicInfo", static_cast<AdditionalPublicInfo*>(nullptr));
  f.contactStatus = status("contactStatus", ConfirmationStatus{});
  f.trustStatus = status("trustStatus", TrustStatus{});
  f.contactType = status("contactType", ContactType{});
  f.onlineStatus = status("onlineStatus", OnlineStatus{});
  f.onlineStatusValidUntil = r.optDateTime("onlineStatusValidUntil");
  f.lastOnline = r.optDateTime("lastOnline");
  f.outOfOfficeMessage = r.optText("outOfOfficeMessage");
  f.outOfOfficeUntil = r.optDateTime("outOfOfficeUntil");
  f.isFavorite = boolean("isFavorite");
  f.muteEndDate = r.optDateTime("muteEndDate");
  f.blocked = boolean("blocked");
  f.deleted = boolean("deleted");
  f.lastUpdated = r.optDateTime("lastUpdated");
  if (const auto local = record("localInfo", static_cast<LocalContactInfo*>(nullptr))) {
    // A new record is made, so anything still sharing the previous `localInfo` keeps its old
    // values and is not changed by this read.
    f.localInfo = std::make_shared<LocalContactInfo>(*local);
  }
  // The flat keys win over the nested record.
  auto localNickname = r.optText("localNickname");
  auto localProfileImage = r.optBytes("localProfileImage");
  auto localNotes = r.optText("localNotes");

  // Every read that can throw is done by now, the flat keys included. A failure therefore leaves
  // the contact as it was, and a new key must also be read above this line.
  _fields = std::move(f);
  // The setters run even for absent values, so `localInfo` exists after each successful read. With
  // a nested nickname "Max" and no "localNickname" key, the result is a record without a nickname.
  setLocalNickname(std::move(localNickname));
  setLocalProfileImage(std::move(localProfileImage));
  setLocalNotes(std::move(localNotes));
}

// ---- display names

QString Contact::currentNickname() {
  const ContactFields& f = _fields;
  if (f.localInfo) {
    auto& local = f.localInfo->nickname;
    // A local nickname counts only when it is not empty and does not contain the account ID. With
    // the ID "AB12", the local nickname "AB12 old" is dropped and a published "Max" is returned.
    if (local && !local->isEmpty() && !containsAccountId(*local, f.accountId)) return *local;
    // `f` is const, but that does not extend through the shared pointer. The reset changes the
    // shared record, so every other holder of it loses the nickname too.
    local.reset();
  }
  // An unusable published nickname is only skipped here, not cleared.
  if (f.nickname && !f.nickname->isEmpty() && !containsAccountId(*f.nickname, f.accountId)) {
    return *f.nickname;
  }
  if (auto name = fullName(f)) return *name;
  // Reached only when first and last name are both absent; a name that is present but empty has
  // already been returned above.
  return f.accountId;
}

QString Contact::listName() {
  const ContactFields& f = _fields;
  const std::optional<QString> local = localNickname();
  // Any local nickname takes the place of the published one, even if the test below then rejects
  // it. Both operands are const lvalues, so the reference binds to one of them directly and makes
  // no copy.
  const std::optional<QString>& nick = local ? local : f.nickname;
  const auto name = fullName(f);
  if (!name) return currentNickname();
  // "Anna Berg" with the nickname "Annie" gives "Anna Berg (Annie)"; a nickname equal to the full
  // name is not repeated.
  if (nick && !nick->isEmpty() && *nick != *name && !containsAccountId(*nick, f.accountId)) {
    return *name + QStringLiteral(" (") + *nick + QLatin1Char(')');
  }
  return *name;
}

QString Contact::displayInitials() {
  return initialsFromName(currentNickname(), _fields.firstname, _fields.lastname);
}

QString Contact::strippedDisplayNickname() {
  return stripEmojis(currentNickname());
}

// ---- local overrides

LocalContactInfo& Contact::ensureLocalInfo() {
  // An existing record is edited in place, so a change made through the returned reference reaches
  // everyone sharing it.
  if (!_fields.localInfo) _fields.localInfo = std::make_shared<LocalContactInfo>();
  return *_fields.localInfo;
}

std::optional<QString> Contact::localNickname() const {
  return _fields.localInfo ? _fields.localInfo->nickname : std::nullopt;
}

std::optional<QByteArray> Contact::localProfileImage() const {
  return _fields.localInfo ? _fields.localInfo->profileImage : std::nullopt;
}

std::optional<QString> Contact::localNotes() const {
  return _fields.localInfo ? _fields.localInfo->notes : std::nullopt;
}

void Contact::setLocalNickname(std::optional<QString> nickname) {
  // An empty text kept here would count as set in `listName` and hide the published nickname.
  if (nickname && nickname->isEmpty()) nickname.reset();
  ensureLocalInfo().nickname = std::move(nickname);
}

void Contact::setLocalProfileImage(std::optional<QByteArray> image) {
  ensureLocalInfo().profileImage = std::move(image);
}

void Contact::setLocalNotes(std::optional<QString> notes) {
  ensureLocalInfo().notes = std::move(notes);
}

// ---- profile image

std::optional<QByteArray> Contact::currentProfileImage() const {
  if (auto local = localProfileImage()) return local;
  return _fields.profileImage;
}

std::optional<MemoryImage> Contact::getProfileImage() const {
  auto bytes = currentProfileImage();
  if (!bytes) return std::nullopt;
  return MemoryImage(std::move(*bytes));
}

bool Contact::hasProfileImage() const {
  const auto local = localProfileImage();
  // A local image under two bytes does not settle the answer; the published one is checked next.
  if (local && local->size() >= 2) return true;
  return _fields.profileImage && _fields.profileImage->size() >= 2;
}

// ---- mute

bool Contact::isMuted() {
  auto& end = _fields.muteEndDate;
  if (!end) return false;
  // The comparison is strict, so a mute ending exactly now still holds. The reference makes the
  // reset act on the field itself, but nothing is saved here.
  if (*end < DateTime::now()) {
    end.reset();
    return false;
  }
  return true;
}

bool Contact::isMutedPermanently() {
  // `isMuted` has to run first, because it may clear the date that is then examined.
  return isMuted() && mutedPermanently(_fields.muteEndDate);
}

void Contact::mutePermanently() {
  // `isMuted` compares this date with the clock like any other, so it must lie in the future for
  // the mute to last.
  _fields.muteEndDate = kMutePermanentDate();
}

// ---- contact type codes

int Contact::contactTypeAsIntFrom(ContactType type) {
  // The codes are spelled out because they are stored: reordering the enum must not change them.
  // Without a `default`, compilers can warn when a new enumerator has no code.
  switch (type) {
    case ContactType::unspecified:
      return 0;
    case ContactType::own:
      return 1;
    case ContactType::private_:
      return 2;
    case ContactType::company:
      return 3;
  }
  return 0;
}

QString Contact::contactTypeToString(ContactType type) {
  return enumName(type);
}

// ---- module functions

QString trustIconNameForTrustStatus(TrustStatus status) {
  switch (status) {
    case TrustStatus::untrusted:
      return QStringLiteral("untrusted");
    case TrustStatus::messageExchanged:
      return QStringLiteral("message_exchanged");
    case TrustStatus::verified:
      return QStringLiteral("verified");
    case TrustStatus::unspecified:
      // Leaves the switch to share the fallback icon with any value outside the enum.
      break;
  }
  return QStringLiteral("unknown_trust");
}

bool isContactOnlineStatusExpired(const DateTime& time) {
  // At 12:00:00 the limit is 11:55:00: a time of 11:54:59 is expired, 11:55:00 is not.
  return time < DateTime::nowUtc().addSeconds(-300);
}

bool isContactOnlineStatusTooOld(const DateTime& time) {
  // 90 days of 86,400 seconds are 7,776,000 seconds.
  return time < DateTime::nowUtc().addSeconds(-7776000);
}

OnlineStatus fromGrpcOnlineStatus(::net::mervo::pb::OnlineStatusType status) {
  namespace pb = ::net::mervo::pb;
  switch (status) {
    case pb::ONLINE_STATUS_TYPE_ONLINE:
      return OnlineStatus::online;
    case pb::ONLINE_STATUS_TYPE_WRITING:
      return OnlineStatus::writing;
    case pb::ONLINE_STATUS_TYPE_OOO:
      return OnlineStatus::ooo;
    case pb::ONLINE_STATUS_TYPE_OFFLINE:
      return OnlineStatus::offline;
    // Takes in every other value, including numbers without an enumerator, which a protobuf enum
    // can carry. `idle`, `away`, `dnd` and `invisible` are never produced by this mapping.
    default:
      return OnlineStatus::unspecified;
  }
}

}  // namespace mervo
