// The broadcast lists over the real broadcast table of account A, with fakes of the sheets and
// of the chat controller's private chats.
#include "middleware/broadcastlist_manager.h"

#include "contact_fixture.h"
#include "database/providers/broadcast_db_provider.h"
#include "model/private_chat.h"

#include <gtest/gtest.h>

namespace mervo::broadcastlist_manager_test {
namespace {

using test::runTask;
using test::runVoidTask;

// Records what the manager wants shown and finishes at once, so a test can inspect a setup or call
// its callbacks once the manager's task has ended. The picker and list sheet keep only their
// latest setup, while barriers and streams grow with each call.
class FakeBroadcastScreens : public BroadcastListScreens {
 public:
  struct Stream {
    QString title;
    QStringList chatGuids;
  };
  // A test may flip this between two sheets; the barrier colour of the next one then follows the
  // new value.
  bool dark = false;
  std::optional<BroadcastMemberPickerSetup> picker;
  std::optional<BroadcastListSheetSetup> listSheet;
  QList<QColor> barriers;
  QList<Stream> streams;

  bool darkColours(QPointer<QWidget>) const override { return dark; }
  QCoro::Task<> showMemberPicker(QPointer<QWidget>, QColor barrier,
                                 BroadcastMemberPickerSetup setup) override {
    barriers << barrier;
    picker = std::move(setup);
    co_return;
  }
  QCoro::Task<> showBroadcastLists(QPointer<QWidget>, QColor barrier,
                                   BroadcastListSheetSetup setup) override {
    barriers << barrier;
    listSheet = std::move(setup);
    co_return;
  }
  QCoro::Task<> showBroadcastStream(QPointer<QWidget>, QColor barrier, QString title,
                                    std::vector<std::shared_ptr<Chat>> chats) override {
    barriers << barrier;
    QStringList guids;
    // Guids keep the order the manager passed, so comparisons cover the order of the chats too.
    for (const auto& chat : chats) guids << chat->guid();
    streams << Stream{title, guids};
    co_return;
  }
};

// The two ways to get a chat are independent here: a chat made by addConfirmedPrivateChat is not
// put into cached, so a later lookup of the same guid misses again.
class FakeBroadcastChats : public BroadcastListChats {
 public:
  QMap<QString, std::shared_ptr<Chat>> cached;
  QStringList known;  // contacts a private chat can be made for
  QStringList created;

  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override {
    // QMap::value gives a null pointer for an unknown guid, which stands for "no chat yet".
    return cached.value(guid);
  }
  QCoro::Task<std::shared_ptr<Chat>> addConfirmedPrivateChat(QString guid) override {
    // Noted before the check against known, so attempts that end without a chat are listed as
    // well.
    created << guid;
    std::shared_ptr<Chat> chat;
    if (known.contains(guid)) chat = std::make_shared<PrivateChat>(guid, true);
    co_return chat;
  }
};

// The manager is one shared instance, so its state is reset before the fakes go in and again
// before the base fixture is taken down. Otherwise lists of one test could show up in the next.
class BroadcastlistManagerTest : public test::ContactManagerFixture {
 protected:
  void SetUp() override {
    test::ContactManagerFixture::SetUp();
    BroadcastlistManager::resetForTests();
    lists().setScreens(screens);
    lists().setChats(chats);
  }
  void TearDown() override {
    BroadcastlistManager::resetForTests();
    test::ContactManagerFixture::TearDown();
  }
  static BroadcastlistManager& lists() { return BroadcastlistManager::instance(); }
  static std::shared_ptr<BroadcastList> withGuids(const QStringList& guids) {
    auto list = *runTask(lists().bclWithGuids(guids));
    EXPECT_TRUE(list);
    return list;
  }
  // Counts rows in the table itself, not the manager's lists, so a test can tell stored lists from
  // those held only in memory. A failed load counts as 0.
  static std::size_t storedRows() {
    const auto rows = *runTask(BroadcastDbProvider::instance().loadBroadcastLists());
    return rows ? rows->size() : 0;
  }
  static QStringList listGuids() {
    QStringList guids;
    for (const auto& list : lists().bclList()) guids << list->guid();
    return guids;
  }

