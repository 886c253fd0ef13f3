// The form in which an account's email address or phone number is stored and looked up: the
// server only ever sees the identifier's bcrypt text under the tenant's salt.
#pragma once

#include "api/account_service.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

// The identifier as registration stores it: an email address trimmed and lower-cased, a phone
// number (already in its international form) and a Mervo ID trimmed.
QString normalizedAccountIdentifier(AccountIdentificationType type, const QString& value);

// The value to search by: the normalised email address or phone number hashed under `salt` in a
// worker thread, a Mervo ID as it is. None when the hash failed (an invalid salt).
QCoro::Task<std::optional<QString>> accountIdentifierForLookup(AccountIdentificationType type,
                                                               QString value, QString salt);

}  // namespace mervo
