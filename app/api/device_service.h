// The device service: the account's device list, this device's client data, renaming and
// removing a device. The calls go to the account server; no operation throws and none hands
// GONE over.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Device;

class DeviceService {
 public:
  // One device per entry of the server's list, in its order; none unless OK.
  static QCoro::Task<std::optional<std::vector<std::shared_ptr<Device>>>> getDeviceList();
  // Reports this device's client data; only while the application is ready or asks for
  // authentication, else false at once.
  static QCoro::Task<bool> updateDevice(std::shared_ptr<Device> device);
  static QCoro::Task<bool> setDeviceName(QString deviceGuid, QString name);
  static QCoro::Task<bool> deleteDevice(QString deviceGuid);
};

}  // namespace mervo
