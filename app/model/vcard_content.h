// A shared contact card: the card's user, the vCard text, and the messenger contact embedded
// in it. The minimal form that the contact conversions read and write; the chat model adds the
// JSON forms.
#pragma once

#include "functions/vcard.h"

#include <QString>

#include <memory>
#include <optional>

namespace mervo {

class Contact;

struct VCardContent {
  bool isMervoContact = false;
  std::optional<QString> accountId;
  std::optional<QString> accountGuid;
  std::optional<QString> vCardData;
  std::shared_ptr<Contact> mervoContact;

  // The vCard parsed from `vCardData` on first use and kept; null without vCard text.
  std::shared_ptr<const VCard> vCard() const;

 private:
  mutable std::shared_ptr<const VCard> _vCard;
};

}  // namespace mervo
