/*
 * Holds the decisions behind the coupling screens, free of widgets. DeviceLookupState and
 * TanEntryState collect what the user types and tell whether it is complete enough to go on. The
 * sync_chat_entries functions read loosely typed JSON and leave out what they can't read, so one
 * bad entry doesn't cost the others. DeviceListModel turns the device list into footers and hints.
 * AddDeviceView keeps the status of the existing device's page: apply moves it or returns an
 * alert, and block and infoText derive the display from it.
 */
#include "ui/coupling/coupling_rules.h"

#include "config/application_configuration.h"
#include "functions/date_texts.h"
#include "functions/logger.h"
#include "functions/text_format.h"
#include "generated/l10n/l10n.h"
#include "model/device.h"
#include "model/message_recipient.h"

#include <chrono>

namespace mervo {

namespace {
const Logger syncEntriesLogger("FinishCouplingWidget");

// Returns a pointer into `entry`, so it is valid only while `entry` lives unchanged. Null means
// that `entry` is no object or lacks the key. A key that is present with a JSON null gives a
// pointer to that null, which is why the callers still check the type.
const Json* member(const Json& entry, const char* key) {
  if (!entry.is_object()) return nullptr;
  const auto found = entry.find(key);
  return found == entry.end() ? nullptr : &*found;
}

// Handed to DeviceCouplingMessage::fromCouplingJson as its recipient check. A JsonReadError
// becomes false here, so an unreadable recipient counts as refused, just like one for which no
// object comes back.
bool readRecipient(const Json& recipient) {
  try {
    return MessageRecipient::fromCouplingJson(recipient) != nullptr;
  } catch (const JsonReadError&) {
    return false;
  }
}
}  // namespace

// ---- DeviceLookupState

DeviceLookupState::DeviceLookupState(QString name) : deviceName(std::move(name)) {}

// Stores the text only: `canContinue` keeps its old value until validate runs, so a caller has to
// run it after each change. The same holds for phoneEntryChanged.
void DeviceLookupState::entryChanged(const QString& text) {
  if (loginOption == AccountIdentificationOption::email) {
    emailAddress = text.toLower();
  } else {
    accountId = text;
  }
}

// Leaves `phoneValid` alone, since that flag comes from a separate check of the number and not
// from the text itself.
void DeviceLookupState::phoneEntryChanged(const QString& dialCode, const QString& number) {
  countryCode = dialCode;
  phoneNumber = number;
}

// The device name and the connection are conditions for every login option, so the option's own
// entry is looked at only when both hold. "PC" has 2 characters and fails whatever else was typed;
// "Mac" has 3 and passes on to the switch.
bool DeviceLookupState::validate(bool online) {
  bool valid = false;
  if (deviceName.size() >= kMinDeviceNameLength && online) {
    switch (loginOption) {
      case AccountIdentificationOption::accountID:
        valid = accountId.size() == kAccountIdLength;
        break;
      case AccountIdentificationOption::email: {
        const qsizetype at = emailAddress.indexOf(QLatin1Char('@'));
        valid = at > 0 && emailAddress.indexOf(QLatin1Char('.'), at) > at + 1 &&
                !emailAddress.endsWith(QLatin1Char('.')) &&
                !emailAddress.contains(QLatin1Char(' '));
        break;
      }
      case AccountIdentificationOption::phone:
        valid = phoneValid;
        break;
      // These options have no entry that could be looked up, so Next stays disabled.
      case AccountIdentificationOption::none:
      case AccountIdentificationOption::anon:
        break;
    }
  }
  canContinue = valid;
  return valid;
}

// ---- TanEntryState

bool TanEntryState::edit(int group, const QString& text) {
  // Groups are numbered 0 to 2. Shorter text and even an empty one are accepted, since the user
  // may be halfway through typing or deleting; completeness is isValidTan's concern.
  if (group < 0 || group >= 3 || text.size() > kGroupLength) return false;
  _groups.at(group) = text;
  _edited = true;
  return true;
}

// Checks the lengths only: three groups of exactly 3 characters, whatever the characters are.
bool TanEntryState::isValidTan() const {
  for (const QString& part : _groups) {
    if (part.size() != kGroupLength) return false;
  }
  return true;
}

// Joins without a separator and without a check, so "123", "456", "789" give "123456789". Call
// isValidTan first where a complete code is needed.
QString TanEntryState::tan() const {
  return _groups[0] + _groups[1] + _groups[2];
}

// `_edited` is cleared only on success. With "123", "456", "78" the call returns false and the
// edit stays pending; once the last group becomes "789" it returns true, and then false again
// until the next edit.
bool TanEntryState::takeFocusRelease() {
  if (!isValidTan() || !_edited) return false;
  _edited = false;
  return true;
}

// ---- sync data entries

namespace sync_chat_entries {

std::optional<QString> guid(const Json& entry) {
  const Json* value = member(entry, "guid");
  if (!value || !value->is_string()) return std::nullopt;
  return QString::fromStdString(value->get<std::string>());
}

// The type is checked before get<bool> is reached, so a text such as "true" or a number counts as
// not archived instead of raising an error.
bool isArchived(const Json& entry) {
  const Json* value = member(entry, "isArchived");
  return value && value->is_boolean() && value->get<bool>();
}

// A number with a fraction part, such as 2.0, is not an integer to the JSON reader and gives no
// position.
std::optional<qint64> pinPosition(const Json& entry) {
  const Json* value = member(entry, "pinPosition");
  if (!value || !value->is_number_integer()) return std::nullopt;
  return value->get<qint64>();
}

bool hasMessages(const Json& entry) {
  const Json* value = member(entry, "messages");
  return value && value->is_array() && !value->empty();
}

// Each list item is an object that wraps its message under a key naming the kind. An item without
// `key` or `shortKey` is passed over, so a list that mixes kinds yields only the wanted one. The
// result keeps the list's order and may be empty although hasMessages was true.
std::vector<DeviceCouplingMessage> messages(const Json& entry, const char* key,
                                            const char* shortKey,
                                            const std::function<void()>& onEach) {
  std::vector<DeviceCouplingMessage> taken;
  const Json* list = member(entry, "messages");
  if (!list || !list->is_array()) return taken;
  for (const Json& item : *list) {
    const Json* message = member(item, key);
    if (!message) message = member(item, shortKey);
    // Only the presence of "guid" is checked here; a wrong type shows up as a JsonReadError from
    // the reader below.
    if (!message || !member(*message, "guid")) continue;
    try {
      std::optional<DeviceCouplingMessage> record =
          DeviceCouplingMessage::fromCouplingJson(*message, readRecipient);
      if (record) taken.push_back(std::move(*record));
    } catch (const JsonReadError&) {
      // A "guid" or date of the wrong type: this message is not taken.
      continue;
    }
    if (onEach) onEach();
  }
  return taken;
}

// The try block sits inside the loop so that an unreadable entry loses only itself. The result can
// therefore be shorter than `entries`, and positions in the two must not be matched.
std::vector<CouplingContact> contacts(const std::vector<Json>& entries) {
  std::vector<CouplingContact> records;
  for (const Json& entry : entries) {
    try {
      records.push_back(CouplingContact::fromJson(entry));
    } catch (const JsonReadError&) {
      // The entry holds the contact's profile key: name it by its GUID only.
      syncEntriesLogger.warning(QStringLiteral("Problem parsing: ") +
                                guid(entry).value_or(QString()) +
                                QStringLiteral(", error = JsonReadError"));
    }
  }
  return records;
}

}  // namespace sync_chat_entries

// ---- devices page

namespace device_list {

// The tests run from top to bottom and the first match wins. "Windows 11" contains "window" and
// gives "device_laptop"; "iPadOS" doesn't contain "ios" and so reaches the "ipad" test. A missing
// OS is replaced by the localized word for unknown, and text that matches nothing ends at the last
// line.
QString deviceIconName(const std::optional<QString>& clientOs) {
  const QString os = clientOs.value_or(l10n::S::current()->unknown()).toLower();
  if (os.contains(QLatin1String("macos")) || os.contains(QLatin1String("os x"))) {
    return QStringLiteral("device_laptop_mac");
  }
  if (os.contains(QLatin1String("window")) || os.contains(QLatin1String("linux"))) {
    return QStringLiteral("device_laptop");
  }
  if (os.contains(QLatin1String("ios"))) return QStringLiteral("device_phone_mac");
  if (os.contains(QLatin1String("ipad"))) return QStringLiteral("device_tablet_mac");
  if (os.contains(QLatin1String("android"))) return QStringLiteral("device_phone");
  return QStringLiteral("device_desktop_mac");
}

QString infoIconName(bool hasMobileDevice, bool hasDesktopDevice) {
  return hasMobileDevice && !hasDesktopDevice ? QStringLiteral("device_laptop_mac")
                                              : QStringLiteral("device_phone_mac");
}

// The version is added only to an existing name: a device with a version but no name gives an
// empty line.
QString clientLine(const Device& device) {
  QString line = device.clientName().value_or(QString());
  if (device.clientVersion() && !line.isEmpty()) line += QLatin1Char(' ') + *device.clientVersion();
  return line;
}

}  // namespace device_list

// Replaces the whole list; its pointers must not be null, as they are used unchecked here and in
// the lookups below. Any call ends the loading state, even one with an empty list.
void DeviceListModel::setDevices(std::vector<std::shared_ptr<Device>> devices) {
  _devices = std::move(devices);
  for (const auto& device : _devices) {
    const QString os = device->clientOs().value_or(QString()).toLower();
    if (!_hasDesktopDevice) {
      _hasDesktopDevice = os.contains(QLatin1String("macos")) ||
                          os.contains(QLatin1String("windows")) ||
                          os.contains(QLatin1String("linux"));
    }
    if (!_hasMobileDevice) {
      _hasMobileDevice = os.contains(QLatin1String("ios")) ||
                         os.contains(QLatin1String("ipados")) ||
                         os.contains(QLatin1String("android"));
    }
  }
  _isLoading = false;
}

std::shared_ptr<Device> DeviceListModel::thisDevice() const {
  for (const auto& device : _devices) {
    if (device->isThisDevice()) return device;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Device>> DeviceListModel::linkedDevices() const {
  std::vector<std::shared_ptr<Device>> others;
  for (const auto& device : _devices) {
    if (!device->isThisDevice()) others.push_back(device);
  }
  return others;
}

// Complements showsLinkedDevices: exactly one device gets this footer, two or more get the linked
// list, and an empty list gets neither.
std::optional<QString> DeviceListModel::thisDeviceFooter() const {
  if (_isLoading || _devices.size() != 1) return std::nullopt;
  return formatText(l10n::S::current()->oneDeviceOfAllowedUsed(), {_max});
}

// The count includes this device, so with a list of three the text says 3 although two are linked.
QString DeviceListModel::linkedDevicesFooter() const {
  return formatText(l10n::S::current()->devicesOfAllowedUsed(),
                    {static_cast<int>(_devices.size()), _max});
}

// Uses the same condition as device_list::infoIconName. Change both together, or the icon and the
// text will speak of different kinds of device.
QString DeviceListModel::infoText() const {
  const auto s = l10n::S::current();
  return _hasMobileDevice && !_hasDesktopDevice ? s->addNewDesktopClientMessage()
                                                : s->addNewMobileClientMessage();
}

// More than 2 characters is the same bound as DeviceLookupState::kMinDeviceNameLength, which is 3.
bool deviceNameSaveShown(const QString& initialName, const QString& newName) {
  return newName != initialName && newName.size() > 2;
}

// ---- AddDeviceView

std::optional<CouplingAlert> AddDeviceView::apply(const CouplingScreenEvent& event) {
  const auto s = l10n::S::current();
  // Only fingerprint and status events move `_status`. The other three return an alert and leave
  // the status as it is, so the page keeps its block until setStatus or a later event changes it.
  switch (event.kind) {
    case CouplingScreenEvent::Kind::fingerprint:
      _fingerprintRows = event.fingerprintRows;
      // A request without the new device's key offers nothing to confirm: end it here.
      _status = _fingerprintRows.isEmpty() ? AcceptCouplingStatus::failed
                                           : AcceptCouplingStatus::initiated;
      return std::nullopt;
    case CouplingScreenEvent::Kind::status:
      _status = event.status;
      return std::nullopt;
    case CouplingScreenEvent::Kind::canceled:
      return canceledAlert();
    case CouplingScreenEvent::Kind::expired:
      return CouplingAlert{s->couplingExpiredTitle(), s->couplingExpiredMessage()};
    case CouplingScreenEvent::Kind::error:
      return errorAlert(event.response, event.detail);
  }
  return std::nullopt;
}

CouplingAlert AddDeviceView::canceledAlert() const {
  const auto s = l10n::S::current();
  return {s->couplingCanceledTitle(), s->couplingCanceledMessage()};
}

std::optional<CouplingAlert> AddDeviceView::errorAlert(CouplingResponseType response,
                                                       const QString& detail) {
  const auto s = l10n::S::current();
  QString message;
  switch (response) {
    case CouplingResponseType::tooManyDevices:
      message = s->couplingErrorTooManyDevices();
      break;
    case CouplingResponseType::networkError:
      message = formatText(s->couplingNetworkErrorMessage(), {detail});
      break;
    case CouplingResponseType::applicationError:
      message = formatText(s->couplingApplicationErrorMessage(), {detail});
      break;
    case CouplingResponseType::invalidTan:
      message = s->couplingErrorInvalidTan();
      break;
    case CouplingResponseType::noKek:
      message = s->couplingErrorNoKek();
      break;
    // The remaining responses call for no alert, and the caller gets none.
    default:
      return std::nullopt;
  }
  return CouplingAlert{s->couplingError(), message};
}

// Several statuses share the progress block. The switch has no default, so a compiler's switch
// warning can point out a status that is added later.
AddDeviceView::Block AddDeviceView::block() const {
  switch (_status) {
    case AcceptCouplingStatus::none:
      return Block::tan;
    case AcceptCouplingStatus::initiated:
      return Block::confirmation;
    case AcceptCouplingStatus::preparingChats:
      return Block::preparingChats;
    case AcceptCouplingStatus::done:
      return Block::done;
    case AcceptCouplingStatus::failed:
      return Block::failed;
    case AcceptCouplingStatus::started:
    case AcceptCouplingStatus::preparingAccount:
    case AcceptCouplingStatus::sending:
      break;
  }
  return Block::progress;
}

std::optional<QString> AddDeviceView::infoText() const {
  const auto s = l10n::S::current();
  if (_status == AcceptCouplingStatus::none) return std::nullopt;
  if (_status == AcceptCouplingStatus::initiated) return s->couplingConfirmCouplingMessage();
  return s->couplingAddingNewDevice();
}

// A negative remainder is raised to 0 first: 75 gives "1:15", and -5 gives "0:00".
QString AddDeviceView::countdownText(qint64 remainingSeconds) {
  return formatShortDuration(std::chrono::seconds(remainingSeconds > 0 ? remainingSeconds : 0));
}

}  // namespace mervo
