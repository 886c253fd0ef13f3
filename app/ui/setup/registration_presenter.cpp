/*
 * Holds the state of the registration entry and decides whether the registration may start.
 * Choosing an option or typing stores the value and starts a validation, which sets the
 * requirements flag and asks for a redraw. The phone check is asynchronous, so several validations
 * can overlap, and a ticket lets only the latest one write its result. _performRegistration()
 * reads the flag and passes the collected request to the registered callback.
 */
#include "ui/setup/registration_presenter.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "functions/phone_functions.h"
#include "generated/l10n/l10n.h"

#include <QPointer>

namespace mervo {

namespace {
const Logger registrationLogger("RegistrationWidget");

QString optionName(AccountIdentificationOption option) {
  switch (option) {
    case AccountIdentificationOption::none:
      return QStringLiteral("none");
    case AccountIdentificationOption::anon:
      return QStringLiteral("anon");
    case AccountIdentificationOption::phone:
      return QStringLiteral("phone");
    case AccountIdentificationOption::email:
      return QStringLiteral("email");
    case AccountIdentificationOption::accountID:
      return QStringLiteral("accountID");
  }
  return {};
}
}  // namespace

RegistrationPresenter::RegistrationPresenter(bool anonymousAllowed, PhoneCheck phoneCheck,
                                             QObject* parent)
    : Presenter(parent), _anonymousAllowed(anonymousAllowed), _phoneCheck(std::move(phoneCheck)) {
  // An empty std::function would throw when called, so the default check takes its place here and
  // _validateEntry() can call it untested.
  if (!_phoneCheck) {
    _phoneCheck = [](QString code, QString number) {
      return ovIsValidPhone(std::move(code), std::move(number));
    };
  }
}

// The order differs as well as the content: phone comes first when the anonymous way is offered,
// e-mail first when it is not.
QList<AccountIdentificationOption> RegistrationPresenter::offeredOptions(bool anonymousAllowed) {
  if (anonymousAllowed) {
    return {AccountIdentificationOption::phone, AccountIdentificationOption::email,
            AccountIdentificationOption::anon};
  }
  return {AccountIdentificationOption::email, AccountIdentificationOption::phone};
}

QString RegistrationPresenter::entryText() const {
  const auto s = l10n::S::current();
  return _registrationOption == AccountIdentificationOption::anon ? s->createNewAnonymousAccount()
                                                                  : s->createNewAccount();
}

// Switching the option drops what was entered for the other ways, so request() cannot carry an
// e-mail address along with a phone number. The country code is kept for a return to the phone
// entry.
void RegistrationPresenter::_accountOptionSelected(AccountIdentificationOption option) {
  switch (option) {
    case AccountIdentificationOption::email:
      _phoneNumber.clear();
      _registrationRequirementsFulfilled = false;
      break;
    case AccountIdentificationOption::phone:
      _emailAddress.clear();
      _registrationRequirementsFulfilled = false;
      break;
    case AccountIdentificationOption::anon:
      _phoneNumber.clear();
      _emailAddress.clear();
      // Preliminary: the validation below replaces it with whether the anonymous way is allowed.
      _registrationRequirementsFulfilled = true;
      break;
    default:
      _phoneNumber.clear();
      _emailAddress.clear();
      _registrationRequirementsFulfilled = false;
      break;
  }
  _registrationOption = option;
  validate();
  rebuild();
}

void RegistrationPresenter::_phoneNumberEntered(const QString& countryCode, const QString& number) {
  _countryCode = countryCode;
  _phoneNumber = number;
  validate();
  redraw();
}

void RegistrationPresenter::_emailEntered(const QString& text) {
  _emailAddress = text.trimmed().toLower();
  _registrationRequirementsFulfilled = isValidEmailAddress(_emailAddress);
  validate();
  redraw();
}

void RegistrationPresenter::validate() {
  runDetached(_validateEntry(), QStringLiteral("_validateEntry"));
}

QCoro::Task<> RegistrationPresenter::_validateEntry() {
  QPointer<RegistrationPresenter> self(this);
  // Taken before the check can suspend. If "12" is typed and then "123", the second validation
  // holds the newer ticket, and a late answer for "12" is dropped.
  const quint64 ticket = _checks.start();
  const AccountIdentificationOption option = _registrationOption;
  registrationLogger.fine(QStringLiteral("_validateEntry: registrationOption = ") +
                          optionName(option));
  // Remains false for an option without a case of its own, such as none, and for a phone entry
  // lacking its code or number.
  bool fulfilled = false;
  switch (option) {
    case AccountIdentificationOption::email:
      fulfilled = isValidEmailAddress(_emailAddress);
      break;
    case AccountIdentificationOption::phone: {
      // Without a dial code no number is valid.
      if (_countryCode.isEmpty() || _phoneNumber.isEmpty()) break;
      // An unchecked number never counts as fulfilled.
      _registrationRequirementsFulfilled = false;
      const QString code = _countryCode;
      const QString number = _phoneNumber;
      auto checking = _phoneCheck(code, number);
      fulfilled = co_await std::move(checking);
      // The presenter may have been destroyed during the check, so no member is touched before
      // this test.
      if (!self) co_return;
      break;
    }
    case AccountIdentificationOption::anon:
      fulfilled = _anonymousAllowed;
      break;
    default:
      break;
  }
  // A newer validation has started meanwhile, and the flag is left for it to set.
  if (!_checks.isLatest(ticket)) co_return;
  _registrationRequirementsFulfilled = fulfilled;
  registrationLogger.fine(QStringLiteral("_validateEntry: registrationRequirementsFulfilled = ") +
                          (fulfilled ? QStringLiteral("true") : QStringLiteral("false")));
  redraw();
}

// A phone number needs its country code to be included. For the anonymous option both fields stay
// without a value.
RegistrationRequest RegistrationPresenter::request() const {
  RegistrationRequest request;
  if (!_phoneNumber.isEmpty() && !_countryCode.isEmpty()) {
    request.phone = sanitizedIntlPhoneNumber(_countryCode, _phoneNumber);
  }
  if (!_emailAddress.isEmpty()) request.email = _emailAddress;
  return request;
}

void RegistrationPresenter::_performRegistration() {
  // Also holds back a press while a phone check is still running, since the flag is false until it
  // ends.
  if (!_registrationRequirementsFulfilled) return;
  if (_onRegister) _onRegister(request());
}

}  // namespace mervo
