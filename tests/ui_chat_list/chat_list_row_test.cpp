// What a chat list row shows, decided without drawing.
#include "chat_list_fakes.h"

#include "model/chat_list_rep.h"
#include "ui/chat_list/chat_list_row.h"

#include <gtest/gtest.h>

namespace mervo::chat_list_row_test {
namespace {

using test::chatListRepOf;
using test::TitledChat;

// Checks how a chat and the rep of its last message become the values a row shows, through plain
// function calls with no widget or event loop. Each test builds a TitledChat, adds a rep from
// chatListRepOf or passes null for a chat without a last message, and compares fields of the
// returned description. Rows go through describeChatListRow, their preview line through
// describeChatListPreview. Nothing is shared between tests, so they can run in any order.
struct BadgeCase {
  const char* name;
  qint64 unread;
  bool markedAsUnread;
  bool lastRead;
  bool confirmed;
  std::optional<QString> badge;
};

TEST(ChatListRowBadge, ShownOnlyForUnreadMessagesOfAConfirmedChatWhoseLastIsNotRead) {
  // The cases with no badge each fail in one respect: no unread messages, a last message that is
  // read, or an unconfirmed chat. The cap lies between 99, shown as it is, and 100, shown as
  // "99+".
  const BadgeCase cases[] = {
      {"none unread", 0, false, false, true, std::nullopt},
      {"99", 99, false, false, true, QStringLiteral("99")},
      {"100", 100, false, false, true, QStringLiteral("99+")},
      {"marked unread without messages", 0, true, false, true, std::nullopt},
      {"unread but last marked read", 5, false, true, true, std::nullopt},
      {"unconfirmed", 3, false, false, false, std::nullopt},
  };
  for (const BadgeCase& c : cases) {
    TitledChat chat(QStringLiteral("c"), QStringLiteral("Ann"), c.confirmed);
    chat.setUnreadCount(c.unread);
    // Set only where the case asks for it, so the other cases keep the chat's default. With a
    // count of 0 the flag alone gives no badge.
    if (c.markedAsUnread) chat.markedAsUnread = true;
    // The read state comes in through the rep, not the chat: 5 unread messages with a read last
    // message still show no badge.
    const auto rep = chatListRepOf(QStringLiteral("hi"), c.lastRead);
    EXPECT_EQ(describeChatListRow(chat, rep.get(), {}).badge, c.badge) << c.name;
  }
  EXPECT_EQ(unreadBadgeText(1000), QStringLiteral("99+"));
}

TEST(ChatListRowTrailing, UnconfirmedShowsTheQuestionMarkAndTheInvitation) {
  TitledChat privateChat(QStringLiteral("p"), QStringLiteral("Ann"), false);
  // With a null rep the subtitle is still filled, so the invitation does not depend on a last
  // message; private and group chats differ only in its wording here.
  const ChatListRowDescription row = describeChatListRow(privateChat, nullptr, {});
  EXPECT_TRUE(row.questionMark);
  EXPECT_EQ(row.subtitle, ChatListSubtitle::newChatInvitation);
  EXPECT_TRUE(row.date.isEmpty());
  EXPECT_TRUE(row.marks.isEmpty());

  TitledChat group(QStringLiteral("g"), QStringLiteral("Team"), false, ChatType::group);
  const ChatListRowDescription groupRow = describeChatListRow(group, nullptr, {});
  EXPECT_TRUE(groupRow.questionMark);
  EXPECT_EQ(groupRow.subtitle, ChatListSubtitle::newGroupInvitation);
  EXPECT_TRUE(groupRow.groupAvatar);
  EXPECT_FALSE(groupRow.showPicture);
}

TEST(ChatListRowTrailing, MarksInOrderWithSpaceWhenTheLastMessageIsRead) {
  TitledChat chat(QStringLiteral("c"), QStringLiteral("Ann"));
  chat.flaggedMessageCount = 1;
  // An empty count and a count of 0 both leave the mark out, so only "flagged" remains of the
  // three.
  chat.starredMessageCount = std::nullopt;
  chat.pinnedMessageCount = 0;
  ChatListRowDescription row = describeChatListRow(chat, nullptr, {});
  EXPECT_EQ(row.marks, QStringList{QStringLiteral("flagged")});
  EXPECT_EQ(row.marksEndSpace, 0);
  EXPECT_FALSE(row.alignTop);
  EXPECT_TRUE(row.date.isEmpty()) << "no last message: no date";

  chat.starredMessageCount = 2;
  chat.pinnedMessageCount = 1;
  chat.lastMessageDate = DateTime::utc(2020, 5, 1, 10);
  // The date, two counts and a read rep all change between the two descriptions, so the 32 and the
  // top alignment are checked for them together. The marks keep a fixed order: flagged, starred,
  // pinned.
  const auto read = chatListRepOf(QStringLiteral("x"), true);
  row = describeChatListRow(chat, read.get(), {});
  EXPECT_EQ(row.marks, (QStringList{QStringLiteral("flagged"), QStringLiteral("starred"),
                                    QStringLiteral("pin_solid")}));
  EXPECT_EQ(row.marksEndSpace, 32);
  EXPECT_TRUE(row.alignTop);
  EXPECT_FALSE(row.date.isEmpty());
}

TEST(ChatListRowLook, HighlightOnlyWideOrInSelectionModeAndTheHiddenTitle) {
  TitledChat chat(QStringLiteral("c"), QStringLiteral("Ann"));
  struct Case {
    bool selected, wide, selectionMode, highlight;
  };
  // Selection is required, and then either a wide window or selection mode is enough. The last
  // case has both of those without selection and stays plain.
  const Case cases[] = {{true, false, false, false},
                        {true, true, false, true},
                        {true, false, true, true},
                        {false, true, true, false}};
  for (const Case& c : cases) {
    ChatListRowContext context;
    context.isSelected = c.selected;
    context.wideWindow = c.wide;
    context.selectionMode = c.selectionMode;
    EXPECT_EQ(describeChatListRow(chat, nullptr, context).highlight, c.highlight)
        << c.selected << c.wide << c.selectionMode;
  }
  ChatListRowContext hidden;
  // Hiding the author's name empties the title of a private chat as nullopt, not as an empty
  // string; the group below takes the same context and is still titled "Team".
  hidden.showAuthorName = false;
  hidden.showAvatar = false;
  const ChatListRowDescription row = describeChatListRow(chat, nullptr, hidden);
  EXPECT_EQ(row.title, std::nullopt);
  EXPECT_FALSE(row.showPicture);
  TitledChat group(QStringLiteral("g"), QStringLiteral("Team"), true, ChatType::group);
  EXPECT_EQ(describeChatListRow(group, nullptr, hidden).title, QStringLiteral("Team"))
      << "a group keeps its title";
}

TEST(ChatListPreviewLine, GroupPrefixOwnMessageStateAndErrors) {
  // The first word is taken and cut to ten characters: "Maximilian" just fits, while "Bartholomew"
  // has eleven and loses its last letter.
  EXPECT_EQ(shortenedName(QStringLiteral("Maximilian Muster")), QStringLiteral("Maximilian"));
  EXPECT_EQ(shortenedName(QStringLiteral("Bartholomew")), QStringLiteral("Bartholome"));
  EXPECT_EQ(shortenedName(QStringLiteral("Al B")), QStringLiteral("Al"));

  EXPECT_TRUE(describeChatListPreview(nullptr, true).text.isEmpty());

  auto rep = chatListRepOf(QStringLiteral("hello"));
  rep->senderNickname = QStringLiteral("Ann Lee");
  ChatListPreview preview = describeChatListPreview(rep.get(), true);
  EXPECT_EQ(preview.prefix, QStringLiteral("Ann: "));
  EXPECT_EQ(preview.statusIcon, std::nullopt);
  // Without a nickname the group prefix becomes the hourglass, but only when the preview is asked
  // for with the group flag; with false there is no prefix.
  rep->senderNickname.reset();
  EXPECT_EQ(describeChatListPreview(rep.get(), true).prefix, QStringLiteral("⏳: "));
  EXPECT_TRUE(describeChatListPreview(rep.get(), false).prefix.isEmpty());

  struct Case {
    bool sent, delivered, read, errors;
    const char* icon;
    bool doubled;
  };
  // Each case adds one flag to the case before, and the furthest state picks the icon. An error
  // overrides even a read message and also drops the doubled mark.
  const Case cases[] = {{false, false, false, false, "message_not_sent", false},
                        {true, false, false, false, "message_sent", false},
                        {true, true, false, false, "message_delivered", false},
                        {true, true, true, false, "message_read", true},
                        {true, true, true, true, "error", false}};
  for (const Case& c : cases) {
    // The last argument makes the message the user's own, so it gets a status icon and, even with
    // the group flag set, no prefix.
    auto own = chatListRepOf(QStringLiteral("mine"), c.read, true);
    own->isSent = c.sent;
    own->isDelivered = c.delivered;
    own->hasErrors = c.errors;
    preview = describeChatListPreview(own.get(), true);
    EXPECT_EQ(preview.statusIcon, QString::fromLatin1(c.icon));
    EXPECT_EQ(preview.statusDoubled, c.doubled) << c.icon;
    EXPECT_EQ(preview.statusIsError, c.errors);
    EXPECT_TRUE(preview.prefix.isEmpty()) << "the own message has no sender name";
  }
}

}  // namespace
}  // namespace mervo::chat_list_row_test
