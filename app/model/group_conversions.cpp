// A group's outside forms: the server's record, the create request, the invitations, the
// encrypted name, the legacy group info and the coupling record.
#include "functions/functions.h"
#include "model/group.h"
#include "model/pb_texts.h"
#include "model/pb_time.h"
#include "security/security_manager.h"

#include "net/mervo/pb/group.pb.h"
#include "net/mervo/pb/group_service.pb.h"

namespace mervo {

namespace {

const Logger groupConversionsLogger(QStringLiteral("Group"));

namespace pb = net::mervo::pb;

// QByteArray::toStdString copies by length, so zero bytes inside keys, IVs and ciphertext survive
// the trip into a protobuf bytes field.
std::string bytesOf(const QByteArray& bytes) {
  return bytes.toStdString();
}
// Gives UTF-8, which protobuf string fields require.
std::string textOf(const QString& text) {
  return text.toStdString();
}

// All or nothing: a missing value, a non-array or a single item that is not a string gives
// nothing, so ["a", 5] loses "a" too. An empty array is a valid, empty list, which lets the caller
// tell "no members" from "unreadable".
std::optional<QStringList> textListOrNothing(const Json* value) {
  if (!value || !value->is_array()) return std::nullopt;
  QStringList list;
  for (const auto& item : *value) {
    if (!item.is_string()) return std::nullopt;
    list << jsonToText(item.get<std::string>());
  }
  return list;
}

// The kind of an outside value, never the value itself.
QString jsonValueText(const Json* value) {
  return value ? jsonKindText(*value) : QStringLiteral("null");
}

}  // namespace

// The legacy names have no word for a large group: it shares "ChatRoom" with the regular type, so
// a large group sent through this form and read back by groupTypeFromLegacy becomes regular.
QString Group::legacyGroupType(GroupType type) {
  switch (type) {
    case GroupType::announcement:
      return QStringLiteral("AnnouncementRoom");
    case GroupType::restricted:
      return QStringLiteral("RestrictedRoom");
    case GroupType::managed:
      return QStringLiteral("ManagedRoom");
    case GroupType::channel:
      return QStringLiteral("Channel");
    case GroupType::regular:
    case GroupType::largeGroup:
      break;
  }
  return QStringLiteral("ChatRoom");
}

// The match is exact and case-sensitive. "ChatRoom" has no line of its own and takes the same way
// out as an unknown name, to regular.
GroupType Group::groupTypeFromLegacy(const QString& legacyName) {
  if (legacyName == QLatin1String("AnnouncementRoom")) return GroupType::announcement;
  if (legacyName == QLatin1String("RestrictedRoom")) return GroupType::restricted;
  if (legacyName == QLatin1String("ManagedRoom")) return GroupType::managed;
  if (legacyName == QLatin1String("Channel")) return GroupType::channel;
  return GroupType::regular;
}

pb::GroupType Group::pbGroupType() const {
  switch (groupType) {
    case GroupType::regular:
      return pb::GROUP_TYPE_GROUP;
    case GroupType::announcement:
      return pb::GROUP_TYPE_ANNOUNCEMENT;
    case GroupType::restricted:
      return pb::GROUP_TYPE_RESTRICTED;
    case GroupType::managed:
      return pb::GROUP_TYPE_MANAGED;
    case GroupType::channel:
      return pb::GROUP_TYPE_CHANNEL;
    case GroupType::largeGroup:
      return pb::GROUP_TYPE_LARGE_GROUP;
  }
  // Reached only when groupType holds a value outside the enumerators, for example after a cast
  // from a number.
  return pb::GROUP_TYPE_GROUP;
}

Json Group::groupInfoData() const {
  JsonWriter w;
  w.text("GroupName", name.value_or(QString()))
      .text("GroupImage", image ? ovByteListToBase64String(*image) : QString())
      .text("roomtype", legacyGroupType(groupType));
  // The settings go in as JSON text inside the JSON, not as a nested object; updateFromPb
  // therefore parses this entry a second time. Both sides must keep that form.
  if (groupSettings) w.text("GroupSettings", toJsonText(groupSettings->toJson()));
  return w.take();
}

// Extends the group info with what an invitation needs. The owner's nickname comes from the
// account when it owns the group, otherwise from the owner's contact record, and stays unset when
// there is none.
QCoro::Task<Json> Group::invitationData(std::optional<QString> invitationMessage) {
  std::optional<QString> ownerNickname;
  const auto account = currentAccount();
  if (account && account->guid() == ownerGuid) {
    ownerNickname = account->currentNickname();
  } else if (const auto owner = co_await services::getContactFromDb(ownerGuid)) {
    ownerNickname = owner->currentNickname();
  }
  // Starting from the group info keeps its keys in the result, so updateFromPb can read legacy
  // data made here, as in a create request, just like data from legacyGroupInfo.
  JsonWriter w(groupInfoData());
  w.text("GroupGuid", guid())
      .text("Nickname", ownerNickname)
      .text("Phone", QString())
      .text("contentType", "model/invitation");
  if (invitationMessage) w.text("InvitationMessage", *invitationMessage);
  co_return w.take();
}

// False has two meanings: without a group key nothing was touched, while without legacy data the
// plain fields of the record have already been taken over.
QCoro::Task<bool> Group::updateFromPb(pb::Group record) {
  const AesCrypto* groupCrypto = crypto();
  if (!groupCrypto) co_return false;
  // The key is the group's own but the IV is the record's, because the legacy data was encrypted
  // with the IV that travels beside it. The group's iv member is not changed.
  const AesCrypto recordCrypto(groupCrypto->key(), QByteArray::fromStdString(record.iv()));
  std::optional<DateTime> recordMuteEnd;
  if (record.has_mute_end_date()) recordMuteEnd = dateTimeFromPb(record.mute_end_date());
  groupConversionsLogger.fine(QStringLiteral("updateFromPb: hasMuteEndDate: ") +
                              QLatin1String(record.has_mute_end_date() ? "true" : "false"));
  groupConversionsLogger.fine(
      QStringLiteral("updateFromPb: muteEndDate   : ") +
      (recordMuteEnd ? recordMuteEnd->toIso8601String() : QStringLiteral("null")));
  // Assigned even when the record has no end date, so a missing date unmutes the group. The owner
  // and the lists below behave the other way: missing there means unchanged.
  muteEndDate = recordMuteEnd;
  if (record.has_owner_guid()) ownerGuid = QString::fromStdString(record.owner_guid());
  // Protobuf cannot tell an empty repeated field from an unset one, so an empty list keeps the
  // local one: with writers A and B here and none in the record, A and B stay. A record can
  // replace a list but not empty it.
  if (record.writers_size() > 0) writers = pbTexts(record.writers());
  if (record.admins_size() > 0) administrators = pbTexts(record.admins());
  if (record.members_size() > 0) members = pbTexts(record.members());
  // Stands before the exit for missing legacy data, so that new lists get their restrictions in
  // that case as well.
  updateGroupRestrictions();
  if (!record.has_legacy_data()) co_return false;

  // A wrong key or IV ends the operation with its error.
  const QByteArray plain =
      recordCrypto.decryptBytes(QByteArray::fromStdString(record.legacy_data()));
  // Decryption stays outside this block so that its error reaches the caller. Bad UTF-8 or JSON is
  // only logged: fields assigned before the error keep their new values and the call still returns
  // true.
  try {
    const Json info = parseJson(decodeUtf8Strict(plain));
    const JsonReader r(info, "GroupInfo");
    if (const auto imageText = r.optText("GroupImage")) {
      image = ovByteListFromBase64String(*imageText);
    }
    if (const auto groupName = r.optText("GroupName")) name = groupName;
    // A separate block, so that unreadable settings do not count as a failure of the whole info.
    // The assignment happens only after parsing succeeds, so the previous settings stay.
    try {
      if (const auto settings = r.optText("GroupSettings")) {
        groupSettings = GroupSettings::fromJson(parseJson(*settings));
      }
    } catch (const std::exception&) {
      groupConversionsLogger.info(QStringLiteral("Couldn't parse group settings"));
    }
  } catch (const std::exception& error) {
    groupConversionsLogger.severe(QStringLiteral("Problem decoding encrypted data: ") +
                                  QString::fromUtf8(error.what()));
  }
  // Awaited, unlike the started checks elsewhere, so the caller resumes with a status that
  // reflects the new participants. It runs even if the info could not be decoded, since the lists
  // may have changed before that.
  co_await checkTrustStatus();
  co_return true;
}

// Builds one invitation. Name, message and image are encrypted with the group key, and that key
// with its IV is wrapped separately for the account and for the recipient. The parameters are
// taken by value because the coroutine can suspend while it still needs them.
QCoro::Task<std::shared_ptr<pb::GroupInvitation>> Group::invitationFor(
    std::shared_ptr<Contact> contact, AesCrypto holder, std::optional<QString> message,
    std::optional<QByteArray> legacyData, std::optional<QString> ownerNickname) {
  startCheckTrustStatus();
  // A create request hands in bytes it has already encrypted, the same for every recipient.
  // Without them the data is built and encrypted anew for each invitation.
  if (!legacyData) {
    const Json data = co_await invitationData(message);
    legacyData = holder.encryptBytes(toJsonBytes(data));
  }
  auto invitation = std::make_shared<pb::GroupInvitation>();
  invitation->set_group_guid(textOf(guid()));
  invitation->set_group_type(pbGroupType());
  // The owner stands as sender, whoever sends the invitation.
  invitation->set_sender_guid(textOf(ownerGuid));
  invitation->set_recipient_guid(textOf(contact->guid()));
  invitation->set_legacy_data(bytesOf(*legacyData));
  if (name) invitation->set_group_name(bytesOf(holder.encryptBytes(name->toUtf8())));
  if (ownerNickname) invitation->set_sender_nickname(textOf(*ownerNickname));
  // The same fallback as in crypto(). createInvitations requires an IV, so its holder does not
  // need it.
  const QByteArray groupIv = holder.iv().value_or(QByteArray(16, '\0'));
  // The account's own copy of the key. If wrapping gives nothing, here or for the recipient below,
  // the field stays unset and the invitation is still returned.
  if (const auto account = currentAccount()) {
    if (const auto own = account->encryptAsym(xmlKeyFromAesKeyBytes(groupIv, holder.key()))) {
      invitation->set_sender_key_rsa(bytesOf(*own));
    }
  }
  if (const auto theirs = xmlKeyFromAesKeyForContact(*contact, groupIv, holder.key())) {
    invitation->set_recipient_key_rsa(bytesOf(*theirs));
  }
  if (message) invitation->set_invitation_message(bytesOf(holder.encryptBytes(message->toUtf8())));
  if (image) invitation->set_group_image(bytesOf(holder.encryptBytes(*image)));
  co_return invitation;
}

QCoro::Task<std::optional<std::vector<std::shared_ptr<pb::GroupInvitation>>>>
Group::createInvitations(QStringList memberGuids, std::optional<QString> invitationMessage,
                         std::optional<QByteArray> legacyData) {
  // Started without waiting, so the invitations do not depend on its result.
  startCheckTrustStatus();
  if (!currentAccount()) co_return std::nullopt;
  if (!key || !iv) co_return std::nullopt;
  const AesCrypto holder(*key, *iv);
  std::optional<QString> ownerNickname;
  if (const auto owner = co_await services::getContactFromDb(ownerGuid)) {
    // An empty nickname counts as none, which leaves the sender nickname field unset instead of
    // sending an empty text.
    const QString nickname = owner->currentNickname();
    if (!nickname.isEmpty()) ownerNickname = nickname;
  }
  std::vector<std::shared_ptr<pb::GroupInvitation>> invitations;
  for (const auto& memberGuid : memberGuids) {
    auto contact = co_await services::getContactFromDb(memberGuid);
    // A member without a contact record is skipped and the rest go on: three guids with one
    // unknown give two invitations.
    if (!contact) continue;
    auto invitation = co_await invitationFor(std::move(contact), holder, invitationMessage,
                                             legacyData, ownerNickname);
    invitations.push_back(std::move(invitation));
  }
  // Callers therefore never get an empty list, only nothing or at least one invitation.
  if (invitations.empty()) co_return std::nullopt;
  co_return invitations;
}

// Encrypts all group data with one holder, then lets createInvitations add the members. The
// request holds them only as invitations, so a member without a contact record does not appear in
// it.
QCoro::Task<std::unique_ptr<pb::CreateGroupRequest>> Group::toPbCreteGroupRequest(
    std::optional<QString> invitationMessage) {
  const auto account = currentAccount();
  // Without its own key the server would hold group data that nobody can decrypt.
  if (!account || !iv || !key) co_return std::unique_ptr<pb::CreateGroupRequest>();
  const AesCrypto holder(*key, *iv);
  const Json data = co_await invitationData(invitationMessage);
  // Encrypted once and used twice: as the group's own legacy data and, through createInvitations,
  // in each invitation.
  const QByteArray sharedLegacyData = holder.encryptBytes(toJsonBytes(data));

  auto request = std::make_unique<pb::CreateGroupRequest>();
  auto* groupData = request->mutable_data();
  groupData->set_guid(textOf(guid()));
  groupData->set_owner_guid(textOf(ownerGuid));
  // Name and description are always set, as an encrypted empty text when the group has none; a
  // missing image leaves its field unset.
  groupData->set_name(bytesOf(holder.encryptBytes(name.value_or(QString()).toUtf8())));
  groupData->set_description(
      bytesOf(holder.encryptBytes(description.value_or(QString()).toUtf8())));
  groupData->set_legacy_data(bytesOf(sharedLegacyData));
  if (image) groupData->set_image(bytesOf(holder.encryptBytes(*image)));
  const auto nickname = account->currentNickname();
  groupData->set_owner_nickname(textOf(nickname));

  request->set_owner_guid(textOf(ownerGuid));
  request->set_iv(bytesOf(*iv));
  // The request carries the nickname as Base64 of its UTF-8 bytes, the group data above as plain
  // text: "Ana" is "QW5h" here. The two fields are not interchangeable.
  request->set_owner_nickname(textOf(ovByteListToBase64String(nickname.toUtf8())));
  request->set_type(pbGroupType());
  request->set_guid(textOf(guid()));
  for (const auto& admin : administrators) request->add_admins(textOf(admin));
  for (const auto& writer : writers) request->add_writers(textOf(writer));
  const auto invitations = co_await createInvitations(members, invitationMessage, sharedLegacyData);
  // No invitations is not an error: the request is returned without them.
  if (invitations) {
    for (const auto& invitation : *invitations) *request->add_member_invitations() = *invitation;
  }
  co_return request;
}

// Encrypts the name it is given and leaves the group's own name as it is; taking over the new name
// is up to the caller.
QCoro::Task<std::optional<QByteArray>> Group::getEncryptedGroupName(QString newName) {
  if (!key) co_return std::nullopt;
  const AesCrypto holder(*key, iv.value_or(QByteArray(16, '\0')));
  co_return holder.encryptBytes(newName.toUtf8());
}

// Contains the group info only. Guid, nickname and message are added by invitationData and are
// absent here.
QCoro::Task<std::optional<QByteArray>> Group::legacyGroupInfo() {
  // Without its own key the server would hold group info that nobody can decrypt.
  if (!currentAccount() || !key) co_return std::nullopt;
  const AesCrypto holder(*key, iv.value_or(QByteArray(16, '\0')));
  co_return holder.encryptBytes(toJsonBytes(groupInfoData()));
}

// Guid, key and IV are indispensable and their absence gives null; the remaining entries have a
// fallback, so an incomplete record still yields a usable group.
std::shared_ptr<Group> Group::fromDeviceCouplingJson(const Json& json) {
  const JsonReader r(json, "GroupCoupling");
  const auto guid = r.optText("guid");
  if (!guid) return nullptr;
  auto groupKey = ovByteListFromBase64String(r.optText("aesKey"));
  // The second spelling is tried when the first is missing and also when it does not decode.
  if (!groupKey) groupKey = ovByteListFromBase64String(r.optText("aes_key"));
  if (!groupKey) return nullptr;
  std::optional<QByteArray> groupIv;
  const auto ivText = r.optText("iv");
  // A marker text that stands for 16 zero bytes. It has to be caught before the Base64 decoding,
  // which would treat it as data.
  if (ivText == QLatin1String("ivDummy")) {
    groupIv = QByteArray(16, '\0');
  } else {
    groupIv = ovByteListFromBase64String(ivText);
  }
  if (!groupIv) return nullptr;

  const Json* memberValue = r.find("members");
  // The singular key counts only when the plural one is not found; a malformed "members" is not
  // replaced by "member" but ends in an empty list.
  if (!memberValue) memberValue = r.find("member");
  auto memberList = textListOrNothing(memberValue);
  if (!memberList) {
    groupConversionsLogger.info(QStringLiteral("could not parse json['member'] as List<String> ") +
                                jsonValueText(r.find("members")) + QStringLiteral(" / ") +
                                jsonValueText(r.find("member")));
    memberList = QStringList();
  }
  auto adminList = textListOrNothing(r.find("admins"));
  if (!adminList) {
    groupConversionsLogger.info(QStringLiteral("could not parse json['admins'] as List<String>, ") +
                                jsonValueText(r.find("admins")));
    adminList = QStringList();
  }
  std::optional<DateTime> invitedDate = r.optDateTime("dateInvited");
  // The other key is asked only when "dateInvited" is missing, so the two never compete.
  if (!r.has("dateInvited")) {
    const Json* value = r.find("invitedDate");
    if (value && value->is_string())
      invitedDate = DateTime::tryParse(jsonToText(value->get<std::string>()));
    if (!invitedDate)
      groupConversionsLogger.info(QStringLiteral("could not parse json['invitedDate'] as date"));
  }
  bool isConfirmed = false;
  // Two forms occur: a boolean is taken as it is, a text confirms only when it is "unblocked". The
  // text "true" or a number leaves the group unconfirmed.
  if (const Json* value = r.find("confirmed")) {
    if (value->is_boolean()) {
      isConfirmed = value->get<bool>();
    } else if (value->is_string()) {
      isConfirmed = value->get<std::string>() == "unblocked";
    }
  }
  const GroupType type =
      groupTypeFromLegacy(r.optText("type").value_or(QStringLiteral("ChatRoom")));
  // One default derived from the group type serves all four visibilities below; a value in the
  // record overrides it individually.
  const auto defaultVisibility = memberVisibilityFromGroupType(type);
  const QString owner =
      r.optText("owner").value_or(QStringLiteral("0:{00000000-0000-0000-0000-000000000000}"));
  const QString groupName = r.optText("name").value_or(
      services::catalogueText(QStringLiteral("anonymousGroup")).value_or(QStringLiteral("⏳")));

  // No writers are read from the record, so the list starts empty; updateFromPb fills it once a
  // server record names some.
  auto group = std::make_shared<Group>(*guid, type, groupName, owner, *memberList, *adminList,
                                       QStringList(), groupKey, groupIv);
  group->writeRight =
      r.optEnum<GroupWriteRight>("writeRight").value_or(writeRightFromGroupType(type));
  group->memberVisibility =
      r.optEnum<GroupMemberVisibility>("memberVisibility").value_or(defaultVisibility);
  group->adminVisibility =
      r.optEnum<GroupMemberVisibility>("adminVisibility").value_or(defaultVisibility);
  group->ownerVisibility =
      r.optEnum<GroupMemberVisibility>("ownerVisibility").value_or(defaultVisibility);
  group->writerVisibility =
      r.optEnum<GroupMemberVisibility>("writerVisibility").value_or(defaultVisibility);
  group->invited = invitedDate;
  group->confirmed = isConfirmed;
  const Json* readonly = r.find("readonly");
  // This entry is a text, not a boolean: only the exact string "true" makes the group read-only.
  group->isReadOnly = readonly && readonly->is_string() && readonly->get<std::string>() == "true";
  group->isArchived = r.optBool("isArchived").value_or(false);
  group->pinPosition = r.optInt("pinPosition");
  return group;
}

}  // namespace mervo
