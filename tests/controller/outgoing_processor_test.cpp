// The builders of outgoing messages over the real store and queue, with the message service,
// the contact manager and the attachment downloads faked: what each kind of message carries,
// the file of an attachment, edits and deletions, forwards and the call messages.
#include "controller/outgoing_message_processor.h"

#include "controller/message_manager.h"
#include "controller/outgoing_controller.h"
#include "database/providers/messages_db_provider.h"
#include "engine_fakes.h"
#include "engine_fixture.h"
#include "file_fixture.h"
#include "functions/file_functions.h"
#include "model/attachment.h"
#include "model/chat_message_data.h"
#include "model/group.h"
#include "model/outgoing_message.h"
#include "model/private_chat.h"

#include "support/qt_printers.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace mervo::outgoing_processor_test {
namespace {

using test::runTask;
using P = OutgoingMessageProcessor;

// Keeps each record given to the send step and then lets the base fake answer, so a test can read
// the messages in the order they reached the transport. The records are shared, not copied, so a
// later change to one of them shows up here too.
class RecordingTransport : public test::FakeTransport {
 public:
  std::vector<std::shared_ptr<OutgoingMessage>> sent;
  QCoro::Task<std::optional<SendMessageInfo>> sendChatMessage(
      std::shared_ptr<OutgoingMessage> record) override {
    // The pointer is stored before the next line moves it away; the other way round the list would
    // collect nulls.
    sent.push_back(record);
    return FakeTransport::sendChatMessage(std::move(record));
  }
};

// The per-chat rules the processor asks for, all off until a test changes a field. The chat
// argument is ignored, so a changed field counts for the private chat and the group alike.
class FakeOutgoingSettings : public OutgoingSettings {
 public:
  bool selfDestructOnly = false;
  int ttl = 0;
  bool forwarding = false;
  bool copying = false;
  bool sharing = false;
  bool sendSelfDestructingMessagesOnlyForChat(const Chat&) const override {
    return selfDestructOnly;
  }
  int selfDestructTTLForChat(const Chat&) const override { return ttl; }
  bool prohibitForwardingOfMyMessagesForChat(const Chat&) const override { return forwarding; }
  bool prohibitCopyingOfMyMessagesForChat(const Chat&) const override { return copying; }
  bool prohibitSharingOfMyMessagesForChat(const Chat&) const override { return sharing; }
};

// Sets up one private chat and one group, puts the recording transport in place and offers helpers
// that wait for the controller before reading what was sent. The transport, the settings and the
// directories are process-wide, while the fixture object and its recorder are new for each test.
class OutgoingProcessorTest : public test::FakedEngineTest {
 protected:
  void SetUp() override {
    FakedEngineTest::SetUp();
    // The attachment files go into the account's folder below these directories.
    setPlatformDirectoriesForTests(
        PlatformDirectories{env.dir.path(), env.path("cache"), env.path("tmp")});
    // The directories have to be set before this call. A task that ends without a value counts as
    // a failure through value_or, and a failed assertion here keeps the test body from running.
    ASSERT_TRUE(runTask(ovInitFileFunctions()).value_or(false));
    // Works on a copy of the current services and replaces only the directories, so the other
    // model fakes stay as the base fixture left them.
    ModelServices services = modelServices();
    services.directories = std::make_shared<test::FileFunctionDirectories>();
    setModelServices(std::move(services));
    MessageTransport::setInstanceForTests(recorder);
    P::setSettings(outgoingSettings);
    privateChat = std::make_shared<PrivateChat>(kPartner, true);
    chats.add(privateChat);
    // The member list holds three accounts, the sender's own among them. The first test relies on
    // this to show that a group message is not addressed to its own sender.
    group = std::make_shared<Group>(kGroup, GroupType::regular, QStringLiteral("G"), kPartner,
                                    QStringList{kPartner, kMeText, kThird},
                                    QStringList{kPartner, kMeText}, QStringList{},
                                    QByteArray(32, 'k'), QByteArray(16, 'i'));
    chats.add(group);
    OutgoingController::instance();
  }
  // Takes back the process-wide settings made in SetUp, so that they don't leak into the next
  // test. The base fixture is torn down last, mirroring SetUp, where it comes first.
  void TearDown() override {
    P::setSettings(nullptr);
    resetFileFunctionsForTests();
    setPlatformDirectoriesForTests(std::nullopt);
    FakedEngineTest::TearDown();
  }

