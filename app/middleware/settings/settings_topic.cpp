/*
 * Sends writes to the shared store and then tells the topic's own listeners. A topic enters itself
 * in the store's list when built and leaves it when destroyed, so the store must outlive it.
 */
#include "middleware/settings/settings_topic.h"

namespace mervo {

SettingsTopic::SettingsTopic(SettingsManagerBase& store, const Logger* logger)
    : ChangeNotifier(logger), _store(store) {
  _store._topics.push_back(this);
}

SettingsTopic::~SettingsTopic() {
  std::erase(_store._topics, this);
}

void SettingsTopic::putSetting(const QString& key, Json value) {
  // Comes before the notification, so that a listener reading back finds the new value.
  _store.putSetting(key, std::move(value));
  notifyListeners(QStringLiteral("putSetting"));
}

void SettingsTopic::putText(const QString& key, const QString& value) {
  putSetting(key, jsonFromText(value));
}

void SettingsTopic::toggleForChat(const QString& key, const std::optional<QString>& chatGuid,
                                  bool defaultValue) {
  putSetting(sid(key, chatGuid), !boolForChat(key, chatGuid, defaultValue));
}

void SettingsTopic::notifyStoreAndTopic(const QString& reason) {
  _store.notifyListeners(reason);
  notifyListeners(reason);
}

}  // namespace mervo
