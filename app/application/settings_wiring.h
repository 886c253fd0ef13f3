// Makes the settings store the source of the model's chat settings and of the image send
// presets; the uninstall restores their defaults.
#pragma once

namespace mervo {

void installSettingsServices();
void uninstallSettingsServices();

}  // namespace mervo
