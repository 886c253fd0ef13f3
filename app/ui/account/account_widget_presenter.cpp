/*
 * Decides what the account page shows from the mode, the capture flag and the account, and passes
 * the capture's result on. The account is fetched once, on construction, so a later switch of the
 * current account does not reach a page that is already open.
 */
#include "ui/account/account_widget_presenter.h"

#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/account_manager.h"
#include "model/account.h"
#include "state/device_state.h"

namespace mervo {
namespace {

const Logger accountPageLogger(QStringLiteral("AccountWidget"));

// Gives up to six significant digits without trailing zeros: 0.5 becomes "0.5" and 1.0 becomes
// "1".
QString brightnessText(double value) {
  return QString::number(value);
}

// The prefix is taken by value, so the coroutine owns it across both waits.
QCoro::Task<> logBrightness(QString prefix) {
  DeviceState& device = DeviceState::instance();
  const double application = co_await device.applicationBrightness();
  const double system = co_await device.systemBrightness();
  accountPageLogger.info(prefix + QStringLiteral("appBrightness = ") + brightnessText(application) +
                         QStringLiteral(", systemBrightness = ") + brightnessText(system) +
                         QStringLiteral(", "));
}

}  // namespace

AccountPagePresenter::AccountPagePresenter(bool inviteMode, ScreenshotCallback callback)
    : _inviteMode(inviteMode),
      _callback(std::move(callback)),
      _account(AccountManager::instance().currentAccount()) {
  accountPageLogger.fine(QStringLiteral("initState called"));
  // Shown empty rather than ending the program.
  if (!_account) accountPageLogger.severe(QStringLiteral("No account!"));
}

std::vector<AccountDataRow> AccountPagePresenter::dataRowsOf(const Account& account) {
  const auto& s = *l10n::S::current();
  std::vector<AccountDataRow> rows;
  // An unset value and an empty one both leave their row out: an account with just a first name
  // and a phone number gives two rows, in that order.
  const auto add = [&rows](const QString& label, const std::optional<QString>& value) {
    if (value && !value->isEmpty()) rows.push_back({label, *value});
  };
  add(s.firstname(), account.firstname());
  add(s.lastname(), account.lastname());
  add(s.department(), account.department());
  add(s.email(), account.email());
  add(s.phone(), account.phone());
  return rows;
}

std::vector<AccountDataRow> AccountPagePresenter::dataRows() const {
  if (_inviteMode || !_account) return {};
  return dataRowsOf(*_account);
}

// The capture flag outranks the mode, so neither button gets into the picture.
AccountPageAction AccountPagePresenter::action() const {
  if (_capturing) return AccountPageAction::none;
  return _inviteMode ? AccountPageAction::share : AccountPageAction::edit;
}

// A nullopt path is passed on as well. The callback is optional, and calling an empty
// std::function would throw.
void AccountPagePresenter::captured(const std::optional<QString>& path) const {
  if (_callback) _callback(path);
}

QCoro::Task<> AccountPagePresenter::raiseBrightness() {
  co_await logBrightness(QStringLiteral("build: Screen brightness currently: "));
  co_await DeviceState::instance().setApplicationBrightness();
  co_await logBrightness(QStringLiteral("build: Screen brightness now: "));
}

}  // namespace mervo
