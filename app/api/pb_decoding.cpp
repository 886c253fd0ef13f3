// The decoder: the way of decoding follows the wire type and the kind of the message GUID.
#include "api/message_codec_services.h"
#include "api/pb_functions.h"

#include "functions/async.h"
#include "functions/functions.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "model/chat.h"
#include "model/legacy_chat_message_data.h"
#include "model/model_services.h"
#include "model/pb_time.h"
#include "security/security_manager.h"

namespace mervo {

namespace {

namespace pb = ::net::mervo::pb;

const Logger pbDecodingLogger(QStringLiteral("PbFunctions"));

QString text(const std::string& value) {
  return QString::fromStdString(value);
}

// Copies by length, so zero bytes inside the value are kept and the result stays valid after the
// wire message has been moved away.
QByteArray bytes(const std::string& value) {
  return QByteArray(value.data(), qsizetype(value.size()));
}

// A message without a sender counts as received. The answer decides which GUID names the chat and
// which of the two wrapped keys is used.
bool isFromMe(const pb::ChatMessage& message, const Account& account) {
  return message.has_sender_guid() && text(message.sender_guid()) == account.guid();
}

// The wire fields as the model message of either kind carries them.
std::shared_ptr<ChatMessage> newModelMessage(const QString& chatGuid, const pb::ChatMessage& wire,
                                             ChatMessageType type, bool fromMe) {
  auto message = std::make_shared<ChatMessage>(chatGuid, text(wire.guid()), type);
  if (wire.has_sender_guid()) message->senderGuid = text(wire.sender_guid());
  if (wire.has_target_guid()) message->targetGuid = text(wire.target_guid());
  message->importance = ChatMessageImportance::unspecified;
  if (wire.has_date_sent()) message->sendDate = dateTimeFromPb(wire.date_sent());
  // A shipping date is taken over only for the account's own messages and only while it still lies
  // ahead; a past one is dropped, so the message does not look scheduled.
  if (fromMe && wire.has_shipping_date()) {
    const DateTime shipping = dateTimeFromPb(wire.shipping_date());
    if (shipping > DateTime::nowUtc()) message->shippingDate = shipping;
  }
  // This is the local time of decoding, not a value from the wire.
  message->downloadDate = DateTime::nowUtc();
  return message;
}

// Keeps absent apart from empty: a field that is present with no bytes gives an empty array, not
// nullopt.
std::optional<QByteArray> optionalBytes(bool present, const std::string& value) {
  if (!present) return std::nullopt;
  return bytes(value);
}

// The partner of a private chat takes the message key as shared secret. Only a contact stored
// already is touched: whether a stranger may write is decided after decoding, and a stranger
// stored here would count as a contact by then. An accepted stranger is stored with the new
// chat. A contact the maps do not hold yet stays out of them for the same reason.
QCoro::Task<> adoptPartnerKey(QString chatGuid, QByteArray key) {
  // The parameters of these coroutines are taken by value, because a reference could outlive its
  // object while the coroutine is suspended.
  if (isSystemContactGuid(chatGuid)) co_return;
  const auto& manager = messageCodecServices().contacts;
  auto contact = co_await services::getContactFromDb(chatGuid);
  // An equal secret ends here, so a chat that keeps its key does not cause a contact update with
  // every message.
  if (!contact || contact->guid().isEmpty() || contact->sharedSecret() == key) co_return;
  contact->setSharedSecret(key);
  const bool inMaps = services::contactFromMemoryMap(chatGuid) != nullptr;
  if (manager) co_await manager->updateLocalContactEntry(contact, false, false, inMaps);
}

// The card's user: by GUID when the card names one, else by the account ID of an older client.
QCoro::Task<> findCardUser(std::shared_ptr<ChatMessageData> data) {
  const auto& manager = messageCodecServices().contacts;
  if (!manager || !data->vCard) co_return;
  std::shared_ptr<Contact> user;
  // The GUID takes precedence for good: when its search finds nobody, the account ID is not tried.
  if (data->vCard->accountGuid) {
    const QString guid = *data->vCard->accountGuid;
    const ContactSearchResult found = co_await manager->findContactOnServer(guid);
    user = foundContact(found, guid);
  } else if (data->vCard->accountId) {
    user = co_await manager->findContactByAccountId(*data->vCard->accountId);
  }
  // Without a usable contact the card stays as it was decoded, and the message is still delivered.
  if (user && !user->guid().isEmpty()) data->vCard->mervoContact = user;
}

// Decodes the legacy document of a private or group message. It returns null when decrypting or
// parsing fails; the caller turns that into a missing message.
QCoro::Task<std::shared_ptr<ChatMessageData>> _fromLegacyBytes(QString chatGuid, AesCrypto crypto,
                                                               QString messageGuid, bool isGroup,
                                                               QByteArray cipher,
                                                               std::optional<DateTime> dateSent,
                                                               std::optional<QString> decrypted) {
  // Group messages skip this, because their key belongs to the group chat and not to one partner.
  if (!isGroup) co_await adoptPartnerKey(chatGuid, crypto.key());
  std::shared_ptr<ChatMessageData> data;
  try {
    // A text already decrypted by the batch step is used as it is; otherwise the cipher is
    // decrypted here. Only its length is logged, since the text is message content.
    const QString plain = decrypted ? *decrypted : crypto.decryptToString(cipher);
    pbDecodingLogger.fine(QStringLiteral("fromLegacyBytes: decrypted.length = ") +
                          QString::number(plain.size()));
    data = chatMessageDataFromLegacyDocument(parseLegacyDocument(plain.toUtf8()), messageGuid,
                                             dateSent);
  } catch (const std::exception& error) {
    pbDecodingLogger.severe(
        QStringLiteral("fromLegacyBytes: Problem decoding legacyData -> LegacyChatMessageData: ") +
        exceptionText(error));
    co_return std::shared_ptr<ChatMessageData>();
  }
  // The lookup stands outside the try, so an exception from it is not treated as a decoding
  // problem here but travels up to messageFromPb.
  co_await findCardUser(data);
  co_return data;
}

// Gives the decoded data an Attachment object when its content calls for one. The details come
// from two places: the GUID from the wire and the name, size and type from the decrypted document.
void _processLegacyAttachmentsIfNeeded(const pb::ChatMessage& wire, ChatMessageData& data) {
  if (!data.containsAttachments()) return;
  std::shared_ptr<Attachment> attachment;
  // Without attachment info there is nothing to refer to, so the attachment gets a new GUID and is
  // marked as a preview only. Otherwise the first info supplies the GUID; further ones are not
  // used.
  if (wire.attachment_infos_size() == 0) {
    attachment = std::make_shared<Attachment>(ovNewGuid(GuidType::attachment));
    attachment->isPreviewOnly = true;
  } else {
    attachment = std::make_shared<Attachment>(text(wire.attachment_infos(0).attachment_guid()));
    attachment->name = data.fileName;
    attachment->size = data.fileSize;
    // The file type counts only when there is a file name; otherwise the type is derived from the
    // content type of the message.
    attachment->contentType = data.fileName ? std::optional<QString>(data.fileType)
                                            : std::optional(contentTypeToLegacy(data.contentType));
  }
  attachment->preview = data.previewData;
  data.setAttachment(std::move(attachment));
}

// The common last part for private and group messages, called once the key is known. It decrypts
// the content first and builds the model message only if that worked, so no half-filled message is
// returned.
QCoro::Task<std::shared_ptr<ChatMessage>> _messageFromPb(QString chatGuid, AesCrypto crypto,
                                                         bool isGroup, pb::ChatMessage wire,
                                                         bool fromMe,
                                                         std::optional<QString> decrypted) {
  const QString guid = text(wire.guid());
  std::shared_ptr<ChatMessageData> data;
  if (!wire.legacy_data().empty()) {
    QByteArray cipher = bytes(wire.legacy_data());
    // Group data passes through this helper before decryption, together with the IV of the
    // message. Private data is used unchanged.
    if (isGroup)
      cipher = groupLegacyDataWithoutIvPrefix(cipher, crypto.iv().value_or(QByteArray()));
    std::optional<DateTime> dateSent;
    if (wire.has_date_sent()) dateSent = dateTimeFromPb(wire.date_sent());
    data = co_await _fromLegacyBytes(chatGuid, crypto, guid, isGroup, cipher, dateSent,
                                     std::move(decrypted));
    if (data) _processLegacyAttachmentsIfNeeded(wire, *data);
  }
  if (!data) {
    pbDecodingLogger.warning(QStringLiteral("_messageFromPb: Could not create message for ") +
                             guid);
    co_return std::shared_ptr<ChatMessage>();
  }
  auto message = newModelMessage(chatGuid, wire, ChatMessageType::regularMessage, fromMe);
  // The key and IV are kept with the message, so they remain available after the wire message is
  // gone.
  message->key = crypto.key();
  message->iv = crypto.iv();
  message->senderNickname = data->senderNickname;
  message->profileKey = ovByteListFromBase64String(data->senderProfileKey);
  message->chatMessageData = data;
  // With no receivers on the wire the member is left untouched rather than set to an empty list.
  if (wire.group_message_receivers_size() > 0) {
    ChatMessage::Recipients recipients;
    for (const auto& receiver : wire.group_message_receivers()) {
      recipients.push_back(MessageRecipient::fromPb(receiver));
    }
    message->messageRecipients = std::move(recipients);
  }
  pbDecodingLogger.fine(QStringLiteral("_messageFromPb: Prepared ") + guid +
                        QStringLiteral(" for ") + chatGuid);
  co_return message;
}

QCoro::Task<std::shared_ptr<ChatMessage>> _privateChatMessageFromPb(pb::ChatMessage wire,
                                                                    UnwrappedLegacyKey prepared) {
  const auto account = currentAccount();
  if (!account) {
    pbDecodingLogger.severe(QStringLiteral("_privateChatMessageFromPb: No currentAccount in"));
    co_return std::shared_ptr<ChatMessage>();
  }
  const bool fromMe = isFromMe(wire, *account);
  // A private chat is named by the other side: the target of an own message, the sender of a
  // received one.
  const QString chatGuid = text(fromMe ? wire.target_guid() : wire.sender_guid());
  // The message key comes wrapped separately for sender and recipient, so the fields must match
  // the direction. The XML form below follows the same choice.
  const QByteArray wrapped = bytes(fromMe ? wire.legacy_sender_key() : wire.legacy_recipient_key());
  const std::optional<QByteArray> wrappedXml =
      fromMe ? optionalBytes(wire.has_legacy_sender_key_xml(), wire.legacy_sender_key_xml())
             : optionalBytes(wire.has_legacy_recipient_key_xml(), wire.legacy_recipient_key_xml());
  const std::optional<QByteArray> iv = optionalBytes(wire.has_iv(), wire.iv());

  // The result of prepareMessagesFromPb is handed in here; when nothing was prepared it is empty.
  std::optional<AesCrypto> crypto =
      co_await aesCryptoFromLegacyKey(wrapped, iv, prepared.unwrapped);
  // The XML key is only a fallback for when the first key gave no crypto.
  if (!crypto && wrappedXml) {
    crypto = co_await aesCryptoFromLegacyKeyXml(*wrappedXml);
    prepared.body.reset();  // decrypted with the other key
  }
  if (!crypto) {
    pbDecodingLogger.severe(
        QStringLiteral("_privateChatMessageFromPb: Cannot decode message, missing crypto"));
    co_return std::shared_ptr<ChatMessage>();
  }
  co_return co_await _messageFromPb(chatGuid, *crypto, false, std::move(wire), fromMe,
                                    std::move(prepared.body));
}

// Group messages carry no wrapped key to open: the key comes from the local chat and only the IV
// from the message. Both must be there. The chat is the target GUID in either direction.
QCoro::Task<std::shared_ptr<ChatMessage>> _groupChatMessageFromPb(pb::ChatMessage wire) {
  const auto account = currentAccount();
  if (!account) {
    pbDecodingLogger.severe(QStringLiteral("_groupChatMessageFromPb: No current account!"));
    co_return std::shared_ptr<ChatMessage>();
  }
  const QString target = text(wire.target_guid());
  if (!wire.has_iv()) {
    pbDecodingLogger.severe(QStringLiteral("_groupChatMessageFromPb: No IV for ") + target);
    co_return std::shared_ptr<ChatMessage>();
  }
  const auto& chats = messageCodecServices().chats;
  // A missing chat service is treated like a missing key, so both end in the same log entry.
  const auto key = chats ? chats->groupKeyForGroupGuid(target) : std::nullopt;
  if (!key) {
    pbDecodingLogger.severe(QStringLiteral("_groupChatMessageFromPb: We have either no key or ") +
                            target + QStringLiteral(" is not a group"));
    co_return std::shared_ptr<ChatMessage>();
  }
  const bool fromMe = isFromMe(wire, *account);
  // The IV is read in a statement of its own, because the next call moves the wire message and the
  // order in which arguments are evaluated is not fixed.
  AesCrypto crypto(*key, bytes(wire.iv()));
  // The batch step leaves group messages out, so there is never a prepared text to pass on.
  co_return co_await _messageFromPb(target, std::move(crypto), true, std::move(wire), fromMe,
                                    std::nullopt);
}

// Unlike a private message, a control message may come without any key. The prepared body is not
// used, as the content lies in the control message data and not in legacy_data.
QCoro::Task<std::shared_ptr<ChatMessage>> _controlMessageFromPb(pb::ChatMessage wire,
                                                                UnwrappedLegacyKey prepared) {
  const auto account = currentAccount();
  if (!account) co_return std::shared_ptr<ChatMessage>();
  const bool fromMe = isFromMe(wire, *account);
  const QString chatGuid = text(fromMe ? wire.target_guid() : wire.sender_guid());
  const std::optional<QByteArray> wrapped =
      fromMe ? optionalBytes(wire.has_legacy_sender_key(), wire.legacy_sender_key())
             : optionalBytes(wire.has_legacy_recipient_key(), wire.legacy_recipient_key());
  const std::optional<QByteArray> wrappedXml =
      fromMe ? optionalBytes(wire.has_legacy_sender_key_xml(), wire.legacy_sender_key_xml())
             : optionalBytes(wire.has_legacy_recipient_key_xml(), wire.legacy_recipient_key_xml());
  const std::optional<QByteArray> iv = optionalBytes(wire.has_iv(), wire.iv());

  std::optional<AesCrypto> crypto;
  if (wrapped) crypto = co_await aesCryptoFromLegacyKey(*wrapped, iv, prepared.unwrapped);
  if (!crypto && wrappedXml) crypto = co_await aesCryptoFromLegacyKeyXml(*wrappedXml);
  // No key at all is allowed, and the data is then decoded with an empty crypto. A key that is
  // present but cannot be opened ends the decoding.
  if ((wrapped || wrappedXml) && !crypto) {
    pbDecodingLogger.severe(
        QStringLiteral("_controlMessageFromPb:: Cannot decode message, missing crypto"));
    co_return std::shared_ptr<ChatMessage>();
  }
  std::optional<QString> nickname;
  if (wire.has_sender_nickname()) {
    const QByteArray raw = bytes(wire.sender_nickname());
    try {
      // Strict decoding raises an error on invalid UTF-8 instead of putting in replacement
      // characters. Only the nickname is lost then; the message goes on without it.
      nickname = decodeUtf8Strict(raw);
    } catch (const FormatError&) {
      pbDecodingLogger.warning(QStringLiteral("_controlMessageFromPb: SenderNickname?? ") +
                               byteListText(raw));
    }
  }
  const QString guid = text(wire.guid());
  std::shared_ptr<ControlMessageData> event;
  try {
    event = co_await ControlMessageData::controlMessageDataFromGrpc(
        wire.control_message_data(), crypto, text(wire.sender_guid()), nickname);
  } catch (const std::exception& error) {
    pbDecodingLogger.warning(QStringLiteral("_controlMessageFromPb: ") + exceptionText(error));
  }
  // Reached both after an exception and when the decoder returned nothing, so the GUID is logged
  // in either case.
  if (!event) {
    pbDecodingLogger.warning(
        QStringLiteral("_controlMessageFromPb: Could not process control message, guid = ") + guid);
    co_return std::shared_ptr<ChatMessage>();
  }
  auto message = newModelMessage(chatGuid, wire, ChatMessageType::controlMessage, fromMe);
  // Without crypto the key and IV of the message stay unset.
  if (crypto) {
    message->key = crypto->key();
    message->iv = crypto->iv();
  }
  message->senderNickname = nickname;
  message->controlMessageData = event;
  co_return message;
}

// Chooses the decoder. The message type comes first; only for regular messages does the kind of
// the GUID then decide between group and private. Each way out without a decoder logs a reason and
// returns null.
QCoro::Task<std::shared_ptr<ChatMessage>> pbDecodingDecode(pb::ChatMessage wire,
                                                           UnwrappedLegacyKey prepared) {
  const QString guid = text(wire.guid());
  switch (messageTypeFromPb(wire.chat_message_type())) {
    case ChatMessageType::controlMessage:
      if (!wire.has_control_message_data()) {
        pbDecodingLogger.warning(
            QStringLiteral("messageFromPb: ControlMessage without data guid = ") + guid);
        co_return std::shared_ptr<ChatMessage>();
      }
      co_return co_await _controlMessageFromPb(std::move(wire), std::move(prepared));
    case ChatMessageType::regularMessage: {
      if (wire.legacy_data().empty() && wire.chat_data().empty()) {
        pbDecodingLogger.warning(
            QStringLiteral("messageFromPb: RegularMessage without legacyData NOR data; guid = ") +
            guid);
        co_return std::shared_ptr<ChatMessage>();
      }
      const GuidType kind = guidType(guid);
      // The prepared key is dropped here, because groups use the key of their chat.
      if (kind == GuidType::groupMessage)
        co_return co_await _groupChatMessageFromPb(std::move(wire));
      if (kind == GuidType::privateMessage || kind == GuidType::privateInternalMessage) {
        co_return co_await _privateChatMessageFromPb(std::move(wire), std::move(prepared));
      }
      pbDecodingLogger.warning(QStringLiteral("messageFromPb: messageGuidType?? ") +
                               enumLogText(kind));
      co_return std::shared_ptr<ChatMessage>();
    }
    // These types fall through to the common warning below. As there is no default label, a
    // compiler can point out a newly added type that is not handled.
    case ChatMessageType::unspecified:
    case ChatMessageType::chatStatusMessage:
      break;
  }
  pbDecodingLogger.warning(QStringLiteral("messageFromPb: Message with unspecified type; guid = ") +
                           guid);
  co_return std::shared_ptr<ChatMessage>();
}

}  // namespace

// For a single message without the batch step: the empty UnwrappedLegacyKey means that key and
// text are worked out during decoding.
QCoro::Task<std::shared_ptr<ChatMessage>> messageFromPb(pb::ChatMessage message) {
  auto decoding = messageFromPb(std::move(message), UnwrappedLegacyKey{});
  co_return co_await std::move(decoding);
}

// Opens the wrapped keys of many messages in one call. The result has one entry for each message
// at the same index, to be passed with that message to messageFromPb. Entries stay empty where
// nothing was prepared, and decoding then does the work itself.
QCoro::Task<std::vector<UnwrappedLegacyKey>> prepareMessagesFromPb(
    std::vector<pb::ChatMessage> messages) {
  const auto account = currentAccount();
  std::vector<LegacyKeyJob> jobs;
  // Remembers which message each job came from. For a group, a private and a control message, the
  // jobs belong to positions 1 and 2, so results[0] goes to prepared[1] and results[1] to
  // prepared[2].
  std::vector<std::size_t> positions;
  // Without an account the direction of a message is unknown, so the loop does not run and all
  // entries stay empty.
  for (std::size_t i = 0; account && i < messages.size(); ++i) {
    const pb::ChatMessage& wire = messages[i];
    const ChatMessageType type = messageTypeFromPb(wire.chat_message_type());
    const GuidType kind = guidType(text(wire.guid()));
    const bool isPrivate =
        type == ChatMessageType::regularMessage &&
        (kind == GuidType::privateMessage || kind == GuidType::privateInternalMessage);
    if (!isPrivate && type != ChatMessageType::controlMessage) continue;
    const bool fromMe = isFromMe(wire, *account);
    const std::string& wrapped = fromMe ? wire.legacy_sender_key() : wire.legacy_recipient_key();
    // A message that has only the XML key is left to the decoder, which knows that fallback.
    if (wrapped.empty()) continue;
    LegacyKeyJob job{bytes(wrapped), optionalBytes(wire.has_iv(), wire.iv()), std::nullopt};
    // Only private messages have their text in legacy_data, so only they have a body to decrypt
    // along with the key.
    if (isPrivate && !wire.legacy_data().empty()) job.body = bytes(wire.legacy_data());
    jobs.push_back(std::move(job));
    positions.push_back(i);
  }
  std::vector<UnwrappedLegacyKey> prepared(messages.size());
  if (jobs.empty()) co_return prepared;
  auto unwrapping = unwrapLegacyKeys(std::move(jobs));
  std::vector<UnwrappedLegacyKey> results = co_await std::move(unwrapping);
  for (std::size_t j = 0; j < results.size() && j < positions.size(); ++j) {
    prepared[positions[j]] = std::move(results[j]);
  }
  co_return prepared;
}

QCoro::Task<std::shared_ptr<ChatMessage>> messageFromPb(pb::ChatMessage message,
                                                        UnwrappedLegacyKey prepared) {
  // Outside input: whatever a step below raises ends in "cannot decode now".
  try {
    // The await has to be inside the try: an exception raised in a coroutine comes out when its
    // task is awaited, so returning the task itself would bypass the handler.
    co_return co_await pbDecodingDecode(std::move(message), std::move(prepared));
  } catch (const std::exception& error) {
    pbDecodingLogger.severe(QStringLiteral("messageFromPb: ") + exceptionText(error));
  }
  co_return std::shared_ptr<ChatMessage>();
}

}  // namespace mervo
