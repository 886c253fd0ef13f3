#include "ui/root/screen_ports.h"

#include "controller/chat_controller.h"
#include "middleware/settings/settings_manager.h"
#include "functions/async.h"
#include "ui/chat_info/address_book_controller.h"
#include "ui/chat_list/chat_list_widget.h"
#include "ui/chat_stream/message_actions.h"
#include "ui/chat_stream/mute_functions.h"
#include "ui/coupling/coupling_screens.h"
#include "ui/coupling/devices_pages.h"
#include "ui/media/markdown_viewer.h"
#include "ui/pickers/notification_sound_picker.h"
#include "ui/groups/group_screens.h"
#include "ui/settings/archived_chats.h"
#include "ui/settings/chat_bubble_settings.h"
#include "ui/settings/notification_settings.h"
#include "ui/shared/file_screen_functions.h"

namespace mervo {

std::shared_ptr<Chat> ControllerChatLookup::chatWithGuid(const QString& guid) const {
  return ChatController::instance().chatWithGuid(guid);
}

QCoro::Task<> SaveDialogFileSharing::shareFile(QString path) {
  auto sharing = mervo::shareFile(std::move(path));
  co_await std::move(sharing);
}

QCoro::Task<> StoreAppearanceSettingsReset::resetAppearanceSettings(std::shared_ptr<Chat> chat) {
  auto& settings = SettingsManager::instance();
  co_await settings.resetAppearanceSettings(chat.get());
  co_await settings.flushSettings();
}

QWidget* SettingsChatAppearanceDialogs::chatBubbleSettingsDialog(std::shared_ptr<Chat> chat,
                                                                 std::function<void()> onChanged) {
  return new ChatBubbleSettingsDialog(std::move(chat), std::move(onChanged));
}

QWidget* SettingsChatNotificationPages::notificationSettings(std::shared_ptr<Chat> chat,
                                                            NotificationChatType type) {
  return new NotificationSettings(std::move(chat), type);
}

QCoro::Task<> StreamContactMuteActions::toggleMuteContact(QWidget* context,
                                                          std::shared_ptr<Contact> contact,
                                                          std::function<void()> completion) {
  co_await mute_functions::toggleMuteContact(QPointer<QWidget>(context), std::move(contact),
                                             std::move(completion));
}

QCoro::Task<std::optional<bool>> StreamContactMuteActions::toggleBlockUser(
    QWidget* context, std::shared_ptr<Contact> contact) {
  const std::optional<bool> blocked =
      co_await mute_functions::toggleBlockUser(QPointer<QWidget>(context), std::move(contact));
  co_return blocked;
}

QWidget* InstalledHomeScreens::chatList(ItemSelection onSelect,
                                        std::optional<QString> selectedId) {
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

QString PickerNotificationSoundPickers::notificationSoundDisplayTitle(
    const QString& fileName) const {
  return notification_sound_picker::notificationSoundDisplayTitle(fileName);
}

QWidget* InstalledHomeScreens::settingsPage(QString settingsItem) {
  if (settingsItem == QLatin1String("archivedChats")) return new ArchivedChats;
  if (settingsItem == QLatin1String("devices")) return new DevicesSettings;
  return HomeScreenFactory::settingsPage(std::move(settingsItem));
}

namespace {
struct ScreenPorts {
  ControllerChatLookup lookup;
  SaveDialogFileSharing sharing;
  StoreAppearanceSettingsReset reset;
  SettingsChatAppearanceDialogs dialogs;
  SettingsChatNotificationPages notifications;
  StreamContactMuteActions mute;
  InstalledHomeScreens homeScreens;
  MarkdownContentPreview markdown;
  PickerNotificationSoundPickers soundPickers;
};
ScreenPorts& screenPorts() {
  static ScreenPorts ports;
  return ports;
}
}  // namespace

void InstalledHomeScreens::addressBookMenuButtonPressed(QWidget* context) {
  runDetached(AddressBookController::instance().addressBookMenuButtonPressed(context),
              QStringLiteral("addressBookMenuButtonPressed"));
}

void installScreenPorts() {
  ScreenPorts& ports = screenPorts();
  ChatLookup::install(&ports.lookup);
  FileSharing::install(&ports.sharing);
  AppearanceSettingsReset::install(&ports.reset);
  ChatAppearanceDialogs::install(&ports.dialogs);
  ChatNotificationPages::install(&ports.notifications);
  ContactMuteActions::install(&ports.mute);
  HomeScreenFactory::setInstance(&ports.homeScreens);
  MarkdownPreview::install(&ports.markdown);
  NotificationSoundPickers::install(&ports.soundPickers);
  MessageActions::installForChatStreams();
  installGroupScreens();
  installCouplingScreens();
}

void uninstallScreenPorts() {
  ChatLookup::install(nullptr);
  FileSharing::install(nullptr);
  AppearanceSettingsReset::install(nullptr);
  ChatAppearanceDialogs::install(nullptr);
  ChatNotificationPages::install(nullptr);
  ContactMuteActions::install(nullptr);
  HomeScreenFactory::setInstance(nullptr);
  MarkdownPreview::install(nullptr);
  NotificationSoundPickers::install(nullptr);
  ChatStreamActions::installFactory(nullptr);
  uninstallGroupScreens();
  uninstallCouplingScreens();
}

}  // namespace mervo
