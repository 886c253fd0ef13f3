/*
 * Sends the user lookups and the block, mute and chat deletion requests as gRPC unary calls. All
 * operations follow one path: the request is moved into GrpcClient::unary together with the
 * generated method and the procedure's name, and the returned task yields the status and the
 * response. They share the stub that the constructor sets, so construction decides which channel
 * every later call uses.
 */
#include "api/grpc/user_service_client.h"

#include "api/grpc/grpc_unary.h"
#include "net/mervo/pb/user_service.grpc.pb.h"

namespace mervo {

namespace {
using UserServiceRpc = pb::UserService;
using UserServiceAsync = class UserServiceRpc::Stub::async;
}  // namespace

UserServiceClient::UserServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  // The base is constructed first, so grpcChannel() can already be asked here; a null channel
  // leaves the stub unset.
  if (auto channelPtr = grpcChannel()) {
    // NewStub returns a unique_ptr, whose ownership passes to the shared_ptr given to the base.
    setStub(std::shared_ptr<UserServiceRpc::Stub>(UserServiceRpc::NewStub(channelPtr)));
  }
}

UserServiceClient::~UserServiceClient() = default;

QCoro::Task<GrpcResult<pb::UserInfoResponse>> UserServiceClient::getUserInfo(
    pb::UserInfoRequest request, GrpcCallHook hook) const {
  // The method pointer decides what is called, while the string only goes into the call's method
  // path. The compiler does not compare them, so a renamed procedure needs both changed.
  return unary<UserServiceRpc>(&UserServiceAsync::GetUserInfo, "GetUserInfo", std::move(request),
                               hook);
}

QCoro::Task<GrpcResult<pb::SearchUserResponse>> UserServiceClient::searchUser(
    pb::SearchUserRequest request, GrpcCallHook hook) const {
  return unary<UserServiceRpc>(&UserServiceAsync::SearchUser, "SearchUser", std::move(request),
                               hook);
}

QCoro::Task<GrpcResult<pb::BlockedUsersResponse>> UserServiceClient::getBlockedUsers(
    pb::Empty request, GrpcCallHook hook) const {
  // The request carries no data, but a unary call still sends a message, so the empty one takes
  // the usual way.
  return unary<UserServiceRpc>(&UserServiceAsync::GetBlockedUsers, "GetBlockedUsers",
                               std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::BlockUserResponse>> UserServiceClient::blockUser(
    pb::BlockUserRequest request, GrpcCallHook hook) const {
  // Request and response types are deduced from the method pointer: naming UnblockUser here would
  // fail to compile, as its types differ.
  return unary<UserServiceRpc>(&UserServiceAsync::BlockUser, "BlockUser", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::UnblockUserResponse>> UserServiceClient::unblockUser(
    pb::UnblockUserRequest request, GrpcCallHook hook) const {
  return unary<UserServiceRpc>(&UserServiceAsync::UnblockUser, "UnblockUser", std::move(request),
                               hook);
}

QCoro::Task<GrpcResult<pb::MuteUserResponse>> UserServiceClient::muteUser(
    pb::MuteUserRequest request, GrpcCallHook hook) const {
  // The hook is this function's own copy and is gone once it returns, which can be long before the
  // response arrives.
  return unary<UserServiceRpc>(&UserServiceAsync::MuteUser, "MuteUser", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::UnmuteUserResponse>> UserServiceClient::unmuteUser(
    pb::UnmuteUserRequest request, GrpcCallHook hook) const {
  return unary<UserServiceRpc>(&UserServiceAsync::UnmuteUser, "UnmuteUser", std::move(request),
                               hook);
}

QCoro::Task<GrpcResult<pb::ChatDeletedResponse>> UserServiceClient::setChatDeleted(
    pb::ChatDeletedRequest request, GrpcCallHook hook) const {
  // A failed call does not throw for its gRPC status: the result carries the status beside the
  // response, which the caller must check first.
  return unary<UserServiceRpc>(&UserServiceAsync::SetChatDeleted, "SetChatDeleted",
                               std::move(request), hook);
}

}  // namespace mervo
