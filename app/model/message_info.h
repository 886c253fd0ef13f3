// A light descriptor of one row of a chat's message list.
#pragma once

#include "functions/date_time.h"
#include "functions/enum_names.h"
#include "functions/json.h"

#include <QString>

#include <optional>

namespace mervo {

enum class MessageType { chatMessage, dateChip, separator };

template <>
struct EnumInfo<MessageType> {
  static constexpr std::string_view typeName = "MessageType";
  static constexpr auto entries = std::to_array<std::pair<MessageType, std::string_view>>({
      {MessageType::chatMessage, "chatMessage"},
      {MessageType::dateChip, "dateChip"},
      {MessageType::separator, "separator"},
  });
};

struct MessageInfo {
  std::optional<QString> messageGuid;  // none for a separator
  std::optional<QString> chatGuid;     // none for a separator
  DateTime sendDate;
  bool isReadByMe = true;
  MessageType type = MessageType::chatMessage;
  bool isFromMe = true;

  // For logging and diagnostics; there is no reader.
  Json toJson() const;
};

}  // namespace mervo
