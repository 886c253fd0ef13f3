/*
 * Sends the company procedures as unary gRPC calls through a stub that the constructor hands to
 * the GrpcClient base. The methods add nothing to the request and do not look at the answer; they
 * return the task from unary as it is.
 */
#include "api/grpc/company_service_client.h"

#include "api/grpc/grpc_unary.h"
#include "net/mervo/pb/company_service.grpc.pb.h"

namespace mervo {

namespace {
using CompanyServiceRpc = pb::CompanyService;
using CompanyServiceAsync = class CompanyServiceRpc::Stub::async;
}  // namespace

CompanyServiceClient::CompanyServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  // A null channel makes no stub, yet the object is still constructed.
  if (auto channelPtr = grpcChannel()) {
    setStub(std::shared_ptr<CompanyServiceRpc::Stub>(CompanyServiceRpc::NewStub(channelPtr)));
  }
}

CompanyServiceClient::~CompanyServiceClient() = default;

QCoro::Task<GrpcResult<pb::CompanyInfoResponse>> CompanyServiceClient::getCompanyInfo(
    pb::Empty request, GrpcCallHook hook) const {
  return unary<CompanyServiceRpc>(&CompanyServiceAsync::GetCompanyInfo, "GetCompanyInfo",
                                  std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::CompanyContactsResponse>> CompanyServiceClient::getCompanyContacts(
    pb::CompanyContactsRequest request, GrpcCallHook hook) const {
  return unary<CompanyServiceRpc>(&CompanyServiceAsync::GetCompanyContacts, "GetCompanyContacts",
                                  std::move(request), hook);
}

// Takes pb::Empty just as getCompanyInfo does, so the request cannot tell the two apart; the
// method pointer and the response type do.
QCoro::Task<GrpcResult<pb::CompanyEncryptionResponse>>
CompanyServiceClient::requestCompanyEncryptionInfo(pb::Empty request, GrpcCallHook hook) const {
  return unary<CompanyServiceRpc>(&CompanyServiceAsync::RequestCompanyEncryptionInfo,
                                  "RequestCompanyEncryptionInfo", std::move(request), hook);
}

}  // namespace mervo
