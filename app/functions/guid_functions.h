// Typed GUID texts: a decimal kind prefix and ":", then the UUID in braces; kind `none` is a
// bare UUID. Only the prefix text is ever stored or sent, never the enum's index or name.
#pragma once

#include "functions/enum_names.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace mervo {

// Declaration order is the index into the prefix table; keep `reserved105` in its place.
enum class GuidType {
  none,
  job,
  account,
  group,
  device,
  key,
  attachment,
  file,
  streamGroup,
  streamChannel,
  streamService,
  privateMessage,
  groupMessage,
  privateInternalMessage,
  internalMessage,
  internalPrioOneMessage,
  reserved105,
  channelMessage,
  serviceMessage,
  confirmTimedMessageSentMessage,
  company,
  privateIndex,
  temp,
  companyUser,
  backup,
};

template <>
struct EnumInfo<GuidType> {
  static constexpr std::string_view typeName = "GuidType";
  static constexpr auto entries = std::to_array<std::pair<GuidType, std::string_view>>({
      {GuidType::none, "none"},
      {GuidType::job, "job"},
      {GuidType::account, "account"},
      {GuidType::group, "group"},
      {GuidType::device, "device"},
      {GuidType::key, "key"},
      {GuidType::attachment, "attachment"},
      {GuidType::file, "file"},
      {GuidType::streamGroup, "streamGroup"},
      {GuidType::streamChannel, "streamChannel"},
      {GuidType::streamService, "streamService"},
      {GuidType::privateMessage, "privateMessage"},
      {GuidType::groupMessage, "groupMessage"},
      {GuidType::privateInternalMessage, "privateInternalMessage"},
      {GuidType::internalMessage, "internalMessage"},
      {GuidType::internalPrioOneMessage, "internalPrioOneMessage"},
      {GuidType::reserved105, "reserved105"},
      {GuidType::channelMessage, "channelMessage"},
      {GuidType::serviceMessage, "serviceMessage"},
      {GuidType::confirmTimedMessageSentMessage, "confirmTimedMessageSentMessage"},
      {GuidType::company, "company"},
      {GuidType::privateIndex, "privateIndex"},
      {GuidType::temp, "temp"},
      {GuidType::companyUser, "companyUser"},
      {GuidType::backup, "backup"},
  });
};

// A fresh random (version 4) UUID for every call: bare for `none`, else prefix + "{" uuid "}".
QString ovNewGuid(GuidType prefix = GuidType::none);

// "0:" for `account`, ..., "105:" for `reserved105`; the empty text for `none`.
QString ovPrefixForGuidType(GuidType type);

// The kind named by the exact text before the first ":" (no trimming, no number parsing).
// Unknown prefixes, "105" among them, and texts without a prefix give `none`.
GuidType guidType(QStringView guid);

// The UUID inside a prefixed GUID; texts without ":{" come back unchanged. Anything after the
// closing brace is kept.
QString ovUuidFromGuid(const QString& guid);

// The UUID of an account GUID ("0:{...}"), else null.
std::optional<QString> ovUuidFromAccountGuid(const QString& guid);

// The backup record's GUID: "99999:{" + the account's UUID + "}".
QString ovBackupGuid(const QString& accountGuid);

}  // namespace mervo
