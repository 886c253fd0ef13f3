// The user service's wrappers against the local backend with scripted answers.
#include "api/user_service.h"
#include "api/grpc/user_service_client.h"
#include "api/service_fixture.h"
#include "model/contact.h"

namespace mervo::user_service_test {
namespace {

using namespace std::chrono_literals;
using backend::Answer;

// The same path scripts an answer and filters the journal, so each constant has to match the
// called method exactly.
const std::string kGetUserInfo = "/net.mervo.pb.UserService/GetUserInfo";
const std::string kSearchUser = "/net.mervo.pb.UserService/SearchUser";
const std::string kGetBlocked = "/net.mervo.pb.UserService/GetBlockedUsers";
const std::string kBlock = "/net.mervo.pb.UserService/BlockUser";
const std::string kUnblock = "/net.mervo.pb.UserService/UnblockUser";
const std::string kMute = "/net.mervo.pb.UserService/MuteUser";
const std::string kUnmute = "/net.mervo.pb.UserService/UnmuteUser";
const std::string kChatDeleted = "/net.mervo.pb.UserService/SetChatDeleted";

// An empty account id leaves the field unset rather than setting it to an empty string; the first
// test needs a user without one. The tenant type is the default one for every user built here.
pb::User user(const std::string& guid, const std::string& accountId) {
  pb::User u;
  u.set_guid(guid);
  if (!accountId.empty()) u.set_account_id(accountId);
  u.set_tenant_type(pb::TENANT_TYPE_DEFAULT);
  return u;
}

// Signing in gives the interceptor a token and then clears the journal, so each test starts with
// an empty one and sees only its own calls.
class UserServiceTest : public test::ServiceTest {
 protected:
  void SetUp() override {
    test::ServiceTest::SetUp();
    signIn();
  }
};

// Three users come back. The first is an ordinary account; the second has an account id and is
// still a system account; the third has an ordinary guid but no account id and is a system account
// too.
TEST_F(UserServiceTest, GetUserInfoSetsAStatusInEveryCaseAndMarksSystemAccounts) {
  auto answer = std::make_shared<pb::UserInfoResponse>();
  answer->set_response_status(pb::RESPONSE_STATUS_OK);
  *answer->add_users() = user("0:{11111111-2222-4333-8444-555555555555}", "ABCD1234");
  *answer->add_users() = user("0:{00000000-0000-0000-0000-000000000000}", "SYSTEM01");
  *answer->add_users() = user("0:{22222222-2222-4333-8444-555555555555}", "");
  server->scriptOnce(kGetUserInfo, Answer::reply(answer));
  // The guid asked for matches none of the scripted users: contacts are taken from the answer, in
  // its order, without being compared with the request.
  auto found = test::runTask(UserService::getUserInfo({QStringLiteral("0:{a}")}));
  ASSERT_TRUE(found && found->contacts);
  EXPECT_EQ(found->responseStatus, pb::RESPONSE_STATUS_OK);
  ASSERT_EQ(found->contacts->size(), 3);
  EXPECT_FALSE(found->contacts->at(0)->systemAccount());
  EXPECT_EQ(found->contacts->at(0)->accountId(), QStringLiteral("ABCD1234"));
  EXPECT_TRUE(found->contacts->at(1)->systemAccount());
  EXPECT_TRUE(found->contacts->at(2)->systemAccount());
  const auto* request = server->journal(kGetUserInfo).back().request<pb::UserInfoRequest>();
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->include_profile_images());
  EXPECT_EQ(request->guids(0), "0:{a}");

