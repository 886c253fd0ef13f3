/*
 * Runs both sides of a device coupling against the coupling server. The existing device
 * initialises the coupling with an encrypted TAN, waits for a new device's request, and then
 * accepts or cancels; the new device sends its request, collects the coupling data and finally
 * registers itself. Both sides derive the same transaction identifier from the TAN, the account
 * GUID and the account's public key, and that identifier ties the calls together. The derivations
 * and signatures come from the installed CouplingFunctions, the one piece of shared state, so it
 * must be set before these operations can succeed. Failures come back as result values.
 */
#include "api/coupling_service.h"

#include "api/call_frame_impl.h"
#include "api/grpc/coupling_service_client.h"
#include "functions/clock.h"
#include "functions/date_functions.h"
#include "functions/functions.h"
#include "functions/json.h"
#include "functions/package_info.h"
#include "model/account.h"
#include "model/device.h"
#include "model/identity_services.h"
#include "security/rsa_crypto.h"
#include "state/device_state.h"

namespace mervo {

namespace {

const Logger couplingServiceLogger("CouplingService");

// A function-local static is constructed on first use, so the slot exists however early it is
// asked for, and it starts out null.
std::shared_ptr<CouplingFunctions>& functionsSlot() {
  static std::shared_ptr<CouplingFunctions> functions;
  return functions;
}

// Common settings of the coupling calls. The existing device's calls pass withToken as true, the
// new device's pass false. Because the built-in access check is switched off here, a new wrapper
// has to test for itself: the existing device's wrappers await haveCallAccess, the new device's
// look at the online state.
CallSpec couplingCall(QString failureLine, LogLevel failureLevel, bool withToken,
                      ChannelVariant variant = ChannelVariant::coupling) {
  CallSpec spec = ordinaryCall(couplingServiceLogger, Endpoint::couplingServer,
                               std::move(failureLine), failureLevel);
  spec.variant = variant;
  // Each wrapper checks its own precondition first.
  spec.access = CallAccess::none;
  spec.withToken = withToken;
  return spec;
}

// Used for log lines only. Protobuf gives an empty name for a number that the enum does not know,
// so the log text may end in nothing.
QString typeName(pb::RequestCouplingResponseType type) {
  return QString::fromStdString(pb::RequestCouplingResponseType_Name(type));
}

// Fills the three outcome fields and leaves the device fields unset. waitForCouplingRequest also
// starts its successful result from it, with `accepted` and `noError`.
CouplingRequest refused(CouplingResponseType type, CouplingRequestError error,
                        std::optional<QString> exception = std::nullopt) {
  CouplingRequest request;
  request.type = type;
  request.error = error;
  request.exception = std::move(exception);
  return request;
}

// Leaves the data fields unset. Despite the name, requestCoupling builds its successful result on
// it as well and then adds the data.
CouplingData failedData(CouplingResponseType type,
                        std::optional<QString> exception = std::nullopt) {
  CouplingData data;
  data.type = type;
  data.exception = std::move(exception);
  return data;
}

// Goes into the new device's requests, which are the ones sent without a token.
std::string secret() {
  return ApplicationConfiguration::instance().clientSecret().toStdString();
}

// The new device as the existing device will see it, keys in this order.
QString applicationDataOf(const Device& device) {
  Json data = Json::object();
  data["deviceGuid"] = device.guid().toStdString();
  // The name is free text, so its UTF-8 bytes travel as Base64: "Büro" becomes "QsO8cm8=". Whoever
  // reads this JSON has to decode this one value, while the others are plain. A device without a
  // name, system or version still gets the key, with an empty string.
  data["deviceName"] = device.name().value_or(QString()).toUtf8().toBase64().toStdString();
  data["deviceOs"] = device.clientOs().value_or(QString()).toStdString();
  data["appVersion"] = device.clientVersion().value_or(QString()).toStdString();
  return toJsonText(data);
}

// The caller gets the initialize step's channel before the call goes out.
QCoro::Task<> handChannel(CouplingChannelCallback onChannel,
                          std::weak_ptr<ServiceChannel> channel) {
  couplingServiceLogger.info(QStringLiteral("\tcalling initialize"));
  // Calling an empty std::function would throw, so a caller that wants no channel may pass none.
  if (!onChannel) co_return;
  auto handing = onChannel(std::move(channel));
  co_await std::move(handing);
}

// The same hand-over for the wait step, without the log line. The weak pointer lets the caller
// reach the channel but does not keep it alive.
QCoro::Task<> handWaitChannel(CouplingChannelCallback onChannel,
                              std::weak_ptr<ServiceChannel> channel) {
  if (!onChannel) co_return;
  auto handing = onChannel(std::move(channel));
  co_await std::move(handing);
}

// The result holds a value even for an empty field: a text that the server left out arrives as "",
// not as none.
std::optional<QString> textOf(const std::string& value) {
  return QString::fromStdString(value);
}

}  // namespace

// networkError, applicationError and noKek never come from here; the client sets them itself for
// failures that it detects.
CouplingResponseType couplingResponseFromWire(int type) {
  switch (type) {
    case pb::REQUEST_COUPLING_RESPONSE_TYPE_ACCEPTED:
      return CouplingResponseType::accepted;
    case pb::REQUEST_COUPLING_RESPONSE_TYPE_TOO_MANY_DEVICES:
      return CouplingResponseType::tooManyDevices;
    case pb::REQUEST_COUPLING_RESPONSE_TYPE_CANCELED:
      return CouplingResponseType::canceled;
    case pb::REQUEST_COUPLING_RESPONSE_TYPE_INVALID_TAN:
      return CouplingResponseType::invalidTan;
    case pb::REQUEST_COUPLING_RESPONSE_TYPE_OTHER:
      return CouplingResponseType::other;
    default:
      return CouplingResponseType::unspecified;
  }
}

// The pointer does not own the object, and the wrappers keep it across their awaits. The instance
// must therefore stay installed while one of them is running.
CouplingFunctions* CouplingFunctions::instance() {
  return functionsSlot().get();
}

// Replaces the earlier instance and drops the slot's hold on it; a null pointer uninstalls it,
// after which the wrappers that need it stop early.
void CouplingFunctions::setInstance(std::shared_ptr<CouplingFunctions> functions) {
  functionsSlot() = std::move(functions);
}

// ---- existing device

QCoro::Task<CouplingRequest> CouplingService::waitForCouplingRequest(
    CouplingChannelCallback onChannel, QString tan, DateTime tanCreated) {
  // The local preconditions come first, each with its own error value where there is one, so
  // nothing is sent unless the account, its keys and the functions are at hand.
  auto checking = detail::haveCallAccess(CallAccess::backend);
  const bool access = co_await std::move(checking);
  if (!access)
    co_return refused(CouplingResponseType::applicationError, CouplingRequestError::otherError);

  couplingServiceLogger.info(QStringLiteral("WaitForCoupling === BEGIN ==="));
  // The shared pointer keeps this account alive across the awaits below, even if the current
  // account changes meanwhile.
  const std::shared_ptr<Account> account = currentAccount();
  if (!account) {
    couplingServiceLogger.warning(QStringLiteral("waitForCouplingRequest: No account"));
    co_return refused(CouplingResponseType::applicationError, CouplingRequestError::noAccount);
  }
  const std::optional<QString> publicKeyXml = account->rsaPublicKeyXml();
  if (!publicKeyXml) {
    couplingServiceLogger.warning(QStringLiteral("waitForCouplingRequest: No public key"));
    co_return refused(CouplingResponseType::applicationError, CouplingRequestError::noPublicKey);
  }
  const std::shared_ptr<RsaCrypto> accountCrypto = account->rsaCrypto();
  if (!accountCrypto) {
    couplingServiceLogger.warning(QStringLiteral("waitForCouplingRequest: No RsaCrypto"));
    co_return refused(CouplingResponseType::applicationError, CouplingRequestError::noRsaCrypto);
  }
  CouplingFunctions* functions = CouplingFunctions::instance();
  if (!functions) {
    couplingServiceLogger.warning(QStringLiteral("waitForCouplingRequest: No coupling functions"));
    co_return refused(CouplingResponseType::applicationError, CouplingRequestError::otherError);
  }

  QString encryptedTan;
  // Encryption can fail in two ways, by giving none or by throwing. Both end as noEncryptedTan,
  // but only the exception has a text to pass on.
  try {
    const std::optional<QByteArray> wrapped = account->encryptAsym(tan.toUtf8());
    if (!wrapped) {
      couplingServiceLogger.warning(QStringLiteral("waitForCouplingRequest: TAN not encrypted"));
      co_return refused(CouplingResponseType::applicationError,
                        CouplingRequestError::noEncryptedTan);
    }
    encryptedTan = ovByteListToBase64String(*wrapped);
  } catch (const std::exception& error) {
    couplingServiceLogger.warning(QStringLiteral("waitForCouplingRequest: TAN not encrypted: ") +
                                  QString::fromUtf8(error.what()));
    co_return refused(CouplingResponseType::applicationError, CouplingRequestError::noEncryptedTan,
                      QString::fromUtf8(error.what()));
  }

  // requestCoupling on the new device feeds the same three values in, so both sides name the same
  // coupling without having to exchange the identifier.
  auto deriving = functions->couplingTransactionId(tan, account->guid(), *publicKeyXml);
  const QString transactionId = co_await std::move(deriving);
  const QString tanTimestamp = ovDateTimeToTorvik(tanCreated);
  const QString applicationData = QStringLiteral("{}");
  // The signature is computed over the very strings that go into the request below. Encrypting the
  // TAN or formatting the time a second time could give a different text than the signed one, so
  // keep using these variables.
  const std::optional<QString> signature = functions->initializeCouplingSignature(
      transactionId, encryptedTan, tanTimestamp, *accountCrypto);

  pb::InitializeCouplingRequest initialize;
  initialize.set_transaction_id(transactionId.toStdString());
  initialize.set_tan_timestamp(tanTimestamp.toStdString());
  initialize.set_tan(encryptedTan.toStdString());
  if (signature) initialize.set_signature(signature->toStdString());
  initialize.set_application_data(applicationData.toStdString());

  CallSpec initializeSpec =
      couplingCall(QStringLiteral("InitializeCoupling Error: "), LogLevel::Severe, true);
  // onChannel is captured by copy and handChannel takes its parameters by value, so the coroutine
  // frame owns what it needs while it is suspended.
  initializeSpec.onChannel = [onChannel](std::weak_ptr<ServiceChannel> channel) {
    return handChannel(onChannel, std::move(channel));
  };
  auto initializing =
      runCall<CouplingServiceClient, pb::InitializeCouplingRequest, pb::InitializeCouplingResponse>(
          initializeSpec, std::move(initialize), &CouplingServiceClient::initializeCoupling);
  const CallOutcome<pb::InitializeCouplingResponse> initialized = co_await std::move(initializing);
  // Without an answer there is no coupling type to translate, so the outcome is networkError with
  // the text of the call error.
  if (!initialized.answered()) {
    co_return refused(CouplingResponseType::networkError, CouplingRequestError::otherError,
                      initialized.errorText());
  }
  const auto initializeType = initialized.response.coupling_response();
  // Both the general status and the coupling type must be good. With OK and TOO_MANY_DEVICES, for
  // example, the caller gets tooManyDevices, and initializeCouplingError tells it which step
  // failed.
  if (!initialized.isOk() || initializeType != pb::REQUEST_COUPLING_RESPONSE_TYPE_ACCEPTED) {
    couplingServiceLogger.severe(QStringLiteral("initializeCoupling failed: ") +
                                 wire::responseStatusName(initialized.responseStatus()) +
                                 QStringLiteral(", ") + typeName(initializeType));
    co_return refused(couplingResponseFromWire(initializeType),
                      CouplingRequestError::initializeCouplingError);
  }
  // The 300 seconds of kTanLifetime count from the accepted initialisation. If the clock stands at
  // 1,000,000 ms here, the deadline is 1,300,000 ms.
  const qint64 waitDeadlineMs =
      Clock::instance().nowMsSinceEpoch() +
      std::chrono::duration_cast<std::chrono::milliseconds>(kTanLifetime).count();

  pb::WFCRRequest wait;
  wait.set_transaction_id(transactionId.toStdString());
  // The request is captured by copy and copied again on each run, so a repeated wait sends the
  // full request. Moving it out would leave later rounds with an emptied one.
  RequestBuilder<pb::WFCRRequest> build = [wait]() {
    couplingServiceLogger.info(QStringLiteral("\tcalling waitForCouplingRequest"));
    return detail::readyRequest<pb::WFCRRequest>(wait);
  };
  // The wait's channel is handed over too: it opens only once the initialisation is accepted,
  // which tells the caller that a new device may now ask.
  CallSpec waitSpec =
      couplingCall(QStringLiteral("WaitForCoupliongRequest Error = "), LogLevel::Warning, true);
  waitSpec.onChannel = [onChannel](std::weak_ptr<ServiceChannel> channel) {
    return handWaitChannel(onChannel, std::move(channel));
  };
  // Declared outside the loop because the last round's outcome is evaluated after it.
  std::optional<CallOutcome<pb::WFCRResponse>> outcome;
  while (true) {
    auto waiting = runBuiltCall<CouplingServiceClient, pb::WFCRRequest, pb::WFCRResponse>(
        waitSpec, build, &CouplingServiceClient::waitForCouplingRequest);
    outcome = co_await std::move(waiting);
    // Only a timed-out call before the deadline leads to another round; an answer or a different
    // error ends the loop at once. With a deadline of 1,300,000 ms, a timeout at 1,240,000 waits
    // again and one at 1,300,000 stops. The clock is read only after a round, so the last one may
    // run past the deadline.
    if (outcome->answered() ||
        outcome->status.error_code() != grpc::StatusCode::DEADLINE_EXCEEDED ||
        Clock::instance().nowMsSinceEpoch() >= waitDeadlineMs) {
      break;
    }
    couplingServiceLogger.info(QStringLiteral("\twill continue waiting, it was a timeout"));
  }
  // The loop assigns the outcome before it can break, so there is a value here.
  const CallOutcome<pb::WFCRResponse>& waited = *outcome;
  // A wait that used up the deadline also lands here: the final timeout is reported as
  // networkError.
  if (!waited.answered()) {
    co_return refused(CouplingResponseType::networkError, CouplingRequestError::otherError,
                      waited.errorText());
  }
  const pb::WFCRResponse& answer = waited.response;
  // The same double test as after the initialisation; the error value is what tells the two steps
  // apart.
  if (!waited.isOk() || answer.coupling_response() != pb::REQUEST_COUPLING_RESPONSE_TYPE_ACCEPTED) {
    couplingServiceLogger.severe(QStringLiteral("waitForCouplingRequest failed: ") +
                                 wire::responseStatusName(waited.responseStatus()) +
                                 QStringLiteral(", ") + messageText(answer));
    co_return refused(couplingResponseFromWire(answer.coupling_response()),
                      CouplingRequestError::waitForCouplingRequestError);
  }
  // From here on the five device fields are set, though each may be an empty string.
  CouplingRequest request = refused(CouplingResponseType::accepted, CouplingRequestError::noError);
  request.deviceGuid = textOf(answer.device_guid());
  request.deviceName = textOf(answer.device_name());
  request.devicePublicKeyXml = textOf(answer.device_public_key_xml());
  request.deviceOs = textOf(answer.device_os());
  request.appVersion = textOf(answer.app_version());
  co_return request;
}

// Only copies finished values into the request; encrypting and signing are up to the caller. The
// seven parameters have the same type, so the compiler will not notice two that were swapped, and
// their order differs from that of the setters below.
QCoro::Task<bool> CouplingService::acceptCoupling(QString syncData, QString kekIv, QString kek,
                                                  QString devicePublicKeyXml,
                                                  QString deviceKeySignature, QString signature,
                                                  QString transactionId) {
  auto checking = detail::haveCallAccess(CallAccess::backend);
  const bool access = co_await std::move(checking);
  if (!access) co_return false;
  pb::AcceptCouplingRequest request;
  request.set_transaction_id(transactionId.toStdString());
  request.set_device_public_key_xml(devicePublicKeyXml.toStdString());
  request.set_kek(kek.toStdString());
  request.set_sync_data(syncData.toStdString());
  request.set_device_key_sig(deviceKeySignature.toStdString());
  request.set_kek_iv(kekIv.toStdString());
  request.set_application_data("{}");
  request.set_signature(signature.toStdString());
  couplingServiceLogger.info(QStringLiteral("acceptCoupling"));
  auto call = runCall<CouplingServiceClient, pb::AcceptCouplingRequest, pb::Empty>(
      couplingCall(QStringLiteral("AcceptCoupling Error = "), LogLevel::Warning, true),
      std::move(request), &CouplingServiceClient::acceptCoupling);
  const CallOutcome<pb::Empty> outcome = co_await std::move(call);
  // The response type is pb::Empty and carries no coupling type, so having an answer is what
  // counts as success.
  co_return outcome.answered();
}

QCoro::Task<> CouplingService::cancelCoupling(QString tan) {
  const std::shared_ptr<Account> account = currentAccount();
  // A missing account turns into a missing key, so the test below covers both and the account can
  // be dereferenced after it.
  const std::optional<QString> publicKeyXml = account ? account->rsaPublicKeyXml() : std::nullopt;
  CouplingFunctions* functions = CouplingFunctions::instance();
  if (!publicKeyXml || !functions) co_return;
  auto checking = detail::haveCallAccess(CallAccess::backend);
  const bool access = co_await std::move(checking);
  if (!access) co_return;
  // The identifier is derived afresh instead of being remembered, so the TAN must be the one given
  // to waitForCouplingRequest. Another TAN would name a different coupling.
  auto deriving = functions->couplingTransactionId(tan, account->guid(), *publicKeyXml);
  const QString transactionId = co_await std::move(deriving);
  pb::CancelCouplingRequest request;
  request.set_transaction_id(transactionId.toStdString());
  couplingServiceLogger.info(QStringLiteral("cancelCoupling: calling to couple"));
  auto call = runCall<CouplingServiceClient, pb::CancelCouplingRequest, pb::Empty>(
      couplingCall(QStringLiteral("Cancel Coupling Error = "), LogLevel::Warning, true),
      std::move(request), &CouplingServiceClient::cancelCoupling);
  // The outcome is dropped: the caller cannot tell whether the server took the cancellation.
  co_await std::move(call);
}

// ---- new device

QCoro::Task<CouplingData> CouplingService::requestCoupling(QString accountGuid,
                                                           QString accountPublicKeyXml,
                                                           std::shared_ptr<Device> device,
                                                           QString tan) {
  // Only connectivity is tested on this side; the calls below go out without a token.
  if (!DeviceState::instance().online()) {
    couplingServiceLogger.severe(QStringLiteral("requestCoupling: no Connectivity"));
    co_return failedData(CouplingResponseType::applicationError);
  }
  CouplingFunctions* functions = CouplingFunctions::instance();
  if (!functions || !device) {
    couplingServiceLogger.severe(
        QStringLiteral("requestCoupling: no coupling functions or device"));
    co_return failedData(CouplingResponseType::applicationError);
  }
  auto deriving = functions->couplingTransactionId(tan, accountGuid, accountPublicKeyXml);
  const QString transactionId = co_await std::move(deriving);
  auto verifying = functions->encVryf(tan, accountGuid, accountPublicKeyXml);
  const std::optional<QString> encVrfy = co_await std::move(verifying);
  // No verifier, or an empty one, ends the attempt before anything is sent. The functions give
  // none when the account's public key cannot be read.
  if (!encVrfy || encVrfy->isEmpty()) {
    couplingServiceLogger.severe(QStringLiteral("requestCoupling: encVrfy empty"));
    co_return failedData(CouplingResponseType::applicationError);
  }
  // The device's private key signs the request, so a device without one cannot ask to be coupled.
  const std::optional<RsaPrivateKey> privateKey = device->rsaPrivateKey();
  if (!privateKey) {
    couplingServiceLogger.severe(QStringLiteral("requestCoupling: devicePrivateKey empty"));
    co_return failedData(CouplingResponseType::applicationError);
  }
  // Built once, because the same text is passed to the signature and sent in the request; the two
  // must not differ.
  const QString applicationData = applicationDataOf(*device);
  const std::optional<QString> signature = functions->couplingSignature(
      transactionId, accountGuid, accountPublicKeyXml, *encVrfy, applicationData, *privateKey);

  pb::RequestCouplingRequest request;
  request.set_account_guid(accountGuid.toStdString());
  request.set_transaction_id(transactionId.toStdString());
  request.set_device_public_key_xml(device->rsaPublicKeyXml().value_or(QString()).toStdString());
  request.set_enc_vrfy(encVrfy->toStdString());
  request.set_application_data(applicationData.toStdString());
  if (signature) request.set_signature(signature->toStdString());
  request.set_application_secret(secret());
  request.set_bundle_id(packageNameOrUnknown().toStdString());
  couplingServiceLogger.info(QStringLiteral("requestCoupling: calling to couple"));
  auto requesting =
      runCall<CouplingServiceClient, pb::RequestCouplingRequest, pb::RequestCouplingResponse>(
          couplingCall(QStringLiteral("Request Coupling Error = "), LogLevel::Warning, false),
          std::move(request), &CouplingServiceClient::requestCoupling);
  const CallOutcome<pb::RequestCouplingResponse> requested = co_await std::move(requesting);
  // The first of two calls. Without an answer the second is not tried, and the caller gets the
  // text of the call error.
  if (!requested.answered()) {
    co_return failedData(CouplingResponseType::networkError, requested.errorText());
  }
  // Only the status is tested at this point. The coupling type is kept and takes part in the test
  // after the data was fetched.
  const auto requestType = requested.response.coupling_response();
  if (!requested.isOk()) {
    couplingServiceLogger.severe(QStringLiteral("requestCoupling failed: ") +
                                 wire::responseStatusName(requested.responseStatus()) +
                                 QStringLiteral(", ") + typeName(requestType));
    co_return failedData(couplingResponseFromWire(requestType));
  }

  // The fetch names the coupling by the same account GUID and transaction identifier as the
  // request before it, and carries the application secret again.
  pb::GetCouplingDataRequest dataRequest;
  dataRequest.set_account_guid(accountGuid.toStdString());
  dataRequest.set_transaction_id(transactionId.toStdString());
  dataRequest.set_application_secret(secret());
  dataRequest.set_bundle_id(packageNameOrUnknown().toStdString());
  auto fetching =
      runCall<CouplingServiceClient, pb::GetCouplingDataRequest, pb::GetCouplingDataResponse>(
          couplingCall(QStringLiteral("Request Coupling Error = "), LogLevel::Warning, false),
          std::move(dataRequest), &CouplingServiceClient::getCouplingData);
  const CallOutcome<pb::GetCouplingDataResponse> fetched = co_await std::move(fetching);
  if (!fetched.answered()) {
    co_return failedData(CouplingResponseType::networkError, fetched.errorText());
  }
  const pb::GetCouplingDataResponse& data = fetched.response;
  if (!fetched.isOk() || requestType != pb::REQUEST_COUPLING_RESPONSE_TYPE_ACCEPTED) {
    couplingServiceLogger.severe(QStringLiteral("getCouplingData failed: ") +
                                 wire::responseStatusName(requested.responseStatus()) +
                                 QStringLiteral(", ") + messageText(requested.response));
    co_return failedData(couplingResponseFromWire(data.coupling_response()));
  }
  // An otherwise good answer with an empty kek is reported as noKek before a data field is set, so
  // a caller never sees sync data without a kek.
  if (data.kek().empty()) co_return failedData(CouplingResponseType::noKek);
  // The type comes from the second answer, not from requestType.
  CouplingData result = failedData(couplingResponseFromWire(data.coupling_response()));
  result.transactionId = transactionId;
  // kek and syncData stay raw bytes, zero bytes included, whereas the signature is read as UTF-8
  // text. Turning the first two into a QString could damage them.
  result.kek = QByteArray::fromStdString(data.kek());
  result.syncData = QByteArray::fromStdString(data.sync_data());
  result.deviceKeySignature = QString::fromStdString(data.dev_key_sig());
  co_return result;
}

// Takes the transaction identifier instead of deriving it, since there is no TAN here;
// requestCoupling returns it in its result.
QCoro::Task<std::optional<QString>> CouplingService::addCoupledDevice(
    QString accountGuid, std::shared_ptr<Device> device, QString transactionId) {
  // A missing device and a missing connection both give none without a call.
  if (!device || !DeviceState::instance().online()) co_return std::nullopt;
  pb::AddCoupledDeviceRequest request;
  request.set_account_guid(accountGuid.toStdString());
  request.set_transaction_id(transactionId.toStdString());
  *request.mutable_device() = device->toPb();
  request.set_application_secret(secret());
  request.set_bundle_id(packageNameOrUnknown().toStdString());
  // Uses the couplingAddDevice channel variant, while the other coupling calls keep the default
  // one.
  auto call =
      runCall<CouplingServiceClient, pb::AddCoupledDeviceRequest, pb::AddCoupledDeviceResponse>(
          couplingCall(QStringLiteral("addCoupledDevice, error: "), LogLevel::Warning, false,
                       ChannelVariant::couplingAddDevice),
          std::move(request), &CouplingServiceClient::addCoupledDevice);
  const CallOutcome<pb::AddCoupledDeviceResponse> outcome = co_await std::move(call);
  // A failed call and an answer with another status look the same to the caller: none.
  if (!outcome.isOk()) co_return std::nullopt;
  co_return QString::fromStdString(outcome.response.device_guid());
}

}  // namespace mervo