  // A builder's task can be finished while the controller is still sending, so results may only be
  // read once the controller is idle. Running out of time fails the test but doesn't stop it.
  void waitIdle() {
    EXPECT_TRUE(test::waitUntil([] { return !OutgoingController::instance().active(); }));
  }
  // The messages that went out, in order.
  std::vector<std::shared_ptr<ChatMessage>> sentMessages() {
    waitIdle();
    std::vector<std::shared_ptr<ChatMessage>> result;
    for (const auto& record : recorder->sent) result.push_back(record->chatMessage);
    return result;
  }
  // A wrong count fails the expectation, yet the first message is still returned, or null if there
  // is none. Callers therefore assert the pointer before they use it.
  std::shared_ptr<ChatMessage> onlySent() {
    auto sent = sentMessages();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? nullptr : sent.front();
  }
  // The QFile is closed when the helper returns, so the bytes are on disk by the time the caller
  // passes the path on.
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return path;
  }
  // Writes a real, decodable image of 40 by 20 pixels in the format given by the name's suffix.
  // The size matters for the preview check in AttachmentKinds.
  QString picture(const QString& name) {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
  }
  // Saves a text sent by the own account to the partner, so that edits, deletions and forwards
  // start from a stored message. Tests that need another content type, flags or an attachment set
  // them on the returned object after the save.
  std::shared_ptr<ChatMessage> storedText(const QString& guid, const char* text) {
    auto message = std::make_shared<ChatMessage>(kPartner, guid, ChatMessageType::regularMessage);
    message->senderGuid = kMeText;
    message->chatMessageData = std::make_shared<ChatMessageData>(MessageContentType::plainText);
    message->chatMessageData->content = QByteArray(text);
    runTask(MessageManager::instance().saveMessageForChat(message));
    return message;
  }
  // Absent content and empty content both come back as an empty string; a test that has to tell
  // them apart reads the optional itself.
  static QString content(const ChatMessage& message) {
    return QString::fromUtf8(message.chatMessageData->content.value_or(QByteArray()));
  }

  const QString kMeText = QString::fromLatin1(kMe);
  // Belongs to the group only; SetUp adds no private chat for this account.
  const QString kThird = QStringLiteral("0:{44444444-4444-4444-8444-444444444444}");
  QTemporaryDir dir;
  std::shared_ptr<RecordingTransport> recorder = std::make_shared<RecordingTransport>();
  std::shared_ptr<FakeOutgoingSettings> outgoingSettings = std::make_shared<FakeOutgoingSettings>();
  std::shared_ptr<PrivateChat> privateChat;
  std::shared_ptr<Group> group;
};

// The middle of the three targets has no chat. The call still returns true and the other two
// messages go out, so true doesn't mean that each target was served.
TEST_F(OutgoingProcessorTest, TextToSeveralChatsSkipsAMissingOne) {
  const QString missing = QStringLiteral("0:{55555555-5555-4555-8555-555555555555}");
  EXPECT_TRUE(*runTask(P::addNewOutgoingTextMessage(QStringLiteral("hello"),
                                                    {kPartner, missing, kGroup}, std::nullopt)));
  const auto sent = sentMessages();
  ASSERT_EQ(sent.size(), 2u);
  const auto& toPartner = *sent[0];
  // The prefix depends on the kind of chat: 100: for the private chat here and 101: for the group
  // below. Each target gets a message with a guid of its own.
  EXPECT_TRUE(toPartner.guid().startsWith(QStringLiteral("100:")));
  EXPECT_EQ(toPartner.chatGuid, kPartner);
  EXPECT_EQ(toPartner.targetGuid, kPartner);
  EXPECT_EQ(toPartner.senderGuid, kMeText);
  EXPECT_EQ(toPartner.senderNickname, QStringLiteral("Me"));
  EXPECT_EQ(toPartner.importance, ChatMessageImportance::unspecified);
  EXPECT_EQ(toPartner.chatMessageData->contentType, MessageContentType::plainText);
  EXPECT_EQ(content(toPartner), QStringLiteral("hello"));
  EXPECT_EQ(toPartner.chatMessageData->isForwardedMessage, false);
  EXPECT_FALSE(toPartner.shippingDate);
  // Sending to the partner also has to confirm the contact. On failure the whole call log is
  // printed, which shows what was asked for instead.
  EXPECT_TRUE(contacts->calls.contains("confirm " + kPartner))
      << contacts->calls.join(QLatin1Char(',')).toStdString();

  const auto& toGroup = *sent[1];
  EXPECT_TRUE(toGroup.guid().startsWith(QStringLiteral("101:")));
  ASSERT_TRUE(toGroup.messageRecipients);
  // From the members partner, me and third, the sender is dropped, which leaves partner and third
  // in the group's order.
  QStringList recipients;
  for (const auto& r : *toGroup.messageRecipients) recipients << r->guid();
  EXPECT_EQ(recipients, (QStringList{kPartner, kThird}));
  EXPECT_NE(toPartner.guid(), toGroup.guid());
}

