// The coupling screens' rules that need no window: the account lookup's entries, the TAN groups,
// the sync data's chat entries as the transfer reads them, the device list, and what the existing
// device's page shows for each of the coupling driver's events.
#pragma once

#include "functions/json.h"
#include "middleware/coupling_functions.h"
#include "middleware/coupling_manager.h"
#include "model/coupling_sync_data.h"
#include "model/device_coupling_message.h"
#include "ui/shared/identity_fields.h"

#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Device;

// ---- the new device's account lookup

class DeviceLookupState {
 public:
  static constexpr int kMinDeviceNameLength = 3;
  static constexpr int kMaxDeviceNameLength = 32;
  static constexpr int kAccountIdLength = 8;

  // The computer's name, else "New device", first code point upper-cased.
  explicit DeviceLookupState(QString deviceName);

  AccountIdentificationOption loginOption = AccountIdentificationOption::accountID;
  QString phoneNumber;
  QString countryCode = QStringLiteral("+49");
  QString emailAddress;
  QString accountId;
  QString deviceName;
  bool isSearching = false;
  bool canContinue = false;
  // The last answer of the asynchronous phone check (kind `phone` only).
  bool phoneValid = false;

  void deviceNameChanged(const QString& name) { deviceName = name; }
  // The e-mail address lower-cased for `email`, else the account ID.
  void entryChanged(const QString& text);
  void phoneEntryChanged(const QString& dialCode, const QString& number);

  // Sets and returns `canContinue`.
  bool validate(bool online);
  // A tap on Next starts a lookup only when enabled, online and none runs.
  bool takesNext(bool online) const { return canContinue && online && !isSearching; }
};

// ---- the TAN entry

class TanEntryState {
 public:
  static constexpr int kGroupLength = 3;

  // False (and nothing changes) when the text would have more than 3 characters.
  bool edit(int group, const QString& text);
  const QString& group(int index) const { return _groups.at(index); }
  bool isValidTan() const;
  // The three groups in order, as typed.
  QString tan() const;
  // True once when the code is complete after an edit: the page then releases the focus.
  bool takeFocusRelease();
  bool edited() const { return _edited; }

 private:
  std::array<QString, 3> _groups;
  bool _edited = false;
};

// ---- the sync data's entries

namespace sync_chat_entries {

// The entry's "guid" text; none when absent or not a text.
std::optional<QString> guid(const Json& entry);
// Absent, or not a flag: false.
bool isArchived(const Json& entry);
// An integer, else none.
std::optional<qint64> pinPosition(const Json& entry);
// Whether "messages" is a list holding at least one entry.
bool hasMessages(const Json& entry);
// The message maps under `key` (else `shortKey`) that carry a "guid" and that the reader takes;
// a refused or unreadable map is skipped. `onEach` runs after each taken message.
std::vector<DeviceCouplingMessage> messages(const Json& entry, const char* key,
                                            const char* shortKey,
                                            const std::function<void()>& onEach = {});
inline std::vector<DeviceCouplingMessage> privateMessages(
    const Json& entry, const std::function<void()>& onEach = {}) {
  return messages(entry, "PrivateMessage", "PM", onEach);
}
inline std::vector<DeviceCouplingMessage> groupMessages(const Json& entry,
                                                        const std::function<void()>& onEach = {}) {
  return messages(entry, "GroupMessage", "GM", onEach);
}

// The readable contact records by GUID, in entry order; an unreadable one is logged by the
// entry's "guid" and the error's kind, and skipped.
std::vector<CouplingContact> contacts(const std::vector<Json>& entries);

}  // namespace sync_chat_entries

// ---- the devices page

namespace device_list {

// By the lower-cased client OS ("unknown" when absent), first match.
QString deviceIconName(const std::optional<QString>& clientOs);
// "device_laptop_mac" for an account with a mobile and no desktop device, else
// "device_phone_mac".
QString infoIconName(bool hasMobileDevice, bool hasDesktopDevice);
// The client name, and " " and the version when both are there.
QString clientLine(const Device& device);

}  // namespace device_list

class DeviceListModel {
 public:
  explicit DeviceListModel(int maxDevices) : _max(maxDevices) {}

  void setDevices(std::vector<std::shared_ptr<Device>> devices);
  const std::vector<std::shared_ptr<Device>>& devices() const { return _devices; }
  std::shared_ptr<Device> thisDevice() const;
  std::vector<std::shared_ptr<Device>> linkedDevices() const;

  bool isLoading() const { return _isLoading; }
  bool hasDesktopDevice() const { return _hasDesktopDevice; }
  bool hasMobileDevice() const { return _hasMobileDevice; }
  int maxDevices() const { return _max; }

  // Under "This device" only for one device.
  std::optional<QString> thisDeviceFooter() const;
  bool showsLinkedDevices() const { return !_isLoading && _devices.size() > 1; }
  QString linkedDevicesFooter() const;
  bool canAddDevice() const { return static_cast<int>(_devices.size()) < _max; }
  QString infoIcon() const {
    return device_list::infoIconName(_hasMobileDevice, _hasDesktopDevice);
  }
  QString infoText() const;

 private:
  std::vector<std::shared_ptr<Device>> _devices;
  int _max;
  bool _isLoading = true;
  bool _hasDesktopDevice = true;
  bool _hasMobileDevice = false;
};

// The rename page's Save: only for a changed name of more than 2 characters.
bool deviceNameSaveShown(const QString& initialName, const QString& newName);

// ---- the existing device's page

struct CouplingAlert {
  QString title;
  QString message;
};

class AddDeviceView {
 public:
  enum class Block { tan, confirmation, progress, preparingChats, done, failed };

  // Applies an event of the driver; an alert to show, when the event asks for one.
  std::optional<CouplingAlert> apply(const CouplingScreenEvent& event);
  // The page's own moves.
  void setStatus(AcceptCouplingStatus status) { _status = status; }
  // The user's Cancel in `none`: "Pairing canceled" once the wait has ended.
  CouplingAlert canceledAlert() const;

  AcceptCouplingStatus status() const { return _status; }
  const QStringList& fingerprintRows() const { return _fingerprintRows; }
  Block block() const;
  // Nothing for `none`.
  std::optional<QString> infoText() const;
  bool showsCancel() const { return _status == AcceptCouplingStatus::none; }
  bool showsBack() const { return _status == AcceptCouplingStatus::done; }

  static std::optional<CouplingAlert> errorAlert(CouplingResponseType response,
                                                 const QString& detail);
  // Minutes, ":" and two-digit seconds; "0:00" once the end has passed.
  static QString countdownText(qint64 remainingSeconds);

 private:
  AcceptCouplingStatus _status = AcceptCouplingStatus::none;
  QStringList _fingerprintRows;
};

}  // namespace mervo
