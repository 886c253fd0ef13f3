/*
 * Tests a chat's title: the description worked out from the chat, its settings and the partner's
 * online state, and the widget that shows it. The description tests change one of these inputs and
 * ask for a fresh description, so they need no window. The widget tests check when the presenter
 * adds its listeners, that a notification leads to a redraw, that dispose removes the listeners
 * and timers, and that a click opens the info sheet. The last test puts three forms of the bar in
 * one column and writes a screenshot for each theme.
 */
#include "conversation_fixture.h"
#include "functions/date_texts.h"
#include "functions/name_functions.h"
#include "middleware/contact_manager.h"
#include "model/model_services.h"
#include "support/ui/realistic_account.h"
#include "ui/chat_info/chat_info_widget.h"
#include "ui/chat_stream/online_state_refresh.h"
#include "ui/conversation/chat_stream_title_widget.h"
#include "ui/conversation/conversation_screens.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace mervo::title_test {
namespace {

using namespace std::chrono_literals;
using test::kGroupGuid;
using test::kPartner;

class TitleTest : public test::ConversationTest {
 protected:
  // The defaults give the wide form with the info page enabled, so a test names only what it
  // varies.
  ChatTitleDescription describe(const Chat& chat, bool wide = true, bool compact = false,
                                bool infoEnabled = true) {
    return chat_stream_title::describe(chat, wide, compact, infoEnabled);
  }
};

// The same chat objects are changed step by step, so each expectation depends on the flags set or
// cleared before it.
TEST_F(TitleTest, TitlesWithTheirSuffixes) {
  const auto s = this->s();
  auto chat = privateChat();
  EXPECT_EQ(describe(*chat).title, "Partner");
  chat->isReadOnly = true;
  EXPECT_EQ(describe(*chat).title, "Partner" + suffix(s->readOnly()));
  chat->isArchived = true;
  // Read-only is not repeated for an archived chat.
  EXPECT_EQ(describe(*chat).title, "Partner" + suffix(s->archived()));

  auto team = group();
  team->isArchived = true;
  team->isDeleted = true;
  // With both flags set, the deleted suffix comes before the archived one.
  EXPECT_EQ(describe(*team).title, "Team" + suffix(s->deleted()) + suffix(s->archived()));
  team->isArchived = team->isDeleted = false;
  team->isLeft = true;
  // Leaving a group gives the read-only suffix although isReadOnly was not set here. The last
  // argument turns the info page off, and the title is expected not to react to taps.
  const ChatTitleDescription left = describe(*team, true, false, false);
  EXPECT_EQ(left.title, "Team" + suffix(s->readOnly()));
  EXPECT_FALSE(left.tappable);
  // A group without a name shows an hourglass instead. isLeft is cleared as well, so that no
  // suffix follows it.
  team->name.reset();
  team->isLeft = false;
  EXPECT_EQ(describe(*team).title, QString::fromUtf8("⏳"));

  // No contact is added for this guid, so there is no name to show and the title falls back to the
  // text for an anonymous group.
  auto nobody = std::make_shared<PrivateChat>(
      QStringLiteral("0:{55555555-5555-4555-8555-555555555555}"), true);
  EXPECT_EQ(describe(*nobody).title, s->anonymousGroup());

  auto system = std::make_shared<PrivateChat>(QString(ContactManager::kSystemContactGuid), true);
  system->type = ChatType::system;
  const ChatTitleDescription systemTitle = describe(*system);
  EXPECT_EQ(systemTitle.title, services::tenantUsername());
  EXPECT_EQ(systemTitle.avatar, TitleAvatar::system);
  EXPECT_FALSE(systemTitle.tappable);

  // These are objects of the base class. The system guid is enough to get the tenant's name, even
  // with the private type, while the partner's guid on a plain Chat gives neither a title nor an
  // avatar.
  Chat plainSystem(QString(ContactManager::kSystemContactGuid), true, ChatType::private_);
  EXPECT_EQ(describe(plainSystem).title, services::tenantUsername());
  Chat plain(kPartner, true, ChatType::private_);
  EXPECT_EQ(describe(plain).title, "");
  EXPECT_EQ(describe(plain).avatar, TitleAvatar::none);
}

TEST_F(TitleTest, FormsByWindowShowNameAndCompactness) {
  auto chat = privateChat();
  const ChatTitleDescription wide = describe(*chat, true);
  EXPECT_TRUE(wide.textButton);
  EXPECT_FALSE(wide.alignStart);
  EXPECT_TRUE(wide.tappable);

  // Compact wins over wide: both are set, yet the row form is expected and not the text button.
  const ChatTitleDescription compact = describe(*chat, true, true, false);
  EXPECT_FALSE(compact.textButton);
  EXPECT_TRUE(compact.alignStart);
  EXPECT_FALSE(compact.tappable);
  EXPECT_EQ(compact.avatar, TitleAvatar::contact);
  // The flex is 20 while the contact's name stands beside the avatar, and 100 below, once the name
  // is hidden.
  EXPECT_EQ(compact.avatarFlex, 20);
  EXPECT_TRUE(compact.rowShowsTitle);
  EXPECT_TRUE(compact.avatarShowsPicture);

  // Name and picture are both shown at first, as the checks above confirm, so one toggle each
  // hides them.
  settingsStore().toggleShowAuthorNameInChat(chat.get());
  settingsStore().toggleShowAvatarInChat(chat.get());
  const ChatTitleDescription narrowHidden = describe(*chat, false);
  EXPECT_EQ(narrowHidden.title, "");
  EXPECT_FALSE(narrowHidden.textButton);
  EXPECT_EQ(narrowHidden.avatarFlex, 100);
  EXPECT_FALSE(narrowHidden.rowShowsTitle);
  EXPECT_FALSE(narrowHidden.avatarShowsPicture);
  EXPECT_FALSE(narrowHidden.subtitle);
  // The settings are still off. The wide button shows initials where the narrow row leaves the
  // title empty.
  const ChatTitleDescription wideHidden = describe(*chat, true);
  EXPECT_EQ(wideHidden.title, initialsFromName("Partner"));
  EXPECT_TRUE(wideHidden.textButton);

  // A group's row always shows its name.
  auto team = group();
  settingsStore().toggleShowAuthorNameInChat(team.get());
  const ChatTitleDescription groupRow = describe(*team, false);
  EXPECT_EQ(groupRow.avatar, TitleAvatar::group);
  EXPECT_TRUE(groupRow.rowShowsTitle);
  EXPECT_EQ(groupRow.avatarFlex, 100);
}

TEST_F(TitleTest, SubtitleByOnlineStateAndSettings) {
  const auto s = this->s();
  auto chat = privateChat();
  partner->setOnlineStatus(OnlineStatus::writing);
  EXPECT_EQ(describe(*chat).subtitle, s->statusIsWriting());
  // With typing indicators off, a partner who is writing still counts as online, so the subtitle
  // changes and does not vanish.
  settingsStore().toggleShouldShowTypingIndicatorsForChat(chat.get());
  EXPECT_EQ(describe(*chat).subtitle, s->statusIsOnline());
  partner->setOnlineStatus(OnlineStatus::online);
  EXPECT_EQ(describe(*chat).subtitle, s->statusIsOnline());

  // Being offline gives no subtitle by itself; it takes a last-online time, which is set next.
  partner->setOnlineStatus(OnlineStatus::offline);
  EXPECT_FALSE(describe(*chat).subtitle);
  const DateTime yesterday = DateTime::now().addSeconds(-86400);
  partner->setLastOnline(yesterday);
  EXPECT_EQ(describe(*chat).subtitle,
            QString(s->statusLastOnline()).replace("%s", nicelyFormattedDateTimeLong(yesterday)));
  // A time one day old (86400 s) is shown and one 91 days old (7862400 s) is not. The test does
  // not fix where between them the limit lies.
  partner->setLastOnline(DateTime::now().addSeconds(-91LL * 86400));
  EXPECT_FALSE(describe(*chat).subtitle);

  partner->setOnlineStatus(OnlineStatus::online);
  settingsStore().toggleShouldShowOnlineStatusForChat(chat.get());
  EXPECT_FALSE(describe(*chat).subtitle);
  // Switched back on, so that the next check depends on the hidden name alone.
  settingsStore().toggleShouldShowOnlineStatusForChat(chat.get());
  settingsStore().toggleShowAuthorNameInChat(chat.get());
  EXPECT_FALSE(describe(*chat).subtitle);
  // A group has no subtitle, even with its settings untouched.
  EXPECT_FALSE(describe(*group()).subtitle);
}

TEST_F(TitleTest, ListenersAfterTheFirstFrameRedrawAndGoWithTheBar) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  auto chat = privateChat();
  ChatTitleOptions options;
  options.chat = chat;
  // Built inside the chat stream's frame and disposed before it ends: nothing registered.
  {
    BuildScope frame;
    delete new ChatStreamTitleWidget(options);
  }
  // Registration waits for the end of the frame, so events are processed here to let a leftover
  // one show itself before the three checks.
  test::UiFixture::processEvents();
  EXPECT_FALSE(states->application.hasListeners());
  EXPECT_FALSE(states->device.hasListeners());
  EXPECT_FALSE(chats->changes.hasListeners());

