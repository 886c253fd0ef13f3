// The rows' swipe panes, their labels and the menus' entries, and what the presenter does when
// they are pressed.
#include "ui/chat_list/chat_list_actions.h"
#include "chat_list_fakes.h"
#include "generated/l10n/l10n.h"
#include "model/contact.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "support/task_helpers.h"
#include "support/ui/dialog_options.h"
#include "support/ui/ui_fixture.h"
#include "ui/chat_list/chat_list_presenter.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/navigator.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace mervo::chat_list_actions_test {
namespace {

using test::FakeChatListSource;
using test::TitledChat;

const QString kOwn = QStringLiteral("0:{own}");
const QString kSystem = QStringLiteral("0:{00000000-0000-0000-0000-000000000000}");

// The groups share guid and name; owner and type are what the cases vary.
std::shared_ptr<Group> groupOf(QString owner, GroupType type = GroupType::regular) {
  return std::make_shared<Group>(QStringLiteral("0:{group}"), type, QStringLiteral("Hikers"),
                                 std::move(owner), QStringList{}, QStringList{}, QStringList{},
                                 std::nullopt, std::nullopt);
}

// Joins label and icon, so that one comparison covers both and the order as well: "More" with the
// icon "menu" becomes "More/menu".
QStringList labelsOf(const std::vector<ChatRowAction>& actions) {
  QStringList labels;
  for (const ChatRowAction& action : actions) labels << action.label + "/" + action.icon;
  return labels;
}

TEST(ChatRowPanesTest, PanesFollowTheChatsKindConfirmationAndState) {
  const auto s = l10n::S::current();
  FakeChatListSource source;
  // The cases below rest on this guid being taken for the system contact's, so that is settled
  // first.
  ASSERT_TRUE(isSystemContactGuid(kSystem));

  // The system chat: no start pane, only "More" at a quarter of the width.
  auto system = std::make_shared<Chat>(kSystem, true, ChatType::system);
  ChatRowPanes panes = chatRowPanes(*system, source, false);
  EXPECT_FALSE(panes.start);
  EXPECT_EQ(panes.end.extentRatio, 0.25);
  EXPECT_EQ(labelsOf(panes.end.actions), QStringList{s->more() + "/menu"});
  EXPECT_EQ(panes.end.actions[0].background, QColor(0xFFE6E8EB));
  // The last argument selects the dark colours; the light background was checked just above.
  EXPECT_EQ(chatRowPanes(*system, source, true).end.actions[0].background, QColor(0xFF393C40));

  // Unconfirmed: no start pane but the whole end pane. A private chat whose partner is not in
  // memory offers "Unmute".
  auto unconfirmed = std::make_shared<PrivateChat>(QStringLiteral("0:{new}"), false);
  panes = chatRowPanes(*unconfirmed, source, false);
  EXPECT_FALSE(panes.start);
  EXPECT_EQ(panes.end.extentRatio, 0.8);
  EXPECT_EQ(labelsOf(panes.end.actions),
            (QStringList{s->more() + "/menu", s->unmute() + "/unmute", s->archive() + "/archive"}));

  // Marked as unread without unread messages: "Read" with the "mark_unread" icon.
  auto marked = std::make_shared<PrivateChat>(QStringLiteral("0:{partner}"), true);
  marked->unread = 0;
  marked->markedAsUnread = true;
  // With its partner known to the source, the chat offers "Mute" further down, where the
  // unconfirmed chat without a known partner offered "Unmute".
  source.contacts[marked->guid()] = std::make_shared<Contact>(marked->guid());
  panes = chatRowPanes(*marked, source, false);
  ASSERT_TRUE(panes.start);
  EXPECT_EQ(panes.start->extentRatio, 0.5);
  EXPECT_EQ(labelsOf(panes.start->actions),
            (QStringList{s->markAsRead() + "/mark_unread", s->pinChat() + "/pin"}));
  EXPECT_TRUE(panes.start->actions[0].whiteLabel);
  EXPECT_EQ(labelsOf({muteUnmuteAction(*marked, source)}), QStringList{s->mute() + "/mute"});

  // Having a pin position is what turns "pin" into "unpin". With unread messages the icon becomes
  // "mark_read", although the chat is still marked as unread.
  marked->pinPosition = 3;
  marked->unread = 2;
  EXPECT_EQ(labelsOf({readUnreadAction(*marked), pinUnpinAction(*marked)}),
            (QStringList{s->markAsRead() + "/mark_read", s->unpinChat() + "/unpin"}));

  // A group whose mute has run out offers "Mute" and loses the stale end date.
  auto group = groupOf(kOwn);
  group->muteEndDate = DateTime::utc(2020, 1, 1);
  EXPECT_EQ(labelsOf({muteUnmuteAction(*group, source)}), QStringList{s->mute() + "/mute"});
  // Asking for the action changes the group: an end date in the past is removed on the way. A
  // caller must not expect the chat to be untouched.
  EXPECT_FALSE(group->muteEndDate);
  group->muteEndDate = DateTime::utc(2099, 1, 1);
  EXPECT_EQ(labelsOf({muteUnmuteAction(*group, source)}), QStringList{s->unmute() + "/unmute"});
}

// The cases show the order of the decisions. Without an account even a group of kOwn gives the
// inert entry. With one, the owner deletes and a member of a regular group leaves, but a member of
// a restricted or managed group gets no entry. Having left, or the group being deleted, comes
// before the type: the deleted group is restricted and still offers deleteGroup.
TEST(ChatRemovalOptionTest, TheLastMenuEntryByOwnershipTypeAndState) {
  const QString other = QStringLiteral("0:{other}");
  auto left = groupOf(other);
  left->isLeft = true;
  auto deleted = groupOf(other, GroupType::restricted);
  deleted->isDeleted = true;
  struct Case {
    std::shared_ptr<Chat> chat;
    std::optional<QString> account;
    // An empty value means that the menu has no such entry at all, which is not the same as the
    // inert one.
    std::optional<ChatRemovalOption> expected;
  };
  const QList<Case> cases = {
      {std::make_shared<PrivateChat>(other, true), std::nullopt, ChatRemovalOption::deleteChat},
      {groupOf(kOwn), std::nullopt, ChatRemovalOption::inert},
      {groupOf(kOwn), kOwn, ChatRemovalOption::deleteGroup},
      {groupOf(other), kOwn, ChatRemovalOption::leaveGroup},
      {groupOf(other, GroupType::restricted), kOwn, std::nullopt},
      {groupOf(other, GroupType::managed), kOwn, std::nullopt},
      {left, kOwn, ChatRemovalOption::deleteGroup},
      {deleted, kOwn, ChatRemovalOption::deleteGroup},
  };
  for (int i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chatRemovalOption(*cases[i].chat, cases[i].account), cases[i].expected);
  }
}