TEST_F(OutgoingProcessorTest, SendOptionsGoIntoTheMessage) {
  MessageConfiguration options;
  // The optional has to hold a value before its ttl can be written through the arrow.
  options.destructionInfo = DestructionInfo{};
  options.destructionInfo->ttl = 30;
  options.shippingDate = DateTime::nowUtc().addSeconds(3600);
  options.prohibitCopying = true;
  // Calls the building step directly and checks the returned message, so the shipping date an hour
  // ahead doesn't have to pass.
  auto built = *runTask(P::createTextChatMessageWithParams(
      kPartner, MessageContentType::plainText, QStringLiteral("x"), std::nullopt, options));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->shippingDate, options.shippingDate);
  EXPECT_EQ(built->chatMessageData->destructionInfo->ttl, 30);
  EXPECT_EQ(built->chatMessageData->prohibitCopying, true);
  // This is an optional flag, so the check demands that it is unset; a stored false would fail it.
  // Only the options that were given may appear in the message.
  EXPECT_FALSE(built->chatMessageData->prohibitForwarding);
  // A target without a chat gives null instead of a message. The list-based calls skip such a
  // target, while this one has nothing else to return.
  EXPECT_FALSE(*runTask(P::createTextChatMessageWithParams(
      QStringLiteral("0:{nochat}"), MessageContentType::plainText, QStringLiteral("x"))));
}

TEST_F(OutgoingProcessorTest, VoiceRecording) {
  // The bytes are no real audio. That is enough because the duration comes from the last argument
  // of the call and not from the file.
  const QString path = file(QStringLiteral("voice.aac"), QByteArray(500, 'v'));
  EXPECT_TRUE(*runTask(P::addNewOutgoingAudioRecordingMessage(path, {kPartner}, std::nullopt,
                                                              std::nullopt, 12.345)));
  const auto sent = onlySent();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->chatMessageData->contentType, MessageContentType::albumAudio);
  // The duration travels as JSON text in the message content and is compared byte for byte, with
  // all three decimals of 12.345 kept. A forwarded recording is treated differently, see
  // ForwardedVoiceTakesWholeSeconds.
  EXPECT_EQ(sent->chatMessageData->content, QByteArray("{\"duration\":12.345}"));
  const auto attachment = sent->chatMessageData->attachment();
  ASSERT_TRUE(attachment);
  EXPECT_EQ(attachment->type, AttachmentType::audioRecording);
  EXPECT_EQ(attachment->contentType, QStringLiteral("audio/mpeg"));
  EXPECT_EQ(attachment->audioDurationInSec, 12.345);
  EXPECT_EQ(attachment->name, QStringLiteral("voice.aac"));
  // The file is already on this device, so it counts as downloaded, while the upload is still
  // marked as required. Both flags are true together on a fresh outgoing attachment.
  EXPECT_TRUE(attachment->isDownloaded);
  EXPECT_TRUE(attachment->requiresUpload);
  EXPECT_EQ(attachment->transferId, attachment->guid());
  EXPECT_TRUE(attachment->guid().startsWith(QStringLiteral("6:")));
  EXPECT_GT(attachment->size.value_or(0), 500);  // the encrypted length
  // One attachment makes one file record, and the record points back to its message through
  // ownerGuid.
  ASSERT_EQ(models.fileController->putJson.size(), 1u);
  const Json& record = models.fileController->putJson.front();
  // Passes when the path is missing as well as when it is null. The contains check comes first, so
  // the lookup is never made for an absent key.
  EXPECT_FALSE(record.contains("decryptedPath") && !record["decryptedPath"].is_null());
  EXPECT_EQ(record["accessRights"], "Eserw");
  EXPECT_EQ(record["state"], "shouldUpload");
  EXPECT_EQ(QString::fromStdString(record["ownerGuid"].get<std::string>()), sent->guid());
}