  std::shared_ptr<FakeBroadcastScreens> screens = std::make_shared<FakeBroadcastScreens>();
  std::shared_ptr<FakeBroadcastChats> chats = std::make_shared<FakeBroadcastChats>();
};

// Matching by count and membership, in numbers: {a, a} has two guids and the stored list {a, b}
// has two members including a, so that list is returned, although {a} exists as a list of its own.
TEST_F(BroadcastlistManagerTest, TheSameMembersReuseTheStoredList) {
  const auto list = withGuids({"0:{a}", "0:{b}"});
  // A list guid is a bare UUID of 32 hex digits and 4 hyphens, 36 characters, without the
  // "0:{...}" wrapping that member guids have.
  EXPECT_FALSE(list->guid().contains(':'));
  EXPECT_FALSE(list->guid().contains('{'));
  EXPECT_EQ(list->guid().size(), 36);
  EXPECT_FALSE(list->name);
  // The members' order does not matter: asking for b, a finds the list made from a, b and adds no
  // row.
  EXPECT_EQ(withGuids({"0:{b}", "0:{a}"})->guid(), list->guid());
  EXPECT_EQ(storedRows(), 1U);

  // A subset and a superset are other lists.
  const auto subset = withGuids({"0:{a}"});
  const auto superset = withGuids({"0:{a}", "0:{b}", "0:{c}"});
  EXPECT_NE(subset->guid(), list->guid());
  EXPECT_NE(superset->guid(), list->guid());
  EXPECT_EQ(storedRows(), 3U);
  EXPECT_EQ(listGuids(), (QStringList{list->guid(), subset->guid(), superset->guid()}));
  // The count and each given guid decide, so a repeated guid still matches.
  EXPECT_EQ(withGuids({"0:{a}", "0:{a}"})->guid(), list->guid());

  // After a restart the map is empty: the table is read first.
  BroadcastlistManager::resetForTests();
  // Nothing is in memory at this point, so the match that follows can only come from the table.
  EXPECT_FALSE(lists().hasBroadcastLists());
  EXPECT_EQ(withGuids({"0:{b}", "0:{a}"})->guid(), list->guid());
  EXPECT_EQ(storedRows(), 3U);
  // Looking up one list has loaded all three.
  EXPECT_EQ(lists().bclList().size(), 3U);
}

TEST_F(BroadcastlistManagerTest, SavingAndDeleting) {
  const auto first = withGuids({"0:{a}"});
  const auto second = withGuids({"0:{b}"});
  // The edit is made on the object the manager also holds. Saving it must update the existing
  // entry: no second one appears and the list keeps its place.
  first->memberGuids << "0:{c}";
  EXPECT_TRUE(*runTask(lists().saveBcl(first)));
  EXPECT_EQ(listGuids(), (QStringList{first->guid(), second->guid()}));

  ASSERT_TRUE(runVoidTask(lists().deleteBcl(first)));
  EXPECT_EQ(listGuids(), QStringList{second->guid()});
  EXPECT_EQ(storedRows(), 1U);
  // Reading the table again shows that the deletion reached it and not just the lists in memory.
  ASSERT_TRUE(runVoidTask(lists().loadList()));
  EXPECT_EQ(listGuids(), QStringList{second->guid()});
  ASSERT_TRUE(runVoidTask(lists().deleteBcl(second)));
  ASSERT_TRUE(runVoidTask(lists().loadList()));
  EXPECT_FALSE(lists().hasBroadcastLists());
}

TEST_F(BroadcastlistManagerTest, WithoutAnOpenDatabaseListsLiveInMemoryOnly) {
  AccountManager& accounts = AccountManager::instance();
  // The database is closed first because its handle comes from the current account, which the next
  // step clears.
  ASSERT_TRUE(runVoidTask(accounts.store()->closeDatabase(accounts.currentAccount()->database())));
  accounts.clearCurrentAccount();
  ASSERT_TRUE(runVoidTask(lists().loadList()));
  EXPECT_FALSE(lists().hasBroadcastLists());
  // Storing fails; the new list is the result all the same and stays usable.
  const auto list = withGuids({"0:{a}"});
  EXPECT_TRUE(lists().hasBroadcastLists());
  EXPECT_FALSE(*runTask(lists().saveBcl(list)));
  EXPECT_EQ(withGuids({"0:{a}"})->guid(), list->guid());
  // Loading replaces what is in memory, so a list that was never stored is gone afterwards.
  ASSERT_TRUE(runVoidTask(lists().loadList()));
  EXPECT_FALSE(lists().hasBroadcastLists());
}

TEST_F(BroadcastlistManagerTest, TheStreamHasTheMembersChats) {
  const auto anna = storedContact("Anna", ContactFields{.nickname = QStringLiteral("Anna")});
  const auto bo = storedContact("Bo", ContactFields{.nickname = QStringLiteral("Bo")});
  rebuild();
  // The three members take three paths: Anna's chat is found, Bo's has to be made, and the unknown
  // guid gets none.
  chats->cached[anna->guid()] = std::make_shared<PrivateChat>(anna->guid(), true);
  chats->known << bo->guid();
  const auto list = withGuids({bo->guid(), "0:{unknown}", anna->guid()});

  ASSERT_TRUE(runVoidTask(lists().prepareBroadcastList(nullptr, {list})));
  // Anna is absent because her chat was found; the unknown guid is present because the attempt was
  // made.
  EXPECT_EQ(chats->created, (QStringList{bo->guid(), "0:{unknown}"}));
  ASSERT_EQ(screens->streams.size(), 1);
  // Title and chats follow the order of the members, not the alphabet, and the unknown member adds
  // nothing to either.
  EXPECT_EQ(screens->streams[0].title, "Bo, Anna");
  EXPECT_EQ(screens->streams[0].chatGuids, (QStringList{bo->guid(), anna->guid()}));

  // Only exactly one list opens a stream.
  ASSERT_TRUE(runVoidTask(lists().prepareBroadcastList(nullptr, {})));
  ASSERT_TRUE(runVoidTask(lists().prepareBroadcastList(nullptr, {list, list})));
  EXPECT_EQ(screens->streams.size(), 1);
}

TEST_F(BroadcastlistManagerTest, ThePickerCreatesAListAndOpensItsStream) {
  screens->dark = true;
  ASSERT_TRUE(runVoidTask(lists().createNewBroadcastList(nullptr)));
  ASSERT_TRUE(screens->picker);
  // A reference into the fake, valid as long as no second picker replaces the setup; this test
  // opens just one.
  const BroadcastMemberPickerSetup& picker = *screens->picker;
  EXPECT_EQ(picker.title, "New broadcast list");
  EXPECT_EQ(picker.actionButtonLabel, "Next");
  EXPECT_EQ(picker.contactFilter, "all");
  EXPECT_TRUE(picker.multipleSelection);
  EXPECT_FALSE(picker.showAddContact || picker.swipeActions || picker.embedded);
  // The dark barrier is the grey 35/255 in each channel at 80 % opacity.
  EXPECT_EQ(screens->barriers.last(),
            QColor::fromRgbF(0x23 / 255.0F, 0x23 / 255.0F, 0x23 / 255.0F, 0.8F));

  // Without a selection the action does nothing.
  ASSERT_TRUE(runVoidTask(picker.onAction(nullptr)));
  EXPECT_FALSE(lists().hasBroadcastLists());

  chats->known << "0:{a}"
               << "0:{b}";
  EXPECT_TRUE(*runTask(picker.onSelectionChanged({"0:{a}"})));
  // Each call hands over the whole selection and replaces the one before: {a} followed by {a, b}
  // makes a list of two members, not three.
  EXPECT_TRUE(*runTask(picker.onSelectionChanged({"0:{a}", "0:{b}"})));
  // The sheet after this one must ask for the colours again, so the stream gets the light barrier
  // although the picker had the dark one.
  screens->dark = false;
  ASSERT_TRUE(runVoidTask(picker.onAction(nullptr)));
  // The test waits for the stream instead of counting on it being open when the action's task
  // ends.
  ASSERT_TRUE(test::waitUntil([this] { return screens->streams.size() == 1; }));
  ASSERT_EQ(lists().bclList().size(), 1U);
  EXPECT_EQ(lists().bclList()[0]->memberGuids, (QStringList{"0:{a}", "0:{b}"}));
  EXPECT_EQ(screens->streams[0].chatGuids, (QStringList{"0:{a}", "0:{b}"}));
  EXPECT_EQ(screens->barriers.last(), QColor::fromRgbF(0, 0, 0, 0.75F));
  // Creating the list does not clear the selection.
  EXPECT_EQ(lists().pendingSelection(), (QStringList{"0:{a}", "0:{b}"}));
}

TEST_F(BroadcastlistManagerTest, TheListSheetOpensTheTappedList) {
  chats->known << "0:{a}";
  const auto list = withGuids({"0:{a}"});
  ASSERT_TRUE(runVoidTask(lists().showBroadcastList(nullptr)));
  ASSERT_TRUE(screens->listSheet);
  EXPECT_FALSE(screens->listSheet->embedded);
  EXPECT_TRUE(screens->listSheet->deletable);
  EXPECT_FALSE(screens->listSheet->multipleSelection);
  // The sheet reports its choice as a list of lists; a single entry is what opens a stream.
  ASSERT_TRUE(runVoidTask(screens->listSheet->onSelected(nullptr, {list})));
  ASSERT_EQ(screens->streams.size(), 1);
  EXPECT_EQ(screens->streams[0].chatGuids, QStringList{"0:{a}"});
}

}  // namespace
}  // namespace mervo::broadcastlist_manager_test
