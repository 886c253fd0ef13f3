/*
 * Checks the sign-in form, sends the request and reports the result through state that the screen
 * reads after rebuild(). _login() stops at field errors; otherwise it sets the busy flag and
 * starts runLogin(), which ends with an error text or passes the token to the handler.
 */
#include "ui/trellan/trellan_login_presenter.h"

#include "api/trellan/trellan_service.h"
#include "functions/async.h"
#include "ui/trellan/modal_loading_overlay.h"

namespace mervo::trellan {

TrellanLoginPresenter::TrellanLoginPresenter(QObject* parent) : Presenter(parent) {}

bool TrellanLoginPresenter::validate() {
  // Both old messages go first and both fields are checked, so two empty fields give two messages
  // at once.
  _usernameError.reset();
  _passwordError.reset();
  if (username.text().trimmed().isEmpty()) {
    _usernameError = QStringLiteral("Bitte Benutzername eingeben");
  }
  // A password of blanks is a password.
  if (password.text().isEmpty()) _passwordError = QStringLiteral("Bitte Passwort eingeben");
  return !_usernameError && !_passwordError;
}

void TrellanLoginPresenter::_login() {
  if (_busy) return;
  const bool valid = validate();
  if (!valid) {
    rebuild();
    return;
  }
  if (_onUnfocus) _onUnfocus();
  _busy = true;
  _errorText.reset();
  rebuild();
  runDetached(
      runLogin(QPointer<TrellanLoginPresenter>(this), username.text().trimmed(), password.text()),
      QStringLiteral("TrellanLoginScreen._login"));
}

QCoro::Task<> TrellanLoginPresenter::runLogin(QPointer<TrellanLoginPresenter> self, QString user,
                                              QString pass) {
  std::optional<QString> token;
  std::exception_ptr failure;
  try {
    TrellanService service;
    auto login = service.login(user, pass);
    token = co_await std::move(login);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    self->_errorText = failureText(failure);
  } else if (token && self->_onSignedIn) {
    // The handler may close the screen and destroy the presenter, and with it _onSignedIn. Hence
    // the call runs on a local copy and self is checked again afterwards.
    const std::function<void(QString)> onSignedIn = self->_onSignedIn;
    onSignedIn(*token);
    if (!self) co_return;
  }
  self->_busy = false;
  self->rebuild();
}

}  // namespace mervo::trellan