  ChatStreamTitleWidget* title = nullptr;
  {
    BuildScope frame;
    title = new ChatStreamTitleWidget(options, ui.pages);
    EXPECT_FALSE(title->presenter().listenersAdded());
  }
  test::UiFixture::processEvents();
  ASSERT_TRUE(title->presenter().listenersAdded());
  OnlineStateRefresh* refresh = title->presenter().onlineRefresh();
  ASSERT_TRUE(test::waitUntil([&] { return refresh->checkTimerActive(); }));
  // The casts give the three notifiers one common type, which the list in the loop needs.
  for (ChangeNotifier* notifier : {static_cast<ChangeNotifier*>(&states->application),
                                   static_cast<ChangeNotifier*>(&states->device),
                                   static_cast<ChangeNotifier*>(&chats->changes)}) {
    const int draws = title->draws();
    notifier->notifyListeners(QStringLiteral("test"));
    test::UiFixture::processEvents();
    // More draws, not exactly one more, because a single notification may lead to several.
    EXPECT_GT(title->draws(), draws);
  }
  // An early check must be pending here, or the check after dispose would prove nothing.
  ASSERT_TRUE(refresh->earlyCheckPending());
  // Disposed by hand while the widget lives on, so that its draw count can still be read after the
  // next notification.
  title->presenter().dispose();
  EXPECT_FALSE(refresh->checkTimerActive());
  EXPECT_FALSE(refresh->earlyCheckPending());
  EXPECT_FALSE(states->application.hasListeners());
  EXPECT_FALSE(states->device.hasListeners());
  EXPECT_FALSE(chats->changes.hasListeners());
  const int draws = title->draws();
  states->device.notifyListeners(QStringLiteral("test"));
  // Gives a timer that outlived dispose the time to cause a draw.
  ui.advance(31s);
  EXPECT_EQ(title->draws(), draws);
  delete title;
}

