/*
 * Turns taps into an entry, a check and a result. The digit that completes the entry starts
 * check(), which awaits the owner's answer and then calls the accepted callback or rejected().
 * Changes ask for a redraw, so the pad can read the new state from the getters.
 */
#include "ui/home/pin_widget_presenter.h"

#include "functions/async.h"
#include "ui/kernel/guarded_timer.h"

#include <QPointer>

namespace mervo {

PinPadPresenter::PinPadPresenter(int pinLength, bool showBiometricKey, EntryCheck onPinEntered,
                                 std::function<void()> onBiometricKey,
                                 std::function<void()> onPinAccepted, QObject* parent)
    : Presenter(parent),
      _pinLength(pinLength),
      _showBiometricKey(showBiometricKey),
      _onPinEntered(std::move(onPinEntered)),
      _onBiometricKey(std::move(onBiometricKey)),
      _onPinAccepted(std::move(onPinAccepted)) {}

PinPadPresenter::DeleteKey PinPadPresenter::deleteKey() const {
  if (!_digits.isEmpty()) return DeleteKey::active;
  return _showBiometricKey ? DeleteKey::greyed : DeleteKey::blank;
}

void PinPadPresenter::_onCodeClick(int digit) {
  // A full entry takes no more digits, so with a length of 6 a seventh tap starts no second check.
  if (count() >= _pinLength) return;
  _digits.append(digit);
  redraw();
  if (count() == _pinLength && _onPinEntered) {
    // The coroutine gets copies of the callback and the digits, since the presenter's own can
    // change or vanish during the check.
    runDetached(check(QPointer<PinPadPresenter>(this), _onPinEntered, _digits),
                QStringLiteral("onPinEntered"));
  }
}

QCoro::Task<> PinPadPresenter::check(QPointer<PinPadPresenter> self, EntryCheck check,
                                     QList<int> digits) {
  const bool accepted = co_await check(std::move(digits));
  // The pad may have been removed while the owner checked.
  if (!self) co_return;
  if (accepted) {
    if (self->_onPinAccepted) self->_onPinAccepted();
    co_return;
  }
  self->rejected();
}

void PinPadPresenter::rejected() {
  _status = DisplayStatus::rejected;
  redraw();
  // Owned by the pad: a reset never reaches a pad that is gone.
  GuardedTimer::singleShot(this, kRejectedTime, [this] {
    _status = DisplayStatus::normal;
    _digits.clear();
    redraw();
  });
}

void PinPadPresenter::_deleteCode() {
  if (_digits.isEmpty()) return;
  _digits.removeLast();
  _status = DisplayStatus::normal;
  redraw();
}

void PinPadPresenter::setShowBiometricKey(bool show) {
  // The lock screen calls this on its later redraws, so an unchanged value ends here without
  // another redraw.
  if (show == _showBiometricKey) return;
  _showBiometricKey = show;
  redraw();
}

void PinPadPresenter::biometricKeyTapped() {
  // A tap is ignored while the key is not on offer.
  if (_showBiometricKey && _onBiometricKey) _onBiometricKey();
}

}  // namespace mervo
