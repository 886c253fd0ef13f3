// The devices of the open account for the devices page: the devices table reconciled with the
// backend's list, renaming and removing devices, this installation's own device record, and the
// name under which this installation is shown. Backend calls are skipped while offline.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Device;

class DeviceManager {
 public:
  static DeviceManager& instance();
  // A fresh instance replaces the process one; for tests.
  static void resetForTests();

  // The list becomes the open account's own device alone, when it has one.
  QCoro::Task<> initialize();
  // The table's devices, then, when online and the backend lists any, the backend's devices in
  // its order, stored in the table (rows of other devices are deleted first). Always true.
  QCoro::Task<bool> loadDevices();
  // The list; empty while none was loaded. Not cleared at an account switch.
  std::vector<std::shared_ptr<Device>> getDevices() const;
  // The own device's name, else the platform's device name, else "??".
  QString currentDeviceName() const;
  // Refreshes the own device's client facts, stores them and, online, reports them.
  QCoro::Task<> refreshAndUpdateCurrentDevice();
  // Stores the renamed device; online also sends the name (its result is not looked at).
  QCoro::Task<bool> updateDeviceName(std::shared_ptr<Device> device);
  // False offline or when the backend refuses; else deletes the row (never the own device's)
  // and is true. The list is left to the next load.
  QCoro::Task<bool> deleteDevice(std::shared_ptr<Device> device);

 private:
  DeviceManager() = default;

  // Replaced as a whole by every load; a load appends only to the list it started, so that two
  // overlapping loads each leave every backend device once.
  std::shared_ptr<std::vector<std::shared_ptr<Device>>> _devices;
};

}  // namespace mervo
