// The settings store of the current account: one ordered key-value map, read by every getter
// from memory, written as one compact JSON document into the account preferences whenever a
// caller flushes. A setting has a global key ("kThemeMode") and may be overridden for one chat
// under the chat key (the chat's GUID, "->" and the global key).
#pragma once

#include "functions/change_notifier.h"
#include "functions/json.h"
#include "middleware/settings/settings_map.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace mervo {

class Chat;
class SettingsTopic;

// Typed reads of a stored value. A value of another JSON type than the key's reads as absent,
// so that a getter goes on along its lookup chain.
namespace settings_values {
std::optional<bool> asBool(const Json* value);
// Integer numbers only.
std::optional<qint64> asInt(const Json* value);
std::optional<QString> asText(const Json* value);
// A 32-bit ARGB colour: written unsigned, a negative 32-bit value read as its unsigned form.
std::optional<quint32> asColor(const Json* value);
}  // namespace settings_values

class SettingsManagerBase : public ChangeNotifier {
 public:
  static constexpr char kChatKeySeparator[] = "->";

  ~SettingsManagerBase() override;

  // The chat key for a chat, else the key unchanged.
  static QString sid(const QString& key, const Chat* chat);
  static QString sid(const QString& key, const std::optional<QString>& chatGuid);

  // Stores the value (null too: the key stays, "not set") and notifies "putSetting"; the
  // document is written only by a flush.
  void putSetting(const QString& key, Json value);
  void putText(const QString& key, const QString& value);

  // Writes the map, as it is when the call starts, into the current account's preferences;
  // nothing without an account or preferences. A failed write is not reported.
  QCoro::Task<> flushSettings(bool shouldNotify = false);
  // Changes put since the last flush (a settings page writes when it closes): the quit, the
  // termination and the account switch write them before the account goes.
  bool hasUnflushedSettings() const { return _unflushed; }
  QCoro::Task<> flushPendingSettings();

  // Removes the chat's own keys and flushes, notifying nobody.
  QCoro::Task<> chatDeleted(const Chat& chat);
  // Empties the map, deletes the backup-password entry and flushes.
  QCoro::Task<> resetToDefaults();
  // Removes every chat key and flushes.
  QCoro::Task<> resetToGlobal();
  // Replaces the map by a received one without the device's lock keys; flushes with
  // notification.
  QCoro::Task<> restoreFromBackup(Json settings);

  // The lock keys a received map never brings.
  static const QStringList& lockKeys();

  const SettingsMap& settings() const { return _map; }

  // Called with "flushSettings" after a notifying flush (the application state's change hook).
  static void setApplicationStateHook(std::function<void(const QString&)> hook);

 protected:
  SettingsManagerBase();

  friend class SettingsTopic;

  // The lookup chain: the chat key when a chat is given, then the global key; absent, null or
  // wrong-typed values fall through to the default.
  bool boolForChat(const QString& key, const std::optional<QString>& chatGuid,
                   bool defaultValue) const;
  std::optional<qint64> intForChat(const QString& key,
                                   const std::optional<QString>& chatGuid) const;
  std::optional<QString> textForChat(const QString& key,
                                     const std::optional<QString>& chatGuid) const;
  std::optional<quint32> colorForChat(const QString& key,
                                      const std::optional<QString>& chatGuid) const;
  bool globalBool(const QString& key, bool defaultValue) const;
  std::optional<qint64> globalInt(const QString& key) const;
  std::optional<QString> globalText(const QString& key) const;
  // Stores the negation of the effective value under the chat key (the global key without one).
  void toggleForChat(const QString& key, const std::optional<QString>& chatGuid, bool defaultValue);
  // Removal without notification.
  void removeSetting(const QString& key);

  static std::optional<QString> guidOf(const Chat* chat);

  // The backup-password entry of the current account; the data-and-storage settings own it.
  virtual QCoro::Task<> deleteBackupPasswordEntry() = 0;

  SettingsMap _map;
  bool _unflushed = false;
  // The topics over this map, told of every notifying flush; each adds itself.
  std::vector<SettingsTopic*> _topics;
};

}  // namespace mervo
