// The bottom bar's and the app bar's state holders and what the bars show, mostly without a
// window; the bottom bar's badges on a window.
#include "config/application_configuration.h"
#include "config/globals.h"
#include "middleware/broadcastlist_manager.h"
#include "middleware/contact_manager.h"
#include "middleware/preferences/preferences_manager.h"
#include "state/application_state.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/home/dynamic_app_bar.h"
#include "ui/home/dynamic_bottom_bar.h"
#include "ui/home/home_screens.h"
#include "ui/messages/widget_functions.h"
#include "ui/root/messaging_presenters.h"
#include "ui/shared/app_bar_state.h"
#include "ui/shared/badges.h"
#include "ui/shared/bottom_bar_state.h"
#include "ui/theme/platform_theme.h"

#include <QToolButton>

#include <gtest/gtest.h>

namespace mervo::home_bars_test {
namespace {

using namespace std::chrono_literals;

// Checks the state objects behind the home screen's two bars, the functions that derive the bars'
// content from them, and the bottom bar itself on a window. These objects are process-wide
// singletons, so the fixture resets the bar states before and after each test and the contact
// manager afterwards. Tests that touch further globals, such as the application state, the update
// configuration or the broadcast lists, put those back themselves at their end.
class HomeBarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BottomBarState::resetForTests();
    AppBarState::resetForTests();
  }
  void TearDown() override {
    BottomBarState::resetForTests();
    AppBarState::resetForTests();
    ContactManager::resetForTests();
  }
};

TEST_F(HomeBarsTest, ASecondTapSwitchesChatsAndContactsToTheirOtherView) {
  struct Case {
    BottomBarItem selected;
    BottomBarItem tapped;
    BottomBarItem result;
  };
  // Each row reads selected, tapped, result. The chats and contacts buttons each stand for two
  // views: tapping the item already selected moves to its partner, while tapping chats from the
  // unread messages goes back to chats. Settings has no partner, so a second tap leaves it
  // selected.
  const Case cases[] = {
      {BottomBarItem::chats, BottomBarItem::chats, BottomBarItem::unreadMessages},
      {BottomBarItem::unreadMessages, BottomBarItem::chats, BottomBarItem::chats},
      {BottomBarItem::unreadMessages, BottomBarItem::unreadMessages, BottomBarItem::chats},
      {BottomBarItem::contacts, BottomBarItem::contacts, BottomBarItem::addressBook},
      {BottomBarItem::addressBook, BottomBarItem::addressBook, BottomBarItem::contacts},
      {BottomBarItem::addressBook, BottomBarItem::contacts, BottomBarItem::contacts},
      {BottomBarItem::contacts, BottomBarItem::chats, BottomBarItem::chats},
      {BottomBarItem::settings, BottomBarItem::settings, BottomBarItem::settings},
      {BottomBarItem::tasks, BottomBarItem::ideas, BottomBarItem::ideas},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(enumLogText(c.selected).toStdString() + " + " +
                 enumLogText(c.tapped).toStdString());
    BottomBarState& bar = BottomBarState::instance();
    // Sets the starting item directly, so no row depends on the result of the row before.
    bar.setSelectedBottomBarItem(c.selected);
    bar.itemSelected(c.tapped);
    EXPECT_EQ(bar.selectedBottomBarItem(), c.result);
  }
}

TEST_F(HomeBarsTest, SettingTheSelectedItemAgainNotifiesNobodyAndLogsNothing) {
  BottomBarState& bar = BottomBarState::instance();
  EXPECT_EQ(bar.selectedBottomBarItem(), BottomBarItem::chats);
  int notified = 0;
  // Declared after the counter its callback refers to, so it is destroyed first.
  const ChangeSubscription listening(&bar, [&notified] { ++notified; });
  test::LogCapture capture;
  // Chats is already selected after the reset, so the setter has to stop before both the log line
  // and the notification.
  bar.setSelectedBottomBarItem(BottomBarItem::chats);
  EXPECT_EQ(notified, 0);
  EXPECT_TRUE(capture.records().empty());
  bar.setSelectedBottomBarItem(BottomBarItem::settings);
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(capture.contains("_notifyListeners: selectedBottomBarItem = BottomBarItem.settings"));
}

