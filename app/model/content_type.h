// The content kind of a regular message and its four outside forms: the stored integer code,
// the JSON name, the legacy MIME text and the wire ContentType. They are not interchangeable:
// codes are not indices, several kinds share code 0, and several kinds share one wire value.
// The module also classifies attachment files by name and MIME type.
#pragma once

#include "functions/enum_names.h"

#include <QString>

#include <optional>
#include <utility>

namespace net::mervo::pb {
enum ContentType : int;
}  // namespace net::mervo::pb

namespace mervo {

// Declaration order is the index; the names are stored in message JSON.
enum class MessageContentType {
  unspecified,
  albumAudio,
  albumImage,
  albumVideo,
  attachment,
  audioRecording,
  calendarInvite,
  orvanoTheme,
  companyEncryptionInfo,
  companyRequestConfirmEmail,
  companyRequestConfirmPhone,
  textNickname,
  deleteMessage,
  editMessage,
  legacyAvCallInvite,
  legacyControlMessage,
  location,
  plainText,
  poll,
  sticker,
  tapBack,
  vCard,
  rss,
  rawPb,
};

template <>
struct EnumInfo<MessageContentType> {
  static constexpr std::string_view typeName = "MessageContentType";
  static constexpr auto entries = std::to_array<std::pair<MessageContentType, std::string_view>>({
      {MessageContentType::unspecified, "unspecified"},
      {MessageContentType::albumAudio, "albumAudio"},
      {MessageContentType::albumImage, "albumImage"},
      {MessageContentType::albumVideo, "albumVideo"},
      {MessageContentType::attachment, "attachment"},
      {MessageContentType::audioRecording, "audioRecording"},
      {MessageContentType::calendarInvite, "calendarInvite"},
      {MessageContentType::orvanoTheme, "orvanoTheme"},
      {MessageContentType::companyEncryptionInfo, "companyEncryptionInfo"},
      {MessageContentType::companyRequestConfirmEmail, "companyRequestConfirmEmail"},
      {MessageContentType::companyRequestConfirmPhone, "companyRequestConfirmPhone"},
      {MessageContentType::textNickname, "textNickname"},
      {MessageContentType::deleteMessage, "deleteMessage"},
      {MessageContentType::editMessage, "editMessage"},
      {MessageContentType::legacyAvCallInvite, "legacyAvCallInvite"},
      {MessageContentType::legacyControlMessage, "legacyControlMessage"},
      {MessageContentType::location, "location"},
      {MessageContentType::plainText, "plainText"},
      {MessageContentType::poll, "poll"},
      {MessageContentType::sticker, "sticker"},
      {MessageContentType::tapBack, "tapBack"},
      {MessageContentType::vCard, "vCard"},
      {MessageContentType::rss, "rss"},
      {MessageContentType::rawPb, "rawPb"},
  });
};

// The code of the messages table's contentType column and of the providers' kind filters.
int contentTypeAsInt(MessageContentType type);

// The wire value a sent message carries; several kinds go as CONTENT_TYPE_PLAINTEXT.
net::mervo::pb::ContentType contentTypeToPb(MessageContentType type);

// The MIME text written into legacy documents ("text/plain" for kinds without their own).
QString contentTypeToLegacy(MessageContentType type);

// The kind of a legacy MIME text, ignoring case and backslashes; absent or unknown texts give
// plainText. Never fails.
MessageContentType contentTypeFromLegacy(const std::optional<QString>& mime);

bool isLegacySelfDestructMessage(const QString& mime);
bool isLegacyCitationMessage(const QString& mime);

struct AttachmentTypeResult {
  std::optional<QString> mimeType;
  MessageContentType contentType;
};

// The MIME type and message kind of an attachment file, from its extension and an optional
// non-generic MIME type.
AttachmentTypeResult exploreAttachmentType(
    const QString& filePath, std::optional<MessageContentType> contentType = std::nullopt,
    const std::optional<QString>& attachmentMimeType = std::nullopt);

struct FileMimeTypeExt {
  QString extension;  // with its leading ".", or empty
  QString mimeType;   // empty without a given MIME type
};

// False for an extension that holds one of <>:"/\|?* or a control character, or that ends in a
// dot or a blank: no name on disk should carry it.
bool isUsableFileExtension(const QString& extension);

// The extension and MIME type to give a decrypted file. An unusable extension of `originalName`
// counts as none, so the MIME type's applies.
FileMimeTypeExt getFileMimeTypeExt(const QString& filePath, const std::optional<QString>& mimeType,
                                   const std::optional<QString>& originalName = std::nullopt);

// Puts a "." in front of a non-empty extension that lacks one.
std::optional<QString> careOfSqueamishPlatform(const std::optional<QString>& extension,
                                               const std::optional<QString>& mimeType);

}  // namespace mervo
