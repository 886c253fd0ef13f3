// The backend's groups: invitations relayed with the wrapped keys, the record that invitees read
// too, the member events and the fan-out of group messages.
#include "api/grpc/group_service_client.h"
#include "backend/backend_client_fixture.h"

namespace mervo::group_test {
namespace {

using namespace std::chrono_literals;
using test::BackendClientTest;
using test::ClientDevice;
using test::runTask;

// A owns the group and has a second device, a2, to observe what the owner's other devices receive.
// B and C are separate accounts that start as invitees; a test makes them members through
// accept().
class GroupTest : public BackendClientTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, since registering the accounts below needs its running
    // backend.
    BackendClientTest::SetUp();
    a = registerAccount();
    a2 = otherDevice(a);
    b = registerAccount();
    c = registerAccount();
    group = newGuid("7");
  }

  // The data and the recipient's key contain the recipient's account, so a test can tell whose
  // invitation arrived. The sender is whatever account is passed as owner, which need not be the
  // caller.
  static pb::GroupInvitation invitation(const std::string& group, const ClientDevice& owner,
                                        const ClientDevice& to) {
    pb::GroupInvitation invitation;
    invitation.set_group_guid(group);
    invitation.set_sender_guid(owner.account);
    invitation.set_sender_nickname("Änne");
    invitation.set_recipient_guid(to.account);
    invitation.set_legacy_data("invitation for " + to.account);
    invitation.set_sender_key_rsa("key for the owner");
    invitation.set_recipient_key_rsa("key for " + to.account);
    return invitation;
  }

  // A creates the group and invites B and C.
  void create() {
    pb::CreateGroupRequest request;
    request.set_guid(group);
    request.set_owner_guid(a.account);
    request.set_iv(std::string(16, '\x02'));
    request.set_type(pb::GROUP_TYPE_GROUP);
    request.mutable_data()->set_legacy_data("group info");
    *request.add_member_invitations() = invitation(group, a, b);
    *request.add_member_invitations() = invitation(group, a, c);
    request.add_admins(a.account);
    const auto answer = runTask(GroupServiceClient(*channel).createGroup(request, as(a)));
    // A failed ASSERT in this helper ends the helper but not the test that called it; the test
    // runs on without a group.
    ASSERT_TRUE(answer && answer->ok());
    ASSERT_EQ(answer->response.response_status(), pb::RESPONSE_STATUS_OK);
  }

  // Turns an invitee into a member. It needs the group from create() with an invitation for the
  // device's account.
  void accept(const ClientDevice& device) {
    pb::AcceptInvitationRequest request;
    request.set_group_guid(group);
    const auto answer = runTask(GroupServiceClient(*channel).acceptInvitation(request, as(device)));
    ASSERT_TRUE(answer && answer->ok());
    ASSERT_EQ(answer->response.response_status(), pb::RESPONSE_STATUS_OK);
  }

  // Takes the request by value, so the group GUID is filled in on a copy and callers set just the
  // change itself. A failed call gives UNSPECIFIED, which no test expects.
  pb::ResponseStatus modify(const ClientDevice& by, pb::ModifyGroupRequest request) {
    request.set_group_guid(group);
    const auto answer = runTask(GroupServiceClient(*channel).modifyGroup(request, as(by)));
    return answer && answer->ok() ? answer->response.response_status()
                                  : pb::RESPONSE_STATUS_UNSPECIFIED;
  }

  // Empties the four mailboxes so that later counts see new events alone. Devices that a test adds
  // itself are not covered.
  void drainAll() {
    for (const ClientDevice* device : {&a, &a2, &b, &c}) take(*device);
  }

  ClientDevice a, a2, b, c;
  std::string group;
};

