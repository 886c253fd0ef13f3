// What the shared widgets ask of the engine, the settings store and the settings screens,
// installed at start by application/screen_wiring: the chat lookup, the save dialog for sharing
// a file, the reset of a chat's appearance, the per-chat appearance page, the notification card,
// the mute and block questions and the home page's screens.
#pragma once

#include "ui/contacts/contact_ports.h"
#include "ui/home/home_screens.h"
#include "ui/settings/settings_ports.h"
#include "ui/shared/widget_ports.h"

namespace mervo {

// Over ChatController::chatWithGuid.
class ControllerChatLookup final : public ChatLookup {
 public:
  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override;
};

// Over shareFile of the file screen functions (the save dialog).
class SaveDialogFileSharing final : public FileSharing {
 public:
  QCoro::Task<> shareFile(QString path) override;
};

// Over SettingsManager::resetAppearanceSettings; the document is written afterwards, so the
// reset survives a quit.
class StoreAppearanceSettingsReset final : public AppearanceSettingsReset {
 public:
  QCoro::Task<> resetAppearanceSettings(std::shared_ptr<Chat> chat) override;
};

// The settings screens' ChatBubbleSettingsDialog.
class SettingsChatAppearanceDialogs final : public ChatAppearanceDialogs {
 public:
  QWidget* chatBubbleSettingsDialog(std::shared_ptr<Chat> chat,
                                    std::function<void()> onChanged) override;
};

// The settings screens' notification card, embedded by the contact page.
class SettingsChatNotificationPages final : public ChatNotificationPages {
 public:
  QWidget* notificationSettings(std::shared_ptr<Chat> chat, NotificationChatType type) override;
};

// The chat stream's mute and block questions, for the contact screens.
class StreamContactMuteActions final : public ContactMuteActions {
 public:
  QCoro::Task<> toggleMuteContact(QWidget* context, std::shared_ptr<Contact> contact,
                                  std::function<void()> completion) override;
  QCoro::Task<std::optional<bool>> toggleBlockUser(QWidget* context,
                                                   std::shared_ptr<Contact> contact) override;
};

// The home page's screens that have landed; the others stay the factory's stand-ins.
class InstalledHomeScreens final : public HomeScreenFactory {
 public:
  QWidget* chatList(ItemSelection onSelect, std::optional<QString> selectedId) override;
  QWidget* settingsList(ItemSelection onSelect, std::optional<QString> selectedId) override;
  // The settings host, which asks settingsPage for the page of its item.
  QWidget* settingsWidget(QString settingsItem) override;
  void addressBookMenuButtonPressed(QWidget* context) override;
  // The settings pages that have landed; the others stay stand-ins.
  QWidget* settingsPage(QString settingsItem) override;
  QWidget* unreadMessages(bool homePage, bool showAll, int offset) override;
};

// The notification-sound picker.
class PickerNotificationSoundPickers final : public NotificationSoundPickers {
 public:
  QWidget* notificationSoundPicker(const QString& current, const QString& title,
                                   std::function<void(QString)> onSelected) override;
  QString notificationSoundDisplayTitle(const QString& fileName) const override;
};

}  // namespace mervo
