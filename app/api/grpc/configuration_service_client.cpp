/*
 * Fetches the configuration with one unary gRPC call over a stub built in the constructor. Nothing
 * is cached here, so a repeated call sends a new request.
 */
#include "api/grpc/configuration_service_client.h"

#include "api/grpc/grpc_unary.h"
#include "net/mervo/pb/configuration_service.grpc.pb.h"

namespace mervo {

namespace {
using ConfigurationServiceRpc = pb::ConfigurationService;
using ConfigurationServiceAsync = class ConfigurationServiceRpc::Stub::async;
}  // namespace

ConfigurationServiceClient::ConfigurationServiceClient(GrpcChannel& channel,
                                                       GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  // The stub is created once per client and only when there is a channel; a null one leaves it
  // unset without failing the construction.
  if (auto channelPtr = grpcChannel()) {
    setStub(std::shared_ptr<ConfigurationServiceRpc::Stub>(
        ConfigurationServiceRpc::NewStub(channelPtr)));
  }
}

ConfigurationServiceClient::~ConfigurationServiceClient() = default;

QCoro::Task<GrpcResult<pb::ConfigurationResponse>> ConfigurationServiceClient::getConfiguration(
    pb::ConfigurationRequest request, GrpcCallHook hook) const {
  return unary<ConfigurationServiceRpc>(&ConfigurationServiceAsync::GetConfiguration,
                                        "GetConfiguration", std::move(request), hook);
}

}  // namespace mervo
