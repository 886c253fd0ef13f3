// What the module's transport and service need of the module login (its token and user). The
// login state implements it and installs itself when it is created; until then there is no
// login: no token, and changes go nowhere.
#pragma once

#include "model/trellan/trellan_records.h"

#include <QString>

#include <memory>
#include <optional>

namespace mervo::trellan {

class TrellanLogin {
 public:
  virtual ~TrellanLogin() = default;

  // The held token (trimmed, never empty), or nothing.
  virtual std::optional<QString> loginToken() const = 0;
  virtual void setToken(std::optional<QString> token) = 0;
  virtual void setUser(std::optional<TrellanUser> user) = 0;
  // Forgets the user without notifying (the rejected-token path).
  virtual void clearUserSilently() = 0;
  virtual void logout() = 0;
};

// The installed login, or one that holds nothing.
TrellanLogin& trellanLogin();
// The login lives for the rest of the process (null uninstalls it).
void installTrellanLogin(TrellanLogin* login);

}  // namespace mervo::trellan
