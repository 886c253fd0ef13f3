/*
 * Answers permission questions through one service, chosen at compile time: on Windows it reads
 * the consent values from the registry on each call, elsewhere it grants everything. A permission
 * name is first mapped to a consent store entry and a settings page; the two registry values found
 * there are then turned into a status. instance() prefers a service installed by a test over the
 * platform's own.
 */
#include "platform/permission_service.h"

#ifdef _WIN32
#include <QDesktopServices>
#include <QSettings>
#include <QUrl>
#endif

namespace mervo {

QString permissionStatusText(PermissionStatus status) {
  switch (status) {
    case PermissionStatus::denied:
      return QStringLiteral("PermissionStatus.denied");
    case PermissionStatus::granted:
      return QStringLiteral("PermissionStatus.granted");
    case PermissionStatus::restricted:
      return QStringLiteral("PermissionStatus.restricted");
    case PermissionStatus::limited:
      return QStringLiteral("PermissionStatus.limited");
    case PermissionStatus::permanentlyDenied:
      return QStringLiteral("PermissionStatus.permanentlyDenied");
    case PermissionStatus::provisional:
      return QStringLiteral("PermissionStatus.provisional");
  }
  // Reached only by a value outside the enumeration; it reads as denied.
  return QStringLiteral("PermissionStatus.denied");
}

bool permissionAllows(PermissionStatus status) {
  return status == PermissionStatus::granted || status == PermissionStatus::limited;
}

// One "Deny" in either place is enough, in any letter case: machine "Deny" with user "Allow" gives
// permanentlyDenied. Any other value, also an absent one, counts as granted.
PermissionStatus permissionStatusFromConsent(const QString& userValue,
                                             const QString& machineValue) {
  const auto denies = [](const QString& value) {
    return value.compare(QLatin1String("Deny"), Qt::CaseInsensitive) == 0;
  };
  return denies(machineValue) || denies(userValue) ? PermissionStatus::permanentlyDenied
                                                   : PermissionStatus::granted;
}

namespace {

#ifdef _WIN32
// The capability of the consent store and the settings page for a permission.
struct Capability {
  QString store;
  QString page;
};

// The location test is by prefix, so longer names that begin with "Permission.location" share one
// entry. An unknown permission gives two empty strings, which status() takes as granted and
// openAppSettings() as the general privacy page.
Capability capabilityOf(const QString& permission) {
  if (permission == QLatin1String("Permission.microphone"))
    return {QStringLiteral("microphone"), QStringLiteral("ms-settings:privacy-microphone")};
  if (permission == QLatin1String("Permission.camera"))
    return {QStringLiteral("webcam"), QStringLiteral("ms-settings:privacy-webcam")};
  if (permission.startsWith(QLatin1String("Permission.location")))
    return {QStringLiteral("location"), QStringLiteral("ms-settings:privacy-location")};
  return {};
}

// NativeFormat makes QSettings read the registry under the given hive. A missing key or value
// comes back as an empty string, which does not count as a denial.
QString consentValue(const char* hive, const QString& store) {
  const QString key = QString::fromLatin1(hive) +
                      QStringLiteral(
                          "\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                          "CapabilityAccessManager\\ConsentStore\\") +
                      store;
  return QSettings(key, QSettings::NativeFormat).value(QStringLiteral("Value")).toString();
}

class WindowsPermissions final : public PermissionService {
 public:
  QCoro::Task<PermissionStatus> status(QString permission) override {
    const Capability capability = capabilityOf(permission);
    if (capability.store.isEmpty()) co_return PermissionStatus::granted;
    co_return permissionStatusFromConsent(consentValue("HKEY_CURRENT_USER", capability.store),
                                          consentValue("HKEY_LOCAL_MACHINE", capability.store));
  }
  // Windows has no prompt for desktop programs: the consent setting is the answer.
  QCoro::Task<PermissionStatus> request(QString permission) override {
    co_return co_await status(permission);
  }
  QCoro::Task<bool> openAppSettings(QString permission) override {
    const Capability capability = capabilityOf(permission);
    const QString page =
        capability.page.isEmpty() ? QStringLiteral("ms-settings:privacy") : capability.page;
    co_return QDesktopServices::openUrl(QUrl(page));
  }
};
using PlatformPermissions = WindowsPermissions;
#else
// Desktop Linux has no permission model for programs: everything is granted.
class OpenPermissions final : public PermissionService {
 public:
  QCoro::Task<PermissionStatus> status(QString) override { co_return PermissionStatus::granted; }
  QCoro::Task<PermissionStatus> request(QString) override { co_return PermissionStatus::granted; }
  // There is no settings page to open here, so the answer is false.
  QCoro::Task<bool> openAppSettings(QString) override { co_return false; }
};
using PlatformPermissions = OpenPermissions;
#endif

// Returns a reference to the pointer, so that the setter can assign through it. The service is not
// owned: whoever installs one keeps it alive until it is replaced or reset.
PermissionService*& installedPermissions() {
  static PermissionService* service = nullptr;
  return service;
}

}  // namespace

PermissionService& PermissionService::instance() {
  // Checked on each call, so an installed service takes effect at once, and the platform's own is
  // not created until it is first needed.
  if (installedPermissions()) return *installedPermissions();
  static PlatformPermissions platform;
  return platform;
}

void PermissionService::setInstanceForTests(PermissionService* service) {
  installedPermissions() = service;
}

}  // namespace mervo