TEST_F(HomeBarsTest, ThreeButtonsWithoutThePartnerModuleFiveWithItAndTheUpdateBadge) {
  // Turns each button into "name/flex", so that order, names and widths are compared in one go.
  // The flex values share out about 100: three buttons at 33 or five at 20.
  const auto names = [](const std::vector<BottomBarButton>& buttons) {
    QStringList out;
    for (const BottomBarButton& b : buttons) out << b.name + "/" + QString::number(b.flex);
    return out;
  };
  EXPECT_EQ(names(bottomBarButtons(BottomBarItem::chats, false, false)),
            (QStringList{"contacts/33", "chats/33", "settings/33"}));
  EXPECT_EQ(names(bottomBarButtons(BottomBarItem::chats, true, false)),
            (QStringList{"trellanHome/20", "trellans/20", "tasks/20", "ideas/20", "chats/20"}));

  // The update badge only while another item is selected.
  EXPECT_TRUE(bottomBarButtons(BottomBarItem::chats, false, true)[2].updateBadge);
  // Index 2 is the settings button in the layout without the partner module; with the module the
  // same index would be tasks.
  EXPECT_FALSE(bottomBarButtons(BottomBarItem::settings, false, true)[2].updateBadge);
  EXPECT_FALSE(bottomBarButtons(BottomBarItem::chats, false, false)[2].updateBadge);

  // Highlight and tooltip of the chats button follow its two views.
  const auto unread = bottomBarButtons(BottomBarItem::unreadMessages, false, false);
  // Index 1 is the chats button. It is highlighted in both of its views, and its tooltip names the
  // view a further tap leads to: "Chats" while the unread messages are shown.
  EXPECT_TRUE(unread[1].highlighted);
  EXPECT_EQ(unread[1].tooltip, "Chats");
  const auto chats = bottomBarButtons(BottomBarItem::chats, false, false);
  EXPECT_EQ(chats[1].tooltip, "Unread messages");
  // The contacts button at index 0 is highlighted for the address book too, as that is its second
  // view.
  EXPECT_TRUE(bottomBarButtons(BottomBarItem::addressBook, false, false)[0].highlighted);
  EXPECT_FALSE(chats[0].highlighted);
}

TEST_F(HomeBarsTest, AppBarStateNotifiesOnlyWhereItShould) {
  AppBarState& state = AppBarState::instance();
  EXPECT_EQ(state.flavour(), AppBarFlavour::none);
  // Deleted contacts are hidden by default, so the trash action further down turns this value to
  // false.
  EXPECT_TRUE(state.boolStateValue(StateKey::hideDeletedContacts));
  int notified = 0;
  const ChangeSubscription listening(&state, [&notified] { ++notified; });
  test::LogCapture capture;

  state.setStateValue(StateKey::currentNumberOfContacts, 0);  // already stored
  EXPECT_EQ(notified, 0);
  // A new value notifies once and is logged with its key; storing the 0 that was already there did
  // neither.
  state.setStateValue(StateKey::currentNumberOfContacts, 12);
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(capture.contains("setAppBarStateValue: StateKey.currentNumberOfContacts => 12"));

  state.toggleBoolStateValue(StateKey::hideBlockedContacts);
  EXPECT_FALSE(state.boolStateValue(StateKey::hideBlockedContacts));
  state.toggleBoolStateValue(StateKey::currentNumberOfContacts);  // not a bool: unchanged
  EXPECT_EQ(state.stateValue(StateKey::currentNumberOfContacts)->toInt(), 12);
  // The count is still 1, so toggling a value directly is silent, even when the value really
  // changes.
  EXPECT_EQ(notified, 1);

  state.setTitle(QStringLiteral("Home"));
  state.setTitle(QStringLiteral("Home"));
  // Unlike setStateValue, setTitle notifies even when the title stays the same: 1 + 2 = 3.
  EXPECT_EQ(notified, 3);

  // Keys with no operation, and unknown keys, still notify with their reason.
  state.appBarLeadingActionSelected(nullptr, "no_network");
  state.appBarMenuActionSelected(nullptr, "none");
  EXPECT_EQ(notified, 5);
  EXPECT_TRUE(capture.contains("appBarLeadingActionSelected: no_network"));
  // Goes through the action key rather than the toggle itself, and flips the default true to
  // false.
  state.appBarLeadingActionSelected(nullptr, "contacts_trash");
  EXPECT_FALSE(state.boolStateValue(StateKey::hideDeletedContacts));

  state.reInit(AppBarFlavour::contacts);
  EXPECT_EQ(state.flavour(), AppBarFlavour::contacts);
  // A change of flavour drops the title set for the bar before, leaving it empty and not "Home".
  EXPECT_FALSE(state.title());
  // The trash action and reInit together added just one notification to the 5 before.
  EXPECT_EQ(notified, 6);
}