  // A missing answer stands for a run without backend access, so nothing is scripted for it.
  struct Case {
    const char* name;
    std::optional<Answer> answer;
    int status;
    bool contacts;
  };
  // Only an OK status yields contacts, and OK without users gives an empty list rather than an
  // absent one. A failed call carries no response status and is reported as UNKNOWN_ERROR; missing
  // access becomes SERVICE_UNAVAILABLE.
  const Case cases[] = {
      {"unknown guid", Answer::responseStatus(kGetUserInfo, pb::RESPONSE_STATUS_OK),
       pb::RESPONSE_STATUS_OK, true},
      {"another status", Answer::responseStatus(kGetUserInfo, pb::RESPONSE_STATUS_NOT_FOUND),
       pb::RESPONSE_STATUS_NOT_FOUND, false},
      {"a failed call", Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"),
       pb::RESPONSE_STATUS_UNKNOWN_ERROR, false},
      {"no backend access", std::nullopt, pb::RESPONSE_STATUS_SERVICE_UNAVAILABLE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set on every pass, so a case does not inherit the access setting of the one before it.
    services.complete = c.answer.has_value();
    if (c.answer) server->scriptOnce(kGetUserInfo, *c.answer);
    auto result = test::runTask(UserService::getUserInfo({QStringLiteral("0:{b}")}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->responseStatus, c.status);
    // Absent and empty are different results here, so presence is checked first and the emptiness
    // only where there is a list.
    EXPECT_EQ(result->contacts.has_value(), c.contacts);
    if (result->contacts) {
      EXPECT_TRUE(result->contacts->isEmpty());
    }
  }
}

// Two prepared searches go up as two identifications in one call, each with its own tenant and
// search type, and the hashes unchanged and in order.
TEST_F(UserServiceTest, SearchUserSendsOneIdentificationPerRequestAsPrepared) {
  auto answer = std::make_shared<pb::SearchUserResponse>();
  answer->set_response_status(pb::RESPONSE_STATUS_OK);
  (*answer->mutable_user_map())["hash-1"] = user("0:{33333333-2222-4333-8444-555555555555}", "X1");
  server->scriptOnce(kSearchUser, Answer::reply(answer));
  const Tenant business = Tenant::fromIdent(QStringLiteral("ba"));
  // The first search carries two hashes and the second one, which gives the two search data
  // entries expected for the first identification below.
  const QList<UserInfoRequest> requests = {
      {business, SearchType::phone, {QStringLiteral("hash-1"), QStringLiteral("hash-2")}},
      {Tenant::defaultTenant(), SearchType::email, {QStringLiteral("hash-3")}},
  };
  auto found = test::runTask(UserService::searchUser(requests));
  ASSERT_TRUE(found && *found);
  // Three hashes were asked for but the answer knows only hash-1: hashes without a match are left
  // out of the map instead of getting an empty contact.
  ASSERT_EQ((*found)->size(), 1);
  EXPECT_EQ((*found)->value(QStringLiteral("hash-1"))->accountId(), QStringLiteral("X1"));

  const auto* request = server->journal(kSearchUser).back().request<pb::SearchUserRequest>();
  ASSERT_TRUE(request);
  // In contrast to getUserInfo, a search does not ask for profile images.
  EXPECT_FALSE(request->include_profile_images());
  ASSERT_EQ(request->user_ids_size(), 2);
  EXPECT_EQ(request->user_ids(0).tenant_type(), pb::TENANT_TYPE_BA);
  // The salt belongs to the tenant and travels with each identification, next to the tenant type.
  EXPECT_EQ(request->user_ids(0).tenant_salt(), business.salt().toStdString());
  EXPECT_EQ(request->user_ids(0).search_type(), pb::SEARCH_TYPE_PHONE);
  ASSERT_EQ(request->user_ids(0).search_data_size(), 2);
  EXPECT_EQ(request->user_ids(0).search_data(1), "hash-2");
  EXPECT_EQ(request->user_ids(1).tenant_type(), pb::TENANT_TYPE_DEFAULT);
  EXPECT_EQ(request->user_ids(1).search_type(), pb::SEARCH_TYPE_EMAIL);
}

TEST_F(UserServiceTest, SearchUserAnswersNoneOrAMapByStatus) {
  // A NOT_FOUND answer may still carry users, and those must not be lost: this one has a single
  // user and the expected size is 1.
  auto notFoundWithUser = std::make_shared<pb::SearchUserResponse>();
  notFoundWithUser->set_response_status(pb::RESPONSE_STATUS_NOT_FOUND);
  (*notFoundWithUser->mutable_user_map())["k"] = user("0:{4}", "Y");
  struct Case {
    const char* name;
    std::optional<Answer> answer;  // none: no call expected
    std::optional<int> size;       // none: absent result
  };
  // NOT_FOUND and GONE count as an answer, so the result is a map, empty unless users came with
  // it. Any other refusal, here BAD_REQUEST, and a failed call give no map at all.
  const Case cases[] = {
      {"NOT_FOUND without users",
       Answer::responseStatus(kSearchUser, pb::RESPONSE_STATUS_NOT_FOUND), 0},
      {"NOT_FOUND with a user", Answer::reply(notFoundWithUser), 1},
      {"GONE", Answer::responseStatus(kSearchUser, pb::RESPONSE_STATUS_GONE), 0},
      {"another status", Answer::responseStatus(kSearchUser, pb::RESPONSE_STATUS_BAD_REQUEST),
       std::nullopt},
      {"a failed call", Answer::failure(grpc::StatusCode::INTERNAL, "boom"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->scriptOnce(kSearchUser, *c.answer);
    auto found = test::runTask(UserService::searchUser({UserInfoRequest{}}));
    ASSERT_TRUE(found);
    // Presence is compared before the size, so the map is only opened in cases that expect one.
    ASSERT_EQ(found->has_value(), c.size.has_value());
    if (c.size) {
      EXPECT_EQ((*found)->size(), *c.size);
    }
  }
  // The cases above left their calls in the journal. Once it is cleared, the empty journal shows
  // that a search without requests gives an absent result and makes no call to any method.
  server->clearJournal();
  auto none = test::runTask(UserService::searchUser({}));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_TRUE(server->journal().empty());
}

TEST_F(UserServiceTest, BlockingChecksOfflineFirstAndMutingDoesNot) {
  auto blocked = std::make_shared<pb::BlockedUsersResponse>();
  blocked->set_response_status(pb::RESPONSE_STATUS_OK);
  blocked->add_guids("0:{b1}");
  blocked->add_guids("0:{b2}");
  server->scriptOnce(kGetBlocked, Answer::reply(blocked));
  EXPECT_EQ(test::runTask(UserService::getBlockedUsers()).value(),
            (QStringList{"0:{b1}", "0:{b2}"}));
  // An OK answer without guids means that nobody is blocked: an empty list, not an absent one.
  server->scriptOnce(kGetBlocked, Answer::responseStatus(kGetBlocked, pb::RESPONSE_STATUS_OK));
  EXPECT_EQ(test::runTask(UserService::getBlockedUsers()).value(), QStringList());

  // All four methods have a standing OK answer. A false from blocking further down therefore comes
  // from the offline check and not from the backend.
  server->script(kBlock, Answer::responseStatus(kBlock, pb::RESPONSE_STATUS_OK));
  server->script(kUnblock, Answer::responseStatus(kUnblock, pb::RESPONSE_STATUS_OK));
  server->script(kMute, Answer::responseStatus(kMute, pb::RESPONSE_STATUS_OK));
  server->script(kUnmute, Answer::responseStatus(kUnmute, pb::RESPONSE_STATUS_OK));
  EXPECT_EQ(test::runTask(UserService::blockUser(QStringLiteral("0:{u}"))), true);
  EXPECT_EQ(server->journal(kBlock).back().request<pb::BlockUserRequest>()->guid(), "0:{u}");

  // Only the device state is switched to offline, through a failing host look-up; the backend
  // keeps running. That is why the mute calls below can still succeed.
  setDeviceOnline(false);
  // Removes the successful blockUser call from above, which would otherwise spoil the check for an
  // empty journal.
  server->clearJournal();
  EXPECT_EQ(test::runTask(UserService::blockUser(QStringLiteral("0:{u}"))), false);
  EXPECT_EQ(test::runTask(UserService::unblockUser(QStringLiteral("0:{u}"))), false);
  // Blocking and unblocking are refused before anything is sent.
  EXPECT_TRUE(server->journal().empty());
  EXPECT_EQ(test::runTask(UserService::muteUser(QStringLiteral("0:{u}"), false, std::nullopt)),
            true);
  EXPECT_EQ(test::runTask(UserService::unmuteUser(QStringLiteral("0:{u}"))), true);
  // The mute did reach the backend, so its true result is not just a local success.
  EXPECT_EQ(server->journal(kMute).size(), 1u);
  EXPECT_EQ(server->journal(kUnmute).back().request<pb::UnmuteUserRequest>()->guid(), "0:{u}");
}

TEST_F(UserServiceTest, MuteSendsTheEndDateOnlyWhenGiven) {
  server->script(kMute, Answer::responseStatus(kMute, pb::RESPONSE_STATUS_OK));
  // A whole second, so the comparison in seconds below loses nothing.
  const DateTime end = DateTime::utc(2030, 5, 6, 7, 8, 9);
  EXPECT_EQ(test::runTask(UserService::muteUser(QStringLiteral("0:{u}"), true, end)), true);
  EXPECT_EQ(test::runTask(UserService::muteUser(QStringLiteral("0:{u}"), false, std::nullopt)),
            true);
  // The journal keeps call order: index 0 is the mute with an end date, index 1 the one without.
  const auto calls = server->journal(kMute);
  ASSERT_EQ(calls.size(), 2u);
  const auto* withEnd = calls[0].request<pb::MuteUserRequest>();
  EXPECT_TRUE(withEnd->permanent());
  ASSERT_TRUE(withEnd->has_end_date());
  // The model counts microseconds and the protobuf timestamp seconds, hence the division by
  // 1000000.
  EXPECT_EQ(withEnd->end_date().seconds(), end.microsecondsSinceEpoch() / 1000000);
  const auto* withoutEnd = calls[1].request<pb::MuteUserRequest>();
  // Presence is checked apart from the value: a mute that is not permanent sends an explicit false
  // instead of leaving the field out.
  EXPECT_TRUE(withoutEnd->has_permanent());
  EXPECT_FALSE(withoutEnd->permanent());
  EXPECT_FALSE(withoutEnd->has_end_date());
}

TEST_F(UserServiceTest, ChatDeletedWithoutGuidIsDoneWithoutACall) {
  // Having no chat guid counts as success, since there is nothing to report to the server.
  EXPECT_EQ(test::runTask(UserService::setChatDeleted(std::nullopt)), true);
  EXPECT_TRUE(server->journal().empty());
  server->scriptOnce(kChatDeleted, Answer::responseStatus(kChatDeleted, pb::RESPONSE_STATUS_OK));
  EXPECT_EQ(test::runTask(UserService::setChatDeleted(QStringLiteral("0:{c}"))), true);
  EXPECT_EQ(server->journal(kChatDeleted).back().request<pb::ChatDeletedRequest>()->chat_guid(),
            "0:{c}");
  // With a guid the outcome of the call matters, so a failed one gives false.
  server->scriptOnce(kChatDeleted, Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_EQ(test::runTask(UserService::setChatDeleted(QStringLiteral("0:{c}"))), false);
}

TEST_F(UserServiceTest, EachWrapperHandsGoneOverUnderItsOwnName) {
  // The list names every path used below, so each of the eight wrappers gets GONE whatever the
  // order of the calls.
  for (const auto& path :
       {kSearchUser, kGetBlocked, kBlock, kUnblock, kMute, kUnmute, kChatDeleted, kGetUserInfo}) {
    server->script(path, Answer::responseStatus(path, pb::RESPONSE_STATUS_GONE));
  }
  // Created before the first call, because the operation names are read back from the severe log
  // lines written during the calls.
  test::LogCapture log;
  const QString guid = QStringLiteral("0:{u}");
  // The wrappers turn GONE into their own kind of result: an empty map for the search, an absent
  // list for the blocked users and false for the rest.
  EXPECT_EQ(test::runTask(UserService::searchUser({UserInfoRequest{}}))->value().size(), 0);
  EXPECT_FALSE(test::runTask(UserService::getBlockedUsers()).value());
  EXPECT_EQ(test::runTask(UserService::blockUser(guid)), false);
  EXPECT_EQ(test::runTask(UserService::unblockUser(guid)), false);
  EXPECT_EQ(test::runTask(UserService::muteUser(guid, true, std::nullopt)), false);
  EXPECT_EQ(test::runTask(UserService::unmuteUser(guid)), false);
  EXPECT_EQ(test::runTask(UserService::setChatDeleted(guid)), false);
  // getUserInfo returns GONE like any other status.
  EXPECT_EQ(test::runTask(UserService::getUserInfo({guid}))->responseStatus,
            pb::RESPONSE_STATUS_GONE);
  // Eight calls leave seven names, in call order. getUserInfo is missing because it passes the
  // status to its caller instead of handing it over.
  EXPECT_EQ(goneNames(log),
            (QStringList{"searchUser", "getBlockedUsers", "blockUser", "unblockUser", "muteUser",
                         "unmuteUser", "setChatDeleted"}));
}

}  // namespace
}  // namespace mervo::user_service_test
