// The records that a control message's data carries.
#pragma once

#include "functions/json.h"
#include "model/message_recipient.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace mervo {

// Callers must allow for each field being unset. The member order matters, because fromJson fills
// the struct by position.
struct MessageAction {
  std::optional<QString> targetMessage;
  std::optional<QByteArray> actions;
  std::optional<bool> performForAll;
  std::optional<bool> forceAction;

  Json toJson() const;
  static MessageAction fromJson(const Json& json);
};

struct MessageSentMessage {
  QString messageGuid;
  // Unset and empty are different states, and both survive a trip through JSON. The recipients are
  // shared objects, so copies of this record refer to the same ones.
  std::optional<std::vector<std::shared_ptr<MessageRecipient>>> recipients;

  Json toJson() const;
  static MessageSentMessage fromJson(const Json& json);
};

struct GroupAction {
  // The group is the only required value; members and groupDeleted may both be unset.
  QString groupGuid;
  std::optional<QStringList> members;
  std::optional<bool> groupDeleted;

  Json toJson() const;
  static GroupAction fromJson(const Json& json);
};

// The model's record, not the wire message of the same name.
struct ConfigDetails {
  // Filled by position in fromJson, so reordering these members means reordering the reads there
  // too.
  std::optional<QString> command;
  std::optional<QString> affectedGuid;
  std::optional<QString> checksum;
  std::optional<QString> type;

  Json toJson() const;
  static ConfigDetails fromJson(const Json& json);
};

}  // namespace mervo
