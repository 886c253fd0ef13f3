// The edit or delete command that a message carries and that a target message keeps in its
// edit history.
#pragma once

#include "functions/date_time.h"
#include "functions/enum_names.h"
#include "functions/json.h"
#include "model/content_type.h"

#include <QString>

#include <optional>

namespace mervo {

enum class EditOrDeleteMessageAction { unspecified, edit, delete_ };

template <>
struct EnumInfo<EditOrDeleteMessageAction> {
  static constexpr std::string_view typeName = "EditOrDeleteMessageAction";
  static constexpr auto entries =
      std::to_array<std::pair<EditOrDeleteMessageAction, std::string_view>>({
          {EditOrDeleteMessageAction::unspecified, "unspecified"},
          {EditOrDeleteMessageAction::edit, "edit"},
          {EditOrDeleteMessageAction::delete_, "delete"},
      });
};

struct EditOrDeleteMessage {
  QString senderGuid;
  QString targetGuid;  // the message to change
  EditOrDeleteMessageAction action = EditOrDeleteMessageAction::unspecified;
  std::optional<QString> editText;
  std::optional<DateTime> editDate;

  Json toJson() const;
  static EditOrDeleteMessage fromJson(const Json& json);
  // For `editMessage` and `deleteMessage`: the JSON text under "Content"; nothing with a
  // warning when it does not read.
  static std::optional<EditOrDeleteMessage> fromLegacyJson(MessageContentType type,
                                                           const Json& document);
};

}  // namespace mervo
