// The desktop's keyring (the Secret Service) as a store of one secret text per name. Reading or
// writing may first ask the user to unlock it, so both are asynchronous. Declared without
// GLib or D-Bus types, as the rest of the library sees neither.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mervo {

class SecretKeyring {
 public:
  // `unavailable`: no keyring answered (none runs, no session bus, the user dismissed its
  // prompt); `absent`: it answered and holds nothing under the name.
  enum class Status { found, absent, unavailable };
  struct Lookup {
    Status status = Status::unavailable;
    QString secret;
  };

  virtual ~SecretKeyring() = default;
  virtual QCoro::Task<Lookup> lookup(QString name) = 0;
  // Replaces what the keyring held under the name; false when it was not stored.
  virtual QCoro::Task<bool> store(QString name, QString label, QString secret) = 0;
};

#ifndef _WIN32
// Over libsecret, on the session bus.
std::shared_ptr<SecretKeyring> createSecretServiceKeyring();
// Tests: libsecret forgets its connection to the keyring (the next use asks anew), and the
// session bus going away no longer ends the process.
void resetSecretServiceForTests();
#endif

}  // namespace mervo
