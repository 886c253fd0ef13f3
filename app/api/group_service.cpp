/*
 * Carries out the group operations as calls to the group server and reduces each outcome to a
 * bool, a group or a member list. Most changes go through changeGroup, which counts a failure with
 * a legacy "ERR-" code as done. The calls whose request needs awaited work inside a builder,
 * creating and modifying, run through runBuiltCall instead. The queries return nothing unless the
 * answer is OK, and accepting an invitation has its own list of tolerated codes. Where GONE is
 * handled here, handOverGone is awaited before the method returns.
 */
#include "api/group_service.h"

#include "api/call_frame_impl.h"
#include "api/grpc/group_service_client.h"
#include "model/group.h"
#include "model/outgoing_message.h"
#include "model/pb_time.h"

namespace mervo {

namespace {

const Logger groupServiceLogger("GroupService");

// Gives the group calls their common logger and server; only the start of the failure line varies.
CallSpec groupCall(QString failureLine) {
  return ordinaryCall(groupServiceLogger, Endpoint::groupServer, std::move(failureLine));
}

// A refusal that carries a legacy code counts as done: the queued change is not sent again.
bool refusedWithLegacyCode(const QString& errorText) {
  // Only -1 means that there is no code. A code of 0, from "ERR-0000", still counts as a refusal.
  const int code = GroupService::getLegacyBackendError(errorText);
  if (code == -1) return false;
  groupServiceLogger.info(QStringLiteral("Legacy Backend Error Code = ") + QString::number(code));
  return true;
}

// The group changes: the response line, GONE, OK; a failed call with a legacy code is done.
template <class Request, class Response>
QCoro::Task<bool> changeGroup(QString operation, QString failureLine, Request request,
                              ClientProcedure<GroupServiceClient, Request, Response> procedure) {
  // The response type appears in no argument but the procedure, and callers name both types
  // explicitly so that the right client method is selected.
  auto call = runCall<GroupServiceClient, Request, Response>(groupCall(std::move(failureLine)),
                                                             std::move(request), procedure);
  CallOutcome<Response> outcome = co_await std::move(call);
  // Has to come before answeredOk, which takes the outcome over by move; the error text is read
  // while the outcome is still intact.
  if (outcome.failed()) co_return refusedWithLegacyCode(outcome.errorText());
  auto settled = answeredOk(&groupServiceLogger, std::move(outcome), operation);
  const bool done = co_await std::move(settled);
  co_return done;
}

// Starts a request that names its group. For several operations this is the whole request;
// muteGroup adds its own fields to it.
template <class Request>
Request forGroup(const QString& groupGuid) {
  Request request;
  request.set_group_guid(groupGuid.toStdString());
  return request;
}

// An absent list and an empty one both leave the field empty. Otherwise the GUIDs are appended in
// order, and duplicates are kept.
void appendAll(google::protobuf::RepeatedPtrField<std::string>* field,
               const std::optional<QStringList>& guids) {
  if (!guids) return;
  for (const QString& guid : *guids) field->Add(guid.toStdString());
}

QStringList guidList(const google::protobuf::RepeatedPtrField<std::string>& field) {
  QStringList guids;
  for (const std::string& guid : field) guids << QString::fromStdString(guid);
  return guids;
}

// Adapts the group's own builder, which returns a pointer, to the optional that runBuiltCall works
// with: a null pointer becomes an empty optional. Both parameters are held by value, so they last
// through the await.
QCoro::Task<std::optional<pb::CreateGroupRequest>> createRequest(
    std::shared_ptr<Group> group, std::optional<QString> invitationMessage) {
  auto building = group->toPbCreteGroupRequest(invitationMessage);
  std::unique_ptr<pb::CreateGroupRequest> request = co_await std::move(building);
  // Logged before the null check, so a request that could not be built shows up as "null".
  groupServiceLogger.fine(QStringLiteral("createGroup: request = ") +
                          (request ? messageText(*request) : QStringLiteral("null")));
  if (!request) co_return std::nullopt;
  co_return std::optional<pb::CreateGroupRequest>(std::move(*request));
}

// Requires change.group to be set; modifyGroup checks it before the builder is made. The change is
// taken by value because its lists are still read after the awaits.
QCoro::Task<std::optional<pb::ModifyGroupRequest>> modifyRequest(ModifyGroupMessage change) {
  const std::shared_ptr<Group> group = change.group;
  pb::ModifyGroupRequest request;
  request.set_group_guid(group->guid().toStdString());
  // An absent name means that the name does not change. If encrypting yields nothing, the field
  // stays unset and the rest of the change is still built.
  if (change.groupName) {
    auto encrypting = group->getEncryptedGroupName(*change.groupName);
    const std::optional<QByteArray> name = co_await std::move(encrypting);
    if (name) request.set_group_name(name->toStdString());
  }
  if (change.addedMembers) {
    auto inviting = group->createInvitations(*change.addedMembers, change.invitationMessage);
    const auto invitations = co_await std::move(inviting);
    if (invitations) {
      for (const auto& invitation : *invitations) {
        // Entries without an invitation are skipped, so the request can hold fewer invitations
        // than there are added members.
        if (invitation) *request.add_new_member_invitations() = *invitation;
      }
    }
  }
  // Removals and role changes need only GUIDs, so unlike the name and the invitations they are
  // copied without any awaited work.
  appendAll(request.mutable_removed_members(), change.removedMembers);
  appendAll(request.mutable_new_admins(), change.addedAdmins);
  appendAll(request.mutable_removed_admins(), change.removedAdmins);
  appendAll(request.mutable_new_writers(), change.addedWriters);
  appendAll(request.mutable_removed_writers(), change.removedWriters);
  groupServiceLogger.fine(QStringLiteral("modifyGroup: request = ") + messageText(request));
  co_return request;
}

}  // namespace

// Extracts the number from the first "ERR-" marker in the text. "ERR-0079: refused" gives 79,
// because the leading zeros are lost in the conversion. Without a marker, or without a readable
// number after it, the result is -1.
int GroupService::getLegacyBackendError(const QString& errorText) {
  static const QString marker = QStringLiteral("ERR-");
  const auto at = errorText.indexOf(marker);
  if (at < 0) return -1;
  // mid() returns fewer characters when the text ends early, so "ERR-12" yields "12" and fails the
  // length check below.
  const QString digits = errorText.mid(at + marker.size(), 4);
  bool read = false;
  // The 0 for a wrong length is never returned: read stays false and leads to the -1 branch.
  const int code = digits.size() == 4 ? digits.toInt(&read, 10) : 0;
  if (!read) {
    groupServiceLogger.warning(QStringLiteral("haveLegacyBackendError: Unknown format: \"") +
                               digits + QStringLiteral("\" is not a four-digit number"));
    return -1;
  }
  groupServiceLogger.info(QStringLiteral("haveLegacyBackendError: errCodeString = ") + digits);
  return code;
}

QCoro::Task<bool> GroupService::createGroup(std::shared_ptr<Group> group,
                                            std::optional<QString> invitationMessage) {
  // Captures the group as a shared pointer, so it lives as long as the builder. The request is
  // made from the group's state when the builder runs.
  RequestBuilder<pb::CreateGroupRequest> build = [group, invitationMessage]() {
    return createRequest(group, invitationMessage);
  };
  auto call = runBuiltCall<GroupServiceClient, pb::CreateGroupRequest, pb::CreateGroupResponse>(
      groupCall(QStringLiteral("createGroup failed, error = ")), build,
      &GroupServiceClient::createGroup);
  const CallOutcome<pb::CreateGroupResponse> outcome = co_await std::move(call);
  // A failed call is false here even with a legacy code, unlike in changeGroup: a refused creation
  // does not count as done.
  if (!outcome.answered()) co_return false;
  if (outcome.isGone()) {
    co_await handOverGone(QStringLiteral("createGroup"));
    co_return false;
  }
  groupServiceLogger.fine(QStringLiteral("createGroup: response = ") +
                          messageText(outcome.response));
  // GONE was dealt with above, so false here stands for the other answers that are not OK.
  co_return outcome.isOk();
}

QCoro::Task<std::shared_ptr<pb::Group>> GroupService::getGroupInfo(QString groupGuid) {
  auto call = runCall<GroupServiceClient, pb::GetGroupInfoRequest, pb::GetGroupInfoResponse>(
      groupCall(QStringLiteral("getGroup failed, error = ")),
      forGroup<pb::GetGroupInfoRequest>(groupGuid), &GroupServiceClient::getGroupInfo);
  const CallOutcome<pb::GetGroupInfoResponse> outcome = co_await std::move(call);
  // Called only for its log lines. The result is dropped because a legacy code cannot stand in for
  // the group that was asked for.
  if (outcome.failed()) refusedWithLegacyCode(outcome.errorText());
  if (!outcome.answered()) co_return std::shared_ptr<pb::Group>();
  // Logs the name of the status, not the group's content.
  groupServiceLogger.info(QStringLiteral("getGroupInfo: response = ") +
                          wire::responseStatusName(outcome.responseStatus()));
  if (outcome.isGone()) {
    co_await handOverGone(QStringLiteral("getGroupInfo"));
    co_return std::shared_ptr<pb::Group>();
  }
  if (!outcome.isOk()) co_return std::shared_ptr<pb::Group>();
  // Copies the group out of the response, so the caller's object does not depend on the outcome,
  // which ends with this coroutine.
  co_return std::make_shared<pb::Group>(outcome.response.group());
}

QCoro::Task<std::optional<GroupMemberInfo>> GroupService::getMemberInfo(QString groupGuid) {
  auto call = runCall<GroupServiceClient, pb::GroupMemberInfoRequest, pb::GroupMemberInfoResponse>(
      groupCall(QStringLiteral("getGroupMemberInfo failed, error = ")),
      forGroup<pb::GroupMemberInfoRequest>(groupGuid), &GroupServiceClient::getMemberInfo);
  const CallOutcome<pb::GroupMemberInfoResponse> outcome = co_await std::move(call);
  // As in getGroupInfo, the code is logged and does not change the result.
  if (outcome.failed()) refusedWithLegacyCode(outcome.errorText());
  if (!outcome.answered()) co_return std::nullopt;
  groupServiceLogger.info(QStringLiteral("getGroupMemberInfo: response = ") +
                          wire::responseStatusName(outcome.responseStatus()));
  if (outcome.isGone()) {
    co_await handOverGone(QStringLiteral("getMemberInfo"));
    co_return std::nullopt;
  }
  if (!outcome.isOk()) co_return std::nullopt;
  // The lists are matched by position and all have the same type, so a changed order would still
  // compile and mix up the roles.
  co_return GroupMemberInfo{guidList(outcome.response.members()),
                            guidList(outcome.response.admins()),
                            guidList(outcome.response.writers())};
}

QCoro::Task<bool> GroupService::setGroupInfo(std::shared_ptr<Group> group) {
  // The group must not be null; unlike in modifyGroup, it is used at once.
  auto encrypting = group->legacyGroupInfo();
  const std::optional<QByteArray> legacyData = co_await std::move(encrypting);
  // Without the legacy data there is nothing to send, so the method ends before any call is made.
  if (!legacyData) co_return false;
  pb::SetGroupInfoRequest request;
  request.set_group_guid(group->guid().toStdString());
  request.set_group_type(group->pbGroupType());
  request.set_legacy_data(legacyData->toStdString());
  // Read after the await above, so the request takes the IV that the group holds once the legacy
  // data is ready. Without one the field stays unset.
  if (group->iv) request.set_iv(group->iv->toStdString());
  auto change = changeGroup<pb::SetGroupInfoRequest, pb::SetGroupInfoResponse>(
      QStringLiteral("setGroupInfo"), QStringLiteral("setGroup failed, error = "),
      std::move(request), &GroupServiceClient::setGroupInfo);
  const bool done = co_await std::move(change);
  co_return done;
}

QCoro::Task<bool> GroupService::modifyGroup(ModifyGroupMessage change) {
  // Guards modifyRequest, which uses the group without a check.
  if (!change.group) co_return false;
  RequestBuilder<pb::ModifyGroupRequest> build = [change]() { return modifyRequest(change); };
  auto call = runBuiltCall<GroupServiceClient, pb::ModifyGroupRequest, pb::ModifyGroupResponse>(
      groupCall(QStringLiteral("modifyGroup failed, error = ")), build,
      &GroupServiceClient::modifyGroup);
  CallOutcome<pb::ModifyGroupResponse> outcome = co_await std::move(call);
  // Ends the same way as changeGroup, which cannot be used here because it takes a finished
  // request, while this one is built by awaiting encryption and invitations.
  if (outcome.failed()) co_return refusedWithLegacyCode(outcome.errorText());
  auto settled = answeredOk(&groupServiceLogger, std::move(outcome), QStringLiteral("modifyGroup"));
  const bool done = co_await std::move(settled);
  co_return done;
}

// A legacy refusal returns true through changeGroup, so true does not prove that this call deleted
// the group.
QCoro::Task<bool> GroupService::deleteGroup(QString groupGuid) {
  auto change = changeGroup<pb::DeleteGroupRequest, pb::DeleteGroupResponse>(
      QStringLiteral("deleteGroup"), QStringLiteral("deleteGroup failed, error = "),
      forGroup<pb::DeleteGroupRequest>(groupGuid), &GroupServiceClient::deleteGroup);
  const bool done = co_await std::move(change);
  co_return done;
}

// Follows the same rule as deleteGroup: OK or a legacy refusal ends the matter, other failures
// give false.
QCoro::Task<bool> GroupService::leaveGroup(QString groupGuid) {
  auto change = changeGroup<pb::LeaveGroupRequest, pb::LeaveGroupResponse>(
      QStringLiteral("leaveGroup"), QStringLiteral("leaveGroup failed, error = "),
      forGroup<pb::LeaveGroupRequest>(groupGuid), &GroupServiceClient::leaveGroup);
  const bool done = co_await std::move(change);
  co_return done;
}

// Does not use changeGroup, because only two legacy codes count as done here. With "ERR-0200", for
// example, declineInvitation returns true but this method returns false.
QCoro::Task<bool> GroupService::acceptInvitation(QString groupGuid) {
  auto call =
      runCall<GroupServiceClient, pb::AcceptInvitationRequest, pb::AcceptInvitationResponse>(
          groupCall(QStringLiteral("acceptInvitation: failed, error = ")),
          forGroup<pb::AcceptInvitationRequest>(groupGuid), &GroupServiceClient::acceptInvitation);
  const CallOutcome<pb::AcceptInvitationResponse> outcome = co_await std::move(call);
  if (outcome.failed()) {
    const QString error = outcome.errorText();
    // Looks for the code as text anywhere in the error, with its leading zero, instead of
    // comparing the parsed number 101. The invitation's room does not exist, so the matter is
    // settled and true is returned.
    if (error.contains(QLatin1String("ERR-0101"))) {
      groupServiceLogger.warning(QStringLiteral("acceptInvitation: Room unknown!"));
      co_return true;
    }
    // Settled in the same way: the server does not count this account as a member of the room.
    if (error.contains(QLatin1String("ERR-0079"))) {
      groupServiceLogger.warning(QStringLiteral("acceptInvitation: Not a room member!"));
      co_return true;
    }
    // Any other failure, with or without a legacy code, leaves the invitation open.
    co_return false;
  }
  if (!outcome.answered()) co_return false;
  groupServiceLogger.info(QStringLiteral("acceptInvitation: response = ") +
                          wire::responseStatusName(outcome.responseStatus()));
  if (outcome.isGone()) {
    co_await handOverGone(QStringLiteral("acceptInvitation"));
    co_return false;
  }
  co_return outcome.isOk();
}

// Unlike accepting, declining treats every readable legacy code as done.
QCoro::Task<bool> GroupService::declineInvitation(QString groupGuid) {
  auto change = changeGroup<pb::DeclineInvitationRequest, pb::DeclineInvitationResponse>(
      QStringLiteral("declineInvitation"), QStringLiteral("declineInvitation: failed, error = "),
      forGroup<pb::DeclineInvitationRequest>(groupGuid), &GroupServiceClient::declineInvitation);
  const bool done = co_await std::move(change);
  co_return done;
}

QCoro::Task<bool> GroupService::muteGroup(QString groupGuid, bool permanent,
                                          std::optional<DateTime> endDate) {
  auto request = forGroup<pb::MuteGroupRequest>(groupGuid);
  request.set_permanent(permanent);
  // mutable_end_date() creates the field as soon as it is called, so it is reached only with a
  // date. The permanent flag and the date are sent as given, without being checked against each
  // other.
  if (endDate) dateTimeToPb(*endDate, request.mutable_end_date());
  auto change = changeGroup<pb::MuteGroupRequest, pb::MuteGroupResponse>(
      QStringLiteral("muteGroup"), QStringLiteral("muteGroup failed, error = "), std::move(request),
      &GroupServiceClient::muteGroup);
  const bool done = co_await std::move(change);
  co_return done;
}

// Needs only the GUID; neither the flag nor the end date of an earlier mute is passed.
QCoro::Task<bool> GroupService::unmuteGroup(QString groupGuid) {
  auto change = changeGroup<pb::UnmuteGroupRequest, pb::UnmuteGroupResponse>(
      QStringLiteral("unmuteGroup"), QStringLiteral("unmuteGroup failed, error = "),
      forGroup<pb::UnmuteGroupRequest>(groupGuid), &GroupServiceClient::unmuteGroup);
  const bool done = co_await std::move(change);
  co_return done;
}

}  // namespace mervo
