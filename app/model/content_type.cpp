/*
 * Translates message kinds to and from their outside forms, and works out kind, MIME type and
 * extension for files. The conversions share one constant table, in which several kinds have the
 * same outside value, so a round trip can end at another kind. For an attachment, a MIME type is
 * first settled from the caller, the configuration or the platform's database, and then looked up
 * in a second table, exactly and then by its major type. The extension logic works separately and
 * may read the file to tell a Lottie animation from other JSON.
 */
#include "model/content_type.h"

#include "functions/json.h"
#include "functions/logger.h"
#include "model/model_files.h"
#include "model/model_services.h"

#include "net/mervo/pb/chat_message_data.pb.h"

#include <QFile>
#include <QMimeDatabase>

#include <array>
#include <initializer_list>

namespace mervo {

namespace {

const Logger contentTypeLogger(QStringLiteral("ContentType"));

namespace pb = net::mervo::pb;
using K = MessageContentType;

// One row per kind. The written legacy form and the forms accepted on reading are separate:
// attachment writes "application/octetstream" but reads the spelling with a hyphen too. A row with
// an empty legacyRead is never the result of reading: rawPb is written as "text/plain" and comes
// back as plainText. When rows are added or removed, the array size has to follow, since a size
// that is too large leaves zeroed rows with null strings.
struct KindForms {
  K kind;
  int code;
  const char* legacyWritten;
  std::initializer_list<const char*> legacyRead;
  pb::ContentType wire;
};

// The four outside forms of every kind; the order follows the enum but nothing relies on it.
const std::array<KindForms, 24> kForms{{
    {K::unspecified, 0, "text/plain", {}, pb::CONTENT_TYPE_UNSPECIFIED},
    {K::albumAudio, 15, "audio/mpeg", {"audio/mpeg"}, pb::CONTENT_TYPE_ALBUM_AUDIO},
    {K::albumImage, 14, "image/jpeg", {"image/jpeg"}, pb::CONTENT_TYPE_ALBUM_IMAGE},
    {K::albumVideo, 16, "video/mpeg", {"video/mpeg"}, pb::CONTENT_TYPE_ALBUM_VIDEO},
    {K::attachment,
     5,
     "application/octetstream",
     {"application/octet-stream", "application/octetstream"},
     pb::CONTENT_TYPE_ATTACHMENT},
    {K::audioRecording, 0, "text/plain", {}, pb::CONTENT_TYPE_PLAINTEXT},
    {K::calendarInvite,
     10,
     "model/x-calendar-invite",
     {"model/x-calendar-invite"},
     pb::CONTENT_TYPE_CALENDAR_INVITE},
    {K::orvanoTheme,
     9,
     "model/x-orvano-theme",
     {"model/x-orvano-theme"},
     pb::CONTENT_TYPE_ORVANO_THEME},
    {K::companyEncryptionInfo,
     19,
     "company/encryptionInfo",
     {"company/encryptionInfo"},
     pb::CONTENT_TYPE_PLAINTEXT},
    {K::companyRequestConfirmEmail,
     20,
     "company/requestConfirmationMail",
     {"company/requestConfirmationMail"},
     pb::CONTENT_TYPE_PLAINTEXT},
    {K::companyRequestConfirmPhone,
     21,
     "company/requestConfirmPhone",
     {"company/requestConfirmPhone"},
     pb::CONTENT_TYPE_PLAINTEXT},
    {K::textNickname, 26, "text/nickname", {"text/nickname"}, pb::CONTENT_TYPE_PLAINTEXT},
    {K::deleteMessage, 24, "model/x-delete", {"model/x-delete"}, pb::CONTENT_TYPE_DELETE_MESSAGE},
    {K::editMessage, 23, "model/x-edit", {"model/x-edit"}, pb::CONTENT_TYPE_EDIT_MESSAGE},
    {K::legacyAvCallInvite,
     17,
     "text/x-mervo-call-invite",
     {"text/x-mervo-call-invite"},
     pb::CONTENT_TYPE_LEGACY_AVCALL_INVITE},
    {K::legacyControlMessage,
     18,
     "application/x-mervo-control-message",
     {"application/x-mervo-control-message"},
     pb::CONTENT_TYPE_LEGACY_CONTROL_MESSAGE},
    {K::location, 2, "model/location", {"model/location"}, pb::CONTENT_TYPE_LOCATION},
    {K::plainText, 1, "text/plain", {"text/plain"}, pb::CONTENT_TYPE_PLAINTEXT},
    {K::poll, 6, "model/x-poll", {"model/x-poll"}, pb::CONTENT_TYPE_POLL},
    {K::sticker, 8, "model/x-sticker", {"model/x-sticker"}, pb::CONTENT_TYPE_STICKER},
    {K::tapBack, 22, "model/x-tapback", {"model/x-tapback"}, pb::CONTENT_TYPE_TAPBACK},
    {K::vCard, 3, "text/x-vcard", {"text/x-vcard", "model/x-vcard"}, pb::CONTENT_TYPE_V_CARD},
    {K::rss, 25, "text/rss", {"text/rss"}, pb::CONTENT_TYPE_PLAINTEXT},
    {K::rawPb, 0, "text/plain", {}, pb::CONTENT_TYPE_PLAINTEXT},
}};

// Null for a kind without a row; each caller has its own fallback for that. The pointer refers to
// the constant table and stays valid.
const KindForms* formsOf(K kind) {
  for (const auto& forms : kForms) {
    if (forms.kind == kind) return &forms;
  }
  return nullptr;
}

// Keys compared exactly.
struct AttachmentKind {
  const char* mime;
  K kind;
};
const std::array<AttachmentKind, 24> kAttachmentKinds{{
    {"application/octet-stream", K::attachment},
    {"application/octetstream", K::attachment},
    {"application/x-mervo-control-message", K::legacyControlMessage},
    {"audio/*", K::albumAudio},
    {"company/encryptionInfo", K::companyEncryptionInfo},
    {"company/requestConfirmationMail", K::companyRequestConfirmEmail},
    {"company/requestConfirmPhone", K::companyRequestConfirmPhone},
    {"image/gif", K::sticker},
    {"image/*", K::albumImage},
    {"model/location", K::location},
    {"model/x-calendar-invite", K::calendarInvite},
    {"model/x-orvano-theme", K::orvanoTheme},
    {"model/x-edit", K::editMessage},
    {"model/x-delete", K::deleteMessage},
    {"model/x-poll", K::poll},
    {"model/x-sticker", K::sticker},
    {"model/x-tapback", K::tapBack},
    {"model/x-vcard", K::vCard},
    {"text/x-vcard", K::vCard},
    {"text/nickname", K::textNickname},
    {"text/plain", K::plainText},
    {"text/x-mervo-call-invite", K::legacyAvCallInvite},
    {"text/rss", K::rss},
    {"video/*", K::albumVideo},
}};

std::optional<K> attachmentKindOf(const QString& mime) {
  for (const auto& entry : kAttachmentKinds) {
    if (mime == QLatin1String(entry.mime)) return entry.kind;
  }
  return std::nullopt;
}

std::optional<QString> platformMimeForFileName(const QString& fileName) {
  // MatchExtension judges by the name alone, so the file is not opened and need not exist.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
  // The default type is Qt's answer for an unknown extension. Null is returned instead, so that
  // the caller doesn't take it for a real finding.
  if (!type.isValid() || type.isDefault()) return std::nullopt;
  return type.name();
}

std::optional<QString> platformExtensionForMime(const QString& mime) {
  const QMimeType type = QMimeDatabase().mimeTypeForName(mime);
  if (!type.isValid()) return std::nullopt;
  // Qt gives the suffix without a dot, for example "jpg"; getFileMimeTypeExt() puts the dot in
  // front.
  const QString suffix = type.preferredSuffix();
  if (suffix.isEmpty()) return std::nullopt;
  return suffix;
}

bool haveLottieJson(const QString& filePath) {
  try {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) throw MervoError(QStringLiteral("unreadable"));
    const Json json = parseJson(file.readAll());
    if (!json.is_object()) throw MervoError(QStringLiteral("not an object"));
    // One key with a non-null value is enough: {"v":"5.5"} counts as Lottie, {"v":null} doesn't.
    // Unreadable files and content that isn't a JSON object end in the catch block and count as no
    // Lottie.
    for (const char* key : {"id", "tgs", "nm", "v"}) {
      const auto it = json.find(key);
      if (it != json.end() && !it->is_null()) return true;
    }
    return false;
  } catch (const std::exception&) {
    contentTypeLogger.info(QStringLiteral("_haveLottieJson: No Lottie json"));
    return false;
  }
}

}  // namespace

