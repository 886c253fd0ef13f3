/*
 * Describes the machine through Qt's system queries and lists its video devices from the device
 * directory. Both calls are coroutines, so an error reaches the caller when the task is awaited.
 * An installed source replaces the built-in one until a null pointer is set.
 */
#include "platform/device_info_source.h"

#include "functions/errors.h"

#include <QDir>
#include <QOperatingSystemVersion>
#include <QSysInfo>

#include <algorithm>

namespace mervo {
namespace {

class QtDeviceInfoSource final : public DeviceInfoSource {
 public:
  QCoro::Task<PlatformDeviceInfo> deviceInfo() override {
    PlatformDeviceInfo info;
    info.computerName = QSysInfo::machineHostName();
    info.systemVersion = QSysInfo::kernelVersion();
    info.displayVersion = QSysInfo::productVersion();
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    // Qt reports an unknown version part as -1, which becomes 0 here.
    info.majorVersion = std::max(os.majorVersion(), 0);
    info.minorVersion = std::max(os.minorVersion(), 0);
    // Elsewhere than on Windows these come from /etc/os-release and uname.
    info.productName = QSysInfo::prettyProductName();
#ifndef _WIN32
    // On Windows both fields keep their defaults: systemName stays "windows" and architecture
    // stays empty, while the map below carries the architecture on each platform.
    info.systemName = QSysInfo::kernelType();
    info.architecture = QSysInfo::currentCpuArchitecture();
#endif
    info.data = {{QStringLiteral("computerName"), info.computerName},
                 {QStringLiteral("kernelType"), QSysInfo::kernelType()},
                 {QStringLiteral("kernelVersion"), info.systemVersion},
                 {QStringLiteral("productType"), QSysInfo::productType()},
                 {QStringLiteral("productVersion"), info.displayVersion},
                 {QStringLiteral("productName"), info.productName},
                 {QStringLiteral("cpuArchitecture"), QSysInfo::currentCpuArchitecture()}};
    co_return info;
  }

  QCoro::Task<QStringList> availableCameras() override {
    // Video capture devices as the kernel lists them.
    const QStringList devices =
        QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System);
    // An empty list is never returned. The names are bare entries such as "video0", without the
    // directory.
    if (devices.isEmpty()) throw MervoError(QStringLiteral("No camera available"));
    co_return devices;
  }
};

std::shared_ptr<DeviceInfoSource>& overrideSource() {
  static std::shared_ptr<DeviceInfoSource> source;
  return source;
}

}  // namespace

DeviceInfoSource& DeviceInfoSource::instance() {
  static QtDeviceInfoSource platform;
  // The caller gets a reference without a share in ownership, so it must not be used after
  // setInstanceForTests() has replaced the source.
  if (overrideSource()) return *overrideSource();
  return platform;
}

void DeviceInfoSource::setInstanceForTests(std::shared_ptr<DeviceInfoSource> source) {
  overrideSource() = std::move(source);
}

}  // namespace mervo
