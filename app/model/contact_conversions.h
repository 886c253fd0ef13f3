// Contacts from the backend's user records and from shared contact cards, a contact as a card,
// and the merge of a freshly fetched or built contact into the stored one.
#pragma once

#include "model/contact.h"
#include "model/vcard_content.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace net::mervo::pb {
class User;
}  // namespace net::mervo::pb

namespace mervo {

struct ContactConversions {
  // A private contact with the record's identity and keys; the encrypted profile fields wait
  // for the profile key. Never null.
  static std::shared_ptr<Contact> fromGrpcUser(const ::net::mervo::pb::User& user);

  // Changes the card's embedded contact in place (names, photo, phone, e-mail from the vCard)
  // and returns it; null without account GUID or embedded contact.
  static std::shared_ptr<Contact> fromVCardContent(const VCardContent& card);

  // The contact as a card of our own vCard 3.0 writer.
  static VCardContent vCardContent(const Contact& contact);

  // Merges `other` into `self` (`updateWith` of the stored contact). With `overwriteWithNull`
  // the incoming values replace the stored ones, null included; otherwise only values the
  // incoming contact has. Ends with `refresh` and `lastUpdated` = now (UTC).
  static QCoro::Task<> updateWith(std::shared_ptr<Contact> self, std::shared_ptr<Contact> other,
                                  bool keepImageData, bool overwriteLocalInfo,
                                  bool overwriteWithNull);
};

}  // namespace mervo
