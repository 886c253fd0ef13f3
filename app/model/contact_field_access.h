// For the identity model's conversions and merges only: plain access to a contact's fields.
// Contact offers the profile key only through its decrypting setter, but the merges assign it
// as one step among others and decrypt once at their end.
#pragma once

#include "model/contact.h"

namespace mervo {

class ContactFieldAccess : public Contact {
 public:
  static ContactFields& fields(Contact& contact) {
    // A pointer to the protected member, named through this class, may be applied to any
    // Contact.
    return contact.*(&ContactFieldAccess::_fields);
  }
  static const ContactFields& fields(const Contact& contact) {
    return contact.*(&ContactFieldAccess::_fields);
  }

  ContactFieldAccess() = delete;
};

}  // namespace mervo