// Pictures get a preview and keep their kind; files and undecodable pictures go as files.
TEST_F(OutgoingProcessorTest, AttachmentKinds) {
  // One input file with what its message must look like; named tells whether the attachment keeps
  // a file name.
  struct Case {
    QString path;
    MessageContentType contentType;
    AttachmentType type;
    QString mime;
    bool preview;
    bool named;
  };
  // The valid PNG becomes an album image, is re-encoded as JPEG and loses its name. The broken one
  // can't be decoded, so it goes as a plain file, but it still has the type image/png and its
  // name.
  const std::vector<Case> cases{
      {picture(QStringLiteral("p.png")), MessageContentType::albumImage, AttachmentType::albumImage,
       QStringLiteral("image/jpeg"), true, false},
      {file(QStringLiteral("d.pdf"), "%PDF-1.4 x"), MessageContentType::attachment,
       AttachmentType::file, QStringLiteral("application/pdf"), false, true},
      {file(QStringLiteral("broken.png"), "not a picture"), MessageContentType::attachment,
       AttachmentType::file, QStringLiteral("image/png"), false, true},
  };
  // The re-encoded picture's working copy goes to the user's cache.
  setPlatformDirectoriesForTests(PlatformDirectories{dir.filePath(QStringLiteral("support")),
                                                     dir.filePath(QStringLiteral("cache")),
                                                     QDir::tempPath()});
  // The directories have just changed, so the file functions are initialised again after SetUp
  // already did so once.
  ASSERT_TRUE(runTask(ovInitFileFunctions()).value_or(false));
  std::vector<std::optional<QString>> files;
  for (const auto& c : cases) files.push_back(c.path);
  QList<int> progress;
  // Texts, files and results are matched by position: the first picture has a caption, the PDF has
  // none and the broken picture has an empty one.
  EXPECT_TRUE(*runTask(P::addNewOutgoingAttachmentsMessage(
      kPartner, std::nullopt, {}, false, {QStringLiteral("first"), std::nullopt, QString()},
      [&](int i) { progress << i; }, files)));
  // The callback gets the zero-based index of each file, once and in order.
  EXPECT_EQ(progress, (QList<int>{0, 1, 2}));
  const auto sent = sentMessages();
  ASSERT_EQ(sent.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const auto& data = *sent[i]->chatMessageData;
    const auto attachment = data.attachment();
    ASSERT_TRUE(attachment) << i;
    EXPECT_EQ(data.contentType, c.contentType) << i;
    EXPECT_EQ(attachment->type, c.type) << i;
    EXPECT_EQ(attachment->contentType, c.mime) << i;
    // The preview lives in memory only: the stored message still has it.
    const auto kept = *runTask(MessagesDbProvider::instance().loadMessage(sent[i]->guid()));
    ASSERT_TRUE(kept) << i;
    EXPECT_EQ(kept->chatMessageData->attachment()->preview.has_value(), c.preview) << i;
    EXPECT_EQ(attachment->name.has_value(), c.named) << i;
    ASSERT_TRUE(attachment->localPath()) << i;
    EXPECT_TRUE(QFile::exists(*attachment->localPath())) << i;
  }
  EXPECT_EQ(content(*sent[0]), QStringLiteral("first"));
  // A missing caption and an empty one both leave the content unset. The optional is read directly
  // here because content() would hide the difference between unset and empty.
  EXPECT_FALSE(sent[1]->chatMessageData->content);
  EXPECT_FALSE(sent[2]->chatMessageData->content);
  const auto picture = *runTask(MessagesDbProvider::instance().loadMessage(sent[0]->guid()));
  ASSERT_TRUE(picture->chatMessageData->attachment()->preview);
  const QImage preview = QImage::fromData(*picture->chatMessageData->attachment()->preview);
  // The source is only 40 by 20, so the preview is scaled up: its longer side grows from 40 to
  // 600, a factor of 15.
  EXPECT_EQ(std::max(preview.width(), preview.height()), 600);
  // The first record belongs to the first file. A picked attachment keeps the path of its source
  // as the decrypted path, whereas the voice recording's record has none.
  const Json& record = models.fileController->putJson.front();
  EXPECT_EQ(QString::fromStdString(record["decryptedPath"].get<std::string>()), cases[0].path);
  // A failed assertion above returns before these two calls are reached; TearDown repeats them, so
  // the state is reset either way.
  resetFileFunctionsForTests();
  setPlatformDirectoriesForTests(std::nullopt);
}

