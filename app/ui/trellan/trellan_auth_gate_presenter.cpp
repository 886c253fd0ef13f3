/*
 * Decides whether a gate may show its screen and brings up the login when no token is held.
 * start() begins listening, then restores the stored token and refreshes the profile, and the
 * login prompt waits for that check to end. A token lost later takes the same route to the login
 * through the listener.
 */
#include "ui/trellan/trellan_auth_gate_presenter.h"

#include "api/trellan/trellan_auth_state.h"
#include "api/trellan/trellan_service.h"
#include "functions/async.h"
#include "ui/trellan/trellan_login_screen.h"
#include "ui/widgets/navigator.h"

#include <QWidget>

namespace mervo::trellan {

TrellanAuthGatePresenter::TrellanAuthGatePresenter(std::function<void()> onCancel, QWidget* view)
    : Presenter(view), _onCancel(std::move(onCancel)), _view(view) {}

TrellanAuthGatePresenter::~TrellanAuthGatePresenter() {
  _listener.stop();
}

void TrellanAuthGatePresenter::start() {
  QPointer<TrellanAuthGatePresenter> self(this);
  // Listening begins before the restore, so a token change during it is not missed.
  _listener.listen(&TrellanAuthState::instance(), [self] {
    if (self) self->_onAuthChanged();
  });
  runDetached(_restoreAndCheck(self), QStringLiteral("TrellanAuthGate._restoreAndCheck"));
  _maybePromptLogin();
}

bool TrellanAuthGatePresenter::showsChild() const {
  return !_checking && TrellanAuthState::instance().hasToken();
}

QCoro::Task<> TrellanAuthGatePresenter::_restoreAndCheck(QPointer<TrellanAuthGatePresenter> self) {
  auto restore = TrellanAuthState::instance().restoreToken();
  co_await std::move(restore);
  // The gate may be destroyed during any wait, so self is tested again after each one before it is
  // touched.
  if (!self) co_return;
  if (TrellanAuthState::instance().hasToken()) {
    try {
      TrellanService service;
      auto refresh = service.refreshUserProfile();
      co_await std::move(refresh);
    } catch (...) {
      // The stored token stays; a later 401 on a list drops it and brings the login.
    }
  }
  if (!self) co_return;
  // The flag must fall before the next two calls, since showsChild() and the prompt both hold back
  // while it is set.
  self->_checking = false;
  self->rebuild();
  self->_maybePromptLogin();
}

void TrellanAuthGatePresenter::_maybePromptLogin() {
  if (_prompting || _checking) return;
  if (TrellanAuthState::instance().hasToken()) return;
  // Set before the login is scheduled, so several auth changes in a row still push a single login
  // page.
  _prompting = true;
  QPointer<TrellanAuthGatePresenter> self(this);
  // Only while the gate lives; otherwise the prompting flag simply stays set.
  FrameScheduler::instance().postBuild(_view, [self] {
    if (self) runDetached(promptLogin(self), QStringLiteral("TrellanAuthGate.login"));
  });
}

QCoro::Task<> TrellanAuthGatePresenter::promptLogin(QPointer<TrellanAuthGatePresenter> self) {
  Navigator* navigator = Navigator::root();
  if (!navigator) co_return;
  auto push = navigator->push(
      kTrellanLoginRoute, [](const QVariant&) -> QWidget* { return new TrellanLoginScreen(); },
      RouteOptions{});
  const QVariant result = co_await std::move(push);
  if (!self) co_return;
  self->_prompting = false;
  const QString token = result.toString();
  // A blank token counts as leaving without one and leads to the cancel callback.
  if (result.isValid() && !token.trimmed().isEmpty()) {
    TrellanAuthState::instance().setToken(token);
    // The rebuild is needed here because _onAuthChanged returns early when a token is present.
    self->rebuild();
    co_return;
  }
  // The callback may remove the gate: it runs from a copy.
  const std::function<void()> onCancel = self->_onCancel;
  if (onCancel) onCancel();
}

void TrellanAuthGatePresenter::_onAuthChanged() {
  if (TrellanAuthState::instance().hasToken()) return;
  rebuild();
  _maybePromptLogin();
}

}  // namespace mervo::trellan
