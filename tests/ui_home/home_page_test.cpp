// The home page over the application state and the stand-in screens: the start-up it drives,
// its two layouts and the selection rules of its columns.
#include "ui/home/home_page.h"
#include "functions/async.h"
#include "model/private_chat.h"
#include "state/application_state.h"
#include "state/state_services.h"
#include "support/coroutine_gate.h"
#include "support/fake_state_services.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/messages/widget_functions.h"
#include "ui/shared/app_bar_state.h"
#include "ui/shared/bottom_bar_state.h"

#include <gtest/gtest.h>

namespace mervo::home_page_test {
namespace {

// Loading the account registry waits at the gate while it is closed.
class GatedStateServices : public test::FakeStateServices {
 public:
  QCoro::Task<> loadAccountInfos() override {
    // Counted before the wait, so a load held at the closed gate already shows in the count.
    ++accountLoads;
    co_await gate.wait();
  }
  test::CoroutineGate gate;
  int accountLoads = 0;
};

// Each test makes its own UiFixture for the window width it needs and calls open(); the fixture
// supplies the store, the gated services and freshly reset state singletons beneath it.
class HomePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bars' badges listen to the engine of an open account.
    ASSERT_TRUE(store.openCurrentAccount(test::newAccountGuid()));
    // These objects are shared by the whole process, so selections or flags from an earlier test
    // would otherwise carry over into this one.
    ApplicationState::resetForTests();
    BottomBarState::resetForTests();
    AppBarState::resetForTests();
    StateServices::setInstance(&services);
    // The factory keeps its call list between tests; chatStreamsMade() counts from it and needs it
    // empty at the start.
    HomeScreenFactory::instance().clearCalls();
  }
  void TearDown() override {
    // The test's UiFixture is already gone here. If the page went with it, the QPointer is null
    // and the delete does nothing.
    delete page.data();
    // Events still queued run while the fake services are installed, before the next line takes
    // them away.
    test::UiFixture::processEvents();
    StateServices::setInstance(nullptr);
    ApplicationState::resetForTests();
    BottomBarState::resetForTests();
    AppBarState::resetForTests();
  }

  // The page as route "/", driven until the working view shows.
  void open(test::UiFixture& ui) {
    // The builder runs when the route is pushed. It sets the chat lookup and the group refresh
    // before the page is handed to the navigator and keeps the pointer that the other helpers
    // read.
    ui.navigator.addRoute(test::kHomeRoute, [this](const QVariant&) -> QWidget* {
      auto* home = new HomePage();
      // Guids starting with "0:c" give a chat, others give null: "0:c1" opens a chat stream, while
      // "0:unknown" leaves the details on the placeholder.
      home->presenter()->setChatLookup([](const QString& guid) -> std::shared_ptr<Chat> {
        if (!guid.startsWith("0:c")) return nullptr;
        return std::make_shared<PrivateChat>(guid, true);
      });
      home->presenter()->setGroupRefresh([](const QString&) {});
      page = home;
      return home;
    });
    // The push is not awaited. The builder has to have run by the time this returns, as the next
    // check reads the page it stored.
    runDetached(ui.navigator.pushNamed(test::kHomeRoute), "home");
    ASSERT_TRUE(page);
    // The start-up runs in coroutines, so the working view can arrive some event rounds after the
    // push.
    ASSERT_TRUE(test::waitUntil([this] { return page->presenter()->view() == HomeView::working; }))
        << int(page->presenter()->view());
  }
  HomePresenter& presenter() { return *page->presenter(); }
  // Goes through the presenter's own callback, so no list row has to exist for the id.
  void select(const QString& id) { presenter().selectionCallback()(id); }
  // Gives an empty string when there is no details column, which then fails a comparison with a
  // name instead of crashing.
  QString shownDetails() const {
    return page->detailsColumn() ? page->detailsColumn()->objectName() : QString();
  }
  // Counts the streams created, not those still showing, so a needless rebuild of the same chat is
  // noticed.
  int chatStreamsMade() const {
    return int(HomeScreenFactory::instance().calls().filter("chatStream").size());
  }

  test::StoreEnvironment store;
  GatedStateServices services;
  // Becomes null by itself when the page is destroyed, whoever deletes it.
  QPointer<HomePage> page;
};

