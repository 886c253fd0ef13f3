// The rules of the own account page: which data rows it shows, its app bar in each mode, and
// the one frame of the capture.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Account;

struct AccountDataRow {
  QString label;
  QString value;
  friend bool operator==(const AccountDataRow&, const AccountDataRow&) = default;
};

enum class AccountPageAction { none, share, edit };

class AccountPagePresenter {
 public:
  using ScreenshotCallback = std::function<void(std::optional<QString>)>;

  AccountPagePresenter(bool inviteMode, ScreenshotCallback callback);

  bool inviteMode() const { return _inviteMode; }
  bool capturing() const { return _capturing; }
  const std::shared_ptr<Account>& account() const { return _account; }

  // First name, last name, department, e-mail address and phone number that are set, in this
  // order; none in invite mode.
  std::vector<AccountDataRow> dataRows() const;
  static std::vector<AccountDataRow> dataRowsOf(const Account& account);
  bool showsExplanation() const { return !_inviteMode; }
  AccountPageAction action() const;
  bool showsBackButton() const { return _capturing; }

  // The capture's frame starts: the next drawing shows the bar without actions.
  void startCapture() { _capturing = true; }
  // The end of every drawing.
  void drawn() { _capturing = false; }
  // Hands the capture's result to the caller.
  void captured(const std::optional<QString>& path) const;

  // After a drawing in invite mode: logs both values, raises the application's brightness to
  // full and logs them again.
  static QCoro::Task<> raiseBrightness();

 private:
  bool _inviteMode;
  ScreenshotCallback _callback;
  std::shared_ptr<Account> _account;
  bool _capturing = false;
};

}  // namespace mervo
