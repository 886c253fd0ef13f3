#include "model/vcard_content.h"

namespace mervo {

std::shared_ptr<const VCard> VCardContent::vCard() const {
  if (!_vCard && vCardData) _vCard = std::make_shared<const VCard>(VCard::parse(*vCardData));
  return _vCard;
}

}  // namespace mervo