class ChatListActionsTest : public ::testing::Test {
 protected:
  // The presenter is given the source, so source has to stay declared before it: members are built
  // in order of declaration and destroyed in reverse.
  ChatListActionsTest() : presenter(source, {}, std::nullopt) {
    presenter.initState();
    test::UiFixture::processEvents();
  }
  ~ChatListActionsTest() override {
    // Takes down what a test left open, one layer per round. An alert is cancelled first; if there
    // is none to press, the top route is popped, until the bottom route alone remains.
    while (ui.navigator.depth() > 1 || AlertDialogService::instance().topAlert()) {
      if (!AlertDialogService::instance().press(AlertDialogButton::defaultButton)) {
        ui.navigator.pop();
      }
      test::UiFixture::processEvents();
    }
  }

  QStringList optionTexts() const { return test::dialogOptionTexts(ui.navigator); }
  void choose(const QString& text) {
    EXPECT_TRUE(test::chooseDialogOption(ui.navigator, text)) << text.toStdString();
  }

  test::UiFixture ui;
  FakeChatListSource source;
  ChatListPresenter presenter;
};

TEST_F(ChatListActionsTest, ReadTogglesByCountAndMarkAllSkipsChatsOnlyMarkedUnread) {
  auto fresh = std::make_shared<TitledChat>(QStringLiteral("fresh"), QStringLiteral("Fresh"));
  auto unread = std::make_shared<TitledChat>(QStringLiteral("unread"), QStringLiteral("Unread"));
  unread->unread = 3;
  auto marked = std::make_shared<TitledChat>(QStringLiteral("marked"), QStringLiteral("Marked"));
  marked->markedAsUnread = true;
  auto pinned = std::make_shared<TitledChat>(QStringLiteral("pinned"), QStringLiteral("Pinned"));
  pinned->unread = 1;

  // The first chat has neither a count nor a mark and becomes unread. The second has a mark but no
  // count, and that is enough for the toggle to mark it as read.
  presenter._toggleChatRead(fresh);
  presenter._toggleChatRead(marked);
  test::UiFixture::processEvents();
  EXPECT_EQ(source.calls,
            (QStringList{"markChatUnread fresh", "markChatRead marked", "marked marked"}));
  EXPECT_TRUE(presenter.needNewKey() || presenter.bodyIsNew());

  source.calls.clear();
  marked->markedAsUnread = true;
  marked->setUnreadCount(0);
  // Set again after setUnreadCount, so that the chat carries the mark whatever that call does to
  // it.
  marked->markedAsUnread = true;
  const auto s = l10n::S::current();
  // Runs detached because the action waits for a choice in its dialog, and the test itself makes
  // that choice further down.
  runDetached(presenter._longPressAction({unread, marked, fresh, pinned}), "long press");
  test::UiFixture::processEvents();
  EXPECT_EQ(optionTexts(), QStringList{s->markAllChatsAsRead()});
  choose(s->markAllChatsAsRead());
  const auto alert = AlertDialogService::instance().topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message, s->markAllChatsAsReadMessage());
  EXPECT_FALSE(alert->barrierDismissible);
  ASSERT_TRUE(AlertDialogService::instance().press(AlertDialogButton::alternateButton));
  // Two of the four chats have unread messages, with counts 3 and 1, and each leaves two calls,
  // hence 4. The chat that is merely marked and the fresh one are passed over.
  ASSERT_TRUE(test::waitUntil([&] { return source.calls.size() == 4; }));
  EXPECT_EQ(source.calls, (QStringList{"markChatRead unread", "marked unread",
                                       "markChatRead pinned", "marked pinned"}));
  EXPECT_EQ(marked->markedAsUnread, true);
}

