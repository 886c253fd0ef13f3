#include "ui/setup/setup_screens.h"

#include "ui/setup/change_desktop_password_widget.h"

namespace mervo {

QWidget* SetupDesktopPasswordPages::changeDesktopPasswordWidget() {
  return new ChangeDesktopPasswordWidget();
}

namespace {
SetupDesktopPasswordPages& setupPasswordPages() {
  static SetupDesktopPasswordPages pages;
  return pages;
}
}  // namespace

void installSetupScreens() {
  DesktopPasswordPages::install(&setupPasswordPages());
}

void uninstallSetupScreens() {
  DesktopPasswordPages::install(nullptr);
}

}  // namespace mervo
