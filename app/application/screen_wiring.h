// Installs what the shared widgets ask of the engine, the settings store and the other screen
// areas (the ports of ui/root/screen_ports.h), and each area's screens for the others. Each
// `install…Screens` puts one area's screens behind the ports that open them; its `uninstall…`
// takes them out again.
#pragma once

namespace mervo {

void installScreenPorts();
void uninstallScreenPorts();

// The icon table behind the environment set-up's PlatformIconsHook.
void installPlatformIcons();

// The current account's invitation link for the QR code views.
void installAccountScreens();
// The chat stream's composer, message summary and message configuration.
void installComposerScreens();
void uninstallComposerScreens();
// The contact screens of the contact manager and the contact page behind the avatars.
void installContactScreens();
void uninstallContactScreens();
// The chat stream's title bar and the pages its actions open.
void installConversationScreens();
void uninstallConversationScreens();
// The sheets of the new-chat flow.
void installGroupScreens();
void uninstallGroupScreens();
// The settings' image, storage-duration and language pickers and the profile-picture picker.
void installPickerScreens();
void uninstallPickerScreens();
// The desktop password change of the privacy settings.
void installSetupScreens();

}  // namespace mervo