TEST_F(ChatListActionsTest, MenusListTheirEntriesInOrderAndTheInertEntryKeepsTheDialogOpen) {
  const auto s = l10n::S::current();
  // Without an account the group's last entry is the inert one, which shows up as "ERR".
  source.accountGuid.reset();
  auto group = groupOf(kOwn);
  runDetached(presenter._showOptionsMenu(nullptr, group), "options");
  test::UiFixture::processEvents();
  EXPECT_EQ(optionTexts(), (QStringList{s->exportChat(), s->clearChat(), "ERR"}));
  auto* title = ui.navigator.currentWidget()->findChild<QLabel*>("simpleDialogTitle");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), group->title());
  // Taken while the dialog is open, so an unchanged depth after the choice means that the dialog
  // is still there.
  const int depth = ui.navigator.depth();
  choose(QStringLiteral("ERR"));
  EXPECT_EQ(ui.navigator.depth(), depth);
  // The inert entry does not close the dialog, so the test has to do it before opening the next
  // menu.
  ui.navigator.pop();
  test::UiFixture::processEvents();

  source.accountGuid = kOwn;
  // Position 0 counts as pinned: what matters is that a position is set, not that it differs from
  // zero. The menu accordingly begins with the unpin entry.
  group->pinPosition = 0;
  runDetached(presenter._showPinnedChatOptions(nullptr, group), "pinned options");
  test::UiFixture::processEvents();
  EXPECT_EQ(optionTexts(), (QStringList{s->unpinChat(), s->markAsUnread(), s->mute(), s->archive(),
                                        s->exportChat(), s->clearChat(), s->deleteGroup()}));
  // An entry closes the dialog before it acts: unpinning awaits the controller, then redraws.
  choose(s->unpinChat());
  // The depth was measured with one menu open, and this menu stood at the same level, so one less
  // means that it has closed.
  EXPECT_EQ(ui.navigator.depth(), depth - 1);
  ASSERT_TRUE(test::waitUntil([&] { return source.calls.contains("unpinChat 0:{group}"); }));
}

}  // namespace
}  // namespace mervo::chat_list_actions_test
