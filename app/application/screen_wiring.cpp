#include "application/screen_wiring.h"

#include "ui/chat_stream/message_actions.h"
#include "ui/composer/composer_screens.h"
#include "ui/conversation/conversation_screens.h"
#include "ui/coupling/coupling_screens.h"
#include "ui/groups/group_screens.h"
#include "ui/media/markdown_viewer.h"
#include "ui/pickers/picker_screens.h"
#include "ui/root/screen_ports.h"
#include "ui/settings/extended_settings.h"
#include "ui/trellan/trellan_login_screen.h"

namespace mervo {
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
  installConversationScreens();
  trellan::TrellanLoginScreen::setExtendedSettingsBuilder([] { return new ExtendedSettings; });
  installComposerScreens();
  installPickerScreens();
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
  uninstallConversationScreens();
  trellan::TrellanLoginScreen::setExtendedSettingsBuilder(nullptr);
  uninstallComposerScreens();
  uninstallPickerScreens();
  uninstallCouplingScreens();
}

}  // namespace mervo
