/*
 * Reads and sets a user's online status and reports writing, each as one gRPC unary call. The
 * constructor ties the client to its channel by setting the stub, and the operations pass their
 * generated method, procedure name and request to GrpcClient::unary, which does the rest.
 */
#include "api/grpc/user_status_service_client.h"

#include "api/grpc/grpc_unary.h"
#include "net/mervo/pb/user_status_service.grpc.pb.h"

namespace mervo {

namespace {
using UserStatusServiceRpc = pb::UserStatusService;
using UserStatusServiceAsync = class UserStatusServiceRpc::Stub::async;
}  // namespace

UserStatusServiceClient::UserStatusServiceClient(GrpcChannel& channel,
                                                 GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  // The stub keeps its own shared reference to the channel, so it does not depend on channelPtr
  // after this block.
  if (auto channelPtr = grpcChannel()) {
    setStub(std::shared_ptr<UserStatusServiceRpc::Stub>(UserStatusServiceRpc::NewStub(channelPtr)));
  }
}

UserStatusServiceClient::~UserStatusServiceClient() = default;

QCoro::Task<GrpcResult<pb::GetUserOnlineStatusResponse>>
UserStatusServiceClient::getUserOnlineStatus(pb::GetUserOnlineStatusRequest request,
                                             GrpcCallHook hook) const {
  // The procedure's name must be a string that the method path can be built from at once; unary
  // does so before the call is set up.
  return unary<UserStatusServiceRpc>(&UserStatusServiceAsync::GetUserOnlineStatus,
                                     "GetUserOnlineStatus", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::SetUserOnlineStatusResponse>>
UserStatusServiceClient::setUserOnlineStatus(pb::SetUserOnlineStatusRequest request,
                                             GrpcCallHook hook) const {
  // The request is moved into the call object, which the completion keeps alive, so dropping the
  // returned task does not pull the message from under gRPC.
  return unary<UserStatusServiceRpc>(&UserStatusServiceAsync::SetUserOnlineStatus,
                                     "SetUserOnlineStatus", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::SetUserWritingResponse>> UserStatusServiceClient::setUserWriting(
    pb::SetUserWritingRequest request, GrpcCallHook hook) const {
  // Each invocation makes a new call object, so overlapping reports do not share a request or a
  // response.
  return unary<UserStatusServiceRpc>(&UserStatusServiceAsync::SetUserWriting, "SetUserWriting",
                                     std::move(request), hook);
}

}  // namespace mervo
