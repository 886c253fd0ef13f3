// Client of net.mervo.pb.GroupService: one operation per procedure.
#pragma once

#include "api/grpc/grpc_client.h"
#include "net/mervo/pb/group_service.pb.h"

namespace mervo {

// The base keeps the core it takes from the channel, not the GrpcChannel itself, so a client may
// outlive that object. Destroying the channel closes it, and a call made afterwards ends with
// CANCELLED.
class GroupServiceClient : public GrpcClient {
 public:
  // Interceptors run in list order and null entries are skipped; with the empty default only the
  // hook touches a call's context.
  explicit GroupServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors = {});
  ~GroupServiceClient() override;

  // As for the other operations, check ok() before using the response: a refused or failed call is
  // reported through the status.
  virtual QCoro::Task<GrpcResult<pb::CreateGroupResponse>> createGroup(
      pb::CreateGroupRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::AcceptInvitationResponse>> acceptInvitation(
      pb::AcceptInvitationRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::DeclineInvitationResponse>> declineInvitation(
      pb::DeclineInvitationRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::LeaveGroupResponse>> leaveGroup(pb::LeaveGroupRequest request,
                                                                     GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::SetGroupInfoResponse>> setGroupInfo(
      pb::SetGroupInfoRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::GetGroupInfoResponse>> getGroupInfo(
      pb::GetGroupInfoRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::ModifyGroupResponse>> modifyGroup(
      pb::ModifyGroupRequest request, GrpcCallHook hook = {}) const;
  // The messages are named GroupMemberInfo..., without the verb that the other operations'
  // messages share with their method.
  virtual QCoro::Task<GrpcResult<pb::GroupMemberInfoResponse>> getMemberInfo(
      pb::GroupMemberInfoRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::DeleteGroupResponse>> deleteGroup(
      pb::DeleteGroupRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::MuteGroupResponse>> muteGroup(pb::MuteGroupRequest request,
                                                                   GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::UnmuteGroupResponse>> unmuteGroup(
      pb::UnmuteGroupRequest request, GrpcCallHook hook = {}) const;
};

}  // namespace mervo
