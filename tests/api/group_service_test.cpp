// The group service's wrappers against the local backend: legacy error codes, refusals that
// count as done, the invitation rules, the requests and the GONE names.
#include "api/group_service.h"
#include "api/grpc/group_service_client.h"
#include "api/service_fixture.h"
#include "model/group.h"
#include "model/outgoing_message.h"
#include "support/fake_model_services.h"

#include "net/mervo/pb/group.pb.h"

namespace mervo::group_service_test {
namespace {

using namespace std::chrono_literals;
using backend::Answer;

const QString kGroup = QStringLiteral("3:{66666666-6666-4666-8666-666666666666}");
const QString kMe = QStringLiteral("0:{11111111-1111-4111-8111-111111111111}");

// Scripts and journal entries are keyed by this full path, so a misspelt procedure would script an
// answer that no call picks up.
std::string groupMethod(const char* procedure) {
  return std::string("/net.mervo.pb.GroupService/") + procedure;
}

// The change is taken by value, so the caller's copy stays without a group and can be sent again
// with another one, as the test of ModifyGroup does with a keyless group and then a full one.
ModifyGroupMessage withGroup(ModifyGroupMessage change, std::shared_ptr<Group> group) {
  change.group = std::move(group);
  return change;
}

class GroupServiceTest : public test::ServiceTest {
 protected:
  // Two sign-ins are needed: the model's, which sets the user that requests are built for, and the
  // fixture's own after it. Tests can undo the first alone, as the one for SetGroupInfo does.
  void SetUp() override {
    test::ServiceTest::SetUp();
    model = std::make_unique<test::FakeModelServices>();
    model->signIn(kMe);
    signIn();
  }
  void TearDown() override {
    // The model goes before the base fixture is torn down, the reverse of the order in SetUp.
    model.reset();
    test::ServiceTest::TearDown();
  }

  // Key and IV are generated anew on each call, so two groups from here never serve as the same
  // one in a comparison. A test that checks the IV in a request has to keep the group and read it
  // from there. Either can be left out to reach the paths that need both.
  static std::shared_ptr<Group> group(bool withKey = true, bool withIv = true) {
    auto g = std::make_shared<Group>(
        kGroup, GroupType::regular, QStringLiteral("Team"), kMe, QStringList{kMe}, QStringList{kMe},
        QStringList{},
        withKey ? std::optional<QByteArray>(AesCrypto::generateNewAesKey()) : std::nullopt,
        withIv ? std::optional<QByteArray>(AesCrypto::generateNewIV()) : std::nullopt);
    g->updateGroupRestrictions();
    return g;
  }

