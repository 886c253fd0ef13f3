/*
 * Hands out a new password change page, created without a parent, per call.
 */
#include "ui/setup/setup_screens.h"

#include "ui/setup/change_desktop_password_widget.h"

namespace mervo {

QWidget* SetupDesktopPasswordPages::changeDesktopPasswordWidget() {
  return new ChangeDesktopPasswordWidget();
}

}  // namespace mervo
