// The kinds of groups, who may write in them and who may see their lists. All stored by name in
// declaration order.
#pragma once

#include "functions/enum_names.h"

namespace mervo {

// Each of the three enumerations here has an EnumInfo specialisation below that pairs every
// enumerator with its text. As the text is what gets stored, changing one cuts the link to values
// already saved.
enum class GroupType { regular, announcement, restricted, managed, channel, largeGroup };

// "Members" are the participants who are not administrators.
enum class GroupWriteRight {
  anyoneInGroup,
  ownerOnly,
  ownerAndAdmins,
  // Leaves out the administrators, who are not "members" in the sense given above.
  ownerAndMembers,
  // Unlike ownerAndMembers, this does not name the owner.
  membersOnly,
  ownerAndWriters,
  writersOnly,
};

// Unlike GroupWriteRight, no value here leaves out the owner, and none speaks of members.
enum class GroupMemberVisibility {
  anyoneInGroup,
  ownerOnly,
  ownerAndAdmins,
  ownerAndWriters,
  ownerAdminsAndWriters,
};

template <>
struct EnumInfo<GroupType> {
  static constexpr std::string_view typeName = "GroupType";
  // std::to_array takes its length from the rows, so an enumerator added without a row still
  // compiles but has no text here. Keep the rows in the order of the enumeration.
  static constexpr auto entries = std::to_array<std::pair<GroupType, std::string_view>>({
      {GroupType::regular, "regular"},
      {GroupType::announcement, "announcement"},
      {GroupType::restricted, "restricted"},
      {GroupType::managed, "managed"},
      {GroupType::channel, "channel"},
      {GroupType::largeGroup, "largeGroup"},
  });
};

template <>
struct EnumInfo<GroupWriteRight> {
  static constexpr std::string_view typeName = "GroupWriteRight";
  static constexpr auto entries = std::to_array<std::pair<GroupWriteRight, std::string_view>>({
      {GroupWriteRight::anyoneInGroup, "anyoneInGroup"},
      {GroupWriteRight::ownerOnly, "ownerOnly"},
      {GroupWriteRight::ownerAndAdmins, "ownerAndAdmins"},
      {GroupWriteRight::ownerAndMembers, "ownerAndMembers"},
      {GroupWriteRight::membersOnly, "membersOnly"},
      {GroupWriteRight::ownerAndWriters, "ownerAndWriters"},
      {GroupWriteRight::writersOnly, "writersOnly"},
  });
};

template <>
struct EnumInfo<GroupMemberVisibility> {
  static constexpr std::string_view typeName = "GroupMemberVisibility";
  // The texts anyoneInGroup, ownerOnly, ownerAndAdmins and ownerAndWriters also occur in
  // GroupWriteRight, so a text alone does not tell which enumeration it belongs to.
  static constexpr auto entries =
      std::to_array<std::pair<GroupMemberVisibility, std::string_view>>({
          {GroupMemberVisibility::anyoneInGroup, "anyoneInGroup"},
          {GroupMemberVisibility::ownerOnly, "ownerOnly"},
          {GroupMemberVisibility::ownerAndAdmins, "ownerAndAdmins"},
          {GroupMemberVisibility::ownerAndWriters, "ownerAndWriters"},
          {GroupMemberVisibility::ownerAdminsAndWriters, "ownerAdminsAndWriters"},
      });
};

}  // namespace mervo
