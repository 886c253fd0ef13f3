// Installs the pickers as the ports of the screens that open them: the settings' image and
// storage-duration pickers and the profile-picture picker.
#pragma once

namespace mervo {

void installPickerScreens();
void uninstallPickerScreens();

}  // namespace mervo
