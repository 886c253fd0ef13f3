// What the coupling screens install at start: the wizard's "Add new device" page.
#pragma once

namespace mervo {

void installCouplingScreens();
void uninstallCouplingScreens();

}  // namespace mervo
