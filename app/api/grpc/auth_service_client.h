// Client of net.mervo.pb.AuthService: one operation per procedure.
#pragma once

#include "api/grpc/grpc_client.h"
#include "net/mervo/pb/auth_service.pb.h"

namespace mervo {

class AuthServiceClient : public GrpcClient {
 public:
  // Keeps a reference parameter for the channel, so a client cannot be made from a null pointer
  // or, being explicit, by silent conversion.
  explicit AuthServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors = {});
  ~AuthServiceClient() override;

  virtual QCoro::Task<GrpcResult<pb::AuthResponse>> authorize(pb::AuthRequest request,
                                                              GrpcCallHook hook = {}) const;
};

}  // namespace mervo
