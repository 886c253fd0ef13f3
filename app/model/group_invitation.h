// A received group invitation, as the control message data decodes it and a group keeps it.
#pragma once

#include "functions/date_time.h"
#include "functions/json.h"
#include "model/group_settings.h"
#include "model/group_types.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace mervo {

struct GroupInvitation {
  QString senderGuid;
  QString groupGuid;
  QString groupName;
  GroupType groupType = GroupType::regular;
  std::optional<QString> senderNickname;
  std::optional<QString> invitationMessage;
  DateTime sendDate;
  std::optional<QByteArray> groupImage;
  std::optional<QByteArray> key;  // the group key
  std::optional<QByteArray> iv;   // the group IV
  std::optional<GroupSettings> groupSettings;
  // Decrypted with the company key: the company, not the inviter, vouches for the group type.
  // Known only while the message is decoded; not part of the JSON form.
  bool companyVerified = false;

  Json toJson() const;
  static GroupInvitation fromJson(const Json& json);
};

}  // namespace mervo
