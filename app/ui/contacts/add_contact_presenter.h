// The add-contact search without a window: the chosen criterion, the entered values, whether
// they are valid (the phone check is asynchronous; the check started last decides) and the
// arguments of the search.
#pragma once

#include "ui/shared/form_checks.h"
#include "ui/shared/identity_fields.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mervo {

struct UserSearchQuery {
  std::optional<QString> phoneNumber;
  std::optional<QString> email;
  std::optional<QString> id;
};

class ContactSearchCriteria {
 public:
  using PhoneCheck = std::function<QCoro::Task<bool>(QString dialCode, QString number)>;
  // The phone entry's preselected dial code.
  static constexpr char kInitialDialCode[] = "+49";

  // Without a check, ovIsValidPhone decides.
  explicit ContactSearchCriteria(PhoneCheck check = {});

  AccountIdentificationOption option() const { return _option; }
  const QString& searchText() const { return _searchText; }
  const QString& dialCode() const { return _dialCode; }
  const QString& number() const { return _number; }
  bool valid() const { return _valid; }

  // Each ends by validating; the task ends when the validation has (a stale phone check then
  // changes nothing).
  QCoro::Task<> optionChanged(AccountIdentificationOption option);
  QCoro::Task<> emailOrAccountIdChanged(QString text);
  QCoro::Task<> phoneChanged(QString dialCode, QString number);

  // The one argument of findUserOnServer: the account ID as entered, the e-mail address in lower
  // case, the phone number in its international form.
  UserSearchQuery query() const;

 private:
  QCoro::Task<> validate();

  PhoneCheck _check;
  AccountIdentificationOption _option = AccountIdentificationOption::accountID;
  QString _searchText;
  QString _dialCode;
  QString _number;
  bool _valid = false;
  LatestCheckGuard _checks;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace mervo
