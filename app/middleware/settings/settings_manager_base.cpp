/*
 * Keeps settings in an in-memory map and turns it into a JSON document for the account's
 * preferences. Puts and removals change the map and mark it unflushed; the next flush takes a
 * snapshot, clears the mark and then waits for the write. Typed reads go through the converters in
 * settings_values, which yield nothing for an unsuitable value, so a chat lookup can fall back to
 * the global key. The bulk operations edit or replace the map first and end in a flush, and only
 * the restore asks that flush to notify. Notification runs from the manager's own listeners to the
 * topics and last to one process-wide hook.
 */
#include "middleware/settings/settings_manager_base.h"

#include "middleware/settings/settings_topic.h"

#include "middleware/preferences/account_preferences.h"
#include "model/account.h"
#include "model/chat.h"
#include "model/identity_services.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace mervo {

namespace {

const Logger settingsManagerBaseLogger(QStringLiteral("SettingsManagerBase"));

// The function-local static is built on first use, so the hook can be set at any point of
// start-up. All managers share it, and it is empty until one is set.
std::function<void(const QString&)>& applicationStateHook() {
  static std::function<void(const QString&)> hook;
  return hook;
}

}  // namespace

namespace settings_values {

std::optional<bool> asBool(const Json* value) {
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<qint64> asInt(const Json* value) {
  if (!value) return std::nullopt;
  // Unsigned values also count as integers in the JSON library, so they are tested first: a number
  // above the qint64 maximum then reads as absent instead of wrapping to a negative one.
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(number);
  }
  if (value->is_number_integer()) return value->get<qint64>();
  return std::nullopt;
}

std::optional<QString> asText(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return jsonToText(value->get_ref<const std::string&>());
}

std::optional<quint32> asColor(const Json* value) {
  const std::optional<qint64> number = asInt(value);
  if (!number) return std::nullopt;
  // Accepts -2147483648 to 4294967295, the signed and unsigned 32-bit ranges together. For
  // example, -16777216 plus 4294967296 gives 4278190080, which is 0xFF000000.
  if (*number < qint64(std::numeric_limits<qint32>::min()) ||
      *number > qint64(std::numeric_limits<quint32>::max())) {
    return std::nullopt;
  }
  // Other clients write the colour as a signed 32-bit value.
  return quint32(*number < 0 ? *number + (qint64(1) << 32) : *number);
}

}  // namespace settings_values

SettingsManagerBase::SettingsManagerBase() : ChangeNotifier(&settingsManagerBaseLogger) {}

SettingsManagerBase::~SettingsManagerBase() = default;

QString SettingsManagerBase::sid(const QString& key, const Chat* chat) {
  return sid(key, guidOf(chat));
}

// GUID "abc" with key "kThemeMode" gives "abc->kThemeMode". chatDeleted and resetToGlobal
// recognise chat keys by this form, so the three must change together.
QString SettingsManagerBase::sid(const QString& key, const std::optional<QString>& chatGuid) {
  if (!chatGuid) return key;
  return *chatGuid + QLatin1String(kChatKeySeparator) + key;
}

std::optional<QString> SettingsManagerBase::guidOf(const Chat* chat) {
  if (!chat) return std::nullopt;
  return chat->guid();
}

void SettingsManagerBase::putSetting(const QString& key, Json value) {
  _map.put(key, std::move(value));
  // Set before the listeners run, so one that asks for unflushed settings already sees this
  // change.
  _unflushed = true;
  notifyListeners(QStringLiteral("putSetting"));
}

void SettingsManagerBase::putText(const QString& key, const QString& value) {
  putSetting(key, jsonFromText(value));
}

void SettingsManagerBase::removeSetting(const QString& key) {
  _map.remove(key);
  _unflushed = true;
}

bool SettingsManagerBase::boolForChat(const QString& key, const std::optional<QString>& chatGuid,
                                      bool defaultValue) const {
  if (chatGuid) {
    // The test is for presence, not truth: a stored false for the chat is returned and does not
    // fall through to the global value.
    if (auto value = settings_values::asBool(_map.find(sid(key, chatGuid)))) return *value;
  }
  return globalBool(key, defaultValue);
}

std::optional<qint64> SettingsManagerBase::intForChat(
    const QString& key, const std::optional<QString>& chatGuid) const {
  if (chatGuid) {
    if (auto value = settings_values::asInt(_map.find(sid(key, chatGuid)))) return value;
  }
  return globalInt(key);
}

std::optional<QString> SettingsManagerBase::textForChat(
    const QString& key, const std::optional<QString>& chatGuid) const {
  if (chatGuid) {
    if (auto value = settings_values::asText(_map.find(sid(key, chatGuid)))) return value;
  }
  return globalText(key);
}

