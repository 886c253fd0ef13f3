/*
 * Decides when the lock ends, by passcode or by biometric prompt. checkEntry() judges a full entry
 * and keeps the count of tries; once the pad accepts the entry, pinAccepted() ends the lock. The
 * biometric path runs in performBiometrics(), started once from prepare() or by biometricKey(),
 * and ends the lock itself. Changes of application or device state ask for a redraw, which gives
 * prepare() another chance to open the prompt.
 */
#include "ui/home/lock_screen_presenter.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/privacy_settings_manager.h"
#include "platform/biometric_functions.h"
#include "state/application_state.h"
#include "state/device_state.h"
#include "ui/widgets/alert_dialog.h"

namespace mervo {

namespace {
const Logger lockScreenLogger("LockScreen");

// The object's address in hexadecimal, to tell instances apart in the log.
QString lockHash(const void* object) {
  return QString::number(reinterpret_cast<quintptr>(object), 16);
}

QCoro::Task<bool> verifyWithSettings(QString passcode) {
  co_return co_await PrivacySettingsManager::instance().verifyPasscode(std::move(passcode));
}

QCoro::Task<> increaseTries() {
  co_await PrivacySettingsManager::instance().increasePinTries();
}

QCoro::Task<> resetTries() {
  co_await PrivacySettingsManager::instance().resetPinTries();
}

QCoro::Task<bool> biometricPrompt(QObject* context) {
  co_return co_await performBiometricAuthentication(context);
}

// Both ways of passing the lock end here. The task from authenticated() runs detached, so the
// caller does not wait for it.
void endLock(bool authenticationMode) {
  if (authenticationMode) {
    runDetached(ApplicationState::instance().authenticated(), QStringLiteral("authenticated"));
  } else {
    ApplicationState::instance().unlockScreen();
  }
}
}  // namespace

LockScreenServices LockScreenServices::standard() {
  // The order must match the fields of LockScreenServices. maxPinTries and pinTries have the same
  // type, so swapping them would still compile. The lambdas ask the managers at each call instead
  // of keeping a value.
  return {&verifyWithSettings,
          [] { return PrivacySettingsManager::instance().maxPinTries(); },
          [] { return PrivacySettingsManager::instance().pinTries(); },
          &increaseTries,
          &resetTries,
          [] { return DeviceState::instance().canCheckBiometrics(); },
          [] { return PrivacySettingsManager::instance().isBiometricsEnabled(); },
          &biometricPrompt};
}

LockScreenPresenter::LockScreenPresenter(bool authenticationMode, LockScreenServices services,
                                         QObject* parent)
    : Presenter(parent), _authenticationMode(authenticationMode), _services(std::move(services)) {
  lockScreenLogger.fine(QStringLiteral("initState: called for instance ") + lockHash(this));
  // The setting is asked only when the device can check biometrics; otherwise the flag stays
  // false.
  if (_services.canCheckBiometrics()) _useBiometrics = _services.biometricsEnabled();
  _stateListener.listen(&ApplicationState::instance(), [this] { _stateChanged(); });
  _deviceListener.listen(&DeviceState::instance(), [this] { _stateChanged(); });
}

LockScreenPresenter::~LockScreenPresenter() {
  lockScreenLogger.fine(QStringLiteral("dispose: called for instance ") + lockHash(this));
  // Both listeners capture this, so they are stopped before the members go.
  _deviceListener.stop();
  _stateListener.stop();
}

void LockScreenPresenter::_stateChanged() {
  lockScreenLogger.fine(QStringLiteral("----------==========> _stateChanged called for instance ") +
                        lockHash(this) + QStringLiteral("!"));
  redraw();
}

void LockScreenPresenter::prepare() {
  // The prompt opens by itself once, as soon as the window is active.
  if (_useBiometrics && !ApplicationState::instance().appIsPassive()) {
    lockScreenLogger.fine(QStringLiteral("build: performBiometrics"));
    // Cleared before the prompt starts, so a rebuild during or after it does not open a second
    // one.
    _useBiometrics = false;
    runDetached(
        performBiometrics(QPointer<LockScreenPresenter>(this), _services, _authenticationMode),
        QStringLiteral("performBiometrics"));
  }
  _showBiometricKey = _useBiometrics;
}

QCoro::Task<bool> LockScreenPresenter::checkEntry(QList<int> digits) {
  // The digits never reach the log.
  QString passcode;
  // Digits are joined as text, so leading zeros count: 0, 0, 7, 1, 2, 3 gives 007123.
  for (const int digit : digits) passcode += QString::number(digit);
  // A copy, because the presenter may be deleted while the check is awaited; no member is used
  // after this.
  const LockScreenServices services = _services;
  const bool accepted = co_await services.verifyPasscode(passcode);
  if (accepted) {
    lockScreenLogger.fine(QStringLiteral("build: Passcode ok"));
    co_await services.resetPinTries();
    co_return true;
  }
  lockScreenLogger.warning(QStringLiteral("build: Passcode wrong"));
  co_await services.increasePinTries();
  // Read after the increase has been awaited: with a maximum of 10 the warning appears when the
  // count is 9. It runs detached, so the pad gets its refusal without waiting for the dialog.
  if (services.maxPinTries() == services.pinTries() + 1) {
    const auto s = l10n::S::current();
    runDetached(showAlertDialog(s->ok(), s->onlyOneTryLeft(), nullptr, s->warning()),
                QStringLiteral("onlyOneTryLeft"));
  }
  co_return false;
}

void LockScreenPresenter::biometricKey() {
  runDetached(
      performBiometrics(QPointer<LockScreenPresenter>(this), _services, _authenticationMode),
      QStringLiteral("performBiometrics"));
}

void LockScreenPresenter::pinAccepted() {
  lockScreenLogger.fine(QStringLiteral("build: onSuccess called"));
  if (_authenticationMode) {
    lockScreenLogger.fine(QStringLiteral("build: ApplicationState().authenticated()"));
  }
  endLock(_authenticationMode);
}

QCoro::Task<> LockScreenPresenter::performBiometrics(QPointer<LockScreenPresenter> self,
                                                     LockScreenServices services,
                                                     bool authenticationMode) {
  // The presenter serves only as the prompt's context; a prompt that passes still ends the lock if
  // the presenter is gone by then.
  const bool passed = co_await services.performBiometricAuthentication(self.data());
  // A refusal changes nothing: the pad stays.
  if (!passed) co_return;
  lockScreenLogger.fine(QStringLiteral("performBiometrics: authenticated"));
  ApplicationState::instance().setShowingLockScreen(false);
  endLock(authenticationMode);
}

}  // namespace mervo
