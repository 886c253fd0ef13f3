#include "api/grpc/auth_service_client.h"

#include "api/grpc/grpc_unary.h"
#include "net/mervo/pb/auth_service.grpc.pb.h"

namespace mervo {

namespace {
using Service = pb::AuthService;
using Async = class Service::Stub::async;
}  // namespace

AuthServiceClient::AuthServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  if (auto channelPtr = grpcChannel()) {
    setStub(std::shared_ptr<Service::Stub>(Service::NewStub(channelPtr)));
  }
}

QCoro::Task<GrpcResult<pb::AuthResponse>> AuthServiceClient::authorize(pb::AuthRequest request,
                                                                       GrpcCallHook hook) const {
  return unary<Service>(&Async::Authorize, "Authorize", std::move(request), hook);
}

}  // namespace mervo
