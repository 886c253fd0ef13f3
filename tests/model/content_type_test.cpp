/*
 * Checks how message content types map to their outside forms, how legacy MIME texts are read
 * back, how attachments are classified, and which extension a decrypted file gets. The kForms
 * table drives the first test and is paired with the enum's values by index, so its rows must stay
 * in declaration order. The other tests use local case tables or files written to a temporary
 * directory. The loops attach the row's name, path or text to a failure, so a broken row can be
 * found without a debugger.
 */
#include "model/content_type.h"

#include "support/fake_model_services.h"
#include "support/log_capture.h"

#include "net/mervo/pb/chat_message_data.pb.h"

#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::content_type_test {
namespace {

namespace pb = net::mervo::pb;
using K = MessageContentType;

// One row ties an enum value to its name, integer code, legacy text and protobuf value. These
// forms are not unique: code 0 belongs to unspecified, audioRecording and rawPb alike, so a code
// can't be turned back into one kind.
struct Forms {
  K kind;
  const char* name;
  int code;
  const char* legacy;
  // Several kinds share CONTENT_TYPE_PLAINTEXT, for example rss and textNickname, so the wire
  // value alone does not tell them apart.
  pb::ContentType wire;
};

// The four outside forms of every kind, in declaration order.
const Forms kForms[] = {
    {K::unspecified, "unspecified", 0, "text/plain", pb::CONTENT_TYPE_UNSPECIFIED},
    {K::albumAudio, "albumAudio", 15, "audio/mpeg", pb::CONTENT_TYPE_ALBUM_AUDIO},
    {K::albumImage, "albumImage", 14, "image/jpeg", pb::CONTENT_TYPE_ALBUM_IMAGE},
    {K::albumVideo, "albumVideo", 16, "video/mpeg", pb::CONTENT_TYPE_ALBUM_VIDEO},
    {K::attachment, "attachment", 5, "application/octetstream", pb::CONTENT_TYPE_ATTACHMENT},
    {K::audioRecording, "audioRecording", 0, "text/plain", pb::CONTENT_TYPE_PLAINTEXT},
    {K::calendarInvite, "calendarInvite", 10, "model/x-calendar-invite",
     pb::CONTENT_TYPE_CALENDAR_INVITE},
    {K::orvanoTheme, "orvanoTheme", 9, "model/x-orvano-theme", pb::CONTENT_TYPE_ORVANO_THEME},
    {K::companyEncryptionInfo, "companyEncryptionInfo", 19, "company/encryptionInfo",
     pb::CONTENT_TYPE_PLAINTEXT},
    {K::companyRequestConfirmEmail, "companyRequestConfirmEmail", 20,
     "company/requestConfirmationMail", pb::CONTENT_TYPE_PLAINTEXT},
    {K::companyRequestConfirmPhone, "companyRequestConfirmPhone", 21, "company/requestConfirmPhone",
     pb::CONTENT_TYPE_PLAINTEXT},
    {K::textNickname, "textNickname", 26, "text/nickname", pb::CONTENT_TYPE_PLAINTEXT},
    {K::deleteMessage, "deleteMessage", 24, "model/x-delete", pb::CONTENT_TYPE_DELETE_MESSAGE},
    {K::editMessage, "editMessage", 23, "model/x-edit", pb::CONTENT_TYPE_EDIT_MESSAGE},
    {K::legacyAvCallInvite, "legacyAvCallInvite", 17, "text/x-mervo-call-invite",
     pb::CONTENT_TYPE_LEGACY_AVCALL_INVITE},
    {K::legacyControlMessage, "legacyControlMessage", 18, "application/x-mervo-control-message",
     pb::CONTENT_TYPE_LEGACY_CONTROL_MESSAGE},
    {K::location, "location", 2, "model/location", pb::CONTENT_TYPE_LOCATION},
    {K::plainText, "plainText", 1, "text/plain", pb::CONTENT_TYPE_PLAINTEXT},
    {K::poll, "poll", 6, "model/x-poll", pb::CONTENT_TYPE_POLL},
    {K::sticker, "sticker", 8, "model/x-sticker", pb::CONTENT_TYPE_STICKER},
    {K::tapBack, "tapBack", 22, "model/x-tapback", pb::CONTENT_TYPE_TAPBACK},
    {K::vCard, "vCard", 3, "text/x-vcard", pb::CONTENT_TYPE_V_CARD},
    {K::rss, "rss", 25, "text/rss", pb::CONTENT_TYPE_PLAINTEXT},
    {K::rawPb, "rawPb", 0, "text/plain", pb::CONTENT_TYPE_PLAINTEXT},
};

TEST(ContentTypeTest, FourOutsideFormsOfEveryKind) {
  const auto values = enumValues<K>();
  // This check has to be fatal: the loop runs over the enum's values and indexes kForms with the
  // same i, so a new enumerator without a row would read past the array's end.
  ASSERT_EQ(values.size(), std::size(kForms));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& f = kForms[i];
    SCOPED_TRACE(f.name);
    EXPECT_EQ(values[i], f.kind) << "declaration order";
    EXPECT_EQ(enumName(f.kind), QLatin1String(f.name));
    EXPECT_EQ(contentTypeAsInt(f.kind), f.code);
    EXPECT_EQ(contentTypeToLegacy(f.kind), QLatin1String(f.legacy));
    EXPECT_EQ(contentTypeToPb(f.kind), f.wire);
    // What is written reads back as the kind, except for the kinds without a legacy text.
    const bool readsBack =
        f.kind != K::unspecified && f.kind != K::audioRecording && f.kind != K::rawPb;
    // The three excluded kinds write "text/plain", which reads back as plainText, so the
    // comparison would fail for them.
    if (readsBack) {
      EXPECT_EQ(contentTypeFromLegacy(QLatin1String(f.legacy)), f.kind);
    }
  }
  EXPECT_EQ(enumLogText(K::orvanoTheme), QStringLiteral("MessageContentType.orvanoTheme"));
}