TEST_F(OutgoingProcessorTest, AttachmentFailuresStoreNothing) {
  // A file that cannot be read gives the size 0.
  EXPECT_FALSE(*runTask(P::_addOneLegacyOutgoingAttachmentMessage(
      kPartner, std::nullopt, false, false, dir.filePath(QStringLiteral("gone.pdf")))));
  // Taken away only after the first case, so that case fails because of its file alone. The second
  // file exists and holds one byte, which leaves the missing crypto as the reason for its failure.
  models.accounts->crypto.reset();
  EXPECT_FALSE(*runTask(P::_addOneLegacyOutgoingAttachmentMessage(
      kPartner, std::nullopt, false, false, file(QStringLiteral("a.pdf"), "x"))));
  // Checked after the controller is idle, so a message that was sent late despite the false result
  // would be noticed too.
  EXPECT_TRUE(sentMessages().empty());
}

// Locations and contact cards always carry the sender's name, whatever the chat's display-name
// setting; a forward keeps their content.
TEST_F(OutgoingProcessorTest, LocationsAndContactCards) {
  models.settings->showDisplayName = false;
  LocationContent place;
  place.latitude = 52.5;
  place.longitude = 13.4;
  place.address = QStringLiteral("Somewhere 1");
  CitationContent citation;
  citation.citedMessageGuid = QStringLiteral("100:{cited}");
  // The second target has no chat and is skipped, with the result still true. That is why only two
  // messages are expected below: this location and the contact card.
  EXPECT_TRUE(*runTask(P::addNewOutgoingLocationMessage({kPartner, QStringLiteral("0:{nochat}")},
                                                        std::nullopt, place, citation)));
  auto contact = models.addContact(kThird, QStringLiteral("Third"));
  EXPECT_TRUE(*runTask(P::addNewOutgoingContactMessage({kGroup}, std::nullopt, contact)));
  // The call for a single chat reports the missing chat as false, unlike the list-based call
  // above.
  EXPECT_FALSE(*runTask(P::_addNewOutgoingContactMessageWithVCardContent(
      QStringLiteral("0:{nochat}"), std::nullopt, false, VCardContent{})));
  auto sent = sentMessages();
  ASSERT_EQ(sent.size(), 2u);
  const auto& location = *sent[0]->chatMessageData;
  EXPECT_EQ(location.contentType, MessageContentType::location);
  ASSERT_TRUE(location.location);
  EXPECT_EQ(location.location->address, place.address);
  ASSERT_TRUE(location.citation);
  EXPECT_EQ(location.citation->citedMessageGuid, citation.citedMessageGuid);
  EXPECT_EQ(sent[0]->senderNickname, QStringLiteral("Me"));
  const auto& card = *sent[1]->chatMessageData;
  EXPECT_EQ(card.contentType, MessageContentType::vCard);
  ASSERT_TRUE(card.vCard);
  EXPECT_FALSE(card.citation);
  EXPECT_EQ(sent[1]->senderNickname, QStringLiteral("Me"));

  // Only the forwards should be counted from here on. The local list holds its own shared
  // pointers, so the two originals stay usable after the recorder is emptied.
  recorder->sent.clear();
  // The forwards go crosswise, the location from the private chat to the group and the card from
  // the group to the private chat, so the new chat guid can't be a leftover of the original.
  EXPECT_TRUE(*runTask(P::forwardMessageToChat(group, sent[0])));
  EXPECT_TRUE(*runTask(P::forwardMessageToChat(privateChat, sent[1])));
  const auto forwarded = sentMessages();
  ASSERT_EQ(forwarded.size(), 2u);
  EXPECT_EQ(forwarded[0]->chatGuid, kGroup);
  EXPECT_EQ(forwarded[0]->chatMessageData->location->address, place.address);
  // The original location quoted a message; the quote is dropped on forwarding, while the place
  // itself is kept.
  EXPECT_FALSE(forwarded[0]->chatMessageData->citation);
  EXPECT_EQ(forwarded[0]->chatMessageData->isForwardedMessage, true);
  EXPECT_EQ(forwarded[1]->chatMessageData->contentType, MessageContentType::vCard);
  EXPECT_EQ(forwarded[1]->chatMessageData->isForwardedMessage, true);
}

