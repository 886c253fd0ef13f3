/*
 * Registers the page factory behind the account option for adding a device; uninstalling puts a
 * null factory in its place.
 */
#include "ui/coupling/coupling_screens.h"

#include "ui/coupling/new_device_pages.h"
#include "ui/setup/setup_entry_presenter.h"

namespace mervo {

void installCouplingScreens() {
  setAccountOptionPage(AccountOptionType::addNewDevice, [] { return new AddDeviceWidget(); });
}

void uninstallCouplingScreens() {
  setAccountOptionPage(AccountOptionType::addNewDevice, nullptr);
}

}  // namespace mervo
