// Client of net.mervo.pb.ConfigurationService: one operation per procedure.
#pragma once

#include "api/grpc/grpc_client.h"
#include "net/mervo/pb/configuration_service.pb.h"

namespace mervo {

class ConfigurationServiceClient : public GrpcClient {
 public:
  // The channel comes by reference and must exist before the client; interceptors may be left out,
  // and explicit prevents conversion from a bare channel.
  explicit ConfigurationServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors = {});
  ~ConfigurationServiceClient() override;

  virtual QCoro::Task<GrpcResult<pb::ConfigurationResponse>> getConfiguration(
      pb::ConfigurationRequest request, GrpcCallHook hook = {}) const;
};

}  // namespace mervo