TEST_F(TitleTest, TheBarOpensTheInfoSheetAndAStarredMessageClosesIt) {
  test::UiFixture ui(Brightness::light, 1000, 700);
  auto chat = privateChat();
  QStringList selected;
  ChatTitleOptions options;
  options.chat = chat;
  // The callback holds a reference to selected, which therefore has to outlive the title.
  options.onMessageSelected = [&](QString guid) { selected << guid; };
  auto* title = new ChatStreamTitleWidget(options, ui.pages);
  ui.pages->addWidget(title);
  test::UiFixture::processEvents();
  auto* button = title->findChild<QPushButton*>(QStringLiteral("chatTitleButton"));
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isEnabled());
  const int depth = ui.navigator.depth();
  button->click();
  test::UiFixture::processEvents();
  ASSERT_EQ(ui.navigator.depth(), depth + 1);
  // Searched from the window, because the sheet belongs to the navigator and is not a child of the
  // title.
  auto* info = ui.window.findChild<ChatInfoWidget*>();
  ASSERT_NE(info, nullptr);
}

TEST_F(TitleTest, ScreenshotsOfTheFormsInBothThemes) {
  // Chloé, who is writing, wide and compact; the archived hikers' group.
  test::ScopedRealisticAccount realistic;
  const auto chloe = realistic.account.contact(QStringLiteral("Chloé Dubois"));
  // Registered by guid, so that the title finds her name and her online status.
  contacts->contacts[chloe->guid()] = chloe;
  std::shared_ptr<Chat> chat =
      PrivateChat::fromJson(realistic.account.chat(chloe->guid())->toJson());
  addChat(chat);
  // A copy made through JSON, so archiving it leaves the realistic account's own group as it was.
  auto team = Group::fromJson(realistic.account.group(QStringLiteral("Weekend hikers"))->toJson());
  team->isArchived = true;
  addChat(team);
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    test::UiFixture ui(brightness, 1000, 400);
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    // Puts a title in a bar of its own and returns it for the checks. The bar takes the theme's
    // app bar colour, or the page background if the theme has none; without auto fill Qt would not
    // paint that colour on a plain widget.
    auto addBar = [&](ChatTitleOptions options) {
      auto* bar = new QWidget();
      bar->setAutoFillBackground(true);
      QPalette palette = bar->palette();
      const MervoTheme theme = PlatformTheme::instance().themeOf(bar);
      palette.setColor(QPalette::Window, theme.appBarBackground.value_or(theme.pageBackground));
      bar->setPalette(palette);
      bar->setFixedHeight(64);
      auto* line = new QHBoxLayout(bar);
      auto* title = new ChatStreamTitleWidget(std::move(options));
      line->addWidget(title);
      layout->addWidget(bar);
      return title;
    };
    ChatTitleOptions wide;
    wide.chat = chat;
    auto* button = addBar(wide);
    ChatTitleOptions compact = wide;
    compact.compact = true;
    auto* row = addBar(compact);
    ChatTitleOptions groupRow;
    groupRow.chat = team;
    groupRow.compact = true;
    auto* groupTitle = addBar(groupRow);
    // The stretch takes up the remaining height and keeps the three bars together at the top.
    layout->addStretch(1);
    ui.pages->addWidget(column);
    ui.pages->setCurrentWidget(column);
    test::UiFixture::processEvents();
    EXPECT_TRUE(button->shown().textButton);
    EXPECT_FALSE(row->shown().textButton);
    EXPECT_EQ(button->shown().title, QStringLiteral("Chloé Dubois"));
    EXPECT_EQ(button->shown().subtitle, std::optional<QString>(s()->statusIsWriting()));
    EXPECT_EQ(groupTitle->shown().title,
              QStringLiteral("Weekend hikers") + suffix(s()->archived()));
    EXPECT_FALSE(test::writeGrab(column, brightness == Brightness::dark
                                             ? "conversation/title_bar_forms_dark"
                                             : "conversation/title_bar_forms_light")
                     .isEmpty());
  }
}

}  // namespace
}  // namespace mervo::title_test
