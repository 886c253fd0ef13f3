// What the platform tells about the machine: its description and its cameras.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mervo {

struct PlatformDeviceInfo {
  QString computerName;
  QString systemVersion;
  QString displayVersion;
  int majorVersion = 0;
  int minorVersion = 0;
  QString productName;
  // Everything the platform reported.
  QVariantMap data;
  // "windows", or the kernel's name elsewhere ("linux").
  QString systemName = QStringLiteral("windows");
  QString architecture;
};

class DeviceInfoSource {
 public:
  virtual ~DeviceInfoSource() = default;
  virtual QCoro::Task<PlatformDeviceInfo> deviceInfo() = 0;
  // The names of the available cameras; throws MervoError without camera or permission.
  virtual QCoro::Task<QStringList> availableCameras() = 0;

  static DeviceInfoSource& instance();
  static void setInstanceForTests(std::shared_ptr<DeviceInfoSource> source);
};

}  // namespace mervo
