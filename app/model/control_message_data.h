// The model of a control message's event (a message downloaded, read or deleted, a group
// changed, an invitation, ...), converted from the wire message of the same name.
#pragma once

#include "functions/enum_names.h"
#include "functions/json.h"
#include "model/cmd_auxiliary.h"
#include "model/group_invitation.h"
#include "security/aes_crypto.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace net::mervo::pb {
class ControlMessageData;
}  // namespace net::mervo::pb

namespace mervo {

// The control message processor switches on this order.
enum class ControlMessageType {
  unspecified,
  editMessage,
  updateMessage,
  deleteMessage,
  messageDownloaded,
  messageRead,
  messageSent,
  messageDeleted,
  profileUpdated,
  accountIdChanged,
  chatDeleted,
  groupInvited,
  groupUpdated,
  groupMembersInvited,
  groupMembersJoined,
  groupMembersRemoved,
  groupAdminsAdded,
  groupAdminsRemoved,
  groupDeleted,
  deviceCreated,
  deviceUpdated,
  deviceDeleted,
  phoneRemoved,
  emailRemoved,
  accountCreated,
  configDetails,
  configVersions,
  groupWritersRemoved,
  groupNewWriters,
};

template <>
struct EnumInfo<ControlMessageType> {
  static constexpr std::string_view typeName = "ControlMessageType";
  static constexpr auto entries = std::to_array<std::pair<ControlMessageType, std::string_view>>({
      {ControlMessageType::unspecified, "unspecified"},
      {ControlMessageType::editMessage, "editMessage"},
      {ControlMessageType::updateMessage, "updateMessage"},
      {ControlMessageType::deleteMessage, "deleteMessage"},
      {ControlMessageType::messageDownloaded, "messageDownloaded"},
      {ControlMessageType::messageRead, "messageRead"},
      {ControlMessageType::messageSent, "messageSent"},
      {ControlMessageType::messageDeleted, "messageDeleted"},
      {ControlMessageType::profileUpdated, "profileUpdated"},
      {ControlMessageType::accountIdChanged, "accountIdChanged"},
      {ControlMessageType::chatDeleted, "chatDeleted"},
      {ControlMessageType::groupInvited, "groupInvited"},
      {ControlMessageType::groupUpdated, "groupUpdated"},
      {ControlMessageType::groupMembersInvited, "groupMembersInvited"},
      {ControlMessageType::groupMembersJoined, "groupMembersJoined"},
      {ControlMessageType::groupMembersRemoved, "groupMembersRemoved"},
      {ControlMessageType::groupAdminsAdded, "groupAdminsAdded"},
      {ControlMessageType::groupAdminsRemoved, "groupAdminsRemoved"},
      {ControlMessageType::groupDeleted, "groupDeleted"},
      {ControlMessageType::deviceCreated, "deviceCreated"},
      {ControlMessageType::deviceUpdated, "deviceUpdated"},
      {ControlMessageType::deviceDeleted, "deviceDeleted"},
      {ControlMessageType::phoneRemoved, "phoneRemoved"},
      {ControlMessageType::emailRemoved, "emailRemoved"},
      {ControlMessageType::accountCreated, "accountCreated"},
      {ControlMessageType::configDetails, "configDetails"},
      {ControlMessageType::configVersions, "configVersions"},
      {ControlMessageType::groupWritersRemoved, "groupWritersRemoved"},
      {ControlMessageType::groupNewWriters, "groupNewWriters"},
  });
};

class ControlMessageData {
 public:
  explicit ControlMessageData(ControlMessageType type) : type(type) {}

  ControlMessageType type;
  std::optional<MessageAction> messageAction;
  std::optional<QStringList> messageGuids;
  std::optional<MessageSentMessage> messageSentMessage;
  std::optional<QString> deletedMessageGuid;
  std::optional<QString> accountGuid;
  std::optional<QString> chatGuid;
  std::optional<QString> groupGuid;
  std::optional<GroupInvitation> invitation;
  std::optional<GroupAction> groupAction;
  std::optional<QString> deviceGuid;
  std::optional<QString> configGuid;
  std::optional<ConfigDetails> configDetails;

  // All 13 keys, null for unset fields.
  Json toJson() const;
  static std::shared_ptr<ControlMessageData> fromJson(const Json& json);

  // The model of a wire control message; nothing for events this client does not convert and
  // for events whose data is missing. The key holder is the message's unwrapped key (nothing
  // when the message has none). A failure to decrypt or parse a regular group invitation is
  // thrown to the caller.
  static QCoro::Task<std::shared_ptr<ControlMessageData>> controlMessageDataFromGrpc(
      net::mervo::pb::ControlMessageData pbCm, std::optional<AesCrypto> crypto, QString senderGuid,
      std::optional<QString> senderNickname);

 private:
  static QCoro::Task<std::shared_ptr<ControlMessageData>> _groupInvitation(
      QByteArray data, AesCrypto crypto, QString senderGuid, std::optional<QString> senderNickname);
};

}  // namespace mervo
