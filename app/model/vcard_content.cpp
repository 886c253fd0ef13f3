#include "model/vcard_content.h"

#include "functions/guid_functions.h"
#include "functions/logger.h"

namespace mervo {

namespace {
const Logger logger(QStringLiteral("VCardContent"));
}

std::shared_ptr<const VCardDocument> VCardContent::vCard() const {
  if (_vCard) return _vCard;
  if (!vCardData) return nullptr;
  const auto& reader = modelServices().vCards;
  if (!reader) return nullptr;
  _vCard = reader->parse(*vCardData);
  return _vCard;
}

std::optional<QByteArray> VCardContent::profileImage() const {
  const auto card = vCard();
  if (card && !_profileImage) {
    const auto& reader = modelServices().vCards;
    if (reader) _profileImage = reader->imageData(*card);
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
  if (const Json* contact = r.optObject("mervoContact")) {
    const auto& contacts = modelServices().contacts;
    if (contacts) {
      v.mervoContact = contacts->contactFromJson(*contact);
    } else {
      logger.warning(QStringLiteral("fromJson: no contact reader, mervoContact dropped"));
    }
  }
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
    if (guidType(*accountGuidKey) == GuidType::account) {
      accountGuid = accountGuidKey;
    } else if (!accountId) {
      accountId = accountGuidKey;
    }
  }
  JsonWriter w;
  w.boolean("isMervoContact", accountIdKey.has_value() && accountGuidKey.has_value())
      .text("accountId", accountId)
      .text("accountGuid", accountGuid)
      .text("vCardData", r.optText("Content"));
  return fromJson(w.peek());
}

}  // namespace mervo