  std::unique_ptr<test::FakeModelServices> model;
};

// Exactly four characters after the first marker are read as a decimal number, so 0079 gives 79,
// and a second marker further on is ignored. Too few characters, as in ERR-01, or characters that
// are no number give -1 with a warning.
TEST_F(GroupServiceTest, LegacyBackendErrorReadsTheFourCharactersAfterTheFirstMarker) {
  struct Case {
    const char* text;
    int code;
    bool warns;
  };
  const Case cases[] = {
      {"UNKNOWN: room does not exist", -1, false},
      {"UNKNOWN: failed with ERR-0079 for this user", 79, false},
      {"UNKNOWN: ERR-0101 and later ERR-0079", 101, false},
      {"UNKNOWN: ERR-01", -1, true},
      {"UNKNOWN: ERR-ab12", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::LogCapture log;
    EXPECT_EQ(GroupService::getLegacyBackendError(QString::fromLatin1(c.text)), c.code);
    EXPECT_EQ(
        log.count(LogLevel::Warning, QStringLiteral("haveLegacyBackendError: Unknown format: ")),
        c.warns ? 1 : 0);
    // -1 has two meanings that only the log tells apart. A text without the marker is an ordinary
    // error and must log nothing at all, while a marker with an unreadable code warns.
    if (c.code == -1 && !c.warns) {
      EXPECT_TRUE(log.records().empty());
    }
  }
}

// The seven changes whose refusal with a legacy code counts as done.
TEST_F(GroupServiceTest, ARefusalWithALegacyCodeCountsAsDoneForTheQueuedChanges) {
  // A function and not a ready task, because the loop below runs each operation four times and a
  // task stands for one call only.
  struct Operation {
    const char* procedure;
    std::function<QCoro::Task<bool>()> run;
  };
  const std::vector<Operation> operations = {
      {"SetGroupInfo", [] { return GroupService::setGroupInfo(group()); }},
      {"ModifyGroup", [] { return GroupService::modifyGroup({group()}); }},
      {"DeleteGroup", [] { return GroupService::deleteGroup(kGroup); }},
      {"LeaveGroup", [] { return GroupService::leaveGroup(kGroup); }},
      {"DeclineInvitation", [] { return GroupService::declineInvitation(kGroup); }},
      {"MuteGroup", [] { return GroupService::muteGroup(kGroup, true, std::nullopt); }},
      {"UnmuteGroup", [] { return GroupService::unmuteGroup(kGroup); }},
  };
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.procedure);
    const std::string path = groupMethod(operation.procedure);
    test::LogCapture log;
    // Of the four answers, a failed call with a code counts as done and one without a code does
    // not. The third shows that an error status in a completed answer does not count as done
    // either: the exception is for legacy codes alone. The fourth is the plain success.
    server->scriptOnce(path, Answer::failure(grpc::StatusCode::UNKNOWN, "ERR-0101 Room unknown"));
    EXPECT_EQ(test::runTask(operation.run()), true);
    EXPECT_EQ(log.count(LogLevel::Info, QStringLiteral("Legacy Backend Error Code = 101")), 1);
    server->scriptOnce(path, Answer::failure(grpc::StatusCode::UNKNOWN, "no code"));
    EXPECT_EQ(test::runTask(operation.run()), false);
    // Cleared here so that the two checks at the end cover only the answers that carry a response
    // status. Those must not go through the path that logs a failed call or a legacy code.
    log.clear();
    server->scriptOnce(path, Answer::responseStatus(path, pb::RESPONSE_STATUS_NOT_FOUND));
    EXPECT_EQ(test::runTask(operation.run()), false);
    server->scriptOnce(path, Answer::responseStatus(path, pb::RESPONSE_STATUS_OK));
    EXPECT_EQ(test::runTask(operation.run()), true);
    EXPECT_FALSE(log.contains(QStringLiteral("Legacy Backend Error Code")));
    EXPECT_FALSE(log.contains(QStringLiteral("failed, error = ")));
  }
}

TEST_F(GroupServiceTest, ReadsGiveAbsentOnRefusalsAndTheirRecordsOnOk) {
  const auto info = groupMethod("GetGroupInfo");
  const auto members = groupMethod("GetMemberInfo");
  test::LogCapture log;
  server->scriptOnce(info, Answer::failure(grpc::StatusCode::UNKNOWN, "ERR-0101"));
  // Two levels of result: value() unwraps runTask's optional and throws if that is empty, and what
  // is left is the operation's own answer. Here this is a null record; for getMemberInfo below it
  // is a second, empty optional.
  EXPECT_EQ(test::runTask(GroupService::getGroupInfo(kGroup)).value(), nullptr);
  server->scriptOnce(members, Answer::failure(grpc::StatusCode::UNKNOWN, "ERR-0079"));
  EXPECT_FALSE(test::runTask(GroupService::getMemberInfo(kGroup)).value());
  EXPECT_EQ(log.count(LogLevel::Info, QStringLiteral("Legacy Backend Error Code = ")), 2);

  log.clear();
  server->scriptOnce(info, Answer::responseStatus(info, pb::RESPONSE_STATUS_NOT_FOUND));
  EXPECT_EQ(test::runTask(GroupService::getGroupInfo(kGroup)).value(), nullptr);
  // The whole list of Info lines is compared, so a refusal by response status must log this one
  // line and no legacy code.
  EXPECT_EQ(log.messages(LogLevel::Info),
            QStringList{QStringLiteral("getGroupInfo: response = RESPONSE_STATUS_NOT_FOUND")});

  server->scriptOnce(info, Answer::responseStatus(info, pb::RESPONSE_STATUS_OK));
  const auto record = test::runTask(GroupService::getGroupInfo(kGroup)).value();
  ASSERT_NE(record, nullptr);
  // An OK without content still gives a record, an empty one. Callers can tell it from a refusal
  // only by the pointer, not by the fields.
  EXPECT_EQ(record->ByteSizeLong(), 0u);
  EXPECT_EQ(server->journal(info).back().request<pb::GetGroupInfoRequest>()->group_guid(),
            kGroup.toStdString());

  server->scriptOnce(members, Answer::responseStatus(members, pb::RESPONSE_STATUS_OK));
  const auto empty = test::runTask(GroupService::getMemberInfo(kGroup)).value();
  ASSERT_TRUE(empty);
  // The same holds for the members: OK with nothing listed is a present value with three empty
  // lists.
  EXPECT_TRUE(empty->members.isEmpty() && empty->admins.isEmpty() && empty->writers.isEmpty());
  auto listed = std::make_shared<pb::GroupMemberInfoResponse>();
  listed->set_response_status(pb::RESPONSE_STATUS_OK);
  listed->add_members("0:{m1}");
  listed->add_members("0:{m2}");
  listed->add_admins("0:{a}");
  listed->add_writers("0:{w}");
  server->scriptOnce(members, Answer::reply(listed));
  const auto full = test::runTask(GroupService::getMemberInfo(kGroup)).value();
  ASSERT_TRUE(full);
  // The order of the answer is kept, and each of the three lists is filled from its own field.
  EXPECT_EQ(full->members, (QStringList{"0:{m1}", "0:{m2}"}));
  EXPECT_EQ(full->admins, QStringList{"0:{a}"});
  EXPECT_EQ(full->writers, QStringList{"0:{w}"});
}

// Unlike the seven queued changes, only two codes count as done here: 0101 and 0079. The first
// case has 0079 in front, which a reading of the first marker would report as not being a member.
// The expected warning shows that 0101 is looked for first, wherever it stands in the text.
TEST_F(GroupServiceTest, AcceptInvitationTestsRoomUnknownBeforeNotAMember) {
  const auto path = groupMethod("AcceptInvitation");
  struct Case {
    const char* error;
    bool result;
    const char* warning;
  };
  const Case cases[] = {
      {"ERR-0079 then ERR-0101", true, "acceptInvitation: Room unknown!"},
      {"ERR-0079", true, "acceptInvitation: Not a room member!"},
      {"ERR-0042", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    test::LogCapture log;
    server->scriptOnce(path, Answer::failure(grpc::StatusCode::UNKNOWN, c.error));
    EXPECT_EQ(test::runTask(GroupService::acceptInvitation(kGroup)), c.result);
    EXPECT_FALSE(log.contains(QStringLiteral("Legacy Backend Error Code")));
    const QStringList warnings = log.messages(LogLevel::Warning);
    // A code that counts as done adds a second warning with the reason. With ERR-0042 the failure
    // line stands alone and the result is false.
    EXPECT_EQ(warnings.size(), c.warning ? 2 : 1);  // the failure line first
    EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("acceptInvitation: failed, error = ")));
    if (c.warning) {
      EXPECT_EQ(warnings.last(), QString::fromLatin1(c.warning));
    }
  }
  server->scriptOnce(path, Answer::responseStatus(path, pb::RESPONSE_STATUS_OK));
  EXPECT_EQ(test::runTask(GroupService::acceptInvitation(kGroup)), true);
  const auto* request = server->journal(path).back().request<pb::AcceptInvitationRequest>();
  EXPECT_EQ(request->group_guid(), kGroup.toStdString());
  // The field is left unset, not sent as an empty string.
  EXPECT_FALSE(request->has_nickname());
}

