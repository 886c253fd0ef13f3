/*
 * Exports a chat to a zip archive, unpacks it again and checks the JSON and the attachment files
 * inside. addMessage and attach put real rows and encrypted files behind the database providers,
 * exportNow runs the controller's task to its end, and unpack and messageFile read the result
 * back. The order counts: a message is written first, its attachment is hung on it next, and the
 * export runs last, so that the archive can hold both. The fixture resets the ChatController
 * before and after each test, because the controller is shared by the whole process.
 */
#include "controller/chat_controller.h"
#include "controller/file_fixture.h"
#include "database/providers/files_db_provider.h"
#include "database/providers/messages_db_provider.h"
#include "functions/guid_functions.h"
#include "functions/json.h"
#include "functions/zip_functions.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "support/fake_file_platform.h"
#include "support/zip_helpers.h"

#include <QDirIterator>

namespace mervo::test::chat_export_test {
namespace {

class ChatExportTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    // Runs after the base fixture is up; TearDown resets before the base goes down, so both resets
    // still have the base environment around them.
    ChatController::resetForTests();
  }
  void TearDown() override {
    ChatController::resetForTests();
    FileTest::TearDown();
  }

  std::shared_ptr<ChatMessage> addMessage(MessageContentType type, QByteArray content,
                                          qint64 secondsAfter, bool fromMe = false) {
    auto message = std::make_shared<ChatMessage>(chatGuid, ovNewGuid(GuidType::privateMessage),
                                                 ChatMessageType::regularMessage);
    // Each message from outside gets a fresh account GUID, so the senders differ although they
    // share the nickname "Ann".
    message->senderGuid = fromMe ? QString::fromLatin1(kMe) : ovNewGuid(GuidType::account);
    message->senderNickname = fromMe ? QStringLiteral("Me") : QStringLiteral("Ann");
    // The base is 1,700,000,000 seconds in microseconds, 2023-11-14 22:13:20 UTC. With
    // secondsAfter = 1 the date is 22:13:21, the value the layout test compares as text.
    message->sendDate = DateTime::fromMicrosecondsSinceEpoch(
        1'700'000'000'000'000LL + secondsAfter * 1'000'000, true);
    message->chatMessageData = std::make_shared<ChatMessageData>(type);
    message->chatMessageData->content = std::move(content);
    MessagesDbProvider::instance().saveChatMessage(message);
    // Waits for the write to end; value_or(false) turns a task without a result into a failed
    // expectation.
    EXPECT_TRUE(
        runTask(MessagesDbProvider::instance().writeMessage(message->guid())).value_or(false));
    return message;
  }
  // An attachment stored encrypted with the account key, with its record.
  std::shared_ptr<FileData> attach(const std::shared_ptr<ChatMessage>& message,
                                   std::optional<QString> recordName, const QByteArray& plain,
                                   bool withRecord = true) {
    auto attachment = std::make_shared<Attachment>(ovNewGuid(GuidType::attachment));
    message->setAttachment(attachment);
    // addMessage has already written this message once, without an attachment, so it has to be
    // saved and written again.
    MessagesDbProvider::instance().saveChatMessage(message);
    EXPECT_TRUE(
        runTask(MessagesDbProvider::instance().writeMessage(message->guid())).value_or(false));
    // Leaves an attachment without a file record, which is what the attachment-error cases need.
    // The name and the plain bytes go unused then, and the caller gets null.
    if (!withRecord) return nullptr;
    auto record = newRecord(attachment->guid());
    record->state = FileState::idle;
    record->ownerGuid = message->guid();
    record->reference = chatGuid;
    record->name = std::move(recordName);
    record->mimeType = QStringLiteral("text/plain");
    record->encryptedPath = attachmentPath(attachment->guid());
    // The file on disk is ciphertext, so the plain bytes can appear in the archive only if the
    // export decrypts them.
    writeAll(*record->encryptedPath, accountCrypto().encryptBytes(plain));
    FilesDbProvider::instance().saveFileData(record);
    return record;
  }
  std::optional<QString> exportNow() {
    // Folds two failures into one empty optional: a task that gave no result and an export that
    // gave no archive.
    return runTask(ChatController::instance().exportChat(chat)).value_or(std::nullopt);
  }
  // The archive's entries, extracted into a fresh folder.
  QString unpack(const QString& archive) {
    const QString target = env.path("unpacked");
    // The folder name is fixed, so a second unpack in the same test would otherwise mix in files
    // of the first archive.
    QDir(target).removeRecursively();
    EXPECT_TRUE(runTask(ovUnzipArchiveToDirectory(target, archive, std::nullopt)).value_or(false));
    return target;
  }
  QByteArray messageFile(const QString& folder) {
    // Looks at the top level alone and takes the first match, so it relies on the archive having a
    // single JSON file there. None gives empty bytes.
    QDirIterator it(folder, {"*.json"}, QDir::Files);
    return it.hasNext() ? readAll(it.next()) : QByteArray();
  }

  // Must stay above chat: members are initialized in the order of declaration, and chat's
  // initializer reads this GUID.
  QString chatGuid = ovNewGuid(GuidType::account);
  std::shared_ptr<Chat> chat = std::make_shared<Chat>(chatGuid, true, ChatType::private_);
  CountingWakeLock wakeLock;
};

TEST_F(ChatExportTest, EmptyChatGivesOnlyTheChatObject) {
  const auto archive = exportNow();
  ASSERT_TRUE(archive);
  const QString uuid = ovUuidFromGuid(chatGuid);
  EXPECT_EQ(*archive, *ovGetCacheDirectory() + "/" + uuid + ".zip");
  // No folder with the archive's base name may be left beside it in the cache directory.
  EXPECT_FALSE(QFileInfo::exists(*ovGetCacheDirectory() + "/" + uuid));
  const QByteArray text = messageFile(unpack(*archive));
  // Compared byte by byte: with no messages the inner object is an opening brace, a line break and
  // the closing braces.
  EXPECT_EQ(text.toStdString(), "{" + Json(chatGuid.toStdString()).dump() + ":{\n}}\n");
  EXPECT_FALSE(ChatController::instance().isProcessing());
  EXPECT_EQ(wakeLock.enabled, 1);
  EXPECT_EQ(wakeLock.disabled, 1);
}

TEST_F(ChatExportTest, MessagesAndAttachmentsInTheLayout) {
  const auto text = addMessage(MessageContentType::plainText, "say \"hi\"\nnext line", 1, true);
  const auto call = addMessage(MessageContentType::legacyAvCallInvite, "ignored", 2);
  // 0xff can't occur in UTF-8, so the export must replace it with U+FFFD, the bytes ef bf bd. The
  // literal is split because "\xffb" would be read as one longer hex escape.
  const auto broken = addMessage(MessageContentType::plainText,
                                 QByteArray("a\xff"
                                            "b"),
                                 3);
  const auto named = addMessage(MessageContentType::attachment, {}, 4);
  // The space and the colon become underscores in the archive's file name, my_notes_v1.txt, while
  // the JSON member keeps the name as it was.
  attach(named, QStringLiteral("my notes:v1.txt"), "notes");
  const auto bare = addMessage(MessageContentType::attachment, {}, 5);
  attach(bare, QStringLiteral("README"), "readme");
  const auto orphan = addMessage(MessageContentType::attachment, {}, 6);
  attach(orphan, std::nullopt, {}, false);

  const auto archive = exportNow();
  ASSERT_TRUE(archive);
  const QString folder = unpack(*archive);
  const QByteArray file = messageFile(folder);
  const Json json = Json::parse(file.toStdString());
  const Json& messages = json.at(chatGuid.toStdString());
  ASSERT_EQ(messages.size(), 6u);
  // Gives a marker text for a missing member, so that absence can be checked with the same
  // comparison as a value.
  const auto member = [&](const std::shared_ptr<ChatMessage>& m, const char* key) {
    const Json& object = messages.at(m->guid().toStdString());
    return object.contains(key) ? QString::fromStdString(object.at(key).get<std::string>())
                                : QStringLiteral("<absent>");
  };
  EXPECT_EQ(member(text, "content"), "say \"hi\"\nnext line");
  EXPECT_EQ(member(text, "isFromMe"), "true");
  EXPECT_EQ(member(text, "contentType"), "MessageContentType.plainText");
  EXPECT_EQ(member(text, "sendDate"), "2023-11-14 22:13:21.000Z");
  EXPECT_EQ(member(call, "content"), "AVC");
  EXPECT_EQ(member(broken, "content"), QString::fromUtf8("a\xef\xbf\xbd"
                                                         "b"));
  EXPECT_EQ(member(named, "name"), "my notes:v1.txt");
  EXPECT_EQ(member(named, "mimeType"), "text/plain");
  EXPECT_EQ(member(named, "attachment-error"), "<absent>");
  // Other messages of this chat do have file records here; when the chat has none at all, the
  // error is "no file info", as the next test shows.
  EXPECT_EQ(member(orphan, "attachment-error"), "no data");
  EXPECT_EQ(member(orphan, "attachment"), orphan->attachment()->guid());
  EXPECT_EQ(readAll(folder + "/my_notes_v1.txt"), "notes");
  // No extension: the decrypted file's own name.
  const auto bareRecord = FilesDbProvider::instance().loadFileDataSync(bare->attachment()->guid());
  ASSERT_TRUE(bareRecord && bareRecord->decryptedPath);
  EXPECT_EQ(readAll(folder + "/" + QFileInfo(*bareRecord->decryptedPath).fileName()), "readme");

  // Layout: tabs, one member per line, the members in order.
  const QString layout = QString::fromUtf8(file);
  EXPECT_TRUE(layout.contains("\t" +
                              QString::fromStdString(Json(text->guid().toStdString()).dump()) +
                              ":{\n\t\t\"sendDate\":"));
  // The first message is followed by others, so its closing brace takes a comma; the last one,
  // checked below, has none.
  EXPECT_TRUE(layout.contains("\"isFromMe\":\"true\"\n\t},\n\t"));
  EXPECT_TRUE(layout.endsWith("\t}\n}}\n"));
  EXPECT_TRUE(layout.contains("\"senderNickname\":\"Ann\",\n\t\t\"contentType\""));
}

TEST_F(ChatExportTest, ChatWithoutFileRecordsSaysNoFileInfo) {
  const auto message = addMessage(MessageContentType::attachment, {}, 1);
  attach(message, std::nullopt, {}, false);
  const auto archive = exportNow();
  ASSERT_TRUE(archive);
  const Json json = Json::parse(messageFile(unpack(*archive)).toStdString());
  const Json& object = json.at(chatGuid.toStdString()).at(message->guid().toStdString());
  EXPECT_EQ(object.at("attachment-error").get<std::string>(), "no file info");
  EXPECT_EQ(object.at("senderNickname").get<std::string>(), "Ann");

  // A second export replaces the first.
  addMessage(MessageContentType::plainText, "later", 2);
  const auto second = exportNow();
  ASSERT_EQ(second, archive);
  EXPECT_EQ(
      Json::parse(messageFile(unpack(*second)).toStdString()).at(chatGuid.toStdString()).size(),
      2u);
}

}  // namespace
}  // namespace mervo::test::chat_export_test
