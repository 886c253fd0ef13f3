/*
 * Turns a chat's present state into plain values: the two swipe panes of its row and the last
 * entry of its menus. chatRowPanes puts both panes together, the end pane from
 * slidableSecondaryActions, and the single-action functions supply label, icon and colour. Nothing
 * here runs an action or keeps state, so a result is a snapshot and has to be built again once the
 * chat changes.
 */
#include "ui/chat_list/chat_list_actions.h"

#include "generated/l10n/l10n.h"
#include "model/chat.h"
#include "model/contact.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "ui/chat_list/chat_list_source.h"

namespace mervo {

bool chatOffersMute(Chat& chat, const ChatListSource& source) {
  if (auto* group = dynamic_cast<Group*>(&chat)) return !group->isMuted();
  if (dynamic_cast<PrivateChat*>(&chat)) {
    const std::shared_ptr<Contact> partner = source.contact(chat.guid());
    return partner && !partner->isMuted();
  }
  return true;
}

ChatRowAction readUnreadAction(const Chat& chat) {
  const auto s = l10n::S::current();
  return {ChatRowActionKind::readUnread, chat.isUnread() ? s->markAsRead() : s->markAsUnread(),
          chat.unread.value_or(0) > 0 ? QStringLiteral("mark_read") : QStringLiteral("mark_unread"),
          QColor(0xFF0C479D), true};
}

ChatRowAction pinUnpinAction(const Chat& chat) {
  const auto s = l10n::S::current();
  // Pinned means that a position exists, whatever its value: position 0 counts as pinned too.
  const bool pinned = chat.pinPosition.has_value();
  return {ChatRowActionKind::pinUnpin, pinned ? s->unpinChat() : s->pinChat(),
          pinned ? QStringLiteral("unpin") : QStringLiteral("pin"), QColor(0xFF4CAF50)};
}

ChatRowAction muteUnmuteAction(Chat& chat, const ChatListSource& source) {
  const auto s = l10n::S::current();
  // The label and the icon each ask the rule once, label first.
  const QString label = chatOffersMute(chat, source) ? s->mute() : s->unmute();
  const QString icon =
      chatOffersMute(chat, source) ? QStringLiteral("mute") : QStringLiteral("unmute");
  return {ChatRowActionKind::muteUnmute, label, icon, QColor(0xFFFF9800)};
}

ChatRowAction archiveAction() {
  return {ChatRowActionKind::archive, l10n::S::current()->archive(), QStringLiteral("archive"),
          QColor(0xFF2196F3)};
}

std::vector<ChatRowAction> slidableSecondaryActions(Chat& chat, const ChatListSource& source,
                                                    bool dark) {
  std::vector<ChatRowAction> actions{{ChatRowActionKind::more, l10n::S::current()->more(),
                                      QStringLiteral("menu"),
                                      dark ? QColor(0xFF393C40) : QColor(0xFFE6E8EB)}};
  // The system chat keeps the "more" entry alone, which is why chatRowPanes gives its end pane
  // 0.25 of the width instead of the 0.8 used for three actions.
  if (!isSystemContactGuid(chat.guid())) {
    actions.push_back(muteUnmuteAction(chat, source));
    actions.push_back(archiveAction());
  }
  return actions;
}

ChatRowPanes chatRowPanes(Chat& chat, const ChatListSource& source, bool dark) {
  ChatRowPanes panes;
  const bool system = isSystemContactGuid(chat.guid());
  if (chat.confirmed && !system) {
    panes.start = ChatRowPane{0.5, {readUnreadAction(chat), pinUnpinAction(chat)}};
  }
  panes.end = ChatRowPane{system ? 0.25 : 0.8, slidableSecondaryActions(chat, source, dark)};
  return panes;
}

std::optional<ChatRemovalOption> chatRemovalOption(const Chat& chat,
                                                   const std::optional<QString>& accountGuid) {
  const auto* group = dynamic_cast<const Group*>(&chat);
  // A chat that is no group can be deleted without an account, so this test precedes the one for
  // the account.
  if (!group) return ChatRemovalOption::deleteChat;
  if (!accountGuid) return ChatRemovalOption::inert;
  // The order decides here: the owner of a restricted or managed group gets deleteGroup, and so
  // does a member who has already left one. Only a present member who is not the owner reaches the
  // test that returns nothing.
  if (group->ownerGuid == *accountGuid) return ChatRemovalOption::deleteGroup;
  if (group->isLeft || group->isDeleted) return ChatRemovalOption::deleteGroup;
  if (group->groupType == GroupType::restricted || group->groupType == GroupType::managed) {
    return std::nullopt;
  }
  return ChatRemovalOption::leaveGroup;
}

}  // namespace mervo
