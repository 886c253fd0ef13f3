/*
 * Keeps the in-memory device list of the open account and carries changes between the devices
 * table and the backend. The table helpers in the unnamed namespace turn exceptions into a logged
 * failure, so a closed database does not stop an operation. loadDevices moves from the own device
 * to the table's rows to the backend's list and replaces the shared list as it goes, so getDevices
 * called between its suspensions returns the stage reached. Renaming and deleting leave that list
 * untouched.
 */
#include "middleware/device_manager.h"

#include "api/device_service.h"
#include "database/providers/devices_db_provider.h"
#include "functions/logger.h"
#include "model/account.h"
#include "model/device.h"
#include "model/identity_services.h"
#include "state/device_state.h"

namespace mervo {

namespace {

const Logger deviceManagerLogger(QStringLiteral("DeviceManager"));

// The instance sits in a replaceable slot so that resetForTests can drop it; the next instance()
// call then creates a new one.
std::unique_ptr<DeviceManager>& installed() {
  static std::unique_ptr<DeviceManager> manager;
  return manager;
}

std::shared_ptr<Device> ownDevice() {
  const std::shared_ptr<Account> account = currentAccount();
  return account ? account->ownDevice() : nullptr;
}

bool online() {
  return DeviceState::instance().online();
}

// The table fails by throwing when no account database is open (also when the provider is
// first created); here that is a failed step, logged.
void logTableError(const char* step, const std::exception& error) {
  deviceManagerLogger.severe(QString::fromLatin1(step) + QStringLiteral(": ") +
                             QString::fromUtf8(error.what()));
}

// An empty optional marks a failed read, as opposed to an empty table; loadDevices treats both as
// no devices.
QCoro::Task<std::optional<std::vector<std::shared_ptr<Device>>>> storedDevices() {
  try {
    auto devices = co_await DevicesDbProvider::instance().loadDevices();
    co_return devices;
  } catch (const std::exception& error) {
    logTableError("loadDevices", error);
  }
  co_return std::nullopt;
}

QCoro::Task<bool> saveDevice(std::shared_ptr<Device> device) {
  try {
    const bool saved = co_await DevicesDbProvider::instance().saveDevice(device);
    co_return saved;
  } catch (const std::exception& error) {
    logTableError("saveDevice", error);
  }
  co_return false;
}

QCoro::Task<> deleteOtherDevices(QString ownGuid) {
  try {
    co_await DevicesDbProvider::instance().deleteAllDevicesExceptLocalDeviceWithGuid(ownGuid);
  } catch (const std::exception& error) {
    logTableError("loadDevices", error);
  }
}

QCoro::Task<> deleteStoredDevice(std::shared_ptr<Device> device) {
  try {
    co_await DevicesDbProvider::instance().deleteDevice(device);
  } catch (const std::exception& error) {
    logTableError("deleteDevice", error);
  }
}

}  // namespace

DeviceManager& DeviceManager::instance() {
  auto& manager = installed();
  if (!manager) manager.reset(new DeviceManager());
  return *manager;
}

void DeviceManager::resetForTests() {
  installed().reset();
}

QCoro::Task<> DeviceManager::initialize() {
  if (const auto own = ownDevice()) {
    _devices = std::make_shared<std::vector<std::shared_ptr<Device>>>(
        std::vector<std::shared_ptr<Device>>{own});
  }
  co_return;
}

QCoro::Task<bool> DeviceManager::loadDevices() {
  co_await initialize();
  const auto stored = co_await storedDevices();
  _devices = std::make_shared<std::vector<std::shared_ptr<Device>>>(
      stored.value_or(std::vector<std::shared_ptr<Device>>{}));
  if (!online()) co_return true;
  const auto fromServer = co_await DeviceService::getDeviceList();
  // An empty answer counts as no answer: the table's list stays and no rows are deleted.
  if (!fromServer || fromServer->empty()) co_return true;

  auto list = std::make_shared<std::vector<std::shared_ptr<Device>>>();
  // The new list is published while still empty and grows as devices are saved: with two of five
  // done, getDevices returns two. Appending goes through the local pointer, because an overlapping
  // load may replace _devices during an await.
  _devices = list;
  std::shared_ptr<Device> own = ownDevice();
  if (own) {
    const QString ownGuid = own->guid();
    co_await deleteOtherDevices(ownGuid);
  }
  for (std::shared_ptr<Device> device : *fromServer) {
    if (own && device->guid() == own->guid()) {
      own->updateFromServerDevice(*device);
      // The object from ownDevice() takes the backend's facts and stands in the list itself, so
      // later changes to it are visible there as well.
      device = own;
    }
    // The result is not looked at, so a device whose row could not be written is still listed.
    co_await saveDevice(device);
    list->push_back(device);
  }
  co_return true;
}

std::vector<std::shared_ptr<Device>> DeviceManager::getDevices() const {
  if (!_devices) return {};
  return *_devices;
}

QString DeviceManager::currentDeviceName() const {
  if (const auto own = ownDevice()) {
    // An unset name and an empty one both fall through to the platform's name.
    if (own->name() && !own->name()->isEmpty()) return *own->name();
  }
  const auto& info = DeviceState::deviceInfo();
  if (info && !info->name.isEmpty()) return info->name;
  return QStringLiteral("??");
}

QCoro::Task<> DeviceManager::refreshAndUpdateCurrentDevice() {
  const std::shared_ptr<Device> own = ownDevice();
  deviceManagerLogger.fine(QStringLiteral("refreshAndUpdateCurrentDevice: currentDevice = ") +
                           (own ? own->guid() : QStringLiteral("null")));
  if (!own) co_return;
  // Refreshing comes first, so that the table and the backend both receive the new facts.
  own->refreshDeviceInfo();
  co_await saveDevice(own);
  if (online()) co_await DeviceService::updateDevice(own);
}

// The device must not be null and is expected to carry its new name already. The result is true
// even when the row was not written or the client is offline; a device without a name sends an
// empty text.
QCoro::Task<bool> DeviceManager::updateDeviceName(std::shared_ptr<Device> device) {
  co_await saveDevice(device);
  if (online()) {
    const QString guid = device->guid();
    const QString name = device->name().value_or(QString());
    co_await DeviceService::setDeviceName(guid, name);
  }
  co_return true;
}

QCoro::Task<bool> DeviceManager::deleteDevice(std::shared_ptr<Device> device) {
  // The backend decides before the row is touched, so an offline call or a refusal leaves the
  // table unchanged.
  if (!online()) co_return false;
  const QString guid = device->guid();
  const bool deleted = co_await DeviceService::deleteDevice(guid);
  if (!deleted) co_return false;
  // The table refuses the own device's row; the backend's answer decides.
  co_await deleteStoredDevice(device);
  co_return true;
}

}  // namespace mervo
