/*
 * Answers the QR code views from AccountManager's current account and the QR code functions;
 * without an account the coroutine ends with nullopt before it asks for a link.
 */
#include "ui/account/account_screens.h"

#include "middleware/account_manager.h"
#include "middleware/qrcode_functions.h"
#include "model/account.h"

namespace mervo {

std::shared_ptr<Account> CurrentAccountInvitationLinks::currentAccount() const {
  return AccountManager::instance().currentAccount();
}

QCoro::Task<std::optional<QString>> CurrentAccountInvitationLinks::generateQrCodeStringMervo(
    std::shared_ptr<Account> account) {
  if (!account) co_return std::nullopt;
  std::optional<QString> link = co_await qrcode_functions::generateQrCodeStringMervo(account);
  co_return link;
}

}  // namespace mervo
