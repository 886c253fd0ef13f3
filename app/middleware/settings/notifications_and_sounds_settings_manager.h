// Notifications and sounds: the three families (private chats, groups, feeds), the in-app
// switches, the sent tone, the badge count and the bases of the notification channel names.
#pragma once

#include "middleware/settings/settings_topic.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

class Chat;

class NotificationsAndSoundsSettingsManager final : public SettingsTopic {
 public:
  explicit NotificationsAndSoundsSettingsManager(SettingsManagerBase& store);
  // The topic of the process-wide settings store.
  static NotificationsAndSoundsSettingsManager& instance();

  bool getPmnEnabledForChat(const Chat* chat = nullptr) const;
  QString getPmnSoundForChat(const Chat* chat = nullptr) const;
  bool getPmnShowPreviewForChat(const Chat* chat = nullptr) const;
  bool getPmnShowSenderForChat(const Chat* chat = nullptr) const;
  bool getGmnEnabledForChat(const Chat* chat = nullptr) const;
  QString getGmnSoundForChat(const Chat* chat = nullptr) const;
  bool getGmnShowPreviewForChat(const Chat* chat = nullptr) const;
  bool getGmnShowSenderForChat(const Chat* chat = nullptr) const;
  bool getGmnOnlyWhenMentioned(const Chat* chat = nullptr) const;
  bool getFmnEnabledForChat(const Chat* chat = nullptr) const;
  QString getFmnSoundForChat(const Chat* chat = nullptr) const;
  bool getFmnShowPreviewForChat(const Chat* chat = nullptr) const;
  bool getInAppPmnEnabledForChat(const Chat* chat = nullptr) const;
  bool getInAppGmnEnabledForChat(const Chat* chat = nullptr) const;
  // The chat is not consulted.
  bool getInAppCmnEnabledForChat(const Chat* chat = nullptr) const;
  bool getPlayMessageSentTone() const;
  bool getShowBadgeCount() const;
  QString getBaseId() const;
  QString getFeedBase() const;
  QString getFeedGroupBase() const;
  void togglePmnEnabledForChat(const Chat* chat = nullptr);
  void togglePmnShowPreviewForChat(const Chat* chat = nullptr);
  void togglePmnShowSenderForChat(const Chat* chat = nullptr);
  void toggleGmnEnabledForChat(const Chat* chat = nullptr);
  void toggleGmnShowPreviewForChat(const Chat* chat = nullptr);
  void toggleGmnShowSenderForChat(const Chat* chat = nullptr);
  void toggleGmnOnlyWhenMentioned(const Chat* chat = nullptr);
  void toggleFmnEnabledForChat(const Chat* chat = nullptr);
  void toggleFmnShowPreviewForChat(const Chat* chat = nullptr);
  // The in-app switches act on the global keys only.
  void toggleInAppPmnEnabledForChat();
  void toggleInAppGmnEnabledForChat();
  void toggleInAppCmnEnabledForChat();
  void togglePlayMessageSentTone();
  void toggleShowBadgeCount();
  void setPmnSoundForChat(const QString& sound, const Chat* chat = nullptr);
  void setGmnSoundForChat(const QString& sound, const Chat* chat = nullptr);
  void setFmnSoundForChat(const QString& sound, const Chat* chat = nullptr);
  // Global keys; the global reset is their only caller.
  void setPmnEnabledForChat(bool value);
  void setPmnShowPreviewForChat(bool value);
  void setPmnShowSenderForChat(bool value);
  void setGmnEnabledForChat(bool value);
  void setGmnShowPreviewForChat(bool value);
  void setGmnShowSenderForChat(bool value);
  void setGmnOnlyWhenMentioned(bool value);
  void setFmnEnabledForChat(bool value);
  void setFmnShowPreviewForChat(bool value);
  void setInAppPmnEnabledForChat(bool value);
  void setInAppPmnShowPreviewForChat(bool value);
  void setInAppGmnEnabledForChat(bool value);
  void setInAppGmnShowPreviewForChat(bool value);
  void setInAppCmnEnabledForChat(bool value);
  void setInAppCmnShowPreviewForChat(bool value);
  void setShowBadgeCount(bool value);
  void setBadgeCountIncludeChannels(bool value);
  void setShowNameOnLockscreen(bool value);
  // Without a chat writes the defaults of 21 keys; with one removes its keys silently.
  void resetAllNotificationsAndSoundsSettings(const Chat* chat = nullptr);
};

}  // namespace mervo