TEST_F(HomePageTest, LayoutByWidthWithItsFlexes) {
  test::UiFixture ui(1000, 800);
  open(ui);
  struct Case {
    int width;
    bool twoColumns;
    int mainFlex;
  };
  // 749 and 750 stand on either side of the switch to two columns. The wide case shows that the
  // list's share shrinks on a large window.
  for (const Case c :
       {Case{749, false, 0}, Case{750, true, 314}, Case{1000, true, 314}, Case{1600, true, 272}}) {
    SCOPED_TRACE(c.width);
    ui.setWidth(c.width);
    test::UiFixture::processEvents();
    EXPECT_EQ(presenter().twoColumns(), c.twoColumns);
    EXPECT_EQ(page->detailsCell()->isVisible(), c.twoColumns);
    EXPECT_TRUE(page->listCell()->isVisible());
    // The flexes are checked for two columns alone; with one column the list cell has no share to
    // compare.
    if (!c.twoColumns) continue;
    EXPECT_EQ(presenter().mainColumnFlex(), c.mainFlex);
    EXPECT_EQ(presenter().detailsColumnFlex(), 1000 - c.mainFlex);
    // The flexes are parts of 1000: at 1000 pixels 314 gives 314, at 1600 pixels 272 gives 435.2.
    // The tolerance of 2 takes up rounding to whole pixels.
    EXPECT_NEAR(page->listCell()->width(), c.width * c.mainFlex / 1000.0, 2);
  }
  // The list leaves room for both bars.
  EXPECT_EQ(page->listColumn()->maximumHeight(), 800 - 56 - 56);
  EXPECT_EQ(page->listColumn()->objectName(), "chatListWidget");
  // Nothing has been selected and the last case left the page at 1600, so the details column holds
  // the placeholder.
  EXPECT_EQ(shownDetails(), "emptyScaffold");
}

TEST_F(HomePageTest, OneColumnSelectionPushesOneDetailPage) {
  test::UiFixture ui(700, 800);
  open(ui);
  select("0:c1");
  select("0:c2");
  // The second selection takes the place of the first detail page. Were it stacked, "DetailColumn"
  // would stand here twice and going back would lead to the first chat.
  EXPECT_EQ(ui.navigator.routeNames(), (QStringList{"/", "DetailColumn"}));
  EXPECT_EQ(ui.navigator.currentWidget()->objectName(), "chatStreamWidget");
  // The list stays below without a selection.
  EXPECT_FALSE(ApplicationState::instance().detailColumnItemId());
  // One stream for each selection, although a single detail page remains.
  EXPECT_EQ(chatStreamsMade(), 2);
  ui.navigator.pop();
  test::UiFixture::processEvents();
  EXPECT_TRUE(page->listCell()->isVisible());
}

TEST_F(HomePageTest, ResizingWithASelectionKeepsTheChatStreamInPlace) {
  test::UiFixture ui(1000, 800);
  open(ui);
  select("0:c1");
  test::UiFixture::processEvents();
  // Held weakly: if resizing destroyed the stream, this would turn null and the comparison at the
  // end would fail even when a new stream looked the same.
  QPointer<QWidget> stream = page->detailsColumn();
  ASSERT_EQ(shownDetails(), "chatStreamWidget");
  ui.setWidth(700);
  test::UiFixture::processEvents();
  // Narrowing pushes no route. The page hides its list cell and gives the room to the details,
  // unlike a selection made while it is already narrow.
  EXPECT_EQ(ui.navigator.routeNames(), QStringList{"/"});
  EXPECT_FALSE(page->listCell()->isVisible());
  EXPECT_TRUE(page->detailsCell()->isVisible());
  ui.setWidth(1600);
  test::UiFixture::processEvents();
  EXPECT_TRUE(page->listCell()->isVisible());
  EXPECT_EQ(page->detailsColumn(), stream.data());
  // Still one creation after going from 1000 to 700 to 1600, so the stream was not built again at
  // either step.
  EXPECT_EQ(chatStreamsMade(), 1);
}

TEST_F(HomePageTest, DetailsByBottomBarItem) {
  test::UiFixture ui(1000, 800);
  open(ui);
  BottomBarState& bar = BottomBarState::instance();
  // One row: the item chosen in the bar, the id then selected, and the details, list and app bar
  // flavour expected afterwards.
  struct Case {
    BottomBarItem item;
    QString id;
    QString details;
    QString list;
    AppBarFlavour flavour;
  };
  const Case cases[] = {
      {BottomBarItem::chats, "0:c1", "chatStreamWidget", "chatListWidget", AppBarFlavour::chats},
      {BottomBarItem::chats, "0:unknown", "emptyScaffold", "chatListWidget", AppBarFlavour::chats},
      {BottomBarItem::contacts, "0:x", "contactWidget", "contactListWidget",
       AppBarFlavour::contacts},
      // The contact list selects the contacts item when it is created.
      {BottomBarItem::addressBook, "0:x", "contactWidget", "contactListWidget",
       AppBarFlavour::contacts},
      {BottomBarItem::settings, "general", "settingsWidget", "settingsListWidget",
       AppBarFlavour::settings},
      {BottomBarItem::unreadMessages, "0:c1", "emptyScaffold", "unreadMessagesWidget",
       AppBarFlavour::unreadMessages},
      // The partner module is off: its items fall back to the chats.
      {BottomBarItem::ideas, "0:c1", "chatStreamWidget", "chatListWidget", AppBarFlavour::chats},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(enumLogText(c.item).toStdString() + " " + c.id.toStdString());
    // Passing through none makes each row start with a change of item, also where two rows in a
    // row use the same one, as the first two do.
    bar.setSelectedBottomBarItem(BottomBarItem::none);
    bar.setSelectedBottomBarItem(c.item);
    test::UiFixture::processEvents();
    // Changing the item drops the selection of the row before, so its id cannot be looked up under
    // the new item.
    EXPECT_FALSE(ApplicationState::instance().detailColumnItemId());
    EXPECT_EQ(shownDetails(), "emptyScaffold");
    select(c.id);
    test::UiFixture::processEvents();
    EXPECT_EQ(shownDetails(), c.details);
    EXPECT_EQ(page->listColumn()->objectName(), c.list);
    EXPECT_EQ(AppBarState::instance().flavour(), c.flavour);
  }
  // Back on the chats tab, the placeholder shows, not the chat opened before.
  bar.setSelectedBottomBarItem(BottomBarItem::settings);
  bar.setSelectedBottomBarItem(BottomBarItem::chats);
  test::UiFixture::processEvents();
  EXPECT_EQ(shownDetails(), "emptyScaffold");
  // The cast also proves the type; the object name alone would not give access to the message.
  auto* placeholder = qobject_cast<EmptyScaffold*>(page->detailsColumn());
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->message(), "Select a chat from the list or start a new chat.");

  // The back action on the list column returns to the chats.
  bar.setSelectedBottomBarItem(BottomBarItem::contacts);
  presenter().listColumnBack();
  EXPECT_EQ(bar.selectedBottomBarItem(), BottomBarItem::chats);
  // Going back from the list column changes the bar item and leaves the route stack alone.
  EXPECT_EQ(ui.navigator.routeNames(), QStringList{"/"});
}

