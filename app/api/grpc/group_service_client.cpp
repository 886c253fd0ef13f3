/*
 * Sends the group procedures as unary gRPC calls and returns the raw GrpcResult with the server's
 * response message. Its operations have the same names as those of GroupService, which offers them
 * with plain results such as bool or an optional. The constructor hands a generated stub to the
 * GrpcClient base, and the methods reach it through unary, whose template argument has to name the
 * same service as that stub. Nothing about a group is stored between calls.
 */
#include "api/grpc/group_service_client.h"

#include "api/grpc/grpc_unary.h"
#include "net/mervo/pb/group_service.grpc.pb.h"

namespace mervo {

namespace {
using GroupServiceRpc = pb::GroupService;
using GroupServiceAsync = class GroupServiceRpc::Stub::async;
}  // namespace

GroupServiceClient::GroupServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  // NewStub gives sole ownership, which the shared_ptr takes over. A null channel skips this and
  // leaves the stub unset.
  if (auto channelPtr = grpcChannel()) {
    setStub(std::shared_ptr<GroupServiceRpc::Stub>(GroupServiceRpc::NewStub(channelPtr)));
  }
}

GroupServiceClient::~GroupServiceClient() = default;

// CreateGroup is overloaded in the generated class, once for a std::function callback and once for
// a reactor. The parameter type of unary picks the version, so the pointer cannot first be put
// into an auto variable.
QCoro::Task<GrpcResult<pb::CreateGroupResponse>> GroupServiceClient::createGroup(
    pb::CreateGroupRequest request, GrpcCallHook hook) const {
  return unary<GroupServiceRpc>(&GroupServiceAsync::CreateGroup, "CreateGroup", std::move(request),
                                hook);
}

QCoro::Task<GrpcResult<pb::AcceptInvitationResponse>> GroupServiceClient::acceptInvitation(
    pb::AcceptInvitationRequest request, GrpcCallHook hook) const {
  return unary<GroupServiceRpc>(&GroupServiceAsync::AcceptInvitation, "AcceptInvitation",
                                std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::DeclineInvitationResponse>> GroupServiceClient::declineInvitation(
    pb::DeclineInvitationRequest request, GrpcCallHook hook) const {
  return unary<GroupServiceRpc>(&GroupServiceAsync::DeclineInvitation, "DeclineInvitation",
                                std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::LeaveGroupResponse>> GroupServiceClient::leaveGroup(
    pb::LeaveGroupRequest request, GrpcCallHook hook) const {
  return unary<GroupServiceRpc>(&GroupServiceAsync::LeaveGroup, "LeaveGroup", std::move(request),
                                hook);
}

// Sends a whole SetGroupInfoRequest as given; modifyGroup is a different procedure with its own
// request type, and neither falls back on the other.
QCoro::Task<GrpcResult<pb::SetGroupInfoResponse>> GroupServiceClient::setGroupInfo(
    pb::SetGroupInfoRequest request, GrpcCallHook hook) const {
  return unary<GroupServiceRpc>(&GroupServiceAsync::SetGroupInfo, "SetGroupInfo",
                                std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::GetGroupInfoResponse>> GroupServiceClient::getGroupInfo(
    pb::GetGroupInfoRequest request, GrpcCallHook hook) const {
  return unary<GroupServiceRpc>(&GroupServiceAsync::GetGroupInfo, "GetGroupInfo",
                                std::move(request), hook);
}

// Which changes are sent is decided by whoever fills the request; it is passed on here without a
// check for an empty one.
QCoro::Task<GrpcResult<pb::ModifyGroupResponse>> GroupServiceClient::modifyGroup(
    pb::ModifyGroupRequest request, GrpcCallHook hook) const {
  return unary<GroupServiceRpc>(&GroupServiceAsync::ModifyGroup, "ModifyGroup", std::move(request),
                                hook);
}

// The message types begin with GroupMemberInfo, unlike the procedure's name, GetMemberInfo.
QCoro::Task<GrpcResult<pb::GroupMemberInfoResponse>> GroupServiceClient::getMemberInfo(
    pb::GroupMemberInfoRequest request, GrpcCallHook hook) const {
  return unary<GroupServiceRpc>(&GroupServiceAsync::GetMemberInfo, "GetMemberInfo",
                                std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::DeleteGroupResponse>> GroupServiceClient::deleteGroup(
    pb::DeleteGroupRequest request, GrpcCallHook hook) const {
  return unary<GroupServiceRpc>(&GroupServiceAsync::DeleteGroup, "DeleteGroup", std::move(request),
                                hook);
}

QCoro::Task<GrpcResult<pb::MuteGroupResponse>> GroupServiceClient::muteGroup(
    pb::MuteGroupRequest request, GrpcCallHook hook) const {
  return unary<GroupServiceRpc>(&GroupServiceAsync::MuteGroup, "MuteGroup", std::move(request),
                                hook);
}

// To add a procedure, follow this pattern: the pointer and the request and response types are
// checked by the compiler, but the name string is not.
QCoro::Task<GrpcResult<pb::UnmuteGroupResponse>> GroupServiceClient::unmuteGroup(
    pb::UnmuteGroupRequest request, GrpcCallHook hook) const {
  return unary<GroupServiceRpc>(&GroupServiceAsync::UnmuteGroup, "UnmuteGroup", std::move(request),
                                hook);
}

}  // namespace mervo
