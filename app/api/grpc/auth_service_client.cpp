/*
 * Sends the authorize request as one unary gRPC call and returns its task unchanged, leaving the
 * caller to read the outcome from the GrpcResult.
 */
#include "api/grpc/auth_service_client.h"

#include "api/grpc/grpc_unary.h"
#include "net/mervo/pb/auth_service.grpc.pb.h"

namespace mervo {

namespace {
using AuthServiceRpc = pb::AuthService;
using AuthServiceAsync = class AuthServiceRpc::Stub::async;
}  // namespace

AuthServiceClient::AuthServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  // The stub is made only here and only for a non-null channel; authorize does not look the
  // channel up again.
  if (auto channelPtr = grpcChannel()) {
    setStub(std::shared_ptr<AuthServiceRpc::Stub>(AuthServiceRpc::NewStub(channelPtr)));
  }
}

AuthServiceClient::~AuthServiceClient() = default;

QCoro::Task<GrpcResult<pb::AuthResponse>> AuthServiceClient::authorize(pb::AuthRequest request,
                                                                       GrpcCallHook hook) const {
  return unary<AuthServiceRpc>(&AuthServiceAsync::Authorize, "Authorize", std::move(request), hook);
}

}  // namespace mervo
