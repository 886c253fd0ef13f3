// The user-status service against the local backend: status maps by answer, the own status,
// publishing the own status and the typing and presence signals.
#include "api/user_status_service.h"
#include "api/grpc/user_status_service_client.h"
#include "api/service_fixture.h"
#include "support/fake_model_services.h"

namespace mervo::user_status_service_test {
namespace {

using backend::Answer;

// These paths are the keys under which the tests script answers and read the server's journal, so
// each has to match the RPC path that the service calls.
const std::string kGetStatus = "/net.mervo.pb.UserStatusService/GetUserOnlineStatus";
const std::string kSetStatus = "/net.mervo.pb.UserStatusService/SetUserOnlineStatus";
const std::string kWriting = "/net.mervo.pb.UserStatusService/SetUserWriting";
// The account that the own-status test signs in to the model; the case table there spells out the
// same guid.
const QString kMe = QStringLiteral("0:{11111111-1111-4111-8111-111111111111}");

// Builds an OK response with one map entry per pair. A guid given twice would keep its last type,
// because operator[] finds the existing entry and set_status overwrites it. last_online stays
// unset.
std::shared_ptr<pb::GetUserOnlineStatusResponse> statuses(
    std::initializer_list<std::pair<const char*, pb::OnlineStatusType>> entries) {
  auto response = std::make_shared<pb::GetUserOnlineStatusResponse>();
  response->set_response_status(pb::RESPONSE_STATUS_OK);
  for (const auto& [guid, type] : entries) {
    (*response->mutable_online_status_map())[guid].set_status(type);
  }
  return response;
}

// Gives test::start a task with a result to run. The co_return is reached once the co_await on
// setIsOnline is over, so a finished task means the presence call has handed control back to its
// caller.
QCoro::Task<bool> awaitOnline() {
  co_await UserStatusService::setIsOnline();
  co_return true;
}

// Adds a fake model to the service fixture. The server scripts and journal come from the base,
// while the model supplies the account that counts as the own one.
class UserStatusServiceTest : public test::ServiceTest {
 protected:
  // The base is set up first, then the fake model is created, and signIn() runs once both exist.
  void SetUp() override {
    test::ServiceTest::SetUp();
    model = std::make_unique<test::FakeModelServices>();
    signIn();
  }
  // Runs in the reverse order of SetUp, so the fake model is gone before the base fixture is taken
  // down.
  void TearDown() override {
    model.reset();
    test::ServiceTest::TearDown();
  }
  // Held by pointer so that TearDown can destroy it ahead of the base. A plain member would live
  // until the fixture's destructor, which GoogleTest runs after TearDown.
  std::unique_ptr<test::FakeModelServices> model;
};

// Separates three outcomes: NOT_FOUND gives a map with unspecified entries, OK gives just the
// entries the server sent, and other failures give no map.
TEST_F(UserStatusServiceTest, TheStatusMapFollowsTheAnswer) {
  // The guids go in as b, a, b. The result has two entries in order of first appearance, b then a,
  // so the duplicate is folded without sorting.
  server->scriptOnce(kGetStatus, Answer::responseStatus(kGetStatus, pb::RESPONSE_STATUS_NOT_FOUND));
  auto unknown = test::runTask(UserStatusService::getUserOnlineStatus({QStringLiteral("0:{b}"),
                                                                       QStringLiteral("0:{a}"),
                                                                       QStringLiteral("0:{b}")}))
                     .value();
  ASSERT_TRUE(unknown);
  ASSERT_EQ(unknown->size(), 2u);
  EXPECT_EQ(unknown->entries()[0].first, QStringLiteral("0:{b}"));
  EXPECT_EQ(unknown->entries()[1].first, QStringLiteral("0:{a}"));
  for (const auto& [guid, status] : unknown->entries()) {
    // The status is set explicitly to unspecified, not left absent, and no last-online time is
    // made up for it.
    EXPECT_TRUE(status.has_status());
    EXPECT_EQ(status.status(), pb::ONLINE_STATUS_TYPE_UNSPECIFIED);
    EXPECT_FALSE(status.has_last_online());
  }
  const auto* request =
      server->journal(kGetStatus).back().request<pb::GetUserOnlineStatusRequest>();
  // Duplicates are folded in the result but not in the request: three guids go out, with a still
  // at index 1.
  ASSERT_EQ(request->user_guids_size(), 3);
  EXPECT_EQ(request->user_guids(1), "0:{a}");

  server->scriptOnce(kGetStatus,
                     Answer::reply(statuses({{"0:{a}", pb::ONLINE_STATUS_TYPE_ONLINE}})));
  auto answered = test::runTask(UserStatusService::getUserOnlineStatus(
                                    {QStringLiteral("0:{a}"), QStringLiteral("0:{c}")}))
                      .value();
  ASSERT_TRUE(answered);
  // With an OK answer the missing guid c is not filled in. Two guids are asked for, one is
  // answered, and the map has size 1.
  EXPECT_EQ(answered->size(), 1u);
  ASSERT_TRUE(answered->find(QStringLiteral("0:{a}")));
  EXPECT_EQ(answered->find(QStringLiteral("0:{a}"))->status(), pb::ONLINE_STATUS_TYPE_ONLINE);
  EXPECT_FALSE(answered->contains(QStringLiteral("0:{c}")));

  // Opened before the failing calls so that the log checks at the end cover the three of them
  // together.
  test::LogCapture log;
  for (const auto status : {pb::RESPONSE_STATUS_UNKNOWN_ERROR, pb::RESPONSE_STATUS_GONE}) {
    server->scriptOnce(kGetStatus, Answer::responseStatus(kGetStatus, status));
    EXPECT_FALSE(
        test::runTask(UserStatusService::getUserOnlineStatus({QStringLiteral("0:{a}")})).value());
  }
  server->scriptOnce(kGetStatus, Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_FALSE(
      test::runTask(UserStatusService::getUserOnlineStatus({QStringLiteral("0:{a}")})).value());
  // Of the three failures just GONE is reported under the method's name. UNKNOWN_ERROR and the
  // transport failure must not add a second entry.
  EXPECT_EQ(goneNames(log), QStringList{"getUserOnlineStatus"});
  // The transport failure leaves one warning that carries the method name and the gRPC code.
  EXPECT_EQ(
      log.count(LogLevel::Warning, QStringLiteral("getUserOnlineStatus, error = UNAVAILABLE")), 1);
}

TEST_F(UserStatusServiceTest, TheOwnStatusCountsWheneverTheServerKeepsOne) {
  struct Case {
    const char* name;
    Answer answer;
    bool result;
  };
  // Online and offline both count as having a status. Unspecified does not, nor does a missing
  // entry, whether the server says NOT_FOUND or answers OK with just another account's guid.
  const Case cases[] = {
      {"NOT_FOUND", Answer::responseStatus(kGetStatus, pb::RESPONSE_STATUS_NOT_FOUND), false},
      {"offline",
       Answer::reply(statuses(
           {{"0:{11111111-1111-4111-8111-111111111111}", pb::ONLINE_STATUS_TYPE_OFFLINE}})),
       true},
      {"online",
       Answer::reply(
           statuses({{"0:{11111111-1111-4111-8111-111111111111}", pb::ONLINE_STATUS_TYPE_ONLINE}})),
       true},
      {"unspecified",
       Answer::reply(statuses(
           {{"0:{11111111-1111-4111-8111-111111111111}", pb::ONLINE_STATUS_TYPE_UNSPECIFIED}})),
       false},
      {"another account only",
       Answer::reply(statuses({{"0:{other}", pb::ONLINE_STATUS_TYPE_ONLINE}})), false},
  };
  model->signIn(kMe);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->scriptOnce(kGetStatus, c.answer);
    EXPECT_EQ(test::runTask(UserStatusService::haveOwnOnlineStatus()), c.result);
    const auto* request =
        server->journal(kGetStatus).back().request<pb::GetUserOnlineStatusRequest>();
    // The question is put for the signed-in guid alone, so the last case fails because of its
    // answer and not because of a different request.
    ASSERT_EQ(request->user_guids_size(), 1);
    EXPECT_EQ(request->user_guids(0), kMe.toStdString());
  }
  model->signOut();
  // Emptied so that the check below sees just what happens after sign-out: the result is false and
  // no request of any kind reaches the server.
  server->clearJournal();
  EXPECT_EQ(test::runTask(UserStatusService::haveOwnOnlineStatus()), false);
  EXPECT_TRUE(server->journal().empty());
}

TEST_F(UserStatusServiceTest, ShowOnlineSendsOnlyTheStatusAndDoesNotWait) {
  server->script(kSetStatus, Answer::responseStatus(kSetStatus, pb::RESPONSE_STATUS_OK));
  for (const bool show : {false, true}) {
    // Each pass starts with an empty journal, so a size of 1 and index 0 refer to the call of this
    // pass.
    server->clearJournal();
    EXPECT_TRUE(test::runVoidTask(UserStatusService::setShowOnline(show)));
    // The task may end before its call arrives, so the journal is polled instead of being read at
    // once.
    ASSERT_TRUE(test::waitUntil([&] { return server->journal(kSetStatus).size() == 1; }));
    pb::SetUserOnlineStatusRequest expected;
    expected.mutable_online_status()->set_status(show ? pb::ONLINE_STATUS_TYPE_ONLINE
                                                      : pb::ONLINE_STATUS_TYPE_OFFLINE);
    // Comparing the serialized bytes also catches extra fields. A last_online sent along would
    // change the bytes even though the status matched.
    EXPECT_EQ(server->journal(kSetStatus)[0]
                  .request<pb::SetUserOnlineStatusRequest>()
                  ->SerializeAsString(),
              expected.SerializeAsString());
    EXPECT_TRUE(server->journal(kWriting).empty());
  }
}

TEST_F(UserStatusServiceTest, PresenceAndTypingGoOutAsWritingSignals) {
  // Held long enough to see that presence does not wait for its call.
  server->script(kWriting, Answer::responseStatus(kWriting, pb::RESPONSE_STATUS_OK,
                                                  std::chrono::milliseconds(300)));
  auto online = test::start(awaitOnline());
  // Checked straight after the start, while the scripted answer is still held back for 300 ms. If
  // setIsOnline waited for its call, done would still be false here.
  EXPECT_TRUE(online->done);
  // The first call must have arrived before the next one is sent, since the calls are compared by
  // position further down.
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kWriting).size() == 1; }));
  EXPECT_TRUE(test::runVoidTask(UserStatusService::setIsOffline()));
  ASSERT_TRUE(test::waitUntil([&] { return server->journal(kWriting).size() == 2; }));
  EXPECT_TRUE(test::runVoidTask(UserStatusService::setIsWriting(QStringLiteral("0:{chat}"))));
  EXPECT_TRUE(test::runVoidTask(UserStatusService::resetIsWriting(QStringLiteral("0:{chat}"))));
  // Read without polling, so both typing tasks must have reached the server by the time they
  // complete, unlike the presence calls before them.
  const auto calls = server->journal(kWriting);
  ASSERT_EQ(calls.size(), 4u);
  // Presence uses the same RPC as typing, with an empty target guid: true for online, false for
  // offline. Typing names the chat.
  const std::pair<std::string, bool> expected[] = {
      {"", true}, {"", false}, {"0:{chat}", true}, {"0:{chat}", false}};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto* request = calls[i].request<pb::SetUserWritingRequest>();
    // The empty guid of a presence signal has to be set explicitly; leaving the field out would
    // read as the same text but fail here.
    EXPECT_TRUE(request->has_target_guid());
    EXPECT_EQ(request->target_guid(), expected[i].first);
    EXPECT_EQ(request->writing_status(), expected[i].second);
  }
  EXPECT_TRUE(server->journal(kSetStatus).empty());
}

TEST_F(UserStatusServiceTest, GoneIsHandedOverUnderTheSettersNames) {
  server->script(kSetStatus, Answer::responseStatus(kSetStatus, pb::RESPONSE_STATUS_GONE));
  server->script(kWriting, Answer::responseStatus(kWriting, pb::RESPONSE_STATUS_GONE));
  test::LogCapture log;
  EXPECT_TRUE(test::runVoidTask(UserStatusService::setShowOnline(true)));
  // setShowOnline does not wait for its answer, so the GONE entry turns up later and has to be
  // polled for. The entry from setIsWriting is expected as soon as its task ends.
  ASSERT_TRUE(test::waitUntil([&] { return goneNames(log).size() == 1; }));
  EXPECT_TRUE(test::runVoidTask(UserStatusService::setIsWriting(QStringLiteral("0:{chat}"))));
  // The names differ from the public methods called above, so whoever handles GONE has to match
  // these strings.
  EXPECT_EQ(goneNames(log), (QStringList{"_setMyOnlineState", "_setUserWriting"}));
}

}  // namespace
}  // namespace mervo::user_status_service_test
