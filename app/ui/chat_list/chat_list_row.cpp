/*
 * Turns a chat and its list representation into plain values that a widget can draw, without
 * touching any widget itself. One function settles the row's frame: title, subtitle kind, badge,
 * highlight, date and marks. Another settles the preview line, with a delivery mark for own
 * messages or a sender prefix in groups. Both accept a null representation and keep no state, so
 * they can be called in either order.
 */
#include "ui/chat_list/chat_list_row.h"

#include "functions/date_texts.h"
#include "model/chat.h"
#include "model/chat_list_rep.h"
#include "model/group.h"

namespace mervo {

bool chatListRowIsUnread(const ChatListRep* viewRep) {
  return !(viewRep && viewRep->isRead.value_or(false));
}

QString unreadBadgeText(qint64 n) {
  return n < 100 ? QString::number(n) : QStringLiteral("99+");
}

ChatListRowDescription describeChatListRow(const Chat& chat, const ChatListRep* viewRep,
                                           const ChatListRowContext& context) {
  ChatListRowDescription row;
  const bool group = chat.type == ChatType::group;
  row.groupAvatar = group;
  row.showPicture = !group && context.showAvatar;
  // A group's title() also starts its trust check, which reads its members' contacts: the row
  // starts it itself once drawn (a filter describes every row it keeps on each key).
  const auto* asGroup = group ? dynamic_cast<const Group*>(&chat) : nullptr;
  row.title = asGroup ? asGroup->titleText() : chat.title();
  if (group) {
    row.subtitle =
        chat.confirmed ? ChatListSubtitle::preview : ChatListSubtitle::newGroupInvitation;
  } else {
    row.subtitle = chat.confirmed ? ChatListSubtitle::preview : ChatListSubtitle::newChatInvitation;
    // Only rows that are not groups lose their title here; a group keeps its own even when author
    // names are hidden.
    if (!context.showAuthorName) row.title.reset();
  }
  const qint64 unread = chat.unread.value_or(0);
  // The counter alone is not enough: with 3 unread and a representation marked read no badge
  // shows, while a null representation lets the 3 through.
  if (unread > 0 && chatListRowIsUnread(viewRep) && chat.confirmed) {
    row.badge = unreadBadgeText(unread);
  }
  row.highlight = context.isSelected && (context.wideWindow || context.selectionMode);
  // Leaves date, marks, marksEndSpace and alignTop at their defaults; the badge is already ruled
  // out above.
  if (!chat.confirmed) {
    row.questionMark = true;
    return row;
  }
  row.date =
      chat.lastMessageDate ? nicelyFormattedDateTime(chat.lastMessageDate->toUtc()) : QString();
  if (chat.flaggedMessageCount.value_or(0) > 0) row.marks << QStringLiteral("flagged");
  if (chat.starredMessageCount.value_or(0) > 0) row.marks << QStringLiteral("starred");
  if (chat.pinnedMessageCount.value_or(0) > 0) row.marks << QStringLiteral("pin_solid");
  const bool read = viewRep && viewRep->isRead.value_or(false);
  row.marksEndSpace = read ? 32 : 0;
  row.alignTop = read;
  return row;
}

// "Bartholomew Smith" is first cut to "Bartholomew", which has 11 units, and then to "Bartholome".
QString shortenedName(const QString& name) {
  const qsizetype space = name.indexOf(QLatin1Char(' '));
  const QString first = space >= 0 ? name.left(space) : name;
  if (first.size() <= 10) return first;
  // Ten UTF-16 units, but never half of a surrogate pair.
  return first.left(first.at(9).isHighSurrogate() ? 9 : 10);
}

ChatListPreview describeChatListPreview(const ChatListRep* rep, bool isGroup) {
  ChatListPreview preview;
  if (!rep) return preview;
  preview.icon = rep->icon;
  if (preview.icon && preview.icon->isEmpty()) preview.icon.reset();
  preview.text = rep->text.value_or(QString());
  // Own messages return from inside this branch, so they never get a sender prefix, even in a
  // group.
  if (rep->isFromMe.value_or(false)) {
    const bool errors = rep->hasErrors.value_or(false);
    // An error outweighs whatever the delivery flags still say.
    const bool read = !errors && rep->isRead.value_or(false);
    const bool delivered = !errors && rep->isDelivered.value_or(false);
    const bool sent = !errors && rep->isSent.value_or(false);
    preview.statusIsError = errors;
    preview.statusDoubled = read;
    // The first true flag wins, so a message both sent and delivered shows message_delivered.
    preview.statusIcon = errors      ? QStringLiteral("error")
                         : read      ? QStringLiteral("message_read")
                         : delivered ? QStringLiteral("message_delivered")
                         : sent      ? QStringLiteral("message_sent")
                                     : QStringLiteral("message_not_sent");
    return preview;
  }
  if (isGroup) {
    const QString name = rep->senderNickname.value_or(QString());
    preview.prefix =
        (name.isEmpty() ? QStringLiteral("⏳") : shortenedName(name)) + QStringLiteral(": ");
  }
  return preview;
}

}  // namespace mervo