int contentTypeAsInt(MessageContentType type) {
  const auto* forms = formsOf(type);
  // A kind without a row gets 0, the code that unspecified, audioRecording and rawPb have as well;
  // plainText itself is 1.
  return forms ? forms->code : 0;
}

net::mervo::pb::ContentType contentTypeToPb(MessageContentType type) {
  const auto* forms = formsOf(type);
  return forms ? forms->wire : pb::CONTENT_TYPE_PLAINTEXT;
}

QString contentTypeToLegacy(MessageContentType type) {
  const auto* forms = formsOf(type);
  return QLatin1String(forms ? forms->legacyWritten : "text/plain");
}

// Null and unknown types both become plainText. The table lists only single types and no families,
// so "image/jpeg" gives albumImage but "image/png" gives plainText.
MessageContentType contentTypeFromLegacy(const std::optional<QString>& mime) {
  contentTypeLogger.info(QStringLiteral("contentTypeFromLegacy: ") + orNull(mime));
  if (!mime) return K::plainText;
  QString text = mime->toLower();
  // Removes the backslashes of escaped slashes, so that "model\/location" is read as
  // "model/location".
  text.remove(QLatin1Char('\\'));
  for (const auto& forms : kForms) {
    for (const char* read : forms.legacyRead) {
      // The comparison must ignore case although the text is already lower case, because table
      // entries such as "company/encryptionInfo" contain capitals.
      if (text.compare(QLatin1String(read), Qt::CaseInsensitive) == 0) return forms.kind;
    }
  }
  return K::plainText;
}