TEST_F(HomePageTest, APendingChatOpensAfterTheNextBuildWithItsMessageOnce) {
  test::UiFixture ui(1000, 800);
  open(ui);
  // Starting on another tab makes the jump change the tab as well as the chat.
  BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::settings);
  test::UiFixture::processEvents();
  ApplicationState& state = ApplicationState::instance();
  // The jump from a message list, as the starred list or a search result makes it.
  widget_functions::setChatsTabSelector(
      [] { BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::chats); });
  widget_functions::goToMessage(QStringLiteral("m1"), QStringLiteral("0:c9"));
  // The selector is kept outside this test, so it is taken out again once the jump is made.
  widget_functions::setChatsTabSelector(nullptr);
  // The request has already been taken up here, before any event is processed.
  EXPECT_FALSE(state.chatSelectionPending());
  test::UiFixture::processEvents();
  EXPECT_EQ(BottomBarState::instance().selectedBottomBarItem(), BottomBarItem::chats);
  EXPECT_EQ(state.detailColumnItemId().value_or(QString()), "0:c9");
  EXPECT_TRUE(HomeScreenFactory::instance().calls().contains("chatStream 0:c9 message=m1"));
  // The message guid is cleared once the stream has received it, so a later build does not jump to
  // the message again.
  EXPECT_FALSE(state.messageGuidToShow());
  // A new width makes the page lay itself out again; the count below shows that no second stream
  // comes of it.
  ui.setWidth(1200);
  test::UiFixture::processEvents();
  EXPECT_EQ(chatStreamsMade(), 1);
}

TEST_F(HomePageTest, RemovingTheAccountRunsOneInitAccountAndANewAccountBringsTheViewBack) {
  test::UiFixture ui(1000, 800);
  open(ui);
  ApplicationState& state = ApplicationState::instance();
  ASSERT_TRUE(state.hasLoadedMainWindow());
  // Opening the page has already loaded the accounts, so the checks compare with this value and
  // not with zero.
  const int loadsBefore = services.accountLoads;

  // Closed before the notification, so the new load stops at the gate and the following
  // notifications meet an initialisation that is still running.
  services.gate.close();
  services.account = false;
  test::LogCapture capture;
  state.notifyListeners("deviceOrAccountWasDeleted");
  // Notifications while initAccount waits start no second one.
  for (const char* reason : {"applicationConfigurationChanged", "refreshScreen", "initState"}) {
    state.notifyListeners(reason);
  }
  test::UiFixture::processEvents();
  // Four notifications, one load: the first started it and the three in the loop added none.
  EXPECT_EQ(services.accountLoads, loadsBefore + 1);
  EXPECT_EQ(capture.messages().filter("_stateChanged: Reset app/account state!").size(), 1);
  EXPECT_EQ(presenter().view(), HomeView::startUp);
  EXPECT_FALSE(state.hasLoadedMainWindow());

  // A new account opens in the same run.
  services.account = true;
  // The account is there before the gate opens, so the waiting initialisation finds it when it
  // goes on.
  services.gate.open();
  ASSERT_TRUE(test::waitUntil([&] { return presenter().view() == HomeView::working; }));
  EXPECT_TRUE(state.hasLoadedMainWindow());
  EXPECT_TRUE(state.didFinishInit());
  // The load held at the gate was the one that finished; the view came back without another.
  EXPECT_EQ(services.accountLoads, loadsBefore + 1);
}

}  // namespace
}  // namespace mervo::home_page_test
