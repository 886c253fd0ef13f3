// In-app announcements of new messages and group invitations: a toast while the main window is
// in front, otherwise the blinking tray, each with its sound, under a burst limit.
#pragma once

#include "controller/processor_ports.h"
#include "functions/clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace mervo {

enum class MessageChannelType { private_, group, feeds, voip, other };
// "MessageChannelType.private" ...
QString messageChannelTypeName(MessageChannelType type);

// The notification settings (a chat's value under "<chat GUID>-><key>", else the global key)
// and the application-wide notification permission.
class NotificationSettingsSource {
 public:
  virtual ~NotificationSettingsSource() = default;
  virtual bool notificationsEnabled() const = 0;
  virtual std::optional<bool> boolValue(const QString& key) const = 0;
  virtual std::optional<QString> stringValue(const QString& key) const = 0;
};

// Where an announcement is shown: the screen context, the toast, the tray and the sound.
class NotificationPresenter {
 public:
  virtual ~NotificationPresenter() = default;
  // False until the root component has a current screen.
  virtual bool hasScreenContext() const = 0;
  virtual void showToast(const QString& title, const QString& text,
                         std::function<void()> onTap) = 0;
  virtual void blinkTray() = 0;
  // The asset path under "rsrc/sounds/notifications/".
  virtual void playAudioAsset(const QString& asset) = 0;
  virtual QCoro::Task<> clearPlatformNotifications() = 0;
};

class NotificationManager : public ProcessorNotifications {
 public:
  static NotificationManager& instance();
  // Fresh manager state and ports; for tests.
  static void resetForTests();

  void setSettings(std::shared_ptr<NotificationSettingsSource> settings);
  void setPresenter(std::shared_ptr<NotificationPresenter> presenter);
  // Receives "pushTapped" with the chat GUID of a tapped toast.
  void setTapHandler(std::function<void(QString chatGuid)> handler);

  QCoro::Task<> notifyRegularMessage(std::shared_ptr<ChatMessage> message,
                                     std::shared_ptr<Chat> chat) override;
  QCoro::Task<> groupInvitationNotification(std::shared_ptr<ChatMessage> message,
                                            std::shared_ptr<Group> group) override;
  QCoro::Task<> clearNotifications();

  int inAppNotificationCounter() const { return _inAppNotificationCounter; }

 private:
  NotificationManager() = default;
  void _privateMessageNotification(const ChatMessage& message, Chat& chat);
  void _groupMessageNotification(const ChatMessage& message, Group& group);
  void _sendNotification(MessageChannelType channel, const QString& text, const QString& payload,
                         const QString& sound, const QString& title);
  void _sendWindowsNotification(const QString& text, const QString& payload,
                                std::optional<QString> sound, const QString& title);
  bool chatBool(const QString& chatGuid, const char* key, bool fallback) const;
  QString chatString(const QString& chatGuid, const char* key, const QString& fallback) const;
  void armResetTimer();
  QString previewText(const ChatMessage& message) const;

  int _inAppNotificationCounter = 0;
  std::unique_ptr<ClockTimer> _resetTimer;
  std::shared_ptr<NotificationSettingsSource> _settings;
  std::shared_ptr<NotificationPresenter> _presenter;
  std::function<void(QString)> _tapHandler;
};

}  // namespace mervo