// A missing, empty or unknown text falls back to plainText instead of failing. Matching ignores
// case, as the company rows show, and accepts the slash with a backslash before it, as JSON may
// escape it.
TEST(ContentTypeTest, ReadingLegacyTexts) {
  const struct {
    std::optional<QString> text;
    K kind;
  } cases[] = {
      {std::nullopt, K::plainText},
      {QStringLiteral("TEXT/PLAIN"), K::plainText},
      {QStringLiteral("image/png"), K::plainText},
      {QStringLiteral(""), K::plainText},
      {QStringLiteral("text\\/x-vcard"), K::vCard},
      {QStringLiteral("model/x-vcard"), K::vCard},
      {QStringLiteral("Company/RequestCONFIRMPhone"), K::companyRequestConfirmPhone},
      {QStringLiteral("company/encryptioninfo"), K::companyEncryptionInfo},
      {QStringLiteral("application/octet-stream"), K::attachment},
      {QStringLiteral("application/octetstream"), K::attachment},
      {QStringLiteral("text/plain/selfdest"), K::plainText},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contentTypeFromLegacy(c.text), c.kind)
        << c.text.value_or(QStringLiteral("<none>")).toStdString();
  }
  // The part after the base type is a marker and not a kind: "text/plain/selfdest" still reads as
  // plainText above, and the marker is asked for separately, again without regard to case.
  EXPECT_TRUE(isLegacySelfDestructMessage(QStringLiteral("text/plain/SelfDest")));
  EXPECT_FALSE(isLegacyCitationMessage(QStringLiteral("text/plain")));
  EXPECT_TRUE(isLegacyCitationMessage(QStringLiteral("text/plain/Citation")));
}

