#include "functions/guid_functions.h"

#include <QUuid>

namespace mervo {
namespace {

// Indexed by GuidType; the order is not numeric.
constexpr std::array<std::string_view, 25> kPrefixes = {
    "",        // none
    "1000:",   // job
    "0:",      // account
    "7:",      // group
    "3:",      // device
    "4:",      // key
    "6:",      // attachment
    "8:",      // file
    "1:",      // streamGroup
    "21:",     // streamChannel
    "22:",     // streamService
    "100:",    // privateMessage
    "101:",    // groupMessage
    "102:",    // privateInternalMessage
    "103:",    // internalMessage
    "104:",    // internalPrioOneMessage
    "105:",    // reserved105
    "110:",    // channelMessage
    "111:",    // serviceMessage
    "114:",    // confirmTimedMessageSentMessage
    "201:",    // company
    "5001:",   // privateIndex
    "3000:",   // temp
    "10010:",  // companyUser
    "99999:",  // backup
};
static_assert(kPrefixes.size() == EnumInfo<GuidType>::entries.size());

// Line terminators that end the first line of a GUID text.
bool isLineBreak(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

}  // namespace

QString ovNewGuid(GuidType prefix) {
  // QUuid::createUuid draws a version 4 UUID from the system's secure random source.
  const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (prefix == GuidType::none) return uuid;
  return ovPrefixForGuidType(prefix) + QLatin1Char('{') + uuid + QLatin1Char('}');
}

QString ovPrefixForGuidType(GuidType type) {
  const auto index = static_cast<std::size_t>(type);
  if (index >= kPrefixes.size()) return {};
  const std::string_view prefix = kPrefixes[index];
  return QString::fromLatin1(prefix.data(), qsizetype(prefix.size()));
}

GuidType guidType(QStringView guid) {
  const qsizetype colon = guid.indexOf(QLatin1Char(':'));
  if (colon <= 0) return GuidType::none;
  const QStringView number = guid.left(colon + 1);  // with the ":", as in the table
  for (std::size_t i = 0; i < kPrefixes.size(); ++i) {
    const auto type = static_cast<GuidType>(i);
    // "105:" has a place in the table but is never recognised.
    if (type == GuidType::none || type == GuidType::reserved105) continue;
    if (number == QLatin1StringView(kPrefixes[i].data(), qsizetype(kPrefixes[i].size()))) {
      return type;
    }
  }
  return GuidType::none;
}

QString ovUuidFromGuid(const QString& guid) {
  if (!guid.contains(QLatin1String(":{"))) return guid;
  qsizetype lineEnd = 0;
  while (lineEnd < guid.size() && !isLineBreak(guid[lineEnd])) ++lineEnd;
  const qsizetype lastBrace = QStringView(guid).left(lineEnd).lastIndexOf(QLatin1Char('{'));
  QString rest = lastBrace >= 0 ? guid.mid(lastBrace + 1) : guid;
  const qsizetype close = rest.indexOf(QLatin1Char('}'));
  if (close >= 0) rest.remove(close, 1);
  return rest;
}

std::optional<QString> ovUuidFromAccountGuid(const QString& guid) {
  if (!guid.startsWith(QLatin1String("0:{"))) return std::nullopt;
  return ovUuidFromGuid(guid);
}

QString ovBackupGuid(const QString& accountGuid) {
  return ovPrefixForGuidType(GuidType::backup) + QLatin1Char('{') + ovUuidFromGuid(accountGuid) +
         QLatin1Char('}');
}

}  // namespace mervo
