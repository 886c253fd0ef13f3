// Client of net.mervo.pb.UserService: one operation per procedure.
#pragma once

#include "api/grpc/grpc_client.h"
#include "net/mervo/pb/user_service.pb.h"

namespace mervo {

// Objects come from makeClient, which answers null when the module cannot be loaded, so callers
// check the pointer before using an operation.
class UserServiceClient : public GrpcClient {
 public:
  explicit UserServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors = {});
  // Virtual through the base, so deleting the object from the library runs the module's
  // destructor.
  ~UserServiceClient() override;

  // The default hook is chosen by the static type at the call, not by the override that runs; an
  // override should repeat the same default.
  virtual QCoro::Task<GrpcResult<pb::UserInfoResponse>> getUserInfo(pb::UserInfoRequest request,
                                                                    GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::SearchUserResponse>> searchUser(pb::SearchUserRequest request,
                                                                     GrpcCallHook hook = {}) const;
  // Takes pb::Empty rather than no argument, so that it has the same shape as the other
  // operations; callers pass `{}`.
  virtual QCoro::Task<GrpcResult<pb::BlockedUsersResponse>> getBlockedUsers(
      pb::Empty request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::BlockUserResponse>> blockUser(pb::BlockUserRequest request,
                                                                   GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::UnblockUserResponse>> unblockUser(
      pb::UnblockUserRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::MuteUserResponse>> muteUser(pb::MuteUserRequest request,
                                                                 GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::UnmuteUserResponse>> unmuteUser(pb::UnmuteUserRequest request,
                                                                     GrpcCallHook hook = {}) const;
  // Const like the other operations: a call's request, response and context live in an object of
  // its own, not in the client.
  virtual QCoro::Task<GrpcResult<pb::ChatDeletedResponse>> setChatDeleted(
      pb::ChatDeletedRequest request, GrpcCallHook hook = {}) const;
};

}  // namespace mervo