TEST_F(HomeBarsTest, AppBarContentPerFlavour) {
  using Leading = AppBarContent::Leading;
  // The second argument is the list of actions from the previous build and the third tells whether
  // the app is online.
  AppBarContent chats = appBarContent(AppBarFlavour::chats, {}, true);
  EXPECT_EQ(chats.leading, Leading::emptyIcon);
  EXPECT_EQ(chats.title, "Chats");
  EXPECT_EQ(chats.actions, QStringList{"chats_add"});
  // Offline, the badge takes the leading place that is otherwise empty here.
  EXPECT_EQ(appBarContent(AppBarFlavour::chats, {}, false).leading, Leading::offlineBadge);
  EXPECT_EQ(appBarContent(AppBarFlavour::unreadMessages, {}, true).title, "Unread messages");

  // Switching to the settings keeps the actions of the build before.
  const AppBarContent settings = appBarContent(AppBarFlavour::settings, chats.actions, true);
  // The settings bring no actions of their own; "chats_add" is there only because the previous
  // list was passed in.
  EXPECT_EQ(settings.actions, QStringList{"chats_add"});
  EXPECT_EQ(settings.title, "Settings");
  // A missing subtitle becomes an empty string, which fails the comparison instead of reading an
  // empty optional.
  EXPECT_EQ(settings.subtitle.value_or(QString()), "1.0.0 (1)");
  EXPECT_EQ(appBarContent(AppBarFlavour::settings, {}, false).leading, Leading::offlineBadge);
  EXPECT_TRUE(appBarContent(AppBarFlavour::feeds, chats.actions, true).logoTitle);

  const AppBarContent trellan = appBarContent(AppBarFlavour::trellan, {}, true);
  EXPECT_EQ(trellan.title, "Trellan");
  EXPECT_EQ(trellan.actions, QStringList{"avatar"});
  EXPECT_EQ(trellan.avatarText, "?");
  // "Trellan" is only the fallback; a title held by AppBarState takes its place.
  AppBarState::instance().setTitle(QStringLiteral("Meine Ideen"));
  EXPECT_EQ(appBarContent(AppBarFlavour::trellan, {}, true).title, "Meine Ideen");
}

