// What one chat list row shows, decided without drawing: title, subtitle, badge, highlight,
// date and marks, and the parts of the preview line.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace mervo {

class Chat;
class ChatListRep;

enum class ChatListSubtitle { preview, newChatInvitation, newGroupInvitation };

struct ChatListRowDescription {
  std::optional<QString> title;  // none when the partner's name is hidden in this chat
  ChatListSubtitle subtitle = ChatListSubtitle::preview;
  bool groupAvatar = false;
  bool showPicture = false;
  std::optional<QString> badge;  // the number, when a badge is shown
  bool highlight = false;
  bool questionMark = false;  // an unconfirmed chat: the icon instead of date and marks
  QString date;
  QStringList marks;  // "flagged", "starred", "pin_solid"
  int marksEndSpace = 0;
  bool alignTop = false;  // the date column's alignment when the last message is read

  bool operator==(const ChatListRowDescription&) const = default;
};

struct ChatListRowContext {
  bool isSelected = false;
  bool wideWindow = false;
  bool selectionMode = false;
  bool showAuthorName = true;
  bool showAvatar = true;
};

// True unless the representation marks the last message read.
bool chatListRowIsUnread(const ChatListRep* viewRep);
// n in decimal below 100, else "99+".
QString unreadBadgeText(qint64 n);
ChatListRowDescription describeChatListRow(const Chat& chat, const ChatListRep* viewRep,
                                           const ChatListRowContext& context);

// The preview line's parts.
struct ChatListPreview {
  std::optional<QString> statusIcon;  // the own message's state
  bool statusDoubled = false;         // a read message shows its mark twice
  bool statusIsError = false;
  std::optional<QString> icon;
  QString prefix;  // "name: " for a group's message from someone else
  QString text;
};
// The part of a name before its first space, at most 10 characters.
QString shortenedName(const QString& name);
ChatListPreview describeChatListPreview(const ChatListRep* rep, bool isGroup);

}  // namespace mervo
