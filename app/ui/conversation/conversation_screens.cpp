/*
 * Builds the widgets and previews behind two chat stream ports and keeps no state between calls.
 * Most methods move their arguments into a new page and return it as a raw pointer with no parent
 * passed, so placing and owning the page is up to the caller. The preview methods return nothing
 * and hand their context widget to a viewer instead. Group selection also converts between the
 * port's lists and the set its widget works on.
 */
#include "ui/conversation/conversation_screens.h"

#include "functions/async.h"
#include "ui/conversation/chat_stream_title_widget.h"
#include "ui/conversation/message_context_menu_panel.h"
#include "ui/conversation/message_info_widget.h"
#include "ui/conversation/private_chat_info_widget.h"
#include "ui/conversation/self_destructing_message_page.h"
#include "ui/groups/group_info_widget.h"
#include "ui/groups/select_group_widget.h"
#include "ui/location/location_viewer.h"
#include "ui/media/contact_viewer.h"

#include <QSet>

#include <algorithm>

namespace mervo {

QWidget* ConversationTitleParts::chatTitle(ChatTitleOptions options) {
  return new ChatStreamTitleWidget(std::move(options));
}

QWidget* ConversationScreenPages::messageContextMenu(const MessageContextMenuDetails& details,
                                                     std::function<void()> close) {
  return new BaseMessageContextMenuDetails(details, std::move(close));
}

QWidget* ConversationScreenPages::messageInfo(std::shared_ptr<Chat> chat,
                                              std::shared_ptr<ChatMessage> message) {
  return new MessageInfoWidget(std::move(chat), std::move(message));
}

QWidget* ConversationScreenPages::selfDestructingMessagePage(
    std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message,
    std::function<void(std::shared_ptr<ChatMessage>)> onAttachmentTap) {
  return new SelfDestructingMessagePage(std::move(chat), std::move(message),
                                        std::move(onAttachmentTap));
}

QWidget* ConversationScreenPages::privateChatInfo(QString chatGuid, ChatInfoCallbacks callbacks) {
  return new PrivateChatInfoWidget(std::move(chatGuid), std::move(callbacks));
}

QWidget* ConversationScreenPages::groupInfo(QString chatGuid, ChatInfoCallbacks callbacks) {
  // The factory takes separate arguments rather than the struct, so a callback added to
  // ChatInfoCallbacks reaches the group page only once it is passed here too.
  return makeGroupInfoPage(std::move(chatGuid), std::move(callbacks.onMessageSelected),
                           std::move(callbacks.onChatChanged));
}

void ConversationScreenPages::previewLocation(QWidget* context, QString address, double latitude,
                                              double longitude) {
  location_viewer::previewLocation(context, std::move(address), latitude, longitude);
}

QWidget* ConversationScreenPages::selectGroup(QStringList selected, QStringList excluded,
                                              std::function<void(QStringList)> onChanged) {
  SelectGroupOptions options;
  // Going through a set drops duplicates: the list b, a, b starts as the two groups a and b.
  options.selectedGroups = std::make_shared<QSet<QString>>(selected.begin(), selected.end());
  options.excludedGroups = std::move(excluded);
  // A QSet iterates in no dependable order, so the list is sorted before it leaves and equal
  // selections give equal lists. The order is QString's plain comparison, not a locale's, which
  // puts "B" before "a". An empty callback is skipped.
  options.onGroupsSelected = [onChanged](const QSet<QString>& groups) {
    QStringList list(groups.begin(), groups.end());
    std::sort(list.begin(), list.end());
    if (onChanged) onChanged(list);
  };
  return new SelectGroupWidget(std::move(options));
}

void ConversationScreenPages::previewContact(QWidget* context,
                                             std::shared_ptr<ChatMessage> message) {
  // The port's method returns void, so the result of the call cannot go back to the caller;
  // runDetached takes it, along with a name for it.
  runDetached(contact_viewer::previewContact(context, std::move(message)),
              QStringLiteral("previewContact"));
}

}  // namespace mervo
