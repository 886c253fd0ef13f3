// The look-up of one user on the server by account GUID: the one port through which the engine,
// the codecs, the index, the restore, the coupling and the screens ask it. The contact manager
// answers it (the wiring installs its implementations).
#pragma once

#include "api/user_service.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mervo {

class Contact;

class ContactServerLookup {
 public:
  virtual ~ContactServerLookup() = default;
  // A wire ResponseStatus and, with OK, the users found.
  virtual QCoro::Task<ContactSearchResult> findContactOnServer(QString guid) = 0;
};

// With OK the first user found, or a contact with an empty GUID when the server knows no user
// of `guid`; null on any other answer.
std::shared_ptr<Contact> foundContact(const ContactSearchResult& result, const QString& guid);

}  // namespace mervo
