// The account's chats loaded ahead of the home: one load shared by the start's refresh and the
// chat list's first reload, joiners waiting for a load still running, and a load of their own
// for anyone it cannot serve.
#include "application/account_list_loads.h"

#include "functions/async.h"
#include "model/private_chat.h"
#include "support/coroutine_gate.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace mervo::account_list_loads_test {
namespace {

using test::runTask;

const QString kAccount = QStringLiteral("0:{a1000000-0000-4000-8000-000000000001}");
const QString kOther = QStringLiteral("0:{a1000000-0000-4000-8000-000000000002}");

// What the loads fill: the chats as a controller's map would hold them.
struct FakeStore {
  test::CoroutineGate gate;
  int chatLoads = 0;
  bool fail = false;
  std::vector<std::shared_ptr<Chat>> chats;
};

QCoro::Task<> loadChats(FakeStore* store) {
  ++store->chatLoads;
  co_await store->gate.wait();
  if (store->fail) throw std::runtime_error("no database");
  store->chats = {std::make_shared<PrivateChat>(kAccount, true)};
}

class AccountListLoadsTest : public ::testing::Test {
 protected:
  FakeStore store;
  AccountListLoads loads{[this] { return loadChats(&store); }};
};

// A join while the load runs waits for it; the start and the list each join once and see the
// very objects it loaded, and a later reload of either loads again.
TEST_F(AccountListLoadsTest, BothLoadsShareTheOneResult) {
  store.gate.close();
  loads.start(kAccount);
  EXPECT_EQ(store.chatLoads, 1);

  std::optional<bool> startJoined;
  auto joinStart = [](AccountListLoads* loads, std::optional<bool>* out) -> QCoro::Task<> {
    *out = co_await loads->joinChatsForStart(kAccount);
  };
  runDetached(joinStart(&loads, &startJoined), QStringLiteral("test join"));
  EXPECT_FALSE(startJoined);  // still loading
  store.gate.open();
  ASSERT_EQ(startJoined, true);
  const std::vector<std::shared_ptr<Chat>> seenByStart = store.chats;

  // The home is built after the load ended: it finds the result ready.
  EXPECT_EQ(runTask(loads.joinChats(kAccount)), true);
  ASSERT_EQ(store.chats.size(), 1u);
  EXPECT_EQ(store.chats.front(), seenByStart.front());
  EXPECT_EQ(store.chatLoads, 1);

  EXPECT_EQ(runTask(loads.joinChats(kAccount)), false);
  EXPECT_EQ(runTask(loads.joinChatsForStart(kAccount)), false);
}

// Nothing ran ahead, or for another account, or it failed: the caller loads for itself.
TEST_F(AccountListLoadsTest, JoinsItCannotServeLoadThemselves) {
  EXPECT_EQ(runTask(loads.joinChats(kAccount)), false);

  loads.start(kOther);
  EXPECT_EQ(runTask(loads.joinChats(kAccount)), false);
  loads.start(kAccount);  // a switch: the earlier account's loads are not joined any more
  EXPECT_EQ(runTask(loads.joinChats(kOther)), false);
  EXPECT_EQ(runTask(loads.joinChats(kAccount)), true);

  test::LogCapture logs;
  store.fail = true;
  loads.start(kAccount);
  EXPECT_EQ(runTask(loads.joinChatsForStart(kAccount)), false);
  EXPECT_EQ(logs.count(LogLevel::Warning, "load ahead failed: no database"), 1);
}

}  // namespace
}  // namespace mervo::account_list_loads_test
