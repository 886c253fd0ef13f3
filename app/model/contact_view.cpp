/*
 * Tells the own account from other contacts by the wrapped object's runtime type; a null contact
 * counts as not own.
 */
#include "model/contact_view.h"

#include "model/account.h"

namespace mervo {

bool ContactViewOfContact::isOwnAccount() const {
  return dynamic_cast<const Account*>(_contact.get()) != nullptr;
}

}  // namespace mervo