// Without a key or without an IV no request can be built. The operation then gives false and logs
// this at Fine level, once for each of the two attempts.
TEST_F(GroupServiceTest, CreateGroupSendsTheModelsRequestAndNothingWithoutOne) {
  const auto path = groupMethod("CreateGroup");
  server->script(path, Answer::responseStatus(path, pb::RESPONSE_STATUS_OK));
  test::LogCapture log;
  EXPECT_EQ(test::runTask(GroupService::createGroup(group(true, false), QStringLiteral("Hi"))),
            false);
  EXPECT_EQ(test::runTask(GroupService::createGroup(group(false, true), QStringLiteral("Hi"))),
            false);
  // The whole journal is checked and not only CreateGroup's, so no call of any kind may have gone
  // out.
  EXPECT_TRUE(server->journal().empty());
  EXPECT_EQ(log.count(LogLevel::Fine, QStringLiteral("createGroup: request = null")), 2);

  const auto g = group();
  EXPECT_EQ(test::runTask(GroupService::createGroup(g, QStringLiteral("Hi"))), true);
  const auto* request = server->journal(path).back().request<pb::CreateGroupRequest>();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->guid(), kGroup.toStdString());
  // Compared with the IV of the kept group, since it is random.
  EXPECT_EQ(QByteArray::fromStdString(request->iv()), *g->iv);
  EXPECT_EQ(request->owner_guid(), kMe.toStdString());
}

