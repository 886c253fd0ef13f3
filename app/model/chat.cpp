/*
 * Keeps the state that chats share: the JSON form, the unread state, the message counters and the
 * summary of the last message. setLastMessageInfo keeps lastMessage, lastMessageDate and
 * chatListRep in step, and getchatListRep later hands that row to the chat list. Changes are made
 * to the object in memory only.
 */
#include "model/chat.h"

#include "functions/name_functions.h"
#include "model/chat_message.h"
#include "model/model_services.h"

#include <stdexcept>

namespace mervo {

namespace {

const Logger chatLogger(QStringLiteral("Chat"));

// Counts down without going below zero: 2 becomes 1, while 1, 0 and null all become null.
void decrement(std::optional<qint64>& count) {
  const qint64 value = count.value_or(0) - 1;
  count = value > 0 ? std::optional<qint64>(value) : std::nullopt;
}

// Null counts as 0, so the first increment after a counter was emptied gives 1.
qint64 increment(std::optional<qint64>& count) {
  count = count.value_or(0) + 1;
  return *count;
}

}  // namespace

bool isSystemContactGuid(const QString& guid) {
  return guid.isEmpty() || guid == QLatin1String("0:{00000000-0000-0000-0000-000000000000}");
}

Chat::Chat(QString guid, bool confirmed, ChatType type)
    : OrvObject(std::move(guid), &chatLogger),
      type(type),
      lastModified(DateTime::nowUtc()),
      confirmed(confirmed) {}

Json Chat::toJson() const {
  JsonWriter w(OrvObject::toJson());
  w.enumValue("type", type)
      .text("draft", draft)
      .dateTime("lastMessageDate", lastMessageDate)
      .dateTime("lastModified", lastModified)
      .json("lastMessage", lastMessage ? lastMessage->toJson() : Json())
      .integer("pinPosition", pinPosition)
      .boolean("confirmed", confirmed)
      .boolean("isReadOnly", isReadOnly)
      .boolean("isArchived", isArchived)
      .bytes("key", key)
      .json("chatListRep", chatListRep ? chatListRep->toJson() : Json())
      .boolean("isDeleted", isDeleted)
      .integer("unread", unread)
      .boolean("markedAsUnread", markedAsUnread)
      .integer("starredMessageCount", starredMessageCount)
      .integer("pinnedMessageCount", pinnedMessageCount)
      .integer("flaggedMessageCount", flaggedMessageCount);
  return w.take();
}

// Overwrites the constructor's defaults: a counter, markedAsUnread or lastModified missing from
// the JSON ends up null, not 0, false or the current time. The plain flags fall back to false.
void Chat::readChatFields(const JsonReader& r) {
  draft = r.optText("draft");
  key = r.optBytes("key");
  confirmed = r.optBool("confirmed").value_or(false);
  isArchived = r.optBool("isArchived").value_or(false);
  isDeleted = r.optBool("isDeleted").value_or(false);
  isReadOnly = r.optBool("isReadOnly").value_or(false);
  lastMessageDate = r.optDateTime("lastMessageDate");
  lastModified = r.optDateTime("lastModified");
  const Json* message = r.optObject("lastMessage");
  lastMessage = message ? ChatMessage::fromJson(*message) : nullptr;
  pinPosition = r.optInt("pinPosition");
  unread = r.optInt("unread");
  starredMessageCount = r.optInt("starredMessageCount");
  pinnedMessageCount = r.optInt("pinnedMessageCount");
  flaggedMessageCount = r.optInt("flaggedMessageCount");
  const Json* rep = r.optObject("chatListRep");
  chatListRep = rep ? std::make_shared<ChatListRep>(ChatListRep::fromJson(*rep)) : nullptr;
  markedAsUnread = r.optBool("markedAsUnread");
}

QString Chat::chatTypeToString(ChatType type) {
  return enumName(type);
}

ChatType Chat::chatTypeFromString(const std::optional<QString>& name) {
  const auto type = name ? enumFromName<ChatType>(*name) : std::nullopt;
  if (!type) throw std::invalid_argument("chatTypeFromString: not a ChatType name");
  return *type;
}

// A positive count leaves markedAsUnread as it is, so a chat marked by hand stays marked when
// messages arrive.
void Chat::setUnreadCount(qint64 count) {
  unread = std::max<qint64>(count, 0);
  if (*unread == 0) markedAsUnread = false;
}

bool Chat::isUnread() const {
  if (unread.value_or(0) > 0) return true;
  return markedAsUnread.value_or(false);
}

// Needs a non-null message. Each path sets lastModified, even when the offered message is turned
// down. A message without a sendDate is dated with the current time.
void Chat::setLastMessageInfo(std::shared_ptr<ChatMessage> message) {
  const DateTime now = DateTime::nowUtc();
  const DateTime messageDate = message->sendDate.value_or(now);
  if (message->type == ChatMessageType::regularMessage && message->chatMessageData &&
      message->chatMessageData->contentType == MessageContentType::legacyControlMessage) {
    chatLogger.fine(QStringLiteral("setLastMessageInfo: msg ignored"));
    lastModified = now;
    return;
  }
  // With a last message of 10:05, another one of 10:05 or 10:03 is turned down and one of 10:06
  // accepted. The GUID check lets an updated version of the same message through whatever its
  // date, which refreshes the row.
  if (lastMessage && lastMessage->guid() != message->guid() && lastMessageDate &&
      !(lastMessageDate->toUtc() < messageDate)) {
    lastModified = now;
    return;
  }
  lastMessageDate = messageDate;
  // The row has to be built before the next line moves the message away.
  chatListRep = ChatListRep::chatMessageListRep(*message);
  lastMessage = std::move(message);
  lastModified = now;
}

qint64 Chat::addPinned() {
  return increment(pinnedMessageCount);
}
qint64 Chat::addStarred() {
  return increment(starredMessageCount);
}
void Chat::removePinned() {
  decrement(pinnedMessageCount);
}
void Chat::removeStarred() {
  decrement(starredMessageCount);
}
void Chat::removeFlagged() {
  decrement(flaggedMessageCount);
}

std::shared_ptr<ChatListRep> Chat::getchatListRep() const {
  if (!chatListRep) return nullptr;
  if (services::showAuthorNameInChat(guid())) return chatListRep;
  // The JSON round trip makes a separate object, so the initials never overwrite the full nickname
  // in the stored row. The other path returns the stored row itself, and changes to it would show
  // in the chat.
  auto copy = std::make_shared<ChatListRep>(ChatListRep::fromJson(chatListRep->toJson()));
  copy->senderNickname = chatListRep->senderNickname
                             ? initialsFromName(*chatListRep->senderNickname)
                             : QStringLiteral("??");
  return copy;
}

QString Chat::title() const {
  return isSystemContactGuid(guid()) ? services::tenantUsername() : QString();
}

}  // namespace mervo
