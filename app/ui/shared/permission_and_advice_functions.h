// Asking the system before the microphone, the camera, the location or notifications are used,
// explaining a refusal with a link to the privacy policy, and remembering the last answer in the
// application-wide preferences. A feature the company forbids gets a short "restricted" advice.
#pragma once

#include "platform/location_service.h"
#include "platform/permission_service.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace mervo::permission_and_advice_functions {

QString getPermStatusKey(const QString& permission);

// The stored answer (false until one is stored). With currentStateOnly false the request is
// started too, without waiting for it: the value returned is the one read before.
bool notificationsEnabled(bool currentStateOnly = true);
QCoro::Task<bool> requestNotificationPermissions();

// The first-start requests for the microphone and the camera, once per installation.
QCoro::Task<> checkWindowsPermissions();

QCoro::Task<bool> haveMicrophonePermission(bool statusOnly);
QCoro::Task<bool> haveLocationPermission();
QCoro::Task<bool> checkLocationService(LocationService& service);

// The status, after the advice and the user's answer to it where the status was a refusal.
// Advice closed without going on (or not shown, for want of a window) leaves the refusal as it
// was read. Throws PermissionError when the platform fails; the stored answer is then removed.
QCoro::Task<PermissionStatus> _getPermission(QString permission, bool statusOnly);

using ContinueAction = std::function<QCoro::Task<PermissionStatus>(QString permission)>;
// The advice alert; its result is the continue action's when the user went on.
QCoro::Task<std::optional<PermissionStatus>> _showPermissionAdvice(ContinueAction onContinue,
                                                                   QString permission);
void _showPrivacyPolicy(QWidget* context);
QCoro::Task<> showMdmAdvice(QString policyName);

// Tests watch the help page being opened instead of fetching it.
using HelpOpener = std::function<void(QWidget* context, QString resource, QString title)>;
void setHelpOpenerForTests(HelpOpener opener);

}  // namespace mervo::permission_and_advice_functions
