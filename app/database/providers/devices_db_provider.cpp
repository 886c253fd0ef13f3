/*
 * Keeps device records in the table devices and reads them back through the bound account
 * database, _dbI, which takes their JSON on writing and gives it back decrypted on reading. The
 * GUID and the own flag are also written as columns, so that the SQL can pick rows without
 * decrypting them. There is no cache here, so each load queries the table. SQLite errors in the
 * queries made here are logged and reach the caller as an absent or null result.
 */
#include "database/providers/devices_db_provider.h"

#include "database/database_schema.h"
#include "functions/functions.h"
#include "functions/logger.h"

namespace mervo {
namespace {

const Logger devicesDbProviderLogger(QStringLiteral("DevicesDbProvider"));

}  // namespace

DevicesDbProvider& DevicesDbProvider::instance() {
  // Never destroyed: its timers and listeners must not outlive the event loop at exit.
  static DevicesDbProvider* provider = new DevicesDbProvider();
  return *provider;
}

DevicesDbProvider::DevicesDbProvider()
    : TableDbProvider(QStringLiteral("DevicesDbProvider"), &devicesDbProviderLogger) {
  initialize();
}

QCoro::Task<bool> DevicesDbProvider::saveDevice(std::shared_ptr<Device> device) {
  const QString guid = device->guid();
  SqlRow columns;
  columns.set(QStringLiteral("guid"), sqlText(guid));
  columns.set(QStringLiteral("own"), sqlBool(device->isThisDevice()));
  const QString table = QString::fromLatin1(db_tables::devices);
  const QString json = toJsonText(device->toJson());
  const bool saved = co_await _dbI->insertOrUpdate(std::move(columns), guid, table, json);
  // A failed write leaves before the notification, so listeners hear only of devices that were
  // stored.
  if (!saved) co_return false;
  notifyListeners(QStringLiteral("Saved ") + guid);
  co_return true;
}

// An absent result has several causes that the caller cannot tell apart: no open database, a
// failed query, an empty table, or rows none of which could be decrypted and decoded.
QCoro::Task<std::optional<std::vector<std::shared_ptr<Device>>>> DevicesDbProvider::loadDevices() {
  std::vector<std::shared_ptr<Device>> devices;
  if (auto db = database()) {
    try {
      for (const SqlRow& row : db->query(QStringLiteral("SELECT * FROM devices"))) {
        auto json = _dbI->decryptedDataMap(row);
        if (!json) continue;
        // The inner try is per row: one record that does not decode is logged and skipped, and the
        // rest of the list is still returned.
        try {
          devices.push_back(Device::fromJson(*json));
        } catch (const MervoError& error) {
          // The record holds the device's keys: only the reader's message is logged.
          devicesDbProviderLogger.severe(QStringLiteral("loadDevices: Got ") + error.message());
        }
      }
    } catch (const SqliteError& error) {
      devicesDbProviderLogger.severe(QStringLiteral("loadDevices: Got ") + error.message());
    }
  }
  // Sent even when nothing could be read; listeners must not take it as a sign that devices exist.
  notifyListeners(QStringLiteral("Loaded devices"));
  if (devices.empty()) co_return std::nullopt;
  co_return devices;
}

// Selects by the own column that saveDevice sets, and uses only the first row should several carry
// own = 1. The early exits (no database, failed query, no row, no JSON) do not notify; once there
// is JSON, the notification is sent even if decoding fails twice and the result is null.
QCoro::Task<std::shared_ptr<Device>> DevicesDbProvider::loadLocalDevice() {
  auto db = database();
  if (!db) co_return std::shared_ptr<Device>();
  std::vector<SqlRow> rows;
  try {
    rows = db->query(QStringLiteral("SELECT * FROM devices WHERE own = ?"), {sqlInt(1)});
  } catch (const SqliteError& error) {
    devicesDbProviderLogger.severe(QStringLiteral("loadLocalDevice: error = '") + error.message() +
                                   QLatin1Char('\''));
    co_return std::shared_ptr<Device>();
  }
  if (rows.empty()) co_return std::shared_ptr<Device>();
  auto json = _dbI->decryptedDataMap(rows.front());
  if (!json) co_return std::shared_ptr<Device>();
  std::shared_ptr<Device> device;
  try {
    device = Device::fromJson(*json);
  } catch (const MervoError& first) {
    devicesDbProviderLogger.warning(QStringLiteral("loadLocalDevice: dbRep decode error: '") +
                                    first.message() + QLatin1Char('\''));
    // Older rows kept the name in the clear.
    auto name = json->find("name");
    // A missing name, or one that is not a string, is left as it is; the second attempt then runs
    // on unchanged JSON.
    if (name != json->end() && name->is_string()) {
      *name = ovStringToBase64String(jsonToText(name->get<std::string>()))->toStdString();
    }
    try {
      device = Device::fromJson(*json);
    } catch (const MervoError& second) {
      devicesDbProviderLogger.severe(QStringLiteral("loadLocalDevice: error = '") +
                                     second.message() + QLatin1Char('\''));
    }
  }
  notifyListeners(QStringLiteral("Loaded local device"));
  co_return device;
}

// Listeners are told whether or not a row went away; only the returned value says if the deletion
// worked.
QCoro::Task<bool> DevicesDbProvider::deleteDevice(std::shared_ptr<Device> device) {
  if (device->isThisDevice()) co_return false;
  const QString guid = device->guid();
  const QString table = QString::fromLatin1(db_tables::devices);
  const bool deleted = co_await _dbI->deleteObjectWithGuid(table, guid);
  notifyListeners(QStringLiteral("device ") + guid);
  co_return deleted;
}

QCoro::Task<> DevicesDbProvider::deleteAllDevicesExceptLocalDeviceWithGuid(QString guid) {
  auto db = database();
  if (!db) co_return;
  try {
    // The GUID passed in decides which row stays, not the own column: a GUID without a row would
    // delete the local device's row as well. A result of 0 also passes the test and notifies.
    if (db->update(QStringLiteral("DELETE FROM devices WHERE guid != ?"), {sqlText(guid)}) >= 0) {
      notifyListeners(QStringLiteral("All deleted except ") + guid);
    }
  } catch (const SqliteError& error) {
    devicesDbProviderLogger.severe(QStringLiteral("deleteAllDevicesExceptLocalDeviceWithGuid: ") +
                                   error.message());
  }
}

}  // namespace mervo
