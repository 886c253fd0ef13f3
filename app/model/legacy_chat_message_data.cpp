/*
 * Translates message content between ChatMessageData and the legacy JSON document. On receipt,
 * parseLegacyDocument yields a JSON object, and chatMessageDataFromLegacyDocument reads it through
 * LegacyChatMessageData, settles the content kind and then fills in what that kind carries. For
 * sending, prepareOutgoingLegacyJson writes the JSON directly, key by key, and legacyDataRep
 * serializes and encrypts it. Order matters both ways: the kind must be final before content is
 * read, and a later write to a key replaces an earlier one. The two directions mirror each other
 * in where text, previews and sizes sit, so a change to one usually needs its counterpart.
 */
#include "model/legacy_chat_message_data.h"

#include "functions/date_functions.h"
#include "functions/functions.h"
#include "functions/logger.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/model_services.h"

namespace mervo {

namespace {

const Logger legacyChatMessageDataLogger(QStringLiteral("LegacyChatMessageData"));

using K = MessageContentType;

std::optional<QString> utf8Text(const std::optional<QByteArray>& bytes) {
  if (!bytes) return std::nullopt;
  return decodeUtf8Strict(*bytes);
}

// A missing text stays missing, so the message content is left unset rather than set to an empty
// array.
std::optional<QByteArray> utf8Bytes(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return text->toUtf8();
}

}  // namespace

// --- records ---

Json LegacyCitation::toJson() const {
  JsonWriter w;
  w.text("msgGuid", msgGuid)
      .text("fromGuid", fromGuid)
      .text("toGuid", toGuid)
      .text("Nickname", Nickname)
      .text("datesend", datesend)
      .text("Content", Content)
      .text("Content-Type", ContentType)
      .text("Content-Desc", ContentDesc);
  return w.take();
}

LegacyCitation LegacyCitation::fromJson(const Json& json) {
  const JsonReader r(json, "LegacyCitation");
  return {r.optText("msgGuid"),      r.optText("fromGuid"),    r.optText("toGuid"),
          r.optText("Nickname"),     r.optText("datesend"),    r.optText("Content"),
          r.optText("Content-Type"), r.optText("Content-Desc")};
}

// "Content-Desc" is left unset, so a reader that prefers it falls back to "Content". Without a
// send date "datesend" is unset too, and chatMessageDataFromLegacyDocument then fills in the time
// of reading.
LegacyCitation LegacyCitation::fromCitationContent(const CitationContent& citation) {
  LegacyCitation c;
  c.msgGuid = citation.citedMessageGuid;
  c.fromGuid = citation.senderGuid;
  c.toGuid = citation.targetGuid;
  c.Nickname = citation.senderNickname;
  if (citation.dateSent) c.datesend = ovDateTimeToTorvik(*citation.dateSent);
  c.Content = citation.content;
  c.ContentType = contentTypeToLegacy(citation.contentType.value_or(K::plainText));
  return c;
}

Json LegacyChatMessageData::toJson() const {
  JsonWriter w;
  w.text("Content-Type", ContentType)
      .text("ContentType", ContentTypeAlt)
      .text("Content", Content)
      .text("Phone", Phone)
      .text("Text", Text)
      .text("Nickname", Nickname)
      .integer("DestructionCountDown", DestructionCountDown)
      .text("DestructionDate", DestructionDate)
      .json("citation", citation ? citation->toJson() : Json())
      .text("Filetype", Filetype)
      .text("Filename", Filename)
      .text("Filesize", Filesize)
      .text("Content-Desc", ContentDesc)
      .text("accountGuid", accountGuid)
      .text("accountNickname", accountNickname)
      .text("Profil-Key", ProfilKey)
      .number("duration", duration)
      .boolean("ProhibitForwarding", ProhibitForwarding)
      .boolean("ProhibitCopying", ProhibitCopying)
      .boolean("ProhibitSharing", ProhibitSharing)
      .text("SenderVersion", SenderVersion)
      .text("SenderBuildNo", SenderBuildNo)
      .integer("MBNR", MBNR)
      .integer("HUBNR", HUBNR)
      .boolean("ForwardedMessage", ForwardedMessage);
  return w.take();
}

LegacyChatMessageData LegacyChatMessageData::fromJson(const Json& json) {
  const JsonReader r(json, "LegacyChatMessageData");
  LegacyChatMessageData d;
  // Both spellings of the key are kept apart here; chatMessageDataFromLegacyDocument chooses
  // between them.
  d.ContentType = r.optText("Content-Type");
  d.ContentTypeAlt = r.optText("ContentType");
  d.Content = r.optText("Content");
  d.Phone = r.optText("Phone");
  d.Text = r.optText("Text");
  d.Nickname = r.optText("Nickname");
  d.DestructionCountDown = r.optInt("DestructionCountDown");
  d.DestructionDate = r.optText("DestructionDate");
  if (const Json* c = r.optObject("citation")) d.citation = LegacyCitation::fromJson(*c);
  d.Filetype = r.optText("Filetype");
  d.Filename = r.optText("Filename");
  // Must be text by now: a JSON number would be a value of the wrong kind and throw, which is why
  // both parseLegacyDocument and chatMessageDataFromLegacyDocument convert it beforehand.
  d.Filesize = r.optText("Filesize");
  d.ContentDesc = r.optText("Content-Desc");
  d.accountGuid = r.optText("accountGuid");
  d.accountNickname = r.optText("accountNickname");
  d.ProfilKey = r.optText("Profil-Key");
  d.duration = r.optDouble("duration");
  d.ProhibitForwarding = r.optBool("ProhibitForwarding");
  d.ProhibitCopying = r.optBool("ProhibitCopying");
  d.ProhibitSharing = r.optBool("ProhibitSharing");
  d.SenderVersion = r.optText("SenderVersion");
  d.SenderBuildNo = r.optText("SenderBuildNo");
  d.MBNR = r.optInt("MBNR");
  d.HUBNR = r.optInt("HUBNR");
  d.ForwardedMessage = r.optBool("ForwardedMessage");
  return d;
}

namespace {

// A numeric "Filesize" as decimal text: a fraction is cut off; a number beyond 64 bits (which
// no file has) keeps its JSON text rather than being converted.
std::string legacySizeText(const Json& size) {
  // Integers are written digit for digit, without a detour through double that would round large
  // ones.
  if (!size.is_number_float()) return size.dump();
  const double value = size.get<double>();
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // Casting a double outside the 64-bit range is undefined, so the range is tested first; the
  // negated form also catches NaN, which fails every comparison. 1536.7 becomes "1536", while 1e19
  // stays "1e+19".
  if (!(value > -kLimit && value < kLimit)) return size.dump();
  return std::to_string(static_cast<qint64>(value));
}

}  // namespace

Json parseLegacyDocument(const QByteArray& plain) {
  Json document = parseJson(decodeUtf8Strict(plain));
  // Valid JSON may also be an array or a bare value; refusing those here lets the later steps look
  // up keys.
  if (!document.is_object())
    throw JsonReadError(QStringLiteral("legacy document is not an object"));
  const auto size = document.find("Filesize");
  if (size != document.end() && size->is_number()) {
    *size = legacySizeText(*size);
  }
  return document;
}

QByteArray groupLegacyDataWithoutIvPrefix(const QByteArray& legacyData, const QByteArray& iv) {
  // The length test on the IV matters because every array starts with an empty one, so a missing
  // IV would otherwise cost the field its first 16 bytes. 32 bytes is the smallest prefixed field:
  // 16 for the IV and one 16-byte cipher block. A field of 48 bytes that starts with the IV comes
  // back as 32.
  if (iv.size() == 16 && legacyData.size() >= 32 && legacyData.startsWith(iv)) {
    return legacyData.mid(16);
  }
  return legacyData;
}

// --- reading a received document ---

std::shared_ptr<ChatMessageData> chatMessageDataFromLegacyDocument(
    const Json& document, const QString& messageGuid, std::optional<DateTime> sendDate) {
  // A document from parseLegacyDocument has its size as text already; only another one is
  // copied to set it.
  std::optional<Json> normalized;
  const auto size = document.find("Filesize");
  if (size != document.end() && size->is_number()) {
    normalized = document;
    (*normalized)["Filesize"] = legacySizeText(*size);
  }
  const Json& doc = normalized ? *normalized : document;
  const LegacyChatMessageData legacy = LegacyChatMessageData::fromJson(doc);
  // Only presence counts: an empty "Content-Type" still wins over a filled "ContentType". With
  // neither key the kind is derived from an empty text.
  const QString mime = legacy.ContentType.value_or(legacy.ContentTypeAlt.value_or(QString()));
  K kind = contentTypeFromLegacy(mime);
  const auto companyInfo = CompanyEncryptionInfo::fromLegacyJson(doc);
  // Company info found in the document overrides the kind derived from the MIME text. This has to
  // happen before the message data is constructed and before the content readers below, which all
  // receive `kind`.
  if (companyInfo) kind = K::companyEncryptionInfo;

  auto data = std::make_shared<ChatMessageData>(kind);
  data->companyEncryptionInfo = companyInfo;
  if (legacy.citation) {
    const auto& c = *legacy.citation;
    CitationContent citation;
    citation.citedMessageGuid = c.msgGuid;
    citation.senderGuid = c.fromGuid;
    citation.targetGuid = c.toGuid;
    citation.senderNickname = c.Nickname;
    const auto date = c.datesend ? DateTime::tryParse(*c.datesend) : std::nullopt;
    // An absent or unparsable "datesend" becomes the current time, so a citation read here always
    // has a date.
    citation.dateSent = date ? date->toUtc() : DateTime::nowUtc();
    citation.content = c.ContentDesc && !c.ContentDesc->isEmpty() ? c.ContentDesc : c.Content;
    citation.contentType = contentTypeFromLegacy(c.ContentType);
    data->citation = citation;
  }
  // Any one of the three signs is enough. The MIME text is asked, not `kind`, which may have been
  // replaced above. With the MIME sign alone, or with a date that does not parse and no countdown,
  // the info is still set but holds neither a time nor a countdown.
  if (isLegacySelfDestructMessage(mime) || legacy.DestructionDate || legacy.DestructionCountDown) {
    DestructionInfo destruction;
    destruction.ttl = legacy.DestructionCountDown;
    if (legacy.DestructionDate)
      destruction.destructionTime = DateTime::tryParse(*legacy.DestructionDate);
    destruction.userDefined = true;
    data->destructionInfo = destruction;
  }
  // Each reader gets the final kind along with the document. LocationContent, for one, returns
  // nothing for any kind but its own, so the field stays empty on other messages.
  data->vCard = VCardContent::fromLegacyJson(kind, doc);
  data->location = LocationContent::fromLegacyJson(kind, doc);
  data->requestConfirmEmailOrPhone = RequestConfirmEmailOrPhone::fromLegacyJson(kind, doc);
  data->tapBackMessage = TapBackMessage::fromLegacyJson(kind, doc);
  data->editOrDeleteMessage = EditOrDeleteMessage::fromLegacyJson(kind, doc);
  data->feedMessage = FeedMessageContent::fromLegacyRssJson(messageGuid, sendDate, kind, doc);

  switch (kind) {
    case K::albumImage:
    case K::albumVideo:
      // Album images and videos use "Content" for the base64 preview, so their caption travels in
      // "Content-Desc"; prepareOutgoingLegacyJson writes them the same way.
      if (legacy.ContentDesc && !legacy.ContentDesc->isEmpty()) {
        data->content = legacy.ContentDesc->toUtf8();
      }
      data->previewData = ovByteListFromBase64String(legacy.Content);
      break;
    case K::location:
    // The raw "Content" is not copied for these two kinds; for a location it is JSON text, already
    // parsed into data->location above.
    case K::vCard:
      break;
    case K::albumAudio:
    case K::audioRecording:
      // An empty text leaves the content unset here, unlike the default case, which keeps it as
      // empty content.
      if (legacy.Content && !legacy.Content->isEmpty()) data->content = legacy.Content->toUtf8();
      break;
    default:
      data->content = utf8Bytes(legacy.Content);
      break;
  }
  if (legacy.Filetype && !legacy.Filetype->isEmpty()) data->fileType = legacy.Filetype;
  if (legacy.Filename && !legacy.Filename->isEmpty()) data->fileName = legacy.Filename;
  if (legacy.Filesize) {
    bool ok = false;
    const qint64 value = legacy.Filesize->toLongLong(&ok);
    // Only a text that is a whole 64-bit number counts: "1536" gives 1536, while "1e+19", as
    // legacySizeText may leave it, gives no size.
    if (ok) data->fileSize = value;
  }
  data->audioDurationInSec = legacy.duration;
  data->prohibitForwarding = legacy.ProhibitForwarding;
  data->prohibitCopying = legacy.ProhibitCopying;
  data->prohibitSharing = legacy.ProhibitSharing;
  data->senderVersion = legacy.SenderVersion;
  data->senderBuildNo = legacy.SenderBuildNo;
  data->minBuildNumberRequired = legacy.MBNR;
  data->hardUpgradeBuildNumberRequired = legacy.HUBNR;
  data->isForwardedMessage = legacy.ForwardedMessage;
  data->senderNickname = legacy.Nickname;
  data->senderProfileKey = legacy.ProfilKey;
  return data;
}

// --- building the outgoing document ---

QCoro::Task<std::optional<Json>> ChatMessageData::_prepareOutgoingLegacyJSON(
    const Chat& chat) const {
  // Only the GUID is handed on, by value, so the running task does not refer to `chat`. It does
  // read this object's members after suspending, so the message data must outlive the task.
  return prepareOutgoingLegacyJson(chat.guid());
}

QCoro::Task<std::optional<Json>> ChatMessageData::prepareOutgoingLegacyJson(
    QString chatGuid) const {
  const auto account = currentAccount();
  // Without a current account there is no sender to describe; legacyDataRep passes the empty
  // result on.
  if (!account) co_return std::nullopt;
  Json doc = Json::object();
  // Assignment replaces an existing key, so the order of the blocks below decides who wins: a
  // message with a vCard whose type is plainText ends up with its plain text in "Content".
  const auto put = [&doc](const char* key, Json value) { doc[key] = std::move(value); };
  // A missing value becomes JSON null, so the key is still present in the document.
  const auto text = [](const std::optional<QString>& value) {
    return value ? jsonFromText(*value) : Json();
  };

  put("Content-Type", jsonFromText(contentTypeToLegacy(contentType)));
  put("Phone", jsonFromText(account->phone().value_or(account->accountId())));
  put("encodingVersion", "1");
  // The profile key goes out only together with the display name; otherwise the account ID stands
  // in as "Nickname" and "Profil-Key" is left out.
  if (services::shouldShowDisplayNameForChat(chatGuid)) {
    put("Nickname", jsonFromText(account->currentNickname()));
    put("Profil-Key", text(ovByteListToBase64String(account->profileKey())));
  } else {
    put("Nickname", jsonFromText(account->accountId()));
  }
  if (destructionInfo) {
    // A fixed time takes precedence over a countdown: with both set, only "DestructionDate" is
    // written.
    if (destructionInfo->destructionTime) {
      put("DestructionDate", jsonFromText(ovDateTimeToTorvik(*destructionInfo->destructionTime)));
    } else if (destructionInfo->ttl) {
      put("DestructionCountDown", *destructionInfo->ttl);
    }
  }
  if (citation) put("citation", LegacyCitation::fromCitationContent(*citation).toJson());
  // The location is nested as JSON text inside a JSON string, which is why
  // LocationContent::fromLegacyJson parses a second time.
  if (location) put("Content", jsonFromText(toJsonText(location->toJson())));
  if (vCard && vCard->vCardData) {
    put("Content", jsonFromText(*vCard->vCardData));
    put("Content-Desc", "");
    if (vCard->isMervoContact && vCard->accountGuid) {
      // If the contact is not in the database, both account keys are left out and the card goes
      // out with its vCard text alone.
      if (const auto contact = co_await services::getContactFromDb(*vCard->accountGuid)) {
        // Older clients take the account ID from "accountGuid".
        put("accountGuid", jsonFromText(contact->accountId()));
        put("accountNickname", jsonFromText(contact->currentNickname()));
      }
    }
  }
  // Kept in a local because the preview loader below receives a raw pointer from it across a
  // suspension.
  const auto current = attachment();
  // Separate from the attachment block below, which has no branch for audioRecording: a recording
  // gets its duration here but no file keys.
  if ((contentType == K::audioRecording || contentType == K::albumAudio) && current &&
      current->audioDurationInSec) {
    put("duration", *current->audioDurationInSec);
  }
  if (current) {
    if (contentType == K::albumImage || contentType == K::albumVideo) {
      QByteArray preview = current->preview.value_or(QByteArray());
      // With an attachment service its result replaces the stored preview, even when it is empty;
      // the stored one is used only without the service. An empty preview is written as null.
      if (const auto attachments = modelServices().attachments) {
        preview = co_await attachments->loadFilePreviewForAttachment(
            current.get(), QStringLiteral("_prepareOutgoingLegacyJSON"));
      }
      put("Content", preview.isEmpty() ? Json() : jsonFromText(ovByteListToBase64String(preview)));
      put("Content-Desc", text(utf8Text(content)));
    } else if (contentType == K::attachment || contentType == K::albumAudio) {
      put("Filetype", text(current->contentType));
      put("Filename", text(current->name));
      put("Filesize", current->size ? jsonFromText(QString::number(*current->size)) : Json());
      put("Content-Desc", text(utf8Text(content)));
      // The same text goes under both keys; chatMessageDataFromLegacyDocument takes it from
      // "Content" for these kinds.
      put("Content", text(utf8Text(content)));
    }
  }
  if (contentType == K::tapBack && tapBackMessage) {
    put("Content", jsonFromText(toJsonText(tapBackMessage->toJson())));
    put("Content-Desc", "");
  }
  if ((contentType == K::editMessage || contentType == K::deleteMessage) && editOrDeleteMessage) {
    put("Content", jsonFromText(toJsonText(editOrDeleteMessage->toJson())));
    put("Content-Desc", "");
  }
  if (contentType == K::plainText || contentType == K::legacyAvCallInvite ||
      contentType == K::legacyControlMessage) {
    // Missing content goes out as an empty text here, not as null.
    put("Content", jsonFromText(utf8Text(content).value_or(QString())));
    put("Content-Desc", "");
  }
  // An unset option leaves its key out, while an explicit false is written.
  if (prohibitForwarding) put("ProhibitForwarding", *prohibitForwarding);
  if (prohibitCopying) put("ProhibitCopying", *prohibitCopying);
  if (prohibitSharing) put("ProhibitSharing", *prohibitSharing);
  const auto version = clientEnvironment().packageVersion();
  const auto build = clientEnvironment().packageBuildNumber();
  put("SenderVersion", jsonFromText(version.value_or(QStringLiteral("1.0.0"))));
  put("SenderBuildNo", jsonFromText(build.value_or(QStringLiteral("1"))));
  const int minimumBuild = services::minimumBuildNumberRequired();
  // Both keys carry the same number, though a received message keeps them in two separate fields.
  put("MBNR", minimumBuild);
  put("HUBNR", minimumBuild);
  // Only true is written, so a receiver cannot tell false from unset.
  if (isForwardedMessage.value_or(false)) put("ForwardedMessage", true);
  co_return doc;
}

QCoro::Task<std::optional<QByteArray>> ChatMessageData::getOutgoingPrivateLegacyDataRep(
    AesCrypto crypto, const Chat& chat) const {
  return legacyDataRep(std::move(crypto), chat.guid(), false);
}

QCoro::Task<std::optional<QByteArray>> ChatMessageData::getOutgoingGroupLegacyDataRep(
    AesCrypto crypto, const Chat& chat) const {
  return legacyDataRep(std::move(crypto), chat.guid(), true);
}

// `crypto` and `chatGuid` are taken by value because the body continues after a suspension, when
// the caller's own objects may be gone.
QCoro::Task<std::optional<QByteArray>> ChatMessageData::legacyDataRep(AesCrypto crypto,
                                                                      QString chatGuid,
                                                                      bool forGroup) const {
  const auto document = co_await prepareOutgoingLegacyJson(chatGuid);
  if (!document) co_return std::nullopt;
  // Covers serializing and encrypting only; an exception raised while building the document
  // reaches the awaiting caller instead.
  try {
    const QByteArray cipher = crypto.encryptBytes(toJsonBytes(*document));
    // A group field is 16 bytes longer than its cipher text: 32 bytes of cipher go out as 48,
    // which groupLegacyDataWithoutIvPrefix cuts back to 32.
    if (!forGroup) co_return cipher;
    co_return crypto.iv().value_or(QByteArray(16, '\0')) + cipher;
  } catch (const std::exception& error) {
    legacyChatMessageDataLogger.warning(
        QStringLiteral("Could not convert ChatMessageDataa to legacyDataJSON: ") +
        QString::fromUtf8(error.what()));
    co_return std::nullopt;
  }
}

}  // namespace mervo