std::optional<quint32> SettingsManagerBase::colorForChat(
    const QString& key, const std::optional<QString>& chatGuid) const {
  if (chatGuid) {
    if (auto value = settings_values::asColor(_map.find(sid(key, chatGuid)))) return value;
  }
  return settings_values::asColor(_map.find(key));
}

bool SettingsManagerBase::globalBool(const QString& key, bool defaultValue) const {
  return settings_values::asBool(_map.find(key)).value_or(defaultValue);
}

std::optional<qint64> SettingsManagerBase::globalInt(const QString& key) const {
  return settings_values::asInt(_map.find(key));
}

std::optional<QString> SettingsManagerBase::globalText(const QString& key) const {
  return settings_values::asText(_map.find(key));
}

void SettingsManagerBase::toggleForChat(const QString& key, const std::optional<QString>& chatGuid,
                                        bool defaultValue) {
  // With the global value true and no chat value, the chat key receives false and the global key
  // stays as it was.
  putSetting(sid(key, chatGuid), !boolForChat(key, chatGuid, defaultValue));
}

QCoro::Task<> SettingsManagerBase::flushSettings(bool shouldNotify) {
  const std::shared_ptr<Account> account = currentAccount();
  std::shared_ptr<AccountPreferences> preferences =
      account ? account->accountPreferences() : nullptr;
  // Returns before the mark is cleared, so changes stay pending when there is nowhere to write
  // them.
  if (!preferences) co_return;
  // The snapshot before any wait: puts made meanwhile go with the next flush.
  const QString document = QString::fromUtf8(toJsonBytes(_map.toJson()));
  // Cleared before the wait, because a put made during the write sets it again; clearing it
  // afterwards would lose that mark.
  _unflushed = false;
  co_await preferences->setString(document);
  if (shouldNotify) {
    notifyListeners(QStringLiteral("flushSettings"));
    // A copy: a listener may end a topic.
    const std::vector<SettingsTopic*> topics = _topics;
    for (SettingsTopic* topic : topics) {
      // Looks the pointer up in the live list before using it, since an earlier listener may have
      // removed that topic.
      if (std::find(_topics.begin(), _topics.end(), topic) != _topics.end()) {
        topic->notifyListeners(QStringLiteral("flushSettings"));
      }
    }
    if (const auto& hook = applicationStateHook()) hook(QStringLiteral("flushSettings"));
  }
}

QCoro::Task<> SettingsManagerBase::flushPendingSettings() {
  if (!_unflushed) co_return;
  co_await flushSettings(false);
}

QCoro::Task<> SettingsManagerBase::chatDeleted(const Chat& chat) {
  // The separator belongs to the prefix so that deleting chat "abc" leaves the keys of chat "abcd"
  // alone.
  const QString prefix = chat.guid() + QLatin1String(kChatKeySeparator);
  _map.retain([&prefix](const QString& key) { return !key.startsWith(prefix); });
  co_await flushSettings(false);
}

QCoro::Task<> SettingsManagerBase::resetToDefaults() {
  // Emptied before the first wait, so getters fall back to their defaults while the entry is still
  // being deleted.
  _map.clear();
  co_await deleteBackupPasswordEntry();
  co_await flushSettings(false);
}

QCoro::Task<> SettingsManagerBase::resetToGlobal() {
  const QString separator = QLatin1String(kChatKeySeparator);
  // Any key containing the separator counts as a chat key, so a global key must never contain
  // "->".
  _map.retain([&separator](const QString& key) { return !key.contains(separator); });
  co_await flushSettings(false);
}

const QStringList& SettingsManagerBase::lockKeys() {
  static const QStringList keys{QStringLiteral("kMickeyTigerBatmanCatwoman"),
                                QStringLiteral("kHasPasscode"),
                                QStringLiteral("kScreenLock"),
                                QStringLiteral("kScreenLockEnabled"),
                                QStringLiteral("kBiometrics"),
                                QStringLiteral("kMaxPinTries"),
                                QStringLiteral("kPinTries")};
  return keys;
}

QCoro::Task<> SettingsManagerBase::restoreFromBackup(Json settings) {
  SettingsMap received = SettingsMap::fromJson(settings);
  // Filtered while still in the local map, so getters never see a received lock value. The
  // assignment below replaces rather than merges: keys absent from the received map are gone
  // afterwards.
  for (const QString& key : lockKeys()) received.remove(key);
  _map = std::move(received);
  co_await flushSettings(true);
}

void SettingsManagerBase::setApplicationStateHook(std::function<void(const QString&)> hook) {
  applicationStateHook() = std::move(hook);
}

}  // namespace mervo
