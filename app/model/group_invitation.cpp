/*
 * Converts an invitation to and from JSON. Both directions use the same keys and have to change
 * together, or stored invitations lose values. An invitation read back has companyVerified false,
 * whatever it was before.
 */
#include "model/group_invitation.h"

namespace mervo {

Json GroupInvitation::toJson() const {
  JsonWriter w;
  w.text("senderGuid", senderGuid)
      .text("groupGuid", groupGuid)
      .text("groupName", groupName)
      .enumValue("groupType", groupType)
      .text("senderNickname", senderNickname)
      .text("invitationMessage", invitationMessage)
      .dateTime("sendDate", sendDate)
      .bytes("groupImage", groupImage)
      .bytes("key", key)
      .bytes("iv", iv)
      .json("groupSettings", groupSettings ? groupSettings->toJson() : Json());
  return w.take();
}

GroupInvitation GroupInvitation::fromJson(const Json& json) {
  const JsonReader r(json, "GroupInvitation");
  GroupInvitation i;
  // Sender, group, name, type and date are demanded; the remaining entries may be missing and then
  // stay unset.
  i.senderGuid = r.requiredText("senderGuid");
  i.groupGuid = r.requiredText("groupGuid");
  i.groupName = r.requiredText("groupName");
  i.groupType = r.requiredEnum<GroupType>("groupType");
  i.senderNickname = r.optText("senderNickname");
  i.invitationMessage = r.optText("invitationMessage");
  i.sendDate = r.requiredDateTime("sendDate");
  i.groupImage = r.optBytes("groupImage");
  i.key = r.optBytes("key");
  i.iv = r.optBytes("iv");
  if (const Json* s = r.optObject("groupSettings")) i.groupSettings = GroupSettings::fromJson(*s);
  return i;
}

}  // namespace mervo
