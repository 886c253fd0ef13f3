/*
 * Converts a message to and from JSON, answers questions about its state and applies later
 * changes: receipts, edits, deletions and reactions. Text, attachment, edit history and reactions
 * live in chatMessageData, which may be null, so the methods that need it check it first. Apart
 * from the deletion of attachment files, changes touch only the objects in memory. addEditHistory
 * is a coroutine and waits only for that deletion.
 */
#include "model/chat_message.h"

#include "functions/guid_functions.h"
#include "model/model_services.h"

#include "net/mervo/pb/chat_message.pb.h"

#include <algorithm>

namespace mervo {

namespace {

const Logger chatMessageLogger(QStringLiteral("ChatMessage"));

bool isEmpty(const std::optional<QByteArray>& bytes) {
  return !bytes || bytes->isEmpty();
}

}  // namespace

ChatMessage::ChatMessage(QString chatGuid, QString guid, ChatMessageType type)
    : OrvObject(std::move(guid), &chatMessageLogger), chatGuid(std::move(chatGuid)), type(type) {}

Json ChatMessage::toJson() const {
  JsonWriter w(OrvObject::toJson());
  w.text("chatGuid", chatGuid)
      .bytes("iv", iv)
      .text("senderNickname", senderNickname)
      .bytes("profileKey", profileKey)
      .text("senderGuid", senderGuid)
      .text("targetGuid", targetGuid)
      .enumValue("type", type)
      .enumValue("importance", importance)
      .json("chatMessageData", chatMessageData ? chatMessageData->toJson() : Json())
      .json("controlMessageData", controlMessageData ? controlMessageData->toJson() : Json())
      .json("statusMessageData", statusMessageData ? statusMessageData->toJson() : Json())
      .dateTime("sendDate", sendDate)
      .dateTime("shippingDate", shippingDate)
      .dateTime("downloadDate", downloadDate)
      .dateTime("readDate", readDate);
  // A missing list is written as null and an empty one as an empty array, so fromJson can restore
  // the difference.
  if (messageRecipients) {
    Json array = Json::array();
    for (const auto& recipient : *messageRecipients) array.push_back(recipient->toJson());
    w.json("messageRecipients", std::move(array));
  } else {
    w.json("messageRecipients", Json());
  }
  w.bytes("key", key)
      .boolean("readOnOtherDevice", readOnOtherDevice)
      .boolean("starred", starred)
      .boolean("pinned", pinned)
      .integer("flag", flag)
      .text("contentWarning", contentWarning)
      .dateTime("selfDestructViewStart", selfDestructViewStart)
      .enumValue("sendStatus", sendStatus);
  // The attachment is held by chatMessageData but gets a key of its own in the message's JSON;
  // fromJson puts it back into the data.
  const auto current = attachment();
  w.json("attachment", current ? current->toJson() : Json());
  return w.take();
}

// Beyond the two GUIDs the keys are optional: a missing type becomes unspecified, a missing
// importance normal and a missing flag such as starred false, while a missing sendStatus stays
// unset.
std::shared_ptr<ChatMessage> ChatMessage::fromJson(const Json& json) {
  const JsonReader r(json, "ChatMessage");
  auto m = std::make_shared<ChatMessage>(
      r.requiredText("chatGuid"), r.requiredText("guid"),
      r.optEnum<ChatMessageType>("type").value_or(ChatMessageType::unspecified));
  m->key = r.optBytes("key");
  m->iv = r.optBytes("iv");
  m->profileKey = r.optBytes("profileKey");
  m->senderNickname = r.optText("senderNickname");
  m->senderGuid = r.optText("senderGuid");
  m->targetGuid = r.optText("targetGuid");
  m->contentWarning = r.optText("contentWarning");
  m->importance =
      r.optEnum<ChatMessageImportance>("importance").value_or(ChatMessageImportance::normal);
  m->sendStatus = r.optEnum<SendMessageStatus>("sendStatus");
  if (const Json* o = r.optObject("chatMessageData")) {
    m->chatMessageData = ChatMessageData::fromJson(*o);
  }
  if (const Json* o = r.optObject("controlMessageData")) {
    m->controlMessageData = ControlMessageData::fromJson(*o);
  }
  if (const Json* o = r.optObject("statusMessageData")) {
    m->statusMessageData = StatusMessageData::fromJson(*o);
  }
  m->sendDate = r.optDateTime("sendDate");
  m->shippingDate = r.optDateTime("shippingDate");
  m->downloadDate = r.optDateTime("downloadDate");
  m->readDate = r.optDateTime("readDate");
  m->selfDestructViewStart = r.optDateTime("selfDestructViewStart");
  if (const Json* list = r.optArray("messageRecipients")) {
    m->messageRecipients.emplace();
    for (const auto& item : *list)
      m->messageRecipients->push_back(MessageRecipient::fromJson(item));
  }
  m->readOnOtherDevice = r.optBool("readOnOtherDevice").value_or(false);
  m->starred = r.optBool("starred").value_or(false);
  m->pinned = r.optBool("pinned").value_or(false);
  m->flag = r.optInt("flag");
  // This has to follow the reading of chatMessageData, which stores the attachment. Without
  // message data an attachment in the JSON is dropped.
  if (m->chatMessageData) {
    const Json* attachment = r.optObject("attachment");
    m->chatMessageData->setAttachment(attachment ? Attachment::fromJson(*attachment) : nullptr);
  }
  return m;
}

bool ChatMessage::isFromMe() const {
  const auto account = currentAccount();
  // Without an account there is no GUID to compare with, so a message that names no sender counts
  // as the user's own. With an account, such a message does not.
  if (!account) return !senderGuid.has_value();
  return senderGuid == account->guid();
}

bool ChatMessage::isGroupMessage() const {
  return guidType(guid()) == GuidType::groupMessage;
}

bool ChatMessage::isPrivateMessage() const {
  return guidType(guid()) == GuidType::privateMessage;
}

bool ChatMessage::isReadByMe() const {
  return isFromMe() || readDate.has_value();
}

bool ChatMessage::isDownloadedByRecipients() const {
  if (!isFromMe()) return true;
  // std::all_of is true for an empty range; without this check a message with no recorded
  // recipients would count as downloaded.
  if (!messageRecipients || messageRecipients->empty()) return false;
  return std::all_of(messageRecipients->begin(), messageRecipients->end(),
                     [](const auto& recipient) { return recipient->downloadDate.has_value(); });
}

// Not const, because it can move readDate back to the earliest recipient's date: with readDate
// 10:05 and recipients at 10:03 and 10:07 it becomes 10:03. An unset readDate stays unset. The
// loop stops at the first recipient who has not read the message.
bool ChatMessage::isReadByRecipients() {
  if (!isFromMe()) return readDate.has_value();
  if (!messageRecipients || messageRecipients->empty()) return false;
  for (const auto& recipient : *messageRecipients) {
    if (!recipient->readDate) return false;
    if (readDate && *recipient->readDate < *readDate) readDate = recipient->readDate;
  }
  return true;
}

bool ChatMessage::isSelfDestructingMessage() const {
  return chatMessageData && chatMessageData->destructionInfo.has_value();
}

// Depends on the clock: the answer turns false once the shipping time is reached, without any
// change to the message.
bool ChatMessage::isScheduledMessage() const {
  return shippingDate && shippingDate->toUtc() > DateTime::nowUtc();
}

bool ChatMessage::isDeleted() const {
  return chatMessageData && chatMessageData->isDeleted();
}

bool ChatMessage::hasAttachments() const {
  return chatMessageData && chatMessageData->hasAttachments();
}

bool ChatMessage::hasEditHistory() const {
  return chatMessageData && chatMessageData->editHistory && !chatMessageData->editHistory->empty();
}

std::optional<QByteArray> ChatMessage::contentPreview() const {
  if (type != ChatMessageType::regularMessage || !chatMessageData) return std::nullopt;
  return chatMessageData->contentPreview();
}

std::shared_ptr<Attachment> ChatMessage::attachment() const {
  return chatMessageData ? chatMessageData->attachment() : nullptr;
}

void ChatMessage::setAttachment(std::shared_ptr<Attachment> attachment) {
  if (chatMessageData) chatMessageData->setAttachment(std::move(attachment));
}

// Nothing is stored as unspecified; without message data the call has no effect.
void ChatMessage::setContentType(std::optional<MessageContentType> contentType) {
  if (chatMessageData) {
    chatMessageData->contentType = contentType.value_or(MessageContentType::unspecified);
  }
}

// Records a receipt for one recipient and adds the recipient when unknown. A date that is not
// given leaves the stored one alone, so a read receipt does not erase the download date. The
// updated entry moves to the end of the list, so the order does not stay fixed.
void ChatMessage::_updateRecipientInfo(const QString& recipientGuid,
                                       std::optional<DateTime> newDownloadDate,
                                       std::optional<DateTime> newReadDate) {
  Recipients recipients = messageRecipients.value_or(Recipients());
  auto it = std::find_if(recipients.begin(), recipients.end(),
                         [&](const auto& recipient) { return recipient->guid() == recipientGuid; });
  std::shared_ptr<MessageRecipient> recipient;
  if (it == recipients.end()) {
    recipient = std::make_shared<MessageRecipient>(recipientGuid);
  } else {
    recipient = *it;
    recipients.erase(it);
  }
  if (newDownloadDate) recipient->downloadDate = newDownloadDate;
  if (newReadDate) recipient->readDate = newReadDate;
  recipients.push_back(std::move(recipient));
  messageRecipients = std::move(recipients);
}

// A command counts only when it names this message and comes from the message's own sender. The
// check for chatMessageData is what lets addEditHistory dereference it afterwards.
bool ChatMessage::hasCommandTarget(const EditOrDeleteMessage& command) const {
  return command.targetGuid == guid() && senderGuid == command.senderGuid && chatMessageData;
}

// Applies an edit or a delete; a command that fails the checks leaves the message untouched. Edits
// need plain text in a regular message, while a delete is accepted for other content too. The
// command is taken by value, so it can be moved into the history.
QCoro::Task<> ChatMessage::addEditHistory(EditOrDeleteMessage command) {
  using Action = EditOrDeleteMessageAction;
  if (command.action == Action::unspecified) co_return;
  const bool editablePlainText = type == ChatMessageType::regularMessage && chatMessageData &&
                                 chatMessageData->contentType == MessageContentType::plainText;
  if (command.action == Action::edit && !editablePlainText) co_return;
  if (!hasCommandTarget(command)) co_return;
  auto& data = *chatMessageData;

  if (command.action == Action::edit) {
    // An edit sent before the delete but delivered after it must not bring the text back.
    if (data.isDeleted()) co_return;
    auto history = data.editHistory.value_or(std::vector<EditOrDeleteMessage>());
    for (const auto& entry : history) {
      // The edit date identifies an edit, so one delivered twice is applied once.
      if (entry.editDate == command.editDate) co_return;
    }
    // Only the first edit saves the text. With "a" edited to "b" and then to "c", originalContent
    // stays "a", content is "c" and the history holds both edits.
    if (isEmpty(data.originalContent)) data.originalContent = data.content;
    data.content = command.editText.value_or(QString()).toUtf8();
    history.push_back(std::move(command));
    data.editHistory = std::move(history);
    co_return;
  }

  const auto textBefore = data.content;
  data.content.reset();
  // For a business tenant a deleted plain text remains on record: the delete joins the earlier
  // edits in the history and originalContent keeps the first text. A message never edited has no
  // original yet, so it takes the text saved above.
  if (services::isBusinessTenant() && editablePlainText) {
    if (isEmpty(data.originalContent)) data.originalContent = textBefore;
    data.citation.reset();
    data.destructionInfo.reset();
    data.prohibitCopying = true;
    data.prohibitForwarding = true;
    data.prohibitSharing = true;
    auto history = data.editHistory.value_or(std::vector<EditOrDeleteMessage>());
    history.push_back(std::move(command));
    data.editHistory = std::move(history);
    co_return;
  }

  // In the other cases no earlier text is kept: the original goes, and the delete command replaces
  // the whole history, including the texts of earlier edits.
  data.originalContent.reset();
  data.editHistory = std::vector<EditOrDeleteMessage>{std::move(command)};
  // Keep the message and its data alive across the deletion of the files.
  const auto keepData = chatMessageData;
  if (const auto& attachments = modelServices().attachments) {
    co_await attachments->deleteAttachmentsOfMessage(this);
  }
  // The attachment fields are cleared only after the wait, so they are still set when the deletion
  // starts. From here on only keepData is used, since the message's own pointer may have changed
  // meanwhile.
  keepData->theAttachment.reset();
  keepData->attachments.reset();
  keepData->previewData.reset();
  keepData->vCard.reset();
  keepData->location.reset();
  keepData->citation.reset();
  keepData->destructionInfo.reset();
  keepData->prohibitCopying = true;
  keepData->prohibitForwarding = true;
  keepData->prohibitSharing = true;
  keepData->contentType = MessageContentType::plainText;
}

// Keeps at most one reaction per sender, the latest, and returns whether it was taken. Reactions
// to another message, to a deleted one or to one without data are refused.
bool ChatMessage::addTapBack(const TapBackMessage& reaction) {
  if (reaction.targetGuid != guid() || !chatMessageData) return false;
  if (chatMessageData->isDeleted()) return false;
  if (!chatMessageData->tapBacks) chatMessageData->tapBacks.emplace();
  std::vector<TapBackMessage>& reactions = *chatMessageData->tapBacks;
  // Older stores may hold several of one sender: the new one replaces them all.
  const auto same = [&](const TapBackMessage& kept) {
    return kept.senderGuid == reaction.senderGuid;
  };
  const bool known = std::any_of(reactions.begin(), reactions.end(), same);
  // The limit holds for new senders only. In a full list a known sender can still change the
  // reaction, because the old entry is removed before the new one is added; this is why known is
  // worked out before the removal.
  if (!known && reactions.size() >= kMaxTapBacks) return false;
  std::erase_if(reactions, same);
  reactions.push_back(reaction);
  return true;
}

ChatMessageType messageTypeFromPb(net::mervo::pb::ChatMessageType type) {
  switch (type) {
    case net::mervo::pb::CHAT_MESSAGE_TYPE_REGULAR:
      return ChatMessageType::regularMessage;
    case net::mervo::pb::CHAT_MESSAGE_TYPE_CONTROL_MESSAGE:
      return ChatMessageType::controlMessage;
    // Also catches wire values that this enum does not know, so they become unspecified instead of
    // an invalid type.
    default:
      return ChatMessageType::unspecified;
  }
}

}  // namespace mervo
