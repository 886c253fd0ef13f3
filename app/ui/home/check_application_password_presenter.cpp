#include "ui/home/check_application_password_presenter.h"

#include "config/globals.h"
#include "functions/async.h"
#include "functions/file_functions.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "middleware/secure_storage.h"
#include "middleware/settings/privacy_settings_manager.h"
#include "state/application_state.h"
#include "state/device_state.h"
#include "ui/kernel/guarded_timer.h"
#include "ui/widgets/alert_dialog.h"

#include <algorithm>
#include <memory>

namespace mervo {

namespace {
const Logger capLogger("CheckApplicationPasswordWidget");

QCoro::Task<bool> verifyWithSecureStorage(QString password) {
  co_return co_await SecureStorage::instance().verifyApplicationPassword(std::move(password), true);
}

QCoro::Task<> deletePasswordStep() {
  co_await SecureStorage::instance().deleteApplicationPassword();
}

QCoro::Task<> deleteAccountListStep() {
  co_await AccountManager::instance().deleteLocalAccountList();
}

QCoro::Task<> emptyDataStep() {
  co_await emptyApplicationDataDirectory();
}
}  // namespace

ApplicationResetSteps ApplicationResetSteps::standard() {
  return {&deletePasswordStep, &deleteAccountListStep, &emptyDataStep,
          [] { ApplicationState::instance().setApplicationState(AppState::none); }};
}

CheckApplicationPasswordPresenter::CheckApplicationPasswordPresenter(QObject* parent)
    : Presenter(parent),
      _verifier(&verifyWithSecureStorage),
      _resetSteps(ApplicationResetSteps::standard()) {
  capLogger.fine(QStringLiteral("initState: called."));
}

void CheckApplicationPasswordPresenter::prepare() {
  _twoColumns = DeviceState::isTabletOrDesktop();
  if (_environmentPending && PrivacySettingsManager::instance().getEnvControl() &&
      !Globals::envPw().isEmpty()) {
    _environmentPending = false;
    // Used only once.
    _password = Globals::takeEnvPw();
    _showsField = false;
    startVerification();
    return;
  }
  _showsField = true;
}

void CheckApplicationPasswordPresenter::setPassword(const QString& text) {
  _password = text;
  redraw();
}

void CheckApplicationPasswordPresenter::submit(const QString& text) {
  _password = text;
  startVerification();
}

void CheckApplicationPasswordPresenter::login() {
  if (!loginEnabled() || !showsButtons()) return;
  startVerification();
}

void CheckApplicationPasswordPresenter::startVerification() {
  runDetached(_verifyPassword(), QStringLiteral("_verifyPassword"));
}

QCoro::Task<> CheckApplicationPasswordPresenter::_verifyPassword() {
  QPointer<CheckApplicationPasswordPresenter> self(this);
  _verifying = true;
  redraw();
  const QString password = _password;
  const bool right = co_await _verifier(password);
  if (!self) co_return;
  if (right) {
    ApplicationState& state = ApplicationState::instance();
    // The verified password is news to the home page even where the flag was already down.
    const QString reason = QStringLiteral("CheckApplicationPasswordWidget");
    if (state.showingPasswordScreen())
      state.setShowingPasswordScreen(false, reason);
    else
      state.notifyListeners(reason);
    if (self && _closer) _closer();
    co_return;
  }
  _verifying = false;
  _wrongPassword = true;
  _password.clear();
  redraw();
  armLockOut(std::chrono::seconds(_lockSeconds));
}

void CheckApplicationPasswordPresenter::armLockOut(std::chrono::milliseconds remaining) {
  // A timer holds at most about 24.8 days; a longer lock-out waits in steps.
  const std::chrono::milliseconds step = std::min(remaining, kLongestTimerStep);
  const std::chrono::milliseconds rest = remaining - step;
  _lockTimer = GuardedTimer::singleShot(this, step, [this, rest] {
    if (rest.count() > 0) {
      armLockOut(rest);
    } else {
      lockOutEnded();
    }
  });
}

void CheckApplicationPasswordPresenter::lockOutEnded() {
  _wrongPassword = false;
  redraw();
  _lockSeconds += static_cast<qint64>(static_cast<double>(_lockSeconds) / 1.5);
}

QCoro::Task<> CheckApplicationPasswordPresenter::_deleteDatabase() {
  // The steps outlive the screen: the reset goes on when the page is gone.
  const ApplicationResetSteps steps = _resetSteps;
  const auto s = l10n::S::current();
  auto chosen = std::make_shared<std::optional<AlertDialogButton>>();
  AlertOptions options;
  options.alternateButtonTitle = s->deleteDatabase();
  options.destructiveButton = AlertDialogButton::alternateButton;
  std::function<void(AlertDialogButton)> onButton = [chosen](AlertDialogButton button) {
    *chosen = button;
  };
  QCoro::Task<> alert =
      showAlertDialog(s->cancel(), s->deleteDatabaseMessage(), std::move(onButton),
                      s->deleteDatabase(), std::move(options));
  co_await alert;
  if (*chosen != AlertDialogButton::alternateButton) co_return;
  co_await steps.deleteApplicationPassword();
  co_await steps.deleteLocalAccountList();
  co_await steps.emptyApplicationDataDirectory();
  steps.setApplicationStateNone();
}

}  // namespace mervo
