/*
 * Holds a shared contact card and reads it from the current and the legacy JSON form. The card
 * text is parsed on demand, and the photo is taken from the parsed card; both results are cached
 * in mutable members, so const calls on one object from several threads need a lock. Legacy
 * documents are first rewritten to the current keys and then read by fromJson.
 */
#include "model/vcard_content.h"

#include "functions/guid_functions.h"

namespace mervo {

const VCard* VCardContent::vCard() const {
  // Once a card is cached, later changes to vCardData are not noticed.
  if (!_vCard && vCardData) _vCard = VCard::parse(*vCardData);
  return _vCard ? &*_vCard : nullptr;
}

std::optional<MemoryImage> VCardContent::profileImage() const {
  const VCard* card = vCard();
  if (card && !_profileImage) {
    if (auto photo = imageDataFromVCard(*card)) _profileImage.emplace(std::move(*photo));
  }
  return _profileImage;
}

Json VCardContent::toJson() const {
  JsonWriter w;
  w.boolean("isMervoContact", isMervoContact)
      .text("accountId", accountId)
      .text("accountGuid", accountGuid)
      .text("vCardData", vCardData)
      .json("mervoContact", mervoContact ? mervoContact->toJson() : Json());
  return w.take();
}

VCardContent VCardContent::fromJson(const Json& json) {
  const JsonReader r(json, "VCardContent");
  VCardContent v;
  v.isMervoContact = r.requiredBool("isMervoContact");
  v.accountId = r.optText("accountId");
  v.accountGuid = r.optText("accountGuid");
  v.vCardData = r.optText("vCardData");
  if (const Json* contact = r.optObject("mervoContact"))
    v.mervoContact = Contact::fromJson(*contact);
  return v;
}

std::optional<VCardContent> VCardContent::fromLegacyJson(MessageContentType type,
                                                         const Json& document) {
  if (type != MessageContentType::vCard) return std::nullopt;
  const JsonReader r(document, "LegacyVCard");
  const auto accountIdKey = r.optText("accountID");
  const auto accountGuidKey = r.optText("accountGuid");
  std::optional<QString> accountGuid;
  std::optional<QString> accountId = accountIdKey;
  if (accountGuidKey) {
    // With no "accountID" and a non-account GUID in "accountGuid", accountId gets that text and
    // accountGuid stays empty.
    if (guidType(*accountGuidKey) == GuidType::account) {
      accountGuid = accountGuidKey;
    } else if (!accountId) {
      accountId = accountGuidKey;
    }
  }
  JsonWriter w;
  // The flag looks at the keys as received, not at the sorted values, so a text refused as account
  // GUID still counts.
  w.boolean("isMervoContact", accountIdKey.has_value() && accountGuidKey.has_value())
      .text("accountId", accountId)
      .text("accountGuid", accountGuid)
      .text("vCardData", r.optText("Content"));
  return fromJson(w.peek());
}

}  // namespace mervo
