// What the account screens install at start: the current account's invitation link for the
// QR code views.
#pragma once

#include "ui/shared/widget_ports.h"

namespace mervo {

// Over AccountManager's current account and qrcode_functions.generateQrCodeStringMervo.
class CurrentAccountInvitationLinks final : public InvitationLinks {
 public:
  std::shared_ptr<Account> currentAccount() const override;
  QCoro::Task<std::optional<QString>> generateQrCodeStringMervo(
      std::shared_ptr<Account> account) override;
};

void installAccountScreens();

}  // namespace mervo