bool isLegacySelfDestructMessage(const QString& mime) {
  // The type is lowered first, so the searched text must stay in lower case. It may stand
  // anywhere, with any major type before it and any ending after it.
  return mime.toLower().contains(QLatin1String("/selfdest"));
}

bool isLegacyCitationMessage(const QString& mime) {
  return mime.toLower().contains(QLatin1String("/citation"));
}

AttachmentTypeResult exploreAttachmentType(const QString& filePath,
                                           std::optional<MessageContentType> contentType,
                                           const std::optional<QString>& attachmentMimeType) {
  // The kind given by the caller is the fallback; it stands unless one of the lookups below finds
  // a better one.
  K kind = contentType.value_or(K::unspecified);
  std::optional<QString> mime;
  const QString extension = modelfs::fileExtension(filePath);
  // Without an extension no lookup takes place: the returned MIME type is null, even if the caller
  // passed one, and the kind stays as given.
  if (extension.isEmpty()) {
    contentTypeLogger.fine(QStringLiteral("exploreAttachmentType: No file extension."));
  } else {
    contentTypeLogger.fine(QStringLiteral("exploreAttachmentType: originalExt = ") + extension);
    // The two generic spellings say nothing about the content, so they are ignored and the type is
    // derived from the extension instead.
    if (attachmentMimeType && *attachmentMimeType != QLatin1String("application/octetstream") &&
        *attachmentMimeType != QLatin1String("application/octet-stream")) {
      mime = attachmentMimeType;
      contentTypeLogger.fine(
          QStringLiteral("exploreAttachmentType: attachmentContentType not generic - using it"));
    }
    contentTypeLogger.fine(QStringLiteral("exploreAttachmentType: Orig attachmentContentType = ") +
                           orNull(mime) + QStringLiteral(", Orig messageContentType = ") +
                           enumLogText(kind));
    if (!mime) {
      const auto& configuration = modelServices().configuration;
      // The configuration has precedence over the platform's database, which is asked only if
      // there is no configuration or it doesn't know the extension.
      if (configuration) mime = configuration->mimeTypeForExtension(extension);
      if (!mime) mime = platformMimeForFileName(filePath);
      contentTypeLogger.fine(QStringLiteral("exploreAttachmentType: analyzedMime = ") +
                             orNull(mime));
    }
    if (mime) {
      contentTypeLogger.fine(QStringLiteral("exploreAttachmentType: Looking up specific ") + *mime);
      auto found = attachmentKindOf(*mime);
      if (!found) {
        const QString generic = mime->section(QLatin1Char('/'), 0, 0) + QStringLiteral("/*");
        contentTypeLogger.fine(QStringLiteral("exploreAttachmentType: Looking up generic ") +
                               generic);
        found = attachmentKindOf(generic);
      }
      if (found) kind = *found;
    }
  }
  // A file is never reported as plainText: "notes.txt" passed with "text/plain" finds plainText in
  // the table and leaves here as attachment, with its MIME type unchanged.
  if (kind == K::plainText) kind = K::attachment;
  contentTypeLogger.fine(QStringLiteral("exploreAttachmentType: Now attachmentContentType = ") +
                         orNull(mime) + QStringLiteral(", Now messageContentType = ") +
                         enumLogText(kind));
  return {mime, kind};
}

