/*
 * Writes a message's content as JSON, reads it back, and answers questions about its attachment
 * and its deletion. Unset structured members are written as null, so an absent value stays apart
 * from an empty one. Attachments come in two forms, an old list and a single object; attachment()
 * turns the first into the second on demand. The writer and the preview both go through that
 * getter, so even these const methods can change the object.
 */
#include "model/chat_message_data.h"

#include "net/mervo/pb/chat_message_data.pb.h"

namespace mervo {

namespace {

template <typename T>
Json jsonOrNull(const std::optional<T>& value) {
  return value ? value->toJson() : Json();
}

template <typename T>
Json jsonOrNull(const Boxed<T>& value) {
  return value ? value->toJson() : Json();
}

// An unset list becomes null and an empty one becomes []; readList keeps the same distinction on
// the way back.
template <typename T>
Json listJson(const Boxed<std::vector<T>>& list) {
  if (!list) return Json();
  Json array = Json::array();
  for (const auto& item : *list) array.push_back(item.toJson());
  return array;
}

// Items keep their stored order. isDeleted depends on this, since it looks at the last entry of
// editHistory.
template <typename T>
std::optional<std::vector<T>> readList(const JsonReader& r, std::string_view key) {
  const Json* array = r.optArray(key);
  if (!array) return std::nullopt;
  std::vector<T> items;
  for (const auto& item : *array) items.push_back(T::fromJson(item));
  return items;
}

}  // namespace

Json ChatMessageData::toJson() const {
  JsonWriter w;
  w.enumValue("contentType", contentType)
      .bytes("content", content)
      .bytes("originalContent", originalContent)
      .json("vCard", jsonOrNull(vCard))
      .json("location", jsonOrNull(location))
      .json("destructionInfo", jsonOrNull(destructionInfo))
      .json("citation", jsonOrNull(citation))
      .json("feedMessage", feedMessage ? feedMessage->toJson() : Json())
      .json("editOrDeleteMessage", jsonOrNull(editOrDeleteMessage))
      .json("tapBackMessage", jsonOrNull(tapBackMessage))
      .json("editHistory", listJson(editHistory))
      .json("tapBacks", listJson(tapBacks));
  // The list is written before attachment() runs below, so the output still holds every legacy
  // entry, even those the getter is about to drop.
  if (!attachments) {
    w.json("attachments", Json());
  } else {
    Json array = Json::array();
    for (const auto& a : *attachments) array.push_back(a->toJson());
    w.json("attachments", std::move(array));
  }
  w.json("theAttachment", theAttachment ? theAttachment->toJson() : Json())
      .number("audioDurationInSec", audioDurationInSec)
      .boolean("prohibitForwarding", prohibitForwarding)
      .boolean("prohibitCopying", prohibitCopying)
      .boolean("prohibitSharing", prohibitSharing)
      .text("senderVersion", senderVersion)
      .text("senderBuildNo", senderBuildNo)
      .integer("minBuildNumberRequired", minBuildNumberRequired)
      .integer("hardUpgradeBuildNumberRequired", hardUpgradeBuildNumberRequired)
      .boolean("isForwardedMessage", isForwardedMessage)
      .json("companyEncryptionInfo", jsonOrNull(companyEncryptionInfo))
      .json("requestConfirmEmailOrPhone", jsonOrNull(requestConfirmEmailOrPhone));
  // With a list of A and B and no theAttachment, the first call writes attachments [A, B],
  // theAttachment null and attachment A. The getter has then emptied the list, so a second call
  // writes [], A and A.
  const auto current = attachment();
  w.json("attachment", current ? current->toJson() : Json());
  return w.take();
}

std::shared_ptr<ChatMessageData> ChatMessageData::fromJson(const Json& json) {
  const JsonReader r(json, "ChatMessageData");
  // The content type is the one key read as required, because the object cannot be built without
  // it; the other keys are read as optional.
  auto d = std::make_shared<ChatMessageData>(r.requiredEnum<MessageContentType>("contentType"));
  d->content = r.optBytes("content");
  d->originalContent = r.optBytes("originalContent");
  if (const Json* o = r.optObject("vCard")) d->vCard = VCardContent::fromJson(*o);
  if (const Json* o = r.optObject("location")) d->location = LocationContent::fromJson(*o);
  if (const Json* o = r.optObject("destructionInfo")) {
    d->destructionInfo = DestructionInfo::fromJson(*o);
  }
  if (const Json* o = r.optObject("citation")) d->citation = CitationContent::fromJson(*o);
  if (const Json* o = r.optObject("feedMessage")) d->feedMessage = FeedMessageContent::fromJson(*o);
  if (const Json* o = r.optObject("editOrDeleteMessage")) {
    d->editOrDeleteMessage = EditOrDeleteMessage::fromJson(*o);
  }
  if (const Json* o = r.optObject("tapBackMessage")) {
    d->tapBackMessage = TapBackMessage::fromJson(*o);
  }
  d->editHistory = readList<EditOrDeleteMessage>(r, "editHistory");
  d->tapBacks = readList<TapBackMessage>(r, "tapBacks");
  // The list is created before it is filled, so a stored [] comes back as an empty list and not as
  // unset.
  if (const Json* list = r.optArray("attachments")) {
    d->attachments.emplace();
    for (const auto& item : *list) d->attachments->push_back(Attachment::fromJson(item));
  }
  d->audioDurationInSec = r.optDouble("audioDurationInSec");
  d->minBuildNumberRequired = r.optInt("minBuildNumberRequired");
  d->hardUpgradeBuildNumberRequired = r.optInt("hardUpgradeBuildNumberRequired");
  d->prohibitForwarding = r.optBool("prohibitForwarding");
  d->prohibitCopying = r.optBool("prohibitCopying");
  d->prohibitSharing = r.optBool("prohibitSharing");
  d->isForwardedMessage = r.optBool("isForwardedMessage");
  d->senderVersion = r.optText("senderVersion");
  d->senderBuildNo = r.optText("senderBuildNo");
  if (const Json* o = r.optObject("companyEncryptionInfo")) {
    d->companyEncryptionInfo = CompanyEncryptionInfo::fromJson(*o);
  }
  if (const Json* o = r.optObject("requestConfirmEmailOrPhone")) {
    d->requestConfirmEmailOrPhone = RequestConfirmEmailOrPhone::fromJson(*o);
  }
  if (const Json* o = r.optObject("theAttachment")) d->theAttachment = Attachment::fromJson(*o);
  // Read last because this key has the final word: data stored while the attachment was still in
  // the list has theAttachment null but attachment filled, and this line restores it.
  const Json* replacement = r.optObject("attachment");
  d->theAttachment = replacement ? Attachment::fromJson(*replacement) : nullptr;
  return d;
}

// The single object wins, and the list is consulted only while it is unset. The result is shared
// with this object, so changes made through it show up here, and it is null when neither form has
// an entry.
std::shared_ptr<Attachment> ChatMessageData::attachment() const {
  if (theAttachment) return theAttachment;
  if (!attachments || attachments->empty()) return nullptr;
  // The first entry must be taken over before the list is cleared; the shared pointer then keeps
  // it alive.
  theAttachment = attachments->front();
  attachments->clear();
  return theAttachment;
}

// Reads the preview held by the attachment object, not the previewData member of this class.
// Without an attachment there is no preview.
std::optional<QByteArray> ChatMessageData::contentPreview() const {
  const auto current = attachment();
  return current ? current->preview : std::nullopt;
}

bool ChatMessageData::isDeleted() const {
  // The emptiness check must come before back(), which is undefined on an empty vector. Only the
  // newest command counts: edit then delete means deleted.
  return editHistory && !editHistory->empty() &&
         editHistory->back().action == EditOrDeleteMessageAction::delete_;
}

net::mervo::pb::ContentType ChatMessageData::pbContentType() const {
  return contentTypeToPb(contentType);
}

// Judges by the kind alone, while hasAttachments looks for an actual object, so the two can
// disagree. A new kind that carries an attachment has to be listed here, or it falls into the
// default and counts as having none.
bool ChatMessageData::containsAttachments() const {
  switch (contentType) {
    case MessageContentType::attachment:
    case MessageContentType::audioRecording:
    case MessageContentType::albumImage:
    case MessageContentType::albumVideo:
    case MessageContentType::albumAudio:
      return true;
    default:
      return false;
  }
}

}  // namespace mervo
