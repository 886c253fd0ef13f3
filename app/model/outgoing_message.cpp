/*
 * Builds outgoing queue records and converts them to and from JSON, together with their nested
 * group and mute payloads. Writing starts from the base object's JSON and adds the scalar fields
 * and payloads; reading constructs the record from its GUID and type first and then fills in the
 * optional rest. Each payload has its own pair of conversions, which the record calls only when
 * the payload is present. A field added to one direction must be added to the other, or it is lost
 * on reload.
 */
#include "model/outgoing_message.h"

#include "functions/clock.h"
#include "model/chat_message.h"
#include "model/group.h"

namespace mervo {

namespace {
const Logger outgoingMessageLogger(QStringLiteral("OutgoingMessage"));
}

Json MuteInfo::toJson() const {
  JsonWriter w;
  w.text("impactedGuid", impactedGuid)
      .boolean("permanently", permanently)
      .dateTime("muteEnd", muteEnd);
  return w.take();
}

MuteInfo MuteInfo::fromJson(const Json& json) {
  const JsonReader r(json, "MuteInfo");
  // The values fill the struct in member order, so this list must follow the declaration.
  // {"impactedGuid": "g"} gives permanently = true and no muteEnd, although the member's own
  // default is false.
  return {r.requiredText("impactedGuid"), r.optBool("permanently").value_or(true),
          r.optDateTime("muteEnd")};
}

Json CreateGroupMessage::toJson() const {
  JsonWriter w;
  // A null group is written as an empty Json value, but fromJson requires an object here, so set
  // the group before storing.
  w.json("group", group ? group->toJson() : Json()).text("invitationMessage", invitationMessage);
  return w.take();
}

CreateGroupMessage CreateGroupMessage::fromJson(const Json& json) {
  const JsonReader r(json, "CreateGroupMessage");
  return {Group::fromJson(r.requiredObject("group")), r.optText("invitationMessage")};
}

Json ModifyGroupMessage::toJson() const {
  JsonWriter w;
  w.json("group", group ? group->toJson() : Json())
      .text("groupName", groupName)
      .textList("addedMembers", addedMembers)
      .textList("removedMembers", removedMembers)
      .textList("addedAdmins", addedAdmins)
      .textList("removedAdmins", removedAdmins)
      .textList("addedWriters", addedWriters)
      .textList("removedWriters", removedWriters)
      .text("invitationMessage", invitationMessage);
  return w.take();
}

ModifyGroupMessage ModifyGroupMessage::fromJson(const Json& json) {
  const JsonReader r(json, "ModifyGroupMessage");
  ModifyGroupMessage m;
  // The group is the one required part; the name, the six lists and the invitation text may each
  // be absent.
  m.group = Group::fromJson(r.requiredObject("group"));
  m.groupName = r.optText("groupName");
  m.addedMembers = r.optTextList("addedMembers");
  m.removedMembers = r.optTextList("removedMembers");
  m.addedAdmins = r.optTextList("addedAdmins");
  m.removedAdmins = r.optTextList("removedAdmins");
  m.addedWriters = r.optTextList("addedWriters");
  m.removedWriters = r.optTextList("removedWriters");
  m.invitationMessage = r.optText("invitationMessage");
  return m;
}

// The logger has static storage, so the pointer kept by the base outlives the record. In
// type(type) the inner name is the parameter, the outer one the member.
OutgoingMessage::OutgoingMessage(QString guid, OutgoingMessageType type)
    : OrvObject(std::move(guid), &outgoingMessageLogger),
      creationDate(Clock::instance().nowMsSinceEpoch()),
      type(type) {}

Json OutgoingMessage::toJson() const {
  JsonWriter w(OrvObject::toJson());
  // The key names are the stored format: fromJson looks up the same strings, so a renamed key no
  // longer finds its value in existing rows.
  w.integer("creationDate", creationDate)
      .enumValue("type", type)
      .json("chatMessage", chatMessage ? chatMessage->toJson() : Json())
      .json("createGroupMessage", createGroupMessage ? createGroupMessage->toJson() : Json())
      .json("modifyGroupMessage", modifyGroupMessage ? modifyGroupMessage->toJson() : Json())
      .text("userGuid", userGuid)
      .text("groupGuid", groupGuid)
      .text("messageGuid", messageGuid)
      .text("attachmentGuid", attachmentGuid)
      .text("chatGuid", chatGuid)
      .boolean("profileImageChanged", profileImageChanged)
      .integer("sendTries", sendTries)
      .json("muteInfo", muteInfo ? muteInfo->toJson() : Json())
      .enumValue("sendStatus", sendStatus);
  return w.take();
}

std::shared_ptr<OutgoingMessage> OutgoingMessage::fromJson(const Json& json) {
  const JsonReader r(json, "OutgoingMessage");
  // The stored creation date is read (and checked) but the construction's time wins.
  r.optInt("creationDate");
  // GUID and type have no fallback, because the constructor needs both; the fields read below are
  // optional.
  auto m = std::make_shared<OutgoingMessage>(r.requiredText("guid"),
                                             r.requiredEnum<OutgoingMessageType>("type"));
  if (const Json* o = r.optObject("chatMessage")) m->chatMessage = ChatMessage::fromJson(*o);
  if (const Json* o = r.optObject("createGroupMessage")) {
    m->createGroupMessage = CreateGroupMessage::fromJson(*o);
  }
  if (const Json* o = r.optObject("modifyGroupMessage")) {
    m->modifyGroupMessage = ModifyGroupMessage::fromJson(*o);
  }
  m->userGuid = r.optText("userGuid");
  m->groupGuid = r.optText("groupGuid");
  m->messageGuid = r.optText("messageGuid");
  m->attachmentGuid = r.optText("attachmentGuid");
  m->chatGuid = r.optText("chatGuid");
  // The fallbacks for this flag and for sendTries equal the member defaults, so a row without
  // these keys reads like a new record.
  m->profileImageChanged = r.optBool("profileImageChanged").value_or(false);
  m->sendTries = r.optInt("sendTries").value_or(0);
  if (const Json* o = r.optObject("muteInfo")) m->muteInfo = MuteInfo::fromJson(*o);
  // Stays empty when the key is absent, which keeps "no status yet" apart from every real status.
  m->sendStatus = r.optEnum<SendMessageStatus>("sendStatus");
  return m;
}

}  // namespace mervo
