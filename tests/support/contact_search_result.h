// The server's answer a fake look-up gives for what it knows of a GUID: null as a failed call,
// a contact without GUID as "no such user", else that user.
#pragma once

#include "api/user_service.h"
#include "model/contact.h"

#include <memory>

namespace mervo::test {

inline ContactSearchResult searchResultFor(const std::shared_ptr<Contact>& found) {
  ContactSearchResult result;
  result.responseStatus = found ? 1 : 2;  // RESPONSE_STATUS_OK, RESPONSE_STATUS_UNKNOWN_ERROR
  if (!found) return result;
  result.contacts.emplace();
  if (!found->guid().isEmpty()) result.contacts->push_back(found);
  return result;
}

}  // namespace mervo::test