TEST_F(OutgoingProcessorTest, EditAndDelete) {
  auto edited = storedText(QStringLiteral("100:{e}"), "old");
  models.settings->showDisplayName = false;
  EXPECT_TRUE(
      *runTask(P::addNewOutgoingEditMessageMessage(kPartner, QStringLiteral("new"), edited)));
  auto command = onlySent();
  ASSERT_TRUE(command);
  const auto& data = *command->chatMessageData;
  // An edit shares the content type of a deletion, and only the action inside the command tells
  // the two apart.
  EXPECT_EQ(data.contentType, MessageContentType::deleteMessage);
  ASSERT_TRUE(data.editOrDeleteMessage);
  EXPECT_EQ(data.editOrDeleteMessage->action, EditOrDeleteMessageAction::edit);
  EXPECT_EQ(data.editOrDeleteMessage->editText, QStringLiteral("new"));
  EXPECT_EQ(data.editOrDeleteMessage->targetGuid, edited->guid());
  EXPECT_EQ(data.editOrDeleteMessage->senderGuid, kMeText);
  // The fake settings prohibit nothing, so these three flags come from the command itself and not
  // from the chat.
  EXPECT_EQ(data.prohibitForwarding, true);
  EXPECT_EQ(data.prohibitCopying, true);
  EXPECT_EQ(data.prohibitSharing, true);
  EXPECT_FALSE(command->senderNickname);  // the display name is off for the chat
  // The command is sent but not stored under its own guid. What remains of it locally is the
  // changed text and the edit history of the target message, read back from the store below.
  EXPECT_EQ(*runTask(MessagesDbProvider::instance().loadMessage(command->guid())), nullptr);
  auto reloaded = *runTask(MessagesDbProvider::instance().loadMessage(edited->guid()));
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(content(*reloaded), QStringLiteral("new"));
  EXPECT_TRUE(reloaded->hasEditHistory());

  auto deleted = storedText(QStringLiteral("100:{d}"), "bye");
  // Both flags are set first to show that deleting clears them. The checks look at the object that
  // was passed in, not at a reloaded copy.
  deleted->pinned = true;
  deleted->starred = true;
  EXPECT_TRUE(*runTask(P::addNewOutgoingDeleteMessageMessage(kPartner, deleted)));
  EXPECT_FALSE(deleted->pinned);
  EXPECT_FALSE(deleted->starred);
  EXPECT_TRUE(deleted->isDeleted());
}

