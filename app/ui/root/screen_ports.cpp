/*
 * Connects the interfaces that shared widgets call to the controllers, stores and screens that do
 * the work. Most methods are one step deep: they forward to a singleton or a function, or build a
 * widget and return it. The builders here give their widgets no parent, so the caller has to place
 * them in a layout or own them in another way. Methods that await take shared pointers by value,
 * which keeps the chat or contact alive in the coroutine until it ends.
 */
#include "ui/root/screen_ports.h"

#include "controller/chat_controller.h"
#include "functions/async.h"
#include "middleware/settings/settings_manager.h"
#include "ui/account/account_widget.h"
#include "ui/chat_info/address_book_controller.h"
#include "ui/chat_list/chat_list_widget.h"
#include "ui/chat_stream/mute_functions.h"
#include "ui/contacts/privacy_and_security_settings.h"
#include "ui/coupling/devices_pages.h"
#include "ui/groups/starred_flagged_messages_widget.h"
#include "ui/groups/unread_messages_widget.h"
#include "ui/pickers/notification_sound_picker.h"
#include "ui/settings/appearance_settings_page.h"
#include "ui/settings/archived_chats.h"
#include "ui/settings/backup_restore_settings.h"
#include "ui/settings/chat_bubble_settings.h"
#include "ui/settings/data_and_storage_settings.h"
#include "ui/settings/doctor_widget.h"
#include "ui/settings/extended_settings.h"
#include "ui/settings/general_settings.h"
#include "ui/settings/help_and_support_settings.h"
#include "ui/settings/messaging_settings.h"
#include "ui/settings/notification_settings.h"
#include "ui/settings/settings_list_widget.h"
#include "ui/shared/file_screen_functions.h"

