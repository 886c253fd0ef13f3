// What the setup screens offer the privacy settings: the password change (installed by
// application/).
#pragma once

#include "ui/contacts/contact_ports.h"

namespace mervo {

class SetupDesktopPasswordPages final : public DesktopPasswordPages {
 public:
  QWidget* changeDesktopPasswordWidget() override;
};

}  // namespace mervo
