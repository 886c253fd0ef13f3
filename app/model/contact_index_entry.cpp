/*
 * Turns contacts into private index entries and back, and carries the entries encrypted over the
 * wire. Outgoing, a contact becomes an entry, whose JSON is encrypted with a fresh AES key; that
 * key is wrapped with the account's RSA key and the ciphertext is signed. Incoming, the same steps
 * run in reverse, and the entry then either builds a new contact or updates an existing one. The
 * authentic flag, set from the signature check or for entries made locally, travels with the entry
 * and decides whether its trust level counts. Both wire directions need a current account.
 */
#include "model/contact_index_entry.h"

#include "functions/async.h"
#include "functions/functions.h"
#include "functions/logger.h"
#include "model/account.h"
#include "model/contact_field_access.h"
#include "model/identity_pb_time.h"
#include "model/identity_services.h"
#include "security/aes_crypto.h"
#include "security/rsa_crypto.h"

#include "net/mervo/pb/private_index_service.pb.h"

#include <memory>

namespace mervo {
namespace {

const Logger contactIndexEntryLogger(QStringLiteral("ContactIndexEntry"));
const Logger indexEntryLogger(QStringLiteral("Contact"));

namespace pb = ::net::mervo::pb;

QString bytesText(bool present, const std::string& bytes) {
  return present ? byteListText(QByteArray::fromStdString(bytes)) : QStringLiteral("null");
}

// A signature by the own account over the wire data; anything else (also an empty signature)
// is not authentic.
bool hasOwnSignature(Account& account, const QByteArray& data, const QByteArray& signature) {
  if (signature.isEmpty()) return false;
  const auto rsa = account.rsaCrypto();
  // Without a public key nothing can be verified, which counts as not authentic rather than as an
  // error.
  if (!rsa || !rsa->publicKey()) return false;
  return RsaCrypto::verifyWithKey(data, signature, *rsa->publicKey());
}

// Counterpart of the text written by fromContact. Null and every text other than exactly
// "unblocked" give unspecified.
ConfirmationStatus confirmationOf(const std::optional<QString>& confirmed) {
  return confirmed == QLatin1String("unblocked") ? ConfirmationStatus::confirmed
                                                 : ConfirmationStatus::unspecified;
}

// Used when merging, where an empty text is treated like a missing one and must not wipe a stored
// value.
bool notEmpty(const std::optional<QString>& text) {
  return text && !text->isEmpty();
}

}  // namespace

// Unspecified and untrusted both become "low", so the mapping loses information: an unspecified
// status comes back from cieTrustToTrustStatus as untrusted. There is no default label, which lets
// the compiler warn when an enumerator is added and not handled.
QString cieTrustFromTrustStatus(TrustStatus status) {
  switch (status) {
    case TrustStatus::messageExchanged:
      return QStringLiteral("medium");
    case TrustStatus::verified:
      return QStringLiteral("high");
    case TrustStatus::unspecified:
    case TrustStatus::untrusted:
      break;
  }
  return QStringLiteral("low");
}

// The match is exact and case-sensitive. Null, "High" or an unknown word all give unspecified,
// which is not the same as "low".
TrustStatus cieTrustToTrustStatus(const std::optional<QString>& trust) {
  if (trust == QLatin1String("low")) return TrustStatus::untrusted;
  if (trust == QLatin1String("medium")) return TrustStatus::messageExchanged;
  if (trust == QLatin1String("high")) return TrustStatus::verified;
  return TrustStatus::unspecified;
}

ContactIndexEntry::ContactIndexEntry(QString guid, ContactIndexEntryFields fields)
    : OrvObject(std::move(guid), &contactIndexEntryLogger), _fields(std::move(fields)) {}

// This JSON is the plaintext that getTransferCie encrypts, and fromJson reads the same keys. A key
// renamed on one side only would silently lose an optional field, also for entries already stored.
// Note that "name" holds the last name.
Json ContactIndexEntry::toJson() const {
  const ContactIndexEntryFields& f = _fields;
  JsonWriter w(OrvObject::toJson());
  w.text("accountGuid", f.accountGuid)
      .text("class", f.className)
      .text("accountID", f.accountID)
      .text("firstname", f.firstname)
      .text("name", f.name)
      .text("nickname", f.nickname)
      .text("trustStatus", f.trustStatus)
      .text("profileKey", f.profileKey)
      .text("email", f.email)
      .text("phone", f.phone)
      .text("image", f.image)
      .text("publicKey", f.publicKey)
      .text("favorite", f.favorite)
      .text("mandant", f.mandant)
      .text("systemAccount", f.systemAccount)
      .text("department", f.department)
      .json("localInfo", f.localInfo ? f.localInfo->toJson() : Json())
      .text("visible", f.visible)
      .text("dateModified", f.dateModified)
      .text("dateDeleted", f.dateDeleted)
      .dateTime("modificationDate", f.modificationDate)
      .dateTime("deletionDate", f.deletionDate)
      .text("confirmed", f.confirmed);
  return w.take();
}

// Only guid and accountGuid are mandatory; the rest may be missing. The authentic flag is not read
// from the JSON, since an entry can't vouch for itself; the code that obtained the entry has to
// set it.
std::shared_ptr<ContactIndexEntry> ContactIndexEntry::fromJson(const Json& json) {
  const JsonReader r(json, "ContactIndexEntry");
  const QString guid = r.requiredText("guid");
  ContactIndexEntryFields f;
  f.accountGuid = r.requiredText("accountGuid");
  f.className = r.optText("class");
  f.accountID = r.optText("accountID");
  f.firstname = r.optText("firstname");
  f.name = r.optText("name");
  f.nickname = r.optText("nickname");
  f.trustStatus = r.optText("trustStatus");
  f.profileKey = r.optText("profileKey");
  f.email = r.optText("email");
  f.phone = r.optText("phone");
  f.image = r.optText("image");
  f.publicKey = r.optText("publicKey");
  f.favorite = r.optText("favorite");
  f.mandant = r.optText("mandant");
  f.systemAccount = r.optText("systemAccount");
  f.department = r.optText("department");
  if (const Json* local = r.optObject("localInfo")) {
    f.localInfo = std::make_shared<LocalContactInfo>(LocalContactInfo::fromJson(*local));
  }
  f.visible = r.optText("visible");
  f.dateModified = r.optText("dateModified");
  f.dateDeleted = r.optText("dateDeleted");
  f.modificationDate = r.optDateTime("modificationDate");
  f.deletionDate = r.optDateTime("deletionDate");
  f.confirmed = r.optText("confirmed");
  return std::make_shared<ContactIndexEntry>(guid, std::move(f));
}

std::shared_ptr<ContactIndexEntry> ContactIndexEntry::fromContact(const Contact& contact) {
  // The entry's own GUID is the contact's cieGuid, distinct from the account GUID, so a contact
  // without one can't be expressed as an entry and gives null.
  if (!contact.cieGuid()) return nullptr;
  ContactIndexEntryFields f;
  f.accountGuid = contact.guid();
  f.accountID = contact.accountId();
  f.firstname = contact.firstname();
  f.name = contact.lastname();
  f.nickname = contact.nickname();
  f.trustStatus = cieTrustFromTrustStatus(contact.trustStatus());
  // Binary values such as the key and the image travel as Base64 because the entry is serialized
  // as JSON text.
  f.profileKey = ovByteListToBase64String(contact.profileKey());
  f.email = contact.email();
  f.phone = contact.phone();
  f.image = ovByteListToBase64String(contact.profileImage());
  // The own account publishes its key pair's public key, a contact its rsa public key.
  const OVKey* rsa = nullptr;
  // An Account is also a Contact, so the runtime type decides where the key comes from. If neither
  // branch finds an RSA key, publicKey stays null, and the readers below reject an entry without
  // it.
  if (const auto* account = dynamic_cast<const Account*>(&contact)) {
    if (const OVKeyPair* pair = account->keyPairMap().find(OVKeyType::rsa)) {
      rsa = &pair->publicKey();
    }
  } else if (contact.publicKeyMap()) {
    rsa = contact.publicKeyMap()->find(OVKeyType::rsa);
  }
  if (rsa) f.publicKey = QString::fromUtf8(rsa->data());
  f.favorite = QString(QLatin1String(""));
  f.mandant = contact.tenant();
  f.department = contact.department();
  f.localInfo = contact.localInfo();
  f.visible = contact.deleted() ? QStringLiteral("false") : QStringLiteral("true");
  // A contact that was never updated gets the current time, so the entry has a modification date
  // in any case.
  f.modificationDate = contact.lastUpdated().value_or(DateTime::nowUtc());
  f.confirmed = contact.contactStatus() == ConfirmationStatus::confirmed
                    ? QStringLiteral("unblocked")
                    : QString(QLatin1String(""));
  auto entry = std::make_shared<ContactIndexEntry>(*contact.cieGuid(), std::move(f));
  entry->_authentic = true;  // made here from our own contact
  return entry;
}

// Builds the encrypted and signed form in a fixed order: serialize, encrypt, then sign the
// ciphertext. Returns null without an account, when the AES key can't be wrapped, or on any
// standard exception, which is logged.
QCoro::Task<std::optional<TransferCie>> ContactIndexEntry::getTransferCie() const {
  const std::shared_ptr<Account> account = currentAccount();
  if (!account) co_return std::nullopt;
  try {
    // Key and IV are new for each call, so the same entry encrypted twice yields different bytes,
    // and no IV is reused under one key.
    const QByteArray aesKey = AesCrypto::generateNewAesKey();
    const QByteArray iv = AesCrypto::generateNewIV();
    // What gets wrapped is the Base64 text of the AES key, not its raw bytes. fromGrpcPie undoes
    // exactly this, so both sides must change together.
    const auto key = account->encryptAsym(ovByteListToBase64String(aesKey).toUtf8());
    if (!key) co_return std::nullopt;
    TransferCie transfer;
    transfer.guid = guid();
    transfer.key = *key;
    transfer.iv = iv;
    transfer.data = AesCrypto(aesKey, iv).encryptBytes(toJsonBytes(toJson()));
    const auto signature = account->sign(transfer.data);
    // Thrown to reach the handler below, so an entry that can't be signed is logged and not handed
    // out.
    if (!signature) throw MervoError(QStringLiteral("no signing key"));
    transfer.signature = *signature;
    transfer.dateModified = _fields.modificationDate.value_or(DateTime::nowUtc());
    co_return transfer;
  } catch (const std::exception& e) {
    contactIndexEntryLogger.severe(QStringLiteral("Could not encrypt myself: err = ") +
                                   exceptionText(e));
    co_return std::nullopt;
  }
}

// Unwraps the AES key, decrypts the JSON, fills in the wire's dates and checks the signature. The
// message is taken by value so that it lives as long as the coroutine. Entries that can't be used
// give null; a bad signature does not, it only leaves the entry not authentic.
QCoro::Task<std::shared_ptr<ContactIndexEntry>> ContactIndexEntry::fromGrpcPie(
    pb::PrivateIndexEntry wire) {
  const std::shared_ptr<Account> account = currentAccount();
  if (!account) {
    contactIndexEntryLogger.severe(QStringLiteral("fromGrpcPie: No account!"));
    co_return std::shared_ptr<ContactIndexEntry>();
  }
  // The signature is not among the required parts: without one the entry can still be read but
  // won't count as authentic.
  if (!wire.has_data() || !wire.has_key() || !wire.has_iv()) {
    contactIndexEntryLogger.warning(QStringLiteral("fromGrpcPie: No data, key or iv: ") +
                                    bytesText(wire.has_data(), wire.data()) + QStringLiteral(", ") +
                                    bytesText(wire.has_key(), wire.key()) + QStringLiteral(", ") +
                                    bytesText(wire.has_iv(), wire.iv()));
    co_return std::shared_ptr<ContactIndexEntry>();
  }

  // Errors of the RSA decryption and of the UTF-8 reading are the caller's.
  const auto decrypted = account->decryptAsym(QByteArray::fromStdString(wire.key()));
  if (!decrypted) {
    contactIndexEntryLogger.warning(
        QStringLiteral("fromGrpcPie: Could not decrypt entry.key %1 bytes").arg(wire.key().size()));
    co_return std::shared_ptr<ContactIndexEntry>();
  }
  // Second half of the unwrapping: the decrypted bytes are Base64 text, and only its decoded form
  // is the AES key.
  const auto aesKey = ovByteListFromBase64String(decodeUtf8Strict(*decrypted));
  if (!aesKey) {
    contactIndexEntryLogger.warning(
        QStringLiteral("fromGrpcPie: Could not decode decrypted %1 bytes").arg(decrypted->size()));
    co_return std::shared_ptr<ContactIndexEntry>();
  }

  const QByteArray data = QByteArray::fromStdString(wire.data());
  // From here on a failure costs only this entry: wrong key, broken JSON, missing mandatory field
  // or bad date all end in the handler below and give null.
  try {
    const QString text =
        AesCrypto(*aesKey, QByteArray::fromStdString(wire.iv())).decryptToString(data);
    Json json = parseJson(text);
    if (!json.is_object()) throw JsonReadError(QStringLiteral("entry is not an object"));
    // The GUID inside the encrypted JSON wins; the one on the wire only fills a gap, because
    // fromJson requires the field.
    if (!json.contains("guid")) json["guid"] = wire.guid();
    auto entry = ContactIndexEntry::fromJson(json);
    ContactIndexEntryFields& f = entry->_fields;
    // The same three fields are mandatory in contactFromContactIndexEntry, so an entry that could
    // not become a contact is dropped early.
    if (!f.accountID || !f.mandant || !f.publicKey) {
      contactIndexEntryLogger.warning(QStringLiteral("fromGrpcPie: ") + entry->guid() +
                                      QStringLiteral(": No accountId, tenantId or publicKeyXml!"));
      co_return std::shared_ptr<ContactIndexEntry>();
    }
    // The wire's date overrides the one from the JSON.
    if (wire.has_date_modified()) {
      f.modificationDate = identity_pb::toDateTime(wire.date_modified());
    }
    // The deletion date comes from the wire if present, otherwise from the textual dateDeleted,
    // otherwise the deletionDate read from the JSON stays.
    if (wire.has_date_deleted()) {
      f.deletionDate = identity_pb::toDateTime(wire.date_deleted());
    } else if (f.dateDeleted) {
      const auto deleted = DateTime::tryParse(*f.dateDeleted);
      // An unreadable deletion date rejects the whole entry; ignoring it would let a deleted
      // contact pass as existing.
      if (!deleted) throw JsonReadError(QStringLiteral("dateDeleted is not a date-time"));
      f.deletionDate = deleted;
    }
    // The text has been folded into deletionDate, which is now the single place that tells whether
    // the entry is deleted.
    f.dateDeleted.reset();
    // The check runs over the ciphertext as received, since that is what getTransferCie signs; the
    // decrypted text would not match.
    entry->_authentic =
        hasOwnSignature(*account, data, QByteArray::fromStdString(wire.signature()));
    co_return entry;
  } catch (const std::exception& e) {
    contactIndexEntryLogger.severe(
        QStringLiteral("fromGrpcPie: could not decrypt data = %1, err = ").arg(data.size()) +
        exceptionText(e));
    co_return std::shared_ptr<ContactIndexEntry>();
  }
}

// An entry without a class counts as private, while an unknown class gives unspecified instead of
// a guess.
ContactType ContactIndexEntry::contactType() const {
  if (!_fields.className || *_fields.className == QLatin1String("PrivateIndexEntry")) {
    return ContactType::private_;
  }
  if (*_fields.className == QLatin1String("CompanyIndexEntry")) return ContactType::company;
  return ContactType::unspecified;
}

// Builds a new contact from an entry, or null if one of the mandatory fields is missing. The entry
// is held by shared pointer because the field reference below points into it.
QCoro::Task<std::shared_ptr<Contact>> contactFromContactIndexEntry(
    std::shared_ptr<ContactIndexEntry> entry) {
  const ContactIndexEntryFields& e = entry->fields();
  if (!e.accountID || !e.mandant || !e.publicKey) {
    indexEntryLogger.warning(QStringLiteral(
        "fromContactIndexEntry: One of mandatory accountId, tenantID or publicKeyXmp are null"));
    co_return std::shared_ptr<Contact>();
  }
  ContactFields f;
  f.accountId = *e.accountID;
  f.tenant = e.mandant;
  f.profileKey = ovByteListFromBase64String(e.profileKey);
  f.nickname = e.nickname;
  f.firstname = e.firstname;
  f.lastname = e.name;
  // Only an authentic entry may set trust.
  f.trustStatus =
      entry->isAuthentic() ? cieTrustToTrustStatus(e.trustStatus) : TrustStatus::unspecified;
  f.email = e.email;
  f.phone = e.phone;
  f.profileImage = ovByteListFromBase64String(e.image);
  f.department = e.department;
  f.localInfo = e.localInfo;
  f.contactStatus = confirmationOf(e.confirmed);
  // A deleted entry gives a contact without an update time, in line with
  // updateFromContactIndexEntry, which clears it too.
  f.lastUpdated = e.deletionDate ? std::nullopt : e.modificationDate;
  f.contactType = entry->contactType();
  f.deleted = e.deletionDate.has_value();
  try {
    if (const auto key = RsaCrypto::parsePublicKeyFromXml(*e.publicKey)) {
      // The holder serves only to convert the key parsed from XML into the byte form that OVKey
      // stores.
      RsaCrypto holder;
      holder.setPublicKey(key);
      OVPublicKeyMap keys;
      keys.insert(OVKeyType::rsa,
                  OVKey(OVKeyType::rsa, holder.publicKeyBytes().value_or(QByteArray())));
      f.publicKeyMap = std::move(keys);
    }
  } catch (const std::exception& ex) {
    // An unusable key gives a contact without keys.
    indexEntryLogger.warning(QStringLiteral("fromContactIndexEntry: bad public key for ") +
                             e.accountGuid + QStringLiteral(": ") + exceptionText(ex));
  }
  // The contact is identified by the account GUID, not by the entry's own GUID.
  co_return std::make_shared<Contact>(e.accountGuid, std::move(f));
}

// Applies an entry to an existing contact by writing its fields directly. With merge only usable
// values are taken; without it the descriptive fields mirror the entry, null included. Account ID,
// profile key and trust follow their own rules in both modes. A mismatching account GUID returns
// false before anything is changed.
bool updateFromContactIndexEntry(Contact& contact, const ContactIndexEntry& entry, bool merge) {
  const ContactIndexEntryFields& e = entry.fields();
  if (e.accountGuid != contact.guid()) {
    indexEntryLogger.warning(QStringLiteral("updateFromCie: no accountGuids don't match"));
    return false;
  }
  ContactFields& f = ContactFieldAccess::fields(contact);

  // The own contact can't be deleted through an index entry: even with a deletion date it stays
  // active and gets a new update time.
  if (!e.deletionDate || f.contactType == ContactType::own) {
    f.deleted = false;
    f.lastUpdated = DateTime::nowUtc();
  } else {
    f.deleted = true;
    f.lastUpdated.reset();
  }

  // An existing profile key is never replaced.
  if (const auto key = ovByteListFromBase64String(e.profileKey); key && !f.profileKey) {
    f.profileKey = key;
  }
  // Has to happen before the nickname check below, which compares against the contact's current
  // account ID.
  if (e.accountID) f.accountId = *e.accountID;

  const auto image = ovByteListFromBase64String(e.image);
  if (merge) {
    // A nickname that merely contains the account ID is not taken over, so a stored real name
    // survives.
    if (notEmpty(e.nickname) && !containsAccountId(*e.nickname, f.accountId)) {
      f.nickname = e.nickname;
      // The encrypted form belongs to the previous nickname and would contradict the new plain
      // one.
      f.nicknameEncrypted.reset();
    }
    if (image) f.profileImage = image;
    // Tests the stored image, not the incoming one: the encrypted form is also dropped when the
    // entry brings no image but the contact already has a plain one.
    if (f.profileImage) f.profileImageEncrypted.reset();
    if (notEmpty(e.firstname)) f.firstname = e.firstname;
    if (notEmpty(e.name)) f.lastname = e.name;
    if (notEmpty(e.phone)) f.phone = e.phone;
    if (notEmpty(e.department)) f.department = e.department;
    // Only a minimal plausibility check: "a@b" is taken, while "none" or an empty text leaves the
    // stored address alone.
    if (e.email && e.email->contains(QLatin1Char('@'))) f.email = e.email;
    if (e.localInfo) f.localInfo = e.localInfo;
  } else {
    f.nickname = e.nickname;
    f.profileImage = image;
    f.firstname = e.firstname;
    f.lastname = e.name;
    f.phone = e.phone;
    f.email = e.email;
    f.department = e.department;
    f.localInfo = e.localInfo;
    // Both plain values now come from the entry, even if null, so encrypted leftovers must not
    // outlive them.
    f.nicknameEncrypted.reset();
    f.profileImageEncrypted.reset();
  }

  // Trust only rises, and only an authentic entry may raise it.
  if (entry.isAuthentic()) {
    const TrustStatus incoming = cieTrustToTrustStatus(e.trustStatus);
    // The comparison relies on the order in which the TrustStatus enumerators are declared;
    // reordering them would change which updates count as a rise. A contact still unspecified
    // takes any incoming level, so "low" makes it untrusted.
    if (f.trustStatus == TrustStatus::unspecified || incoming > f.trustStatus) {
      f.trustStatus = incoming;
    }
  }

  // Unlike trust, this follows the entry in both directions: any text other than "unblocked"
  // resets a confirmed contact to unspecified.
  f.contactStatus = confirmationOf(e.confirmed);
  // Remembers which entry belongs to the contact, so that fromContact can later produce an entry
  // under the same GUID.
  f.cieGuid = entry.guid();
  return true;
}

}  // namespace mervo
