#include "ui/setup/change_desktop_password_presenter.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "middleware/account_manager.h"
#include "middleware/secure_storage.h"
#include "model/account.h"
#include "model/account_info.h"
#include "ui/kernel/guarded_timer.h"

#include <QPointer>

namespace mervo {

namespace {
const Logger changePasswordLogger("ChangeApplicationPasswordWidget");

class SecureStoragePasswordStore final : public DesktopPasswordStore {
 public:
  QCoro::Task<bool> verifyApplicationPassword(QString password) override {
    // The storage goes on with the key it had.
    auto verifying =
        SecureStorage::instance().verifyApplicationPassword(std::move(password), false);
    const bool verified = co_await std::move(verifying);
    co_return verified;
  }
  QCoro::Task<bool> currentAccountCryptoReadable() override {
    const auto& account = AccountManager::instance().currentAccount();
    if (!account) co_return false;
    AccountInfo info(account->guid());
    auto loading = info.loadMyCrypto();
    const bool loaded = co_await std::move(loading);
    co_return loaded&& info.localCrypto().has_value();
  }
  QCoro::Task<bool> changeApplicationPassword(QString newPassword) override {
    // Every registered account: the keys of the others would stay under the old password.
    QStringList guids;
    for (const auto& [guid, info] :
         AccountManager::instance().accountInfoHandler().accountInfoMap()) {
      guids << guid;
    }
    auto changing =
        SecureStorage::instance().changeApplicationPassword(std::move(newPassword), guids);
    const bool changed = co_await std::move(changing);
    co_return changed;
  }
};
}  // namespace

std::shared_ptr<DesktopPasswordStore> DesktopPasswordStore::secureStorage() {
  return std::make_shared<SecureStoragePasswordStore>();
}

ChangeDesktopPasswordPresenter::ChangeDesktopPasswordPresenter(
    std::shared_ptr<DesktopPasswordStore> store, QObject* parent)
    : Presenter(parent), _store(store ? std::move(store) : DesktopPasswordStore::secureStorage()) {}

void ChangeDesktopPasswordPresenter::oldPasswordEdited(const QString& text) {
  _oldPassword = text;
  redraw();
}

void ChangeDesktopPasswordPresenter::oldPasswordSubmitted(const QString& text) {
  _oldPassword = text;
  if (showsVerify() && verifyEnabled()) {
    runDetached(_verifyOldPassword(), QStringLiteral("_verifyOldPassword"));
  }
}

void ChangeDesktopPasswordPresenter::newPasswordEdited(const QString& text) {
  _newPassword = text;
  redraw();
}

void ChangeDesktopPasswordPresenter::newPasswordCopyEdited(const QString& text) {
  _newPasswordCopy = text;
  redraw();
}

void ChangeDesktopPasswordPresenter::newPasswordCopySubmitted(const QString& text) {
  _newPasswordCopy = text;
  redraw();
}

QCoro::Task<> ChangeDesktopPasswordPresenter::_verifyOldPassword() {
  if (_busy || _locked || _oldPassword.isEmpty()) co_return;
  QPointer<ChangeDesktopPasswordPresenter> self(this);
  _busy = true;
  rebuild();
  std::shared_ptr<DesktopPasswordStore> store = _store;
  auto verifying = store->verifyApplicationPassword(_oldPassword);
  const bool verified = co_await std::move(verifying);
  if (!self) co_return;
  _oldPasswordVerified = verified;
  if (verified) {
    _locked = false;
  } else {
    _locked = true;
    _oldPassword.clear();
    // The timer belongs to the page: closing it cancels the wait.
    GuardedTimer::singleShot(this, std::chrono::seconds(_waitTime), [this] {
      _locked = false;
      _waitTime = _waitTime + static_cast<int>(_waitTime / 1.5);
      changePasswordLogger.info(QStringLiteral("_verifyOldPassword: Retry waitTime = ") +
                                QString::number(_waitTime) + QStringLiteral(" seconds"));
      rebuild();
    });
  }
  _busy = false;
  rebuild();
}

QCoro::Task<std::optional<PasswordChangeResult>> ChangeDesktopPasswordPresenter::_setNewPassword() {
  if (!_oldPasswordVerified || !setEnabled() || _changing) co_return std::nullopt;
  if (_newPassword == _oldPassword) {
    changePasswordLogger.info(QStringLiteral("_setNewPassword: Password unchanged"));
    co_return PasswordChangeResult::unchanged;
  }
  QPointer<ChangeDesktopPasswordPresenter> self(this);
  _changing = true;
  std::shared_ptr<DesktopPasswordStore> store = _store;
  auto reading = store->currentAccountCryptoReadable();
  const bool readable = co_await std::move(reading);
  if (!readable) {
    changePasswordLogger.warning(QStringLiteral("_setNewPassword: No valid accountInfo/Crypto!"));
    if (self) _changing = false;
    co_return PasswordChangeResult::notChanged;
  }
  if (!self) co_return std::nullopt;
  const QString newPassword = _newPassword;
  auto changing = store->changeApplicationPassword(newPassword);
  const bool changed = co_await std::move(changing);
  if (self) _changing = false;
  if (!changed) {
    changePasswordLogger.warning(
        QStringLiteral("_setNewPassword: Could not save to SecureStorage!"));
    co_return PasswordChangeResult::notChanged;
  }
  co_return PasswordChangeResult::changed;
}

}  // namespace mervo