TEST_F(HomeBarsTest, OfflineTheListsButtonGivesWayToTheOfflineBadge) {
  using Leading = AppBarContent::Leading;
  test::StoreEnvironment store;
  ASSERT_TRUE(store.openCurrentAccount(test::newAccountGuid()));
  // The fixture does not reset this manager, so the test does it at both ends. Here it follows the
  // opening of the account, and the empty icon below depends on there being no lists yet.
  BroadcastlistManager::resetForTests();
  BroadcastlistManager& lists = BroadcastlistManager::instance();
  EXPECT_EQ(appBarContent(AppBarFlavour::chats, {}, true).leading, Leading::emptyIcon);
  const auto made = test::runTask(
      lists.bclWithGuids({QStringLiteral("0:{22222222-2222-4222-8222-222222222222}"),
                          QStringLiteral("0:{33333333-3333-4333-8333-333333333333}")}));
  // The outer optional tells whether the task gave a result at all, so it is checked before the
  // result is read.
  ASSERT_TRUE(made.has_value() && *made);
  ASSERT_TRUE(lists.hasBroadcastLists());
  for (const AppBarFlavour flavour :
       {AppBarFlavour::chats, AppBarFlavour::unreadMessages, AppBarFlavour::none}) {
    SCOPED_TRACE(enumLogText(flavour).toStdString());
    // With a list present the button leads in all three flavours, but only online; the offline
    // badge wins over it.
    EXPECT_EQ(appBarContent(flavour, {}, true).leading, Leading::broadcastButton);
    EXPECT_EQ(appBarContent(flavour, {}, false).leading, Leading::offlineBadge);
  }
  BroadcastlistManager::resetForTests();
}

TEST_F(HomeBarsTest, TheContactTogglesHideEachOther) {
  AppBarState& state = AppBarState::instance();
  // The title's number comes from this stored value, not from counting contacts in the manager,
  // which holds none here.
  state.setStateValue(StateKey::currentNumberOfContacts, 12);
  ContactManager& contacts = ContactManager::instance();
  AppBarContent content = appBarContent(AppBarFlavour::contacts, {}, false);
  EXPECT_EQ(content.title, "12 Contacts");
  // The contacts bar shows the offline state within its row, where the other flavours use the
  // leading place.
  EXPECT_TRUE(content.offlineInRow);
  // No toggle icon appears while the manager reports neither deleted nor blocked contacts.
  EXPECT_FALSE(content.deletedToggleIcon);
  EXPECT_FALSE(content.blockedToggleIcon);
  EXPECT_EQ(content.actions, QStringList{"contacts_add"});

  // Set directly on the singleton; the reset in TearDown clears both flags again.
  contacts.hasDeletedContacts = true;
  contacts.hasBlockedContacts = true;
  content = appBarContent(AppBarFlavour::contacts, {}, true);
  EXPECT_EQ(content.deletedToggleIcon.value_or(QString()), "trash");
  EXPECT_EQ(content.blockedToggleIcon.value_or(QString()), "block_user");
  EXPECT_FALSE(content.deletedToggleAccent);

  // Showing the deleted contacts hides the blocked toggle, and the other way round.
  state.appBarLeadingActionSelected(nullptr, "contacts_trash");
  content = appBarContent(AppBarFlavour::contacts, {}, true);
  // While the deleted contacts are shown, the icon changes from "trash" to "contacts", the way
  // back, and is accented.
  EXPECT_EQ(content.deletedToggleIcon.value_or(QString()), "contacts");
  EXPECT_TRUE(content.deletedToggleAccent);
  EXPECT_FALSE(content.blockedToggleIcon);
  // The first call leaves the deleted contacts again, the second shows the blocked ones. Without
  // the first, both views would be switched on together.
  state.appBarLeadingActionSelected(nullptr, "contacts_trash");
  state.appBarLeadingActionSelected(nullptr, "contacts_block_user");
  content = appBarContent(AppBarFlavour::contacts, {}, true);
  EXPECT_FALSE(content.deletedToggleIcon);
  EXPECT_EQ(content.blockedToggleIcon.value_or(QString()), "contacts");
  EXPECT_TRUE(content.blockedToggleAccent);
}

TEST_F(HomeBarsTest, TheAddressBookEntryRunsTheInstalledActionOrNothing) {
  QWidget context;
  QList<QWidget*> pressed;
  // The action is stored globally but refers to a local list, so it has to be taken out before the
  // test ends. Doing so also shows that the entry does nothing without an action: the size stays
  // 1.
  AppBarState::setAddressBookAction([&pressed](QWidget* at) { pressed << at; });
  AppBarState::instance().appBarMenuActionSelected(&context, "addressBook_add");
  EXPECT_EQ(pressed, QList<QWidget*>{&context});
  AppBarState::setAddressBookAction(nullptr);
  AppBarState::instance().appBarMenuActionSelected(&context, "addressBook_add");
  EXPECT_EQ(pressed.size(), 1);
}

