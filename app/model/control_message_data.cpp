/*
 * Converts a wire control message into a ControlMessageData and moves that model to and from JSON.
 * controlMessageDataFromGrpc picks a branch by the wire type; most branches end in a small helper
 * that builds the model with its type and fills just the fields that event uses. A null result
 * means there is nothing to process, while a model of type unspecified is a result of its own.
 * Group invitations take a longer path: _groupInvitation decrypts the payload with the message key
 * and, for company groups, hands it to companyInvitation, which opens a second layer with the
 * company key.
 */
#include "model/control_message_data.h"

#include "functions/functions.h"
#include "functions/logger.h"
#include "model/company_info.h"
#include "model/group.h"
#include "model/model_services.h"
#include "model/pb_texts.h"

#include "net/mervo/pb/chat_message.pb.h"

namespace mervo {

namespace {

const Logger controlMessageDataLogger(QStringLiteral("ControlMessageData"));

namespace pb = net::mervo::pb;
using T = ControlMessageType;

QString text(const std::string& value) {
  return QString::fromStdString(value);
}

// The list is stored even when it is empty, so messageGuids is set for these events whatever the
// wire message held. The by-value parameter lets callers pass temporaries that are moved on
// without a copy.
std::shared_ptr<ControlMessageData> withGuids(T type, QStringList guids) {
  auto data = std::make_shared<ControlMessageData>(type);
  data->messageGuids = std::move(guids);
  return data;
}

// The two optional arguments keep "not told" apart from a value. Members stay unset for events
// that carry no list, as opposed to an empty list. The deleted flag is true for a group deletion,
// false for updates and for member and admin changes, and unset for writer changes.
std::shared_ptr<ControlMessageData> withGroupAction(T type, const std::string& groupGuid,
                                                    std::optional<QStringList> members,
                                                    std::optional<bool> groupDeleted) {
  auto data = std::make_shared<ControlMessageData>(type);
  data->groupAction = GroupAction{text(groupGuid), std::move(members), groupDeleted};
  return data;
}

std::shared_ptr<ControlMessageData> _messageDownloaded(const pb::ControlMessageData& cm) {
  // A protobuf getter on an unset submessage returns a default instance instead of failing.
  // Without this test, which the similar helpers below repeat, an event with no payload would
  // become a model with empty data.
  if (!cm.has_message_downloaded()) return nullptr;
  return withGuids(T::messageDownloaded, pbTexts(cm.message_downloaded().message_guids()));
}

std::shared_ptr<ControlMessageData> _messageRead(const pb::ControlMessageData& cm) {
  if (!cm.has_message_read()) return nullptr;
  return withGuids(T::messageRead, pbTexts(cm.message_read().message_guids()));
}

std::shared_ptr<ControlMessageData> _messageSent(const pb::ControlMessageData& cm) {
  if (!cm.has_message_sent()) return nullptr;
  // The single guid is wrapped in a one-element list, so sent and deleted events use the same
  // messageGuids field as the downloaded and read events. The messageSentMessage and
  // deletedMessageGuid fields are not filled from the wire.
  return withGuids(T::messageSent, {text(cm.message_sent().message_guid())});
}

std::shared_ptr<ControlMessageData> _messageDeleted(const pb::ControlMessageData& cm) {
  if (!cm.has_message_deleted()) return nullptr;
  return withGuids(T::messageDeleted, {text(cm.message_deleted().message_guid())});
}

std::shared_ptr<ControlMessageData> _profileInfoChanged(const pb::ControlMessageData& cm) {
  // Two levels of presence are tested here: the event and the account guid inside it. An event
  // without the guid gives null, so accountGuid is set on each profileUpdated model made here.
  if (!cm.has_profile_updated() || !cm.profile_updated().has_account_guid()) return nullptr;
  auto data = std::make_shared<ControlMessageData>(T::profileUpdated);
  data->accountGuid = text(cm.profile_updated().account_guid());
  return data;
}

std::shared_ptr<ControlMessageData> _chatDeleted(const pb::ControlMessageData& cm) {
  if (!cm.has_chat_deleted()) return nullptr;
  auto data = std::make_shared<ControlMessageData>(T::chatDeleted);
  data->chatGuid = text(cm.chat_deleted().chat_guid());
  return data;
}

std::shared_ptr<ControlMessageData> _groupUpdated(const pb::ControlMessageData& cm) {
  if (!cm.has_group_updated()) return nullptr;
  // The event names just the group, so the member list stays unset; an empty list would read as a
  // group without members.
  return withGroupAction(T::groupUpdated, cm.group_updated().group_guid(), std::nullopt, false);
}

std::shared_ptr<ControlMessageData> _groupMembersInvited(const pb::ControlMessageData& cm) {
  if (!cm.has_group_members_invited()) return nullptr;
  const auto& e = cm.group_members_invited();
  return withGroupAction(T::groupMembersInvited, e.group_guid(), pbTexts(e.invited_members()),
                         false);
}

std::shared_ptr<ControlMessageData> _groupMembersJoined(const pb::ControlMessageData& cm) {
  if (!cm.has_group_members_joined()) return nullptr;
  const auto& e = cm.group_members_joined();
  return withGroupAction(T::groupMembersJoined, e.group_guid(), pbTexts(e.joined_members()), false);
}

std::shared_ptr<ControlMessageData> _groupMembersRemoved(const pb::ControlMessageData& cm) {
  if (!cm.has_group_members_removed()) return nullptr;
  const auto& e = cm.group_members_removed();
  // The event's own groupDeleted flag is not taken over.
  return withGroupAction(T::groupMembersRemoved, e.group_guid(), pbTexts(e.removed_members()),
                         false);
}

std::shared_ptr<ControlMessageData> _groupAdminsAdded(const pb::ControlMessageData& cm) {
  if (!cm.has_group_admins_added()) return nullptr;
  const auto& e = cm.group_admins_added();
  return withGroupAction(T::groupAdminsAdded, e.group_guid(), pbTexts(e.added_admins()), false);
}

std::shared_ptr<ControlMessageData> _groupAdminsRemoved(const pb::ControlMessageData& cm) {
  if (!cm.has_group_admins_removed()) return nullptr;
  const auto& e = cm.group_admins_removed();
  return withGroupAction(T::groupAdminsRemoved, e.group_guid(), pbTexts(e.removed_admins()), false);
}

std::shared_ptr<ControlMessageData> _groupDeleted(const pb::ControlMessageData& cm) {
  if (!cm.has_group_deleted()) return nullptr;
  // This is the one event that sets the deleted flag to true. It carries no member list.
  return withGroupAction(T::groupDeleted, cm.group_deleted().group_guid(), std::nullopt, true);
}

// The three device events differ only in their type, so they share this builder, which puts the
// guid in deviceGuid.
std::shared_ptr<ControlMessageData> withDevice(T type, const std::string& deviceGuid) {
  auto data = std::make_shared<ControlMessageData>(type);
  data->deviceGuid = text(deviceGuid);
  return data;
}

// Parses a JSON object document; anything else is an error.
Json parseObject(const QString& document) {
  Json json = parseJson(document);
  // Valid JSON can also be an array, a number or null. These are refused here because the readers
  // that follow look up named keys.
  if (!json.is_object()) throw JsonReadError(QStringLiteral("invitation is not a JSON object"));
  return json;
}

// The outcome of opening the inner layer of a company invitation. The document goes on to supply
// the group's fields, such as GroupGuid and GroupName, and groupKey replaces the message key as
// the key of the group.
struct CompanyInvitation {
  Json document;  // takes the place of the invitation document
  QByteArray groupKey;
};

// Opens the inner layer: the base64 text under "data" is decrypted with the company key and the IV
// of the outer message. Problems found here are logged and reported as an empty result, so
// _groupInvitation drops the event, whereas a failure in the outer layer leaves it as an
// exception.
std::optional<CompanyInvitation> companyInvitation(const Json& invitation,
                                                   const QByteArray& companyKey,
                                                   const QByteArray& iv) {
  const auto data =
      ovByteListFromBase64String(JsonReader(invitation, "Invitation").optText("data"));
  if (!data) {
    controlMessageDataLogger.severe(QStringLiteral("_groupInvitation: No data for Pandel group!"));
    return std::nullopt;
  }
  try {
    // The replacement text {"GroupAesKey":" is exactly 16 characters long, one AES block, so the
    // offsets of what follows do not move. For a plaintext of 48 bytes, bytes 0 to 15 are
    // discarded and the 32 bytes from index 16 on continue the key's value. This works only while
    // GroupAesKey is the first key of the document and its value starts at byte 16. A plaintext of
    // 16 bytes or fewer leaves an unterminated string, which is not valid JSON.
    QByteArray plain = AesCrypto(companyKey, iv).decryptBytes(*data);
    // The first 16 bytes are replaced by the opening of the key's JSON object.
    plain = QByteArrayLiteral("{\"GroupAesKey\":\"") + plain.mid(16);
    // QString::fromUtf8 substitutes a replacement character for malformed bytes and does not fail,
    // so badly decrypted text shows up at the JSON parse or at the key lookup.
    Json keyDocument = parseObject(QString::fromUtf8(plain));
    const auto key = ovByteListFromBase64String(
        JsonReader(keyDocument, "CompanyInvitation").optText("GroupAesKey"));
    if (!key) {
      controlMessageDataLogger.severe(
          QStringLiteral("_groupInvitation: No GroupAesKey for Pandel group!"));
      return std::nullopt;
    }
    return CompanyInvitation{std::move(keyDocument), *key};
  } catch (const std::exception& error) {
    // Only the error text is logged, not the decrypted document, which contains the group key.
    controlMessageDataLogger.severe(
        QStringLiteral("_groupInvitation: can't parse company group invitation: ") +
        QString::fromUtf8(error.what()));
    return std::nullopt;
  }
}

// Gives a log text such as "CONTROL_MESSAGE_GROUP_INVITED (312 bytes)". The size is that of the
// serialized message.
QString describe(const pb::ControlMessageData& cm) {
  return QString::fromStdString(pb::ControlMessage_Name(cm.type())) + QStringLiteral(" (") +
         QString::number(cm.ByteSizeLong()) + QStringLiteral(" bytes)");
}

}  // namespace

// The key names here and in fromJson must stay the same, so a new field has to be added in both.
// Unset nested objects are passed as a default Json, which is null, because their toJson can be
// called only on a value.
Json ControlMessageData::toJson() const {
  JsonWriter w;
  w.enumValue("type", type)
      .json("messageAction", messageAction ? messageAction->toJson() : Json())
      .textList("messageGuids", messageGuids)
      .json("messageSentMessage", messageSentMessage ? messageSentMessage->toJson() : Json())
      .text("deletedMessageGuid", deletedMessageGuid)
      .text("accountGuid", accountGuid)
      .text("chatGuid", chatGuid)
      .text("groupGuid", groupGuid)
      .json("invitation", invitation ? invitation->toJson() : Json())
      .json("groupAction", groupAction ? groupAction->toJson() : Json())
      .text("deviceGuid", deviceGuid)
      .text("configGuid", configGuid)
      .json("configDetails", configDetails ? configDetails->toJson() : Json());
  return w.take();
}

std::shared_ptr<ControlMessageData> ControlMessageData::fromJson(const Json& json) {
  const JsonReader r(json, "ControlMessageData");
  // The type is read first because the constructor needs it. It is the one required key; the other
  // fields stay unset when their reader returns nothing.
  auto d = std::make_shared<ControlMessageData>(r.requiredEnum<ControlMessageType>("type"));
  if (const Json* o = r.optObject("messageAction")) d->messageAction = MessageAction::fromJson(*o);
  d->messageGuids = r.optTextList("messageGuids");
  if (const Json* o = r.optObject("messageSentMessage")) {
    d->messageSentMessage = MessageSentMessage::fromJson(*o);
  }
  d->deletedMessageGuid = r.optText("deletedMessageGuid");
  d->accountGuid = r.optText("accountGuid");
  d->chatGuid = r.optText("chatGuid");
  d->groupGuid = r.optText("groupGuid");
  if (const Json* o = r.optObject("invitation")) d->invitation = GroupInvitation::fromJson(*o);
  if (const Json* o = r.optObject("groupAction")) d->groupAction = GroupAction::fromJson(*o);
  d->deviceGuid = r.optText("deviceGuid");
  d->configGuid = r.optText("configGuid");
  if (const Json* o = r.optObject("configDetails")) d->configDetails = ConfigDetails::fromJson(*o);
  return d;
}

// The parameters are taken by value because this is a coroutine: they live in its frame, so they
// are still valid after the co_await below even if the caller's objects are gone.
QCoro::Task<std::shared_ptr<ControlMessageData>> ControlMessageData::controlMessageDataFromGrpc(
    net::mervo::pb::ControlMessageData pbCm, std::optional<AesCrypto> crypto, QString senderGuid,
    std::optional<QString> senderNickname) {
  // The wire message holds encrypted invitation data: only its kind and size are logged.
  controlMessageDataLogger.fine(QStringLiteral("controlMessageDataFromGrpc: pbCm = ") +
                                describe(pbCm));
  // The reference points to the copy in the coroutine frame, not to the caller's message.
  const auto& cm = pbCm;
  switch (cm.type()) {
    case pb::CONTROL_MESSAGE_MESSAGE_DOWNLOADED:
      co_return _messageDownloaded(cm);
    case pb::CONTROL_MESSAGE_MESSAGE_READ:
      co_return _messageRead(cm);
    case pb::CONTROL_MESSAGE_MESSAGE_SENT:
      co_return _messageSent(cm);
    case pb::CONTROL_MESSAGE_MESSAGE_DELETED:
      co_return _messageDeleted(cm);
    case pb::CONTROL_MESSAGE_PROFILE_UPDATED:
      co_return _profileInfoChanged(cm);
    case pb::CONTROL_MESSAGE_ACCOUNT_ID_CHANGED:
      // For this event, as for the removed phone or email, the created account and the config
      // versions, the type alone is the message, so no payload is read.
      co_return std::make_shared<ControlMessageData>(T::accountIdChanged);
    case pb::CONTROL_MESSAGE_CHAT_DELETED:
      co_return _chatDeleted(cm);
    case pb::CONTROL_MESSAGE_GROUP_INVITED: {
      // Without a message key the invitation cannot be decrypted. That gives null like an event
      // that is not converted, not an exception.
      if (!crypto) co_return std::shared_ptr<ControlMessageData>();
      // The payload is ciphertext, so it is copied as raw bytes with its full length, including
      // zero bytes. An exception from decrypting or parsing passes through this co_await to the
      // caller.
      auto result = co_await _groupInvitation(QByteArray::fromStdString(cm.group_invited().data()),
                                              *crypto, senderGuid, senderNickname);
      co_return result;
    }
    case pb::CONTROL_MESSAGE_GROUP_UPDATED:
      co_return _groupUpdated(cm);
    case pb::CONTROL_MESSAGE_GROUP_MEMBERS_INVITED:
      co_return _groupMembersInvited(cm);
    case pb::CONTROL_MESSAGE_GROUP_MEMBERS_JOINED:
      co_return _groupMembersJoined(cm);
    case pb::CONTROL_MESSAGE_GROUP_MEMBERS_REMOVED:
      co_return _groupMembersRemoved(cm);
    case pb::CONTROL_MESSAGE_GROUP_ADMINS_ADDED:
      co_return _groupAdminsAdded(cm);
    case pb::CONTROL_MESSAGE_GROUP_ADMINS_REMOVED:
      co_return _groupAdminsRemoved(cm);
    case pb::CONTROL_MESSAGE_GROUP_DELETED:
      co_return _groupDeleted(cm);
    case pb::CONTROL_MESSAGE_DEVICE_CREATED:
      co_return withDevice(T::deviceCreated, cm.device_created().device_guid());
    case pb::CONTROL_MESSAGE_DEVICE_UPDATED:
      co_return withDevice(T::deviceUpdated, cm.device_updated().device_guid());
    case pb::CONTROL_MESSAGE_DEVICE_DELETED:
      co_return withDevice(T::deviceDeleted, cm.device_deleted().device_guid());
    case pb::CONTROL_MESSAGE_PHONE_REMOVED:
      co_return std::make_shared<ControlMessageData>(T::phoneRemoved);
    case pb::CONTROL_MESSAGE_EMAIL_REMOVED:
      co_return std::make_shared<ControlMessageData>(T::emailRemoved);
    case pb::CONTROL_MESSAGE_ACCOUNT_CREATED:
      co_return std::make_shared<ControlMessageData>(T::accountCreated);
    case pb::CONTROL_MESSAGE_CONFIG_VERSIONS:
      co_return std::make_shared<ControlMessageData>(T::configVersions);
    case pb::CONTROL_MESSAGE_CONFIG_DETAILS: {
      auto data = std::make_shared<ControlMessageData>(T::configDetails);
      const auto& e = cm.config_details();
      // The first three members come from the event in this order; the fourth is left unset.
      data->configDetails = ConfigDetails{text(e.command()), text(e.affected_guid()),
                                          text(e.checksum()), std::nullopt};
      co_return data;
    }
    case pb::CONTROL_MESSAGE_GROUP_REVOKE_WRITERS: {
      const auto& e = cm.group_revoke_writers();
      // The wire event for revoked writers maps to groupWritersRemoved. Both writer events leave
      // the deleted flag unset, where member and admin events store false.
      co_return withGroupAction(T::groupWritersRemoved, e.group_guid(),
                                pbTexts(e.revoked_writers()), std::nullopt);
    }
    case pb::CONTROL_MESSAGE_GROUP_NEW_WRITERS: {
      const auto& e = cm.group_new_writers();
      co_return withGroupAction(T::groupNewWriters, e.group_guid(), pbTexts(e.new_writers()),
                                std::nullopt);
    }
    default:
      // Types without a case end here as null, so a new wire event is dropped until it gets a case
      // above.
      co_return std::shared_ptr<ControlMessageData>();
  }
}

// Decrypts the outer layer, opens the company layer if the document asks for it, then fills the
// invitation from whichever document is left. For a regular invitation the key of the message is
// also the key of the group; for a company invitation the group key comes from the inner document.
QCoro::Task<std::shared_ptr<ControlMessageData>> ControlMessageData::_groupInvitation(
    QByteArray data, AesCrypto crypto, QString senderGuid, std::optional<QString> senderNickname) {
  const auto account = currentAccount();
  // The account is needed for its company key, yet the test comes before any decryption, so
  // without a current account regular invitations also give null.
  if (!account) co_return std::shared_ptr<ControlMessageData>();
  Json document = parseObject(decodeUtf8Strict(crypto.decryptBytes(data)));
  QByteArray groupKey = crypto.key();
  // A message key without an IV gets 16 zero bytes, the length of an AES block. The same value
  // serves the company layer and is stored in the invitation.
  const QByteArray iv = crypto.iv().value_or(QByteArray(16, '\0'));
  bool companyVerified = false;

  // An absent Content-Type compares unequal, so such a document is treated as a regular
  // invitation.
  if (JsonReader(document, "Invitation").optText("Content-Type") ==
      QLatin1String("model/invitation+encrypted")) {
    // Empty both for an account without company information and for a company without a key; the
    // two cases are handled alike.
    const auto companyKey =
        account->companyInfo() ? account->companyInfo()->companyKey() : std::nullopt;
    if (!companyKey) {
      controlMessageDataLogger.severe(
          QStringLiteral("_groupInvitation: No companyKey for Pandel group!"));
      co_return std::shared_ptr<ControlMessageData>();
    }
    auto company = companyInvitation(document, *companyKey, iv);
    if (!company) co_return std::shared_ptr<ControlMessageData>();
    // From here on the inner document and its key stand in for the outer ones. The flag is set
    // last, after the inner layer has been decrypted and parsed and a group key found in it.
    document = std::move(company->document);
    groupKey = company->groupKey;
    companyVerified = true;
  }

  // The reader has to be created after the possible exchange above, so that a company invitation
  // is read from its inner document.
  const JsonReader r(document, "Invitation");
  const auto groupGuid = r.optText("GroupGuid");
  // A document without a group guid yields a model of type unspecified, not null, so the caller
  // can tell it from an event that gave nothing.
  if (!groupGuid) co_return std::make_shared<ControlMessageData>(T::unspecified);
  // GroupType wins over roomtype, and "ChatRoom" applies when both are absent. A document holding
  // only roomtype is therefore classified by that value.
  const QString typeText =
      r.optText("GroupType").value_or(r.optText("roomtype").value_or(QStringLiteral("ChatRoom")));
  GroupInvitation invitation;
  invitation.senderGuid = senderGuid;
  invitation.groupGuid = *groupGuid;
  invitation.groupType = Group::groupTypeFromLegacy(typeText);
  invitation.groupName = r.optText("GroupName").value_or(QStringLiteral("UNKNOWN"));
  invitation.invitationMessage = r.optText("InvitationMessage");
  invitation.groupImage = ovByteListFromBase64String(r.optText("GroupImage"));
  const auto documentNickname = r.optText("Nickname");
  // The nickname passed by the caller takes precedence; the one in the document is used only when
  // the caller has none.
  invitation.senderNickname = senderNickname ? senderNickname : documentNickname;
  // The date is the moment of conversion, not one read from the message, so converting the same
  // message again gives a later date.
  invitation.sendDate = DateTime::nowUtc();
  invitation.key = groupKey;
  invitation.iv = iv;
  invitation.companyVerified = companyVerified;
  auto result = std::make_shared<ControlMessageData>(T::groupInvited);
  result->invitation = std::move(invitation);
  co_return result;
}

}  // namespace mervo
