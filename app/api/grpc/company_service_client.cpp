#include "api/grpc/company_service_client.h"

#include "api/grpc/grpc_unary.h"
#include "net/mervo/pb/company_service.grpc.pb.h"

namespace mervo {

namespace {
using Service = pb::CompanyService;
using Async = class Service::Stub::async;
}  // namespace

CompanyServiceClient::CompanyServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  if (auto channelPtr = grpcChannel()) {
    setStub(std::shared_ptr<Service::Stub>(Service::NewStub(channelPtr)));
  }
}

QCoro::Task<GrpcResult<pb::CompanyInfoResponse>> CompanyServiceClient::getCompanyInfo(
    pb::Empty request, GrpcCallHook hook) const {
  return unary<Service>(&Async::GetCompanyInfo, "GetCompanyInfo", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::CompanyContactsResponse>> CompanyServiceClient::getCompanyContacts(
    pb::CompanyContactsRequest request, GrpcCallHook hook) const {
  return unary<Service>(&Async::GetCompanyContacts, "GetCompanyContacts", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::CompanyEncryptionResponse>>
CompanyServiceClient::requestCompanyEncryptionInfo(pb::Empty request, GrpcCallHook hook) const {
  return unary<Service>(&Async::RequestCompanyEncryptionInfo, "RequestCompanyEncryptionInfo",
                        std::move(request), hook);
}

}  // namespace mervo
