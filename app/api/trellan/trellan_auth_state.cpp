/*
 * Holds the module's login token and user in memory and keeps a protected copy of the token in the
 * preferences. A token change takes effect in memory at once and is stored by a detached task;
 * restoreToken reads the copy back at most once per instance. Protecting and unprotecting can
 * suspend, so a counter raised on each token change tells a resumed task whether it is outdated.
 */
#include "api/trellan/trellan_auth_state.h"

#include "functions/async.h"
#include "middleware/preferences/preferences_manager.h"
#include "platform/token_protector.h"

namespace mervo::trellan {
namespace {

const Logger trellanAuthStateLogger("TrellanAuthState");

std::unique_ptr<TrellanAuthState>& current() {
  static std::unique_ptr<TrellanAuthState> state;
  return state;
}

// Kept outside the instance, so resetForTests does not rewind it and numbers are not reused.
quint64& storeGeneration() {
  static quint64 generation = 0;
  return generation;
}

// If token A is set as generation 1 and B as 2, and protecting A ends last, 1 differs from 2 and A
// is not written over B.
QCoro::Task<> storeToken(std::optional<QString> token, quint64 generation) {
  const QString key = QString::fromLatin1(TrellanAuthState::kTokenKey);
  auto& preferences = PreferencesManager::instance();
  if (token) {
    const QString plain = *token;
    const auto sealed = co_await TokenProtector::instance().protect(plain);
    // Protecting may wait for the keyring: a later change owns the entry by then.
    if (generation != storeGeneration()) co_return;
    if (sealed) {
      co_await preferences.setString(key, *sealed);
      co_return;
    }
    // Never store the token in clear; an older stored one must not come back either.
    trellanAuthStateLogger.warning(
        QStringLiteral("setToken: the token could not be protected; not stored"));
  }
  co_await preferences.removeEntry(key);
}

}  // namespace

TrellanAuthState::TrellanAuthState() : ChangeNotifier(&trellanAuthStateLogger) {}

TrellanAuthState& TrellanAuthState::instance() {
  auto& state = current();
  if (!state) {
    state.reset(new TrellanAuthState());
    installTrellanLogin(state.get());
  }
  return *state;
}

void TrellanAuthState::resetForTests() {
  // Uninstalled first, so the login never refers to a destroyed object.
  installTrellanLogin(nullptr);
  current().reset();
}

void TrellanAuthState::setToken(std::optional<QString> token) {
  const QString next = token ? token->trimmed() : QString();
  // Absent, empty and blank tokens are equal here; an unchanged token causes neither a write nor a
  // notification.
  if (_token.value_or(QString()) == next) return;
  _token = next.isEmpty() ? std::nullopt : std::optional<QString>(next);
  runDetached(storeToken(_token, ++storeGeneration()), QStringLiteral("TrellanAuthState.setToken"));
  notifyListeners(QString());
}

QCoro::Task<> TrellanAuthState::restoreToken() {
  if (_restored) co_return;
  // Set first: a second call in this run never reads the store again.
  _restored = true;
  const auto stored = PreferencesManager::instance().getString(QString::fromLatin1(kTokenKey));
  if (!stored || stored->trimmed().isEmpty()) co_return;
  const QString storedForm = *stored;
  const quint64 generation = storeGeneration();
  const auto restored = co_await TokenProtector::instance().unprotect(storedForm);
  if (generation != storeGeneration()) co_return;  // a token set meanwhile wins
  if (!restored || restored->trimmed().isEmpty()) {
    trellanAuthStateLogger.warning(
        QStringLiteral("restoreToken: the stored token (%1 characters) does not "
                       "unprotect; nothing restored")
            .arg(stored->size()));
    co_return;
  }
  // Assigned directly, since setToken would protect and store the same token again.
  _token = restored->trimmed();
  notifyListeners(QString());
}

void TrellanAuthState::setUser(std::optional<TrellanUser> user) {
  // Each call makes a new constant object, so holders of the earlier one keep it unchanged.
  _user = user ? std::make_shared<const TrellanUser>(std::move(*user)) : nullptr;
  notifyListeners(QString());
}

void TrellanAuthState::logout() {
  setToken(std::nullopt);
  _user.reset();
}

}  // namespace mervo::trellan
