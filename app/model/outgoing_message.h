// The record of the outgoing queue: everything the client still has to send to the backend.
#pragma once

#include "functions/date_time.h"
#include "functions/enum_names.h"
#include "model/orvobject.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace mervo {

// Forward declarations suffice because the records hold these classes through shared_ptr; code
// that creates or serialises them needs the full headers.
class ChatMessage;
class Group;
// An enum class declared without a base uses int, so it can already be stored in an optional here.
// The full definition must keep that underlying type, or it will not compile.
enum class SendMessageStatus;

// Stored by name; the runner dispatches on the value.
enum class OutgoingMessageType {
  chatMessage,
  createGroupMessage,
  modifyGroupMessage,
  updateGroupInfoMessage,
  joinGroupMessage,
  leaveGroupMessage,
  deleteGroupMessage,
  updateProfileMessage,
  deleteProfileImageMessage,
  deviceCreatedMessage,
  deviceUpdateMessage,
  deviceDeletedMessage,
  messageDownloadedMessage,
  messageReadMessage,
  messageReadWithoutReadReceiptMessage,
  attachmentDownloadedMessage,
  messageDeletedMessage,
  muteUserMessage,
  unmuteUserMessage,
  muteGroupMessage,
  unmuteGroupMessage,
  blockUserMessage,
  unblockUserMessage,
  chatDeletedMessage,
  inviteToVoipCallMessage,
  acceptVoipCallMessage,
  rejectVoipCallMessage,
};

// Maps each message type to its stored name. A new enumerator needs an entry here too; the array
// length is deduced, so the array itself does not reveal a missing one. Changing a string breaks
// the reading of rows stored under the old name, while reordering the enumerators does not affect
// them.
template <>
struct EnumInfo<OutgoingMessageType> {
  using T = OutgoingMessageType;
  static constexpr std::string_view typeName = "OutgoingMessageType";
  static constexpr auto entries = std::to_array<std::pair<T, std::string_view>>({
      {T::chatMessage, "chatMessage"},
      {T::createGroupMessage, "createGroupMessage"},
      {T::modifyGroupMessage, "modifyGroupMessage"},
      {T::updateGroupInfoMessage, "updateGroupInfoMessage"},
      {T::joinGroupMessage, "joinGroupMessage"},
      {T::leaveGroupMessage, "leaveGroupMessage"},
      {T::deleteGroupMessage, "deleteGroupMessage"},
      {T::updateProfileMessage, "updateProfileMessage"},
      {T::deleteProfileImageMessage, "deleteProfileImageMessage"},
      {T::deviceCreatedMessage, "deviceCreatedMessage"},
      {T::deviceUpdateMessage, "deviceUpdateMessage"},
      {T::deviceDeletedMessage, "deviceDeletedMessage"},
      {T::messageDownloadedMessage, "messageDownloadedMessage"},
      {T::messageReadMessage, "messageReadMessage"},
      {T::messageReadWithoutReadReceiptMessage, "messageReadWithoutReadReceiptMessage"},
      {T::attachmentDownloadedMessage, "attachmentDownloadedMessage"},
      {T::messageDeletedMessage, "messageDeletedMessage"},
      {T::muteUserMessage, "muteUserMessage"},
      {T::unmuteUserMessage, "unmuteUserMessage"},
      {T::muteGroupMessage, "muteGroupMessage"},
      {T::unmuteGroupMessage, "unmuteGroupMessage"},
      {T::blockUserMessage, "blockUserMessage"},
      {T::unblockUserMessage, "unblockUserMessage"},
      {T::chatDeletedMessage, "chatDeletedMessage"},
      {T::inviteToVoipCallMessage, "inviteToVoipCallMessage"},
      {T::acceptVoipCallMessage, "acceptVoipCallMessage"},
      {T::rejectVoipCallMessage, "rejectVoipCallMessage"},
  });
};

// The mute details of a queue record. Nothing here ties permanently to muteEnd: both are stored as
// set, so the code filling them must keep them consistent.
struct MuteInfo {
  QString impactedGuid;  // the user or group
  bool permanently = false;
  std::optional<DateTime> muteEnd;

  Json toJson() const;
  // A missing "permanently" reads as permanent.
  static MuteInfo fromJson(const Json& json);
};

// The payload for creating a group. The group is shared, not copied, so changes made to it before
// toJson runs end up in the stored record.
struct CreateGroupMessage {
  std::shared_ptr<Group> group;
  std::optional<QString> invitationMessage;

  Json toJson() const;
  static CreateGroupMessage fromJson(const Json& json);
};

// The payload for changing a group. Additions and removals are kept in separate lists for members,
// admins and writers, and nothing checks that a GUID is absent from the opposite list.
struct ModifyGroupMessage {
  std::shared_ptr<Group> group;
  std::optional<QString> groupName;
  std::optional<QStringList> addedMembers;
  std::optional<QStringList> removedMembers;
  std::optional<QStringList> addedAdmins;
  std::optional<QStringList> removedAdmins;
  std::optional<QStringList> addedWriters;
  std::optional<QStringList> removedWriters;
  std::optional<QString> invitationMessage;

  Json toJson() const;
  static ModifyGroupMessage fromJson(const Json& json);
};

// One flat record serves all message types. Which fields matter depends on type, but the class
// does not check this, so whoever queues a record must set the fields its type needs.
class OutgoingMessage : public OrvObject {
 public:
  // Every construction, the JSON reader's included, stamps creationDate with the current time
  // (the table orders its rows by its own column, set at each save).
  OutgoingMessage(QString guid, OutgoingMessageType type);

  // A record created at 1000 and read back at 5000 carries 5000, so after a reload this is not the
  // age of the queue entry.
  qint64 creationDate;  // milliseconds since the epoch
  OutgoingMessageType type;
  std::shared_ptr<ChatMessage> chatMessage;
  // Held by value, so copying the payload copies its lists but still shares the group behind the
  // pointer.
  std::optional<CreateGroupMessage> createGroupMessage;
  std::optional<ModifyGroupMessage> modifyGroupMessage;
  std::optional<QString> userGuid;
  std::optional<QString> groupGuid;
  std::optional<QString> messageGuid;
  std::optional<QString> attachmentGuid;
  std::optional<QString> chatGuid;
  bool profileImageChanged = false;
  // Restored from JSON, unlike creationDate, so the count continues after a reload.
  qint64 sendTries = 0;
  std::optional<MuteInfo> muteInfo;
  std::optional<SendMessageStatus> sendStatus;

  Json toJson() const override;
  static std::shared_ptr<OutgoingMessage> fromJson(const Json& json);
};

}  // namespace mervo
