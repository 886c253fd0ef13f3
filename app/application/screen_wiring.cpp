/*
 * Connects the ports that shared widgets and screen areas call with the objects that answer them.
 * installScreenPorts fills the shared ports and also runs the group, conversation, composer,
 * picker and coupling installers; the icon, account, contact and setup installers are not part of
 * it. Many ports receive a raw pointer into one of two function-local statics, others a shared
 * pointer or a lambda that builds a page on demand. Uninstalling puts null into the ports while
 * the statics live on, so a later install hands out the same objects.
 */
#include "application/screen_wiring.h"

#include "middleware/contact_manager.h"
#include "ui/account/account_screens.h"
#include "ui/broadcast/broadcast_list_widget.h"
#include "ui/chat_stream/message_actions.h"
#include "ui/composer/composer_screens.h"
#include "ui/contacts/contact_screens.h"
#include "ui/conversation/conversation_screens.h"
#include "ui/coupling/coupling_screens.h"
#include "ui/groups/group_screens.h"
#include "ui/media/markdown_viewer.h"
#include "ui/media/media_area_viewers.h"
#include "ui/messages/media_and_documents_widget.h"
#include "ui/pickers/picker_screens.h"
#include "ui/root/screen_ports.h"
#include "ui/settings/extended_settings.h"
#include "ui/settings/messaging_settings.h"
#include "ui/setup/setup_screens.h"
#include "ui/shared/app_bar_state.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_icons_hook.h"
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
  PickerBroadcastLists broadcastLists;
};

// Built at the first call and kept at one address until the process's static destruction. The
// ports hold plain pointers to its members, so it must not become a temporary or be rebuilt while
// they are installed.
ScreenPorts& screenPorts() {
  static ScreenPorts ports;
  return ports;
}

// Each area's screens, one object per port for the process.
struct AreaScreens {
  CurrentAccountInvitationLinks invitationLinks;
  ComposerScreens composer;
  ContactPageScreens contactPage;
  ConversationTitleParts conversationTitle;
  ConversationScreenPages conversationPages;
  PickerPorts pickers;
  SetupDesktopPasswordPages passwordPages;
};

// The first installer that needs one area's object constructs the objects of all areas here. Their
// constructors therefore must not rely on another area's port being installed already.
AreaScreens& areaScreens() {
  static AreaScreens screens;
  return screens;
}

class IconTableHook final : public PlatformIconsHook {
 public:
  // Installing the hook fills nothing by itself; the table is filled when the holder of the hook
  // calls this, so the hook has to be in place before that call.
  void initIcons() override { PlatformIcons::initIcons(); }
};

}  // namespace

void installPlatformIcons() {
  PlatformIconsHook::setInstance(std::make_shared<IconTableHook>());
}

void installAccountScreens() {
  InvitationLinks::install(&areaScreens().invitationLinks);
}

void installComposerScreens() {
  ComposerParts::install(&areaScreens().composer);
}

void uninstallComposerScreens() {
  ComposerParts::install(nullptr);
}

void installContactScreens() {
  ContactManager::instance().setScreens(std::make_shared<NavigatorContactScreens>());
  ContactDetailsScreens::install(&areaScreens().contactPage);
}

void uninstallContactScreens() {
  ContactManager::instance().setScreens(nullptr);
  // Clears the port only while it still holds this file's object, so a contact page that something
  // else installed in the meantime stays. The contact manager's screens above are reset without
  // such a check.
  if (ContactDetailsScreens::current() == &areaScreens().contactPage)
    ContactDetailsScreens::install(nullptr);
}

void installConversationScreens() {
  ChatTitleParts::install(&areaScreens().conversationTitle);
  ConversationPages::install(&areaScreens().conversationPages);
}

void uninstallConversationScreens() {
  ChatTitleParts::install(nullptr);
  ConversationPages::install(nullptr);
}

void installGroupScreens() {
  NewChatScreens::install(std::make_shared<NavigatorNewChatScreens>());
}

void uninstallGroupScreens() {
  NewChatScreens::install(nullptr);
}

void installPickerScreens() {
  // One PickerPorts object serves four ports, each with its own member; the reference keeps those
  // members in the static rather than in a local copy.
  PickerPorts& ports = areaScreens().pickers;
  SettingsImagePicker::install(&ports.image);
  StorageDurationPickers::install(&ports.durations);
  ProfilePicturePicker::install(&ports.pfp);
  LanguagePickers::install(&ports.languages);
}

void uninstallPickerScreens() {
  SettingsImagePicker::install(nullptr);
  StorageDurationPickers::install(nullptr);
  ProfilePicturePicker::install(nullptr);
  LanguagePickers::install(nullptr);
}

void installSetupScreens() {
  DesktopPasswordPages::install(&areaScreens().passwordPages);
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
  // The factory is looked up at each press instead of being captured, so a factory set later is
  // the one that answers.
  AppBarState::setAddressBookAction([](QWidget* context) {
    HomeScreenFactory::instance().addressBookMenuButtonPressed(context);
  });
  MarkdownPreview::install(&ports.markdown);
  NotificationSoundPickers::install(&ports.soundPickers);
  SelectChatBroadcastLists::install(&ports.broadcastLists);
  setAttachmentViewers(std::make_shared<MediaAreaViewers>());
  // Each call makes a new page and passes it no parent, so the caller has to take ownership of it.
  // The chat is moved in, which leaves the page its own share.
  ui_functions::setMessagingSettingsPageBuilder([](std::shared_ptr<Chat> chat) -> QWidget* {
    return new MessagingSettings(std::move(chat));
  });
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
  AppBarState::setAddressBookAction(nullptr);
  MarkdownPreview::install(nullptr);
  NotificationSoundPickers::install(nullptr);
  SelectChatBroadcastLists::install(nullptr);
  setAttachmentViewers(nullptr);
  ui_functions::setMessagingSettingsPageBuilder(nullptr);
  ChatStreamActions::installFactory(nullptr);
  uninstallGroupScreens();
  uninstallConversationScreens();
  trellan::TrellanLoginScreen::setExtendedSettingsBuilder(nullptr);
  uninstallComposerScreens();
  uninstallPickerScreens();
  uninstallCouplingScreens();
}

}  // namespace mervo