TEST_F(OutgoingProcessorTest, ForwardOptions) {
  auto original = storedText(QStringLiteral("100:{f}"), "forward me");
  original->chatMessageData->prohibitCopying = true;
  original->chatMessageData->prohibitForwarding = true;  // not consulted
  // A message without restrictions, in a chat whose settings are all off, gives no configuration
  // at all instead of an empty one.
  EXPECT_FALSE(
      P::_configurationFromMessageAndChat(*storedText(QStringLiteral("100:{g}"), "x"), *group));
  auto options = P::_configurationFromMessageAndChat(*original, *group);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->prohibitCopying, true);
  // has_value matters here: the option has to be absent, and a stored false would not do.
  EXPECT_FALSE(options->prohibitForwarding.has_value());
  EXPECT_FALSE(options->prohibitSharing.has_value());
  EXPECT_FALSE(options->destructionInfo);
  EXPECT_FALSE(options->shippingDate);

  // Switched on only now, because the configuration above had to be built without
  // self-destruction. The original has no ttl, so the 45 found in the copy can only come from the
  // target chat's settings.
  outgoingSettings->selfDestructOnly = true;
  outgoingSettings->ttl = 45;
  EXPECT_TRUE(*runTask(P::forwardMessageToChat(group, original)));
  auto copy = onlySent();
  ASSERT_TRUE(copy);
  EXPECT_EQ(content(*copy), QStringLiteral("forward me"));
  EXPECT_EQ(copy->chatGuid, kGroup);
  EXPECT_EQ(copy->chatMessageData->isForwardedMessage, true);
  EXPECT_EQ(copy->chatMessageData->prohibitCopying, true);
  EXPECT_FALSE(copy->chatMessageData->prohibitForwarding.has_value());
  ASSERT_TRUE(copy->chatMessageData->destructionInfo);
  EXPECT_EQ(copy->chatMessageData->destructionInfo->ttl, 45);
}

// For polls and stickers the forward returns true although nothing is sent, so a caller can't take
// true as proof of a new message.
TEST_F(OutgoingProcessorTest, ForwardOfOtherKindsSendsNothing) {
  for (auto type : {MessageContentType::poll, MessageContentType::sticker}) {
    auto message = storedText(QStringLiteral("100:{p}"), "x");
    message->chatMessageData->contentType = type;
    EXPECT_TRUE(*runTask(P::forwardMessageToChat(privateChat, message)));
  }
  EXPECT_TRUE(sentMessages().empty());
}

TEST_F(OutgoingProcessorTest, ForwardedVoiceTakesWholeSeconds) {
  auto voice = storedText(QStringLiteral("100:{v}"), "");
  voice->chatMessageData->contentType = MessageContentType::audioRecording;
  auto attachment = std::make_shared<Attachment>(QStringLiteral("6:{a}"));
  // With a decrypted copy at hand, the forward needs neither a download nor a decryption.
  attachment->isDownloaded = true;
  attachment->decryptedPath = file(QStringLiteral("rec.aac"), QByteArray(64, 'r'));
  attachment->audioDurationInSec = 12.9;
  voice->chatMessageData->setAttachment(attachment);
  EXPECT_TRUE(*runTask(P::forwardMessageToChat(group, voice)));
  auto copy = onlySent();
  ASSERT_TRUE(copy);
  // The fraction is cut off and not rounded: 12.9 becomes 12.0, where rounding would give 13. The
  // text still carries one decimal.
  EXPECT_EQ(copy->chatMessageData->content, QByteArray("{\"duration\":12.0}"));
  EXPECT_EQ(copy->chatMessageData->attachment()->type, AttachmentType::audioRecording);
}

TEST_F(OutgoingProcessorTest, ForwardOfANeverDownloadedAttachment) {
  auto message = storedText(QStringLiteral("100:{n}"), "");
  message->chatMessageData->contentType = MessageContentType::attachment;
  auto attachment = std::make_shared<Attachment>(QStringLiteral("6:{n}"));
  message->chatMessageData->setAttachment(attachment);
  // The attachment is not downloaded and the faked manager doesn't deliver it. The forward stops
  // after the download request and never gets to decryption, as the single logged call shows.
  EXPECT_FALSE(*runTask(P::forwardMessageToChat(privateChat, message)));
  EXPECT_EQ(attachments->calls, (QStringList{"download " + message->guid()}));
  EXPECT_TRUE(sentMessages().empty());
}