// Refuses control characters, the characters Windows doesn't allow in file names, and a dot or
// space at the end. So ".jpg" passes, while ".jp?" and "." don't. An empty extension passes, which
// means callers must handle it themselves.
bool isUsableFileExtension(const QString& extension) {
  static const QString refused = QStringLiteral("<>:\"/\\|?*");
  for (const QChar c : extension) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || refused.contains(c)) return false;
  }
  return !extension.endsWith(QLatin1Char('.')) && !extension.endsWith(QLatin1Char(' '));
}

FileMimeTypeExt getFileMimeTypeExt(const QString& filePath, const std::optional<QString>& mimeType,
                                   const std::optional<QString>& originalName) {
  contentTypeLogger.fine(QStringLiteral("getFileMimeTypeExt: mimeType = ") + orNull(mimeType) +
                         QStringLiteral(", originalName = ") + orNull(originalName) +
                         QStringLiteral(", filePath = ") + filePath);
  std::optional<QString> extension;
  QString mime;
  // Without a MIME type this block is skipped and both results are empty, whatever the file names
  // say.
  if (mimeType) {
    mime = *mimeType;
    extension = modelfs::fileExtension(originalName ? *originalName : filePath);
    // The sender chooses originalName: an extension no file system takes as such falls back to
    // the MIME type's, like one that is only a ".".
    if (originalName && !isUsableFileExtension(*extension)) extension = QString();
    // For Lottie the MIME type decides and the extension found in the name is overruled.
    if (mime == QLatin1String("image/x-lottie")) {
      extension = QStringLiteral(".tgs");
    } else if (mime == QLatin1String("application/json")) {
      // JSON may be a Lottie animation sent under the general type, so the content decides. On a
      // match the MIME type is changed as well, to keep it in step with the ".tgs" extension.
      if (haveLottieJson(filePath)) {
        extension = QStringLiteral(".tgs");
        mime = QStringLiteral("image/x-lottie");
      } else {
        extension = QStringLiteral(".json");
      }
    } else if (extension->size() < 2) {
      // Taken when the name gave nothing or just one character, such as ".". If the platform
      // doesn't know the MIME type either, the extension becomes null and is returned as an empty
      // string.
      extension = platformExtensionForMime(mime);
    }
    if (extension && !extension->isEmpty() && !extension->startsWith(QLatin1Char('.'))) {
      extension = QLatin1Char('.') + *extension;
    }
  }
  contentTypeLogger.fine(QStringLiteral("getFileMimeTypeExt: Found ext = ") + orNull(extension) +
                         QStringLiteral(" for mimeType = ") + mime);
  extension = careOfSqueamishPlatform(extension, mime);
  contentTypeLogger.fine(QStringLiteral("getFileMimeTypeExt: ext = ") + orNull(extension) +
                         QStringLiteral(", newMimeType = ") + mime);
  return {extension.value_or(QString()), mime};
}

// Makes sure a non-empty extension starts with a dot: "png" becomes ".png". Null, empty and
// already dotted values pass unchanged, so applying it twice does no harm. The MIME type has no
// influence on the result.
std::optional<QString> careOfSqueamishPlatform(const std::optional<QString>& extension,
                                               const std::optional<QString>& /*mimeType*/) {
  if (!extension || extension->isEmpty() || extension->startsWith(QLatin1Char('.'))) {
    return extension;
  }
  return QLatin1Char('.') + *extension;
}

}  // namespace mervo
