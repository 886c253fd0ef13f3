// The legacy message document: the one JSON form in which message content crosses the server,
// shared with older clients. It travels AES-256-CBC encrypted in the wire field legacyData: the
// cipher text alone for a private message, the 16-byte IV followed by the cipher text for a
// group message. The outgoing document is built by ChatMessageData (_prepareOutgoingLegacyJSON).
#pragma once

#include "functions/date_time.h"
#include "functions/json.h"
#include "model/citation_content.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace mervo {

class ChatMessageData;

struct LegacyCitation {
  std::optional<QString> msgGuid;
  std::optional<QString> fromGuid;
  std::optional<QString> toGuid;
  std::optional<QString> Nickname;
  std::optional<QString> datesend;  // the send time in the legacy machine form
  std::optional<QString> Content;
  std::optional<QString> ContentType;  // "Content-Type"
  std::optional<QString> ContentDesc;  // "Content-Desc": replaces "Content" when not empty

  Json toJson() const;
  static LegacyCitation fromJson(const Json& json);
  static LegacyCitation fromCitationContent(const CitationContent& citation);
};

// One optional field per document key, in the document's order.
struct LegacyChatMessageData {
  std::optional<QString> ContentType;     // "Content-Type"
  std::optional<QString> ContentTypeAlt;  // "ContentType", read when "Content-Type" is absent
  std::optional<QString> Content;
  std::optional<QString> Phone;
  std::optional<QString> Text;
  std::optional<QString> Nickname;
  std::optional<qint64> DestructionCountDown;
  std::optional<QString> DestructionDate;
  std::optional<LegacyCitation> citation;
  std::optional<QString> Filetype;
  std::optional<QString> Filename;
  std::optional<QString> Filesize;     // decimal text
  std::optional<QString> ContentDesc;  // "Content-Desc"
  std::optional<QString> accountGuid;
  std::optional<QString> accountNickname;
  std::optional<QString> ProfilKey;  // "Profil-Key"
  std::optional<double> duration;
  std::optional<bool> ProhibitForwarding;
  std::optional<bool> ProhibitCopying;
  std::optional<bool> ProhibitSharing;
  std::optional<QString> SenderVersion;
  std::optional<QString> SenderBuildNo;
  std::optional<qint64> MBNR;
  std::optional<qint64> HUBNR;
  std::optional<bool> ForwardedMessage;

  // All 25 keys, null included. The outgoing document is not written with it.
  Json toJson() const;
  // Throws JsonReadError on a value of the wrong kind.
  static LegacyChatMessageData fromJson(const Json& json);
};

// A decrypted document: parsed, with a numeric "Filesize" turned into its decimal text. Throws
// JsonParseError / FormatError.
Json parseLegacyDocument(const QByteArray& plain);

// The message data a received document describes. The codec then looks the card's user up on
// the server: by `accountGuid` when the card has one, else by `accountId`. Throws
// JsonReadError when the document does not read.
std::shared_ptr<ChatMessageData> chatMessageDataFromLegacyDocument(
    const Json& document, const QString& messageGuid, std::optional<DateTime> sendDate);

// Group content as relayed by the server may still start with the IV that the sender put in
// front: drops those 16 bytes when the field is at least 32 bytes long and starts with the wire
// IV, so that the rest decrypts with the group key and that IV.
QByteArray groupLegacyDataWithoutIvPrefix(const QByteArray& legacyData, const QByteArray& iv);

}  // namespace mervo