// An attachment without a decrypted copy is downloaded when needed and decrypted by the
// attachment manager, and the copy it names is what goes out; without one nothing does.
TEST_F(OutgoingProcessorTest, ForwardDecryptsThroughTheAttachmentManager) {
  auto message = storedText(QStringLiteral("100:{d}"), "");
  message->chatMessageData->contentType = MessageContentType::attachment;
  auto attachment = std::make_shared<Attachment>(QStringLiteral("6:{d}"));
  // Already downloaded but without a decrypted path, so the manager is asked to decrypt straight
  // away. It names no file in this first round, and the forward fails.
  attachment->isDownloaded = true;
  message->chatMessageData->setAttachment(attachment);
  EXPECT_FALSE(*runTask(P::forwardMessageToChat(privateChat, message)));
  EXPECT_EQ(attachments->calls, (QStringList{"decrypt " + message->guid()}));
  EXPECT_TRUE(sentMessages().empty());

  // Emptied so that the second check sees only the calls of the second forward.
  attachments->calls.clear();
  attachments->downloads = true;
  attachments->decryptedPath = file(QStringLiteral("report.pdf"), QByteArray(80, 'p'));
  // Now both steps are needed, and the log has to show the download before the decryption.
  attachment->isDownloaded = false;
  EXPECT_TRUE(*runTask(P::forwardMessageToChat(privateChat, message)));
  EXPECT_EQ(attachments->calls,
            (QStringList{"download " + message->guid(), "decrypt " + message->guid()}));
  auto copy = onlySent();
  ASSERT_TRUE(copy);
  ASSERT_TRUE(copy->chatMessageData->attachment());
  // The original attachment was given no name, so the name of the copy is taken from the decrypted
  // file.
  EXPECT_EQ(copy->chatMessageData->attachment()->name, QStringLiteral("report.pdf"));
  EXPECT_EQ(copy->chatMessageData->isForwardedMessage, true);
}

// The control messages are compared as exact text, including the uneven spacing: there is a space
// after most colons but none after the one of orig-message-identifier.
TEST_F(OutgoingProcessorTest, CallMessagesByteForByte) {
  EXPECT_TRUE(
      *runTask(P::acceptRejectVoipCall(true, kPartner, QStringLiteral("pw"), QStringLiteral("room"),
                                       QStringLiteral("https://host"))));
  EXPECT_TRUE(*runTask(P::acceptRejectVoipCall(false, kPartner, QStringLiteral("pw"),
                                               QStringLiteral("room"), QStringLiteral("host"))));
  EXPECT_TRUE(*runTask(P::inviteToCall(kPartner, QStringLiteral("pw"), QStringLiteral("room"),
                                       QStringLiteral("host"))));
  const auto sent = sentMessages();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]->chatMessageData->contentType, MessageContentType::legacyControlMessage);
  EXPECT_EQ(content(*sent[0]),
            "{ \"message\": \"avCallAccepted\", \"orig-message-type\": "
            "\"text/x-mervo-call-invite\", \"orig-message-identifier\":\"pw@room@https://host\", "
            "\"additional-payload\": \"me\"}");
  EXPECT_EQ(content(*sent[1]),
            "{ \"message\": \"avCallRejected\", \"orig-message-type\": "
            "\"text/x-mervo-call-invite\", \"orig-message-identifier\":\"pw@room@host\", "
            "\"additional-payload\": \"me\"}");
  EXPECT_EQ(sent[2]->chatMessageData->contentType, MessageContentType::legacyAvCallInvite);
  // The invitation's content is the bare joined identifier, without the JSON around it that the
  // answers have.
  EXPECT_EQ(content(*sent[2]), QStringLiteral("pw@room@host"));
  // Only the invitation is kept.
  EXPECT_EQ(*runTask(MessagesDbProvider::instance().loadMessage(sent[0]->guid())), nullptr);
  EXPECT_EQ(*runTask(MessagesDbProvider::instance().loadMessage(sent[1]->guid())), nullptr);
  EXPECT_NE(*runTask(MessagesDbProvider::instance().loadMessage(sent[2]->guid())), nullptr);
  // Without a chat for the guid there is nobody to invite, and the call returns false.
  EXPECT_FALSE(*runTask(P::inviteToCall(QStringLiteral("0:{nochat}"), "a", "b", "c")));
}

}  // namespace
}  // namespace mervo::outgoing_processor_test