TEST_F(HomeBarsTest, AJumpToAMessageFromAnotherTabSelectsTheChats) {
  installMessagingPresenters();
  // Starts on another tab, so that the selection of the chats below can only come from the jump.
  BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::contacts);
  widget_functions::goToMessage(QStringLiteral("m1"), QStringLiteral("c1"));
  EXPECT_EQ(BottomBarState::instance().selectedBottomBarItem(), BottomBarItem::chats);
  ApplicationState& state = ApplicationState::instance();
  // No window is built in this test, so the target of the jump is read from the application state,
  // where the selection is still pending.
  EXPECT_EQ(state.currentChatGuid(), QStringLiteral("c1"));
  EXPECT_EQ(state.messageGuidToShow(), QStringLiteral("m1"));
  EXPECT_TRUE(state.chatSelectionPending());
  // Takes out the tab selector and then resets the application state, since the fixture's reset
  // covers neither.
  widget_functions::setChatsTabSelector(nullptr);
  ApplicationState::resetForTests();
}

// A bar in the fixture's window after its first frame (the badges listen from then on).
DynamicBottomBar* shownBottomBar(test::UiFixture& ui) {
  // The window is the parent and would delete the bar, but callers delete it themselves while the
  // fixture and the account are still there.
  auto* bar = new DynamicBottomBar({}, &ui.window);
  bar->resize(400, DynamicBottomBar::kHeight);
  bar->show();
  // Advancing by no time at all still runs the first frame, which the badges need before they
  // start listening.
  ui.advance(0ms);
  return bar;
}

