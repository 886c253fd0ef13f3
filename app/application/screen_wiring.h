// Installs what the shared widgets ask of the engine, the settings store and the other screen
// areas (the ports of ui/root/screen_ports.h), and each area's screens for the others.
#pragma once

namespace mervo {

void installScreenPorts();
void uninstallScreenPorts();

}  // namespace mervo