TEST_F(GroupTest, EachInviteeGetsItsInvitationAndTheOwnersOtherDeviceACopyWithTheOwnersKey) {
  create();
  for (const ClientDevice* invitee : {&b, &c}) {
    const auto invited = controls(take(*invitee), pb::CONTROL_MESSAGE_GROUP_INVITED);
    ASSERT_EQ(invited.size(), 1u);
    EXPECT_EQ(invited[0].control_message_data().group_invited().data(),
              "invitation for " + invitee->account);
    EXPECT_EQ(invited[0].legacy_recipient_key_xml(), "key for " + invitee->account);
    // The invitee gets the key wrapped for it and not the one meant for the owner.
    EXPECT_FALSE(invited[0].has_legacy_sender_key_xml());
    EXPECT_EQ(invited[0].sender_guid(), a.account);
    EXPECT_EQ(invited[0].sender_nickname(), "Änne");
  }
  const auto copies = controls(take(a2), pb::CONTROL_MESSAGE_GROUP_INVITED);
  // One copy for each of the two invitations, each with its own GUID, so that the second is not
  // taken for a repeat of the first.
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].legacy_sender_key_xml(), "key for the owner");
  EXPECT_NE(copies[0].guid(), copies[1].guid());
  // The device that made the call already knows the invitations and gets no copy.
  EXPECT_EQ(server->mailboxSize(a.account, a.device), 0u);
}

// An invitation names its sender, but the relay names the caller: A's group does not reach C
// "from" B.
TEST_F(GroupTest, AnInvitationArrivesFromItsCallerWhateverItClaims) {
  // Written out instead of using create(), because the invitation below has to name B as its
  // sender while A makes the call.
  pb::CreateGroupRequest request;
  request.set_guid(group);
  request.set_owner_guid(a.account);
  request.set_iv(std::string(16, '\x02'));
  request.set_type(pb::GROUP_TYPE_GROUP);
  *request.add_member_invitations() = invitation(group, b, c);
  const auto answer = runTask(GroupServiceClient(*channel).createGroup(request, as(a)));
  ASSERT_TRUE(answer && answer->ok());
  const auto invited = controls(take(c), pb::CONTROL_MESSAGE_GROUP_INVITED);
  ASSERT_EQ(invited.size(), 1u);
  EXPECT_EQ(invited[0].sender_guid(), a.account);
}

TEST_F(GroupTest, TheRecordAnswersMembersAndInviteesButNoOneElse) {
  create();
  const ClientDevice stranger = registerAccount();
  pb::GetGroupInfoRequest request;
  request.set_group_guid(group);
  GroupServiceClient client(*channel);
  for (const ClientDevice* device : {&a, &b}) {
    const auto answer = runTask(client.getGroupInfo(request, as(*device)));
    ASSERT_EQ(answer->response.response_status(), pb::RESPONSE_STATUS_OK);
    const pb::Group& record = answer->response.group();
    EXPECT_EQ(record.iv(), std::string(16, '\x02'));
    EXPECT_EQ(record.legacy_data(), "group info");
    EXPECT_EQ(record.owner_guid(), a.account);
    // B can read the record as an invitee but is not yet listed: after create() the owner is the
    // sole member, and B would be added by accepting.
    ASSERT_EQ(record.members_size(), 1);
    EXPECT_EQ(record.members(0), a.account);
    EXPECT_FALSE(record.has_mute_end_date());
  }
  EXPECT_EQ(runTask(client.getGroupInfo(request, as(stranger)))->response.response_status(),
            pb::RESPONSE_STATUS_FORBIDDEN);

  pb::SetGroupInfoRequest update;
  update.set_group_guid(group);
  update.set_legacy_data("new info");
  // The IV changes together with the data, and both must come back as a pair: data stored with the
  // old IV could not be decrypted.
  update.set_iv(std::string(16, '\x03'));
  ASSERT_EQ(runTask(client.setGroupInfo(update, as(a)))->response.response_status(),
            pb::RESPONSE_STATUS_OK);
  const auto answer = runTask(client.getGroupInfo(request, as(a)));
  EXPECT_EQ(answer->response.group().legacy_data(), "new info");
  EXPECT_EQ(answer->response.group().iv(), std::string(16, '\x03'));
  EXPECT_EQ(controls(take(a2), pb::CONTROL_MESSAGE_GROUP_UPDATED).size(), 1u);
}

