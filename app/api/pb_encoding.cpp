// The encoder: other clients read what it writes, so field assignments and byte layouts are
// fixed.
#include "api/message_codec_services.h"
#include "api/pb_functions.h"

#include "functions/functions.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "model/chat.h"
#include "model/model_services.h"
#include "model/pb_time.h"
#include "security/security_manager.h"

#include <limits>

namespace mervo {

namespace {

namespace pb = ::net::mervo::pb;

const Logger pbEncodingLogger(QStringLiteral("PbFunctions"));

// Sizes in bytes: an AES-256 key, and one AES block for the IV. An IV of another length, or a
// private message's key of another length, counts as missing and is replaced.
constexpr qsizetype kKeyLength = 32;
constexpr qsizetype kIvLength = 16;

// The size is passed along because cipher text and IVs can contain zero bytes, at which a
// conversion from a plain C string would stop.
std::string pbEncodingStdBytes(const QByteArray& value) {
  return std::string(value.constData(), std::size_t(value.size()));
}

std::shared_ptr<Chat> cachedChat(const QString& guid) {
  const auto& chats = messageCodecServices().chats;
  return chats ? chats->chatWithGuid(guid) : nullptr;
}

// The IV of an earlier attempt stays, so that a resent message keeps its attachment's IV.
QByteArray messageIv(ChatMessage& message) {
  if (!message.iv || message.iv->size() != kIvLength) message.iv = AesCrypto::generateNewIV();
  return *message.iv;
}

// The encrypted legacy body; nothing when it cannot be built (the message goes without it).
QCoro::Task<std::optional<QByteArray>> legacyBody(std::shared_ptr<ChatMessageData> data,
                                                  std::shared_ptr<Chat> chat, QString chatGuid,
                                                  AesCrypto crypto, bool forGroup) {
  // The body reads only the chat's GUID: without a cached chat, one of the message's stands in.
  if (!chat) {
    chat = std::make_shared<Chat>(chatGuid, false, forGroup ? ChatType::group : ChatType::private_);
  }
  // The body is awaited inside the try block, so an exception thrown after the coroutine has been
  // suspended is caught here as well. Returning the task unawaited would let it escape.
  try {
    if (forGroup) co_return co_await data->getOutgoingGroupLegacyDataRep(std::move(crypto), *chat);
    co_return co_await data->getOutgoingPrivateLegacyDataRep(std::move(crypto), *chat);
  } catch (const std::exception& error) {
    pbEncodingLogger.warning(
        QStringLiteral("Could not convert ChatMessageDataa to legacyDataJSON: ") +
        QString::fromUtf8(error.what()));
  }
  // Reached only after a caught exception. The callers then leave legacy_data unset and fill in
  // the remaining fields.
  co_return std::nullopt;
}

// Adds nothing for content without an attachment, so private and group messages can both call it
// unconditionally.
void appendAttachmentInfos(const ChatMessageData& data, pb::ChatMessage& wire) {
  if (const auto infos = getAttachmentInfoList(data)) {
    for (const auto& info : *infos) *wire.add_attachment_infos() = info;
  }
}

// Settles the key and the IV before anything is encrypted, because the body, the wrapped keys and
// the values left on the message must agree. An early return drops the half-filled wire message,
// which was taken by value.
QCoro::Task<std::optional<pb::ChatMessage>> _preparePrivateMessage(
    pb::ChatMessage wire, std::shared_ptr<ChatMessage> message) {
  const auto account = currentAccount();
  const auto data = message->chatMessageData;
  if (!account || !data) co_return std::nullopt;
  // In a private chat the chat GUID is also the GUID of the partner's contact.
  const auto recipient = co_await services::getContactFromDb(message->chatGuid);
  if (!recipient) co_return std::nullopt;
  // A key from an earlier attempt stays, as the IV does: an attachment uploaded then was
  // encrypted with it and is not uploaded again.
  if (!message->key || message->key->size() != kKeyLength) {
    // Asked for only when the message has no usable key. If there is no secret either, the
    // message's key stays as it was.
    const auto secret = co_await account->sharedSecretWithContact(recipient);
    if (!secret) co_return std::nullopt;
    message->key = *secret;
  }
  // Copies, so that the body and the wrapped keys use the same bytes even if the shared message
  // changes while this coroutine is suspended.
  const QByteArray key = *message->key;
  const QByteArray iv = messageIv(*message);
  pbEncodingLogger.fine(QStringLiteral("_preparePrivateMessage: Prepare message to ") +
                        recipient->guid());

  const auto body = co_await legacyBody(data, cachedChat(message->chatGuid), message->chatGuid,
                                        AesCrypto(key, iv), false);
  if (body) wire.set_legacy_data(pbEncodingStdBytes(*body));
  wire.set_iv(pbEncodingStdBytes(iv));

  // The key form wraps the UTF-8 of the base64 text, not the raw key.
  const QByteArray keyText = ovByteListToBase64String(key).toUtf8();
  // Each of the four wrappings stands alone: one that yields nothing leaves its field unset and
  // the message still goes out. In padded base64 a 32-byte key is 44 characters.
  if (const auto wrapped = recipient->encryptAsym(keyText)) {
    wire.set_legacy_recipient_key(pbEncodingStdBytes(*wrapped));
  }
  // The own account needs its own copy, since what is wrapped for the recipient opens only with
  // the recipient's private key.
  if (const auto wrapped = account->encryptAsym(keyText)) {
    wire.set_legacy_sender_key(pbEncodingStdBytes(*wrapped));
  }
  // Built once, so that both copies carry the same timestamp.
  const QByteArray keyXml = xmlKeyFromAesKeyBytes(iv, key);
  if (const auto wrapped = recipient->encryptAsym(keyXml)) {
    wire.set_legacy_recipient_key_xml(pbEncodingStdBytes(*wrapped));
  }
  if (const auto wrapped = account->encryptAsym(keyXml)) {
    wire.set_legacy_sender_key_xml(pbEncodingStdBytes(*wrapped));
  }
  appendAttachmentInfos(*data, wire);
  co_return wire;
}

QCoro::Task<std::optional<pb::ChatMessage>> _prepareGroupMessage(
    pb::ChatMessage wire, std::shared_ptr<ChatMessage> message) {
  const auto data = message->chatMessageData;
  if (!data) co_return std::nullopt;
  const auto& chats = messageCodecServices().chats;
  const auto groupKey = chats ? chats->groupKeyForGroupGuid(message->chatGuid) : std::nullopt;
  const auto chat = cachedChat(message->chatGuid);
  // A missing chat is tolerated, as legacyBody can replace it, but without the group key there is
  // nothing to encrypt with.
  if (!groupKey) {
    pbEncodingLogger.severe(QStringLiteral("_prepareGroupMessage: No group key!"));
    co_return std::nullopt;
  }
  pbEncodingLogger.fine(QStringLiteral("_prepareGroupMessage: Prepare message to ") +
                        (chat ? chat->guid() : message->chatGuid));
  // Overwritten on every attempt, unlike a private key, so that the message carries the key its
  // body is encrypted with now.
  message->key = *groupKey;
  const QByteArray iv = messageIv(*message);
  const auto body =
      co_await legacyBody(data, chat, message->chatGuid, AesCrypto(*groupKey, iv), true);
  if (body) wire.set_legacy_data(pbEncodingStdBytes(*body));
  wire.set_iv(pbEncodingStdBytes(iv));
  appendAttachmentInfos(*data, wire);
  co_return wire;
}

// Fills the fields that private and group messages share, then hands the wire message to the
// function for its kind, which adds IV, body, keys and attachment infos.
QCoro::Task<std::optional<pb::ChatMessage>> _regularMessageToPb(
    std::shared_ptr<ChatMessage> message) {
  const auto account = currentAccount();
  if (!account) co_return std::nullopt;
  const auto data = message->chatMessageData;
  if (!data) co_return std::nullopt;

  pb::ChatMessage wire;
  wire.set_guid(message->guid().toStdString());
  // A new temporary GUID for each encoding: a resent message keeps its guid but gets another
  // sender_id.
  wire.set_sender_id(ovNewGuid(GuidType::temp).toStdString());
  wire.set_sender_guid(account->guid().toStdString());
  wire.set_target_guid(message->chatGuid.toStdString());
  wire.set_chat_message_type(pb::CHAT_MESSAGE_TYPE_REGULAR);
  wire.set_content_type(data->pbContentType());
  wire.set_timed_message(false);
  // The flag and the date go together: timed_message is true exactly when a shipping date is set.
  if (message->shippingDate) {
    dateTimeToPb(*message->shippingDate, wire.mutable_shipping_date());
    wire.set_timed_message(true);
  }
  const auto& nickname = account->nickname();
  if (nickname && !nickname->isEmpty() &&
      services::shouldShowDisplayNameForChat(message->chatGuid)) {
    wire.set_sender_nickname(nickname->toStdString());
  }
  if (message->isPrivateMessage()) {
    co_return co_await _preparePrivateMessage(std::move(wire), std::move(message));
  }
  // The kind of GUID the message itself has marks a group message. One that is neither private nor
  // of this kind is not encoded.
  if (guidType(message->guid()) == GuidType::groupMessage) {
    co_return co_await _prepareGroupMessage(std::move(wire), std::move(message));
  }
  co_return std::nullopt;
}

}  // namespace

QCoro::Task<std::optional<pb::ChatMessage>> messageToPb(std::shared_ptr<ChatMessage> message) {
  if (!message || message->type != ChatMessageType::regularMessage) co_return std::nullopt;
  co_return co_await _regularMessageToPb(std::move(message));
}

pb::AttachmentInfo attachmentToPb(const Attachment& attachment) {
  pb::AttachmentInfo info;
  info.set_attachment_guid(attachment.guid().toStdString());
  // The wire field is 32 bits wide. A negative size or one above 4294967295 is left out, because
  // the cast would wrap it: 4294967296 would be sent as 0.
  if (attachment.size && *attachment.size >= 0 &&
      *attachment.size <= std::numeric_limits<std::uint32_t>::max()) {
    info.set_size(static_cast<std::uint32_t>(*attachment.size));
  }
  return info;
}

std::optional<std::vector<pb::AttachmentInfo>> getAttachmentInfoList(const ChatMessageData& data) {
  const auto attachment = data.attachment();
  if (!attachment) return std::nullopt;
  return std::vector<pb::AttachmentInfo>{attachmentToPb(*attachment)};
}

}  // namespace mervo
