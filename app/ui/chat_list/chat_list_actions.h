// The swipe panes of a chat list row, the entries of its menus and the rule behind each label,
// without widgets: the list's presenter runs the actions, the widget draws the panes.
#pragma once

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace mervo {

class Chat;
class ChatListSource;

enum class ChatRowActionKind { readUnread, pinUnpin, more, muteUnmute, archive };

struct ChatRowAction {
  ChatRowActionKind kind;
  QString label;
  QString icon;
  QColor background;
  bool whiteLabel = false;  // else the theme's label colour
};

struct ChatRowPane {
  double extentRatio = 0;
  std::vector<ChatRowAction> actions;
};

struct ChatRowPanes {
  std::optional<ChatRowPane> start;  // confirmed chats other than the system chat
  ChatRowPane end;
};

// "Mute" for a plain chat, for a private chat whose partner is known and not muted, and for a
// group without a running mute (a stale end date is cleared on the group); else "Unmute".
bool chatOffersMute(Chat& chat, const ChatListSource& source);

ChatRowAction readUnreadAction(const Chat& chat);
ChatRowAction pinUnpinAction(const Chat& chat);
ChatRowAction muteUnmuteAction(Chat& chat, const ChatListSource& source);
ChatRowAction archiveAction();
std::vector<ChatRowAction> slidableSecondaryActions(Chat& chat, const ChatListSource& source,
                                                    bool dark);
ChatRowPanes chatRowPanes(Chat& chat, const ChatListSource& source, bool dark);

// The last entry of a chat's menus: delete the chat, delete or leave the group, or the inert
// "ERR" entry of a group while there is no account; none for a member of a restricted or
// managed group.
enum class ChatRemovalOption { deleteChat, deleteGroup, leaveGroup, inert };
std::optional<ChatRemovalOption> chatRemovalOption(const Chat& chat,
                                                   const std::optional<QString>& accountGuid);

}  // namespace mervo
