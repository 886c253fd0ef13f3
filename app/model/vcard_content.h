// A shared contact card.
#pragma once

#include "functions/json.h"
#include "functions/memory_image.h"
#include "functions/vcard.h"
#include "model/contact.h"
#include "model/content_type.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace mervo {

struct VCardContent {
  bool isMervoContact = false;
  std::optional<QString> accountId;
  std::optional<QString> accountGuid;
  std::optional<QString> vCardData;
  // The messenger contact of the card's user, when known (the Account itself for the own one).
  std::shared_ptr<Contact> mervoContact;

  // The parsed card, parsed on first use and kept; nothing without vCardData.
  const VCard* vCard() const;
  // The card's photo, kept once found.
  std::optional<MemoryImage> profileImage() const;

  // "mervoContact" holds the Account's JSON when the card's contact is the own account.
  Json toJson() const;
  // "mervoContact" is always read as a Contact.
  static VCardContent fromJson(const Json& json);

  // For `vCard`. Older clients put an account ID under "accountGuid": only a GUID of the
  // account kind is taken as the account GUID; any other text becomes the account ID (when
  // "accountID" gives none), so that the card's user is looked up by ID instead.
  // `isMervoContact` needs both "accountID" and "accountGuid".
  static std::optional<VCardContent> fromLegacyJson(MessageContentType type, const Json& document);

 private:
  mutable std::optional<VCard> _vCard;
  mutable std::optional<MemoryImage> _profileImage;
};

}  // namespace mervo
