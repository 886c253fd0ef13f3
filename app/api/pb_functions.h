// The message codec: wire ChatMessage to and from the model's ChatMessage, with the encryption
// of the legacy body and the wrapping of the message key.
//
// Content always travels as the legacy JSON body, AES-256-CBC encrypted in `legacyData`: the
// cipher text alone for a private message, the IV followed by the cipher text for a group. A
// private message key is wrapped with RSA-OAEP for the recipient and for the own account, each
// as the bare base64 key text and as the legacy key XML; a group message carries no key.
#pragma once

#include "model/attachment.h"
#include "model/chat_message.h"
#include "net/mervo/pb/chat_message.pb.h"
#include "security/security_manager.h"

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

// The model message of a received wire message; null when it cannot be decoded now (a missing
// key, group or contact may arrive later, so the caller keeps the raw message). Never throws,
// whatever the bytes. Its one lasting effect: the stored contact of a private chat's partner
// takes the message key as shared secret.
QCoro::Task<std::shared_ptr<ChatMessage>> messageFromPb(net::mervo::pb::ChatMessage message);
// The RSA and AES steps of decoding many messages, done ahead in worker threads; one entry per
// message (empty where there is nothing to do ahead), for messageFromPb with that message.
QCoro::Task<std::vector<UnwrappedLegacyKey>> prepareMessagesFromPb(
    std::vector<net::mervo::pb::ChatMessage> messages);
QCoro::Task<std::shared_ptr<ChatMessage>> messageFromPb(net::mervo::pb::ChatMessage message,
                                                        UnwrappedLegacyKey prepared);

// The wire message of an outgoing regular message; nothing when it cannot be encoded. Stores the
// message key and IV on `message`, which the sender copies onto the stored message and encrypts
// the attachment with. An IV or a private key from an earlier attempt is kept, so that an
// attachment uploaded then still decrypts. An error inside an RSA operation raises CryptoError.
QCoro::Task<std::optional<net::mervo::pb::ChatMessage>> messageToPb(
    std::shared_ptr<ChatMessage> message);

// The AttachmentInfo of the content's attachment: only its GUID and, when known, its size.
net::mervo::pb::AttachmentInfo attachmentToPb(const Attachment& attachment);
// Nothing without an attachment, else its one AttachmentInfo.
std::optional<std::vector<net::mervo::pb::AttachmentInfo>> getAttachmentInfoList(
    const ChatMessageData& data);

// Decodes bytes as a wire message and runs the decoder on them, for a fuzz target; returns 0.
// Needs a running Qt core application; the decoder uses whatever services are installed.
int fuzzMessageDecode(const std::uint8_t* data, std::size_t size);

}  // namespace mervo
