/*
 * Checks permissions, explains refusals in a dialog and stores the outcome as booleans in the
 * preferences. _getPermission() is the centre: it reads the status and, on a refusal, opens the
 * advice, whose continue button runs an action that asks the system again or opens the settings
 * first. The microphone and location checks wrap it, turn its PermissionError into a plain "no"
 * and store the final answer themselves. The notification and first-start requests do not go
 * through it and show no advice.
 */
#include "ui/shared/permission_and_advice_functions.h"

#include "config/mdm_controller.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/preferences/preferences_manager.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/navigator.h"

#include <QPointer>

namespace mervo::permission_and_advice_functions {
namespace {

const Logger permissionAdviceLogger(QStringLiteral("PermissionAdviceFunctions"));

// These keys have the form that getPermStatusKey() builds. The microphone key equals the one
// _getPermission() writes for "Permission.microphone", so both write one entry. The location key
// differs from the entry for "Permission.locationWhenInUse", so a location check leaves two
// entries.
const QString kNotificationsKey = QStringLiteral("PermStatus.Permission.notifications");
const QString kMicrophoneKey = QStringLiteral("PermStatus.Permission.microphone");
const QString kLocationKey = QStringLiteral("PermStatus.Permission.location");
const QString kRequestsKey = QStringLiteral("PermRequests");

// Empty unless a test sets it; _showPrivacyPolicy() then falls back to showAppHelp().
HelpOpener& helpOpener() {
  static HelpOpener opener;
  return opener;
}

struct AdviceTexts {
  QString title;
  QString message;
};

// The three location permissions share one text. A permission not listed here yields an empty
// title and message, so a new one that can be refused needs an entry.
AdviceTexts adviceTexts(const QString& permission) {
  const l10n::S& s = *l10n::S::current();
  if (permission == QLatin1String("Permission.bluetooth"))
    return {s.adviceBluetoothPermissionTitle(), s.adviceBluetoothPermissionMessage()};
  if (permission == QLatin1String("Permission.camera"))
    return {s.adviceCameraPermissionTitle(), s.adviceCameraPermissionMessage()};
  if (permission == QLatin1String("Permission.contacts"))
    return {s.adviceContactsPermissionTitle(), s.adviceContactsPermissionMessage()};
  if (permission == QLatin1String("Permission.ignoreBatteryOptimizations"))
    return {s.adviceIgnoreBatteryOptimizationsTitle(), s.adviceIgnoreBatteryOptimizationsMessage()};
  if (permission == QLatin1String("Permission.media"))
    return {s.adviceMediaPermissionTitle(), s.adviceMediaPermissionMessage()};
  if (permission == QLatin1String("Permission.microphone"))
    return {s.adviceMicrophonePermissionTitle(), s.adviceMicrophonePermissionMessage()};
  if (permission == QLatin1String("Permission.location") ||
      permission == QLatin1String("Permission.locationAlways") ||
      permission == QLatin1String("Permission.locationWhenInUse"))
    return {s.adviceLocationPermissionTitle(), s.adviceLocationPermissionMessage()};
  return {};
}

// Limited, restricted and provisional do not count as refusals: they lead to no advice and are
// stored as true by _getPermission().
bool refusal(PermissionStatus status) {
  return status == PermissionStatus::denied || status == PermissionStatus::permanentlyDenied;
}

// The widget on top of the root navigator, through which dialogs open.
QWidget* rootContext() {
  Navigator* root = Navigator::root();
  return root ? root->currentWidget() : nullptr;
}

// The continue action for a plain denial, where the system can be asked directly. The permission
// is taken by value because a coroutine may outlive the caller's string across a suspension.
QCoro::Task<PermissionStatus> requestAfterAdvice(QString permission) {
  permissionAdviceLogger.info(QStringLiteral("_getPermission: ") + permission +
                              QStringLiteral(" Request permission."));
  co_return co_await PermissionService::instance().request(permission);
}

// The continue action for a permanent denial: the user is sent to the settings first, and the
// following request picks up what was changed there. If the settings could not be opened, the
// refusal stands without another request.
QCoro::Task<PermissionStatus> settingsAfterAdvice(QString permission) {
  permissionAdviceLogger.info(QStringLiteral("_getPermission: ") + permission +
                              QStringLiteral(" Open app settings."));
  PermissionService& service = PermissionService::instance();
  const bool opened = co_await service.openAppSettings(permission);
  if (opened) {
    permissionAdviceLogger.info(QStringLiteral("_getPermission: ") + permission +
                                QStringLiteral(" Request again."));
    co_return co_await service.request(permission);
  }
  permissionAdviceLogger.warning(QStringLiteral("_getPermission: ") + permission +
                                 QStringLiteral(" Stays denied!"));
  co_return PermissionStatus::permanentlyDenied;
}

}  // namespace

// "Permission.camera" becomes "PermStatus.Permission.camera".
QString getPermStatusKey(const QString& permission) {
  return QStringLiteral("PermStatus.") + permission;
}

bool notificationsEnabled(bool currentStateOnly) {
  // Read before the request starts, since that request writes the same key. With nothing stored, a
  // call with currentStateOnly false returns false, and a call after the write has finished
  // returns true.
  const bool enabled = PreferencesManager::instance().getBool(kNotificationsKey).value_or(false);
  if (!currentStateOnly) {
    runDetached(requestNotificationPermissions(), QStringLiteral("requestNotificationPermissions"));
  }
  return enabled;
}

// Asks no platform service: it records true and returns true. A failed write is only logged and
// does not change the result.
QCoro::Task<bool> requestNotificationPermissions() {
  const bool written = co_await PreferencesManager::instance().setBool(kNotificationsKey, true);
  if (!written) {
    permissionAdviceLogger.warning(
        QStringLiteral("requestNotificationPermissions: error = the preferences were not written"));
  }
  co_return true;
}

QCoro::Task<> checkWindowsPermissions() {
  PreferencesManager& preferences = PreferencesManager::instance();
  // The flag is written only after both requests have completed, so an exception in either leaves
  // it unset and the next call asks for both again. The answers themselves are ignored: a refused
  // request still counts as asked.
  if (preferences.getBool(kRequestsKey).value_or(false)) co_return;
  try {
    PermissionService& service = PermissionService::instance();
    co_await service.request(QStringLiteral("Permission.microphone"));
    co_await service.request(QStringLiteral("Permission.camera"));
    const bool written = co_await preferences.setBool(kRequestsKey, true);
    if (!written) {
      // Sends a failed write through the same handler as a failed request, so both are logged
      // alike and neither reaches the caller.
      throw PermissionError("the preferences were not written");
    }
  } catch (const std::exception& error) {
    permissionAdviceLogger.warning(QStringLiteral("checkWindowsPermissions: error = ") +
                                   QString::fromUtf8(error.what()));
  }
}

QCoro::Task<bool> haveMicrophonePermission(bool statusOnly) {
  bool granted = false;
  // The company policy is checked first and, when it forbids the microphone, the system is not
  // asked at all. With statusOnly neither the policy notice nor the permission advice opens.
  if (MdmController::instance().disableMicrophone()) {
    if (!statusOnly) co_await showMdmAdvice(QStringLiteral("disableMicrophone"));
  } else {
    try {
      granted = permissionAllows(
          co_await _getPermission(QStringLiteral("Permission.microphone"), statusOnly));
    } catch (const PermissionError&) {
      // Logged by _getPermission; a failure is a refusal here.
    }
  }
  permissionAdviceLogger.fine(QStringLiteral("haveMicrophonePermission: granted = ") +
                              (granted ? QStringLiteral("true") : QStringLiteral("false")));
  if (!granted)
    permissionAdviceLogger.warning(QStringLiteral("haveMicrophonePermission: No permission!"));
  // Replaces what _getPermission() left under the same key. That matters after an accepted advice,
  // where the entry is still false, and after a failure, where it was removed and now becomes
  // false.
  co_await PreferencesManager::instance().setBool(kMicrophoneKey, granted);
  co_return granted;
}

QCoro::Task<bool> haveLocationPermission() {
  bool granted = false;
  try {
    granted = permissionAllows(
        co_await _getPermission(QStringLiteral("Permission.locationWhenInUse"), false));
  } catch (const PermissionError&) {
    // Logged by _getPermission; a failure is a refusal here.
  }
  permissionAdviceLogger.fine(QStringLiteral("haveLocationPermission: granted = ") +
                              (granted ? QStringLiteral("true") : QStringLiteral("false")));
  if (!granted)
    permissionAdviceLogger.warning(QStringLiteral("haveLocationPermission: No permission!"));
  // Written on each outcome, a platform failure included, which is stored as false.
  co_await PreferencesManager::instance().setBool(kLocationKey, granted);
  co_return granted;
}

// The service is held by reference across suspensions, so the caller must keep it alive until the
// task completes. The single try block turns an exception from any step into false.
QCoro::Task<bool> checkLocationService(LocationService& service) {
  try {
    permissionAdviceLogger.fine(QStringLiteral("checkLocationService: called."));
    const bool enabled = co_await service.serviceEnabled();
    permissionAdviceLogger.info(QStringLiteral("checkLocationService: serviceEnabled = ") +
                                (enabled ? QStringLiteral("true") : QStringLiteral("false")));
    if (!enabled) {
      permissionAdviceLogger.info(QStringLiteral("checkLocationService: request location service"));
      const bool permitted = co_await haveLocationPermission();
      if (!permitted) {
        permissionAdviceLogger.warning(QStringLiteral("checkLocationService: No service"));
        co_return false;
      }
    }
    const bool permitted = co_await haveLocationPermission();
    if (permitted) {
      // Reached only with the permission granted. If this call throws, the whole check returns
      // false.
      co_await service.setHighAccuracy();
      co_return true;
    }
    permissionAdviceLogger.warning(QStringLiteral("checkLocationService: No permission"));
    co_return false;
  } catch (const std::exception& error) {
    permissionAdviceLogger.warning(QStringLiteral("checkLocationService: Error ") +
                                   QString::fromUtf8(error.what()));
    co_return false;
  }
}

// Ends in one of three ways: a status read without dialogs, a status settled by the advice, or a
// PermissionError. The handler covers std::exception, so failures of the preferences or of the
// continue action also reach the caller as PermissionError.
QCoro::Task<PermissionStatus> _getPermission(QString permission, bool statusOnly) {
  const QString key = getPermStatusKey(permission);
  PreferencesManager& preferences = PreferencesManager::instance();
  // C++ forbids co_await inside a catch handler, yet the stored entry has to be removed
  // asynchronously. The error is kept here so that the removal and the throw can follow after the
  // handler.
  std::optional<PermissionError> failure;
  try {
    const PermissionStatus status = co_await PermissionService::instance().status(permission);
    if (statusOnly) {
      permissionAdviceLogger.info(QStringLiteral("_getPermission: ") + permission +
                                  QStringLiteral(" - status only = ") +
                                  permissionStatusText(status) + QStringLiteral(" - done."));
      // A status query refreshes the stored answer too: denied stores false, while granted or
      // limited stores true.
      co_await preferences.setBool(key, !refusal(status));
      co_return status;
    }
    const QString prefix = QStringLiteral("_getPermission: ") + permission;
    switch (status) {
      case PermissionStatus::granted:
        permissionAdviceLogger.info(prefix + QStringLiteral(" granted."));
        break;
      case PermissionStatus::limited:
        permissionAdviceLogger.warning(prefix + QStringLiteral(" limited."));
        break;
      case PermissionStatus::restricted:
        permissionAdviceLogger.warning(prefix + QStringLiteral(" restricted."));
        break;
      case PermissionStatus::provisional:
        permissionAdviceLogger.warning(prefix + QStringLiteral(" provisional."));
        break;
      case PermissionStatus::denied:
      case PermissionStatus::permanentlyDenied: {
        // Picks the continue action: a permanent denial leads through the settings, a plain one
        // straight to a new request.
        const bool permanently = status == PermissionStatus::permanentlyDenied;
        permissionAdviceLogger.warning(prefix + (permanently
                                                     ? QStringLiteral(" Permanently denied.")
                                                     : QStringLiteral(" denied.")));
        // The advice is open while the answer is stored; the user's choice completes the result.
        auto advice = _showPermissionAdvice(permanently ? ContinueAction(&settingsAfterAdvice)
                                                        : ContinueAction(&requestAfterAdvice),
                                            permission);
        // A QCoro task starts running when it is called, so the dialog is already on its way here.
        // Storing the refusal now keeps it on record even if the advice is never answered.
        co_await preferences.setBool(key, false);
        const std::optional<PermissionStatus> answer = co_await std::move(advice);
        // Without an answer the status read at the start is returned: denied stays denied when the
        // dialog is dismissed. If the user goes on and the system grants, the result is granted
        // but the entry is still false; the microphone and location checks write the final value.
        co_return answer.value_or(status);
      }
    }
    // Only the statuses that left the switch by break get here, so none of them is a refusal.
    co_await preferences.setBool(key, true);
    co_return status;
  } catch (const std::exception& error) {
    permissionAdviceLogger.warning(QStringLiteral("_getPermission: Error ") +
                                   QString::fromUtf8(error.what()));
    failure.emplace(error.what());
  }
  // With the entry gone, a reader sees no stored value instead of an outdated one. Each path
  // through the try block returns, so the failure is always set at this point.
  co_await preferences.removeEntry(key);
  throw *failure;
}

QCoro::Task<std::optional<PermissionStatus>> _showPermissionAdvice(ContinueAction onContinue,
                                                                   QString permission) {
  // The widget can be destroyed while the dialog is open; the QPointer then turns null instead of
  // dangling.
  QPointer<QWidget> context = rootContext();
  if (!context) co_return std::nullopt;
  const AdviceTexts texts = adviceTexts(permission);
  const l10n::S& s = *l10n::S::current();
  // Stays empty when the dialog closes without a button, and then matches neither comparison
  // below. The callback may capture it by reference because this coroutine's frame lives on while
  // the dialog is awaited.
  std::optional<AlertDialogButton> pressed;
  AlertOptions options;
  options.alternateButtonTitle = s.privacyPolicy();
  options.barrierDismissible = true;
  co_await showAlertDialog(
      s.continueButtonTitle(), texts.message,
      [&pressed](AlertDialogButton button) { pressed = button; }, texts.title, options);
  if (pressed == AlertDialogButton::defaultButton && onContinue) {
    co_return co_await onContinue(permission);
  }
  // Opening the policy is not consent: the result is still empty, so _getPermission() keeps the
  // refusal.
  if (pressed == AlertDialogButton::alternateButton) _showPrivacyPolicy(context.data());
  co_return std::nullopt;
}

void _showPrivacyPolicy(QWidget* context) {
  const QString title = l10n::S::current()->privacyPolicy();
  if (helpOpener()) {
    helpOpener()(context, QStringLiteral("pp.md"), title);
    return;
  }
  showAppHelp(context, QStringLiteral("pp.md"), title);
}

QCoro::Task<> showMdmAdvice(QString policyName) {
  Q_UNUSED(policyName);  // not shown to the user
  // Without a window the notice is skipped, and the caller still gets its refusal.
  if (!rootContext()) co_return;
  const l10n::S& s = *l10n::S::current();
  AlertOptions options;
  options.barrierDismissible = true;
  co_await showAlertDialog(s.continueButtonTitle(), s.restrictedByRuleMessage(), nullptr,
                           s.restrictedByRuleTitle(), options);
}

// Passing an empty function brings back the normal help page.
void setHelpOpenerForTests(HelpOpener opener) {
  helpOpener() = std::move(opener);
}

}  // namespace mervo::permission_and_advice_functions
