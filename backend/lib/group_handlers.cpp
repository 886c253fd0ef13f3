// The group service: the backend's record of each group, the invitations it relays to the
// invited members, and the control messages that tell the members of every change. The group
// key never reaches the backend in clear: it travels RSA-wrapped inside the invitations.
#include "local_backend_impl.h"

#include "net/mervo/pb/group_service.pb.h"

#include <algorithm>

namespace mervo::backend {

namespace pb = ::net::mervo::pb;

namespace {

// Path prefix of the group procedures. The full path is both the handler's key and the `procedure`
// from which status answers are made.
constexpr char kGroupService[] = "/net.mervo.pb.GroupService/";

using Guids = google::protobuf::RepeatedPtrField<std::string>;

// A linear search: the member, admin and writer lists are plain repeated fields that keep their
// order and do not themselves prevent duplicates.
bool has(const Guids& list, const std::string& guid) {
  return std::find(list.begin(), list.end(), guid) != list.end();
}

// Adds the GUIDs not yet in `list`; those added.
std::vector<std::string> addAll(Guids* list, const Guids& guids) {
  std::vector<std::string> added;
  for (const auto& guid : guids) {
    // `has` looks at the list as it grows, so a GUID repeated in `guids` is added once. With list
    // [a] and guids [b, b, a], the list becomes [a, b] and the result is [b].
    if (guid.empty() || has(*list, guid)) continue;
    *list->Add() = guid;
    added.push_back(guid);
  }
  return added;
}

// Removes the GUIDs found in `list`; those removed.
std::vector<std::string> removeAll(Guids* list, const Guids& guids) {
  std::vector<std::string> removed;
  for (const auto& guid : guids) {
    // Searched anew for every GUID, because an erase shifts the elements and invalidates the
    // iterators. With list [a, b] and guids [b, b, c], the list becomes [a] and the result is [b].
    const auto it = std::find(list->begin(), list->end(), guid);
    if (it == list->end()) continue;
    list->erase(it);
    removed.push_back(guid);
  }
  return removed;
}

// Turns the result of `addAll` or `removeAll` into the list type that the event messages take.
Guids guidsOf(const std::vector<std::string>& guids) {
  Guids list;
  for (const auto& guid : guids) *list.Add() = guid;
  return list;
}

}  // namespace

// First defines the helpers shared by the group handlers, then registers the handlers, which keep
// copies of the helpers they use. `devicesOfAll`, `event` and `invite` take no lock and must run
// under `mutex`; `onGroup` provides it, and CreateGroup takes it itself.
void LocalBackend::Impl::installGroupHandlers() {
  const std::string service = kGroupService;

  // The members' devices, each account's all.
  auto devicesOfAll = [this](const Guids& accountGuids) {
    std::set<DeviceKey> to;
    // The result is a set, so an account that occurs twice in the list does not get a message
    // twice.
    for (const auto& account : accountGuids) to.merge(devicesOf(account));
    return to;
  };
  // An event of the group from `actor` to `to`; `fill` sets its member.
  auto event = [this](int type, const std::string& actor, const std::set<DeviceKey>& to,
                      const std::function<void(pb::ControlMessageData&)>& fill) {
    // The actor becomes the sender of the message, so clients see who caused the change. `fill`
    // must set the member that belongs to `type`, as nothing here checks that the two match.
    pb::ChatMessage message = control(type, actor);
    fill(*message.mutable_control_message_data());
    post(message, to);
  };
  // One invitation to the invited member's devices; and, when the owner invites, a copy for its
  // other devices with the key wrapped for the owner. An administrator's other devices would read
  // such a copy as their own with a key they cannot unwrap: they learn of it from the 222.
  auto invite = [this](const pb::GroupInvitation& invitation, const TokenOwner& requester,
                       const std::string& ownerGuid) {
    // False tells the callers that nothing was sent. They then do not record the account as an
    // invitee, so an unknown GUID cannot accept later.
    if (!accounts.contains(invitation.recipient_guid())) return false;
    // The inviter is whoever calls, never the name the invitation carries: the clients decide
    // by the sender whether to take an invitation.
    pb::ChatMessage message = control(pb::CONTROL_MESSAGE_GROUP_INVITED, requester.accountGuid);
    message.mutable_control_message_data()->mutable_group_invited()->set_data(
        invitation.legacy_data());
    message.set_sender_nickname(invitation.sender_nickname());
    // Copied before the recipient's wrapped key is set: the copy for the owner's devices must
    // carry only the key wrapped for the owner.
    pb::ChatMessage copy = message;
    message.set_legacy_recipient_key_xml(invitation.recipient_key_rsa());
    post(message, devicesOf(invitation.recipient_guid()));
    // If owner O with devices o1 and o2 invites M from o1, M's devices get the invitation, o2 gets
    // the copy and o1 gets nothing. Without a key wrapped for the sender, no copy is made.
    if (requester.accountGuid == ownerGuid && invitation.has_sender_key_rsa()) {
      // The copy is a message of its own and needs a GUID different from the invitation's.
      copy.set_guid(newGuid("103"));
      copy.set_legacy_sender_key_xml(invitation.sender_key_rsa());
      std::set<DeviceKey> own = devicesOf(requester.accountGuid);
      // The calling device made the invitation and does not need to be told.
      own.erase({requester.accountGuid, requester.deviceGuid});
      post(copy, own);
    }
    return true;
  };

  // Runs `body` on the group under the lock for a caller with a valid token, stores what it
  // changed, then answers the polls that got mail.
  using Body = std::function<Answer(const TokenOwner&, pb::Group&, GroupRecord&)>;
  // `body` works on a parsed copy of the group, and the copy is written back afterwards whatever
  // status the body returns. A body must therefore check permissions before it changes `group`.
  // The GroupRecord is the stored one, so changes to its invitees and mutes take effect at once.
  auto onGroup = [this](const JournalEntry& call, const std::string& groupGuid,
                        const std::string& procedure, const Body& body) {
    const auto caller = callerOf(call);
    if (!caller) {
      return refusal(call, Answer::responseStatus(procedure, pb::RESPONSE_STATUS_UNAUTHORIZED));
    }
    // Declared outside the locked block so that the wakes survive it and can be carried out
    // afterwards.
    std::vector<Wake> wakes;
    // A lambda run on the spot: its early returns leave the locked part, and the lock is released
    // before `wake` below.
    Answer answer = [&] {
      std::lock_guard lock(mutex);
      const auto found = groups.find(groupGuid);
      // Handlers pass an empty GUID when the request is missing. CreateGroup stores no group under
      // an empty GUID, so such a call ends here and the bodies can use `request` without a null
      // check.
      if (found == groups.end()) {
        return Answer::responseStatus(procedure, pb::RESPONSE_STATUS_NOT_FOUND);
      }
      pb::Group group;
      group.ParseFromString(found->second.group);
      Answer result = body(*caller, group, found->second);
      // The body of DeleteGroup erases the record, which leaves `found` invalid. The lookup must
      // come first, and the write through `found` happens only if the group still exists.
      if (groups.contains(groupGuid)) found->second.group = group.SerializeAsString();
      // Collected under the same lock under which the body posted its messages.
      wakes = takeWakes();
      return result;
    }();
    // Runs without the lock, in the same way as the coupling handlers answer their held calls.
    wake(std::move(wakes));
    return answer;
  };
  // The owner may manage the group without being in the admin list, which CreateGroup fills from
  // the request alone.
  auto mayManage = [](const pb::Group& group, const std::string& account) {
    return group.owner_guid() == account || has(group.admins(), account);
  };

  // Does its own caller check, locking and waking, because `onGroup` works only on a group that
  // already exists.
  handlers.emplace(service + "CreateGroup", [=, this](const JournalEntry& call) {
    using Response = pb::CreateGroupResponse;
    const auto* request = call.request<pb::CreateGroupRequest>();
    const auto caller = callerOf(call);
    if (!caller) return refusal(call, withStatus<Response>(pb::RESPONSE_STATUS_UNAUTHORIZED));
    if (!request || request->guid().empty()) {
      return withStatus<Response>(pb::RESPONSE_STATUS_BAD_REQUEST);
    }
    // A caller can create groups only in its own name.
    if (request->owner_guid() != caller->accountGuid) {
      return withStatus<Response>(pb::RESPONSE_STATUS_FORBIDDEN);
    }
    std::vector<Wake> wakes;
    {
      std::lock_guard lock(mutex);
      // Decided before anything is posted, so a client that repeats the call after a lost answer
      // does not send the invitations twice. The stored group is left as it was, even if the
      // repeat carries other values.
      if (const auto known = groups.find(request->guid()); known != groups.end()) {
        pb::Group existing;
        existing.ParseFromString(known->second.group);
        // A repeat of the owner's own creation is answered as the first one was.
        return withStatus<Response>(existing.owner_guid() == caller->accountGuid
                                        ? pb::RESPONSE_STATUS_OK
                                        : pb::RESPONSE_STATUS_DUPLICATE_ENTRY);
      }
      pb::Group group;
      group.set_guid(request->guid());
      group.set_owner_guid(request->owner_guid());
      group.set_iv(request->iv());
      group.set_type(request->type());
      *group.add_members() = request->owner_guid();
      // Only the owner is a member at this point; the others join by accepting. The requested
      // roles are stored right away, so a GUID in `admins` has its role before it becomes a
      // member. `addAll` leaves out empty and repeated GUIDs.
      addAll(group.mutable_admins(), request->admins());
      addAll(group.mutable_writers(), request->writers());
      *group.mutable_data() = request->data();
      // The legacy data is stored twice, inside `data` and on the group itself. SetGroupInfo
      // replaces the one on the group.
      group.set_legacy_data(request->data().legacy_data());
      // Creates the record, so that the invitees can be entered while the invitations are posted.
      GroupRecord& record = groups[request->guid()];
      for (const auto& invitation : request->member_invitations()) {
        // The owner is already a member and needs no invitation.
        if (invitation.recipient_guid() == request->owner_guid()) continue;
        // Only accounts that exist become invitees; for the others the invitation is dropped and
        // the creation still succeeds.
        if (invite(invitation, *caller, request->owner_guid())) {
          record.invitees.insert(invitation.recipient_guid());
        }
      }
      record.group = group.SerializeAsString();
      // Taken before the lock ends and used after it, as in `onGroup`.
      wakes = takeWakes();
    }
    wake(std::move(wakes));
    return withStatus<Response>(pb::RESPONSE_STATUS_OK);
  });

  handlers.emplace(service + "AcceptInvitation", [=](const JournalEntry& call) {
    const std::string procedure = service + "AcceptInvitation";
    const auto* request = call.request<pb::AcceptInvitationRequest>();
    return onGroup(call, request ? request->group_guid() : "", procedure,
                   [&](const TokenOwner& caller, pb::Group& group, GroupRecord& record) {
                     const std::string& me = caller.accountGuid;
                     // A repeated accept is answered OK without a second event. This check must
                     // come before the next one, because the first accept has already used up the
                     // invitation.
                     if (has(group.members(), me)) {
                       return Answer::responseStatus(procedure, pb::RESPONSE_STATUS_OK);
                     }
                     // One step both checks and consumes the invitation: `erase` returns 0 for an
                     // account that was not invited. An invitation therefore admits its invitee
                     // once; after leaving, a new one is needed.
                     if (!record.invitees.erase(me)) {
                       return Answer::responseStatus(procedure, pb::RESPONSE_STATUS_FORBIDDEN);
                     }
                     *group.add_members() = me;
                     // Every member, the joiner's own devices included, adds the joiner.
                     event(pb::CONTROL_MESSAGE_GROUP_MEMBERS_JOINED, me,
                           devicesOfAll(group.members()), [&](pb::ControlMessageData& data) {
                             auto* joined = data.mutable_group_members_joined();
                             joined->set_group_guid(group.guid());
                             // The nickname comes from the joiner's request and is passed on in
                             // the event only; the group does not store it.
                             if (request->has_nickname()) joined->set_nickname(request->nickname());
                             *joined->add_joined_members() = me;
                           });
                     return Answer::responseStatus(procedure, pb::RESPONSE_STATUS_OK);
                   });
  });

  handlers.emplace(service + "DeclineInvitation", [=](const JournalEntry& call) {
    const std::string procedure = service + "DeclineInvitation";
    const auto* request = call.request<pb::DeclineInvitationRequest>();
    return onGroup(call, request ? request->group_guid() : "", procedure,
                   [&](const TokenOwner& caller, pb::Group&, GroupRecord& record) {
                     // Answered OK also when there was no invitation. The members are not told of
                     // a declined one.
                     record.invitees.erase(caller.accountGuid);
                     return Answer::responseStatus(procedure, pb::RESPONSE_STATUS_OK);
                   });
  });

  handlers.emplace(service + "LeaveGroup", [=](const JournalEntry& call) {
    const std::string procedure = service + "LeaveGroup";
    const auto* request = call.request<pb::LeaveGroupRequest>();
    return onGroup(call, request ? request->group_guid() : "", procedure,
                   [&](const TokenOwner& caller, pb::Group& group, GroupRecord&) {
                     const std::string& me = caller.accountGuid;
                     // An invitee who has not accepted is not a member and gets this status too.
                     if (!has(group.members(), me)) {
                       return Answer::responseStatus(procedure,
                                                     pb::RESPONSE_STATUS_NOT_A_ROOMMEMBER);
                     }
                     // Collected before the removal, so that the leaver's own devices hear of it
                     // as well. If b leaves [a, b], the devices of a and b are told and [a] is
                     // stored.
                     const auto to = devicesOfAll(group.members());
                     const Guids leaver = guidsOf({me});
                     removeAll(group.mutable_members(), leaver);
                     // The roles go with the membership. An account left in `admins` would still
                     // pass `mayManage`.
                     removeAll(group.mutable_admins(), leaver);
                     removeAll(group.mutable_writers(), leaver);
                     event(pb::CONTROL_MESSAGE_GROUP_MEMBERS_REMOVED, me, to,
                           [&](pb::ControlMessageData& data) {
                             auto* removed = data.mutable_group_members_removed();
                             removed->set_group_guid(group.guid());
                             *removed->add_removed_members() = me;
                           });
                     return Answer::responseStatus(procedure, pb::RESPONSE_STATUS_OK);
                   });
  });

  handlers.emplace(service + "SetGroupInfo", [=](const JournalEntry& call) {
    const std::string procedure = service + "SetGroupInfo";
    const auto* request = call.request<pb::SetGroupInfoRequest>();
    return onGroup(call, request ? request->group_guid() : "", procedure,
                   [&](const TokenOwner& caller, pb::Group& group, GroupRecord&) {
                     if (!mayManage(group, caller.accountGuid)) {
                       return Answer::responseStatus(procedure, pb::RESPONSE_STATUS_FORBIDDEN);
                     }
                     // Fields missing from the request keep their stored values.
                     if (request->has_legacy_data()) group.set_legacy_data(request->legacy_data());
                     if (request->has_iv()) group.set_iv(request->iv());
                     if (request->has_group_type()) group.set_type(request->group_type());
                     // Sent even if the request carried no field. The event names the group but
                     // not the new values, so a client has to read them with GetGroupInfo.
                     event(pb::CONTROL_MESSAGE_GROUP_UPDATED, caller.accountGuid,
                           devicesOfAll(group.members()), [&](pb::ControlMessageData& data) {
                             data.mutable_group_updated()->set_group_guid(group.guid());
                           });
                     return Answer::responseStatus(procedure, pb::RESPONSE_STATUS_OK);
                   });
  });

  handlers.emplace(service + "GetGroupInfo", [=](const JournalEntry& call) {
    const std::string procedure = service + "GetGroupInfo";
    const auto* request = call.request<pb::GetGroupInfoRequest>();
    return onGroup(
        call, request ? request->group_guid() : "", procedure,
        [&](const TokenOwner& caller, pb::Group& group, GroupRecord& record) {
          const std::string& me = caller.accountGuid;
          // An invitee reads the group too: it saves the group only from this answer.
          if (!has(group.members(), me) && !record.invitees.contains(me)) {
            return Answer::responseStatus(procedure, pb::RESPONSE_STATUS_FORBIDDEN);
          }
          // Filled with a copy of the group, so the caller's mute can be added below without
          // `onGroup` writing it into the group that all members share.
          auto response = std::make_shared<pb::GetGroupInfoResponse>();
          *response->mutable_group() = group;
          // Each member sees its own mute end. A member without a mute gets the group as stored.
          if (const auto mute = record.muteEnds.find(me); mute != record.muteEnds.end()) {
            response->mutable_group()->mutable_mute_end_date()->ParseFromString(mute->second);
          }
          return withStatus(pb::RESPONSE_STATUS_OK, response);
        });
  });

  handlers.emplace(service + "GetMemberInfo", [=](const JournalEntry& call) {
    const std::string procedure = service + "GetMemberInfo";
    const auto* request = call.request<pb::GroupMemberInfoRequest>();
    return onGroup(call, request ? request->group_guid() : "", procedure,
                   [&](const TokenOwner& caller, pb::Group& group, GroupRecord& record) {
                     const std::string& me = caller.accountGuid;
                     // The same rule as for GetGroupInfo: members and pending invitees may read,
                     // others may not.
                     if (!has(group.members(), me) && !record.invitees.contains(me)) {
                       return Answer::responseStatus(procedure, pb::RESPONSE_STATUS_FORBIDDEN);
                     }
                     // The three lists as they stand now; pending invitees are not among them.
                     auto response = std::make_shared<pb::GroupMemberInfoResponse>();
                     *response->mutable_members() = group.members();
                     *response->mutable_admins() = group.admins();
                     *response->mutable_writers() = group.writers();
                     return withStatus(pb::RESPONSE_STATUS_OK, response);
                   });
  });

  handlers.emplace(service + "ModifyGroup", [=](const JournalEntry& call) {
    const std::string procedure = service + "ModifyGroup";
    const auto* request = call.request<pb::ModifyGroupRequest>();
    return onGroup(
        call, request ? request->group_guid() : "", procedure,
        [&](const TokenOwner& caller, pb::Group& group, GroupRecord& record) {
          const std::string& me = caller.accountGuid;
          // The one permission check for all the changes below, made before the first of them.
          // After it the steps run in a fixed order: name, invitations, removals, roles. Each
          // event goes to the members as they are at that step.
          if (!mayManage(group, me)) {
            return Answer::responseStatus(procedure, pb::RESPONSE_STATUS_FORBIDDEN);
          }
          // Refers to the group's parsed copy, which stays in place until the body returns, so the
          // `fill` functions below can use it.
          const std::string& guid = group.guid();
          if (request->has_group_name()) {
            // Changes the name inside `data` and leaves the rest of `data` as it was.
            group.mutable_data()->set_name(request->group_name());
            event(pb::CONTROL_MESSAGE_GROUP_UPDATED, me, devicesOfAll(group.members()),
                  [&](pb::ControlMessageData& data) {
                    data.mutable_group_updated()->set_group_guid(guid);
                  });
          }
          // Gathers those actually invited, so that the members get one event for all of them.
          std::vector<std::string> invited;
          for (const auto& invitation : request->new_member_invitations()) {
            const std::string& invitee = invitation.recipient_guid();
            // A member needs no invitation and is passed over. An account that is invited but has
            // not accepted is not: it is sent the new invitation and stays an invitee.
            if (has(group.members(), invitee)) continue;
            if (invite(invitation, caller, group.owner_guid())) {
              record.invitees.insert(invitee);
              invited.push_back(invitee);
            }
          }
          // Empty if every invitation went to a member or to an unknown account; the members then
          // get no event.
          if (!invited.empty()) {
            event(pb::CONTROL_MESSAGE_GROUP_MEMBERS_INVITED, me, devicesOfAll(group.members()),
                  [&](pb::ControlMessageData& data) {
                    auto* invitedEvent = data.mutable_group_members_invited();
                    invitedEvent->set_group_guid(guid);
                    *invitedEvent->mutable_invited_members() = guidsOf(invited);
                  });
          }
          if (!request->removed_members().empty()) {
            // Collected before the removal, so that the removed members' devices learn of it too.
            // The role events further down no longer reach them.
            auto to = devicesOfAll(group.members());
            const auto removed = removeAll(group.mutable_members(), request->removed_members());
            // The roles are cleared silently: the removal event covers them, and no separate admin
            // or writer event is sent.
            removeAll(group.mutable_admins(), request->removed_members());
            removeAll(group.mutable_writers(), request->removed_members());
            // Removing also withdraws a pending invitation. With removed members [b, c], where b
            // is a member and c only an invitee, both are dropped but the event names b alone. A
            // later accept by c is then FORBIDDEN.
            for (const auto& removedGuid : request->removed_members()) {
              record.invitees.erase(removedGuid);
            }
            // `removed` holds only those who were members, so withdrawing invitations alone sends
            // no event.
            if (!removed.empty()) {
              event(pb::CONTROL_MESSAGE_GROUP_MEMBERS_REMOVED, me, to,
                    [&](pb::ControlMessageData& data) {
                      auto* removedEvent = data.mutable_group_members_removed();
                      removedEvent->set_group_guid(guid);
                      *removedEvent->mutable_removed_members() = guidsOf(removed);
                    });
            }
          }
          // The role lists: each change one event to the members.
          struct Change {
            // Both the type of the event and the value by which the switch below picks the member
            // to fill.
            int type;
            // Points into the group's parsed copy, so the change is stored when the body returns.
            Guids* list;
            // Refers to the request, which outlives the table.
            const Guids& guids;
            bool add;
          };
          // For each role the additions come before the removals. A GUID in both `new_admins` and
          // `removed_admins` is added and then removed again, with one event for each.
          const Change changes[] = {
              {pb::CONTROL_MESSAGE_GROUP_ADMINS_ADDED, group.mutable_admins(),
               request->new_admins(), true},
              {pb::CONTROL_MESSAGE_GROUP_ADMINS_REMOVED, group.mutable_admins(),
               request->removed_admins(), false},
              {pb::CONTROL_MESSAGE_GROUP_NEW_WRITERS, group.mutable_writers(),
               request->new_writers(), true},
              {pb::CONTROL_MESSAGE_GROUP_REVOKE_WRITERS, group.mutable_writers(),
               request->removed_writers(), false},
          };
          for (const Change& change : changes) {
            // `changed` holds only real changes. If `new_admins` names a and b and a is already an
            // admin, the event names b alone; if it names just a, there is no event.
            const auto changed = change.add ? addAll(change.list, change.guids)
                                            : removeAll(change.list, change.guids);
            if (changed.empty()) continue;
            const Guids list = guidsOf(changed);
            // The recipients are computed anew for each change, from the member list as it is
            // after the removals above.
            event(change.type, me, devicesOfAll(group.members()),
                  [&](pb::ControlMessageData& data) {
                    switch (change.type) {
                      case pb::CONTROL_MESSAGE_GROUP_ADMINS_ADDED:
                        data.mutable_group_admins_added()->set_group_guid(guid);
                        *data.mutable_group_admins_added()->mutable_added_admins() = list;
                        break;
                      case pb::CONTROL_MESSAGE_GROUP_ADMINS_REMOVED:
                        data.mutable_group_admins_removed()->set_group_guid(guid);
                        *data.mutable_group_admins_removed()->mutable_removed_admins() = list;
                        break;
                      case pb::CONTROL_MESSAGE_GROUP_NEW_WRITERS:
                        data.mutable_group_new_writers()->set_group_guid(guid);
                        *data.mutable_group_new_writers()->mutable_new_writers() = list;
                        break;
                      // Stands for GROUP_REVOKE_WRITERS, the one type in the table without its own
                      // case. A new row in the table needs a case of its own, or it would be sent
                      // as revoked writers.
                      default:
                        data.mutable_group_revoke_writers()->set_group_guid(guid);
                        *data.mutable_group_revoke_writers()->mutable_revoked_writers() = list;
                        break;
                    }
                  });
          }
          // Built last, so the caller gets the lists after all of its changes, including GUIDs
          // that were passed over without an event.
          auto response = std::make_shared<pb::ModifyGroupResponse>();
          *response->mutable_members() = group.members();
          *response->mutable_admins() = group.admins();
          *response->mutable_writers() = group.writers();
          return withStatus(pb::RESPONSE_STATUS_OK, response);
        });
  });

  handlers.emplace(service + "DeleteGroup", [=, this](const JournalEntry& call) {
    const std::string procedure = service + "DeleteGroup";
    const auto* request = call.request<pb::DeleteGroupRequest>();
    return onGroup(call, request ? request->group_guid() : "", procedure,
                   [&](const TokenOwner& caller, pb::Group& group, GroupRecord&) {
                     // Stricter than `mayManage`: an administrator cannot delete the group.
                     if (group.owner_guid() != caller.accountGuid) {
                       return Answer::responseStatus(procedure, pb::RESPONSE_STATUS_FORBIDDEN);
                     }
                     // The member list comes from the parsed copy. Accounts with only a pending
                     // invitation are not among the recipients.
                     event(pb::CONTROL_MESSAGE_GROUP_DELETED, caller.accountGuid,
                           devicesOfAll(group.members()), [&](pb::ControlMessageData& data) {
                             data.mutable_group_deleted()->set_group_guid(group.guid());
                           });
                     // Drops the invitees and mutes along with the group. The GroupRecord
                     // reference is invalid from here on, which is why this body does not name it;
                     // `group` is a separate copy and stays usable.
                     groups.erase(group.guid());
                     return Answer::responseStatus(procedure, pb::RESPONSE_STATUS_OK);
                   });
  });

  handlers.emplace(service + "MuteGroup", [=](const JournalEntry& call) {
    const std::string procedure = service + "MuteGroup";
    const auto* request = call.request<pb::MuteGroupRequest>();
    return onGroup(call, request ? request->group_guid() : "", procedure,
                   [&](const TokenOwner& caller, pb::Group& group, GroupRecord& record) {
                     // Only members can mute; a pending invitee is refused.
                     if (!has(group.members(), caller.accountGuid)) {
                       return Answer::responseStatus(procedure,
                                                     pb::RESPONSE_STATUS_NOT_A_ROOMMEMBER);
                     }
                     google::protobuf::Timestamp end = request->end_date();
                     // A permanent mute ends far beyond any device's lifetime.
                     if (request->permanent() || !request->has_end_date()) {
                       // The same rule as in MuteUser: an end of 1000 seconds is kept unless
                       // `permanent` is set, and a missing end date becomes `kNeverSeconds`.
                       end.set_seconds(kNeverSeconds);
                       end.set_nanos(0);
                     }
                     // Stored by account, so all devices of the member share the mute.
                     // GetGroupInfo hands it back to that member alone, and no event goes to the
                     // others.
                     record.muteEnds.insert_or_assign(caller.accountGuid, end.SerializeAsString());
                     auto response = std::make_shared<pb::MuteGroupResponse>();
                     response->set_group_guid(group.guid());
                     // Echoes the flag as it was sent, while `end_date` shows the end that was
                     // stored.
                     response->set_permanent(request->permanent());
                     *response->mutable_end_date() = end;
                     return withStatus(pb::RESPONSE_STATUS_OK, response);
                   });
  });

  handlers.emplace(service + "UnmuteGroup", [=](const JournalEntry& call) {
    const std::string procedure = service + "UnmuteGroup";
    const auto* request = call.request<pb::UnmuteGroupRequest>();
    return onGroup(call, request ? request->group_guid() : "", procedure,
                   [&](const TokenOwner& caller, pb::Group&, GroupRecord& record) {
                     // Erasing a mute that does not exist changes nothing, so a repeated call
                     // answers OK as well.
                     record.muteEnds.erase(caller.accountGuid);
                     return Answer::responseStatus(procedure, pb::RESPONSE_STATUS_OK);
                   });
  });
}

}  // namespace mervo::backend