TEST_F(GroupTest, AJoinTellsEveryMemberTheJoinerIncludedAndGroupMessagesReachMembersOnly) {
  create();
  // Removes the invitations and their copies, so that the mail found below comes from the join.
  drainAll();
  accept(b);
  for (const ClientDevice* device : {&a, &a2, &b}) {
    const auto joined = controls(take(*device), pb::CONTROL_MESSAGE_GROUP_MEMBERS_JOINED);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].sender_guid(), b.account);
    const auto& event = joined[0].control_message_data().group_members_joined();
    EXPECT_EQ(event.group_guid(), group);
    ASSERT_EQ(event.joined_members_size(), 1);
    EXPECT_EQ(event.joined_members(0), b.account);
  }
  // C has an invitation but has not accepted, so it does not hear of the join.
  EXPECT_EQ(server->mailboxSize(c.account, c.device), 0u);

  const std::string guid = sendOk(b, message(b, group, "101"));
  EXPECT_EQ(guid.substr(0, 4), "101:");
  for (const ClientDevice* device : {&a, &a2}) {
    const auto got = take(*device);
    ASSERT_EQ(got.size(), 1u);
    // The members' devices see the same GUID that the sender got as its answer.
    EXPECT_EQ(got[0].guid(), guid);
  }
  for (const auto& got : take(b)) {  // the sender: only the members' receipts
    EXPECT_EQ(got.control_message_data().type(), pb::CONTROL_MESSAGE_MESSAGE_DOWNLOADED);
  }
  EXPECT_EQ(server->mailboxSize(c.account, c.device), 0u);  // invited, not joined
  // An invitation does not give the right to write: C is refused until it joins.
  EXPECT_EQ(send(c, message(c, group, "101")).response.response_status(),
            pb::RESPONSE_STATUS_NOT_A_ROOMMEMBER);
}

TEST_F(GroupTest, ChangesOfTheListsGiveOneEventEachFromTheActor) {
  create();
  accept(b);
  accept(c);
  drainAll();
  struct Case {
    const char* name;
    // Each row fills in one field of an otherwise empty request, so the event that follows can be
    // put down to that field.
    std::function<void(pb::ModifyGroupRequest&)> change;
    int type;
  };
  // The rows share one group and build on each other: B becomes administrator and loses it again,
  // C becomes writer and loses it again. C's removal has to stay last, because the rows before it
  // expect C to get their events.
  const Case cases[] = {
      {"new admin", [&](auto& r) { r.add_new_admins(b.account); },
       pb::CONTROL_MESSAGE_GROUP_ADMINS_ADDED},
      {"removed admin", [&](auto& r) { r.add_removed_admins(b.account); },
       pb::CONTROL_MESSAGE_GROUP_ADMINS_REMOVED},
      {"new writer", [&](auto& r) { r.add_new_writers(c.account); },
       pb::CONTROL_MESSAGE_GROUP_NEW_WRITERS},
      {"removed writer", [&](auto& r) { r.add_removed_writers(c.account); },
       pb::CONTROL_MESSAGE_GROUP_REVOKE_WRITERS},
      {"rename", [&](auto& r) { r.set_group_name("new name"); }, pb::CONTROL_MESSAGE_GROUP_UPDATED},
      {"removed member", [&](auto& r) { r.add_removed_members(c.account); },
       pb::CONTROL_MESSAGE_GROUP_MEMBERS_REMOVED},
  };
  for (const Case& change : cases) {
    SCOPED_TRACE(change.name);
    pb::ModifyGroupRequest request;
    change.change(request);
    ASSERT_EQ(modify(a, request), pb::RESPONSE_STATUS_OK);
    // The removed member hears of its removal too.
    for (const ClientDevice* device : {&a2, &b, &c}) {
      const auto got = take(*device);
      // One change gives exactly one message per device; a leftover from an earlier row would show
      // up here as a second one.
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].control_message_data().type(), change.type);
      EXPECT_EQ(got[0].sender_guid(), a.account);
      EXPECT_EQ(got[0].guid().substr(0, 4), "103:");
    }
    // The actor's own device is emptied without a check, since the loop above makes its claims
    // about the other devices.
    take(a);
  }
  // An ordinary member changes nothing.
  pb::ModifyGroupRequest request;
  // B was made administrator in the first row and removed in the second, so it asks here as an
  // ordinary member and cannot raise itself.
  request.add_new_admins(b.account);
  EXPECT_EQ(modify(b, request), pb::RESPONSE_STATUS_FORBIDDEN);
}

