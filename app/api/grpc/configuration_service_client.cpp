#include "api/grpc/configuration_service_client.h"

#include "api/grpc/grpc_unary.h"
#include "net/mervo/pb/configuration_service.grpc.pb.h"

namespace mervo {

namespace {
using Service = pb::ConfigurationService;
using Async = class Service::Stub::async;
}  // namespace

ConfigurationServiceClient::ConfigurationServiceClient(GrpcChannel& channel,
                                                       GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  if (auto channelPtr = grpcChannel()) {
    setStub(std::shared_ptr<Service::Stub>(Service::NewStub(channelPtr)));
  }
}

QCoro::Task<GrpcResult<pb::ConfigurationResponse>> ConfigurationServiceClient::getConfiguration(
    pb::ConfigurationRequest request, GrpcCallHook hook) const {
  return unary<Service>(&Async::GetConfiguration, "GetConfiguration", std::move(request), hook);
}

}  // namespace mervo
