/*
 * Keeps one search criterion and its verdict in step: every change stores the input, then runs
 * validate(), which drops the old verdict before finding the new one. Account IDs and e-mail
 * addresses are decided at once, while a phone number waits for _check. query() puts the stored
 * text into the one field that belongs to the criterion and does not look at valid(), so callers
 * check that first.
 */
#include "ui/contacts/add_contact_presenter.h"

#include "functions/phone_functions.h"

namespace mervo {

ContactSearchCriteria::ContactSearchCriteria(PhoneCheck check) : _check(std::move(check)) {
  if (!_check) {
    _check = [](QString dialCode, QString number) -> QCoro::Task<bool> {
      const bool valid = co_await ovIsValidPhone(std::move(dialCode), std::move(number));
      co_return valid;
    };
  }
}

QCoro::Task<> ContactSearchCriteria::optionChanged(AccountIdentificationOption option) {
  _dialCode.clear();
  _number.clear();
  _searchText.clear();
  _option = option;
  co_await validate();
}

QCoro::Task<> ContactSearchCriteria::emailOrAccountIdChanged(QString text) {
  _searchText = std::move(text);
  co_await validate();
}

QCoro::Task<> ContactSearchCriteria::phoneChanged(QString dialCode, QString number) {
  _dialCode = std::move(dialCode);
  _number = std::move(number);
  // The form registration stores and the check accepts; searching the raw concatenation would
  // hash "+490171..." for a number registered as "+49171...".
  _searchText = internationalPhoneNumber(_dialCode, _number);
  co_await validate();
}

QCoro::Task<> ContactSearchCriteria::validate() {
  _valid = false;
  // Started for the synchronous criteria too, so a phone check still pending when the user
  // switches to e-mail is no longer the latest and cannot overwrite the new verdict.
  const quint64 ticket = _checks.start();
  switch (_option) {
    case AccountIdentificationOption::accountID:
      _valid = _searchText.size() == 8;
      break;
    case AccountIdentificationOption::email:
      _valid = isValidEmailAddress(_searchText);
      break;
    case AccountIdentificationOption::phone: {
      const QString dialCode = _dialCode;
      const QString number = _number;
      // Held in the coroutine frame because the members are gone if the object dies during the
      // await.
      const std::weak_ptr<bool> alive = _alive;
      auto checking = _check(dialCode, number);
      const bool valid = co_await std::move(checking);
      // The page may have closed meanwhile.
      if (alive.expired()) co_return;
      if (_checks.isLatest(ticket)) _valid = valid;
      break;
    }
    default:
      break;
  }
}

UserSearchQuery ContactSearchCriteria::query() const {
  UserSearchQuery query;
  switch (_option) {
    case AccountIdentificationOption::accountID:
      query.id = _searchText;
      break;
    case AccountIdentificationOption::email:
      query.email = _searchText.toLower();
      break;
    case AccountIdentificationOption::phone:
      query.phoneNumber = _searchText;
      break;
    default:
      break;
  }
  return query;
}

}  // namespace mervo
