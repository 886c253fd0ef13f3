// The private contact index: one entry per contact, kept on the backend encrypted to the
// account's own key, from which another device of the account rebuilds contacts it has not
// met. The plain entry, its encrypted transfer form, and building or updating a contact from
// an entry.
#pragma once

#include "functions/date_time.h"
#include "functions/json.h"
#include "model/contact.h"
#include "model/orvobject.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace net::mervo::pb {
class PrivateIndexEntry;
}  // namespace net::mervo::pb

namespace mervo {

// "low" for unspecified and untrusted, "medium", "high".
QString cieTrustFromTrustStatus(TrustStatus status);
// "low" untrusted, "medium" messageExchanged, "high" verified, anything else unspecified.
TrustStatus cieTrustToTrustStatus(const std::optional<QString>& trust);

// The encrypted form the private index service sends as a wire entry.
struct TransferCie {
  QString guid;
  QByteArray key;   // RSA-OAEP of the base64 text of the fresh AES key
  QByteArray iv;    // the fresh 16-byte IV
  QByteArray data;  // AES-256-CBC of the entry's compact JSON
  DateTime dateModified;
  QByteArray signature;  // PKCS#1 v1.5 SHA-256 over `data`
  QString checksum;      // always empty
};

// Every field but `guid` and `accountGuid` may be null; declaration order is the JSON order.
struct ContactIndexEntryFields {
  QString accountGuid;
  std::optional<QString> className;  // JSON "class"
  std::optional<QString> accountID;
  std::optional<QString> firstname;
  std::optional<QString> name;  // last name
  std::optional<QString> nickname;
  std::optional<QString> trustStatus;
  std::optional<QString> profileKey;  // base64
  std::optional<QString> email;
  std::optional<QString> phone;
  std::optional<QString> image;  // base64
  std::optional<QString> publicKey;
  std::optional<QString> favorite;
  std::optional<QString> mandant;
  std::optional<QString> systemAccount;
  std::optional<QString> department;
  std::shared_ptr<LocalContactInfo> localInfo;  // shared with the contact
  std::optional<QString> visible;
  std::optional<QString> dateModified;
  std::optional<QString> dateDeleted;
  std::optional<DateTime> modificationDate;
  std::optional<DateTime> deletionDate;
  std::optional<QString> confirmed;
};

class ContactIndexEntry : public OrvObject {
 public:
  ContactIndexEntry(QString guid, ContactIndexEntryFields fields);

  const ContactIndexEntryFields& fields() const { return _fields; }
  ContactIndexEntryFields& fields() { return _fields; }

  // Whether the entry may set trust: made here from a contact, or received with a valid
  // signature of the own account. Anyone holding the account's public key (the server too)
  // can build an entry, so an unsigned one must not create or raise trust. Not in the JSON.
  bool isAuthentic() const { return _authentic; }
  void setAuthentic(bool authentic) { _authentic = authentic; }

  // 24 keys, every one written.
  Json toJson() const override;
  // "guid" and "accountGuid" must be texts, "localInfo" an object or null. Throws
  // JsonReadError.
  static std::shared_ptr<ContactIndexEntry> fromJson(const Json& json);

  // Null for a contact without `cieGuid`.
  static std::shared_ptr<ContactIndexEntry> fromContact(Contact& contact);

  // Encrypted to the current account; null (logged) without account or on any failure.
  QCoro::Task<std::optional<TransferCie>> getTransferCie() const;
  // Decrypts a received entry with the current account. Null (logged) on failures, except
  // that errors of the RSA decryption of the key, or of reading it as UTF-8, reach the caller.
  static QCoro::Task<std::shared_ptr<ContactIndexEntry>> fromGrpcPie(
      ::net::mervo::pb::PrivateIndexEntry entry);

  // "PrivateIndexEntry" or none: private; "CompanyIndexEntry": company; else unspecified.
  ContactType contactType() const;

 private:
  ContactIndexEntryFields _fields;
  bool _authentic = false;
};

// A new contact from an entry (`Contact.fromContactIndexEntry`); null without account ID,
// tenant or public key. An entry that is not authentic gives trust `unspecified`.
QCoro::Task<std::shared_ptr<Contact>> contactFromContactIndexEntry(
    std::shared_ptr<ContactIndexEntry> entry);

// Applies an entry to a contact of the same account GUID (`updateFromContactIndexEntry`);
// false, changing nothing, for another account GUID. With `merge` only usable values are
// taken; without, everything is replaced. Trust only rises, and only from an authentic entry.
bool updateFromContactIndexEntry(Contact& contact, const ContactIndexEntry& entry, bool merge);

}  // namespace mervo