namespace mervo {

std::shared_ptr<Chat> ControllerChatLookup::chatWithGuid(const QString& guid) const {
  return ChatController::instance().chatWithGuid(guid);
}

// The `mervo::` qualifier is needed: inside this class the bare name finds this method, which
// would then call itself.
QCoro::Task<> SaveDialogFileSharing::shareFile(QString path) {
  auto sharing = mervo::shareFile(std::move(path));
  co_await std::move(sharing);
}

// The store takes a raw pointer, and the `chat` parameter held by this coroutine keeps the object
// alive until the reset is done. An empty `chat` reaches the store as a null pointer.
QCoro::Task<> StoreAppearanceSettingsReset::resetAppearanceSettings(std::shared_ptr<Chat> chat) {
  auto& settings = SettingsManager::instance();
  co_await settings.resetAppearanceSettings(chat.get());
  co_await settings.flushSettings();
}

// Only builds the dialog; showing it is left to the caller. `onChanged` goes to the dialog, which
// is the one to report changes.
QWidget* SettingsChatAppearanceDialogs::chatBubbleSettingsDialog(std::shared_ptr<Chat> chat,
                                                                 std::function<void()> onChanged) {
  return new ChatBubbleSettingsDialog(std::move(chat), std::move(onChanged));
}

QWidget* SettingsChatNotificationPages::notificationSettings(std::shared_ptr<Chat> chat,
                                                             NotificationChatType type) {
  return new NotificationSettings(std::move(chat), type);
}

// The raw `context` is wrapped in a `QPointer` before the wait. If the widget is deleted while the
// coroutine is suspended, the mute function sees null instead of a dangling pointer.
QCoro::Task<> StreamContactMuteActions::toggleMuteContact(QWidget* context,
                                                          std::shared_ptr<Contact> contact,
                                                          std::function<void()> completion) {
  co_await mute_functions::toggleMuteContact(QPointer<QWidget>(context), std::move(contact),
                                             std::move(completion));
}

// The answer has three states, and the empty one is passed on unchanged. Callers must not read it
// as `false`: an empty optional means that no value came back, while `false` is an answer.
QCoro::Task<std::optional<bool>> StreamContactMuteActions::toggleBlockUser(
    QWidget* context, std::shared_ptr<Contact> contact) {
  const std::optional<bool> blocked =
      co_await mute_functions::toggleBlockUser(QPointer<QWidget>(context), std::move(contact));
  co_return blocked;
}

// The list always receives a callable, even when the caller passed an empty `onSelect`; the check
// inside then turns a selection into no action. `settingsList()` has no such wrapper and hands
// over the callback as it came.
QWidget* InstalledHomeScreens::chatList(ItemSelection onSelect, std::optional<QString> selectedId) {
  return new ChatListWidget(
      [onSelect](QString guid) {
        if (onSelect) onSelect(std::move(guid));
      },
      std::move(selectedId));
}

QWidget* PickerNotificationSoundPickers::notificationSoundPicker(
    const QString& current, const QString& title, std::function<void(QString)> onSelected) {
  return new NotificationSoundPicker(current, title, std::move(onSelected));
}

// The namespace function has the same name as this method, so the qualification keeps the call
// from coming back here.
QString PickerNotificationSoundPickers::notificationSoundDisplayTitle(
    const QString& fileName) const {
  return notification_sound_picker::notificationSoundDisplayTitle(fileName);
}

QWidget* InstalledHomeScreens::settingsList(ItemSelection onSelect,
                                            std::optional<QString> selectedId) {
  return new SettingsListWidget(std::move(onSelect), std::move(selectedId));
}

// The item arrives as text and is turned into the enumeration value here, whereas `settingsPage()`
// compares the text itself. A new settings item therefore has to be known in both places.
QWidget* InstalledHomeScreens::settingsWidget(QString settingsItem) {
  return new SettingsWidget(settingsItemFromString(settingsItem));
}

// The names are compared exactly, including case: "devices" gives `DevicesSettings`, while
// "Devices" matches nothing and falls through to the base class. A new page needs its own line
// above that fallback.
QWidget* InstalledHomeScreens::settingsPage(QString settingsItem) {
  if (settingsItem == QLatin1String("archivedChats")) return new ArchivedChats;
  if (settingsItem == QLatin1String("account")) return new AccountWidget(false);
  if (settingsItem == QLatin1String("appearance")) return new AppearanceSettings;
  if (settingsItem == QLatin1String("backup")) return new BackupRestoreSettings;
  if (settingsItem == QLatin1String("dataAndStorage")) return new DataAndStorageSettings;
  if (settingsItem == QLatin1String("doctor")) return new DoctorWidget;
  if (settingsItem == QLatin1String("extended")) return new ExtendedSettings;
  if (settingsItem == QLatin1String("general")) return new GeneralSettings;
  if (settingsItem == QLatin1String("helpAndSupport")) return new HelpAndSupportSettingsWidget;
  if (settingsItem == QLatin1String("messaging")) return new MessagingSettings(nullptr);
  if (settingsItem == QLatin1String("notificationsAndSounds")) {
    return new NotificationsAndSoundsSettings;
  }
  if (settingsItem == QLatin1String("privacyAndSecurity")) return new PrivacyAndSecuritySettings;
  // The arguments are those of `unreadMessages()`: not the home page's tab, show all, offset 0.
  // Opened from the settings, the list is thus told that it is not the home tab.
  if (settingsItem == QLatin1String("unreadMessages"))
    return new UnreadMessagesWidget(false, true, 0);
  if (settingsItem == QLatin1String("starredMessages"))
    return new StarredFlaggedMessagesWidget(true, 0);
  if (settingsItem == QLatin1String("devices")) return new DevicesSettings;
  // The explicit base class name is required, as a plain call would be virtual and recurse into
  // this override without end.
  return HomeScreenFactory::settingsPage(std::move(settingsItem));
}

// The home page's tab marks what it draws read.
QWidget* InstalledHomeScreens::unreadMessages(bool homePage, bool showAll, int offset) {
  return new UnreadMessagesWidget(homePage, showAll, offset);
}

// The button handler returns nothing and cannot await, so the coroutine runs detached under a name
// of its own.
void InstalledHomeScreens::addressBookMenuButtonPressed(QWidget* context) {
  runDetached(AddressBookController::instance().addressBookMenuButtonPressed(context),
              QStringLiteral("addressBookMenuButtonPressed"));
}

}  // namespace mervo