TEST_F(GroupServiceTest, SetGroupInfoNeedsTheLegacyInfoBeforeBackendAccess) {
  const auto path = groupMethod("SetGroupInfo");
  server->script(path, Answer::responseStatus(path, pb::RESPONSE_STATUS_OK));
  const auto g = group();
  EXPECT_EQ(test::runTask(GroupService::setGroupInfo(g)), true);
  const auto* request = server->journal(path).back().request<pb::SetGroupInfoRequest>();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->group_guid(), kGroup.toStdString());
  EXPECT_EQ(request->group_type(), pb::GROUP_TYPE_GROUP);
  EXPECT_EQ(QByteArray::fromStdString(request->iv()), *g->iv);
  // The group's info travels in the legacy field alone; the newer data field stays unset.
  EXPECT_FALSE(request->legacy_data().empty());
  EXPECT_FALSE(request->has_data());

  // Both conditions are removed at once: the signed-out model gives no legacy info, and the
  // backend access is off. Either would make the result false, so the log decides. No line about
  // backendAccess means that the operation stopped at the legacy info, before it asked for access.
  model->signOut();
  services.complete = false;
  server->clearJournal();
  test::LogCapture log;
  EXPECT_EQ(test::runTask(GroupService::setGroupInfo(g)), false);
  EXPECT_TRUE(server->journal().empty());
  EXPECT_FALSE(log.contains(QStringLiteral("backendAccess")));
}

