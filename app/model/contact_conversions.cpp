/*
 * Translates between contacts, backend user records and shared vCards, and merges a fresh contact
 * into a stored one. A user record becomes a new contact whose profile texts and image are still
 * encrypted; a card instead updates the contact embedded in it. The merge writes most fields
 * directly through ContactFieldAccess, which bypasses the setters, and leaves local info, trust,
 * block and delete state to the setters. Its order matters: the profile key is in place before the
 * encrypted additional info is handed over, and the refresh follows once the merged values are
 * set.
 */
#include "model/contact_conversions.h"

#include "functions/logger.h"
#include "functions/vcard.h"
#include "functions/vcard_writer.h"
#include "model/account.h"
#include "model/contact_field_access.h"
#include "model/identity_pb_time.h"
#include "model/identity_services.h"

#include "net/mervo/pb/key.pb.h"
#include "net/mervo/pb/user_service.pb.h"

namespace mervo {
namespace {

const Logger contactConversionsLogger(QStringLiteral("Contact"));

namespace pb = ::net::mervo::pb;

// Keeps "absent" apart from "empty": a field that is set but has no bytes gives an empty array,
// while an unset one gives null. The merge relies on this difference, since an empty value
// replaces the stored one.
std::optional<QByteArray> presentBytes(bool present, const std::string& bytes) {
  return present ? std::optional(QByteArray::fromStdString(bytes)) : std::nullopt;
}

// other's value, null included, or other's value when it has one.
template <typename T>
void take(std::optional<T>& stored, const std::optional<T>& incoming, bool withNull) {
  // With "A" stored and null incoming, the result is "A" without withNull and null with it. An
  // incoming empty string counts as a value and replaces "A" in both cases.
  if (withNull || incoming) stored = incoming;
}

}  // namespace

std::shared_ptr<Contact> ContactConversions::fromGrpcUser(const pb::User& user) {
  ContactFields fields;
  // Any tenant type other than BA ends up as "default", including values this client does not
  // know.
  fields.tenant =
      user.tenant_type() == pb::TENANT_TYPE_BA ? QStringLiteral("ba") : QStringLiteral("default");
  fields.accountId = QString::fromStdString(user.account_id());
  fields.publicKeyMap = mapFromGrpcKeyList(user.public_keys());
  fields.contactType = ContactType::private_;
  if (user.has_mute_end_date()) fields.muteEndDate = identity_pb::toDateTime(user.mute_end_date());
  // Without a profile key the encrypted forms only wait; nothing is decrypted here.
  fields.nicknameEncrypted = presentBytes(user.has_nickname(), user.nickname());
  fields.profileImageEncrypted = presentBytes(user.has_profile_image(), user.profile_image());
  fields.additionalPublicInfoEncrypted =
      presentBytes(user.has_additional_public_info(), user.additional_public_info());
  fields.additionalInfoEncrypted = presentBytes(user.has_additional_info(), user.additional_info());
  fields.statusMessageEncrypted = presentBytes(user.has_status_message(), user.status_message());
  return std::make_shared<Contact>(QString::fromStdString(user.guid()), std::move(fields));
}

std::shared_ptr<Contact> ContactConversions::fromVCardContent(const VCardContent& card) {
  if (!card.accountGuid) {
    contactConversionsLogger.info(QStringLiteral("fromVCardContent: accountGuid == null"));
    return nullptr;
  }
  const std::shared_ptr<Contact> contact = card.mervoContact;
  if (!contact) {
    contactConversionsLogger.info(QStringLiteral("fromVCardContent: localContact == null"));
    return nullptr;
  }
  // Read with our own vCard reader, whatever reader the card content has.
  if (!card.vCardData) return contact;
  const auto vCard = std::make_shared<const VCard>(VCard::parse(*card.vCardData));

  // From here on the embedded contact itself changes, so everyone who holds the same pointer sees
  // the new values.
  contact->setNickname(vCard->formattedName());
  contact->setProfileImage(imageDataFromVCard(*vCard));

  const auto name = vCard->structuredName();
  // Without a structured name the work ends here: nickname and image are already set, while names,
  // phone and e-mail keep their previous values.
  if (!name || name->isEmpty()) return contact;
  contact->setLastname(name->first());
  QString firstname;
  // Searches from the back for the last part that isn't empty and stops before index 0, the last
  // name. ["Doe", "Jane", "", ""] skips indexes 3 and 2 and yields "Jane"; ["Doe", "Jane",
  // "Marie"] yields "Marie". If no part has text, the first name is set to an empty string.
  for (qsizetype i = name->size() - 1; i >= 1; --i) {
    if (!name->at(i).isEmpty()) {
      firstname = name->at(i);  // a middle name wins over the given name
      break;
    }
  }
  contact->setFirstname(firstname);

  const auto phones = vCard->typedTelephones();
  // Both levels need the check, because a list of typed numbers can have a first entry without any
  // values. Only the first value of the first entry is used.
  if (!phones.isEmpty() && !phones.first().isEmpty()) contact->setPhone(phones.first().first());

  const auto emails = vCard->typedEmails();
  if (emails.isEmpty()) return contact;
  if (!emails.first().isEmpty()) contact->setEmail(emails.first().first());
  return contact;
}

// Picks nickname, then first name, then last name as the base and appends the last name unless it
// already is the base. Nickname "Jo" with last name "Doe" gives "Jo Doe"; a contact with only a
// last name gives "Doe", not "Doe Doe". The embedded contact that fromVCardContent needs is not
// filled in here.
VCardContent ContactConversions::vCardContent(const Contact& contact) {
  QString displayName;
  bool fromLastname = false;
  if (contact.nickname()) {
    displayName = *contact.nickname();
  } else if (contact.firstname()) {
    displayName = *contact.firstname();
  } else if (contact.lastname()) {
    displayName = *contact.lastname();
    fromLastname = true;
  }
  if (contact.lastname() && !contact.lastname()->isEmpty() && !fromLastname) {
    displayName += QLatin1Char(' ') + *contact.lastname();
  }

  VCardContent card;
  card.isMervoContact = true;
  card.accountId = contact.accountId();
  card.accountGuid = contact.guid();
  card.vCardData = writeVCard30({contact.guid(), displayName, contact.profileImage()});
  return card;
}

// Both contacts are taken as shared pointers by value so that they outlive the suspensions; the
// field references below point into them.
QCoro::Task<> ContactConversions::updateWith(std::shared_ptr<Contact> self,
                                             std::shared_ptr<Contact> other, bool keepImageData,
                                             bool overwriteLocalInfo, bool overwriteWithNull) {
  ContactFields& f = ContactFieldAccess::fields(*self);
  const ContactFields& o = ContactFieldAccess::fields(*other);
  const bool withNull = overwriteWithNull;

  const std::shared_ptr<Account> account = currentAccount();
  // Without a signed-in account nobody counts as "me", and the contact is merged like any other.
  const bool isMe = account && other->guid() == account->guid();
  if (isMe) {
    f.contactType = ContactType::own;
    // For the own account, a missing incoming key falls back to the account's key, so the merge
    // can't leave the contact without a key the account has.
    f.profileKey = o.profileKey ? o.profileKey : account->profileKey();
    f.additionalInfo = o.additionalInfo ? o.additionalInfo : account->additionalInfo();
  } else {
    if (o.contactType != ContactType::unspecified) f.contactType = o.contactType;
    if (o.profileKey) f.profileKey = o.profileKey;
    if (o.additionalInfo) f.additionalInfo = o.additionalInfo;
  }

  // The account ID is not optional, so an empty string stands for "not supplied" and never erases
  // the stored ID, not even with overwriteWithNull.
  if (!o.accountId.isEmpty()) f.accountId = o.accountId;

  take(f.tenant, o.tenant, withNull);
  take(f.sharedSecret, o.sharedSecret, withNull);
  take(f.nickname, o.nickname, withNull);
  take(f.nicknameEncrypted, o.nicknameEncrypted, withNull);
  take(f.firstname, o.firstname, withNull);
  take(f.lastname, o.lastname, withNull);
  take(f.phone, o.phone, withNull);
  take(f.email, o.email, withNull);
  take(f.department, o.department, withNull);

  // With keepImageData, an incoming contact without an image never clears the stored one.
  const bool imagesWithNull = withNull && !keepImageData;
  // An incoming image still replaces the stored one under keepImageData; only null is held back.
  // The plain and encrypted forms follow the same rule so that neither is cleared on its own.
  take(f.profileImage, o.profileImage, imagesWithNull);
  take(f.profileImageEncrypted, o.profileImageEncrypted, imagesWithNull);

  take(f.bioEncrypted, o.bioEncrypted, withNull);
  take(f.onlineStatusValidUntil, o.onlineStatusValidUntil, withNull);
  take(f.statusMessage, o.statusMessage, withNull);
  take(f.statusMessageEncrypted, o.statusMessageEncrypted, withNull);
  take(f.outOfOfficeMessage, o.outOfOfficeMessage, withNull);
  take(f.outOfOfficeUntil, o.outOfOfficeUntil, withNull);
  take(f.additionalPublicInfo, o.additionalPublicInfo, withNull);
  take(f.additionalPublicInfoEncrypted, o.additionalPublicInfoEncrypted, withNull);
  take(f.additionalInfoEncrypted, o.additionalInfoEncrypted, withNull);
  // This enum has no null; unspecified takes that role and therefore gets through only with
  // withNull.
  if (withNull || o.onlineStatus != OnlineStatus::unspecified) f.onlineStatus = o.onlineStatus;
  if (withNull) f.additionalInfo = o.additionalInfo;

  if (overwriteLocalInfo) {
    // Local info goes through the accessors rather than the raw fields, and without
    // overwriteLocalInfo what the user noted locally stays untouched.
    const auto nickname = other->localNickname();
    const auto notes = other->localNotes();
    const auto image = other->localProfileImage();
    if (withNull || nickname) self->setLocalNickname(nickname);
    if (withNull || notes) self->setLocalNotes(notes);
    if (withNull || image) self->setLocalProfileImage(image);
  }

  take(f.muteEndDate, o.muteEndDate, withNull);
  take(f.publicKeyMap, o.publicKeyMap, withNull);
  take(f.companyIndexGuid, o.companyIndexGuid, withNull);
  take(f.cieGuid, o.cieGuid, withNull);
  take(f.osAbLink, o.osAbLink, withNull);
  take(f.lastOnline, o.lastOnline, withNull);

  // A plain bool can't say "not supplied", so the incoming flag wins whatever the overwrite
  // options are. The same holds for blocked and deleted below.
  f.isFavorite = o.isFavorite;

  // The own account's override may adopt a newer profile key; a plain contact stores the
  // incoming form (null included) and tries to decrypt it.
  const std::optional<QByteArray> additionalInfoEncrypted = o.additionalInfoEncrypted;
  // Must come after the profile key has been merged above, because decryption needs the key that
  // belongs to the incoming data.
  co_await self->setEncryptedAdditionalInfo(additionalInfoEncrypted);

  // Trust follows the incoming contact, also downwards.
  if (o.contactStatus != ConfirmationStatus::unspecified) self->setContactStatus(o.contactStatus);
  if (o.trustStatus != TrustStatus::unspecified) self->setTrustStatus(o.trustStatus);
  self->setBlocked(o.blocked);
  self->setDeleted(o.deleted);

  co_await self->refresh();
  // Set last, so the time marks the end of the merge; the incoming contact's own lastUpdated is
  // not copied.
  self->setLastUpdated(DateTime::nowUtc());
}

}  // namespace mervo
