// One topic of the settings store: its getters and setters over the store's one map, and a
// notifier of its own. A put through the topic notifies the store's listeners and then the
// topic's; a notifying flush of the whole map reaches the topic's listeners too.
#pragma once

#include "functions/change_notifier.h"
#include "middleware/settings/settings_manager_base.h"

namespace mervo {

class SettingsTopic : public ChangeNotifier {
 protected:
  SettingsTopic(SettingsManagerBase& store, const Logger* logger);
  ~SettingsTopic() override;

  static QString sid(const QString& key, const Chat* chat) {
    return SettingsManagerBase::sid(key, chat);
  }
  static QString sid(const QString& key, const std::optional<QString>& chatGuid) {
    return SettingsManagerBase::sid(key, chatGuid);
  }
  static std::optional<QString> guidOf(const Chat* chat) {
    return SettingsManagerBase::guidOf(chat);
  }

  bool boolForChat(const QString& key, const std::optional<QString>& chatGuid,
                   bool defaultValue) const {
    return _store.boolForChat(key, chatGuid, defaultValue);
  }
  std::optional<qint64> intForChat(const QString& key,
                                   const std::optional<QString>& chatGuid) const {
    return _store.intForChat(key, chatGuid);
  }
  std::optional<QString> textForChat(const QString& key,
                                     const std::optional<QString>& chatGuid) const {
    return _store.textForChat(key, chatGuid);
  }
  std::optional<quint32> colorForChat(const QString& key,
                                      const std::optional<QString>& chatGuid) const {
    return _store.colorForChat(key, chatGuid);
  }
  bool globalBool(const QString& key, bool defaultValue) const {
    return _store.globalBool(key, defaultValue);
  }
  std::optional<qint64> globalInt(const QString& key) const { return _store.globalInt(key); }
  std::optional<QString> globalText(const QString& key) const { return _store.globalText(key); }

  void putSetting(const QString& key, Json value);
  void putText(const QString& key, const QString& value);
  void toggleForChat(const QString& key, const std::optional<QString>& chatGuid, bool defaultValue);
  void removeSetting(const QString& key) { _store.removeSetting(key); }
  QCoro::Task<> flushSettings(bool shouldNotify = false) {
    return _store.flushSettings(shouldNotify);
  }
  // A change the store's and the topic's listeners hear of without a put.
  void notifyStoreAndTopic(const QString& reason);
  // The map itself, for a write that must not notify or mark the map unflushed.
  SettingsMap& map() { return _store._map; }

 private:
  friend class SettingsManagerBase;

  SettingsManagerBase& _store;
};

}  // namespace mervo
