/*
 * Joins the lock presenter to a PIN pad: a rebuild of the presenter runs draw(), which makes the
 * pad the first time and afterwards updates only its biometric key. The pad hands entries and taps
 * back to the presenter through callbacks.
 */
#include "ui/home/lock_screen.h"

#include "generated/l10n/l10n.h"
#include "ui/home/pin_widget.h"

#include <QPointer>
#include <QVBoxLayout>

namespace mervo {

namespace {
// Gives the pad's check a task that answers no when the presenter is already gone.
QCoro::Task<bool> refuseEntry() {
  co_return false;
}
}  // namespace

LockScreen::LockScreen(bool authenticationMode, QWidget* parent,
                       std::optional<LockScreenServices> services)
    : QWidget(parent),
      _presenter(new LockScreenPresenter(
          authenticationMode, services ? std::move(*services) : LockScreenServices::standard(),
          this)) {
  setObjectName(authenticationMode ? QStringLiteral("authScreen") : QStringLiteral("lockScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Connected before the first rebuild, whose draw() creates the pad.
  connect(_presenter, &Presenter::rebuilt, this, &LockScreen::draw);
  _presenter->rebuild();
}

void LockScreen::draw() {
  const bool key = _presenter->showBiometricKey();
  // The pad keeps its entry across redraws.
  if (_pin) {
    _pin->presenter()->setShowBiometricKey(key);
    return;
  }
  // Weak, because the pad's callbacks may outlive the presenter.
  QPointer<LockScreenPresenter> presenter(_presenter);
  _pin = new PinWidget(
      l10n::S::current()->passcode(), 6, key,
      [presenter](QList<int> digits) -> QCoro::Task<bool> {
        return presenter ? presenter->checkEntry(std::move(digits)) : refuseEntry();
      },
      [presenter] {
        if (presenter) presenter->biometricKey();
      },
      [presenter] {
        if (presenter) presenter->pinAccepted();
      },
      this);
  layout()->addWidget(_pin);
}

}  // namespace mervo
