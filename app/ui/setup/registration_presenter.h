// The registration entry: how the new account is identified (phone, e-mail or anonymous), the
// entry of that way and whether the registration can start. Only the check started last decides.
#pragma once

#include "ui/kernel/frame_scheduler.h"
#include "ui/shared/form_checks.h"
#include "ui/shared/identity_fields.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mervo {

// What the registration hands to the creation page.
struct RegistrationRequest {
  std::optional<QString> phone;
  std::optional<QString> email;
};

class RegistrationPresenter : public Presenter {
  Q_OBJECT

 public:
  using PhoneCheck = std::function<QCoro::Task<bool>(QString, QString)>;

  // Without a check, ovIsValidPhone; `anonymousAllowed` as the configuration says.
  explicit RegistrationPresenter(bool anonymousAllowed, PhoneCheck phoneCheck = {},
                                 QObject* parent = nullptr);

  static QList<AccountIdentificationOption> offeredOptions(bool anonymousAllowed);
  QList<AccountIdentificationOption> offeredOptions() const {
    return offeredOptions(_anonymousAllowed);
  }
  bool anonymousAllowed() const { return _anonymousAllowed; }

  AccountIdentificationOption registrationOption() const { return _registrationOption; }
  const QString& phoneNumber() const { return _phoneNumber; }
  const QString& countryCode() const { return _countryCode; }
  const QString& emailAddress() const { return _emailAddress; }
  bool requirementsFulfilled() const { return _registrationRequirementsFulfilled; }
  // The text of the registration entry.
  QString entryText() const;

  void _accountOptionSelected(AccountIdentificationOption option);
  void _phoneNumberEntered(const QString& countryCode, const QString& number);
  void _emailEntered(const QString& text);
  // Sets the requirements flag by the option; the phone check ends later, and only the newest
  // check counts.
  QCoro::Task<> _validateEntry();
  // What the registration starts with.
  RegistrationRequest request() const;
  // Hands the request on when the requirements hold.
  void _performRegistration();
  void setOnRegister(std::function<void(RegistrationRequest)> onRegister) {
    _onRegister = std::move(onRegister);
  }

 private:
  void validate();

  bool _anonymousAllowed;
  PhoneCheck _phoneCheck;
  std::function<void(RegistrationRequest)> _onRegister;
  AccountIdentificationOption _registrationOption = AccountIdentificationOption::none;
  QString _phoneNumber;
  QString _countryCode;
  QString _emailAddress;
  bool _registrationRequirementsFulfilled = false;
  LatestCheckGuard _checks;
};

}  // namespace mervo
