/*
 * Registers accounts, looks them up on the server, publishes or deletes the own account's data and
 * confirms contact changes by code. A server operation fills a protobuf request, describes the
 * call in a CallSpec and reduces the CallOutcome to a bool, a status or an optional. A
 * registration keeps its account, device and status in one NewAccountService: createNewAccount()
 * makes the account and device if needed, and confirmNewAccount() and saveAccountInfo() refuse to
 * run without them. Confirming also hands the new account's credentials to the shared
 * AuthenticationInterceptor. Saving goes through whichever NewAccountRegistry is installed.
 */
#include "api/account_service.h"

#include "api/account_identifier.h"
#include "api/authentication_interceptor.h"
#include "api/call_frame_impl.h"
#include "api/grpc/account_service_client.h"
#include "api/grpc/confirmation_service_client.h"
#include "functions/package_info.h"
#include "model/account.h"
#include "model/device.h"
#include "net/mervo/pb/account.pb.h"
#include "net/mervo/pb/device.pb.h"

namespace mervo {

namespace {

const Logger accountServiceLogger("AccountService");
const Logger confirmationLogger("ConfirmationService");

// Returned by reference because setInstance() assigns through it. The static is local to the
// function, so it is ready at first use.
std::shared_ptr<NewAccountRegistry>& registrySlot() {
  static std::shared_ptr<NewAccountRegistry> registry;
  return registry;
}

std::string clientSecret() {
  return ApplicationConfiguration::instance().clientSecret().toStdString();
}

bool isBlank(const std::optional<QString>& text) {
  return !text || text->isEmpty();
}

// CreateAccount and GetAccountInfo: no token, only the online flag.
CallSpec accountCallWithoutToken(QString failureLine, LogLevel failureLevel) {
  // ordinaryCall() supplies the common settings, so the two overrides must come after it. Both
  // users of this spec can run before the installation has an account, when there is no token to
  // send.
  CallSpec spec = ordinaryCall(accountServiceLogger, Endpoint::accountServer,
                               std::move(failureLine), failureLevel);
  spec.variant = ChannelVariant::noTokenAccount;
  spec.access = CallAccess::online;
  return spec;
}

pb::AccountIdentificationType wireIdentificationType(AccountIdentificationType type) {
  // Without a default label a compiler can warn about an enumerator that has no case here.
  switch (type) {
    case AccountIdentificationType::phone:
      return pb::ACCOUNT_IDENTIFICATION_TYPE_PHONE;
    case AccountIdentificationType::email:
      return pb::ACCOUNT_IDENTIFICATION_TYPE_EMAIL;
    case AccountIdentificationType::mervoId:
      return pb::ACCOUNT_IDENTIFICATION_TYPE_MERVO_ID;
  }
  return pb::ACCOUNT_IDENTIFICATION_TYPE_UNSPECIFIED;
}

// Builds the update request one field at a time: each encryption is awaited before the next one
// starts, and a field whose encryption yields nothing stays unset instead of being sent empty. The
// parameters are taken by value because the coroutine outlives the call that starts it, and its
// frame keeps the account alive meanwhile.
QCoro::Task<std::optional<pb::UpdateAccountRequest>> profileRequest(
    std::shared_ptr<Account> account, bool withProfileImage,
    std::optional<QStringList> userGuidsToNotify) {
  pb::UpdateAccountRequest request;
  if (userGuidsToNotify) {
    for (const QString& guid : *userGuidsToNotify)
      request.add_notify_user_guids(guid.toStdString());
  }
  auto nickname = account->getEncryptedNickname();
  const std::optional<QByteArray> nicknameCipher = co_await std::move(nickname);
  if (nicknameCipher) request.set_nickname(nicknameCipher->toStdString());
  // Without the flag the image is not even encrypted, and the request leaves its field unset.
  if (withProfileImage) {
    auto image = account->getEncryptedProfileImage();
    const std::optional<QByteArray> imageCipher = co_await std::move(image);
    if (imageCipher) request.set_profile_image(imageCipher->toStdString());
  }
  auto status = account->getEncryptedStatusMessage();
  const std::optional<QByteArray> statusCipher = co_await std::move(status);
  if (statusCipher) request.set_status_message(statusCipher->toStdString());
  auto info = account->getEncryptedAdditionalInfo();
  const std::optional<QByteArray> infoCipher = co_await std::move(info);
  if (infoCipher) request.set_additional_info(infoCipher->toStdString());
  auto publicInfo = account->getEncryptedAdditionalPublicInfo();
  const std::optional<QByteArray> publicInfoCipher = co_await std::move(publicInfo);
  if (publicInfoCipher) request.set_additional_public_info(publicInfoCipher->toStdString());
  co_return request;
}

}  // namespace

// Takes a plain int so that a number this client does not know can still reach the default case.
// createNewAccount() later turns `unspecified` into `failed`, so an unknown number ends as a
// failed registration.
NewAccountStatus newAccountStatusFromWire(int status) {
  switch (status) {
    case pb::ACCOUNT_CREATION_STATUS_UNSPECIFIED:
      return NewAccountStatus::unspecified;
    case pb::ACCOUNT_CREATION_STATUS_CREATED_COMPLETE:
      return NewAccountStatus::createdComplete;
    case pb::ACCOUNT_CREATION_STATUS_CREATED_PENDING_PHONE_CONFIRMATION:
      return NewAccountStatus::createdPendingPhoneConfirmation;
    case pb::ACCOUNT_CREATION_STATUS_CREATED_PENDING_EMAIL_CONFIRMATION:
      return NewAccountStatus::createdPendingEmailConfirmation;
    case pb::ACCOUNT_CREATION_STATUS_INVALID_PHONE:
      return NewAccountStatus::invalidPhone;
    case pb::ACCOUNT_CREATION_STATUS_INVALID_EMAIL:
      return NewAccountStatus::invalidEmail;
    case pb::ACCOUNT_CREATION_STATUS_PHONE_ALREADY_USED:
      return NewAccountStatus::phoneAlreadyUsed;
    case pb::ACCOUNT_CREATION_STATUS_EMAIL_ALREADY_USED:
      return NewAccountStatus::emailAlreadyUsed;
    case pb::ACCOUNT_CREATION_STATUS_PHONE_ALREADY_USED_PENDING_CONFIRMATION:
      return NewAccountStatus::phoneAlreadyUsedPending;
    case pb::ACCOUNT_CREATION_STATUS_EMAIL_ALREADY_USED_PENDING_CONFIRMATION:
      return NewAccountStatus::emailAlreadyUsedPending;
    case pb::ACCOUNT_CREATION_STATUS_FAILED_FOR_OTHER_REASONS:
      return NewAccountStatus::failed;
    default:
      return NewAccountStatus::unspecified;
  }
}

// The pointer does not own the registry. saveAccountInfo() uses it across an await, so the
// installed registry must stay in place until that method has finished.
NewAccountRegistry* NewAccountRegistry::instance() {
  return registrySlot().get();
}

void NewAccountRegistry::setInstance(std::shared_ptr<NewAccountRegistry> registry) {
  registrySlot() = std::move(registry);
}

// ---- NewAccountService

NewAccountService::NewAccountService(std::optional<QString> phone, std::optional<QString> email)
    : _phone(std::move(phone)), _email(std::move(email)) {}

// Makes the account first because the device is created for its GUID. Both stay in locals until
// both exist, so a failure does not leave a new account paired with an old or missing device.
// Exceptions are logged and reported as false.
QCoro::Task<bool> NewAccountService::initializeNewAccount() {
  try {
    auto making = Account::newAccount(_phone, _email);
    std::shared_ptr<Account> account = co_await std::move(making);
    if (!account) co_return false;
    auto makingDevice = Device::newDevice(account->guid());
    std::shared_ptr<Device> device = co_await std::move(makingDevice);
    if (!device) co_return false;
    _account = std::move(account);
    _device = std::move(device);
    co_return true;
  } catch (const std::exception& error) {
    accountServiceLogger.severe(QStringLiteral("initializeNewAccount: ") +
                                QString::fromUtf8(error.what()));
  }
  co_return false;
}

// Runs the registration in order: existence check, account and device, request, then translation
// of the answer. Each exit stores its result in _status before returning it, so status() agrees
// with the returned value.
QCoro::Task<NewAccountStatus> NewAccountService::createNewAccount(bool overwrite) {
  // An overwrite skips the question, as does an attempt with neither phone nor email, where there
  // is nothing to look up.
  if (!overwrite && (!isBlank(_phone) || !isBlank(_email))) {
    auto checking = AccountService::accountExistsOnServer(_email, _phone);
    const bool exists = co_await std::move(checking);
    if (exists) {
      _status =
          isBlank(_phone) ? NewAccountStatus::emailAlreadyUsed : NewAccountStatus::phoneAlreadyUsed;
      co_return NewAccountStatus(_status);
    }
  }
  if (!_account || !_device) {
    auto initializing = initializeNewAccount();
    const bool initialized = co_await std::move(initializing);
    if (!initialized) {
      _status = NewAccountStatus::failed;
      co_return NewAccountStatus(_status);
    }
  }
  _status = NewAccountStatus::unspecified;

  pb::CreateAccountRequest request;
  request.set_application_secret(clientSecret());
  *request.mutable_account() = _account->toPb();
  *request.mutable_device() = _device->toPb();
  request.set_bundle_id(packageNameOrUnknown().toStdString());
  auto call = runCall<AccountServiceClient, pb::CreateAccountRequest, pb::CreateAccountResponse>(
      accountCallWithoutToken(QStringLiteral("createNewAccount: Error: "), LogLevel::Severe),
      std::move(request), &AccountServiceClient::createAccount);
  const CallOutcome<pb::CreateAccountResponse> outcome = co_await std::move(call);
  // An answer that carries no response status is treated like no answer, and its creation status
  // is not read.
  if (!outcome.answered() || !outcome.response.has_response_status()) {
    _status = NewAccountStatus::failed;
    co_return NewAccountStatus(_status);
  }
  const int responseStatus = outcome.responseStatus();
  // A refusal can come as BAD_REQUEST with the reason in the creation status, so that field is
  // read for both codes. BAD_REQUEST with ACCOUNT_CREATION_STATUS_INVALID_PHONE becomes
  // invalidPhone; a response status other than these two becomes failed, whatever the creation
  // status says.
  _status =
      responseStatus == pb::RESPONSE_STATUS_OK || responseStatus == pb::RESPONSE_STATUS_BAD_REQUEST
          ? newAccountStatusFromWire(outcome.response.status())
          : NewAccountStatus::failed;
  accountServiceLogger.info(QStringLiteral("createNewAccount: status = ") + enumLogText(_status));
  switch (_status) {
    case NewAccountStatus::createdComplete:
    case NewAccountStatus::createdPendingPhoneConfirmation:
    case NewAccountStatus::createdPendingEmailConfirmation: {
      const QString accountId = QString::fromStdString(outcome.response.account_id());
      accountServiceLogger.info(QStringLiteral("createNewAccount; id = ") + accountId);
      // The server assigns the account ID, so it is known only now. It has to be set before
      // saveAccountInfo() builds the registry entry from this account.
      _account->setAccountId(accountId);
      break;
    }
    case NewAccountStatus::invalidPhone:
    case NewAccountStatus::invalidEmail:
    case NewAccountStatus::phoneAlreadyUsed:
    case NewAccountStatus::emailAlreadyUsed:
    case NewAccountStatus::phoneAlreadyUsedPending:
    case NewAccountStatus::emailAlreadyUsedPending:
      break;
    // Folds an answer without a usable creation status into `failed`, so a caller does not receive
    // `unspecified` from this method.
    case NewAccountStatus::unspecified:
    case NewAccountStatus::failed:
      _status = NewAccountStatus::failed;
      break;
  }
  co_return NewAccountStatus(_status);
}

// Signs in as the new account and then sends the code. A failure returns false and leaves
// _account, _device and _status as they were, so the user can enter another code.
QCoro::Task<bool> NewAccountService::confirmNewAccount(QString code) {
  if (!_account || !_device) co_return false;
  try {
    // Holding the shared pointer keeps the interceptor alive while restart() is suspended, even if
    // shutdownInstance() runs meanwhile.
    auto interceptor = AuthenticationInterceptor::shared();
    // Must come before restart(), which fetches the token with the credentials stored here. A
    // missing passtoken becomes an empty string, which initialize() counts as incomplete
    // credentials and does not store.
    interceptor->initialize(_account->guid(), ApplicationConfiguration::instance().clientSecret(),
                            _device->guid(), _device->passtoken().value_or(QString()));
    auto restarting = interceptor->restart(QStringLiteral("confirmNewAccount"));
    const bool restarted = co_await std::move(restarting);
    if (!restarted) co_return false;

    pb::AccountConfirmationRequest request;
    request.set_confirmation_code(code.toStdString());
    const auto& tenant = _account->tenant();
    request.set_tenant(tenant && !tenant->isEmpty() ? tenant->toStdString() : "default");
    CallSpec spec = ordinaryCall(
        accountServiceLogger, Endpoint::accountServer,
        QStringLiteral("confirmNewAccount -> Problem confirming the code: "), LogLevel::Info);
    spec.access = CallAccess::online;
    auto call = runCall<AccountServiceClient, pb::AccountConfirmationRequest,
                        pb::AccountConfirmationResponse>(spec, std::move(request),
                                                         &AccountServiceClient::confirmAccount);
    CallOutcome<pb::AccountConfirmationResponse> outcome = co_await std::move(call);
    pb::AccountConfirmationResponse response = outcome.response;
    // The outcome is mapped onto a response so that the log line and the test below handle all
    // cases alike. Setting confirmed to false as well keeps a failed call from passing for a
    // confirmation.
    if (outcome.state == CallState::noAccess) {
      response.set_response_status(pb::RESPONSE_STATUS_SERVICE_UNAVAILABLE);
      response.set_confirmed(false);
    } else if (!outcome.answered()) {
      response.set_response_status(pb::RESPONSE_STATUS_INTERNAL_ERROR);
      response.set_confirmed(false);
    }
    accountServiceLogger.info(QStringLiteral("confirmNewAccount: response = ") +
                              messageText(response));
    if (response.response_status() == pb::RESPONSE_STATUS_OK && response.confirmed()) {
      _status = NewAccountStatus::createdComplete;
      co_return true;
    }
  } catch (const std::exception&) {
    accountServiceLogger.info(
        QStringLiteral("confirmNewAccount: Problem confirming the code, try again."));
  }
  co_return false;
}

// Creates the local entry first, because the registry step needs it. A missing account, device or
// registry gives none, as does a failed step.
QCoro::Task<std::optional<AccountInfo>> NewAccountService::saveAccountInfo() {
  NewAccountRegistry* registry = NewAccountRegistry::instance();
  if (!_account || !_device || !registry) co_return std::nullopt;
  auto creating = registry->createAccountInfoFromAccount(_account, _device);
  std::optional<AccountInfo> info = co_await std::move(creating);
  if (!info) co_return std::nullopt;
  // Passes a copy, because the entry is still needed for the return value.
  auto adding = registry->addNewAccount(*info);
  const bool added = co_await std::move(adding);
  if (!added) co_return std::nullopt;
  co_return info;
}

// ---- AccountService

QCoro::Task<bool> AccountService::accountExistsOnServer(std::optional<QString> email,
                                                        std::optional<QString> phone) {
  // An absent value becomes an empty string, as does one made of spaces only, so the isEmpty()
  // tests below cover both.
  const QString mail =
      email ? normalizedAccountIdentifier(AccountIdentificationType::email, *email) : QString();
  const QString number =
      phone ? normalizedAccountIdentifier(AccountIdentificationType::phone, *phone) : QString();
  if (mail.isEmpty() && number.isEmpty()) {
    accountServiceLogger.warning(
        QStringLiteral("accountExistsOnServer: No valid phone or email given!"));
    co_return false;
  }
  const bool byEmail = !mail.isEmpty();
  const QString salt = ApplicationConfiguration::instance().tenant().salt();
  const AccountIdentificationType type =
      byEmail ? AccountIdentificationType::email : AccountIdentificationType::phone;
  const QString identifier = byEmail ? mail : number;
  auto hashing = accountIdentifierForLookup(type, identifier, salt);
  const std::optional<QString> hash = co_await std::move(hashing);
  // False here means that the question could not be asked, so a caller cannot read false as proof
  // that the address or number is free.
  if (!hash) {
    accountServiceLogger.severe(
        QStringLiteral("accountExistsOnServer Error: no bcrypt text for the salt ") + salt);
    co_return false;
  }
  auto asking = getAccountInfo(*hash, type);
  const std::optional<ServerAccountInfo> found = co_await std::move(asking);
  co_return found.has_value();
}

// Expects identificationData in the form that accountIdentifierForLookup() returns, because the
// text is sent unchanged. None covers a failed call, an answer that is not OK and an account
// without an RSA key alike.
QCoro::Task<std::optional<ServerAccountInfo>> AccountService::getAccountInfo(
    QString identificationData, AccountIdentificationType type) {
  pb::AccountInfoRequest request;
  request.set_application_secret(clientSecret());
  request.set_identification_type(wireIdentificationType(type));
  request.set_identification_data(identificationData.toStdString());
  request.set_bundle_id(packageNameOrUnknown().toStdString());
  auto call = runCall<AccountServiceClient, pb::AccountInfoRequest, pb::AccountInfoResponse>(
      accountCallWithoutToken(QStringLiteral("getAccountInfo -> failed: "), LogLevel::Info),
      std::move(request), &AccountServiceClient::getAccountInfo);
  const CallOutcome<pb::AccountInfoResponse> outcome = co_await std::move(call);
  if (!outcome.answered()) co_return std::nullopt;
  accountServiceLogger.info(
      QStringLiteral("Response: ") +
      wire::responseStatusName(static_cast<pb::ResponseStatus>(outcome.responseStatus())));
  if (!outcome.isOk()) co_return std::nullopt;
  const pb::AccountInfo& info = outcome.response.account_info();
  // The first RSA key is used; keys of other types before it are passed over and later ones are
  // not looked at.
  for (const pb::Key& key : info.public_keys()) {
    if (key.type() != pb::Key::KEY_TYPE_RSA) continue;
    const QString xml = QString::fromUtf8(QByteArray::fromStdString(key.data()));
    accountServiceLogger.info(QStringLiteral("getAccountInfo: rsaPublicKeyXml = ") + xml);
    co_return ServerAccountInfo{QString::fromStdString(info.guid()),
                                QString::fromStdString(info.tenant_id()), xml};
  }
  co_return std::nullopt;
}

// Hands runBuiltCall() a builder instead of a finished request, because the profile fields must
// first be encrypted asynchronously. A null account is refused before a call is prepared.
QCoro::Task<bool> AccountService::updateAccount(std::shared_ptr<Account> account,
                                                bool withProfileImage,
                                                std::optional<QStringList> userGuidsToNotify) {
  if (!account) co_return false;
  RequestBuilder<pb::UpdateAccountRequest> build = [account, withProfileImage,
                                                    userGuidsToNotify]() {
    // The lambda is not a coroutine itself: it copies its captures into the parameters of
    // profileRequest(), so the task it returns does not depend on the lambda.
    return profileRequest(account, withProfileImage, userGuidsToNotify);
  };
  auto call =
      runBuiltCall<AccountServiceClient, pb::UpdateAccountRequest, pb::UpdateAccountResponse>(
          ordinaryCall(accountServiceLogger, Endpoint::accountServer,
                       QStringLiteral("updateAccount: Failed: ")),
          build, &AccountServiceClient::updateAccount);
  CallOutcome<pb::UpdateAccountResponse> outcome = co_await std::move(call);
  auto settled =
      answeredOk(&accountServiceLogger, std::move(outcome), QStringLiteral("updateAccount"));
  const bool done = co_await std::move(settled);
  co_return done;
}

QCoro::Task<bool> AccountService::deleteProfileImage(QStringList userGuidsToNotify) {
  pb::DeleteProfileImageRequest request;
  for (const QString& guid : userGuidsToNotify) request.add_notify_user_guids(guid.toStdString());
  auto call =
      runCall<AccountServiceClient, pb::DeleteProfileImageRequest, pb::DeleteProfileImageResponse>(
          ordinaryCall(accountServiceLogger, Endpoint::accountServer,
                       QStringLiteral("deleteProfileImage -> failed: "), LogLevel::Info),
          std::move(request), &AccountServiceClient::deleteProfileImage);
  CallOutcome<pb::DeleteProfileImageResponse> outcome = co_await std::move(call);
  auto settled =
      answeredOk(&accountServiceLogger, std::move(outcome), QStringLiteral("deleteProfileImage"));
  const bool done = co_await std::move(settled);
  co_return done;
}

// Sends an empty request and reports whether the server accepted it. Nothing local is removed
// here, so clearing this installation's data is up to the caller.
QCoro::Task<bool> AccountService::deleteAccount() {
  auto call = runCall<AccountServiceClient, pb::Empty, pb::DeleteAccountResponse>(
      ordinaryCall(accountServiceLogger, Endpoint::accountServer,
                   QStringLiteral("AccountService::deleteAccount -> failed: "), LogLevel::Info),
      pb::Empty(), &AccountServiceClient::deleteAccount);
  CallOutcome<pb::DeleteAccountResponse> outcome = co_await std::move(call);
  auto settled =
      answeredOk(&accountServiceLogger, std::move(outcome), QStringLiteral("deleteAccount"));
  const bool done = co_await std::move(settled);
  co_return done;
}

// ---- ConfirmationService

QCoro::Task<bool> ConfirmationService::requestConfirmationCode(QString contactInfo,
                                                               SearchType type) {
  // Stops before a call is made, so a code ID from an earlier request is kept.
  if (contactInfo.isEmpty()) co_return false;
  pb::SendContactConfirmationCodeRequest request;
  request.set_contact_info(contactInfo.toStdString());
  request.set_contact_type(toWireSearchType(type));
  request.set_language("en");
  auto call = runCall<ContactConfirmationServiceClient, pb::SendContactConfirmationCodeRequest,
                      pb::SendContactConfirmationCodeResponse>(
      ordinaryCall(confirmationLogger, Endpoint::confirmationServer,
                   QStringLiteral("ConfirmationService: requestConfirmationCode failed: "),
                   LogLevel::Info),
      std::move(request), &ContactConfirmationServiceClient::sendContactConfirmationCode);
  const CallOutcome<pb::SendContactConfirmationCodeResponse> outcome = co_await std::move(call);
  if (!outcome.answered()) co_return false;
  // Kept for confirmConfirmationCode(), which falls back to it when the caller passes no ID. A
  // call without an answer returns earlier and leaves the previous ID in place.
  _confirmationCodeId = QString::fromStdString(outcome.response.confirmation_code_id());
  co_return outcome.isOk();
}

QCoro::Task<bool> ConfirmationService::confirmConfirmationCode(QString code,
                                                               std::optional<QString> codeId,
                                                               SearchType type) {
  pb::ConfirmContactRequest request;
  request.set_confirmation_code(code.toStdString());
  // An ID given by the caller wins over the stored one. With neither, the field stays unset and
  // the request still goes out.
  if (const auto id = codeId ? codeId : _confirmationCodeId) {
    request.set_conformation_code_id(id->toStdString());
  }
  request.set_contact_type(toWireSearchType(type));
  auto call = runCall<ContactConfirmationServiceClient, pb::ConfirmContactRequest,
                      pb::ConfirmContactResponse>(
      ordinaryCall(confirmationLogger, Endpoint::confirmationServer,
                   QStringLiteral("ConfirmationService: confirmConfirmationCode failed: "),
                   LogLevel::Info),
      std::move(request), &ContactConfirmationServiceClient::confirmContact);
  const CallOutcome<pb::ConfirmContactResponse> outcome = co_await std::move(call);
  co_return outcome.isOk();
}

}  // namespace mervo
