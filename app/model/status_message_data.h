// The content of a status line that this device writes into a group chat for a group change.
#pragma once

#include "functions/date_time.h"
#include "functions/enum_names.h"
#include "functions/json.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace mervo {

enum class ChatStatusAction {
  groupUpdated,
  groupNameChanged,
  groupImageChanged,
  membersInvited,
  membersJoined,
  membersRemoved,
  adminsAdded,
  adminsRemoved,
  groupDeleted,
};

template <>
struct EnumInfo<ChatStatusAction> {
  static constexpr std::string_view typeName = "ChatStatusAction";
  static constexpr auto entries = std::to_array<std::pair<ChatStatusAction, std::string_view>>({
      {ChatStatusAction::groupUpdated, "groupUpdated"},
      {ChatStatusAction::groupNameChanged, "groupNameChanged"},
      {ChatStatusAction::groupImageChanged, "groupImageChanged"},
      {ChatStatusAction::membersInvited, "membersInvited"},
      {ChatStatusAction::membersJoined, "membersJoined"},
      {ChatStatusAction::membersRemoved, "membersRemoved"},
      {ChatStatusAction::adminsAdded, "adminsAdded"},
      {ChatStatusAction::adminsRemoved, "adminsRemoved"},
      {ChatStatusAction::groupDeleted, "groupDeleted"},
  });
};

struct StatusMessageData {
  std::optional<QString> actorGuid;  // who made the change
  ChatStatusAction action = ChatStatusAction::groupUpdated;
  std::optional<DateTime> date;
  std::optional<QStringList> userGuids;   // the members concerned
  std::optional<QString> additionalInfo;  // the new name for groupNameChanged

  Json toJson() const;
  static std::shared_ptr<StatusMessageData> fromJson(const Json& json);
};

}  // namespace mervo
