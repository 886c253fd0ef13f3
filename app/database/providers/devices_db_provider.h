// The devices of the own account (table devices). Records are the Device JSON form; the
// reader here checks what the rows rely on ("guid" text, "name" text or null).
#pragma once

#include "database/providers/table_db_provider.h"

#include <optional>
#include <vector>

namespace mervo {

class DevicesDbProvider final : public TableDbProvider {
 public:
  static DevicesDbProvider& instance();

  // own = 1 for this installation's device ("isThisDevice" true).
  QCoro::Task<bool> saveDevice(Json device);
  // Absent when there is none.
  QCoro::Task<std::optional<std::vector<Json>>> loadDevices();
  QCoro::Task<std::optional<Json>> loadLocalDevice();
  // The local device is refused.
  QCoro::Task<bool> deleteDevice(Json device);
  QCoro::Task<> deleteAllDevicesExceptLocalDeviceWithGuid(QString guid);

 private:
  DevicesDbProvider();
};

}  // namespace mervo