TEST_F(HomeBarsTest, TheBottomBarsBadgesFollowTheBusyFlagAndTheUpdate) {
  // The badges listen to the engine of an open account.
  test::StoreEnvironment store;
  // The store is declared before the UI fixture and so outlives it, keeping the account open for
  // as long as the badges exist.
  ASSERT_TRUE(store.openCurrentAccount(test::newAccountGuid()));
  test::UiFixture ui;
  auto* bar = shownBottomBar(ui);
  ASSERT_EQ(bar->badges().size(), 3u);
  // A QPointer turns null when its widget is deleted, which is how the test tells kept badges from
  // rebuilt ones.
  QPointer<ActiveBadgeWidget> contacts = bar->badges()[0];
  EXPECT_EQ(contacts->objectName(), "contactsBadge");
  EXPECT_FALSE(contacts->dot()->isVisible());
  EXPECT_FALSE(bar->findChild<QWidget*>("badgedWidget"));

  // The contact manager's busy flag: the dot blinks every half second while it is set.
  ContactManager& manager = ContactManager::instance();
  // Setting the flag alone reaches nobody; the badge reads it when the manager notifies.
  manager.isRefreshingCies = true;
  manager.notifyListeners(QStringLiteral("test"));
  test::UiFixture::processEvents();
  EXPECT_TRUE(contacts->dot()->isVisible());
  // Only the contacts badge follows this flag; the chats badge stays dark.
  EXPECT_FALSE(bar->badges()[1]->dot()->isVisible());
  ui.advance(500ms);
  EXPECT_FALSE(contacts->dot()->isVisible());
  ui.advance(500ms);
  EXPECT_TRUE(contacts->dot()->isVisible());
  manager.isRefreshingCies = false;
  manager.notifyListeners(QStringLiteral("test"));
  // The flag was cleared with the dot visible. Were it still blinking, two beats in 1000 ms would
  // bring it back to visible, and the three beats in the next 1500 ms would turn a hidden dot
  // visible, so each check would catch a blink that goes on.
  ui.advance(1000ms);
  EXPECT_FALSE(contacts->dot()->isVisible());
  ui.advance(1500ms);
  EXPECT_FALSE(contacts->dot()->isVisible());
  // Notifications that leave the bar as it was keep the badges.
  EXPECT_EQ(bar->badges()[0], contacts.data());

  // A newer build known: the update dot on the settings button while another item is selected.
  test::HttpTestServer server;
  // The server's answer has to be ready before the update check below asks for it.
  server.status = 200;
  server.body =
      R"({"version":"9.0.0","build":900,"description":"New","updateDate":"2026-03-01T10:00:00Z"})";
  ApplicationConfiguration::setHelpBaseUrlForTests(server.baseUrl() + QStringLiteral("/help"));
  ASSERT_TRUE(test::runVoidTask(ApplicationConfiguration::instance().checkForUpdates()));
  ASSERT_TRUE(ApplicationConfiguration::instance().updateInfo());
  // Storing the update info is not enough for the bar; ping makes it look again without a change
  // of the selected item.
  BottomBarState::instance().ping();
  test::UiFixture::processEvents();
  QWidget* updateDot = bar->findChild<QWidget*>("badgedWidget");
  ASSERT_TRUE(updateDot);
  // The badge wraps the settings button, so the button is found inside it and not beside it.
  EXPECT_TRUE(updateDot->isAncestorOf(bar->findChild<QWidget*>("settings")));
  // The bar changed: every badge is made anew.
  EXPECT_FALSE(contacts);
  BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::settings);
  test::UiFixture::processEvents();
  // Selecting the settings removes the update dot, and leaving them brings it back, as the update
  // is still known.
  EXPECT_FALSE(bar->findChild<QWidget*>("badgedWidget"));
  BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::contacts);
  test::UiFixture::processEvents();
  EXPECT_TRUE(bar->findChild<QWidget*>("badgedWidget"));

  // The bar goes first, so it no longer exists when the configuration is reset. The base URL is
  // global and would otherwise keep pointing at a server that ends with this test.
  delete bar;
  ApplicationConfiguration::setHelpBaseUrlForTests(std::nullopt);
  ApplicationConfiguration::resetForTests();
}

// The colour of the opaque pixels of a button's icon.
QColor iconColour(const QToolButton* button) {
  const QImage image = button->icon().pixmap(32).toImage();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // Partly transparent pixels at the edges of the drawing are skipped, so only the full colour
      // counts. An icon without an opaque pixel ends in an invalid colour.
      if (pixel.alpha() == 255) return pixel;
    }
  }
  return {};
}

TEST_F(HomeBarsTest, AThemeChangeRedrawsTheButtonsInItsColours) {
  test::StoreEnvironment store;
  ASSERT_TRUE(store.openCurrentAccount(test::newAccountGuid()));
  test::UiFixture ui;
  auto* bar = shownBottomBar(ui);
  const auto* contacts = bar->findChild<QToolButton*>("contacts");
  ASSERT_TRUE(contacts);
  // The expected colour is read from the theme that applies to the bar, so the test does not break
  // when the palette changes.
  const QColor light = PlatformTheme::instance().themeOf(bar).appBarForeground;
  EXPECT_EQ(iconColour(contacts).rgb(), light.rgb());

  ui.useTheme(Brightness::dark);
  ui.advance(0ms);
  const QColor dark = PlatformTheme::instance().themeOf(bar).appBarForeground;
  // A precondition for the last check: if both themes had the same foreground, an icon that was
  // never redrawn would pass.
  ASSERT_NE(dark.rgb(), light.rgb());
  // Looked up again, because the redraw may have replaced the button found before the theme
  // change.
  contacts = bar->findChild<QToolButton*>("contacts");
  ASSERT_TRUE(contacts);
  EXPECT_EQ(iconColour(contacts).rgb(), dark.rgb()) << "the selected item did not change";
  delete bar;
}

}  // namespace
}  // namespace mervo::home_bars_test