TEST_F(GroupServiceTest, ModifyAndMuteSendOnlyWhatIsGiven) {
  const auto modify = groupMethod("ModifyGroup");
  const auto mute = groupMethod("MuteGroup");
  server->script(modify, Answer::responseStatus(modify, pb::RESPONSE_STATUS_OK));
  server->script(mute, Answer::responseStatus(mute, pb::RESPONSE_STATUS_OK));

  EXPECT_EQ(test::runTask(GroupService::modifyGroup({group()})), true);
  pb::ModifyGroupRequest only;
  only.set_group_guid(kGroup.toStdString());
  // Comparing the serialized bytes covers the fields not named here: any field set in addition to
  // the guid would add bytes and fail the test.
  EXPECT_EQ(server->journal(modify).back().request<pb::ModifyGroupRequest>()->SerializeAsString(),
            only.SerializeAsString());

  ModifyGroupMessage change;
  change.groupName = QStringLiteral("New name");
  change.addedMembers = QStringList{QStringLiteral("0:{no-contact}")};
  change.removedMembers = QStringList{QStringLiteral("0:{r}")};
  change.addedAdmins = QStringList{QStringLiteral("0:{na}")};
  change.removedWriters = QStringList{QStringLiteral("0:{rw}")};
  // Without a key the group name is left out, and this group has none. The removals and role
  // changes are plain ids and go out regardless. The same change with a full group, further down,
  // does carry the name, so it is the missing key that holds it back.
  EXPECT_EQ(test::runTask(GroupService::modifyGroup(withGroup(change, group(false, true)))), true);
  const auto* keyless = server->journal(modify).back().request<pb::ModifyGroupRequest>();
  EXPECT_FALSE(keyless->has_group_name());
  EXPECT_EQ(keyless->new_member_invitations_size(), 0);
  ASSERT_EQ(keyless->removed_members_size(), 1);
  EXPECT_EQ(keyless->removed_members(0), "0:{r}");
  EXPECT_EQ(keyless->new_admins(0), "0:{na}");
  EXPECT_EQ(keyless->removed_admins_size(), 0);
  EXPECT_EQ(keyless->removed_writers(0), "0:{rw}");
  EXPECT_EQ(test::runTask(GroupService::modifyGroup(withGroup(change, group()))), true);
  EXPECT_TRUE(server->journal(modify).back().request<pb::ModifyGroupRequest>()->has_group_name());

  EXPECT_EQ(test::runTask(GroupService::muteGroup(kGroup, true, std::nullopt)), true);
  EXPECT_EQ(test::runTask(GroupService::muteGroup(kGroup, false, DateTime::utc(2031, 1, 2))), true);
  const auto mutes = server->journal(mute);
  const auto* permanent = mutes[0].request<pb::MuteGroupRequest>();
  EXPECT_TRUE(permanent->permanent());
  EXPECT_FALSE(permanent->has_end_date());
  const auto* until = mutes[1].request<pb::MuteGroupRequest>();
  // An end date comes with permanent set to false explicitly. The presence check matters, because
  // an unset field would read as false too.
  EXPECT_TRUE(until->has_permanent());
  EXPECT_FALSE(until->permanent());
  EXPECT_TRUE(until->has_end_date());
}

TEST_F(GroupServiceTest, EachOperationHandsGoneOverUnderItsOwnName) {
  for (const char* procedure : {"CreateGroup", "GetGroupInfo", "GetMemberInfo", "SetGroupInfo",
                                "ModifyGroup", "DeleteGroup", "LeaveGroup", "AcceptInvitation",
                                "DeclineInvitation", "MuteGroup", "UnmuteGroup"}) {
    // These answers stand instead of being used up, so it does not matter how often an operation
    // calls its procedure.
    const auto path = groupMethod(procedure);
    server->script(path, Answer::responseStatus(path, pb::RESPONSE_STATUS_GONE));
  }
  test::LogCapture log;
  EXPECT_EQ(test::runTask(GroupService::createGroup(group(), std::nullopt)), false);
  EXPECT_EQ(test::runTask(GroupService::getGroupInfo(kGroup)).value(), nullptr);
  EXPECT_FALSE(test::runTask(GroupService::getMemberInfo(kGroup)).value());
  EXPECT_EQ(test::runTask(GroupService::setGroupInfo(group())), false);
  // The rule that a refusal counts as done does not reach GONE: these changes give false as well.
  EXPECT_EQ(test::runTask(GroupService::modifyGroup({group()})), false);
  EXPECT_EQ(test::runTask(GroupService::deleteGroup(kGroup)), false);
  EXPECT_EQ(test::runTask(GroupService::leaveGroup(kGroup)), false);
  EXPECT_EQ(test::runTask(GroupService::acceptInvitation(kGroup)), false);
  EXPECT_EQ(test::runTask(GroupService::declineInvitation(kGroup)), false);
  EXPECT_EQ(test::runTask(GroupService::muteGroup(kGroup, false, std::nullopt)), false);
  EXPECT_EQ(test::runTask(GroupService::unmuteGroup(kGroup)), false);
  // The names are listed in the order of the calls above, so an operation added or moved there
  // must be added or moved here too. The names are those of the wrappers, not of the procedures in
  // the paths.
  EXPECT_EQ(goneNames(log),
            (QStringList{"createGroup", "getGroupInfo", "getMemberInfo", "setGroupInfo",
                         "modifyGroup", "deleteGroup", "leaveGroup", "acceptInvitation",
                         "declineInvitation", "muteGroup", "unmuteGroup"}));
}

}  // namespace
}  // namespace mervo::group_service_test
