/*
 * Sends the company requests to the company server and turns their outcomes into plain results.
 * Each operation builds its request, takes its call settings from companyCall and awaits a
 * CallOutcome. The two reads pass an answered response on unchanged and give none without an
 * answer, while the encryption request reduces its outcome to a bool. The operations share no
 * state but the logger.
 */
#include "api/company_service.h"

#include "api/call_frame_impl.h"
#include "api/grpc/company_service_client.h"
#include "model/pb_time.h"

namespace mervo {

namespace {

const Logger companyServiceLogger("CompanyService");

// The operations share the endpoint and the Severe level and differ only in the failure text.
CallSpec companyCall(QString failureLine) {
  return ordinaryCall(companyServiceLogger, Endpoint::companyServer, std::move(failureLine),
                      LogLevel::Severe);
}

}  // namespace

QCoro::Task<std::optional<pb::CompanyInfoResponse>> CompanyService::getCompanyInfo() {
  auto call = runCall<CompanyServiceClient, pb::Empty, pb::CompanyInfoResponse>(
      companyCall(QStringLiteral("getCompany: grpcError = ")), pb::Empty(),
      &CompanyServiceClient::getCompanyInfo);
  CallOutcome<pb::CompanyInfoResponse> outcome = co_await std::move(call);
  if (!outcome.answered()) co_return std::nullopt;
  co_return std::move(outcome.response);
}

QCoro::Task<std::optional<pb::CompanyContactsResponse>> CompanyService::getCompanyContacts(
    std::optional<DateTime> lastCheck) {
  pb::CompanyContactsRequest request;
  // Calling mutable_last_check() is enough to mark the field as present, so it is touched only
  // when a time was given.
  if (lastCheck) dateTimeToPb(*lastCheck, request.mutable_last_check());
  auto call =
      runCall<CompanyServiceClient, pb::CompanyContactsRequest, pb::CompanyContactsResponse>(
          companyCall(QStringLiteral("getCompanyContacts: grpcError = ")), std::move(request),
          &CompanyServiceClient::getCompanyContacts);
  CallOutcome<pb::CompanyContactsResponse> outcome = co_await std::move(call);
  if (!outcome.answered()) co_return std::nullopt;
  co_return std::move(outcome.response);
}

QCoro::Task<bool> CompanyService::requestCompanyEncryptionInfo() {
  // The log line is written when the builder runs, not here where it is created.
  RequestBuilder<pb::Empty> build = []() {
    companyServiceLogger.fine(
        QStringLiteral("requestCompanyEncryptionInfo: will request encryption info"));
    return detail::readyRequest<pb::Empty>(pb::Empty());
  };
  auto call = runBuiltCall<CompanyServiceClient, pb::Empty, pb::CompanyEncryptionResponse>(
      companyCall(QStringLiteral("requestCompanyEncryptionInfo: grpcError = ")), build,
      &CompanyServiceClient::requestCompanyEncryptionInfo);
  const CallOutcome<pb::CompanyEncryptionResponse> outcome = co_await std::move(call);
  if (!outcome.answered()) co_return false;
  companyServiceLogger.fine(
      QStringLiteral("requestCompanyEncryptionInfo: did request encryption info, res = ") +
      messageText(outcome.response));
  // An answer with another status than OK gives false too, but only after it was logged.
  co_return outcome.isOk();
}

}  // namespace mervo