TEST(ContentTypeTest, ClassifiesAttachmentsByExtensionAndMimeType) {
  test::FakeModelServices fakes;  // its file-type table maps .mp3, .gif, .jpg and .txt
  // kind and mime are what the caller already claims to know, and either may be missing; the
  // expected fields are the outcome.
  const struct {
    const char* path;
    std::optional<K> kind;
    std::optional<QString> mime;
    std::optional<QString> expectedMime;
    K expectedKind;
  } cases[] = {
      {"clip.GIF", std::nullopt, std::nullopt, QStringLiteral("image/gif"), K::sticker},
      {"song.mp3", std::nullopt, QStringLiteral("application/octet-stream"),
       QStringLiteral("audio/mpeg"), K::albumAudio},
      {"notes.txt", std::nullopt, std::nullopt, QStringLiteral("text/plain"), K::attachment},
      {"README", K::plainText, std::nullopt, std::nullopt, K::attachment},
      {"photo.jpg", K::vCard, QStringLiteral("image/jpeg"), QStringLiteral("image/jpeg"),
       K::albumImage},
      // Not in the table: the platform lookup, then the generic entry.
      {"film.mkv", std::nullopt, std::nullopt, QStringLiteral("video/x-matroska"), K::albumVideo},
      // A given MIME type that is in no table entry keeps the given kind.
      {"data.bin", K::poll, QStringLiteral("model/x-unknown"), QStringLiteral("model/x-unknown"),
       K::poll},
  };
  // The claims can be overruled. "song.mp3" comes with application/octet-stream but ends as
  // audio/mpeg, and "photo.jpg" given as vCard ends as albumImage. "README" has neither extension
  // nor MIME type, so it stays without one and becomes an attachment although plainText was given.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto result = exploreAttachmentType(QLatin1String(c.path), c.kind, c.mime);
    EXPECT_EQ(result.mimeType, c.expectedMime);
    EXPECT_EQ(result.contentType, c.expectedKind);
  }
}

TEST(ContentTypeTest, FileExtensionsForDecryptedFiles) {
  QTemporaryDir dir;
  // The QFile closes when the lambda returns, which flushes the content before the tested code
  // opens the path. The open is checked with EXPECT_TRUE because a fatal assertion can't be used
  // in a function that returns a value.
  const auto write = [&](const char* name, const QByteArray& content) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  };
  // The names have no extension, so a result can come just from the content, the MIME type or an
  // original name passed along.
  const QString lottie = write("a", R"({"v":"5.5.2","fr":30})");
  const QString array = write("b", "[1,2]");
  const QString noKeys = write("c", R"({"w":1,"v":null})");
  const QString broken = write("d", "not json");

  auto r = getFileMimeTypeExt(lottie, std::nullopt);
  EXPECT_EQ(r.extension, QString());
  EXPECT_EQ(r.mimeType, QString());

  // The capture covers each later call in this test, so order matters: noKeys must be read before
  // array, or the check that nothing was logged would see the array's message.
  test::LogCapture logs;
  r = getFileMimeTypeExt(lottie, QStringLiteral("application/json"));
  EXPECT_EQ(r.extension, QStringLiteral(".tgs"));
  EXPECT_EQ(r.mimeType, QStringLiteral("image/x-lottie"));
  r = getFileMimeTypeExt(noKeys, QStringLiteral("application/json"));
  EXPECT_EQ(r.extension, QStringLiteral(".json"));
  EXPECT_FALSE(logs.contains(QStringLiteral("_haveLottieJson: No Lottie json")));
  r = getFileMimeTypeExt(array, QStringLiteral("application/json"));
  EXPECT_EQ(r.extension, QStringLiteral(".json"));
  EXPECT_EQ(r.mimeType, QStringLiteral("application/json"));
  // An object lacking the Lottie keys is turned down silently, while a top-level array leaves this
  // message once. Both end as plain .json.
  EXPECT_EQ(logs.count(LogLevel::Info, QStringLiteral("_haveLottieJson: No Lottie json")), 1);
  EXPECT_EQ(getFileMimeTypeExt(broken, QStringLiteral("application/json")).extension,
            QStringLiteral(".json"));

  // With the Lottie MIME type given, the content does not decide: this file holds just "[1,2]" and
  // still gets .tgs.
  EXPECT_EQ(getFileMimeTypeExt(array, QStringLiteral("image/x-lottie")).extension,
            QStringLiteral(".tgs"));
  // The suffix is taken from Qt's own MIME database, so the expectation follows whatever that
  // database prefers for JPEG.
  const QString jpegDefault =
      QLatin1Char('.') +
      QMimeDatabase().mimeTypeForName(QStringLiteral("image/jpeg")).preferredSuffix();
  EXPECT_EQ(getFileMimeTypeExt(array, QStringLiteral("image/jpeg")).extension, jpegDefault);
  // The original name's extension wins over the path's, lower-cased.
  EXPECT_EQ(
      getFileMimeTypeExt(array, QStringLiteral("image/png"), QStringLiteral("Pic.PNG")).extension,
      QStringLiteral(".png"));
  EXPECT_EQ(careOfSqueamishPlatform(QStringLiteral("pdf"), std::nullopt), QStringLiteral(".pdf"));
}

}  // namespace
}  // namespace mervo::content_type_test
