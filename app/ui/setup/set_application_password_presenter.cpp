/*
 * Keeps the two entries, decides when they may be stored, and runs the store as a coroutine that
 * blocks further attempts while it is busy.
 */
#include "ui/setup/set_application_password_presenter.h"

#include "middleware/secure_storage.h"

#include <QPointer>

namespace mervo {

SetApplicationPasswordPresenter::SetApplicationPasswordPresenter(Store store, QObject* parent)
    : Presenter(parent), _store(std::move(store)) {
  if (!_store) {
    _store = [](QString password) {
      return SecureStorage::instance().setNewApplicationPassword(std::move(password));
    };
  }
}

void SetApplicationPasswordPresenter::passwordEdited(const QString& text) {
  _password = text;
  redraw();
}

void SetApplicationPasswordPresenter::passwordCopyEdited(const QString& text) {
  _passwordCopy = text;
  redraw();
}

bool SetApplicationPasswordPresenter::buttonEnabled() const {
  // Five matching characters are refused and six pass; a character outside the basic plane counts
  // as two. While a store runs the result is false, which also stops a second _setPassword().
  return !_busy && _password.size() >= kMinimumLength && _password == _passwordCopy;
}

QCoro::Task<> SetApplicationPasswordPresenter::_setPassword() {
  if (!buttonEnabled()) co_return;
  QPointer<SetApplicationPasswordPresenter> self(this);
  _busy = true;
  rebuild();
  const QString password = _password;
  auto storing = _store(password);
  const bool stored = co_await std::move(storing);
  // The presenter may have been destroyed during the wait, so no member may be touched before this
  // test.
  if (!self) co_return;
  if (stored) {
    // Busy until the page is replaced.
    if (_onPasswordSet) _onPasswordSet();
    co_return;
  }
  _busy = false;
  _password.clear();
  rebuild();
}

}  // namespace mervo
