// The devices of the own account (table devices); rows hold the Device JSON form.
#pragma once

#include "database/providers/table_db_provider.h"
#include "model/device.h"

#include <memory>

#include <optional>
#include <vector>

namespace mervo {

class DevicesDbProvider final : public TableDbProvider {
 public:
  static DevicesDbProvider& instance();

  // own = 1 for this installation's device ("isThisDevice" true).
  QCoro::Task<bool> saveDevice(std::shared_ptr<Device> device);
  // Absent when there is none.
  QCoro::Task<std::optional<std::vector<std::shared_ptr<Device>>>> loadDevices();
  // Null when there is none.
  QCoro::Task<std::shared_ptr<Device>> loadLocalDevice();
  // The local device is refused.
  QCoro::Task<bool> deleteDevice(std::shared_ptr<Device> device);
  QCoro::Task<> deleteAllDevicesExceptLocalDeviceWithGuid(QString guid);

 private:
  DevicesDbProvider();
};

}  // namespace mervo
