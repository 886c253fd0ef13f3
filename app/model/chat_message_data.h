// The content of a regular message: its kind, its text or caption, at most one structured
// content of each kind, and what later messages did to it (edits, deletes, reactions).
#pragma once

#include "functions/boxed.h"
#include "functions/json.h"
#include "model/attachment.h"
#include "model/citation_content.h"
#include "model/company_encryption_info.h"
#include "model/content_type.h"
#include "model/destruction_info.h"
#include "model/edit_or_delete_message.h"
#include "model/feed_message_content.h"
#include "model/location_content.h"
#include "model/tap_back_message.h"
#include "model/vcard_content.h"
#include "security/aes_crypto.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace net::mervo::pb {
enum ContentType : int;
}  // namespace net::mervo::pb

namespace mervo {

class Chat;

class ChatMessageData {
 public:
  explicit ChatMessageData(MessageContentType contentType) : contentType(contentType) {}

  // Members most messages never hold are boxed: a cached chat keeps one object per message.
  MessageContentType contentType;
  std::optional<bool> prohibitForwarding;
  std::optional<bool> prohibitCopying;
  std::optional<bool> prohibitSharing;
  std::optional<bool> isForwardedMessage;
  std::optional<QByteArray> content;  // UTF-8 text, or a caption
  Boxed<QByteArray> originalContent;  // the text before the first edit
  Boxed<VCardContent> vCard;
  Boxed<LocationContent> location;
  Boxed<DestructionInfo> destructionInfo;
  Boxed<CitationContent> citation;
  std::shared_ptr<FeedMessageContent> feedMessage;
  Boxed<EditOrDeleteMessage> editOrDeleteMessage;  // the command this message carries
  Boxed<TapBackMessage> tapBackMessage;            // the reaction this message carries
  // Commands applied to this message, oldest first; a delete as last entry means deleted.
  Boxed<std::vector<EditOrDeleteMessage>> editHistory;
  Boxed<std::vector<TapBackMessage>> tapBacks;
  // The list form of older stored data; the attachment getter moves its first entry into
  // theAttachment and drops the rest.
  mutable Boxed<std::vector<std::shared_ptr<Attachment>>> attachments;
  mutable std::shared_ptr<Attachment> theAttachment;
  Boxed<double> audioDurationInSec;
  Boxed<QString> senderVersion;
  Boxed<QString> senderBuildNo;
  Boxed<qint64> minBuildNumberRequired;
  Boxed<qint64> hardUpgradeBuildNumberRequired;
  Boxed<CompanyEncryptionInfo> companyEncryptionInfo;
  Boxed<RequestConfirmEmailOrPhone> requestConfirmEmailOrPhone;

  // Transient, never written: filled while a message is decoded or prepared.
  Boxed<QByteArray> previewData;
  Boxed<QString> fileType;
  Boxed<QString> fileName;
  Boxed<qint64> fileSize;
  Boxed<QString> senderProfileKey;  // base64
  Boxed<QString> senderNickname;

  // Ends with the extra key "attachment", written through the attachment getter: writing may
  // move a legacy list entry into place.
  Json toJson() const;
  // "attachment" replaces whatever "theAttachment" gave (none when it is absent or null).
  static std::shared_ptr<ChatMessageData> fromJson(const Json& json);

  std::shared_ptr<Attachment> attachment() const;
  void setAttachment(std::shared_ptr<Attachment> attachment) {
    theAttachment = std::move(attachment);
  }
  // The transient preview bytes of the attachment.
  std::optional<QByteArray> contentPreview() const;
  bool isDeleted() const;
  bool hasAttachments() const { return attachment() != nullptr; }
  net::mervo::pb::ContentType pbContentType() const;
  // The kind is one that carries an attachment.
  bool containsAttachments() const;

  // The outgoing legacy document of this content for `chat`; nothing without a current
  // account. Content bytes that are not UTF-8 throw FormatError. The data must outlive the
  // operation; the chat is read at the call.
  QCoro::Task<std::optional<Json>> _prepareOutgoingLegacyJSON(const Chat& chat) const;
  // The encrypted document: the cipher text alone (private), or the holder's IV followed by the
  // cipher text (group). Nothing when encoding or encryption fails.
  QCoro::Task<std::optional<QByteArray>> getOutgoingPrivateLegacyDataRep(AesCrypto crypto,
                                                                         const Chat& chat) const;
  QCoro::Task<std::optional<QByteArray>> getOutgoingGroupLegacyDataRep(AesCrypto crypto,
                                                                       const Chat& chat) const;

 private:
  QCoro::Task<std::optional<Json>> prepareOutgoingLegacyJson(QString chatGuid) const;
  QCoro::Task<std::optional<QByteArray>> legacyDataRep(AesCrypto crypto, QString chatGuid,
                                                       bool forGroup) const;
};

}  // namespace mervo
