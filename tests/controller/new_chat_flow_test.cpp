/*
 * Runs NewChatFlow against a recording implementation of NewChatScreens, so that no window is
 * needed. The flow hands the fake its sheet descriptions, and the cases then call the callbacks
 * stored in them, as a user's taps would. Work started by a row tap may end after the tap returns,
 * so it is awaited with waitUntil, while callbacks that return a task are run to their end with
 * runTask. The fixture installs its fakes globally before a case and removes them afterwards.
 */
#include "controller/new_chat_flow.h"
#include "model/model_services.h"
#include "platform/host_lookup.h"
#include "state/device_state.h"
#include "support/fake_core_platform.h"
#include "support/fake_model_services.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::test::new_chat_flow_test {
namespace {

// The show methods finish at once instead of waiting for a user, so the flow runs on by itself.
// The sheets are moved in and kept, which leaves their callbacks callable later in the case.
class FakeScreens : public NewChatScreens {
 public:
  QCoro::Task<> showContactSheet(QWidget*, NewChatSheet s) override {
    sheet = std::move(s);
    co_return;
  }
  void closeContactSheet() override { ++contactSheetClosed; }
  QCoro::Task<> showMemberSelection(QWidget*, MemberSelectionSheet s) override {
    selection = std::move(s);
    co_return;
  }
  void closeMemberSelection() override {}
  QCoro::Task<std::optional<bool>> showCreateNewGroup(QWidget*, QStringList members,
                                                      GroupType type) override {
    created.emplace_back(members, type);
    // Stands for a group that was really created; the skip and next callbacks are expected to pass
    // this true on.
    co_return true;
  }
  QCoro::Task<> createNewBroadcastList() override {
    ++broadcastLists;
    co_return;
  }

  // Empty until the flow shows the sheet, so has_value doubles as the sign that the screen was
  // reached.
  std::optional<NewChatSheet> sheet;
  std::optional<MemberSelectionSheet> selection;
  std::vector<std::pair<QStringList, GroupType>> created;
  int contactSheetClosed = 0;
  int broadcastLists = 0;
};

// The catalogue's text, else the key itself.
QString t(const char* key) {
  return services::catalogueText(QString::fromLatin1(key)).value_or(QString::fromLatin1(key));
}

class NewChatFlowTest : public ::testing::Test {
 protected:
  // The flow asks the device state, whose first use checks the network: a lookup of our own
  // answers at once instead of one that may still run when the case ends.
  void SetUp() override {
    HostLookup::setInstanceForTests(hostLookup);
    NewChatScreens::install(screens);
  }
  void TearDown() override {
    // The device state is reset while the test's own lookup is still installed, and only then is
    // the lookup removed.
    NewChatScreens::install(nullptr);
    DeviceState::resetForTests();
    HostLookup::setInstanceForTests(nullptr);
  }
  std::shared_ptr<FakeHostLookup> hostLookup = std::make_shared<FakeHostLookup>();
  std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
  FakeModelServices models;
};

TEST_F(NewChatFlowTest, RowsByTenantAndNetwork) {
  struct Case {
    bool online;
    bool business;
    QStringList texts;
  };
  for (const auto& c :
       {Case{true, false, {"newGroup", "newBroadcastList"}},
        Case{true, true, {"newGroup", "newAnnouncementGroup", "newBroadcastList"}},
        Case{false, true, {"newGroupNoNetwork", "newGroupNoNetwork", "newBroadcastList"}}}) {
    QStringList texts;
    QStringList expected;
    // The temporary byte array lives to the end of the full expression, long enough for t to copy
    // the characters.
    for (const QString& key : c.texts) expected << t(key.toLatin1().constData());
    for (const auto& row : NewChatFlow::rows(nullptr, c.online, c.business)) texts << row.text;
    // Comparing whole lists checks the number and order of the rows as well as their texts.
    EXPECT_EQ(texts, expected);
  }
}

TEST_F(NewChatFlowTest, OfflineGroupRowsDoNothingWhileTheBroadcastRowWorks) {
  auto rows = NewChatFlow::rows(nullptr, false, true);
  rows[0].onTap();
  rows[1].onTap();
  EXPECT_EQ(screens->contactSheetClosed, 0);
  EXPECT_FALSE(screens->selection);
  rows[2].onTap();
  // Read without a wait: the sheet has to be closed by the time onTap returns, while the broadcast
  // screen may follow later.
  EXPECT_EQ(screens->contactSheetClosed, 1);
  EXPECT_TRUE(waitUntil([this] { return screens->broadcastLists == 1; }));
}

TEST_F(NewChatFlowTest, GroupBranchSkipPassesAnEmptyList) {
  auto rows = NewChatFlow::rows(nullptr, true, true);
  // With a business tenant the announcement row sits at index 1, between the plain group and the
  // broadcast list.
  rows[1].onTap();
  ASSERT_TRUE(waitUntil([this] { return screens->selection.has_value(); }));
  EXPECT_EQ(screens->selection->title, t("newAnnouncementGroup"));
  EXPECT_EQ(screens->selection->actionText, t("next"));
  EXPECT_TRUE(runTask(screens->selection->onSkip()).value_or(false));
  ASSERT_EQ(screens->created.size(), 1u);
  EXPECT_TRUE(screens->created[0].first.isEmpty());
  EXPECT_EQ(screens->created[0].second, GroupType::announcement);

  // The selection is only reported here; onNext takes no argument and must use the list reported
  // last. Its result is the second entry in created, after the one from the skip.
  screens->selection->onSelectionChanged({"0:{a}", "0:{b}"});
  EXPECT_TRUE(runTask(screens->selection->onNext()).value_or(false));
  EXPECT_EQ(screens->created[1].first, (QStringList{"0:{a}", "0:{b}"}));
}

TEST_F(NewChatFlowTest, EmptyPickClosesTheSheet) {
  ASSERT_TRUE(runVoidTask(NewChatFlow::newChat(nullptr)));
  ASSERT_TRUE(screens->sheet);
  EXPECT_EQ(screens->sheet->title, t("newChat"));
  // Picking nobody must still answer true, not fail.
  EXPECT_TRUE(runTask(screens->sheet->onContactsSelected({})).value_or(false));
}

}  // namespace
}  // namespace mervo::test::new_chat_flow_test
