// One message of a chat: a regular message with content, a control event, or a status line
// made on this device. The operations that merge later events into a stored message (receipts,
// edits and deletes, reactions) are here; none of them notifies, callers save the message.
#pragma once

#include "functions/boxed.h"
#include "functions/date_time.h"
#include "functions/enum_names.h"
#include "model/chat_message_data.h"
#include "model/control_message_data.h"
#include "model/message_recipient.h"
#include "model/orvobject.h"
#include "model/status_message_data.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace net::mervo::pb {
enum ChatMessageType : int;
}  // namespace net::mervo::pb

namespace mervo {

enum class ChatMessageType { unspecified, regularMessage, controlMessage, chatStatusMessage };
enum class ChatMessageImportance { unspecified, low, normal, high, urgent };
enum class SendMessageStatus {
  none,
  error,
  attachmentError,
  sentPartially,
  completed,
  forbidden,
  unauthorized,
  badRequest,
  notFound,
  notAllowed,
  gone,
  tooLarge,
  teaPot,
  noComprende,
};

// Used by identity only, by the message views.
enum class ChatMessageDirection { toMe, fromMe };
enum class MessagePreviewType { small, normal, limited, complete };
enum class InfoButton { mute, chat, call };

template <>
struct EnumInfo<ChatMessageType> {
  static constexpr std::string_view typeName = "ChatMessageType";
  static constexpr auto entries = std::to_array<std::pair<ChatMessageType, std::string_view>>({
      {ChatMessageType::unspecified, "unspecified"},
      {ChatMessageType::regularMessage, "regularMessage"},
      {ChatMessageType::controlMessage, "controlMessage"},
      {ChatMessageType::chatStatusMessage, "chatStatusMessage"},
  });
};

template <>
struct EnumInfo<ChatMessageImportance> {
  static constexpr std::string_view typeName = "ChatMessageImportance";
  static constexpr auto entries =
      std::to_array<std::pair<ChatMessageImportance, std::string_view>>({
          {ChatMessageImportance::unspecified, "unspecified"},
          {ChatMessageImportance::low, "low"},
          {ChatMessageImportance::normal, "normal"},
          {ChatMessageImportance::high, "high"},
          {ChatMessageImportance::urgent, "urgent"},
      });
};

template <>
struct EnumInfo<SendMessageStatus> {
  static constexpr std::string_view typeName = "SendMessageStatus";
  static constexpr auto entries = std::to_array<std::pair<SendMessageStatus, std::string_view>>({
      {SendMessageStatus::none, "none"},
      {SendMessageStatus::error, "error"},
      {SendMessageStatus::attachmentError, "attachmentError"},
      {SendMessageStatus::sentPartially, "sentPartially"},
      {SendMessageStatus::completed, "completed"},
      {SendMessageStatus::forbidden, "forbidden"},
      {SendMessageStatus::unauthorized, "unauthorized"},
      {SendMessageStatus::badRequest, "badRequest"},
      {SendMessageStatus::notFound, "notFound"},
      {SendMessageStatus::notAllowed, "notAllowed"},
      {SendMessageStatus::gone, "gone"},
      {SendMessageStatus::tooLarge, "tooLarge"},
      {SendMessageStatus::teaPot, "teaPot"},
      {SendMessageStatus::noComprende, "noComprende"},
  });
};

class ChatMessage : public OrvObject {
 public:
  using Recipients = std::vector<std::shared_ptr<MessageRecipient>>;

  ChatMessage(QString chatGuid, QString guid, ChatMessageType type);

  // Members most messages never hold are boxed: a cached chat keeps one object per message.
  QString chatGuid;
  ChatMessageType type;
  ChatMessageImportance importance = ChatMessageImportance::normal;
  std::optional<SendMessageStatus> sendStatus;
  bool readOnOtherDevice = false;
  bool starred = false;
  bool pinned = false;
  std::optional<QString> senderGuid;
  // The partner's account GUID in a private chat, the group GUID in a group.
  std::optional<QString> targetGuid;
  std::optional<QByteArray> key;
  // The one that `type` names is set; builders keep the other two empty.
  std::shared_ptr<ChatMessageData> chatMessageData;
  std::shared_ptr<ControlMessageData> controlMessageData;
  std::shared_ptr<StatusMessageData> statusMessageData;
  std::optional<DateTime> sendDate;
  std::optional<DateTime> downloadDate;
  std::optional<DateTime> readDate;
  Boxed<DateTime> shippingDate;
  Boxed<QByteArray> iv;
  Boxed<QString> senderNickname;
  Boxed<QByteArray> profileKey;
  // Insertion-ordered, by identity: two recipients with one GUID can coexist.
  Boxed<Recipients> messageRecipients;
  Boxed<qint64> flag;
  Boxed<QString> contentWarning;
  Boxed<DateTime> selfDestructViewStart;

  // Ends with "attachment", written through the data's attachment getter.
  Json toJson() const override;
  static std::shared_ptr<ChatMessage> fromJson(const Json& json);

  // Without a current account only a message without senderGuid is from me.
  bool isFromMe() const;
  bool isGroupMessage() const;
  bool isPrivateMessage() const;
  bool isReadByMe() const;
  bool isDownloadedByRecipients() const;
  // May lower readDate (when it is set) to the earliest recipient's read date.
  bool isReadByRecipients();
  bool isSelfDestructingMessage() const;
  bool isScheduledMessage() const;
  bool isDeleted() const;
  bool hasAttachments() const;
  bool hasEditHistory() const;
  std::optional<QByteArray> contentPreview() const;

  std::shared_ptr<Attachment> attachment() const;
  void setAttachment(std::shared_ptr<Attachment> attachment);
  void setContentType(std::optional<MessageContentType> contentType);

  // A delivery or read receipt of one recipient; the recipient becomes the last in set order.
  void _updateRecipientInfo(const QString& recipientGuid,
                            std::optional<DateTime> downloadDate = std::nullopt,
                            std::optional<DateTime> readDate = std::nullopt);

  // Applies an edit or delete command aimed at this message by its sender. The command's
  // senderGuid comes from the content of the message that carried it: the receiving side must
  // have checked it against that message's wire sender before calling this. An edit of a
  // deleted message is ignored. The message must outlive the operation.
  QCoro::Task<> addEditHistory(EditOrDeleteMessage command);

  // Keeps a reaction of another client: one per sender, a new one in place of the old, and at
  // most kMaxTapBacks senders. Ignored for a deleted message. True when the reactions changed.
  // The caller has set the reaction's sender from the wire.
  bool addTapBack(const TapBackMessage& reaction);
  static constexpr std::size_t kMaxTapBacks = 256;

 private:
  bool hasCommandTarget(const EditOrDeleteMessage& command) const;
};

ChatMessageType messageTypeFromPb(net::mervo::pb::ChatMessageType type);

}  // namespace mervo
