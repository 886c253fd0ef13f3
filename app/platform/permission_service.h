// What the operating system allows this program: the microphone, the camera, the location. A
// desktop program on Linux is not asked (everything counts as granted); on Windows the privacy
// consent settings decide.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include <stdexcept>

namespace mervo {

enum class PermissionStatus {
  denied,
  granted,
  restricted,
  limited,
  permanentlyDenied,
  provisional
};

// "PermissionStatus.granted" and so on, as the log lines show it.
QString permissionStatusText(PermissionStatus status);
// Whether the answer lets the program go on: granted or limited.
bool permissionAllows(PermissionStatus status);

// A failure of the platform's permission layer.
class PermissionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Permissions are named by their text form ("Permission.microphone"). Every call may throw
// PermissionError.
class PermissionService {
 public:
  virtual ~PermissionService() = default;
  virtual QCoro::Task<PermissionStatus> status(QString permission) = 0;
  // The system's own prompt, where the platform has one.
  virtual QCoro::Task<PermissionStatus> request(QString permission) = 0;
  // Opens the system settings page where the user can allow the program; false when it cannot.
  virtual QCoro::Task<bool> openAppSettings(QString permission) = 0;

  // The platform's layer unless a test installed another (nullptr restores it).
  static PermissionService& instance();
  static void setInstanceForTests(PermissionService* service);
};

// The Windows consent value of a capability ("Allow", "Deny", absent) as a status: a denial
// can only be lifted in the system settings.
PermissionStatus permissionStatusFromConsent(const QString& userValue, const QString& machineValue);

}  // namespace mervo
