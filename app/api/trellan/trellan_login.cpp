/*
 * Keeps the process-wide pointer to the module login and answers with a do-nothing one while none
 * is installed, so callers of trellanLogin() need no null check.
 */
#include "api/trellan/trellan_login.h"

namespace mervo::trellan {
namespace {

class NoLogin : public TrellanLogin {
 public:
  std::optional<QString> loginToken() const override { return std::nullopt; }
  void setToken(std::optional<QString>) override {}
  void setUser(std::optional<TrellanUser>) override {}
  void clearUserSilently() override {}
  void logout() override {}
};

// Not owned here; null means none.
TrellanLogin* installed = nullptr;

}  // namespace

TrellanLogin& trellanLogin() {
  static NoLogin none;
  return installed ? *installed : none;
}

void installTrellanLogin(TrellanLogin* login) {
  installed = login;
}

}  // namespace mervo::trellan
