// What the account screens offer the QR code views: the current account's invitation link
// (installed by application/).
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

}  // namespace mervo
