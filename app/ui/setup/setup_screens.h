// What the setup screens install at start: the password change for the privacy settings.
#pragma once

#include "ui/contacts/contact_ports.h"

namespace mervo {

class SetupDesktopPasswordPages final : public DesktopPasswordPages {
 public:
  QWidget* changeDesktopPasswordWidget() override;
};

void installSetupScreens();
void uninstallSetupScreens();

}  // namespace mervo
