// What the notification and call managers show over the root navigator: the toast, the blinking
// tray and the incoming-call prompt, with their sounds played through the media player functions.
#pragma once

#include "controller/notification_manager.h"
#include "controller/voip_call_manager.h"

namespace mervo {

// The prompt's route.
inline const QString kIncomingCallRoute = QStringLiteral("/incomingCall");

class RootNotificationPresenter final : public NotificationPresenter {
 public:
  bool hasScreenContext() const override;
  void showToast(const QString& title, const QString& text, std::function<void()> onTap) override;
  void blinkTray() override;
  void playAudioAsset(const QString& asset) override;
  QCoro::Task<> clearPlatformNotifications() override;
};

class RootIncomingCallPrompt final : public IncomingCallPrompt {
 public:
  bool hasContext() const override;
  void show(std::shared_ptr<Contact> contact, std::function<void()> accept,
            std::function<void()> decline) override;
  void popToHome() override;
  void playAudioAsset(const QString& asset) override;
  void stopAudioPlayer() override;
};

// Gives both managers these presenters.
void installMessagingPresenters();

}  // namespace mervo
