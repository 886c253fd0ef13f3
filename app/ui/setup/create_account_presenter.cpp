/*
 * Decides what the account creation page says and offers, and runs the attempts to create the
 * account. Free functions map a service status to a text, to the controls below it and to whether
 * confirmation comes next. The presenter applies them to the service's status, except while an
 * attempt runs, when the status and text from its start stay in place. The first attempt, a retry
 * and an overwrite all pass through _tryCreateAccount, which ends in a rebuild or in the move to
 * confirmation.
 */
#include "ui/setup/create_account_presenter.h"

#include "functions/enum_names.h"
#include "generated/l10n/l10n.h"

#include <QPointer>

namespace mervo {

std::optional<QString> createAccountMessage(NewAccountStatus status,
                                            const std::optional<QString>& previous) {
  const auto s = l10n::S::current();
  // The error code after the text's colon: the status's name.
  const auto serverError = [&s](NewAccountStatus st) {
    return s->unknownServerErrorMessage() + QLatin1Char(' ') + enumName(st);
  };
  switch (status) {
    case NewAccountStatus::unspecified:
      // Keeps a text that is already shown; the "creating" text fills in only when there is none
      // yet.
      return previous ? previous : std::optional<QString>(s->creatingAccountMessage());
    case NewAccountStatus::createdComplete:
      return s->accountCreationSuccessFullMessage();
    case NewAccountStatus::createdPendingPhoneConfirmation:
    case NewAccountStatus::createdPendingEmailConfirmation:
      // An empty text, not an absent one: it clears the previous message, which returning nothing
      // in particular would not express.
      return QString();
    case NewAccountStatus::invalidPhone:
      return s->invalidMobilePhoneNumberMessage();
    case NewAccountStatus::invalidEmail:
      return s->invalidEmailAddressMessage();
    case NewAccountStatus::phoneAlreadyUsed:
      return s->mobilePhoneNumberAlreadyUsedMessage();
    case NewAccountStatus::emailAlreadyUsed:
      return s->emailAddressAlreadyUsedMessage();
    case NewAccountStatus::phoneAlreadyUsedPending:
    case NewAccountStatus::emailAlreadyUsedPending:
    case NewAccountStatus::failed:
      return serverError(status);
  }
  // Reached only by a value outside the cases above, which keeps the old text.
  return previous;
}

// Invalid phone or email and the pending statuses fall to nothing: no retry or overwrite is
// offered for them.
CreateAccountBelow createAccountBelow(NewAccountStatus status) {
  switch (status) {
    case NewAccountStatus::unspecified:
      return CreateAccountBelow::progress;
    case NewAccountStatus::createdComplete:
      return CreateAccountBelow::customizeAccount;
    case NewAccountStatus::phoneAlreadyUsed:
    case NewAccountStatus::emailAlreadyUsed:
      return CreateAccountBelow::restoreAndOverwrite;
    case NewAccountStatus::failed:
      return CreateAccountBelow::retry;
    default:
      return CreateAccountBelow::nothing;
  }
}

bool opensConfirmation(NewAccountStatus status) {
  return status == NewAccountStatus::createdPendingPhoneConfirmation ||
         status == NewAccountStatus::createdPendingEmailConfirmation ||
         status == NewAccountStatus::phoneAlreadyUsedPending ||
         status == NewAccountStatus::emailAlreadyUsedPending;
}

CreateAccountPresenter::CreateAccountPresenter(std::shared_ptr<NewAccountService> service,
                                               QObject* parent)
    : Presenter(parent), _service(std::move(service)) {}

// After a failure, a retry keeps showing failed and so keeps its button in place, disabled through
// attemptButtonsEnabled(), even if the service changes its status meanwhile.
NewAccountStatus CreateAccountPresenter::shownStatus() const {
  return _attemptRunning ? _attemptStatus : _service->status();
}

void CreateAccountPresenter::_updateMessage() {
  // A running attempt keeps the text it started with.
  if (_attemptRunning) return;
  _message = createAccountMessage(_service->status(), _message);
}

QCoro::Task<> CreateAccountPresenter::_createInitial() {
  // The flag is never cleared, so the automatic attempt happens once per presenter however often
  // this is called.
  if (_creationStarted) co_return;
  _creationStarted = true;
  QPointer<CreateAccountPresenter> self(this);
  std::shared_ptr<NewAccountService> service = _service;
  // Initializing counts as part of the attempt: with unspecified as the shown status, the page
  // shows progress throughout.
  _attemptRunning = true;
  _attemptStatus = NewAccountStatus::unspecified;
  auto initializing = service->initializeNewAccount();
  const bool initialized = co_await std::move(initializing);
  if (!self) co_return;
  // Must be cleared before _tryCreateAccount, which returns at once while an attempt is marked as
  // running.
  _attemptRunning = false;
  if (!initialized) {
    service->setStatus(NewAccountStatus::failed);
    rebuild();
    co_return;
  }
  auto trying = _tryCreateAccount(false);
  co_await std::move(trying);
}

QCoro::Task<> CreateAccountPresenter::_tryCreateAccount(bool overwrite) {
  // One attempt at a time: a second would overwrite what the first moved on with.
  if (_attemptRunning) co_return;
  QPointer<CreateAccountPresenter> self(this);
  std::shared_ptr<NewAccountService> service = _service;
  // Taken before the service starts work, so it is the status the page was showing and not one set
  // during the attempt.
  _attemptStatus = service->status();
  _attemptRunning = true;
  rebuild();
  auto creating = service->createNewAccount(overwrite);
  const NewAccountStatus status = co_await std::move(creating);
  if (!self) co_return;
  _attemptRunning = false;
  // The confirmation page takes over, so no rebuild is asked for. Without a callback the page is
  // rebuilt in place instead.
  if (opensConfirmation(status) && _onConfirmation) {
    _onConfirmation();
    co_return;
  }
  rebuild();
}

QCoro::Task<> CreateAccountPresenter::retry() {
  // Checked here as well as in _tryCreateAccount, because the text is replaced first and a running
  // attempt must keep its own.
  if (_attemptRunning) co_return;
  // Replaces the failure text by hand: _updateMessage leaves the message alone once the attempt is
  // running.
  _message = l10n::S::current()->creatingAccountMessage();
  auto trying = _tryCreateAccount(false);
  co_await std::move(trying);
}

// Sets no text of its own, so the "already used" message stays until the attempt ends.
QCoro::Task<> CreateAccountPresenter::overwrite() {
  auto trying = _tryCreateAccount(true);
  co_await std::move(trying);
}

QCoro::Task<> CreateAccountPresenter::customizeAccount() {
  // Does nothing while an earlier call is still finalizing or before setFinalize has supplied the
  // work.
  if (_finalizing || !_finalize) co_return;
  QPointer<CreateAccountPresenter> self(this);
  _finalizing = true;
  rebuild();
  auto finalizing = _finalize();
  const bool replaced = co_await std::move(finalizing);
  if (!self) co_return;
  _finalizing = false;
  // Only a failure needs the page again, with its button enabled; on success it has been replaced.
  if (!replaced) rebuild();
}

}  // namespace mervo
