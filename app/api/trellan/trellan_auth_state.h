// The partner module's one login for the installation (shared by every messenger account): the
// token its server issued and the logged-in user. The token survives restarts in the
// application-wide preferences, protected so that only the same OS user can read it back.
// Listeners run synchronously inside the changes, without a reason text.
#pragma once

#include "api/trellan/trellan_login.h"
#include "functions/change_notifier.h"
#include "model/trellan/trellan_records.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo::trellan {

class TrellanAuthState : public ChangeNotifier, public TrellanLogin {
 public:
  static constexpr const char* kTokenKey = "trellan_auth_token";

  // Created on first use; it then serves the module's transport as its login.
  static TrellanAuthState& instance();
  // A fresh state for the next test (listeners and restore flag included).
  static void resetForTests();

  const std::optional<QString>& token() const { return _token; }
  const std::shared_ptr<const TrellanUser>& user() const { return _user; }
  bool hasToken() const { return _token && !_token->trimmed().isEmpty(); }

  // Trimmed; an equal value (absent counting as empty) changes nothing. Otherwise the token is
  // set (absent when empty), the stored entry written or removed without waiting, and the
  // listeners notified.
  void setToken(std::optional<QString> token) override;
  // Reads the stored token once per run; notifies only when it found a non-blank one.
  QCoro::Task<> restoreToken();
  // Notifies every time, also for the same user.
  void setUser(std::optional<TrellanUser> user) override;
  // Token removed (notifying when one was held), then the user cleared without a notification.
  void logout() override;

  std::optional<QString> loginToken() const override { return _token; }
  void clearUserSilently() override { _user.reset(); }

 private:
  TrellanAuthState();

  std::optional<QString> _token;
  std::shared_ptr<const TrellanUser> _user;
  bool _restored = false;
};

}  // namespace mervo::trellan