TEST_F(GroupTest, AnAdministratorsInvitationGoesToTheInviteeOnlyAndTheMembersHearOfIt) {
  create();
  accept(b);
  pb::ModifyGroupRequest admin;
  admin.add_new_admins(b.account);
  ASSERT_EQ(modify(a, admin), pb::RESPONSE_STATUS_OK);
  // This device is added after the last change to the group, because drainAll() does not empty it.
  const ClientDevice b2 = otherDevice(b);
  const ClientDevice d = registerAccount();
  drainAll();

  pb::ModifyGroupRequest request;
  *request.add_new_member_invitations() = invitation(group, a, d);  // the sender is the owner
  ASSERT_EQ(modify(b, request), pb::RESPONSE_STATUS_OK);
  EXPECT_EQ(controls(take(d), pb::CONTROL_MESSAGE_GROUP_INVITED).size(), 1u);
  // No device of the administrator gets a copy it could not unwrap.
  const auto own = take(b2);
  EXPECT_TRUE(controls(own, pb::CONTROL_MESSAGE_GROUP_INVITED).empty());
  // B's second device was already emptied above, so its mail is reused here; taking it again would
  // not find the event.
  for (const auto& got : {own, take(a), take(a2)}) {
    const auto invited = controls(got, pb::CONTROL_MESSAGE_GROUP_MEMBERS_INVITED);
    ASSERT_EQ(invited.size(), 1u);
    ASSERT_EQ(invited[0].control_message_data().group_members_invited().invited_members_size(), 1);
    EXPECT_EQ(invited[0].control_message_data().group_members_invited().invited_members(0),
              d.account);
  }
}

TEST_F(GroupTest, LeavingAndDeletingTellTheMembers) {
  create();
  accept(b);
  drainAll();
  GroupServiceClient client(*channel);
  pb::LeaveGroupRequest leave;
  leave.set_group_guid(group);
  ASSERT_EQ(runTask(client.leaveGroup(leave, as(b)))->response.response_status(),
            pb::RESPONSE_STATUS_OK);
  // The one who leaves is told as well, so the event reaches both the remaining owner and B.
  for (const ClientDevice* device : {&a, &b}) {
    EXPECT_EQ(controls(take(*device), pb::CONTROL_MESSAGE_GROUP_MEMBERS_REMOVED).size(), 1u);
  }
  take(a2);
  pb::DeleteGroupRequest remove;
  remove.set_group_guid(group);
  // B's refused attempt has to come before A's deletion, while the group still exists to be
  // protected.
  EXPECT_EQ(runTask(client.deleteGroup(remove, as(b)))->response.response_status(),
            pb::RESPONSE_STATUS_FORBIDDEN);
  ASSERT_EQ(runTask(client.deleteGroup(remove, as(a)))->response.response_status(),
            pb::RESPONSE_STATUS_OK);
  EXPECT_EQ(controls(take(a2), pb::CONTROL_MESSAGE_GROUP_DELETED).size(), 1u);
  pb::GetGroupInfoRequest info;
  info.set_group_guid(group);
  // The former owner gets NOT_FOUND, unlike the FORBIDDEN that a stranger gets for an existing
  // group: the record itself is gone.
  EXPECT_EQ(runTask(client.getGroupInfo(info, as(a)))->response.response_status(),
            pb::RESPONSE_STATUS_NOT_FOUND);
}

}  // namespace
}  // namespace mervo::group_test
